// The BIOS keyboard buffer at 0040:001E-003D, a ring of 16 words (scan code high, character
// low) of which 15 can hold keys: head at 0040:001A, tail at 0040:001C, both offsets from 0040h
// as the BIOS keeps them. The host puts keys in as the BIOS's keyboard interrupt would; INT 16h
// takes them out.
#include "pc/console/console.h"
#include "pc/core/core.h"

static const uint16_t BufferStart = 0x1E;
static const uint16_t BufferEnd = 0x3E; // one past the last word
static const uint16_t HeadOffset = 0x1A;
static const uint16_t TailOffset = 0x1C;

static uint16_t bdaWord(uint16_t offset) { return pcRead16(0x0040, offset); }
static void setBdaWord(uint16_t offset, uint16_t value) { pcWrite16(0x0040, offset, value); }

static uint16_t nextSlot(uint16_t offset) {
    offset = uint16_t(offset + 2);
    return offset >= BufferEnd ? BufferStart : offset;
}

// A program may have left the pointers anywhere; the BIOS trusts them, we at least keep them
// inside the buffer so a bad value cannot make us read or write beyond it.
static uint16_t sanePointer(uint16_t offset) {
    if (offset < BufferStart || offset >= BufferEnd || (offset & 1)) return BufferStart;
    return offset;
}

static bool pushKey(uint16_t key) {
    uint16_t tail = sanePointer(bdaWord(TailOffset));
    uint16_t next = nextSlot(tail);
    if (next == sanePointer(bdaWord(HeadOffset))) return false;
    setBdaWord(tail, key);
    setBdaWord(TailOffset, next);
    return true;
}

static bool bufferEmpty() {
    return sanePointer(bdaWord(HeadOffset)) == sanePointer(bdaWord(TailOffset));
}

bool keyboardPress(uint8_t scanCode, uint8_t character) {
    return pushKey(uint16_t(scanCode << 8 | character));
}

int keyboardPending() {
    int head = sanePointer(bdaWord(HeadOffset)), tail = sanePointer(bdaWord(TailOffset));
    int slots = (BufferEnd - BufferStart) / 2;
    return ((tail - head) / 2 + slots) % slots;
}

// INT 16h: 00h/10h wait for a key and take it (AH scan code, AL character); 01h/11h look at
// the next key without taking it (zero flag set when none waits); 02h/12h shift flags in AL;
// 05h put CH scan code and CL character into the buffer (AL 0, or 1 when it is full).
static void int16(Regs& regs) {
    switch (regs.ah) {
    case 0x00:
    case 0x10: {
        // The BIOS waits with interrupts on, so the timer and the host's input go on.
        bool wasEnabled = pcInterruptsEnabled();
        if (!wasEnabled) pcEnableInterrupts();
        while (bufferEmpty()) pcPoll();
        uint16_t head = sanePointer(bdaWord(HeadOffset));
        regs.ax = bdaWord(head);
        setBdaWord(HeadOffset, nextSlot(head));
        if (!wasEnabled) pcDisableInterrupts();
        break;
    }
    case 0x01:
    case 0x11:
        regs.zero = bufferEmpty();
        if (!regs.zero) regs.ax = bdaWord(sanePointer(bdaWord(HeadOffset)));
        break;
    case 0x02:
    case 0x12: regs.al = *biosData(0x17); break;
    case 0x05: regs.al = pushKey(regs.cx) ? 0 : 1; break;
    default: break; // other functions are not offered by this BIOS: nothing changes
    }
}

void keyboardPowerOn() {
    setBdaWord(HeadOffset, BufferStart);
    setBdaWord(TailOffset, BufferStart);
    // The AT BIOS's buffer start and end words, for programs that look at them.
    setBdaWord(0x80, BufferStart);
    setBdaWord(0x82, BufferEnd);
    pcSetVector(0x16, int16);
}
