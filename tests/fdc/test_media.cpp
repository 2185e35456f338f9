// The standard formats, the gap choice and the bytes of the boot sector the formatter starts
// from.
#include "app/app.h"
#include "disk/disk.h"
#include "fdc/fdc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string FirstMessageText =
    "\r\nNon-system-disk formatted with FLOXBERG 2.0. Booting from harddisk.\r\n";
const std::string SecondMessageText =
    "\r\nHarddiskboot failed. Insert system disk and press a key.\r\n";

uint16_t word(const uint8_t* p, int offset) {
    return uint16_t(p[offset] | p[offset + 1] << 8);
}

// What each format code stands for, written out from the format list rather than the tables.
struct FormatCase {
    uint8_t code;
    uint8_t sectors, lastCylinder;
    MediaRecord media;
    uint16_t totalSectors;
    int systemSectors; // boot sector, two FATs, root directory
};
const FormatCase Formats[] = {
    {Format360K, 9, 39, {0xFD, 2, 2, 112}, 720, 12},
    {Format720K, 9, 79, {0xF9, 2, 3, 112}, 1440, 14},
    {Format1200K, 15, 79, {0xF9, 1, 7, 224}, 2400, 29},
    {Format1440K, 18, 79, {0xF0, 1, 9, 224}, 2880, 33},
    {Format2880K, 36, 79, {0xF0, 2, 9, 240}, 5760, 34},
};

void expectMedia(const MediaRecord& got, const MediaRecord& want) {
    EXPECT_EQ(got.mediaByte, want.mediaByte);
    EXPECT_EQ(got.sectorsPerCluster, want.sectorsPerCluster);
    EXPECT_EQ(got.sectorsPerFat, want.sectorsPerFat);
    EXPECT_EQ(got.rootEntries, want.rootEntries);
}

TEST(MediaTable, RowsInTheirFixedOrder) {
    // Row order matters: the geometry table names rows by number.
    const MediaRecord rows[] = {{0xFD, 2, 2, 112},
                                {0xF9, 1, 7, 224},
                                {0xF9, 2, 3, 112},
                                {0xF0, 1, 9, 224},
                                {0xF0, 2, 9, 240}};
    for (int i = 0; i < MediaTableRows; i++) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        expectMedia(MediaTable[i], rows[i]);
    }
}

TEST(FormatGeometry, EachCodeSetsItsGeometryAndMediaRecord) {
    for (const FormatCase& f : Formats) {
        SCOPED_TRACE("format code " + std::to_string(f.code));
        FormatCode = f.code;
        nominalSectorsPerTrack = 0;
        nominalLastCylinder = 0;
        FormatParams = {};
        selectFormatGeometry();
        EXPECT_EQ(nominalSectorsPerTrack, f.sectors);
        EXPECT_EQ(nominalLastCylinder, f.lastCylinder);
        expectMedia(FormatParams, f.media);
        EXPECT_EQ(nominalSectorsPerTrack * (nominalLastCylinder + 1) * 2, f.totalSectors);
    }
}

TEST(FormatGeometry, SystemAreaOfEveryFormatFitsInCylinderZero) {
    for (const FormatCase& f : Formats) {
        SCOPED_TRACE("format code " + std::to_string(f.code));
        FormatCode = f.code;
        selectFormatGeometry();
        int system = 1 + 2 * FormatParams.sectorsPerFat + FormatParams.rootEntries * 32 / 512;
        EXPECT_EQ(system, f.systemSectors);
        EXPECT_LE(system, 2 * nominalSectorsPerTrack);
    }
}

TEST(FormatGeometry, OtherCodesChangeNothing) {
    for (uint8_t code : {0, 1, 2, 8, 9, 10, 255}) {
        SCOPED_TRACE("format code " + std::to_string(code));
        FormatCode = code;
        nominalSectorsPerTrack = 21;
        nominalLastCylinder = 82;
        FormatParams = {0xF8, 4, 5, 64};
        selectFormatGeometry();
        EXPECT_EQ(nominalSectorsPerTrack, 21);
        EXPECT_EQ(nominalLastCylinder, 82);
        expectMedia(FormatParams, {0xF8, 4, 5, 64});
    }
}

// The gap list as ranges of sector counts; 0 where a 5.25-inch drive has no entry.
struct GapRange {
    int first, last;
    uint8_t gap35, gap525;
};
const GapRange GapRanges[] = {
    {1, 2, 0x02, 0x02},   {3, 8, 0x58, 0x58},   {9, 9, 0x50, 0x50},   {10, 10, 0x2E, 0x2E},
    {11, 11, 0x02, 0x02}, {12, 15, 0x54, 0x54}, {16, 16, 0x38, 0x38}, {17, 17, 0x23, 0x23},
    {18, 18, 0x6C, 0x02}, {19, 19, 0x25, 0x02}, {20, 20, 0x25, 0},    {21, 34, 0x0C, 0},
    {35, 37, 0x54, 0},
};

TEST(FormatGap, PlainLayoutTakesTheDrivesTable) {
    for (const GapRange& r : GapRanges) {
        for (int n = r.first; n <= r.last; n++) {
            SCOPED_TRACE(std::to_string(n) + " sectors");
            for (uint8_t type : {0, 4, 6, 7, 8}) {
                EXPECT_EQ(formatGapFor(type, uint8_t(n), 80, LayoutPlain), r.gap35)
                    << "type " << +type;
                EXPECT_EQ(FormatGapTable35[n - 1], r.gap35);
            }
            if (r.gap525 == 0) continue;
            for (uint8_t type : {3, 5}) {
                EXPECT_EQ(formatGapFor(type, uint8_t(n), 80, LayoutPlain), r.gap525)
                    << "type " << +type;
                EXPECT_EQ(formatGapFor(type, uint8_t(n), 40, LayoutPlain), r.gap525);
                EXPECT_EQ(FormatGapTable525[n - 1], r.gap525);
            }
        }
    }
}

TEST(FormatGap, PcBackupLayoutOverridesThreeSectorCounts) {
    struct Case {
        uint8_t type, sectors, cylinders, gap;
    };
    const Case cases[] = {
        {6, 19, 80, 0x26},
        {5, 19, 80, 0x26},
        {6, 16, 80, 0x3C},
        {5, 16, 80, 0x3C},
        {4, 10, 80, 0x14},
        {6, 10, 80, 0x14},
        {3, 10, 40, 0x23},
        {5, 10, 40, 0x23},
        {6, 10, 81, 0x23}, // only exactly 80 cylinders get the tight gap
        // Every other count keeps its table value.
        {6, 18, 80, 0x6C},
        {5, 18, 80, 0x02},
        {6, 9, 80, 0x50},
        {6, 37, 80, 0x54},
        {3, 11, 40, 0x02},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatGapFor(c.type, c.sectors, c.cylinders, LayoutPcBackup), c.gap)
            << "type " << +c.type << ", " << +c.sectors << " sectors, " << +c.cylinders
            << " cylinders";
    }
}

TEST(FormatGap, CountsOutsideTheTablesGetTheTightestGap) {
    EXPECT_EQ(formatGapFor(6, 0, 80, LayoutPlain), 0x02);
    EXPECT_EQ(formatGapFor(6, 38, 80, LayoutPlain), 0x02);
    EXPECT_EQ(formatGapFor(7, 255, 80, LayoutPlain), 0x02);
    EXPECT_EQ(formatGapFor(5, 20, 80, LayoutPlain), 0x02);
    EXPECT_EQ(formatGapFor(3, 36, 80, LayoutPlain), 0x02);
}

// The whole chain the formatter runs: geometry from the code, one sector more for PCBACKUP,
// then the gap for the drive the target sits in.
TEST(FormatGap, EveryFormatAndLayoutInItsDrives) {
    struct Case {
        uint8_t code, layout, driveType, gap;
    };
    const Case cases[] = {
        {Format360K, LayoutPlain, 3, 0x50},     {Format360K, LayoutPlain, 5, 0x50},
        {Format360K, LayoutPcBackup, 3, 0x23},  {Format360K, LayoutPcBackup, 5, 0x23},
        {Format720K, LayoutPlain, 4, 0x50},     {Format720K, LayoutPlain, 6, 0x50},
        {Format720K, LayoutPcBackup, 4, 0x14},  {Format720K, LayoutPcBackup, 7, 0x14},
        {Format1200K, LayoutPlain, 5, 0x54},    {Format1200K, LayoutPcBackup, 5, 0x3C},
        {Format1440K, LayoutPlain, 6, 0x6C},    {Format1440K, LayoutPlain, 7, 0x6C},
        {Format1440K, LayoutPlain, 5, 0x02},    {Format1440K, LayoutPcBackup, 6, 0x26},
        {Format1440K, LayoutPcBackup, 5, 0x26}, {Format2880K, LayoutPlain, 7, 0x54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format code " + std::to_string(c.code) + ", layout " +
                     std::to_string(c.layout) + ", drive type " + std::to_string(c.driveType));
        FormatCode = c.code;
        LayoutVariant = c.layout;
        selectFormatGeometry();
        TargetDrive = 1;
        DriveTypeTable[0] = 0;
        DriveTypeTable[1] = c.driveType;
        TargetSectors = uint8_t(nominalSectorsPerTrack + (c.layout == LayoutPcBackup ? 1 : 0));
        TargetCylinders = uint8_t(nominalLastCylinder + 1);
        formatGap = 0xEE;
        selectFormatGap();
        EXPECT_EQ(formatGap, c.gap);
    }
    LayoutVariant = LayoutPlain;
}

TEST(FormatGap, FollowsTheTargetDriveAndRenewsTheSectorAdvance) {
    DriveTypeTable[0] = 6;
    DriveTypeTable[1] = 5;
    TargetSectors = 18;
    TargetCylinders = 80;
    LayoutVariant = LayoutPlain;
    DiskSpeed = 1;
    SectorAdvance = 9;

    TargetDrive = 0;
    selectFormatGap();
    EXPECT_EQ(formatGap, 0x6C);
    EXPECT_EQ(SectorAdvance, 1);

    TargetDrive = 1;
    DiskSpeed = 4;
    selectFormatGap();
    EXPECT_EQ(formatGap, 0x02);
    EXPECT_EQ(SectorAdvance, 4);
    DiskSpeed = 3;
}

TEST(BootSectorTemplate, FirstBytesAreJumpOemNameAndConstantFields) {
    uint8_t want[0x40] = {};
    const uint8_t head[] = {0xEB, 0x3E, 0x90, 'F', 'L', 'O', 'X', 'B', 'E', 'R', 'G'};
    memcpy(want, head, sizeof head);
    want[0x0B] = 0x00; // 512 bytes per sector
    want[0x0C] = 0x02;
    want[0x0E] = 0x01; // 1 reserved sector
    want[0x10] = 0x02; // 2 FATs
    want[0x26] = 0x29; // extended boot signature
    for (int i = 0; i < 0x40; i++)
        EXPECT_EQ(BootSectorTemplate[i], want[i]) << "offset " << i;
    // The short jump lands where the boot code starts.
    EXPECT_EQ(2 + BootSectorTemplate[1], BootCode);
}

TEST(BootSectorTemplate, BootCodeFillsItsSlotAndEntersTheCopyAt61h) {
    static_assert(BootSectorTemplateSize == 171);
    static_assert(BootSectorTemplateSize - BootCode == 107);
    // A far jump to 07E0:0061 ends just where the copy is entered.
    const uint8_t farJump[] = {0xEA, 0x61, 0x00, 0xE0, 0x07};
    EXPECT_EQ(memcmp(BootSectorTemplate + 0x61 - 5, farJump, 5), 0);
    // The messages are printed from 02ABh and 02F4h, in the copy seen from 07C0h.
    std::string code(reinterpret_cast<const char*>(BootSectorTemplate) + BootCode, 107);
    EXPECT_NE(code.find("\xAB\x02"), std::string::npos);
    EXPECT_NE(code.find("\xF4\x02"), std::string::npos);
    // INT 13h, INT 16h and INT 19h are called, and the last byte of the code is used.
    EXPECT_NE(code.find("\xCD\x13"), std::string::npos);
    EXPECT_NE(code.find("\xCD\x16"), std::string::npos);
    EXPECT_NE(code.find("\xCD\x19"), std::string::npos);
}

TEST(BootMessageBlock, HoldsBothMessagesWithTheirZeros) {
    ASSERT_EQ(BootMessageBlock[0], 133);
    std::string want = FirstMessageText + '\0' + SecondMessageText + '\0';
    ASSERT_EQ(want.size(), 133u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(BootMessageBlock) + 1, 133), want);
}

TEST(BootSector, TemplateMessagesAndSignatureLandAtTheirOffsets) {
    uint8_t sector[BootSectorSize];
    memset(sector, 0, sizeof sector);
    placeBootSectorTemplate(sector);
    EXPECT_EQ(memcmp(sector, BootSectorTemplate, 0xAB), 0);
    const char* s = reinterpret_cast<const char*>(sector);
    EXPECT_EQ(std::string(s + 0xAB, 0xF2 - 0xAB), FirstMessageText);
    EXPECT_EQ(sector[0xF2], 0);
    EXPECT_EQ(std::string(s + 0xF3, 0x12F - 0xF3), SecondMessageText);
    EXPECT_EQ(sector[0x12F], 0);
    EXPECT_EQ(sector[0xF4], '\n'); // where the code starts printing the second message
    for (int i = 0x130; i < 0x1FE; i++)
        EXPECT_EQ(sector[i], 0) << "offset " << i;
    EXPECT_EQ(sector[0x1FE], 0x55);
    EXPECT_EQ(sector[0x1FF], 0xAA);
}

TEST(BootSector, ParameterBlockOfEveryFormat) {
    for (const FormatCase& f : Formats) {
        SCOPED_TRACE("format code " + std::to_string(f.code));
        FormatCode = f.code;
        selectFormatGeometry();
        uint8_t sector[BootSectorSize];
        memset(sector, 0, sizeof sector);
        placeBootSectorTemplate(sector);
        storeBootParameters(sector, nominalSectorsPerTrack, uint8_t(nominalLastCylinder + 1));
        EXPECT_EQ(word(sector, 0x0B), 512);
        EXPECT_EQ(sector[0x0D], f.media.sectorsPerCluster);
        EXPECT_EQ(word(sector, 0x0E), 1);
        EXPECT_EQ(sector[0x10], 2);
        EXPECT_EQ(word(sector, 0x11), f.media.rootEntries);
        EXPECT_EQ(word(sector, 0x13), f.totalSectors);
        EXPECT_EQ(sector[0x15], f.media.mediaByte);
        EXPECT_EQ(word(sector, 0x16), f.media.sectorsPerFat);
        EXPECT_EQ(word(sector, 0x18), f.sectors);
        EXPECT_EQ(word(sector, 0x1A), 2);
        EXPECT_EQ(sector[0x26], 0x29);
        // Nothing else of the template moved.
        EXPECT_EQ(memcmp(sector + 0x1C, BootSectorTemplate + 0x1C, 0xAB - 0x1C), 0);
        EXPECT_EQ(sector[0x1FE], 0x55);
        EXPECT_EQ(sector[0x1FF], 0xAA);
    }
}

} // namespace
