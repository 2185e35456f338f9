// The BIOS's timer, wait and speaker services, as the other devices and the host see them.
#pragma once

#include "pc/core/core.h"

#include <cstdint>

// Called by the timer tick when the diskette motor-off count at 0040:0040 reaches zero: the
// floppy controller switches the motors off through its DOR (and clears the motor bits of
// 0040:003F). Set by the controller at power-on.
extern void (*BiosMotorOffHook)();

// A tone of the speaker: timer channel 2 through port 61h. Each start and stop is recorded.
struct SpeakerTone {
    uint32_t frequencyHz; // 1,193,182 / divisor
    uint64_t start;       // ns on the machine's clock
    uint64_t end;         // ns; UINT64_MAX while it sounds
};
// The tones so far, oldest first (at most the last 256).
int speakerToneCount();
const SpeakerTone& speakerTone(int index);
void speakerClearTones();

// Power-on, from the device list: the BIOS (timer, speaker, CMOS, keyboard buffer, INT 08h,
// 13h, 15h, 16h) first of all, and the resident drivers (XMS, the INT 2Fh answers) after it.
void biosPowerOn();
void driversPowerOn();
