// The floppy controller driver: the controller, DMA and interrupt programmed directly.
#pragma once

#include "base/base.h"
#include "config/config.h"
#include "store/store.h"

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

// The geometry of each role (SourceSectors, TargetCylinders ...) is the track store's: see
// store/store.h.
extern uint8_t SourceDrive;       // drive code: 0 A:, 1 B:, 2 image file
extern uint8_t TargetDrive;       // drive code: 0 A:, 1 B:, 2 image file
extern uint8_t FormatDrive;       // the drive the format command works on: 0 A:, 1 B:
extern uint8_t DriveTypeTable[3]; // DriveType of A:, B: and the image file (always 8)
extern uint8_t SourceRate;        // data-rate code of each role
extern uint8_t TargetRate;

// ---------------------------------------------------------------------------------------------
// The diskette formats the program knows: what their parameter blocks say, their geometry, the
// gap lengths the format-track command lays them with, and the fields of the boot sector. The
// driver formats and detects with them; the engines build boot sectors and targets from them.

// What the parameter block of a disk says about its FAT file system: one row of MediaTable,
// and FormatParams, the disk being written.
struct MediaRecord {
    uint8_t mediaByte;         // boot sector 15h and the first byte of each FAT
    uint8_t sectorsPerCluster; // 0Dh
    uint8_t sectorsPerFat;     // 16h
    uint16_t rootEntries;      // 11h, 32 bytes each
};

// Rows 1 to 5 are MediaTable[0] to [4]: 360 KB, 1.2 MB, 720 KB, 1.44 MB, 2.88 MB.
constexpr int MediaTableRows = 5;
extern const MediaRecord MediaTable[MediaTableRows];

// A target format. 9 takes the geometry and the media record from the source disk, or from the
// disk being formatted in the quick modes; 0-2 and 8 are not used.
enum : uint8_t {
    Format360K = 3,
    Format720K = 4,
    Format1200K = 5,
    Format1440K = 6,
    Format2880K = 7,
    FormatAsSource = 9,
};

// The geometry that belongs to each format code 3-7; every format has two heads.
struct FormatGeometry {
    uint8_t formatCode;
    uint8_t sectorsPerTrack; // before the extra sector of the PCBACKUP layout
    uint8_t lastCylinder;
    uint8_t mediaRow; // 1-5, the row of MediaTable
};
constexpr int FormatGeometryRows = 5;
extern const FormatGeometry FormatGeometryTable[FormatGeometryRows]; // codes 3 to 7 in order

// Plain DOS layout, or the PCBACKUP layout with one sector more on every track.
enum : uint8_t {
    LayoutPlain = 1,
    LayoutPcBackup = 2,
};

// The gap length (GPL) of the format-track command for n sectors per track, n counted as laid
// down; entry n - 1. FormatGapTable525 serves the 5.25-inch drives (DriveType 3 and 5),
// FormatGapTable35 every other drive.
constexpr int FormatGapTable35Size = 37;
constexpr int FormatGapTable525Size = 19;
extern const uint8_t FormatGapTable35[FormatGapTable35Size];
extern const uint8_t FormatGapTable525[FormatGapTable525Size];

// Sector 1 of cylinder 0, head 0.
constexpr int BootSectorSize = 512;
enum : uint16_t {
    BootJump = 0x00,
    BootOemName = 0x03,
    BootBytesPerSector = 0x0B,
    BootSectorsPerCluster = 0x0D,
    BootReservedSectors = 0x0E,
    BootFatCount = 0x10,
    BootRootEntries = 0x11,
    BootTotalSectors = 0x13,
    BootMediaByte = 0x15,
    BootSectorsPerFat = 0x16,
    BootSectorsPerTrack = 0x18,
    BootHeads = 0x1A,
    BootHiddenSectors = 0x1C,
    BootTotalSectors32 = 0x20,
    BootDriveNumber = 0x24,
    BootExtendedSignature = 0x26, // 29h: the serial number and label fields are valid
    BootVolumeSerial = 0x27,
    BootVolumeLabel = 0x2B,
    BootFileSystemType = 0x36,
    BootCode = 0x40,
    BootMessages = 0xAB,
    BootSignature = 0x1FE, // 55h AAh
    // The PCBACKUP layout: "PCBACKUP" at F0h-F7h over the end of the messages, 02h at 1E0h,
    // and 0 at 1E9h, which a reader checks together with the name.
    BootLayoutMarker = 0xF0,
    BootLayoutByte = 0x1E0,
    BootLayoutCheck = 0x1E9,
};

// The format chosen for the target, the layout, and what they lead to.
extern uint8_t FormatCode;             // 3-7 or 9
extern uint8_t LayoutVariant;          // LayoutPlain or LayoutPcBackup
extern MediaRecord FormatParams;       // the disk being written
extern uint8_t nominalSectorsPerTrack; // of the chosen standard format: 9, 15, 18 or 36
extern uint8_t nominalLastCylinder;    // 39 or 79
extern uint8_t formatGap;              // GPL of the next format-track command

// For FormatCode 3-7: nominalSectorsPerTrack, nominalLastCylinder and FormatParams from the
// tables. Any other code leaves all three as they are. The caller then takes
// nominalSectorsPerTrack as the target's sectors per track and nominalLastCylinder + 1 as its
// cylinder count.
void selectFormatGeometry();
// The same lookup without changing anything: false for a code outside 3-7.
bool formatGeometryOf(uint8_t formatCode, uint8_t& sectorsPerTrack, uint8_t& lastCylinder,
                      MediaRecord& params);
// The nominal target format a source's media byte stands for, given its sectors per track:
// false for the media bytes that name no standard format (F1h-F8h), which leave it as it was.
bool nominalFormatOfMedia(uint8_t mediaByte, uint8_t sourceSectors, uint8_t& sectorsPerTrack,
                          uint8_t& lastCylinder);
// What the source analysis found, for the copy that follows: the layout on the disk (and with
// it the source's start-sector advance, for the geometry the track store holds now), and the
// target's nominal format and parameter block.
void useSourceLayout(uint8_t layoutVariant);
void useTargetFormat(uint8_t sectorsPerTrack, uint8_t lastCylinder, const MediaRecord& params);

// The gap length for a drive of the given DriveType laying sectorsPerTrack sectors (the extra
// sector of the PCBACKUP layout included) on a disk of the given cylinder count. Sector counts
// that the tables do not cover (0, above 19 on a 5.25-inch drive, above 37 on others) get 02h,
// the tightest gap the tables use.
uint8_t formatGapFor(uint8_t driveType, uint8_t sectorsPerTrack, uint8_t cylinders,
                     uint8_t layoutVariant);

// formatGap for the target drive and the target geometry as they stand (TargetDrive,
// DriveTypeTable, TargetSectors, TargetCylinders, LayoutVariant). Also renews the per-cylinder
// start-sector advance (SectorAdvance) of the transfers that follow: sectorAdvanceFor(1).
void selectFormatGap();

// The disk speed: 3 normal, 4 slow (one sector more than normal speed advances), 2 fast (one
// less), and so on by the command line's /+ and /-; 5 marks a normal speed chosen on the command
// line until the INI file has been read.
extern uint8_t DiskSpeed;
// Sectors by which the start sector advances from one cylinder to the next, taken by the
// source analysis (for the source) and by selectFormatGap (for the target).
extern uint8_t SectorAdvance;
// The advance of normal speed: the fewest sectors that pass under the head while it steps to
// the next cylinder (twice when double-stepping) and settles, for a drive of this DriveType at
// this rate code with this many sectors a track. At least 1.
uint8_t normalSectorAdvance(uint8_t driveType, uint8_t rate, uint8_t sectors, bool doubleStep);
// The advance for role 0 (source) or 1 (target) as its drive, rate and geometry stand: normal
// speed's, with DiskSpeed's sectors more or fewer, between 0 and the sectors a track.
uint8_t sectorAdvanceFor(uint8_t role);

// ---------------------------------------------------------------------------------------------
// The controller's commands, each named once: the opcode as the driver sends it (with the MFM
// and skip bits it always wants), the bytes of the command phase with the opcode, the bytes of
// the result phase, and whether the command ends with the interrupt. Transfers that run on
// from side 0 to side 1 add FdcMultiTrack to the opcode.

struct FdcCommandRecord {
    uint8_t opcode;
    uint8_t sent;
    uint8_t returned;
    bool interrupt;
};

constexpr FdcCommandRecord FdcCmdSpecify = {
    .opcode = 0x03, .sent = 3, .returned = 0, .interrupt = false};
constexpr FdcCommandRecord FdcCmdSenseInterrupt = {
    .opcode = 0x08, .sent = 1, .returned = 2, .interrupt = false};
constexpr FdcCommandRecord FdcCmdRecalibrate = {
    .opcode = 0x07, .sent = 2, .returned = 0, .interrupt = true};
constexpr FdcCommandRecord FdcCmdSeek = {
    .opcode = 0x0F, .sent = 3, .returned = 0, .interrupt = true};
constexpr FdcCommandRecord FdcCmdReadId = {
    .opcode = 0x4A, .sent = 2, .returned = 7, .interrupt = true};
constexpr FdcCommandRecord FdcCmdReadData = {
    .opcode = 0x66, .sent = 9, .returned = 7, .interrupt = true};
constexpr FdcCommandRecord FdcCmdWriteData = {
    .opcode = 0x45, .sent = 9, .returned = 7, .interrupt = true};
constexpr FdcCommandRecord FdcCmdFormatTrack = {
    .opcode = 0x4D, .sent = 6, .returned = 7, .interrupt = true};
constexpr FdcCommandRecord FdcCmdPerpendicular = {
    .opcode = 0x12, .sent = 2, .returned = 0, .interrupt = false};

constexpr uint8_t FdcMultiTrack = 0x80;

// ST0: the interrupt code (00h normal termination, 40h abnormal, 80h invalid command, C0h
// polling) and seek end.
constexpr uint8_t FdcSt0InterruptCode = 0xC0;
constexpr uint8_t FdcSt0SeekEnd = 0x20;

// The controller's ports as the driver uses them.
enum : uint16_t {
    FdcPortDor = 0x3F2,
    FdcPortMsr = 0x3F4,
    FdcPortFifo = 0x3F5,
    FdcPortCcr = 0x3F7,
};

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
// 1: beep; 0 off. 2 and 3 while the command line forces it off or on, until the INI file has
// been read.
extern uint8_t SoundOn;

// The driver's interval: one second for every handshake, interrupt and reset. It is timed with
// the BIOS's event wait (base: timerArm, TimerFlag).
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
// Whether the source's (role 0) or the target's (1) sectors pass side by side.
void setSideBySide(uint8_t role, bool on);
extern bool AbortRequested;

// The copy options the driver follows (9, 10 and 11 of the options panel; the frame copies the
// check boxes into them).
extern bool FormatTarget; // format target tracks while copying; a failed plain write sets it
extern bool SkewedFormat; // lay tracks with skew
extern bool VerifyWrites; // read written tracks back
// A copy whose plan cannot have skew (the PCBACKUP layout) switches it off for its run.
void setSkewedFormat(bool on);

// What the engines set before a transfer, through the driver: where the next cylinder or side
// begins (advanced by SectorAdvance round a track of sectorsPerTrack for the next cylinder),
// the direction of the DMA, and whether the screen and store work overlaps the controller's.
void setStartSector(uint8_t sector);
void advanceStartSector(uint8_t sectorsPerTrack);
void setDmaMode(uint8_t mode);
void setOverlapWork(bool on);
// A failure the engine has dealt with (a checking read that turns into a format): FdcStatus is
// FdcOk again.
void forgetFdcFailure();
void setFormatTarget(bool on);
void setVerifyWrites(bool on);
// AbortRequested set (the command ends) or cleared (a new one starts).
void setAbortRequested(bool on);
// The drives and the target format of a command that chooses them itself (the format command
// works on FormatDrive, keeping its format).
void setSourceDrive(uint8_t drive);
void setTargetDrive(uint8_t drive);
void setFormatCode(uint8_t code);
// The main screen's and the format dialog's settings as the frame reads them from their
// controls, and the command line's sound and speed.
void setLayoutVariant(uint8_t layout);
void setFormatDrive(uint8_t drive);
void setSoundOn(uint8_t sound);
void setDiskSpeed(uint8_t speed);

// Where formatSide builds the sector ID list in the transfer buffer: behind the largest cylinder.
constexpr uint16_t FormatIdListOffset = 0x9858;

void programDma(uint16_t offset, uint16_t count);
void transferCylinder(uint8_t drive, uint8_t cylinder);
void transferSide(uint8_t drive, uint8_t cylinder, uint8_t head);
void readSector(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector);
void readBootSector(uint8_t drive);
// The boot sector read at this rate with the sector count and gap that serve any format, the
// rate programmed first.
void readBootSectorAtRate(uint8_t drive, uint8_t rate);
void readSourceCylinder(uint8_t drive, uint8_t cylinder);
// planned: the copy plan has data for the cylinder; an unplanned one is only formatted (when
// FormatTarget is on) or shown. False when its write ended in an error that was ignored (the
// cylinder is then left as the error left it) or the copy is aborted.
bool writeTargetCylinder(uint8_t drive, uint8_t cylinder, bool planned);
void reportDiskError(uint8_t drive, uint8_t cylinder, uint8_t role);
// What an answer to a disk error means for the work: abort and Esc set AbortRequested, ignore
// sets FdcStatus to 00h (go on with the data there is), retry changes nothing.
void applyErrorAnswer(BoxAnswer answer);
void formatSide(uint8_t drive, uint8_t cylinder, uint8_t head);

// The BIOS-style error code of the last failure and the message that shows it.
uint8_t diskErrorCode();
uint8_t diskErrorMessage(uint8_t code);

// ---------------------------------------------------------------------------------------------
// What the driver calls in the screens above it. The frame points these at the main screen's
// drawProgress and drawTrackCounter, the error box and the Esc check at start-up
// (connectLayers); until then the defaults stand in: no drawing, an error is noted in
// FdcLastErrorMessage and ends the work with AbortRequested, Esc is never seen. Tests put
// their own answers in.

// Panel 0 is the source's, 1 the target's; the driver passes colour 14.
extern void (*FdcDrawProgress)(uint8_t panel, uint8_t done, uint8_t total, uint8_t colour);
extern void (*FdcDrawTrackCounter)(uint8_t panel, uint8_t cylinder, uint8_t head);
// The error box for message n. It switches the motors off and returns the answer, which the
// driver applies (applyErrorAnswer). FdcLastErrorMessage keeps the last message an error box
// showed.
extern BoxAnswer (*FdcShowErrorBox)(uint8_t message);
extern uint8_t FdcLastErrorMessage;
// What stands in for an error box until the frame connects one: the message noted in
// FdcLastErrorMessage, and Cancel, which ends the work.
BoxAnswer noteErrorAndAbort(uint8_t message);
// An error box's note of the message it shows.
void noteErrorMessage(uint8_t message);
// The Esc check during disk work: true when the user aborted.
extern bool (*FdcCheckUserAbort)(uint8_t role, uint8_t cylinder);
// The store step of a transfer: the staging buffer to the store (reading) or the next
// cylinder from it (writing). Points at the track store's storePutCylinder and
// storeGetCylinder by default.
extern void (*FdcStoreStep)(bool reading);
// The frame's connection of the four calls above the driver.
void connectDriver(BoxAnswer (*showErrorBox)(uint8_t), bool (*checkUserAbort)(uint8_t, uint8_t),
                   void (*drawProgress)(uint8_t, uint8_t, uint8_t, uint8_t),
                   void (*drawTrackCounter)(uint8_t, uint8_t, uint8_t));

// ---------------------------------------------------------------------------------------------
// The record of a run: what the engines did with each diskette or image, for whoever keeps a
// log of the run (the host's report). The defaults record nothing.

enum : uint8_t { RecordSource = 0, RecordTarget = 1, RecordFormat = 2 }; // the roles
enum : uint8_t { CylinderWritten, CylinderVerified, CylinderFormatted, CylinderChecked };

struct RunRecordCalls {
    // A source, a target or a diskette to format begins: drive 0 A:, 1 B:, 2 the image file
    // (path length-prefixed, else null).
    void (*diskBegins)(uint8_t role, uint8_t drive, const uint8_t* imagePath);
    // What it holds or is given: cylinders, sectors per track, label (length-prefixed, may be
    // empty), serial number (serialValid false where it has none), and the image file's path
    // as opened or written (length-prefixed; null for a diskette).
    void (*diskFound)(uint8_t role, uint8_t cylinders, uint8_t sectors, const uint8_t* label,
                      uint32_t serial, bool serialValid, const uint8_t* imagePath);
    // A cylinder written, verified (data: the sectors as read back, in order), formatted or
    // checked; data null where there is nothing to show.
    void (*cylinderDone)(uint8_t role, uint8_t kind, uint8_t cylinder, const uint8_t* data,
                         uint32_t bytes);
    // A disk error on a sector (where the controller stopped) and how it was answered; role 1
    // is the target of a copy or the diskette being formatted.
    void (*sectorTrouble)(uint8_t role, uint8_t cylinder, uint8_t head, uint8_t sector,
                          uint8_t message, BoxAnswer answer);
    // It is done: exit code 0 when it went well, else the exit code it left (the number of the
    // message that ended it, 255 for a cancelled prompt or an abort).
    void (*diskEnds)(uint8_t role, uint8_t exitCode);
};
extern RunRecordCalls RunRecord;

// ---------------------------------------------------------------------------------------------
// Detection and the drive watch.

void probeDriveTypes();
void detectMediumRate(uint8_t drive);
// The rate a target is written at: from the media byte of FormatParams, the standard format's
// sectors per track and the drive type; any other media byte gives the current FdcRate.
uint8_t targetDataRate(uint8_t drive);
// READ ID on both sides of the current cylinder, with the boot sector's sector count in the
// transfer buffer: true when the sectors of the two sides lie side by side (equal numbers under
// both heads, or IDs on side 1 that are not consecutive), so that the fast cylinder transfer
// cannot start at any sector.
bool sectorsSideBySide(uint8_t drive);
// What probeInsertedDisk found on a diskette just inserted.
struct DiskProbe {
    bool answered;   // the drive answered: a diskette is in, readable or not
    bool readable;   // its boot sector (a target's) or its rate (a source's) was read
    bool sideBySide; // as sectorsSideBySide, for a readable diskette
    bool holdsFiles; // a target's root directory has a file in it (only when asked)
};
// Role 0 source, 1 target in the drive: the head to cylinder 0, then for a source the rate it
// was written at (SourceRate), for a target the rate it will be written at (TargetRate) and,
// with lookForFiles, whether it holds files.
DiskProbe probeInsertedDisk(uint8_t role, uint8_t drive, bool lookForFiles);
// Whether cylinder 0 in the transfer buffer holds a root directory with a file in it (deleted
// entries count; labels do not).
bool diskHoldsFiles();

// The drive watch of a message box: READ ID issued again and again until a diskette arrives.
// A watch ends after this many timer ticks (about 300 seconds) without a diskette.
constexpr uint32_t DriveWatchTicks = 5460;
// Starts watching the drive; false when the controller does not answer (the box then waits
// for a button only).
bool fdcWatchStart(uint8_t drive);
// One turn of the watch, once per turn of the box's loop: true when a diskette has arrived.
bool fdcWatchStep();
// Ends a watch before its diskette came (the box was answered otherwise).
void fdcWatchStop();
