// The source analysis: cylinder 0 of a diskette or an image file, read once, answers what the
// copy must know: the geometry and layout, whether it is a DOS disk we can copy, which cylinders
// need copying and how much store that takes, and what the target is to look like. And the
// numbered names of image file series.
//
// Everything the analysis looks at lies in cylinder 0's data. A boot sector that places the
// FAT, the root directory or a cluster beyond it, a cluster size of 0 where clusters are
// counted, more cylinders than the plan can describe, or a cylinder that does not fit a
// cylinder buffer is refused (message 29) rather than followed.
#include "disk/disk.h"

#include "ui/controls.h"

#include <cstring>

DiskInformationRecord DiskShown[2] = {};

uint8_t SourceImageTemplate[80] = {0};
uint8_t SourceImageName[80] = {0};
uint8_t TargetImageTemplate[80] = {0};
uint8_t TargetImageName[80] = {0};
uint32_t SourceSeriesNumber = 0;
uint32_t TargetSeriesNumber = 0;

static const uint16_t SectorBytes = 512;
static const uint16_t ClusterListBytes = 16896;

static uint8_t bootByte(uint16_t offset) {
    return *pcMemory(TransferBuffer, offset);
}
static uint16_t bootWord(uint16_t offset) {
    return uint16_t(bootByte(offset) | bootByte(uint16_t(offset + 1)) << 8);
}

// Root entries x 32 / 512, in 16 bits as the shifts give it.
static uint16_t rootSectorsOf(uint16_t entries) {
    return uint16_t(uint16_t(entries << 5) >> 9);
}

static bool refuse(uint8_t message) {
    Screens.showErrorBox(message);
    return false;
}

// --- the image file --------------------------------------------------------------------------

static bool openSourceImage(SourcePlan& plan) {
    memcpy(SourceImageName, SourceImageTemplate, sizeof SourceImageName);
    if (SourceImageName[0] > 79) SourceImageName[0] = 79;
    if (CopiesThisCommand == 0) SourceSeriesNumber = nameTemplateStart(SourceImageName);
    if (hasTemplateMarks(SourceImageName)) fillNameTemplate(SourceImageName, SourceSeriesNumber);
    if (SourceImageOpen) {
        dosCloseFile(SourceImageFile);
        SourceImageOpen = false;
    }
    // On a later copy of a series a missing file ends the series without a word.
    if (!dosOpenFile(SourceImageName, DosReadOnly, SourceImageFile))
        return CopiesThisCommand == 0 ? refuse(MessageSourceMissing) : false;
    SourceImageOpen = true;
    uint32_t at = 0;
    SourceImageSize = 0;
    if (!dosSeekFile(SourceImageFile, DosFromEnd, 0, SourceImageSize) ||
        !dosSeekFile(SourceImageFile, DosFromStart, 0, at))
        return refuse(MessageSourceUnusable);
    if (!readImageStart(SourceImageFile, plan.sourceImage)) return refuse(MessageSourceUnusable);
    return true;
}

// --- the diskette ----------------------------------------------------------------------------

// Cylinder 0, from the sector after the one READ ID finds under the head.
static bool readCylinderZero() {
    selectDriveParameters(0);
    setStagingDone(true); // nothing waits to be stored
    uint8_t start = fdcReadId(SourceDrive, 0) ? uint8_t(FdcResult[5] + 1) : 2;
    if (start > SourceSectors) start = uint8_t(start - SourceSectors);
    setStartSector(start);
    hideMouse();
    readSourceCylinder(SourceDrive, 0);
    showMouse();
    return FdcStatus == FdcOk && !AbortRequested;
}

// The PCBACKUP layout's control cylinder o: read into the staging buffer, cylinder 0 kept in the
// transfer buffer. Its byte 7 tells how many cylinders behind it hold data.
static bool readControlCylinder(uint8_t o) {
    fdcSeek(SourceDrive, o);
    swapCylinderBuffers();
    setOverlapWork(false);
    Screens.drawTrackCounter(0, o, 0);
    hideMouse();
    readSourceCylinder(SourceDrive, o);
    showMouse();
    setOverlapWork(true);
    swapCylinderBuffers();
    if (FdcStatus != FdcOk || AbortRequested) return refuse(MessageSourceUnusable);
    fdcSeek(SourceDrive, 0);
    return true;
}

// --- the plan --------------------------------------------------------------------------------

// The copy map of UsedCylindersOnly: the cylinders that hold an allocated cluster, and cylinder
// 0. usedBytes: the bytes of those clusters.
static bool planUsedCylinders(SourcePlan& plan, uint32_t cylinderZeroBytes, uint32_t& usedBytes) {
    if (plan.sourceClusterSectors == 0) return refuse(MessageSourceUnusable);
    int16_t span =
        int16_t(plan.sourceCylinders * 2 * plan.sourceSectors - plan.sourceFirstDataSector);
    plan.highestCluster = uint16_t(int16_t(span / int16_t(plan.sourceClusterSectors)) + 1);
    int highest = int16_t(plan.highestCluster);
    // Entry k is the word at FAT byte k + k / 2: the last one must lie in cylinder 0's data.
    if (highest >= 2 &&
        SectorBytes + uint32_t(highest) + uint32_t(highest) / 2 + 2 > cylinderZeroBytes)
        return refuse(MessageSourceUnusable);
    memset(plan.copyMap, 0, sizeof plan.copyMap);
    usedBytes = 0;
    uint32_t cylinderSectors = 2u * plan.sourceSectors;
    for (int k = 2; k <= highest; k++) {
        uint16_t word = bootWord(uint16_t(SectorBytes + k + k / 2));
        uint16_t entry = k % 2 == 0 ? uint16_t(word & 0x0FFF) : uint16_t(word >> 4);
        if (entry == 0) continue;
        // A cluster that does not divide the cylinder may end on the next one: every cylinder
        // it touches is copied.
        uint32_t first =
            plan.sourceFirstDataSector + uint32_t(plan.sourceClusterSectors) * uint32_t(k - 2);
        uint32_t last = first + plan.sourceClusterSectors - 1;
        for (uint32_t c = first / cylinderSectors; c <= last / cylinderSectors; c++)
            if (c < PlanCylinders) plan.copyMap[c] = 1;
        usedBytes += uint32_t(plan.sourceClusterSectors) * SectorBytes;
    }
    plan.copyMap[0] = 1;
    return true;
}

// --- the analysis ----------------------------------------------------------------------------

// Every cylinder planned and present, the options and the target format as they stand.
static void startPlan(SourcePlan& plan, bool reorganise) {
    plan = SourcePlan{};
    memset(plan.copyMap, 1, sizeof plan.copyMap);
    memset(plan.sourceImage.cylinders, 1, sizeof plan.sourceImage.cylinders);
    plan.sourceImage.flags = 1;
    plan.selectedLayout = LayoutVariant;
    plan.layoutVariant = LayoutVariant;
    plan.reorganiseFiles = reorganise;
    plan.skewedFormat = SkewedFormat;
    plan.nominalSectorsPerTrack = nominalSectorsPerTrack;
    plan.nominalLastCylinder = nominalLastCylinder;
    plan.formatParams = FormatParams;
}

// The geometry and the layout from the boot sector in the transfer buffer; false (message 29
// shown) for a boot sector or an image table the copy cannot follow.
static bool planGeometry(SourcePlan& plan, uint8_t& statedSectors) {
    statedSectors = bootByte(BootSectorsPerTrack);
    plan.sourceSectors = statedSectors;
    uint8_t media = bootByte(BootMediaByte);
    bool mediaAccepted =
        (media >= 0xF0 && media <= 0xF9) || media == 0xFB || media == 0xFD || media == 0xFF;
    if (!mediaAccepted || plan.sourceSectors < 1 || plan.sourceSectors > 40)
        return refuse(MessageSourceUnusable);
    for (uint8_t entry : plan.sourceImage.cylinders)
        if (entry > ImageCylinderCompressed) return refuse(MessageSourceUnusable);

    // The plan has one entry per cylinder up to 84: more cylinders cannot be described.
    uint16_t cylinders = uint16_t(bootWord(BootTotalSectors) / (2 * plan.sourceSectors));
    if (cylinders == 0 || cylinders > PlanCylinders) return refuse(MessageSourceUnusable);
    plan.sourceCylinders = uint8_t(cylinders);

    if (memcmp(pcMemory(TransferBuffer, BootLayoutMarker), LayoutMarker, 8) == 0 &&
        bootByte(BootLayoutCheck) == 0) {
        plan.layoutVariant = LayoutPcBackup;
        plan.sourceSectors++;
    } else {
        plan.layoutVariant = LayoutPlain;
    }
    plan.sourceTrackBytes = uint16_t(plan.sourceSectors * SectorBytes);
    // A cylinder must fit its buffer: the transfer and the store move whole cylinders.
    if (2u * plan.sourceTrackBytes > CylinderBufferBytes) return refuse(MessageSourceUnusable);
    return true;
}

// A record that is not the cylinder its boot sector describes is damaged. Files without length
// words hold cylinder 0 as its stated sector count gives it.
static bool imageCylinderZeroWhole(const SourcePlan& plan, uint8_t statedSectors) {
    uint32_t expected = (plan.sourceImage.flags & ImageLengthWords)
                            ? 2u * plan.sourceTrackBytes
                            : uint32_t(statedSectors) * 1024;
    return ImageRecordBytes == expected || refuse(MessageSourceUnusable);
}

// The target's format and geometry, the source's file system and its label, from cylinder 0 in
// the transfer buffer. usedRootEntries: the live entries of the root directory.
static bool planFileSystem(SourcePlan& plan, uint8_t statedSectors, uint8_t formatCode,
                           uint16_t& usedRootEntries) {
    uint8_t media = bootByte(BootMediaByte);
    nominalFormatOfMedia(media, plan.sourceSectors, plan.nominalSectorsPerTrack,
                         plan.nominalLastCylinder);

    // A PCBACKUP disk copied as one is copied as it lies: the file reorganisation counts only
    // the sectors DOS knows, not the extra one of every track, and would read the wrong ones.
    // So it is off before the target's format is chosen, which then stays the source's.
    bool pcBackupCopy =
        plan.layoutVariant == LayoutPcBackup && plan.selectedLayout == LayoutPcBackup;
    if (pcBackupCopy) plan.reorganiseFiles = false;

    plan.targetSectors = plan.sourceSectors;
    plan.targetCylinders = plan.sourceCylinders;
    if (plan.reorganiseFiles && formatCode != FormatAsSource) {
        formatGeometryOf(formatCode, plan.nominalSectorsPerTrack, plan.nominalLastCylinder,
                         plan.formatParams);
        plan.targetSectors = plan.nominalSectorsPerTrack;
        plan.targetCylinders = uint8_t(plan.nominalLastCylinder + 1);
    } else {
        plan.formatParams.mediaByte = media;
        plan.formatParams.sectorsPerCluster = bootByte(BootSectorsPerCluster);
        plan.formatParams.sectorsPerFat = bootByte(BootSectorsPerFat);
        plan.formatParams.rootEntries = bootWord(BootRootEntries);
    }
    plan.targetTrackBytes = uint16_t(plan.targetSectors * SectorBytes);
    plan.targetCapacityBytes = 2u * plan.targetTrackBytes * plan.targetCylinders;

    plan.hasExtendedBpb = bootByte(BootExtendedSignature) == ExtendedBootSignature;
    plan.volumeSerial =
        uint32_t(bootWord(BootVolumeSerial)) | uint32_t(bootWord(BootVolumeSerial + 2)) << 16;
    plan.sourceClusterSectors = bootByte(BootSectorsPerCluster);
    plan.sourceFatSectors = bootWord(BootSectorsPerFat);
    plan.sourceRootSectors = rootSectorsOf(bootWord(BootRootEntries));
    // The data area's first sector is kept in a byte: a parameter block that puts it further
    // (29 FATs of 9 sectors, say) would wrap round and plan the copy from the wrong sector.
    uint32_t firstDataSector =
        uint32_t(bootByte(BootFatCount)) * plan.sourceFatSectors + 1u + plan.sourceRootSectors;
    if (firstDataSector > 255) return refuse(MessageSourceUnusable);
    plan.sourceFirstDataSector = uint8_t(firstDataSector);
    plan.targetSystemSectors = uint8_t(rootSectorsOf(plan.formatParams.rootEntries) +
                                       2 * plan.formatParams.sectorsPerFat + 1);

    // The root directory behind two FATs, counted as DOS counts sectors. On a PCBACKUP disk
    // side 0 carries one sector more than DOS knows of: what DOS finds on side 1 lies one
    // sector further on in the cylinder as it was read.
    uint32_t rootStart = uint32_t(plan.sourceFatSectors) * 1024 + SectorBytes;
    uint32_t rootEnd = rootStart + uint32_t(plan.sourceRootSectors) * SectorBytes;
    uint32_t statedTrackBytes = uint32_t(statedSectors) * SectorBytes;
    // A root that reaches beyond cylinder 0 (512 entries on a 1.44 MB disk) is whole on the
    // disk all the same: a plain copy or image needs only the label and the entries from it,
    // which are in cylinder 0. The used-cylinder plan and the reorganisation need all of it.
    uint32_t cylinderZeroBytes = 2u * plan.sourceTrackBytes;
    uint32_t inCylinderZero =
        2 * statedTrackBytes < cylinderZeroBytes ? 2 * statedTrackBytes : cylinderZeroBytes;
    if (rootStart >= inCylinderZero) return refuse(MessageSourceUnusable);
    if (rootEnd > inCylinderZero) {
        if (UsedCylindersOnly || plan.reorganiseFiles) return refuse(MessageSourceUnusable);
        rootEnd = inCylinderZero - (inCylinderZero - rootStart) % 32;
    }
    plan.volumeLabel[0] = 0;
    // counted in 16 bits: a root of more than 255 used entries must not wrap past the check
    usedRootEntries = 0;
    for (uint32_t logical = rootStart; logical + 32 <= rootEnd; logical += 32) {
        uint32_t at = logical;
        if (plan.layoutVariant == LayoutPcBackup && logical >= statedTrackBytes) at += SectorBytes;
        const uint8_t* e = pcMemory(TransferBuffer, uint16_t(at));
        if (e[0] == 0x00 || e[0] == 0xE5) continue; // the scan goes on past an end mark
        usedRootEntries++;
        // a long name's entries carry the label bit among their attributes (0Fh): not a label
        if ((e[0x0B] & 0x08) && e[0x0B] != 0x0F && plan.volumeLabel[0] == 0) {
            int n = 11;
            while (n > 0 && e[n - 1] == ' ')
                n--;
            plan.volumeLabel[0] = uint8_t(n);
            memcpy(plan.volumeLabel + 1, e, size_t(n));
        }
    }
    return true;
}

// Which cylinders are copied, and what the store must hold for them. image: the source is an
// image file (a diskette's PCBACKUP control cylinder is read here).
static bool planCylinders(SourcePlan& plan, bool image, bool usedOnly, uint16_t usedRootEntries) {
    bool pcBackupCopy =
        plan.layoutVariant == LayoutPcBackup && plan.selectedLayout == LayoutPcBackup;
    if (pcBackupCopy) {
        uint8_t o = bootByte(0x1E7);
        if (o != 0 && !image) {
            if (!readControlCylinder(o)) return false;
            uint8_t r = uint8_t((*pcMemory(StagingBuffer, 7) >> 1) + 1 + o);
            for (int c = r; c < PlanCylinders; c++)
                plan.copyMap[c] = 0;
        }
        // The main screen disables these for the PCBACKUP layout but keeps their ticks; the
        // reorganisation knows nothing of the extra sector and would take the disk apart.
        plan.reorganiseFiles = false;
        plan.skewedFormat = false;
    } else if (usedOnly) {
        uint32_t usedBytes = 0;
        if (!planUsedCylinders(plan, 2u * plan.sourceTrackBytes, usedBytes)) return false;
        if (plan.reorganiseFiles &&
            (int64_t(plan.targetCapacityBytes) - int64_t(plan.targetSystemSectors) * SectorBytes <
                 int64_t(usedBytes) ||
             plan.formatParams.rootEntries < usedRootEntries))
            return refuse(MessageFilesDoNotFit);
    }

    // A cylinder is copied when it is both planned and present; for an image file the map
    // then holds its stored form again.
    plan.bytesNeeded = 0;
    for (int c = 0; c < plan.sourceCylinders; c++) {
        if (plan.copyMap[c] == 0) continue;
        plan.bytesNeeded += 2u * plan.sourceTrackBytes;
        plan.copyMap[c] = plan.sourceImage.cylinders[c];
    }
    if (plan.reorganiseFiles) {
        if (plan.targetSystemSectors > plan.sourceFirstDataSector)
            plan.bytesNeeded +=
                uint32_t(plan.targetSystemSectors - plan.sourceFirstDataSector) * SectorBytes;
        plan.bytesNeeded += ClusterListBytes;
    }
    return true;
}

bool analyseSource(SourcePlan& plan) {
    startPlan(plan, ReorganiseFiles);
    bool image = SourceDrive == 2;
    if (image && !openSourceImage(plan)) return false;

    uint8_t statedSectors = 0;
    if (!planGeometry(plan, statedSectors)) return false;
    // The driver reads with the source's geometry and layout from here on.
    setSourceGeometry(plan.sourceSectors, plan.sourceCylinders);
    useSourceLayout(plan.layoutVariant);
    if (image) {
        if (!imageCylinderZeroWhole(plan, statedSectors)) return false;
    } else if (!readCylinderZero()) {
        return false;
    }

    uint16_t usedRootEntries = 0;
    if (!planFileSystem(plan, statedSectors, FormatCode, usedRootEntries)) return false;
    // The target's format and the reorganisation's layout, for the formatting and the
    // transfers of the copy.
    useTargetFormat(plan.nominalSectorsPerTrack, plan.nominalLastCylinder, plan.formatParams);
    setTargetGeometry(plan.targetSectors, plan.targetCylinders);
    setReorganisationLayout(plan.sourceFirstDataSector, plan.sourceClusterSectors,
                            plan.targetSystemSectors);
    setReorganiseFiles(plan.reorganiseFiles);

    bool planned = planCylinders(plan, image, UsedCylindersOnly, usedRootEntries);
    setReorganiseFiles(plan.reorganiseFiles);
    setSkewedFormat(plan.skewedFormat);
    return planned;
}

bool analyseImageFile(uint16_t file, SourcePlan& plan) {
    startPlan(plan, false);
    uint32_t at = 0;
    if (!dosSeekFile(file, DosFromStart, 0, at) || !readImageStart(file, plan.sourceImage))
        return refuse(MessageSourceUnusable);
    uint8_t statedSectors = 0;
    uint16_t usedRootEntries = 0;
    return planGeometry(plan, statedSectors) && imageCylinderZeroWhole(plan, statedSectors) &&
           planFileSystem(plan, statedSectors, FormatAsSource, usedRootEntries) &&
           planCylinders(plan, true, false, usedRootEntries);
}

void showPlanOnPanel(uint8_t side, const SourcePlan& plan) {
    DiskInformationRecord& d = DiskShown[side];
    d.cylinders = side == 0 ? plan.sourceCylinders : plan.targetCylinders;
    d.sectors = side == 0 ? plan.sourceSectors : plan.targetSectors;
    d.trackBytes = side == 0 ? plan.sourceTrackBytes : plan.targetTrackBytes;
    memcpy(d.label, plan.volumeLabel, sizeof d.label);
    d.serialShown = plan.hasExtendedBpb;
    d.serial = plan.volumeSerial;
}

// --- numbered names --------------------------------------------------------------------------

bool hasTemplateMarks(const uint8_t* name) {
    for (int i = 1; i <= name[0]; i++)
        if (name[i] == '?') return true;
    return false;
}

uint32_t nameTemplateStart(const uint8_t* name) {
    uint32_t value = 1;
    for (int i = 1; i <= name[0]; i++) {
        if (name[i] != '/') continue;
        uint64_t number = 0;
        int digits = 0;
        bool fits = true;
        for (int j = i + 1; j <= name[0] && name[j] >= '0' && name[j] <= '9'; j++, digits++) {
            number = number * 10 + uint64_t(name[j] - '0');
            if (number > 0xFFFFFFFFu) fits = false;
        }
        value = digits > 0 && fits ? uint32_t(number) : 1;
    }
    return value;
}

void fillNameTemplate(uint8_t* name, uint32_t number) {
    char digits[11];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    // digits[0] is the last digit: it goes into the last mark
    int next = 0;
    int lastSlash = 0;
    for (int i = name[0]; i >= 1; i--) {
        if (name[i] == '/' && lastSlash == 0) lastSlash = i;
        if (name[i] != '?') continue;
        name[i] = uint8_t(next < count ? digits[next++] : '0');
    }
    if (lastSlash != 0) name[0] = uint8_t(lastSlash - 1);
}

// --- the serial number -----------------------------------------------------------------------

void serialText(uint32_t value, uint8_t* text) {
    static const char Hex[] = "0123456789ABCDEF";
    text[0] = 9;
    int at = 1;
    for (int shift = 28; shift >= 0; shift -= 4) {
        text[at++] = uint8_t(Hex[(value >> shift) & 0x0F]);
        if (shift == 16) text[at++] = '-';
    }
}
