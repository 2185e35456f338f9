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

uint16_t SourceTrackBytes = 0;
uint16_t TargetTrackBytes = 0;
uint32_t TargetCapacityBytes = 0;
uint16_t SourceFatSectors = 0;
uint16_t SourceRootSectors = 0;
uint16_t HighestCluster = 0;
uint32_t BytesNeeded = 0;
bool HasExtendedBpb = false;
uint32_t VolumeSerial = 0;
uint8_t VolumeLabel[13] = {0};
uint8_t SelectedLayout = LayoutPlain;
bool SerialShown = false;

uint8_t SourceImageTemplate[80] = {0};
uint8_t SourceImageName[80] = {0};
uint8_t TargetImageTemplate[80] = {0};
uint8_t TargetImageName[80] = {0};
uint32_t SourceSeriesNumber = 0;
uint32_t TargetSeriesNumber = 0;

enum : uint8_t {
    MessageSourceMissing = 28,
    MessageSourceUnusable = 29,
    MessageDoesNotFit = 36,
};

static const uint16_t SectorBytes = 512;
static const uint16_t ClusterListBytes = 16896;
static const int PlanCylinders = 85;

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

static bool openSourceImage() {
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
    if (!readImageStart()) return refuse(MessageSourceUnusable);
    return true;
}

// --- the diskette ----------------------------------------------------------------------------

// Cylinder 0, from the sector after the one READ ID finds under the head.
static bool readCylinderZero() {
    selectDriveParameters(0);
    StagingDone = true; // nothing waits to be stored
    uint8_t start = fdcReadId(SourceDrive, 0) ? uint8_t(FdcResult[5] + 1) : 2;
    if (start > SourceSectors) start = uint8_t(start - SourceSectors);
    StartSector = start;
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
    OverlapWork = false;
    Screens.drawTrackCounter(0, o, 0);
    hideMouse();
    readSourceCylinder(SourceDrive, o);
    showMouse();
    OverlapWork = true;
    swapCylinderBuffers();
    if (FdcStatus != FdcOk || AbortRequested) return refuse(MessageSourceUnusable);
    fdcSeek(SourceDrive, 0);
    return true;
}

// --- the plan --------------------------------------------------------------------------------

// The copy map of UsedCylindersOnly: the cylinders that hold an allocated cluster, and cylinder
// 0. usedBytes: the bytes of those clusters.
static bool planUsedCylinders(uint32_t cylinderZeroBytes, uint32_t& usedBytes) {
    if (SourceClusterSectors == 0) return refuse(MessageSourceUnusable);
    int16_t span = int16_t(SourceCylinders * 2 * SourceSectors - SourceFirstDataSector);
    HighestCluster = uint16_t(int16_t(span / int16_t(SourceClusterSectors)) + 1);
    int highest = int16_t(HighestCluster);
    // Entry k is the word at FAT byte k + k / 2: the last one must lie in cylinder 0's data.
    if (highest >= 2 &&
        SectorBytes + uint32_t(highest) + uint32_t(highest) / 2 + 2 > cylinderZeroBytes)
        return refuse(MessageSourceUnusable);
    memset(CopyMap, 0, sizeof CopyMap);
    usedBytes = 0;
    uint32_t cylinderSectors = 2u * SourceSectors;
    for (int k = 2; k <= highest; k++) {
        uint16_t word = bootWord(uint16_t(SectorBytes + k + k / 2));
        uint16_t entry = k % 2 == 0 ? uint16_t(word & 0x0FFF) : uint16_t(word >> 4);
        if (entry == 0) continue;
        // A cluster that does not divide the cylinder may end on the next one: every cylinder
        // it touches is copied.
        uint32_t first = SourceFirstDataSector + uint32_t(SourceClusterSectors) * uint32_t(k - 2);
        uint32_t last = first + SourceClusterSectors - 1;
        for (uint32_t c = first / cylinderSectors; c <= last / cylinderSectors; c++)
            if (c < PlanCylinders) CopyMap[c] = 1;
        usedBytes += uint32_t(SourceClusterSectors) * SectorBytes;
    }
    CopyMap[0] = 1;
    return true;
}

// --- the analysis ----------------------------------------------------------------------------

bool analyseSource() {
    SelectedLayout = LayoutVariant;
    memset(CopyMap, 1, sizeof CopyMap);
    ImageFlags = 1;
    memset(StoreMap, 1, sizeof StoreMap);

    bool image = SourceDrive == 2;
    if (image && !openSourceImage()) return false;

    uint8_t statedSectors = bootByte(BootSectorsPerTrack);
    SourceSectors = statedSectors;
    uint8_t media = bootByte(BootMediaByte);
    bool mediaAccepted =
        (media >= 0xF0 && media <= 0xF9) || media == 0xFB || media == 0xFD || media == 0xFF;
    if (!mediaAccepted || SourceSectors < 1 || SourceSectors > 40)
        return refuse(MessageSourceUnusable);
    for (uint8_t entry : CopyMap)
        if (entry > ImageCylinderCompressed) return refuse(MessageSourceUnusable);

    // The plan has one entry per cylinder up to 84: more cylinders cannot be described.
    uint16_t cylinders = uint16_t(bootWord(BootTotalSectors) / (2 * SourceSectors));
    if (cylinders == 0 || cylinders > PlanCylinders) return refuse(MessageSourceUnusable);
    SourceCylinders = uint8_t(cylinders);

    if (memcmp(pcMemory(TransferBuffer, BootLayoutMarker), LayoutMarker, 8) == 0 &&
        bootByte(BootLayoutCheck) == 0) {
        LayoutVariant = LayoutPcBackup;
        SourceSectors++;
    } else {
        LayoutVariant = LayoutPlain;
    }
    SourceTrackBytes = uint16_t(SourceSectors * SectorBytes);
    SectorAdvance = sectorAdvanceFor(0);
    uint32_t cylinderZeroBytes = 2u * SourceTrackBytes;
    // A cylinder must fit its buffer: the transfer and the store move whole cylinders.
    if (cylinderZeroBytes > CylinderBufferBytes) return refuse(MessageSourceUnusable);
    if (image) {
        // A record that is not the cylinder its boot sector describes is damaged. Files
        // without length words hold cylinder 0 as its stated sector count gives it.
        uint32_t expected =
            (ImageFlags & ImageLengthWords) ? cylinderZeroBytes : uint32_t(statedSectors) * 1024;
        if (ImageRecordBytes != expected) return refuse(MessageSourceUnusable);
    } else if (!readCylinderZero()) {
        return false;
    }

    switch (media) {
    case 0xF0:
        nominalLastCylinder = 79;
        nominalSectorsPerTrack = SourceSectors >= 36 ? 36 : 18;
        break;
    case 0xF9:
        nominalLastCylinder = 79;
        nominalSectorsPerTrack = SourceSectors >= 15 ? 15 : 9;
        break;
    case 0xFB:
        nominalLastCylinder = 79;
        nominalSectorsPerTrack = 8;
        break;
    case 0xFD:
        nominalLastCylinder = 39;
        nominalSectorsPerTrack = 9;
        break;
    case 0xFF:
        nominalLastCylinder = 39;
        nominalSectorsPerTrack = 8;
        break;
    default: break; // F1h-F8h: the nominal format stays as it was
    }

    // A PCBACKUP disk copied as one is copied as it lies: the file reorganisation counts only
    // the sectors DOS knows, not the extra one of every track, and would read the wrong ones.
    // So it is off before the target's format is chosen, which then stays the source's.
    bool pcBackupCopy = LayoutVariant == LayoutPcBackup && SelectedLayout == LayoutPcBackup;
    if (pcBackupCopy) ReorganiseFiles = false;

    TargetSectors = SourceSectors;
    TargetCylinders = SourceCylinders;
    if (ReorganiseFiles && FormatCode != FormatAsSource) {
        selectFormatGeometry();
        TargetSectors = nominalSectorsPerTrack;
        TargetCylinders = uint8_t(nominalLastCylinder + 1);
    } else {
        FormatParams.mediaByte = media;
        FormatParams.sectorsPerCluster = bootByte(BootSectorsPerCluster);
        FormatParams.sectorsPerFat = bootByte(BootSectorsPerFat);
        FormatParams.rootEntries = bootWord(BootRootEntries);
    }
    TargetTrackBytes = uint16_t(TargetSectors * SectorBytes);
    TargetCapacityBytes = 2u * TargetTrackBytes * TargetCylinders;

    HasExtendedBpb = bootByte(BootExtendedSignature) == ExtendedBootSignature;
    SerialShown = HasExtendedBpb;
    VolumeSerial = uint32_t(bootWord(BootVolumeSerial)) | uint32_t(bootWord(BootVolumeSerial + 2))
                                                              << 16;
    SourceClusterSectors = bootByte(BootSectorsPerCluster);
    SourceFatSectors = bootWord(BootSectorsPerFat);
    SourceRootSectors = rootSectorsOf(bootWord(BootRootEntries));
    // The data area's first sector is kept in a byte: a parameter block that puts it further
    // (29 FATs of 9 sectors, say) would wrap round and plan the copy from the wrong sector.
    uint32_t firstDataSector = uint32_t(bootByte(BootFatCount)) * SourceFatSectors + 1u +
                               SourceRootSectors;
    if (firstDataSector > 255) return refuse(MessageSourceUnusable);
    SourceFirstDataSector = uint8_t(firstDataSector);
    TargetSystemSectors =
        uint8_t(rootSectorsOf(FormatParams.rootEntries) + 2 * FormatParams.sectorsPerFat + 1);

    // The root directory behind two FATs, counted as DOS counts sectors. On a PCBACKUP disk
    // side 0 carries one sector more than DOS knows of: what DOS finds on side 1 lies one
    // sector further on in the cylinder as it was read.
    uint32_t rootStart = uint32_t(SourceFatSectors) * 1024 + SectorBytes;
    uint32_t rootEnd = rootStart + uint32_t(SourceRootSectors) * SectorBytes;
    uint32_t statedTrackBytes = uint32_t(statedSectors) * SectorBytes;
    // A root that reaches beyond cylinder 0 (512 entries on a 1.44 MB disk) is whole on the
    // disk all the same: a plain copy or image needs only the label and the entries from it,
    // which are in cylinder 0. The used-cylinder plan and the reorganisation need all of it.
    uint32_t inCylinderZero =
        2 * statedTrackBytes < cylinderZeroBytes ? 2 * statedTrackBytes : cylinderZeroBytes;
    if (rootStart >= inCylinderZero) return refuse(MessageSourceUnusable);
    if (rootEnd > inCylinderZero) {
        if (UsedCylindersOnly || ReorganiseFiles) return refuse(MessageSourceUnusable);
        rootEnd = inCylinderZero - (inCylinderZero - rootStart) % 32;
    }
    VolumeLabel[0] = 0;
    // counted in 16 bits: a root of more than 255 used entries must not wrap past the check
    uint16_t usedRootEntries = 0;
    for (uint32_t logical = rootStart; logical + 32 <= rootEnd; logical += 32) {
        uint32_t at = logical;
        if (LayoutVariant == LayoutPcBackup && logical >= statedTrackBytes) at += SectorBytes;
        const uint8_t* e = pcMemory(TransferBuffer, uint16_t(at));
        if (e[0] == 0x00 || e[0] == 0xE5) continue; // the scan goes on past an end mark
        usedRootEntries++;
        // a long name's entries carry the label bit among their attributes (0Fh): not a label
        if ((e[0x0B] & 0x08) && e[0x0B] != 0x0F && VolumeLabel[0] == 0) {
            int n = 11;
            while (n > 0 && e[n - 1] == ' ')
                n--;
            VolumeLabel[0] = uint8_t(n);
            memcpy(VolumeLabel + 1, e, size_t(n));
        }
    }

    memcpy(StoreMap, CopyMap, sizeof CopyMap);
    StoreMap[85] = ImageFlags;

    if (pcBackupCopy) {
        uint8_t o = bootByte(0x1E7);
        if (o != 0 && !image) {
            if (!readControlCylinder(o)) return false;
            uint8_t r = uint8_t((*pcMemory(StagingBuffer, 7) >> 1) + 1 + o);
            for (int c = r; c < PlanCylinders; c++)
                CopyMap[c] = 0;
        }
        // The main screen disables these for the PCBACKUP layout but keeps their ticks; the
        // reorganisation knows nothing of the extra sector and would take the disk apart.
        ReorganiseFiles = false;
        SkewedFormat = false;
    } else if (UsedCylindersOnly) {
        uint32_t usedBytes = 0;
        if (!planUsedCylinders(cylinderZeroBytes, usedBytes)) return false;
        if (ReorganiseFiles &&
            (int64_t(TargetCapacityBytes) - int64_t(TargetSystemSectors) * SectorBytes <
                 int64_t(usedBytes) ||
             FormatParams.rootEntries < usedRootEntries))
            return refuse(MessageDoesNotFit);
    }

    // A cylinder is copied when it is both planned and present; for an image file the map
    // then holds its stored form again.
    BytesNeeded = 0;
    for (int c = 0; c < SourceCylinders; c++) {
        if (CopyMap[c] == 0) continue;
        BytesNeeded += 2u * SourceTrackBytes;
        CopyMap[c] = StoreMap[c];
    }
    if (ReorganiseFiles) {
        if (TargetSystemSectors > SourceFirstDataSector)
            BytesNeeded += uint32_t(TargetSystemSectors - SourceFirstDataSector) * SectorBytes;
        BytesNeeded += ClusterListBytes;
    }
    return true;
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
