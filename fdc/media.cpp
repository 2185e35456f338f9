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

void selectFormatGeometry() {
    for (const FormatGeometry& g : FormatGeometryTable) {
        if (g.formatCode != FormatCode) continue;
        nominalSectorsPerTrack = g.sectorsPerTrack;
        nominalLastCylinder = g.lastCylinder;
        FormatParams = MediaTable[g.mediaRow - 1];
        return;
    }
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
    SectorAdvance = DiskSpeed;
}
