// What the BIOS's own parts (timer, speaker, clock chip, keyboard, disk and wait services, the
// XMS driver and the multiplex answers) need from one another. Nothing outside them uses this.
#pragma once

#include "pc/core/core.h"

#include <cstdint>

// The interval timer's input clock.
constexpr uint32_t PitHz = 1193182;

void pitPowerOn();
// Gate of counter 2, from bit 0 of port 61h.
void pitSetGate2(bool high);
// Counter 2 as the speaker hears it: true with its divisor while it runs a periodic mode
// (rate generator or square wave) with its gate open.
bool pitChannel2Periodic(uint32_t& divisor);
bool pitChannel2Output();

void speakerPowerOn();
// Counter 2 or port 61h changed: a tone may start, stop or change its pitch.
void speakerUpdate();

void cmosPowerOn();
// The CMOS type of a drive kind: 0 none, 1 360K, 2 1.2M, 3 720K, 4 1.44M, 5 2.88M.
uint8_t cmosDriveType(DriveKind kind);
// The clock chip's time of day, for the BIOS's tick count at power-on.
uint32_t cmosSecondsSinceMidnight();
void biosServicesPowerOn();
void xmsPowerOn();
void multiplexPowerOn();

// The XMS driver's answers to INT 2Fh 43xxh; false when it is not there.
bool xmsMultiplex(Regs& regs);
