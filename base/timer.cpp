// The BIOS as the program's clock. An event wait (INT 15h 83h) sets bit 7 of the wait flag when
// its time has passed, which every busy loop can test without stopping; a plain wait (86h)
// holds the program for a while. The BIOS refuses either while an event wait is pending, so
// each cancels the last first.
#include "base/base.h"

static void cancelEventWait() {
    Regs r{};
    r.ax = 0x8301;
    pcInt(0x15, r);
}

void timerWait(uint32_t microseconds) {
    cancelEventWait();
    Regs r{};
    r.ah = 0x86;
    r.cx = uint16_t(microseconds >> 16);
    r.dx = uint16_t(microseconds);
    pcInt(0x15, r);
}

void timerArm(uint32_t microseconds) {
    cancelEventWait();
    TimerFlag() = 0;
    Regs r{};
    r.ax = 0x8300;
    r.cx = uint16_t(microseconds >> 16);
    r.dx = uint16_t(microseconds);
    r.es = ProgramDataSegment;
    r.bx = TimerFlagRegion.offset;
    pcInt(0x15, r);
}

uint32_t timerTicks() {
    const uint8_t* p = pcMemory(0x0040, 0x006C);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
