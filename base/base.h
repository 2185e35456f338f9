// The program's base: the BIOS and DOS calls that several of its folders make (the BIOS waits
// that serve as its clock, the tick count, lines on standard output, the environment, the
// current directory, the video mode), its state as a DOS process, and the map of its data
// segment. Every folder of the program may call down to it; it calls only the machine.
#pragma once

#include "pc/pc.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// The data segment (ProgramDataSegment): the few buffers the BIOS or DOS must reach by a far
// pointer. Every region is listed here, with the folder that owns it; the asserts below keep
// them apart and inside the segment.

struct DataRegion {
    uint16_t offset;
    uint32_t bytes;
};

// screens: the screen behind the dialog box, 4 planes x 231 rows x 40 bytes. It is addressed as
// a segment of its own (offset 0), so it starts on a paragraph.
constexpr DataRegion DialogBoxSaveRegion = {0x4000, 36960};
// browse and screens: the directory browser's DOS work, laid out in browse/browse.h (the DTA
// of its searches, its paths, the INT 25h packet, one sector of a drive).
constexpr DataRegion BrowserScratchRegion = {0x2000, 0x1200};
// base: DOS's answers to the helpers below (current directory, IOCTL, country information) and
// the ASCIIZ paths they hand to DOS.
constexpr DataRegion DosBufferRegion = {0xD100, 0x80};
// base: the second ASCIIZ path of a rename.
constexpr DataRegion DosSecondPathRegion = {0xD180, 0x80};
// disk: an image file's header and description trailer on their way to and from DOS.
constexpr DataRegion ImageScratchRegion = {0xD200, 0x80};
// base: one line for standard output, with its CR LF.
constexpr DataRegion StdoutLineRegion = {0xFC00, 0x100};
// ui: the DAC table and palette registers for the BIOS, the picture loader's message line.
constexpr DataRegion GraphicsScratchRegion = {0xFF00, 0x80};
// base: the wait flag whose bit 7 the BIOS sets when an armed interval has passed.
constexpr DataRegion TimerFlagRegion = {0xFF80, 1};

constexpr DataRegion DataSegmentMap[] = {
    DialogBoxSaveRegion, DosBufferRegion,     StdoutLineRegion,   GraphicsScratchRegion,
    TimerFlagRegion,     DosSecondPathRegion, ImageScratchRegion, BrowserScratchRegion,
};

constexpr bool dataRegionsApart() {
    for (const DataRegion& a : DataSegmentMap) {
        if (a.offset + a.bytes > 0x10000) return false;
        for (const DataRegion& b : DataSegmentMap)
            if (&a != &b && a.offset < b.offset + b.bytes && b.offset < a.offset + a.bytes)
                return false;
    }
    return true;
}
static_assert(dataRegionsApart(), "two regions of the data segment overlap or leave it");
static_assert(DialogBoxSaveRegion.offset % 16 == 0, "the dialog box save area is a segment");

// ---------------------------------------------------------------------------------------------
// The program as a DOS process.

// The exit code: 0 after a successful copy or format, the number of the last message shown in
// an error box, 255 after an abort or a prompt that was left, 1 when a configured drive does
// not exist. Set by the error boxes, the engines and the frame, through setExitCode.
extern uint8_t ExitCode;
void setExitCode(uint8_t code);
// The video mode found at start, restored at exit and before a child program runs (the frame
// notes it with setSavedVideoMode).
extern uint8_t SavedVideoMode;
void setSavedVideoMode(uint8_t mode);

void biosSetVideoMode(uint8_t mode);

// ---------------------------------------------------------------------------------------------
// The BIOS as the program's clock: INT 15h waits and event waits, and the tick count.

// The wait flag (TimerFlagRegion): 0 while an armed interval runs, 80h once it has passed. The
// floppy driver times its handshakes with it, the toolkit its double-click window.
inline volatile uint8_t& TimerFlag() {
    return *reinterpret_cast<volatile uint8_t*>(
        pcMemory(ProgramDataSegment, TimerFlagRegion.offset));
}
// Waits the given time (INT 15h 86h), cancelling an event wait first: the BIOS refuses a wait
// while one is pending.
void timerWait(uint32_t microseconds);
// Clears the flag and arms an event wait (INT 15h 83h) that sets its bit 7 when the time has
// passed.
void timerArm(uint32_t microseconds);
inline bool timerExpired() {
    return TimerFlag() == 0x80;
}
// The BIOS tick count at 0040:006C, 18.2 a second since midnight.
uint32_t timerTicks();

// ---------------------------------------------------------------------------------------------
// DOS.

// One line on standard output (DOS handle 1), with CR LF after it; at most 254 characters.
// Length-prefixed, or a C string.
void dosWriteLine(const uint8_t* text);
void dosWriteLine(const char* text);

// The value of the environment variable name (upper case, as DOS keeps them), length-prefixed
// and cut to maximum characters; false (and an empty value) when it is not set.
bool dosEnvironmentValue(const char* name, uint8_t* value, uint8_t maximum);
// The program's full path, which DOS keeps behind the environment's variables; length-prefixed,
// at most 79 characters; empty when the block holds none.
void dosProgramPath(uint8_t* path);

// The current drive, 1 = A:.
uint8_t dosCurrentDrive();
// "X:" plus the current directory of drive (1 = A:, 0 the current one) without a trailing
// backslash, length-prefixed, at most 79 characters. Just "X:" for a root or when DOS refuses.
void dosCurrentDirectory(uint8_t drive, uint8_t* path);
// DOS function 3Bh on a length-prefixed path; a bare "X:" means its root. Changes the current
// directory of that drive, not the current drive.
bool dosChangeDirectory(const uint8_t* path);

// ---------------------------------------------------------------------------------------------
// DOS files: handles, reads and writes into any memory the segment reaches, seeks, and the
// calls on a file by its name. Names are length-prefixed (at most 79 characters are handed
// over). Every call leaves DOS's error code of its failure in DosLastError (0 after success).

extern uint16_t DosLastError;
// A caller that must hand on an earlier error (or none) past calls of its own puts it back.
void setDosLastError(uint16_t error);

enum : uint8_t { DosReadOnly = 0, DosWriteOnly = 1, DosReadWrite = 2 };
enum : uint8_t { DosFromStart = 0, DosFromHere = 1, DosFromEnd = 2 };
// DOS's error codes the program tells apart.
enum : uint16_t {
    DosErrorFileNotFound = 2,
    DosErrorPathNotFound = 3,
    DosErrorAccessDenied = 5,
    DosErrorSharingViolation = 0x20,
    DosErrorFileExists = 0x50,
};

bool dosOpenFile(const uint8_t* name, uint8_t access, uint16_t& handle);
// Creates the file, or empties an existing one, for reading and writing.
bool dosCreateFile(const uint8_t* name, uint16_t& handle);
// The bytes actually moved; 0 after an error.
uint16_t dosReadFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
uint16_t dosWriteFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
// Moves the file position; the new position from the file's start in position.
bool dosSeekFile(uint16_t handle, uint8_t from, int32_t distance, uint32_t& position);
// A write of no bytes: the file ends where its position stands.
bool dosTruncateFile(uint16_t handle);
bool dosCloseFile(uint16_t handle);
// The date and the time of day as DOS keeps them (INT 21h 2Ah and 2Ch).
struct DosClock {
    uint16_t year;
    uint8_t month, day, hour, minute, second, hundredths;
};
DosClock dosClock();
// A file's attribute byte (read-only 01h, hidden 02h, system 04h, archive 20h), and setting it.
bool dosGetAttributes(const uint8_t* name, uint8_t& attributes);
bool dosSetAttributes(const uint8_t* name, uint8_t attributes);
bool dosDeleteFile(const uint8_t* name);
bool dosRenameFile(const uint8_t* from, const uint8_t* to);
bool dosMakeDirectory(const uint8_t* name);
// Free bytes on a drive (1 = A:); 0 for a drive DOS does not know.
uint32_t dosFreeBytes(uint8_t drive);

// ---------------------------------------------------------------------------------------------
// Length-prefixed texts: a length byte, then up to 255 characters. Nothing goes beyond
// maximum characters; what does not fit is cut, never refused.

// 'a'-'z' in upper case; every other byte as it is.
uint8_t upperCase(uint8_t c);
// from into to, cut to maximum characters.
void copyCut(uint8_t* to, const uint8_t* from, int maximum);
// text (length-prefixed, or a C string) or the decimal digits of value behind what to holds.
void appendText(uint8_t* to, const uint8_t* text, int maximum = 255);
void appendText(uint8_t* to, const char* text, int maximum = 255);
void appendNumber(uint8_t* to, uint32_t value, int maximum = 255);
// Function 5Bh: creates the file for reading and writing only where no file has the name
// (DosErrorFileExists otherwise), so that two runs never share one.
bool dosCreateNewFile(const uint8_t* name, uint16_t& handle);
// Function 68h: what was written to the file is on the disk.
bool dosCommitFile(uint16_t handle);
// The machine's function 56FFh: renames from over to, replacing a file of that name in one
// step, so that there is never a moment with neither file.
bool dosReplaceFile(const uint8_t* from, const uint8_t* to);
// The program's temporary files are FLOX????.$$$ in the folder they serve. Creates a new one in
// the folder of beside (a file's name, or a folder's with its trailing ":" or "\") by
// create-new, and gives its name (length-prefixed, room for 80 bytes); leftovers of runs that
// ended before they removed theirs are swept from that folder first.
bool dosCreateTemporary(const uint8_t* beside, uint8_t* name, uint16_t& handle);
// Deletes the program's temporary files in the folder of beside that no live run holds open
// (DOS refuses those).
void dosSweepTemporaries(const uint8_t* beside);
