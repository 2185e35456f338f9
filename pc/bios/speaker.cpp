// Port 61h (system control port B) and the speaker behind it: bit 0 gates timer counter 2,
// bit 1 lets its output through to the speaker. A tone sounds while both are set and the
// counter runs a periodic mode; each one is kept with its pitch and its start and end.
#include "pc/bios/bios.h"
#include "pc/bios/biosparts.h"
#include "pc/core/core.h"

static const int ToneSlots = 256;
static SpeakerTone Tones[ToneSlots];
static int ToneTotal = 0;      // tones recorded since the last clear
static bool Sounding = false;
static uint32_t SoundingDivisor = 0;
static uint8_t Port61 = 0;     // the four bits the CPU writes

static SpeakerTone& toneSlot(int sequence) { return Tones[sequence % ToneSlots]; }

void speakerUpdate() {
    uint32_t divisor = 0;
    bool sounding = (Port61 & 3) == 3 && pitChannel2Periodic(divisor);
    if (sounding == Sounding && (!sounding || divisor == SoundingDivisor)) return;
    uint64_t now = pcNow();
    if (Sounding && ToneTotal > 0) {
        // A wave cut off before its first full cycle (the old pitch heard for the moment
        // between setting the gate bits and reprogramming the counter) is a click, no tone.
        SpeakerTone& last = toneSlot(ToneTotal - 1);
        last.end = now;
        if ((now - last.start) * PitHz < uint64_t(SoundingDivisor) * 1000000000u) ToneTotal--;
    }
    Sounding = sounding;
    SoundingDivisor = divisor;
    if (sounding) toneSlot(ToneTotal++) = SpeakerTone{PitHz / divisor, now, UINT64_MAX};
}

int speakerToneCount() { return ToneTotal < ToneSlots ? ToneTotal : ToneSlots; }

const SpeakerTone& speakerTone(int index) {
    int first = ToneTotal - speakerToneCount();
    return toneSlot(first + index);
}

void speakerClearTones() {
    // A tone that sounds on stays recorded as the first of the new list.
    SpeakerTone current = ToneTotal > 0 ? toneSlot(ToneTotal - 1) : SpeakerTone{};
    ToneTotal = 0;
    if (Sounding) toneSlot(ToneTotal++) = current;
}

// Bit 4 toggles with each memory refresh request (counter 1, every 15.08 us), bit 5 is counter
// 2's output; programs time short delays by them.
static uint8_t port61Read(uint16_t) {
    uint64_t refreshes = pcNow() / 15085; // 18 cycles of 1.193182 MHz: 15.085 us
    return uint8_t(Port61 | ((refreshes & 1) ? 0x10 : 0) | (pitChannel2Output() ? 0x20 : 0));
}

static void port61Write(uint16_t, uint8_t value) {
    Port61 = value & 0x0F;
    pitSetGate2(value & 1);
    speakerUpdate();
}

void speakerPowerOn() {
    Port61 = 0;
    ToneTotal = 0;
    Sounding = false;
    SoundingDivisor = 0;
    pcRegisterPorts(0x61, 0x61, port61Read, port61Write);
}
