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

// The button sets and the answers of a message box are the message table's (config/messages.h).

struct ScreenCalls {
    // The error box for message n: sets ExitCode and returns the answer (the buttons are the
    // message's own); the caller decides what the answer means for its work.
    BoxAnswer (*showErrorBox)(uint8_t message);
    // The question of message n with the message's buttons: the answer.
    BoxAnswer (*askQuestion)(uint8_t message);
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
    // The disk information lines of a panel (0 source, 1 target): drawn from the analysis's
    // results, or cleared.
    void (*showDiskInformation)(uint8_t side);
    void (*clearDiskInformation)(uint8_t side);
    // The image information dialog for an image file (path length-prefixed); role 0 right after
    // the copy wrote it, 1 from the browser.
    void (*showImageInformation)(const uint8_t* path, uint8_t role);
    // The format dialog around the post-format command: false before it (the keyboard focus
    // goes to the main screen), true after it (the dialog is drawn again over the screen the
    // command left, its buttons take the focus, the display is switched on).
    void (*formatDialogAroundCommand)(bool after);
};
extern ScreenCalls Screens;
// What stands in for the screens until the frame connects them: an error box notes its message
// in FdcLastErrorMessage and aborts, a question is answered with Esc, a prompt is cancelled,
// nothing is drawn.
extern const ScreenCalls ScreenStandIns;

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
extern const FrameCalls FrameStandIns;
// The frame's connection of both at start-up.
void connectEngines(const ScreenCalls& screens, const FrameCalls& frame);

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
// All eleven as the options panel's boxes hold them (option n at [n - 1]), the four below the
// engines handed to the track store and the driver.
void setCopyOptions(const bool* options);

// ---------------------------------------------------------------------------------------------
// The copy command's state.

// Copies completed in the current copy command; the insert-disk prompt asks for the next
// diskette once there is one.
extern uint16_t CopiesThisCommand;
// A new copy command: no copies yet, both series numbers 0 until the templates give them, and
// the image templates from the main screen's name fields (cut to 79 characters).
void startCopyCommand(const uint8_t* sourceTemplate, const uint8_t* targetTemplate);

// ---------------------------------------------------------------------------------------------
// Image files.

// The description a freshly written image file gets, up to 80 characters, length-prefixed.
extern uint8_t DescriptionTemplate[81];

// ---------------------------------------------------------------------------------------------
// Image files: an 86-byte header (the cylinder table and the flags byte), then the records of
// the present cylinders in ascending order, and at the very end an optional description. The
// geometry is not in the header: the boot sector inside cylinder 0 gives it.

constexpr uint16_t ImageHeaderBytes = 86;
constexpr uint16_t ImageFlagsOffset = 85;
constexpr int ImageTableEntries = 85; // cylinders 0-84

// The header as it lies in the file. A source image's is read once and tells which cylinders
// the file holds and in which form; a target image's is filled in as its records are written.
struct ImageHeaderRecord {
    uint8_t cylinders[ImageTableEntries]; // ImageCylinderAbsent ...
    uint8_t flags;                        // ImageLengthWords ...
};
static_assert(sizeof(ImageHeaderRecord) == ImageHeaderBytes);
// Cylinder table entries.
enum : uint8_t {
    ImageCylinderAbsent = 0,
    ImageCylinderPlain = 1,
    ImageCylinderCompressed = 2,
};
// Flags.
enum : uint8_t {
    ImageLengthWords = 0x02, // records carry a length word and may be compressed
    ImageDescribed = 0x04,   // a description trailer ends the file
    ImagePcBackup = 0x08,    // the imaged disk has the PCBACKUP layout (for information only)
};
// The run-length code: 90h 00h is one 90h, 90h k (k 1-255) makes the literal before it a run
// of k bytes.
constexpr uint8_t ImageRunMarker = 0x90;
constexpr uint8_t ImageDescriptionMaximum = 80;

// The two open image files (DOS handles) and whether they are open.
extern uint16_t SourceImageFile;
extern uint16_t TargetImageFile;
extern bool SourceImageOpen;
extern bool TargetImageOpen;
extern uint32_t SourceImageSize;  // bytes, as the file was opened
extern uint16_t ImageRecordBytes; // what the last record read put into the transfer buffer

// The run-length code of the n bytes of a cylinder into out, which has room for n + 2 bytes.
// in[n] is read once (the encoder looks one byte ahead) and never reaches the output. Returns
// the record's length: the length of the code when compressed is set, else n (the cylinder is
// stored plainly, because its code grew beyond n bytes before its last byte was reached).
uint16_t encodeCylinder(const uint8_t* in, uint16_t n, uint8_t* out, bool& compressed);
// Decodes length coded bytes into out, at most capacity of them, the count in produced. False
// for a damaged code: a run marker that does not follow a literal, a pair cut off at the end,
// or more bytes than capacity. Nothing is written beyond capacity.
bool decodeCylinder(const uint8_t* coded, uint16_t length, uint8_t* out, uint16_t capacity,
                    uint16_t& produced);

// The 86 header bytes at the file's position; true when all were written.
bool writeImageHeader(uint16_t file, const ImageHeaderRecord& header);
// The header of the open image file into header, then cylinder 0 into the transfer buffer (its
// record, or without length words as many bytes as its boot sector's sectors per track give;
// ImageRecordBytes says how many). False when the file is short, a table entry is above 2,
// cylinder 0 is missing or its record is damaged.
bool readImageStart(uint16_t file, ImageHeaderRecord& header);
// Encodes the staging buffer (2 x TargetSectors x 512 bytes) as cylinder c's record, appends it
// to TargetImageFile and enters its form in the target's header. True when every byte was
// written. The record is built in WorkArea: the length word at 0, the payload from 2.
bool writeCylinderRecord(ImageHeaderRecord& header, uint8_t c);
// The next record of SourceImageFile, whose header is header, into the transfer buffer,
// decoded when its entry for c is 2. cylinderBytes: what it must yield (0: whatever its length
// says, for cylinder 0 before the geometry is known); files without length words hold records
// of exactly that many bytes. False for a short read, a length that runs past the file or the
// buffer, or a code that does not decode to exactly the cylinder: nothing of such a record may
// reach a target.
bool readCylinderRecord(const ImageHeaderRecord& header, uint8_t c, uint16_t cylinderBytes);
// Moves past the next record; false when it runs past the end of the file.
bool skipCylinderRecord(const ImageHeaderRecord& header, uint16_t cylinderBytes);

// The description trailer of an open image file whose flags byte is flags: the text
// (length-prefixed, up to 80 characters) and where the trailer starts, which is the end of the
// file when there is none. False (an empty text, the trailer at the end) when flag 04h is set
// but the end of the file holds no valid trailer.
bool readImageDescription(uint16_t file, uint8_t flags, uint8_t* text, uint32_t& trailerStart);
// Cuts the file at trailerStart, writes the text (cut to 80 characters) and its length byte,
// and sets flag 04h in the flags byte at offset 85, keeping the other bits of flags.
bool writeImageDescription(uint16_t file, uint32_t trailerStart, const uint8_t* text,
                           uint8_t flags);

// ---------------------------------------------------------------------------------------------
// The source analysis: what a copy must know about its source before it reads it, from the
// boot sector, the first FAT and the root directory on cylinder 0. It also plans the copy: which
// cylinders are read and written.

constexpr int PlanCylinders = 85; // one entry per cylinder 0-84: no disk has more

// What the analysis found and planned. The copy hands the geometry and the layout to the track
// store and the driver; the file reorganisation reads the source's layout from here.
struct SourcePlan {
    uint8_t sourceSectors;   // with the PCBACKUP layout's extra sector
    uint8_t sourceCylinders; // total sectors / (2 x sectors per track as stated)
    uint8_t targetSectors;   // the source's, or the chosen format's with the files reorganised
    uint8_t targetCylinders;
    uint16_t sourceTrackBytes;    // sourceSectors x 512
    uint16_t targetTrackBytes;    // targetSectors x 512
    uint32_t targetCapacityBytes; // 2 x targetTrackBytes x targetCylinders
    uint8_t sourceClusterSectors; // boot sector byte 0Dh
    uint16_t sourceFatSectors;    // boot sector word 16h
    uint16_t sourceRootSectors;   // root entries x 32 / 512
    uint8_t sourceFirstDataSector;
    uint8_t targetSystemSectors; // the target's boot sector, both FATs and root directory
    uint16_t highestCluster;     // the used-cylinders plan's last cluster
    bool hasExtendedBpb;         // boot sector byte 26h is 29h
    uint32_t volumeSerial;       // boot sector bytes 27h-2Ah, whatever 26h says
    // The first live root-directory entry with the label attribute, trailing blanks removed;
    // length-prefixed, empty when there is none.
    uint8_t volumeLabel[13];
    uint8_t layoutVariant;  // found on the disk
    uint8_t selectedLayout; // LayoutVariant as the user selected it when the analysis began
    // The target's nominal format and parameter block.
    uint8_t nominalSectorsPerTrack;
    uint8_t nominalLastCylinder;
    MediaRecord formatParams;
    // Options 5 and 10 as the plan leaves them: a PCBACKUP disk copied as one has neither.
    bool reorganiseFiles;
    bool skewedFormat;
    // The copy plan: non-zero for a cylinder that is read, stored and written (for an image
    // source its stored form, 1 or 2). The file reorganisation replaces it with the target
    // cylinders to write.
    uint8_t copyMap[PlanCylinders];
    // The source image's header: which cylinders the file holds (every one for a diskette).
    ImageHeaderRecord sourceImage;
    uint32_t bytesNeeded; // what the track store must hold for this source
};

// The disk information a drive panel shows: the disk the analysis found, or the one the format
// writes. The copy and the format fill them; the panels only read them.
struct DiskInformationRecord {
    uint8_t cylinders;
    uint8_t sectors;
    uint16_t trackBytes;
    uint8_t label[13]; // length-prefixed
    bool serialShown;  // the size line shows the serial number
    uint32_t serial;
};
// Panel 0 the source's, 1 the target's.
extern DiskInformationRecord DiskShown[2];
// The panel's information from a plan: the source's, or (side 1) the target's geometry with
// the source's label and serial number.
void showPlanOnPanel(uint8_t side, const SourcePlan& plan);

// The image file names, length-prefixed, up to 79 characters: the templates are the texts of
// the main screen's name fields (the frame puts them here before a copy); the names are the
// files actually opened or written. TargetImageName keeps the last image file written.
extern uint8_t SourceImageTemplate[80];
extern uint8_t SourceImageName[80];
extern uint8_t TargetImageTemplate[80];
extern uint8_t TargetImageName[80];
// The image information's rename of the image file just written: its new path.
void setTargetImageName(const uint8_t* path);
// The numbers put into the source and target templates.
extern uint32_t SourceSeriesNumber;
extern uint32_t TargetSeriesNumber;

// Reads and checks the source (a diskette whose boot sector the insert-disk prompt left in the
// transfer buffer, or the image file SourceImageTemplate names) and plans the copy into plan.
// True with cylinder 0 in the transfer buffer; false once the reason has been shown. The track
// store and the driver take the geometry, the layout and the target format from the plan, and
// ReorganiseFiles and SkewedFormat as the plan leaves them; the caller puts the user's settings
// back afterwards. An image file it opened stays open behind cylinder 0's record.
bool analyseSource(SourcePlan& plan);
// The analysis of an image file that is only looked at, not copied: the open file from its
// start, with no copy options and the layout as selected. Nothing but plan, the transfer
// buffer and the file's position changes. False once the reason has been shown.
bool analyseImageFile(uint16_t file, SourcePlan& plan);

// Numbered names: "?" marks take a running number whose start follows a "/".
bool hasTemplateMarks(const uint8_t* name);
// The number behind the last "/": its decimal digits, or 1 when there are none, they do not fit
// 32 bits or the name has no "/".
uint32_t nameTemplateStart(const uint8_t* name);
// The number's digits into the "?" marks from the last one back (the last digit into the last
// mark, "0" into marks beyond the digits, surplus leading digits dropped), then the name is cut
// before its last "/".
void fillNameTemplate(uint8_t* name, uint32_t number);

// ---------------------------------------------------------------------------------------------
// The disk information the drive panels show.

// The serial number as eight upper-case hexadecimal digits with "-" after the fourth:
// 1234-ABCD. Length-prefixed, into text (10 bytes).
void serialText(uint32_t value, uint8_t* text);

// ---------------------------------------------------------------------------------------------
// The file reorganisation: with "used tracks only" and "reorganise files" on, a copy writes a
// fresh FAT12 file system in the target format. After the read pass it builds the new boot
// sector, both FATs and the root directory in the store, rewrites the start clusters of every
// directory there, and leaves the ClusterList from which the track store assembles each target
// cylinder out of source clusters. Every file and directory becomes one contiguous run of
// clusters in the order of a depth-first walk; deleted root entries are dropped.

// It reads the source's layout from the copy's plan (sourceFatSectors, sourceRootSectors,
// highestCluster) and the geometry and FormatParams the store and the driver took from it.

// The next free cluster of the new layout; NextTargetCluster - 2 clusters are taken when the
// reorganisation is done.
extern uint16_t NextTargetCluster;

// Why the last reorganisation refused its source (ReorganiseSound when it did not).
enum : uint8_t {
    ReorganiseSound = 0,
    ReorganiseLayoutUnknown,    // not one reserved sector, two FATs of 512-byte sectors
    ReorganiseFieldTooWide,     // a parameter block field the patch cannot write whole
    ReorganiseStartZero,        // a file with a size starts at cluster 0
    ReorganiseChainLeavesDisk,  // a chain runs outside clusters 2 to the plan's highestCluster
    ReorganiseChainLoops,       // a chain comes back to one of its own clusters
    ReorganiseCrossLinked,      // two chains share a cluster
    ReorganiseSizeMismatch,     // a file's chain is longer or shorter than its size
    ReorganiseNotADirectory,    // a subdirectory without "." and ".." entries
    ReorganiseStrayDotEntry,    // a "." or ".." directory entry elsewhere (the root, say)
    ReorganiseClusterNotStored, // a cluster lies on a cylinder the read pass did not store
    ReorganiseClusterMismatch,  // cluster sizes whose difference the list cannot express
    ReorganiseRootDoesNotFit,   // live root entries beyond the target's root directory
    ReorganiseListFull,         // more than the ClusterList's 8,448 entries
    ReorganiseStoreFailed,      // a store transfer failed (message 33 shown by the store)
};
extern uint8_t ReorganiseFault;

// The whole reorganisation, run once per source between the read pass and the first write
// pass. Before it writes anything into the store it walks the whole tree and refuses a source
// whose chains are not sound (a loop, a cross-link, a cluster outside the data area, a size
// its chain does not hold) with message 29, or whose root directory the target cannot hold
// with message 36. False after any refusal or store failure; the copy must end then.
// Afterwards the plan's copyMap holds the target cylinders to write.
bool reorganiseFiles(SourcePlan& plan);
// Processes the directory whose first chunk is in the staging buffer (the whole root directory
// at depth 0, one cluster otherwise); recursive. False when the store failed.
bool relocateDirectory();
// Entry k of the source FAT's copy; FF7h (a bad cluster) for entries the copy does not hold.
uint16_t sourceFatEntry(uint16_t k);
// Sets entry k of the new FAT being built; entries beyond it are not written.
void setNewFatEntry(uint16_t k, uint16_t value);
// The copy driver's capacity check after the reorganisation: message 36 and false when the
// target format cannot hold the clusters the reorganised files take.
bool reorganisedFilesFit();
// Before each write pass: the saved ClusterList from the store into the work area.
bool loadClusterList();

// ---------------------------------------------------------------------------------------------
// The copy command: a diskette or an image file onto one or many diskettes or image files, one
// read of the source into the track store and one write pass per target.

// The command of the copy button (and of /AC). The main loop calls it between taking and
// restoring the settings snapshot, with AbortRequested clear; it leaves ExitCode 0 after a
// completed copy, else what its last box or prompt left.
void copyCommand();
// Whether the directory of an image file name exists, or, when it does not and the user agrees
// (question 27), has been created level by level. False when the user declined.
bool ensureTargetDirectory(const uint8_t* path);
// After the copy command: the source image file closed, and an image target still being
// written closed and deleted (the file of its name is left as it was).
void closeImageFiles();

// ---------------------------------------------------------------------------------------------
// The format command: one diskette after another in the format drive, laid down track by track
// (or, in the quick modes, only given a fresh system area or label), with numbered labels and
// serial numbers.

// What a run does to each diskette.
enum : uint8_t {
    FormatModeCheck = 1,      // format cylinder 0; read the rest, format from the first bad one
    FormatModeQuickErase = 2, // keep the format, empty both FATs and the root directory
    FormatModeFull = 3,       // format every track
    FormatModeLabelOnly = 4,  // keep everything but the label (and the serial number)
};

// The format dialog's options, numbered as in its list.
enum : uint8_t {
    FormatOptionSeries = 1,       // go on with another diskette until the prompt is cancelled
    FormatOptionDetectDisk = 2,   // the insert-disk prompt watches the drive
    FormatOptionRunCommand = 3,   // the post-format command after each diskette
    FormatOptionWarnNotEmpty = 4, // ask before erasing a disk whose root holds entries
    FormatOptionSkewed = 5,       // lay tracks with skew
    FormatOptionVerify = 6,       // read every formatted track back
    FormatOptionSerial = 7,       // extended boot signature 29h and a serial number
    FormatOptionSerialFromClock = 8,
};
constexpr int FormatOptionCount = 8;

// What the format dialog hands the command for one run, besides FormatCode, LayoutVariant and
// FormatDrive. Texts are length-prefixed.
struct FormatSettingsRecord {
    uint8_t mode;                    // FormatModeCheck ...
    uint8_t label[23];               // up to 22: "?" marks a digit of the number after "/"
    uint8_t serial[11];              // up to 10 hexadecimal digits; "/" counts up per diskette
    bool options[FormatOptionCount]; // option n at [n - 1]
    uint8_t command[80];             // the post-format command line; empty: none
};
extern FormatSettingsRecord FormatSettings;
// The format dialog's settings for the next run.
void setFormatSettings(const FormatSettingsRecord& settings);

// Diskettes finished in the running format command; the insert-disk prompt asks for the next
// one once there is one. Zero outside a run.
extern uint16_t FormattedCount;

// The format command. On return AbortRequested tells whether the user aborted; the caller
// switches the motors off.
void formatDisks();

// The serial text read from its last character to its first: hexadecimal digits (either case)
// make the number, the k-th from the right worth 16^k, those beyond the eighth adding nothing;
// everything else is skipped, and a "/" anywhere sets *autoIncrement.
uint32_t parseSerialText(const uint8_t* text, bool* autoIncrement);
// The label's first number: the decimal digits right after its last "/", 1 when there are none,
// when they make no 32-bit signed number, or when the text has no "/".
int32_t labelCounterStart(const uint8_t* text);
// Writes the decimal number into the "?" of the text from the right ("0" where its digits run
// out, its leading digits dropped where the "?" do), then cuts the text before its last "/".
void substituteLabelCounter(uint8_t* text, int32_t counter);
// The label a diskette gets from the label text and the running number: at most 11 characters,
// upper case. label: 12 bytes, length-prefixed.
void buildVolumeLabel(const uint8_t* text, int32_t counter, uint8_t* label);
// A serial number made of DOS's date and time.
uint32_t serialFromClock();
// The 32-byte directory slot becomes the label's entry (stamped with DOS's date and time) and
// the boot sector's label field takes the label (unless bootSector is null); an empty label only
// empties the slot.
void writeVolumeLabel(uint8_t* slot, uint8_t* bootSector, const uint8_t* label);
