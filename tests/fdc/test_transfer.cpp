// Track transfers: DMA programming, the phases of a cylinder and a side, retries and
// time-outs, the copy driver's source read with its fallback and its target write.
#include "driver_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace drv;

typedef std::vector<uint8_t> Bytes;

static std::vector<std::pair<uint16_t, uint8_t>> dmaWrites() {
    std::vector<std::pair<uint16_t, uint8_t>> w;
    for (auto& a : Trace)
        if (a.write && (a.port <= 0x0F || a.port == 0x81)) w.push_back({a.port, a.value});
    return w;
}

// The byte counts programmed into channel 2, one per phase.
static std::vector<int> dmaCounts() {
    std::vector<int> counts;
    auto w = dmaWrites();
    for (size_t i = 0; i + 1 < w.size(); i++)
        if (w[i].first == 0x05 && w[i + 1].first == 0x05) {
            counts.push_back((w[i].second | w[i + 1].second << 8) + 1);
            i++;
        }
    return counts;
}

static Diskette* withBadSector(int c, int h, int r) {
    Diskette* d = fdct::make144();
    findSector(d->tracks[c][h], uint8_t(c), uint8_t(h), uint8_t(r))->dataCrcError = true;
    return d;
}

TEST(Transfer, ProgramDmaMasksSetsModeAddressPageAndCountThenUnmasks) {
    ASSERT_TRUE(machine(Drive1440K, nullptr));
    TransferBuffer = 0x2000;
    DmaMode = DmaModeRead;
    clearTrace();
    programDma(0x1200, 0x2400);
    std::vector<std::pair<uint16_t, uint8_t>> expect = {
        {0x0A, 0x06}, {0x0B, 0x46}, {0x0C, 0x00}, {0x04, 0x00}, {0x04, 0x12},
        {0x81, 0x02}, {0x0C, 0x00}, {0x05, 0xFF}, {0x05, 0x23}, {0x0A, 0x02}};
    EXPECT_EQ(dmaWrites(), expect);
    EXPECT_TRUE(pcInterruptsEnabled());
}

TEST(Transfer, CylinderReadRunsItsPhasesFromAnyStartSector) {
    for (uint8_t s : {1, 7, 18}) {
        ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
        geometry(18, 80, FdcRate500K);
        ASSERT_TRUE(ready());
        fdcSeek(0, 5);
        fillBuffer(0xEE);
        DmaMode = DmaModeRead;
        OverlapWork = true;
        StartSector = s;
        clearTrace();
        transferCylinder(0, 5);
        ASSERT_EQ(FdcStatus, FdcOk) << int(s);
        std::vector<Bytes> expect = {{0xE6, 0x00, 5, 0, s, 2, 18, 0x1B, 0xFF},
                                     {0xE6, 0x04, 5, 1, 1, 2, 18, 0x1B, 0xFF}};
        std::vector<int> counts = {(18 - s + 1) * 512, 18 * 512};
        std::vector<std::string> work = {"progress 0 5/80 c14", "counter 0 5.0", "counter 0 5.1",
                                         "put"};
        std::vector<size_t> storeAt = {2}; // during phase 2
        if (s > 1) {
            expect.push_back({0xE6, 0x00, 5, 0, 1, 2, 18, 0x1B, 0xFF});
            counts.push_back((s - 1) * 512);
            work.push_back("counter 0 5.0");
        }
        EXPECT_EQ(commands(), expect) << int(s);
        EXPECT_EQ(dmaCounts(), counts) << int(s);
        EXPECT_EQ(Work, work) << int(s);
        EXPECT_EQ(StoreAt, storeAt) << int(s);
        for (int h = 0; h < 2; h++)
            for (int r = 1; r <= 18; r++)
                EXPECT_TRUE(holds(5, h, r, 18)) << int(s) << " " << h << " " << r;
    }
}

TEST(Transfer, SideTransferDoesTheStoreStepInItsLongerPhase) {
    struct Case {
        uint8_t start;
        size_t phase; // the phase the store step ran in
    };
    for (Case k : {Case{1, 1}, Case{9, 1}, Case{10, 2}, Case{12, 2}, Case{18, 2}}) {
        ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
        geometry(18, 80, FdcRate500K);
        ASSERT_TRUE(ready());
        fdcSeek(0, 2);
        DmaMode = DmaModeRead;
        OverlapWork = true;
        StartSector = k.start;
        clearTrace();
        transferSide(0, 2, 0);
        ASSERT_EQ(FdcStatus, FdcOk);
        EXPECT_EQ(Work, (std::vector<std::string>{"progress 0 2/80 c14", "counter 0 2.0", "put"}))
            << int(k.start);
        EXPECT_EQ(StoreAt, (std::vector<size_t>{k.phase})) << int(k.start);
        auto c = commands();
        ASSERT_EQ(c.size(), k.start > 1 ? 2u : 1u);
        EXPECT_EQ(c[0], (Bytes{0x66, 0x00, 2, 0, k.start, 2, 18, 0x1B, 0xFF}));
        for (int r = 1; r <= 18; r++)
            EXPECT_TRUE(holds(2, 0, r, 18)) << int(k.start) << " " << r;
    }
    // side 1 draws only its counter and leaves the store alone
    clearTrace();
    StartSector = 5;
    transferSide(0, 2, 1);
    EXPECT_EQ(Work, (std::vector<std::string>{"counter 0 2.1"}));
}

TEST(Transfer, AbnormalEndsAreTriedFourTimesAndTimeOutsOnce) {
    ASSERT_TRUE(machine(Drive1440K, withBadSector(0, 1, 4)));
    geometry(18, 80, FdcRate500K);
    ASSERT_TRUE(ready());
    clearTrace();
    readSector(0, 0, 1, 4);
    EXPECT_EQ(FdcStatus, FdcAbnormal);
    EXPECT_EQ(commandsOf({0x66}).size(), 4u);
    EXPECT_EQ(diskErrorCode(), 0x10);
    EXPECT_EQ(diskErrorMessage(diskErrorCode()), 46);

    // no diskette: no index pulses, the command waits; one second, one attempt
    ASSERT_TRUE(machine(Drive1440K, nullptr));
    geometry(18, 80, FdcRate500K);
    restorePosition(0, 0, 500);
    selectDriveParameters(0);
    clearTrace();
    uint64_t t0 = pcNow();
    readSector(0, 0, 0, 1);
    EXPECT_EQ(FdcStatus, FdcTimeOut);
    EXPECT_EQ(commandsOf({0x66}).size(), 1u);
    EXPECT_GE(pcNow() - t0, 1000 * Ms);
    EXPECT_LT(pcNow() - t0, 1100 * Ms);
    EXPECT_EQ(diskErrorMessage(diskErrorCode()), 49);
}

TEST(Transfer, BootSectorReadIsASingleAttemptIntoAClearedSector) {
    ASSERT_TRUE(machine(Drive1440K, withBadSector(0, 0, 1)));
    geometry(18, 80, FdcRate500K);
    ASSERT_TRUE(ready());
    fillBuffer(0x55, 1024);
    clearTrace();
    readBootSector(0);
    EXPECT_EQ(FdcStatus, FdcAbnormal);
    EXPECT_EQ(commandsOf({0x66}).size(), 1u);
    EXPECT_EQ(buffer()[511], fdct::pattern(0, 0, 1, 511)); // a CRC error still delivers data
    EXPECT_EQ(buffer()[512], 0x55);                        // nothing beyond the sector
}

TEST(Transfer, SourceCylinderWithABadSectorFallsBackAndIgnoreReadsTheRest) {
    ASSERT_TRUE(machine(Drive1440K, withBadSector(2, 0, 5)));
    geometry(18, 80, FdcRate500K);
    ASSERT_TRUE(ready());
    fdcSeek(0, 2);
    fillBuffer(0xEE);
    StartSector = 1;
    Answers = {Ignore};
    readSourceCylinder(0, 2);
    EXPECT_EQ(FdcStatus, FdcOk);
    EXPECT_FALSE(AbortRequested);
    EXPECT_EQ(Boxes, (std::vector<uint8_t>{46}));
    // Every sector read one by one, sector 5 of side 0 as it came (a CRC error still delivers
    // its data). Side 1, which the failed cylinder transfer never reached, is read too: left
    // alone it would hold whatever the buffer held before.
    for (int r = 1; r <= 18; r++) {
        EXPECT_TRUE(holds(2, 0, r, 18)) << r;
        EXPECT_TRUE(holds(2, 1, r, 18)) << r;
    }
}

TEST(Transfer, SourceCylinderRetriedAfterAnErrorBoxThenRead) {
    ASSERT_TRUE(machine(Drive1440K, withBadSector(2, 1, 9)));
    geometry(18, 80, FdcRate500K);
    ASSERT_TRUE(ready());
    fdcSeek(0, 2);
    StartSector = 3;
    Answers = {Retry, Retry};
    readSourceCylinder(0, 2);
    // the bad sector fails every time; after the retries the default answer aborts
    EXPECT_TRUE(AbortRequested);
    EXPECT_EQ(Boxes, (std::vector<uint8_t>{46, 46, 46}));
    // the store step ran even though the transfer failed before its phase ended normally
    EXPECT_NE(std::find(Work.begin(), Work.end(), "put"), Work.end());
}

TEST(Transfer, SourceTimeOutGoesToTheBoxAtOnce) {
    ASSERT_TRUE(machine(Drive1440K, nullptr));
    geometry(18, 80, FdcRate500K);
    restorePosition(0, 0, 500);
    selectDriveParameters(0);
    clearTrace();
    readSourceCylinder(0, 0);
    EXPECT_EQ(Boxes, (std::vector<uint8_t>{49}));
    EXPECT_TRUE(AbortRequested);
    EXPECT_EQ(commandsOf({0xE6}).size(), 1u);
    EXPECT_TRUE(commandsOf({0x66}).empty()); // no sector-by-sector reading after a time-out
}

// --- writing --------------------------------------------------------------------------------

static void targetReady(Diskette* disk) {
    ASSERT_TRUE(machine(Drive1440K, disk));
    geometry(18, 80, FdcRate500K);
    nominalSectorsPerTrack = 18;
    formatGap = 0x6C;
    ASSERT_TRUE(ready(1));
}

static void fillPattern(int c) {
    for (int h = 0; h < 2; h++)
        for (int r = 1; r <= 18; r++)
            for (int i = 0; i < 512; i++)
                *buffer(uint16_t((h * 18 + r - 1) * 512 + i)) =
                    uint8_t(fdct::pattern(c, h, r, i) ^ 0x5A);
}

static bool diskHolds(int c, int h, int r) {
    SectorRecord* s =
        findSector(DriveDiskette[0]->tracks[c][h], uint8_t(c), uint8_t(h), uint8_t(r));
    if (!s || s->data.size() != 512) return false;
    for (int i = 0; i < 512; i++)
        if (s->data[i] != uint8_t(fdct::pattern(c, h, r, i) ^ 0x5A)) return false;
    return true;
}

TEST(Transfer, WriteProtectedTargetIsReportedAtOnceAndFormattingStaysOff) {
    Diskette* d = fdct::make144();
    d->writeProtected = true;
    targetReady(d);
    fdcSeek(0, 1);
    StartSector = 4;
    writeTargetCylinder(0, 1, true);
    EXPECT_EQ(Boxes, (std::vector<uint8_t>{42}));
    EXPECT_TRUE(AbortRequested);
    EXPECT_FALSE(FormatTarget);
    EXPECT_FALSE(TargetSideBySide);
}

TEST(Transfer, FailingPlainWriteSwitchesToFormattingForTheRestOfTheRun) {
    Diskette* d = fdct::make144();
    for (int h = 0; h < 2; h++)
        d->tracks[3][h] = Track{}; // never formatted: nothing to write into
    targetReady(d);
    for (uint8_t c = 3; c <= 4; c++) {
        fdcSeek(0, c);
        fillPattern(c);
        StartSector = 7;
        clearTrace();
        writeTargetCylinder(0, c, true);
        EXPECT_EQ(FdcStatus, FdcOk) << int(c);
        EXPECT_TRUE(Boxes.empty()) << int(c); // silently
        EXPECT_TRUE(FormatTarget);
        EXPECT_TRUE(TargetSideBySide);
        // both sides formatted and written side by side, on the failing cylinder and after it
        auto formats = commandsOf({0x4D});
        ASSERT_EQ(formats.size(), 2u) << int(c);
        EXPECT_EQ(formats[0][1], 0x00);
        EXPECT_EQ(formats[1][1], 0x04);
        EXPECT_EQ(commandsOf({0x45}).size(), 2u) << int(c);
        for (int h = 0; h < 2; h++)
            for (int r = 1; r <= 18; r++)
                EXPECT_TRUE(diskHolds(c, h, r)) << int(c) << " " << h << " " << r;
    }
}

TEST(Transfer, VerificationReadsBackFromTheNextStartSector) {
    struct Case {
        uint8_t start, verifyFrom;
    };
    for (Case k : {Case{18, 1}, Case{5, 6}, Case{1, 2}}) {
        targetReady(fdct::make144());
        VerifyWrites = true;
        fdcSeek(0, 6);
        fillPattern(6);
        StartSector = k.start;
        clearTrace();
        writeTargetCylinder(0, 6, true);
        ASSERT_EQ(FdcStatus, FdcOk);
        auto writes = commandsOf({0xC5});
        auto reads = commandsOf({0xE6});
        ASSERT_FALSE(writes.empty());
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(writes[0][4], k.start);
        EXPECT_EQ(reads[0][4], k.verifyFrom) << int(k.start);
        EXPECT_EQ(StartSector, k.verifyFrom);
        EXPECT_EQ(DmaMode, DmaModeRead);
        EXPECT_FALSE(OverlapWork);
        // the write fetched the next cylinder while it ran, the read-back did no store work
        EXPECT_EQ(std::count(Work.begin(), Work.end(), "get"), 1);
        for (int r = 1; r <= 18; r++)
            EXPECT_TRUE(diskHolds(6, 1, r)) << r;
    }
}

TEST(Transfer, UnplannedCylinderOnlyMovesTheTargetPanelUnlessItIsFormatted) {
    targetReady(fdct::make144());
    clearTrace();
    writeTargetCylinder(0, 9, false);
    EXPECT_EQ(FdcStatus, FdcOk);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(Work, (std::vector<std::string>{"progress 1 9/80 c14", "counter 1 9.0"}));

    // side by side with formatting and verification, it is still formatted and read back
    FormatTarget = TargetSideBySide = VerifyWrites = true;
    fdcSeek(0, 9);
    clearTrace();
    writeTargetCylinder(0, 9, false);
    EXPECT_EQ(FdcStatus, FdcOk);
    EXPECT_EQ(commandsOf({0x4D}).size(), 2u);
    EXPECT_TRUE(commandsOf({0x45}).empty());
    EXPECT_EQ(commandsOf({0x66}).size() >= 2, true);
}
