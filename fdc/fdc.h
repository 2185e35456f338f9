// The floppy controller driver: the controller, DMA and interrupt programmed directly.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Shared drive and medium variables of the two roles, source and target.

// DriveType codes: what kind of drive a drive code stands for.
enum : uint8_t {
    DriveTypeNone = 0,
    DriveType360K = 3, // 5.25-inch
    DriveType720K = 4,
    DriveType1200K = 5, // 5.25-inch
    DriveType1440K = 6,
    DriveType2880K = 7,
    DriveTypeImage = 8, // the image-file pseudo-drive
};

extern uint8_t TargetDrive;       // drive code: 0 A:, 1 B:, 2 image file
extern uint8_t DriveTypeTable[3]; // DriveType of A:, B: and the image file (always 8)
extern uint8_t TargetSectors;     // sectors per track of the target medium, at most 40
extern uint8_t TargetCylinders;   // cylinders of the target medium
