// The five standard diskette formats, their media records and the gap lengths of the
// format-track command.
#include "fdc/fdc.h"

const MediaRecord MediaTable[MediaTableRows] = {
    {0xFD, 2, 2, 112}, // 360 KB
    {0xF9, 1, 7, 224}, // 1.2 MB
    {0xF9, 2, 3, 112}, // 720 KB
    {0xF0, 1, 9, 224}, // 1.44 MB
    {0xF0, 2, 9, 240}, // 2.88 MB
};

const FormatGeometry FormatGeometryTable[FormatGeometryRows] = {
    {Format360K, 9, 39, 1},   // 720 sectors
    {Format720K, 9, 79, 3},   // 1440 sectors
    {Format1200K, 15, 79, 2}, // 2400 sectors
    {Format1440K, 18, 79, 4}, // 2880 sectors
    {Format2880K, 36, 79, 5}, // 5760 sectors
};

const uint8_t FormatGapTable35[FormatGapTable35Size] = {
    0x02, 0x02,                                                 // 1-2
    0x58, 0x58, 0x58, 0x58, 0x58, 0x58,                         // 3-8
    0x50,                                                       // 9
    0x2E,                                                       // 10
    0x02,                                                       // 11
    0x54, 0x54, 0x54, 0x54,                                     // 12-15
    0x38,                                                       // 16
    0x23,                                                       // 17
    0x6C,                                                       // 18
    0x25,                                                       // 19
    0x25,                                                       // 20
    0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, // 21-30
    0x0C, 0x0C, 0x0C, 0x0C,                                     // 31-34
    0x54, 0x54, 0x54,                                           // 35-37
};

// The same up to 17 sectors; for 18 and 19 a 5.25-inch drive gets the tightest gap, since at
// the 1.2 MB drive's 360 rpm a track barely holds 18 sectors.
const uint8_t FormatGapTable525[FormatGapTable525Size] = {
    0x02, 0x02,                         // 1-2
    0x58, 0x58, 0x58, 0x58, 0x58, 0x58, // 3-8
    0x50,                               // 9
    0x2E,                               // 10
    0x02,                               // 11
    0x54, 0x54, 0x54, 0x54,             // 12-15
    0x38,                               // 16
    0x23,                               // 17
    0x02,                               // 18
    0x02,                               // 19
};

uint8_t FormatCode = FormatAsSource;
uint8_t LayoutVariant = LayoutPlain;
MediaRecord FormatParams = {};
uint8_t nominalSectorsPerTrack = 0;
uint8_t nominalLastCylinder = 0;
uint8_t formatGap = 0;

bool formatGeometryOf(uint8_t formatCode, uint8_t& sectorsPerTrack, uint8_t& lastCylinder,
                      MediaRecord& params) {
    for (const FormatGeometry& g : FormatGeometryTable) {
        if (g.formatCode != formatCode) continue;
        sectorsPerTrack = g.sectorsPerTrack;
        lastCylinder = g.lastCylinder;
        params = MediaTable[g.mediaRow - 1];
        return true;
    }
    return false;
}

void selectFormatGeometry() {
    formatGeometryOf(FormatCode, nominalSectorsPerTrack, nominalLastCylinder, FormatParams);
}

bool nominalFormatOfMedia(uint8_t mediaByte, uint8_t sourceSectors, uint8_t& sectorsPerTrack,
                          uint8_t& lastCylinder) {
    switch (mediaByte) {
    case 0xF0:
        lastCylinder = 79;
        sectorsPerTrack = sourceSectors >= 36 ? 36 : 18;
        return true;
    case 0xF9:
        lastCylinder = 79;
        sectorsPerTrack = sourceSectors >= 15 ? 15 : 9;
        return true;
    case 0xFB:
        lastCylinder = 79;
        sectorsPerTrack = 8;
        return true;
    case 0xFD:
        lastCylinder = 39;
        sectorsPerTrack = 9;
        return true;
    case 0xFF:
        lastCylinder = 39;
        sectorsPerTrack = 8;
        return true;
    default: return false;
    }
}

void useSourceLayout(uint8_t layoutVariant) {
    LayoutVariant = layoutVariant;
    SectorAdvance = sectorAdvanceFor(0);
}

void useTargetFormat(uint8_t sectorsPerTrack, uint8_t lastCylinder, const MediaRecord& params) {
    nominalSectorsPerTrack = sectorsPerTrack;
    nominalLastCylinder = lastCylinder;
    FormatParams = params;
}

// Outside both tables: the tightest gap they use.
static const uint8_t UntabledGap = 0x02;

uint8_t formatGapFor(uint8_t driveType, uint8_t sectorsPerTrack, uint8_t cylinders,
                     uint8_t layoutVariant) {
    uint8_t gap = UntabledGap;
    if (driveType == DriveType360K || driveType == DriveType1200K) {
        if (sectorsPerTrack >= 1 && sectorsPerTrack <= FormatGapTable525Size)
            gap = FormatGapTable525[sectorsPerTrack - 1];
    } else {
        if (sectorsPerTrack >= 1 && sectorsPerTrack <= FormatGapTable35Size)
            gap = FormatGapTable35[sectorsPerTrack - 1];
    }
    // The extra sector of the PCBACKUP layout needs its own gaps on the tracks it lengthens.
    if (layoutVariant == LayoutPcBackup) {
        switch (sectorsPerTrack) {
        case 19: gap = 0x26; break;
        case 16: gap = 0x3C; break;
        case 10: gap = cylinders == 80 ? 0x14 : 0x23; break;
        }
    }
    return gap;
}

void selectFormatGap() {
    uint8_t driveType = TargetDrive < 3 ? DriveTypeTable[TargetDrive] : uint8_t(DriveTypeNone);
    formatGap = formatGapFor(driveType, TargetSectors, TargetCylinders, LayoutVariant);
    SectorAdvance = sectorAdvanceFor(1);
}

// --- the start sector's advance --------------------------------------------------------------

// The drives' figures: the head settles 15 ms after its last step (3.5- and 5.25-inch drive data
// sheets alike); a step takes 3 ms at 500 kbit/s as the driver's SPECIFY sets it, longer at the
// lower rates; and the controller's command and result phases between two cylinders take a
// fraction of a millisecond.
static const uint32_t HeadSettleMicroseconds = 15000;
static const uint32_t StepMicrosecondsAt500K = 3000;
static const uint32_t PhasesMicroseconds = 500;

static uint32_t rateKbps(uint8_t rate) {
    switch (rate) {
    case FdcRate300K: return 300;
    case FdcRate250K: return 250;
    case FdcRate1M: return 1000;
    }
    return 500;
}

uint8_t normalSectorAdvance(uint8_t driveType, uint8_t rate, uint8_t sectors, bool doubleStep) {
    if (sectors == 0) return 1;
    uint32_t step = StepMicrosecondsAt500K * 500 / rateKbps(rate);
    // the head settles from the last step on; the steps before it come one step time apart
    uint32_t busy = (doubleStep ? step : 0) +
                    (step > HeadSettleMicroseconds ? step : HeadSettleMicroseconds) +
                    PhasesMicroseconds;
    uint32_t revolution = driveType == DriveType1200K ? 60000000 / 360 : 60000000 / 300;
    // in sector pitches of revolution / sectors, rounded up
    uint32_t advance = (busy * sectors + revolution - 1) / revolution;
    return uint8_t(advance < 1 ? 1 : advance > sectors ? sectors : advance);
}

uint8_t sectorAdvanceFor(uint8_t role) {
    uint8_t drive = role == 0 ? SourceDrive : TargetDrive;
    uint8_t driveType = drive < 3 ? DriveTypeTable[drive] : uint8_t(DriveTypeNone);
    uint8_t sectors = role == 0 ? SourceSectors : TargetSectors;
    uint8_t cylinders = role == 0 ? SourceCylinders : TargetCylinders;
    bool doubleStep = cylinders < 43 && driveType == DriveType1200K;
    int advance =
        normalSectorAdvance(driveType, role == 0 ? SourceRate : TargetRate, sectors, doubleStep) +
        int8_t(uint8_t(DiskSpeed - 3));
    if (advance < 0) advance = 0;
    if (advance > sectors) advance = sectors;
    return uint8_t(advance);
}
