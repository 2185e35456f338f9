// The format command: one diskette after another in the format drive, each one
//
//   its label and serial number     from the dialog's texts, the running number, the clock
//   -> existing disk (modes 2, 4)   prompt, analysis of the disk, the system area edited in
//                                   the buffer (FATs and root emptied, or just the label),
//                                   cylinder 0 written back and read again
//   -> new format (modes 1, 3)      prompt, cylinder 0 built, formatted, written and read
//                                   back; then every further cylinder either read (checking)
//                                   or formatted and verified; the first cylinder that cannot
//                                   be read switches to formatting for the rest of the disk
//   -> after each diskette          the counts, the post-format command, then the next
//                                   diskette, or the end with a beep
//
// A run ends when a prompt is cancelled, the not-empty question is refused, the user aborts at
// an error box or with Esc, the analysis of an existing disk fails or finds no slot for the
// label, or after one diskette without the series option.
//
// Everything goes through the controller: DOS and the BIOS never see the diskette. No transfer
// here moves anything to or from the track store (StagingDone stays set), and the transfers
// draw nothing themselves: the format-track command moves the target panel's bar and counter.
#include "disk/disk.h"

#include "config/config.h"

#include <cstring>
#include <initializer_list>

FormatSettingsRecord FormatSettings = {};

void setFormatSettings(const FormatSettingsRecord& settings) {
    FormatSettings = settings;
}
uint16_t FormattedCount = 0;

static const uint8_t LongNameAttribute = 0x0F;

static bool AutoIncrementSerial;
static uint32_t Serial; // the next diskette's serial number
static int32_t LabelCounter;
static uint8_t Label[12]; // length-prefixed, at most 11 characters
static uint8_t Mode;      // this diskette's mode: a check may turn into a full format
static bool SkewedOnDisk; // the prompt found side 1 a sector behind side 0 (or interleaved)

static bool option(uint8_t n) {
    return FormatSettings.options[n - 1];
}

static uint8_t* buffer(uint32_t offset) {
    return pcMemory(TransferBuffer, uint16_t(offset));
}

// --- texts ----------------------------------------------------------------------------------

static int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t parseSerialText(const uint8_t* text, bool* autoIncrement) {
    uint32_t serial = 0;
    int k = 0;
    *autoIncrement = false;
    for (int i = text[0]; i >= 1; i--) {
        uint8_t c = upperCase(text[i]);
        if (c == '/') *autoIncrement = true;
        int digit = hexDigit(c);
        if (digit < 0) continue;
        if (k < 8) serial |= uint32_t(digit) << (4 * k);
        k++;
    }
    return serial;
}

// The label's counter is a numbered name's number, kept signed: a start past 2^31 - 1 counts
// from 1, as a number too long does.
int32_t labelCounterStart(const uint8_t* text) {
    uint32_t start = nameTemplateStart(text);
    return start > uint32_t(INT32_MAX) ? 1 : int32_t(start);
}

// A run of 2^31 diskettes wraps the counter; its digits are those of the unsigned number.
void substituteLabelCounter(uint8_t* text, int32_t counter) {
    fillNameTemplate(text, uint32_t(counter));
}

void buildVolumeLabel(const uint8_t* text, int32_t counter, uint8_t* label) {
    uint8_t work[24];
    work[0] = text[0] > 16 ? 16 : text[0];
    memcpy(work + 1, text + 1, work[0]);
    if (memchr(work + 1, '?', work[0])) substituteLabelCounter(work, counter);
    label[0] = work[0] > 11 ? 11 : work[0];
    for (int i = 1; i <= label[0]; i++)
        label[i] = upperCase(work[i]);
}

// --- the clock ------------------------------------------------------------------------------

uint32_t serialFromClock() {
    DosClock t = dosClock();
    uint16_t high = uint16_t((t.month * 256 + t.day) + (t.second * 256 + t.hundredths));
    uint16_t low = uint16_t((t.hour * 256 + t.minute) + t.year);
    return uint32_t(high) << 16 | low;
}

static void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

static void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

void writeVolumeLabel(uint8_t* slot, uint8_t* bootSector, const uint8_t* label) {
    if (label[0] == 0) {
        // No label: an entry that held one is deleted (a zero in its first byte would end the
        // directory there and hide every file after it), and the boot sector says so as DOS
        // does.
        bool held = slot[0] != 0x00 && slot[0] != 0xE5 && (slot[0x0B] & 0x08) &&
                    slot[0x0B] != LongNameAttribute;
        if (held) slot[0] = 0xE5;
        if (bootSector) memcpy(bootSector + BootVolumeLabel, "NO NAME    ", 11);
        return;
    }
    memset(slot, 0, 32);
    // the name, blank-filled to 11 characters, in the entry and then, from there, in the boot
    // sector's field
    memset(slot, ' ', 11);
    memcpy(slot, label + 1, label[0] > 11 ? 11 : label[0]);
    if (bootSector) memcpy(bootSector + BootVolumeLabel, slot, 11);
    slot[0x0B] = 0x28; // volume label, archive
    DosClock t = dosClock();
    put16(slot + 0x16, uint16_t(t.hour * 2048 + t.minute * 32));
    put16(slot + 0x18, uint16_t((t.year - 1980) * 512 + t.month * 32 + t.day));
}

// --- the cylinder image ---------------------------------------------------------------------

// A PCBACKUP track carries one sector more than the file system on it knows of: the boot
// sector gives DOS the standard count, so DOS maps its sectors over sectors 1 to n of each
// track and never touches sector n + 1. We build and edit cylinder 0 in DOS's order (side 0's
// n sectors, side 1's n sectors, then the two extra sectors) and put it into the order on the
// disk (n + 1 a side) for the controller, and back.
static void toDosOrder(uint8_t laid) {
    uint8_t n = uint8_t(laid - 1);
    uint8_t extra[512];
    memcpy(extra, buffer(n * 512u), 512);
    memmove(buffer(n * 512u), buffer(laid * 512u), n * 512u);
    memcpy(buffer(2u * n * 512), extra, 512);
}

static void toLaidOrder(uint8_t laid) {
    uint8_t n = uint8_t(laid - 1);
    uint8_t extra[512];
    memcpy(extra, buffer(2u * n * 512), 512);
    memmove(buffer(laid * 512u), buffer(n * 512u), n * 512u);
    memcpy(buffer(n * 512u), extra, 512);
}

static const uint8_t ReadOnlyEntry[12] = {'F', 'L', 'O', 'X', 'B', 'E',
                                          'R', 'G', 'C', 'P', 'S', 0x01};

// Cylinder 0 of a new format in the transfer buffer: boot sector, two FATs, the root directory
// with the label, filler behind it. The boot sector gives DOS the standard geometry also in the
// PCBACKUP layout, where the disk lays one sector more (see toDosOrder).
static void buildSystemArea() {
    uint32_t cylinderBytes = 2u * TargetSectors * 512;
    memset(buffer(0), 0, cylinderBytes);
    uint8_t* boot = buffer(0);
    placeBootSectorTemplate(boot);
    if (!option(FormatOptionSerial)) boot[BootExtendedSignature] = 0x00;
    storeBootParameters(boot, nominalSectorsPerTrack, TargetCylinders);
    put32(boot + BootVolumeSerial, Serial);

    uint32_t fatBytes = FormatParams.sectorsPerFat * 512u;
    uint32_t fat1 = 0x200, fat2 = fat1 + fatBytes, root = fat2 + fatBytes;
    for (uint32_t fat : {fat1, fat2}) {
        *buffer(fat) = FormatParams.mediaByte;
        *buffer(fat + 1) = 0xFF;
        *buffer(fat + 2) = 0xFF;
    }
    writeVolumeLabel(buffer(root), boot, Label);
    memcpy(boot + BootFileSystemType, FileSystemTypeFat12, 8);
    uint32_t end = root + FormatParams.rootEntries * 32u;
    if (end < cylinderBytes) memset(buffer(end), 0xF6, cylinderBytes - end);

    if (LayoutVariant == LayoutPcBackup) {
        memcpy(boot + BootLayoutMarker, LayoutMarker, 8);
        boot[BootLayoutByte] = 0x02;
        memcpy(buffer(root + (Label[0] ? 32 : 0)), ReadOnlyEntry, sizeof ReadOnlyEntry);
        toLaidOrder(TargetSectors);
    }
}

// --- cylinders ------------------------------------------------------------------------------

static uint16_t cylinderBytes() {
    return uint16_t(2u * TargetSectors * 512);
}

// Writes cylinder 0 from the buffer in one multi-track write and reads it back; the written
// cylinder is kept in the staging buffer meanwhile, so the buffer holds it afterwards even when
// the read fails.
static void writeAndReadBackCylinderZero(uint8_t drive) {
    setOverlapWork(false);
    setDmaMode(DmaModeWrite);
    setStartSector(1);
    transferCylinder(drive, 0);
    if (FdcStatus != FdcOk) return;
    uint16_t bytes = cylinderBytes();
    memcpy(pcMemory(StagingBuffer, 0), buffer(0), bytes);
    setDmaMode(DmaModeRead);
    setStartSector(1);
    transferCylinder(drive, 0);
    memcpy(buffer(0), pcMemory(StagingBuffer, 0), bytes);
}

// Retry lays the whole cylinder again from a fresh image, ignore goes on (laid false); false:
// the user aborted.
static bool layCylinderZero(uint8_t drive, bool& laid) {
    laid = false;
    for (;;) {
        buildSystemArea();
        formatSide(drive, 0, 0);
        if (FdcStatus == FdcOk) formatSide(drive, 0, 1);
        if (FdcStatus == FdcOk) writeAndReadBackCylinderZero(drive);
        laid = FdcStatus == FdcOk;
        if (laid) return true;
        reportDiskError(drive, 0, 1);
        if (AbortRequested) return false;
        if (FdcStatus == FdcOk) return true;
    }
}

// A checking read of cylinder c; a failure is forgotten and turns this disk's mode into a full
// format from this cylinder on.
static void checkCylinder(uint8_t drive, uint8_t c) {
    Screens.drawTrackCounter(1, c, 0);
    Screens.drawProgress(1, c, TargetCylinders, 14);
    setOverlapWork(false);
    setDmaMode(DmaModeRead);
    if (SkewedOnDisk) {
        setStartSector(1);
        transferSide(drive, c, 0);
        if (FdcStatus == FdcOk) transferSide(drive, c, 1);
    } else {
        transferCylinder(drive, c);
        advanceStartSector(TargetSectors);
    }
    if (FdcStatus != FdcOk) {
        Mode = FormatModeFull;
        forgetFdcFailure();
    }
}

static void formatCylinder(uint8_t drive, uint8_t c) {
    for (uint8_t head = 0; head < 2; head++) {
        formatSide(drive, c, head);
        if (FdcStatus != FdcOk) return;
        if (option(FormatOptionVerify)) {
            // from the first sector after the index, where the format has just ended
            setDmaMode(DmaModeRead);
            transferSide(drive, c, head);
            if (FdcStatus != FdcOk) return;
        }
    }
}

static void recordFormatCylinder(uint8_t c) {
    bool full = Mode == FormatModeFull;
    RunRecord.cylinderDone(RecordFormat, full ? CylinderFormatted : CylinderChecked, c, nullptr, 0);
    if (full && option(FormatOptionVerify))
        RunRecord.cylinderDone(RecordFormat, CylinderVerified, c, nullptr, 0);
}

// Cylinders 1 and up; false when the user aborted.
static bool layCylinders(uint8_t drive) {
    for (uint8_t c = 1; c < TargetCylinders; c++) {
        if (Screens.checkUserAbort(1, c)) return false;
        for (;;) {
            windowsCriticalSection(true);
            fdcSeek(drive, c);
            if (Mode == FormatModeCheck) checkCylinder(drive, c);
            if (Mode == FormatModeFull) formatCylinder(drive, c);
            windowsCriticalSection(false);
            if (FdcStatus == FdcOk) {
                recordFormatCylinder(c);
                break;
            }
            reportDiskError(drive, c, 1);
            if (AbortRequested) return false;
            if (FdcStatus == FdcOk) break; // ignore: on with the next cylinder
        }
    }
    return true;
}

// --- one diskette ---------------------------------------------------------------------------

// The target panel shows the disk with the label it gets.
static void showNewLabel(bool serialShown, uint32_t serial) {
    int n = Label[0];
    while (n > 0 && Label[n] == ' ')
        n--;
    DiskInformationRecord& d = DiskShown[1];
    d.cylinders = TargetCylinders;
    d.sectors = TargetSectors;
    d.trackBytes = uint16_t(TargetSectors * 512);
    d.label[0] = uint8_t(n);
    memcpy(d.label + 1, Label + 1, size_t(n));
    d.serialShown = serialShown;
    d.serial = serial;
    Screens.showDiskInformation(1);
}

// The quick modes find FAT 1 behind one reserved sector, FAT 2 behind it and the root behind
// both, in sectors of 512 bytes; on a disk laid out otherwise they would empty or write other
// sectors than these.
static bool standardSystemArea() {
    const uint8_t* boot = buffer(0);
    uint16_t bytesPerSector =
        uint16_t(boot[BootBytesPerSector] | boot[BootBytesPerSector + 1] << 8);
    uint16_t reserved = uint16_t(boot[BootReservedSectors] | boot[BootReservedSectors + 1] << 8);
    return bytesPerSector == 512 && reserved == 1 && boot[BootFatCount] == 2;
}

// Writes cylinder 0 back from the buffer (the analysis's parameters, the source role's) and
// reads it again; retry writes it again, ignore goes on. False: the user aborted.
static bool rewriteCylinderZero(uint8_t drive) {
    uint16_t bytes = uint16_t(2u * SourceSectors * 512);
    for (;;) {
        setDmaMode(DmaModeWrite);
        setOverlapWork(true); // the bar, over the one cylinder
        transferCylinder(drive, 0);
        setOverlapWork(false);
        if (FdcStatus == FdcOk) {
            memcpy(pcMemory(StagingBuffer, 0), buffer(0), bytes);
            setDmaMode(DmaModeRead);
            transferCylinder(drive, 0);
            memcpy(buffer(0), pcMemory(StagingBuffer, 0), bytes);
        }
        if (FdcStatus == FdcOk) return true;
        reportDiskError(drive, 0, 0);
        if (AbortRequested) return false;
        if (FdcStatus == FdcOk) return true;
    }
}

// Modes 2 and 4: the disk keeps its format. False: the command ends.
static bool existingDisk() {
    uint8_t drive = FormatDrive;
    setSourceDrive(drive);
    if (!Screens.promptForDisk(0)) return false;
    setFormatCode(FormatAsSource);
    Screens.drawTrackCounter(1, 0, 0);
    // The analysis is to read the disk as it stands: no copy plan, and no drawing on the
    // source panel, which the format dialog covers.
    UsedCylindersOnly = false;
    setReorganiseFiles(false);
    setOverlapWork(false);
    SourcePlan plan;
    if (!analyseSource(plan)) return false;
    if (!standardSystemArea()) {
        Screens.showErrorBox(MessageSourceUnusable);
        return false;
    }
    uint32_t ownSerial = plan.volumeSerial;
    bool ownSerialValid = plan.hasExtendedBpb;

    bool pcBackup = LayoutVariant == LayoutPcBackup;
    if (pcBackup) toDosOrder(SourceSectors);
    uint8_t* boot = buffer(0);
    uint32_t fatBytes = plan.sourceFatSectors * 512u;
    uint32_t root = 0x200 + 2 * fatBytes;
    uint32_t rootEnd = root + plan.sourceRootSectors * 512u; // the analysis saw it in cylinder 0

    if (FormatSettings.mode == FormatModeQuickErase) {
        if (option(FormatOptionWarnNotEmpty) && diskHoldsFiles() &&
            Screens.askQuestion(MessageTargetHoldsFiles) != AnswerConfirm)
            return false;
        for (uint32_t fat : {uint32_t(0x200), 0x200 + fatBytes})
            if (fatBytes > 3) memset(buffer(fat + 3), 0, fatBytes - 3);
        memset(buffer(root), 0, rootEnd - root);
    }
    if (option(FormatOptionSerial)) {
        boot[BootExtendedSignature] = ExtendedBootSignature;
        put32(boot + BootVolumeSerial, Serial);
    }

    // The label goes into the first free entry or over the old label. A piece of a long file
    // name (attribute 0Fh) carries the label bit too, but is no label.
    uint32_t slot = root;
    while (slot + 32 <= rootEnd && *buffer(slot) != 0x00 &&
           (!(*buffer(slot + 0x0B) & 0x08) || *buffer(slot + 0x0B) == LongNameAttribute))
        slot += 32;
    if (slot + 32 > rootEnd) return false;
    // A boot sector of the older kind has no label field: its code follows the parameter
    // block. The field is there with the extended signature, and on the disks we lay without
    // serial numbers, which keep the file system type behind it.
    bool labelField = boot[BootExtendedSignature] == ExtendedBootSignature ||
                      memcmp(boot + BootFileSystemType, FileSystemTypeFat12, 3) == 0;
    writeVolumeLabel(buffer(slot), labelField ? boot : nullptr, Label);
    // a removed label that was the last entry in use may end the directory
    if (*buffer(slot) == 0xE5 && (slot + 64 > rootEnd || *buffer(slot + 32) == 0x00))
        *buffer(slot) = 0x00;
    if (pcBackup) toLaidOrder(SourceSectors);

    selectFormatGap();
    if (option(FormatOptionSerial)) {
        showNewLabel(true, Serial);
    } else {
        // the panel shows the disk's own serial number, which it keeps
        showNewLabel(ownSerialValid, ownSerial);
    }
    setTargetGeometry(TargetSectors, 1); // the bar covers cylinder 0 alone
    Screens.drawDrivePanel(drive, true, 1);
    fdcMotorOn(drive);
    timerWait(500000);
    return rewriteCylinderZero(drive);
}

// Modes 1 and 3. False: the command ends.
static bool newFormat() {
    uint8_t drive = FormatDrive;
    selectFormatGeometry();
    setTargetGeometry(nominalSectorsPerTrack, uint8_t(nominalLastCylinder + 1));
    // the prompt is to see the disk's own sector order, not the one a copy would give it
    setFormatTarget(false);
    if (!Screens.promptForDisk(1)) return false;
    SkewedOnDisk = TargetSideBySide;
    bool looked = FdcStatus == FdcOk;

    fdcMotorOn(drive);
    timerWait(500000);
    if (!looked) {
        // The prompt gives a target no time to spin up: with the motor off, its look at the
        // sector order found nothing. Once more, now that the spindle is at speed.
        readBootSectorAtRate(drive, TargetRate);
        SkewedOnDisk = FdcStatus == FdcOk && sectorsSideBySide(drive);
    }
    if (LayoutVariant == LayoutPcBackup)
        setTargetGeometry(uint8_t(TargetSectors + 1), TargetCylinders);
    selectDriveParameters(1);
    selectFormatGap();
    Screens.drawDrivePanel(drive, true, 1);
    showNewLabel(option(FormatOptionSerial), Serial);
    setStagingDone(true);

    bool laid;
    if (!layCylinderZero(drive, laid)) return false;
    // cylinder 0 is always laid anew and read back (unless its error was ignored)
    if (laid) {
        RunRecord.cylinderDone(RecordFormat, CylinderFormatted, 0, nullptr, 0);
        RunRecord.cylinderDone(RecordFormat, CylinderVerified, 0, nullptr, 0);
    }

    Mode = FormatSettings.mode;
    if (Mode == FormatModeFull) SkewedOnDisk = false;
    if (SkewedOnDisk != option(FormatOptionSkewed)) Mode = FormatModeFull;
    return layCylinders(drive);
}

static bool oneDiskette() {
    if (option(FormatOptionSerialFromClock)) Serial = serialFromClock();
    buildVolumeLabel(FormatSettings.label, LabelCounter, Label);
    setStartSector(1);
    if (FormatSettings.mode == FormatModeQuickErase || FormatSettings.mode == FormatModeLabelOnly)
        return existingDisk();
    return newFormat();
}

static void runPostFormatCommand() {
    const uint8_t* slot = FormatSettings.command;
    if (!option(FormatOptionRunCommand) || slot[0] == 0) return;
    uint8_t command[80];
    uint8_t length = 0;
    bool replaced = false;
    for (int i = 1; i <= slot[0] && length < 79; i++) {
        if (!replaced && slot[i] == '%' && i < slot[0] && slot[i + 1] == 'd') {
            command[1 + length++] = uint8_t('A' + FormatDrive);
            if (length < 79) command[1 + length++] = ':';
            replaced = true;
            i++;
            continue;
        }
        command[1 + length++] = upperCase(slot[i]);
    }
    command[0] = length;
    uint8_t arguments[80];
    const char prefix[] = "/C ";
    arguments[0] = 0;
    for (int i = 0; prefix[i] && arguments[0] < 79; i++)
        arguments[1 + arguments[0]++] = uint8_t(prefix[i]);
    for (int i = 1; i <= command[0] && arguments[0] < 79; i++)
        arguments[1 + arguments[0]++] = command[i];
    Screens.formatDialogAroundCommand(false);
    Frame.runThroughCommandProcessor(command, arguments, 1);
    Screens.formatDialogAroundCommand(true);
}

// --- the command ----------------------------------------------------------------------------

static void runFormat() {
    PollForDisk = option(FormatOptionDetectDisk);
    CheckTargetData = option(FormatOptionWarnNotEmpty);
    setSkewedFormat(option(FormatOptionSkewed));
    Serial = parseSerialText(FormatSettings.serial, &AutoIncrementSerial);
    Screens.clearProgressBars(true);
    FormattedCount = 0;
    CopiesThisCommand = 0; // the prompt counts this command's diskettes, not the last copy's
    setAbortRequested(false);
    LabelCounter = labelCounterStart(FormatSettings.label);
    setTargetDrive(FormatDrive);

    for (;;) {
        RunRecord.diskBegins(RecordFormat, FormatDrive, nullptr);
        if (!oneDiskette()) {
            RunRecord.diskEnds(RecordFormat, ExitCode);
            return;
        }
        RunRecord.diskFound(RecordFormat, TargetCylinders, TargetSectors, Label, DiskShown[1].serial,
                            option(FormatOptionSerial), nullptr);
        RunRecord.diskEnds(RecordFormat, 0);
        LabelCounter = int32_t(uint32_t(LabelCounter) + 1);
        FormattedCount++;
        if (AutoIncrementSerial) Serial++;
        Screens.clearProgressBars(true);
        Screens.drawDrivePanel(FormatDrive, false, 1);
        Screens.clearDiskInformation(1);
        runPostFormatCommand();
        if (!option(FormatOptionSeries)) {
            beep();
            setExitCode(0);
            return;
        }
    }
}

void formatDisks() {
    runFormat();
    FormattedCount = 0; // the next prompt, of whatever command, asks for a first diskette
}
