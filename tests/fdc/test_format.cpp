// Formatting a side: the first sector with and without skew, the 2:1 interleave, the command,
// and four attempts before status FCh.
#include "driver_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace drv;

typedef std::vector<uint8_t> Bytes;

static Bytes idList(int n) {
    Bytes r;
    for (int i = 0; i < n; i++)
        r.push_back(*buffer(uint16_t(FormatIdListOffset + 4 * i + 2)));
    return r;
}

static Bytes rotated(int s, int n) {
    Bytes r;
    for (int i = s; i <= n; i++)
        r.push_back(uint8_t(i));
    for (int i = 1; i < s; i++)
        r.push_back(uint8_t(i));
    return r;
}

static Bytes onDisk(int c, int h) {
    Bytes r;
    for (const SectorRecord& s : DriveDiskette[0]->tracks[c][h].sectors)
        r.push_back(s.r);
    return r;
}

static void formatReady(DriveKind kind, Diskette* disk, uint8_t sectors, uint8_t rate,
                        uint8_t gap) {
    ASSERT_TRUE(machine(kind, disk));
    geometry(sectors, 80, rate);
    nominalSectorsPerTrack = sectors == 36 ? 36 : 18;
    formatGap = gap;
    ASSERT_TRUE(ready(1));
}

TEST(Format, FirstSectorFollowsTheSkewRule) {
    struct Case {
        bool skew;
        uint8_t cylinder, head, start;
    };
    for (Case k : {Case{false, 5, 1, 1}, Case{true, 0, 0, 15}, Case{true, 0, 1, 14},
                   Case{true, 1, 0, 11}, Case{true, 1, 1, 10}, Case{true, 3, 0, 3},
                   Case{true, 3, 1, 2}, Case{true, 4, 0, 17}, Case{true, 4, 1, 16}}) {
        formatReady(Drive1440K, fdct::make144(), 18, FdcRate500K, 0x6C);
        SkewedFormat = k.skew;
        fdcSeek(0, k.cylinder);
        clearTrace();
        formatSide(0, k.cylinder, k.head);
        ASSERT_EQ(FdcStatus, FdcOk);
        EXPECT_EQ(StartSector, k.start) << int(k.cylinder) << "." << int(k.head);
        EXPECT_EQ(idList(18), rotated(k.start, 18));
        EXPECT_EQ(onDisk(k.cylinder, k.head), rotated(k.start, 18));
        EXPECT_EQ(commands(),
                  (std::vector<Bytes>{{0x4D, uint8_t(k.head << 2), 0x02, 18, 0x6C, 0xF6}}));
        for (int i = 0; i < 18; i++) {
            EXPECT_EQ(*buffer(uint16_t(FormatIdListOffset + 4 * i)), k.cylinder);
            EXPECT_EQ(*buffer(uint16_t(FormatIdListOffset + 4 * i + 1)), k.head);
            EXPECT_EQ(*buffer(uint16_t(FormatIdListOffset + 4 * i + 3)), 0x02);
        }
        // the panel moves whatever OverlapWork says
        std::vector<std::string> work = {"counter 1 " + std::to_string(k.cylinder) + ".1"};
        if (k.head == 0)
            work = {"progress 1 " + std::to_string(k.cylinder) + "/80 c14",
                    "counter 1 " + std::to_string(k.cylinder) + ".0"};
        EXPECT_EQ(Work, work);
    }
}

TEST(Format, ThirtySixSectorsSkewByFive) {
    formatReady(Drive2880K, fdct::make288(), 36, FdcRate1M, 0x53);
    SkewedFormat = true;
    formatSide(0, 0, 0);
    ASSERT_EQ(FdcStatus, FdcOk);
    EXPECT_EQ(StartSector, 32);
    EXPECT_EQ(onDisk(0, 0), rotated(32, 36));
    fdcSeek(0, 1);
    formatSide(0, 1, 0);
    EXPECT_EQ(StartSector, 27);
}

TEST(Format, TwentyOneSectorsOfAnEighteenSectorFormatAreInterleaved) {
    formatReady(Drive1440K, fdct::make144(), 21, FdcRate500K, 0x0C);
    formatSide(0, 0, 0);
    ASSERT_EQ(FdcStatus, FdcOk);
    Bytes expect;
    for (int i = 0; i < 10; i++) {
        expect.push_back(uint8_t(1 + i));
        expect.push_back(uint8_t(12 + i));
    }
    expect.push_back(11);
    EXPECT_EQ(idList(21), expect);
    EXPECT_EQ(StartSector, 1);
}

TEST(Format, EighteenSectorsInTheTwelveDriveAreInterleavedFromTheTenth) {
    formatReady(Drive1200K, fdct::make12(), 18, FdcRate500K, 0x02);
    SkewedFormat = true; // starts at 15: the unrearranged order is 15..18, 1..14
    formatSide(0, 0, 0);
    Bytes plain = rotated(15, 18), expect;
    for (int i = 0; i < 9; i++) {
        expect.push_back(plain[i]);
        expect.push_back(plain[9 + i]);
    }
    EXPECT_EQ(idList(18), expect);
    EXPECT_EQ(StartSector, plain[9]);
}

TEST(Format, FormatThatEndsAbnormallyIsTriedFourTimes) {
    Diskette* d = fdct::make144();
    d->writeProtected = true;
    formatReady(Drive1440K, d, 18, FdcRate500K, 0x6C);
    clearTrace();
    formatSide(0, 0, 1);
    EXPECT_EQ(FdcStatus, FdcFormatFailed);
    EXPECT_EQ(commandsOf({0x4D}).size(), 4u);
    // the result says why: this one is reported as the write protection it is
    EXPECT_EQ(diskErrorMessage(diskErrorCode()), 42);
}
