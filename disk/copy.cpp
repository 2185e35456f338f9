// The copy command. A source (a diskette in A: or B:, or an image file) is read once into the
// track store, cylinder by cylinder, while the controller's waits move the previous cylinder
// into the store; then each target (a diskette or an image file) gets one write pass from the
// store, the next cylinder fetched while the controller writes the current one. With multiple
// copies the write pass repeats for further targets, with a new source before each when asked.
//
// An image target is written under a temporary name beside the final one and takes that name
// only once its final header is in place: an abort, a full disk or a failed write leaves no
// partial file and an older file of that name as it was.
#include "disk/disk.h"

#include "config/config.h"
#include "ui/controls.h"

#include <cstring>

// The image target being written: under this name until it is complete.
static uint8_t TargetTempName[80] = {0};

// The plan of the source in the store, and the header of the image target being written.
static SourcePlan Plan = {};
static ImageHeaderRecord TargetHeader = {};

// --- the target's directory ------------------------------------------------------------------

bool ensureTargetDirectory(const uint8_t* path) {
    uint8_t directory[80];
    copyCut(directory, path, 79);
    while (directory[0] > 1 && directory[directory[0]] != ':' && directory[directory[0]] != '\\')
        directory[0]--;
    uint8_t test[80];
    test[0] = 0;
    uint16_t handle = 0;
    bool made = dosCreateTemporary(directory, test, handle);
    if (made) {
        dosCloseFile(handle);
    } else if (DosLastError == DosErrorPathNotFound) {
        if (Screens.askQuestion(MessageCreatePathQuestion) != AnswerConfirm) return false;
        // One level at a time; a level that exists already (or a drive's root) is refused by
        // DOS and passed over.
        uint8_t level[80];
        for (int i = 1; i <= directory[0]; i++) {
            if (directory[i] != '\\' && i != directory[0]) continue;
            level[0] = uint8_t(directory[i] == '\\' ? i - 1 : i);
            memcpy(level + 1, directory + 1, level[0]);
            if (level[0] > 0) dosMakeDirectory(level);
        }
    }
    if (made) dosDeleteFile(test);
    return true;
}

// --- the image target ------------------------------------------------------------------------

// Under a name of its own that no other run can hold (two runs may write into one folder).
static bool createTargetImage() {
    if (TargetImageName[0] == 0) return false;
    if (!dosCreateTemporary(TargetImageName, TargetTempName, TargetImageFile)) return false;
    TargetImageOpen = true;
    return true;
}

// An unfinished image: gone, and the file of its name untouched.
static void discardTargetImage() {
    if (!TargetImageOpen) return;
    dosCloseFile(TargetImageFile);
    TargetImageOpen = false;
    dosDeleteFile(TargetTempName);
}

// Whether a file had the image's name when the copy began (and may be written over).
static bool TargetImageWasThere = false;

static bool fileThere(const uint8_t* name) {
    uint16_t handle = 0;
    if (!dosOpenFile(name, DosReadOnly, handle)) return false;
    dosCloseFile(handle);
    return true;
}

enum ImageFinish : uint8_t { ImageFinished, ImageNotWritten, ImageDeclined };

// The final header, then the finished file on the disk, then it takes its name, replacing an
// older one in one step: until then the older file is there as it was. A file whose final
// header did not go in would keep the first one, which calls compressed records plain: it is
// discarded like any other failed write. A name that was free when the copy began is taken
// only where it still is: a file that another run wrote under it meanwhile is asked about, as
// one there from the start would have been.
static ImageFinish finishTargetImage() {
    uint32_t at = 0;
    bool headed = dosSeekFile(TargetImageFile, DosFromStart, 0, at) &&
                  writeImageHeader(TargetImageFile, TargetHeader) && dosCommitFile(TargetImageFile);
    bool closed = dosCloseFile(TargetImageFile);
    TargetImageOpen = false;
    bool placed = false;
    if (headed && closed && !TargetImageWasThere)
        placed = dosRenameFile(TargetTempName, TargetImageName);
    if (headed && closed && !placed && (TargetImageWasThere || fileThere(TargetImageName))) {
        if (!TargetImageWasThere && CheckTargetData &&
            Screens.askQuestion(MessageOverwriteImage) != AnswerConfirm) {
            dosDeleteFile(TargetTempName);
            return ImageDeclined;
        }
        placed = dosReplaceFile(TargetTempName, TargetImageName);
    }
    if (!placed) {
        dosDeleteFile(TargetTempName);
        return ImageNotWritten;
    }
    return ImageFinished;
}

void setTargetImageName(const uint8_t* path) {
    copyCut(TargetImageName, path, 79);
}

void closeImageFiles() {
    if (SourceImageOpen) {
        dosCloseFile(SourceImageFile);
        SourceImageOpen = false;
    }
    discardTargetImage();
    setDosLastError(0);
}

// The name of this copy's image file, and room for it.
static bool nameTargetImage() {
    copyCut(TargetImageName, TargetImageTemplate, 79);
    uint8_t letter;
    if (TargetImageName[0] >= 2 && TargetImageName[2] == ':') {
        letter = upperCase(TargetImageName[1]);
    } else {
        uint8_t current[80];
        dosCurrentDirectory(0, current);
        letter = upperCase(current[1]);
    }
    if (hasTemplateMarks(TargetImageName)) fillNameTemplate(TargetImageName, TargetSeriesNumber);
    TargetImageWasThere = fileThere(TargetImageName);
    if (CheckTargetData && TargetImageWasThere &&
        Screens.askQuestion(MessageOverwriteImage) != AnswerConfirm)
        return false;
    // against the cylinders as stored, not as they will be compressed
    if (dosFreeBytes(uint8_t(letter - 64)) < Plan.bytesNeeded) {
        Screens.showErrorBox(MessageNoSpace);
        return false;
    }
    return true;
}

// --- the read pass ---------------------------------------------------------------------------

static void showCylinder(uint8_t panel, uint8_t cylinder, uint8_t cylinders) {
    Screens.drawProgress(panel, cylinder, cylinders, 14);
    Screens.drawTrackCounter(panel, cylinder, 0);
}

// With the files reorganised, the new layout is built in the store between the read pass and
// the write passes; a source it refuses, or one whose reorganised files the target format
// cannot hold (message 36), ends the copy before anything is written.
static bool reorganiseStoredSource() {
    return reorganiseFiles(Plan) && reorganisedFilesFit();
}

// The message a pass ended with, shown once the mouse pointer is back (0: none, or shown).
static uint8_t PassFailure = 0;

static bool passFails(uint8_t message) {
    PassFailure = message;
    return false;
}

// Every planned cylinder from 1 on into the store (cylinder 0 came with the analysis and waits
// in the staging buffer). A damaged image source stops the copy before anything of it reaches
// a target.
static bool readCylinders() {
    bool image = SourceDrive == 2;
    setStagingDone(false);
    if (!image) {
        selectDriveParameters(0);
        if (TargetDrive != SourceDrive) fdcMotorOn(SourceDrive);
        setStartSector(fdcReadId(SourceDrive, 0) ? FdcResult[5] : 1);
    }
    for (int i = 1; i < SourceCylinders; i++) {
        uint8_t c = uint8_t(i);
        if (Screens.checkUserAbort(0, c)) return false;
        advanceStartSector(SourceSectors);
        if (Plan.copyMap[c] != 0) {
            if (image) {
                if (!storePutCylinder()) return false;
                showCylinder(0, c, SourceCylinders);
                if (!readCylinderRecord(Plan.sourceImage, c, StoreCylinderBytes))
                    return passFails(MessageSourceUnusable);
            } else {
                fdcSeek(SourceDrive, c);
                readSourceCylinder(SourceDrive, c);
                if (AbortRequested || StoreFailed) return false;
            }
            swapCylinderBuffers();
            setStagingDone(false);
        } else {
            showCylinder(0, c, SourceCylinders);
            if (image && Plan.sourceImage.cylinders[c] != 0 &&
                !skipCylinderRecord(Plan.sourceImage, StoreCylinderBytes))
                return passFails(MessageSourceUnusable);
        }
    }
    return storePutCylinder();
}

// The read pass, then the source is closed.
static bool readPass() {
    PassFailure = 0;
    hideMouse();
    bool read = readCylinders();
    Screens.drawDrivePanel(SourceDrive, false, 0);
    showMouse();
    if (!read) {
        if (PassFailure) Screens.showErrorBox(PassFailure);
        return false;
    }
    if (ReorganiseFiles && !reorganiseStoredSource()) return false;
    if (TempFileInUse) closeStore(false);
    if (SourceDrive == 2) {
        dosCloseFile(SourceImageFile);
        SourceImageOpen = false;
    }
    return true;
}

// --- the write pass --------------------------------------------------------------------------

static bool writeImageCylinders() {
    for (int i = 0; i < TargetCylinders; i++) {
        uint8_t c = uint8_t(i);
        if (Screens.checkUserAbort(1, c)) return false;
        showCylinder(1, c, TargetCylinders);
        if (Plan.copyMap[c] == 0) continue;
        setStagingDone(false);
        if (!writeCylinderRecord(TargetHeader, c)) return passFails(MessageNoSpace);
        RunRecord.cylinderDone(RecordTarget, CylinderWritten, c, pcMemory(StagingBuffer, 0),
                               2u * TargetSectors * 512);
        if (!storeGetCylinder()) return false;
    }
    return true;
}

// What the write of a diskette's cylinder did, for the record of the run. After a verify the
// transfer buffer holds the sectors as read back.
static void recordTargetCylinder(uint8_t c) {
    if (FormatTarget) RunRecord.cylinderDone(RecordTarget, CylinderFormatted, c, nullptr, 0);
    if (Plan.copyMap[c] == 0) return;
    RunRecord.cylinderDone(RecordTarget, CylinderWritten, c, nullptr, 0);
    if (VerifyWrites)
        RunRecord.cylinderDone(RecordTarget, CylinderVerified, c, pcMemory(TransferBuffer, 0),
                               2u * TargetSectors * 512);
}

static bool writeDisketteCylinders() {
    for (int i = 0; i < TargetCylinders; i++) {
        uint8_t c = uint8_t(i);
        if (Screens.checkUserAbort(1, c)) return false;
        windowsCriticalSection(true);
        bool planned = Plan.copyMap[c] != 0;
        if (planned || FormatTarget) fdcSeek(TargetDrive, c);
        if (planned) {
            // the transfer fetches the next cylinder while it writes this one
            swapCylinderBuffers();
            setStagingDone(false);
        } else {
            setStagingDone(true);
        }
        bool written = writeTargetCylinder(TargetDrive, c, planned);
        // A failed fetch has shown message 33: the next cylinder must not be written from it.
        if (AbortRequested || StoreFailed) return false;
        // a cylinder whose error was ignored is in the record's errors, not among those done
        if (written) recordTargetCylinder(c);
        advanceStartSector(TargetSectors);
    }
    return true;
}

// The write pass for one target; false when the command ends.
static bool writePass(bool targetChecked) {
    bool image = TargetDrive == 2;
    *pcMemory(0x0040, 0x0040) = 0x25; // the BIOS's motor-off count: about 2 s from now
    Screens.clearDiskInformation(1);
    Screens.clearProgressBars(true);
    Screens.drawDrivePanel(SourceDrive, false, 0);
    Screens.drawDrivePanel(TargetDrive, false, 1);
    setStartSector(1);
    setStagingFill(0);
    if (!reopenStoreForReading()) return false;
    if (ReorganiseFiles && !loadClusterList()) return false;

    if (image) {
        if (!createTargetImage()) {
            Screens.showErrorBox(MessageCannotWriteImage);
            return false;
        }
        // The first header shows every planned cylinder; the last one the form it was stored in.
        memcpy(TargetHeader.cylinders, Plan.copyMap, sizeof TargetHeader.cylinders);
        TargetHeader.flags =
            uint8_t(ImageLengthWords | (LayoutVariant == LayoutPcBackup ? ImagePcBackup : 0));
        if (!writeImageHeader(TargetImageFile, TargetHeader)) {
            Screens.showErrorBox(MessageNoSpace);
            discardTargetImage();
            return false;
        }
    } else if (!targetChecked && !Screens.promptForDisk(1)) {
        return false;
    }

    RunRecord.diskFound(RecordTarget, TargetCylinders, TargetSectors, Plan.volumeLabel,
                        Plan.volumeSerial, Plan.hasExtendedBpb, image ? TargetImageName : nullptr);
    PassFailure = 0;
    hideMouse();
    showPlanOnPanel(1, Plan);
    Screens.showDiskInformation(1);
    Screens.drawDrivePanel(TargetDrive, true, 1);
    selectFormatGap();
    rewindStore();
    if (!image) {
        selectDriveParameters(1);
        fdcMotorOn(TargetDrive);
        timerWait(500000);
        uint8_t start = fdcReadId(TargetDrive, 0) ? uint8_t(FdcResult[5] + 1) : 2;
        if (start > TargetSectors) start = uint8_t(start - TargetSectors);
        setStartSector(start);
    }
    setStagingDone(false);
    bool written = storeGetCylinder() && (image ? writeImageCylinders() : writeDisketteCylinders());
    showMouse();
    if (!written) {
        if (PassFailure) Screens.showErrorBox(PassFailure);
        discardTargetImage();
        return false;
    }

    if (TempFileInUse) closeStore(!(MultipleCopies && !NewSourceEachCopy));
    if (image) {
        ImageFinish finish = finishTargetImage();
        if (finish != ImageFinished) {
            if (finish == ImageNotWritten) Screens.showErrorBox(MessageCannotWriteImage);
            return false;
        }
        if (ShowImageInfo) Screens.showImageInformation(TargetImageName, 0);
    }
    Frame.runPostCopyCommand();
    CopiesThisCommand++;
    SourceSeriesNumber++;
    TargetSeriesNumber++;
    return true;
}

// --- one copy --------------------------------------------------------------------------------

// The source asked for, analysed and planned, the store made ready; false when the command
// ends.
static bool sourcePhase(bool& targetChecked) {
    bool image = SourceDrive == 2;
    Screens.clearDiskInformation(0);
    Screens.clearDiskInformation(1);
    Screens.clearProgressBars(false);
    Screens.drawDrivePanel(SourceDrive, false, 0);
    Screens.drawDrivePanel(TargetDrive, false, 1);
    if (!image && !Screens.promptForDisk(0)) return false;
    hideMouse();
    Screens.drawDrivePanel(SourceDrive, true, 0);
    Screens.drawTrackCounter(0, 0, 0);
    showMouse();
    setOverlapWork(true);
    if (!analyseSource(Plan)) {
        // The series of image files has come to its end: its copies are all done.
        if (image && CopiesThisCommand != 0 && !SourceImageOpen) setExitCode(0);
        return false;
    }
    swapCylinderBuffers(); // cylinder 0 waits in the staging buffer to be stored
    RunRecord.diskFound(RecordSource, SourceCylinders, SourceSectors, Plan.volumeLabel,
                        Plan.volumeSerial, Plan.hasExtendedBpb, image ? SourceImageName : nullptr);
    if (LayoutVariant != Plan.selectedLayout) {
        Screens.showErrorBox(MessageLayoutDiffers);
        return false;
    }
    showPlanOnPanel(0, Plan);
    Screens.showDiskInformation(0);
    if (SourceDrive < 2 && TargetDrive < 2 && SourceDrive != TargetDrive) {
        // both diskettes are asked for before the copy starts
        targetChecked = true;
        if (!Screens.promptForDisk(1)) return false;
        setOverlapWork(true);
        Screens.drawDrivePanel(TargetDrive, true, 1);
    }
    return prepareStore(Plan.bytesNeeded);
}

// The end of a source or target for the record of the run; ok as given.
static bool ended(uint8_t role, bool ok) {
    RunRecord.diskEnds(role, ok ? 0 : ExitCode);
    return ok;
}

// One copy; false when the command ends.
static bool oneCopy() {
    bool targetChecked = false;
    setStagingFill(0);
    Screens.restoreSettingsSnapshot();
    bool newSource = NewSourceEachCopy || CopiesThisCommand == 0;
    // What the analysis switched off holds for every target written from its store: the store
    // was filled (and left unreorganised) by its plan.
    if (!newSource) {
        setReorganiseFiles(Plan.reorganiseFiles);
        setSkewedFormat(Plan.skewedFormat);
    }
    if (newSource) {
        RunRecord.diskBegins(RecordSource, SourceDrive, nullptr);
        if (!sourcePhase(targetChecked)) return ended(RecordSource, false);
    }
    RunRecord.diskBegins(RecordTarget, TargetDrive, nullptr);
    if (TargetDrive == 2 && !nameTargetImage()) {
        if (newSource) ended(RecordSource, false);
        return ended(RecordTarget, false);
    }
    if (newSource) {
        if (!readPass()) {
            ended(RecordSource, false);
            return ended(RecordTarget, false);
        }
        ended(RecordSource, true);
    }
    if (!writePass(targetChecked)) return ended(RecordTarget, false);
    ended(RecordTarget, true);
    if (!NewSourceEachCopy && TargetDrive == 2) {
        // The store goes to one image file only: the command ends here, without the beep of a
        // finished series, but as a copy done.
        setExitCode(0);
        return false;
    }
    return true;
}

void copyCommand() {
    if (SourceDrive == 2 && NewSourceEachCopy && !hasTemplateMarks(SourceImageTemplate)) {
        Screens.showErrorBox(MessageNeedsMarks);
        return;
    }
    if (TargetDrive == 2) {
        if (MultipleCopies && !hasTemplateMarks(TargetImageTemplate)) {
            Screens.showErrorBox(MessageNeedsMarks);
            return;
        }
        if (!ensureTargetDirectory(TargetImageTemplate)) return;
        TargetSeriesNumber = nameTemplateStart(TargetImageTemplate);
    }
    do {
        if (!oneCopy()) return;
    } while (MultipleCopies);
    beep();
    setExitCode(0);
}
