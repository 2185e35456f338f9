// The directory browser's logic and the state it keeps between visits: the current path, the
// DOS drives there are and of what kind, the country's date and time formats, and the command
// list that the browser's command buttons, the post-copy and the post-format commands run.
#pragma once

#include "fdc/fdc.h"

#include <cstdint>

// Length-prefixed, up to 79 characters: "X:" for a root, "X:\DIR" below it.
extern uint8_t BrowserPath[80];

// The command list: five command lines, length-prefixed, up to 79 characters; the entry run
// after each copy and after each formatted diskette, 1-5, or 0 for none. Only the INI file
// sets the two slot numbers.
extern uint8_t CommandSlots[5][80];
extern uint8_t PostCopySlot;
extern uint8_t PostFormatSlot;

// ---------------------------------------------------------------------------------------------
// The drives.

struct DriveListRecord {
    uint8_t drive;   // 1 = A:
    uint8_t kind;    // DriveKind...
    uint8_t text[3]; // length-prefixed "X:"
};
enum : uint8_t {
    DriveKind525 = 0,
    DriveKind35 = 2,
    DriveKindFixed = 4,
    DriveKindLocalUnknown = 6,
    DriveKindNetwork = 8,
    DriveKindCdRom = 10,
};
constexpr int DriveListMaximum = 16;
extern DriveListRecord DriveList[DriveListMaximum];
extern uint8_t DriveListCount;

// Every DOS drive from A: to Z: that exists, with its kind (IOCTL 440Dh, the CD-ROM check,
// IOCTL 4409h), at most DriveListMaximum.
void buildDriveList();
// The browser starts where the INI file left it if that directory still exists, else in the
// current directory: BrowserPath is made a full path without a trailing backslash. Returns the
// index in DriveList of its drive (0 when it is not listed).
uint8_t settleBrowserPath();

// ---------------------------------------------------------------------------------------------
// The national formats, from DOS's country information.

// Date order (0 month-day-year, 1 day-month-year, 2 year-month-day), 24-hour clock, separators.
extern uint8_t DateOrder;
extern uint8_t Clock24Hour;
extern uint8_t DateSeparator;
extern uint8_t TimeSeparator;

void readNationalFormats();
