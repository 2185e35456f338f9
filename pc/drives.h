// The diskette drives, as the host, the autoloader and the tests see them.
#pragma once

#include "pc/diskette.h"

#include <cstdint>

// Put a diskette into an empty drive (the drive takes ownership) or take one out (the caller
// takes ownership; null when the drive was empty). Taking one out sets the disk-change line.
bool driveInsert(uint8_t drive, Diskette* diskette);
Diskette* driveEject(uint8_t drive);

// For the window's status strip: is the drive's motor on, is its head moving or transferring.
bool driveMotorOn(uint8_t drive);
bool driveBusy(uint8_t drive);
uint8_t driveCylinder(uint8_t drive); // the head's physical cylinder
