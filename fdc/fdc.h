// The floppy controller driver: the controller, DMA and interrupt programmed directly.
#pragma once

#include "pc/pc.h"
#include "ui/controls.h"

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

// Data-rate codes as the CCR takes them.
enum : uint8_t {
    FdcRate500K = 0x00,
    FdcRate300K = 0x01,
    FdcRate250K = 0x02,
    FdcRate1M = 0x03,
};

extern uint8_t SourceDrive;       // drive code: 0 A:, 1 B:, 2 image file
extern uint8_t TargetDrive;       // drive code: 0 A:, 1 B:, 2 image file
extern uint8_t DriveTypeTable[3]; // DriveType of A:, B: and the image file (always 8)
extern uint8_t SourceSectors;     // sectors per track of the source medium, at most 40
extern uint8_t TargetSectors;     // sectors per track of the target medium, at most 40
extern uint8_t SourceCylinders;   // cylinders of the source medium
extern uint8_t TargetCylinders;   // cylinders of the target medium
extern uint8_t SourceRate;        // data-rate code of each role
extern uint8_t TargetRate;

// ---------------------------------------------------------------------------------------------
// Controller access.

// Outcomes of an operation, in FdcStatus.
enum : uint8_t {
    FdcOk = 0x00,
    FdcTimeOut = 0x80,
    FdcAbnormal = 0xFF,
    FdcFormatFailed = 0xFC,
};

extern uint8_t FdcCommand[9]; // command byte and up to 8 parameters, as the next send takes them
extern uint8_t FdcResult[9];  // the last result phase from its first byte (ST0 ...)
extern uint8_t FdcStatus;
extern volatile uint8_t FdcIrqSeen; // set by the interrupt handler
extern uint8_t FdcRate;             // the rate code programmed into the CCR
extern uint8_t SoundOn;             // 1: beep

// The wait flag the BIOS sets bit 7 of when an armed interval has passed. The BIOS writes it
// through ES:BX, so it lives in the program's data segment, at this offset. The dialog loop's
// double-click window uses the same flag.
constexpr uint16_t FdcTimerFlagOffset = 0xFF80; // FD00h-FF7Fh: config, store, graphics
inline volatile uint8_t& FdcTimerFlag() {
    return *reinterpret_cast<volatile uint8_t*>(pcMemory(ProgramDataSegment, FdcTimerFlagOffset));
}

// The driver's interval: one second for every handshake, interrupt and reset.
constexpr uint32_t FdcInterval = 1000000;

void fdcMotorOn(uint8_t drive);
void fdcMotorOff();
void fdcResetPulse();
void fdcSetMotorOffCount(); // keeps the BIOS from switching the motor off under us
void fdcWriteByte(uint8_t value);
uint8_t fdcReadByte();
void fdcSend(int count);
void fdcReadResult(int count);
// Waits for the interrupt; false (and FdcStatus 80h) when the second passed without it. work,
// when given, runs once while the controller is busy; it must not touch the controller, the
// DMA channel or the bytes of the transfer buffer in use.
bool fdcWaitInterrupt(void (*work)() = nullptr);

void timerWait(uint32_t microseconds);
void timerArm(uint32_t microseconds);

void fdcInterruptHandler(Regs& regs);
void fdcSaveVector(); // once, at program start
void fdcInstallHandler();
void fdcRemoveHandler();

void windowsCriticalSection(bool enter);
void beep();

// Finds the access flags of the DOS drive parameter blocks of A: and B: (once, at start-up);
// handDrivesBackToDos then makes DOS and the BIOS forget what they know of both drives.
void fdcFindDriveParameterBlocks();
void handDrivesBackToDos();

// ---------------------------------------------------------------------------------------------
// Seek, recalibrate and drive parameters.

extern uint8_t CurrentSectors; // EOT of transfers, SC of formats
extern uint8_t CurrentGap;     // GPL of reads and writes
extern bool DoubleStep;        // a 40-cylinder medium in the 1.2 MB drive

// fdcReset gives up on a controller that does not answer; restorePosition and the drive watch
// of the prompts try this many resets in a row before they report a time-out (80h).
constexpr int FdcResetAttempts = 8;

bool fdcReset(uint8_t stepRateCode);
// Repeats fdcReset(0Dh) until it succeeds, at most FdcResetAttempts times.
bool fdcResetUntilAnswered();
void selectDriveParameters(uint8_t role); // 0 source, 1 target
void fdcSeek(uint8_t drive, uint8_t cylinder);
bool fdcRecalibrate(uint8_t drive);
void restorePosition(uint8_t drive, uint8_t cylinder, uint16_t spinUpMilliseconds);
bool fdcReadId(uint8_t drive, uint8_t head);

// ---------------------------------------------------------------------------------------------
// Track transfer and formatting.

enum : uint8_t {
    DmaModeRead = 0x46,  // single, increment, channel 2, device to memory
    DmaModeWrite = 0x4A, // memory to device, also for formatting
};

extern uint8_t StartSector; // the sector the next cylinder or side transfer begins with
extern uint8_t DmaMode;
extern bool OverlapWork; // do the screen and store work while waiting for the controller
extern bool SourceSideBySide;
extern bool TargetSideBySide;
extern bool AbortRequested;

// Settings and the copy plan the driver reads: the frame's copy options and the source
// analysis' plan (disk/).
extern bool FormatTarget;   // format target tracks while copying
extern bool VerifyWrites;   // read written tracks back
extern bool SkewedFormat;   // lay tracks with skew
extern uint8_t CopyMap[85]; // zero: nothing to copy on that cylinder

// Where formatSide builds the sector ID list in the transfer buffer: behind the largest cylinder.
constexpr uint16_t FormatIdListOffset = 0x9858;

void programDma(uint16_t offset, uint16_t count);
void transferCylinder(uint8_t drive, uint8_t cylinder);
void transferSide(uint8_t drive, uint8_t cylinder, uint8_t head);
void readSector(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector);
void readBootSector(uint8_t drive);
void readSourceCylinder(uint8_t drive, uint8_t cylinder);
void writeTargetCylinder(uint8_t drive, uint8_t cylinder);
void reportDiskError(uint8_t drive, uint8_t cylinder, uint8_t role);
void formatSide(uint8_t drive, uint8_t cylinder, uint8_t head);

// The BIOS-style error code of the last failure and the message that shows it.
uint8_t diskErrorCode();
uint8_t diskErrorMessage(uint8_t code);

// ---------------------------------------------------------------------------------------------
// What the driver calls in the screens and the message boxes. The frame points the panel hooks
// at drawProgress and drawTrackCounter; until it does, the defaults below stand in. Tests put
// their own answers in.

// Panel 0 is the source's, 1 the target's; the driver passes colour 14.
extern void (*FdcDrawProgress)(uint8_t panel, uint8_t done, uint8_t total, uint8_t colour);
extern void (*FdcDrawTrackCounter)(uint8_t panel, uint8_t cylinder, uint8_t head);
// The error box for message n. It switches the motors off, and leaves its answer in
// AbortRequested (abort, Esc) and FdcStatus (00h: ignore; anything else: retry). They point at
// showErrorBox and checkUserAbort; FdcLastErrorMessage keeps the last message an error box
// showed.
extern void (*FdcShowErrorBox)(uint8_t message);
extern uint8_t FdcLastErrorMessage;
// The Esc check during disk work: true when the user aborted.
extern bool (*FdcCheckUserAbort)(uint8_t role, uint8_t cylinder);
// The store step of a transfer: the staging buffer to the store (reading) or the next
// cylinder from it (writing). Points at the track store's storePutCylinder and
// storeGetCylinder by default.
extern void (*FdcStoreStep)(bool reading);

// ---------------------------------------------------------------------------------------------
// Message boxes, the insert-disk prompt and detection.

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

// The message box's ring of one element and its buttons, laid out anew by each waitForButton.
extern DialogElement MessageBoxElement;
extern Button MessageBoxButtons[4];
extern uint8_t MessageBoxButtonCount;

// A drive watch ends after this many timer ticks (about 300 seconds) without a diskette.
constexpr uint32_t DriveWatchTicks = 5460;

void showErrorBox(uint8_t message);
uint8_t askQuestion(uint8_t buttonSet, const uint8_t* text); // text: length-prefixed
uint8_t waitForButton(uint8_t buttonSet);
// waitForButton for the insert-disk prompt: once the box waits, an autoloader (pcPromptDiskette)
// is told that a diskette for this drive is asked for.
uint8_t waitForInsertedDisk(uint8_t buttonSet, uint8_t drive);
bool checkUserAbort(uint8_t role, uint8_t cylinder);

void probeDriveTypes();
void detectMediumRate(uint8_t drive);
bool diskHoldsFiles();
bool promptForDisk(uint8_t role); // 0 source, 1 target; false when the user cancelled
// The rate a target is written at: from the media byte of FormatParams, the standard format's
// sectors per track and the drive type; any other media byte gives the current FdcRate.
uint8_t targetDataRate(uint8_t drive);

// What the prompt reads of the copy driver: copies completed in the current copy command.
// Defined with the copy driver's state in disk/.
extern uint16_t CopiesThisCommand;
