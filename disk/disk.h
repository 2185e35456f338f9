// The engines of the disk: the copy command, image files, the file reorganisation and the
// format command, with the boot sector the formatter writes. The diskette formats and their
// tables are the floppy driver's (fdc/fdc.h), the store of cylinders the track store's.
#pragma once

#include "fdc/fdc.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// What the engines call in the screens and the frame above them. connectLayers (app) points
// these at the real procedures at start-up; until then the defaults stand in: nothing is drawn,
// a question is answered with Esc, a prompt is cancelled, an error box notes its message in
// FdcLastErrorMessage and ends the work with AbortRequested.

// Button-set flags of a message box. Buttons are numbered from the left in this order:
// confirm or retry, ignore, then cancel or abort.
enum : uint8_t {
    BoxConfirm = 0x01, // message 17
    BoxCancel = 0x02,  // message 18
    BoxRetry = 0x04,   // message 19
    BoxIgnore = 0x08,  // message 20
    BoxWatchA = 0x10,  // answer 1 by itself when a diskette arrives in A:
    BoxWatchB = 0x20,
};
constexpr uint8_t BoxEscape = 4; // the answer of any box to Esc

struct ScreenCalls {
    // The error box for message n: sets ExitCode, leaves its answer in AbortRequested and
    // FdcStatus (00h ignore, else retry).
    void (*showErrorBox)(uint8_t message);
    // A question with a button set; 1-3 from the left, BoxEscape for Esc. text: length-prefixed.
    uint8_t (*askQuestion)(uint8_t buttonSet, const uint8_t* text);
    // The insert-disk prompt for role 0 source, 1 target: false when the user cancelled.
    bool (*promptForDisk)(uint8_t role);
    // The Esc check during disk work: true when the user aborted.
    bool (*checkUserAbort)(uint8_t role, uint8_t cylinder);
    // The main screen's drive panels (panel 0 source, 1 target).
    void (*drawDrivePanel)(uint8_t drive, bool busy, uint8_t panel);
    void (*clearProgressBars)(bool targetOnly);
    void (*drawProgress)(uint8_t panel, uint16_t done, uint16_t total, uint8_t colour);
    void (*drawTrackCounter)(uint8_t panel, uint8_t cylinder, uint8_t head);
    // The user's settings back in the controls and the variables after a command's own changes.
    void (*restoreSettingsSnapshot)();
};
extern ScreenCalls Screens;

struct FrameCalls {
    // The command of the command list's post-copy slot, after each completed copy.
    void (*runPostCopyCommand)();
    // One command line through the DOS command processor (mode 1 or 3, as the frame's child
    // runner takes it); displayText and arguments length-prefixed.
    void (*runThroughCommandProcessor)(const uint8_t* displayText, const uint8_t* arguments,
                                       uint8_t mode);
};
// Until the frame connects them, no command runs.
extern FrameCalls Frame;

// ---------------------------------------------------------------------------------------------
// The boot sector the formatter writes.

constexpr uint8_t ExtendedBootSignature = 0x29;
extern const char FileSystemTypeFat12[8]; // "FAT12   ", no terminator
extern const char LayoutMarker[8];        // "PCBACKUP", no terminator

// Boot sector bytes 00h-AAh: jump, OEM name, the constant fields of the parameter block
// (512 bytes per sector, 1 reserved sector, 2 FATs, extended signature 29h), every variable
// field 0, and the boot code at 40h-AAh. Assembled from disk/bootcode.asm by the build.
constexpr int BootSectorTemplateSize = 0xAB;
extern const uint8_t BootSectorTemplate[BootSectorTemplateSize];

// The two boot messages with their CR LF pairs and terminating zeros, as a length-prefixed
// string: BootMessageBlock[0] is 133, and the 133 bytes after it go to boot sector offset ABh.
constexpr int BootMessageBlockLength = 133;
extern const uint8_t BootMessageBlock[1 + BootMessageBlockLength];

// The formatter's first steps on a fresh boot sector (BootSectorSize bytes, zeroed by the
// caller): BootSectorTemplate at 00h, the messages at ABh, the signature at 1FEh.
void placeBootSectorTemplate(uint8_t* sector);

// The geometry fields of the parameter block from FormatParams and the geometry actually laid
// down: 0Dh, 11h, 13h (sectors per track x cylinders x 2), 15h, 16h, 18h and 1Ah (2 heads).
// 16h, 18h and 1Ah are stored as single bytes over the template's zero high bytes.
void storeBootParameters(uint8_t* sector, uint8_t sectorsPerTrack, uint8_t cylinders);

// ---------------------------------------------------------------------------------------------
// The copy options, numbered 1-11 as in the options panel. The panel's check boxes hold them;
// the main loop copies them into the flags on every pass. Options 5, 9, 10 and 11 are read
// below the engines and live there (ReorganiseFiles in the track store, FormatTarget,
// SkewedFormat and VerifyWrites in the driver).
enum : uint8_t {
    OptionNewSourceEachCopy = 1,
    OptionMultipleCopies = 2,
    OptionUsedCylindersOnly = 3,
    OptionPollForDisk = 4,
    OptionReorganiseFiles = 5,
    OptionShowImageInfo = 6,
    OptionRunPostCopyCommand = 7,
    OptionCheckTargetData = 8,
    OptionFormatTarget = 9,
    OptionSkewedFormat = 10,
    OptionVerifyWrites = 11,
};
constexpr int CopyOptionCount = 11;

extern bool NewSourceEachCopy;
extern bool MultipleCopies;
extern bool UsedCylindersOnly;
extern bool PollForDisk; // the insert-disk prompt watches the drive
extern bool ShowImageInfo;
extern bool RunPostCopyCommand;
extern bool CheckTargetData; // the insert-disk prompt looks for files on a target

// ---------------------------------------------------------------------------------------------
// The copy command's state.

// Copies completed in the current copy command; the insert-disk prompt asks for the next
// diskette once there is one.
extern uint16_t CopiesThisCommand;

// ---------------------------------------------------------------------------------------------
// Image files.

// The description a freshly written image file gets, up to 80 characters, length-prefixed.
extern uint8_t DescriptionTemplate[81];
