// The floppy controller, its DMA channel and its drives, driven through the ports.
#include "tests/pc/floppy/fdc_test_util.h"

#include "pc/bios/bios.h"
#include "pc/core/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace fdct;

namespace {

using Bytes = std::vector<uint8_t>;

const uint64_t Rev300 = 200 * Ms;

// FORMAT TRACK's ID bytes at a linear address: C H R N for each sector in the order given.
void putIds(uint32_t linear, uint8_t c, uint8_t h, const std::vector<uint8_t>& order) {
    uint8_t* m = pcMemory(uint16_t(linear >> 4), uint16_t(linear & 15));
    for (size_t i = 0; i < order.size(); i++) {
        m[i * 4] = c;
        m[i * 4 + 1] = h;
        m[i * 4 + 2] = order[i];
        m[i * 4 + 3] = 2;
    }
}

// --- reset, identification, invalid commands ------------------------------------------------

TEST(FdcReset, InterruptsThenAnswersFourSenseInterruptStatus) {
    ASSERT_TRUE(powerOn());
    pcOut8(0x3F2, 0x08);
    EXPECT_EQ(msr(), 0x00); // held in reset: no RQM
    IrqSeen = false;
    pcOut8(0x3F2, 0x0C);
    uint64_t released = pcNow();
    ASSERT_TRUE(waitIrq(Ms));
    EXPECT_LE(pcNow() - released, Profile::FdcResetInterrupt + 10'000);
    for (uint8_t d = 0; d < 4; d++)
        EXPECT_EQ(senseInterrupt(), (Bytes{uint8_t(0xC0 + d), 0}));
    EXPECT_EQ(senseInterrupt(), Bytes{0x80}); // nothing left: invalid
}

TEST(FdcReset, DsrResetDoesTheSame) {
    ASSERT_TRUE(powerOn());
    IrqSeen = false;
    pcOut8(0x3F4, 0x80);
    ASSERT_TRUE(waitIrq(Ms));
    for (uint8_t d = 0; d < 4; d++)
        EXPECT_EQ(senseInterrupt(), (Bytes{uint8_t(0xC0 + d), 0}));
}

TEST(FdcReset, InterruptWaitsForTheDmaIrqGate) {
    ASSERT_TRUE(powerOn());
    pcOut8(0x3F2, 0x00);
    pcOut8(0x3F2, 0x04); // reset released with the gate closed
    IrqSeen = false;
    EXPECT_FALSE(waitIrq(10 * Ms));
    pcOut8(0x3F2, 0x0C); // the pending interrupt reaches IRQ 6 once the gate opens
    EXPECT_TRUE(waitIrq(Ms));
}

TEST(FdcReset, PollingOffByConfigureMeansNoResetInterrupt) {
    ASSERT_TRUE(powerOn());
    ASSERT_TRUE(send({0x13, 0x00, 0x10, 0x00})); // POLL = 1: polling disabled
    ASSERT_TRUE(send({0x94}));                   // LOCK keeps it over a software reset
    EXPECT_EQ(result(), Bytes{0x10});
    pcOut8(0x3F2, 0x08);
    pcOut8(0x3F2, 0x0C);
    EXPECT_FALSE(waitIrq(10 * Ms));
}

TEST(FdcCommands, ImmediateAnswers) {
    ASSERT_TRUE(powerOn());
    struct Case {
        Bytes command, expected;
    } cases[] = {
        {{0x10}, {0x90}}, // VERSION
        {{0x18}, {0x80}}, // not a command
        {{0x08}, {0x80}}, // SENSE INTERRUPT STATUS with nothing pending
        {{0x14}, {0x00}}, // LOCK off
        {{0x94}, {0x10}}, // LOCK on
    };
    for (const Case& c : cases) {
        IrqSeen = false;
        for (uint8_t b : c.command)
            ASSERT_TRUE(sendByte(b));
        EXPECT_EQ(result(), c.expected) << int(c.command[0]);
    }
}

// Bits the chip does not decode for a command change nothing: FORMAT TRACK as CDh, WRITE DATA
// with SK, READ ID with MT, READ TRACK with MT and SK.
TEST(FdcCommands, OptionBitsACommandDoesNotTakeAreIgnored) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    Bytes id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    ASSERT_TRUE(send({0xCA, 0x00}));
    ASSERT_TRUE(waitIrq());
    Bytes r = result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x00);
    EXPECT_EQ(r[3], 0);
    memset(pcMemory(0x4000, 0), 0x3C, 512);
    dma(0x4A, 0x40000, 512);
    EXPECT_EQ(dataCommand(0x65, 0, 0, 0, 0, 7, 18), (Bytes{0x00, 0, 0, 0, 0, 8, 2}));
    EXPECT_EQ(findSector(DriveDiskette[0]->tracks[0][0], 0, 0, 7)->data[5], 0x3C);
    dma(0x46, 0x20000, 2 * 512);
    r = dataCommand(0xE2, 0, 0, 0, 0, 1, 18);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0] & 0xC0, 0x00);
    EXPECT_EQ(r[0] & 0x04, 0x00); // still on head 0: MT is not taken
    seek(0, 4);
    putIds(0x40000, 4, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    dma(0x4A, 0x40000, 9 * 4);
    ASSERT_TRUE(send({0xCD, 0x04, 0x02, 9, 0x54, 0xE5}));
    ASSERT_TRUE(waitIrq(2 * Second));
    r = result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x04);
    const Track& t = DriveDiskette[0]->tracks[4][1];
    ASSERT_EQ(t.sectors.size(), 9u);
    EXPECT_EQ(t.sectors[8].r, 9);
    EXPECT_EQ(t.sectors[8].data[0], 0xE5);
}

TEST(FdcCommands, DumpregShowsSpecifyPerpendicularAndCylinders) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    seek(0, 12);
    ASSERT_TRUE(send({0x12, 0x03}));
    ASSERT_TRUE(send({0x0E}));
    Bytes r = result();
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0], 12);
    EXPECT_EQ(r[4], 0xDF);
    EXPECT_EQ(r[5], 0x02); // HLT 1, DMA mode
    EXPECT_EQ(r[7] & 0x03, 0x03);
    EXPECT_EQ(r[8], 0x20); // EFIFO set (FIFO off), polling on
    // SC of a FORMAT TRACK lands in the same register as EOT.
    dma(0x4A, 0x40000, 9 * 4);
    ASSERT_TRUE(send({0x4D, 0x00, 0x02, 9, 0x54, 0xF6}));
    ASSERT_TRUE(waitIrq(2 * Second));
    result();
    ASSERT_TRUE(send({0x0E}));
    r = result();
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[6], 9);
}

TEST(FdcCommands, RqmDropsWhileTheControllerTakesEachByte) {
    ASSERT_TRUE(powerOn());
    ASSERT_EQ(msr() & 0xC0, 0x80);
    pcOut8(0x3F5, 0x03);
    EXPECT_EQ(msr(), 0x10); // busy, byte not yet taken
    pcOut8(0x3F5, 0xDF);    // written too early: lost, as on the chip
    pollUntil([] { return (msr() & 0x80) != 0; }, Ms);
    EXPECT_EQ(msr(), 0x90);
}

// --- seek, recalibrate, drive status --------------------------------------------------------

TEST(FdcSeek, StepsAtTheSpecifyRateScaledByTheDataRate) {
    struct Case {
        uint8_t rateCode;
        uint64_t perStep;
    } cases[] = {{0, 3 * Ms}, {2, 6 * Ms}, {1, 5 * Ms}, {3, 1'500'000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ready(Drive2880K, make144(), c.rateCode));
        uint64_t t0 = pcNow();
        ASSERT_TRUE(send({0x0F, 0x00, 40}));
        pollUntil([] { return (msr() & 0x80) != 0; }, Ms);
        EXPECT_EQ(msr() & 0x11, 0x01); // drive 0 busy seeking, the controller free
        ASSERT_TRUE(waitIrq());
        uint64_t took = pcNow() - t0;
        EXPECT_GE(took, 40 * c.perStep);
        EXPECT_LE(took, 40 * c.perStep + 100'000);
        EXPECT_EQ(msr() & 0x0F, 0);
        EXPECT_EQ(senseInterrupt(), (Bytes{0x20, 40}));
        EXPECT_EQ(driveCylinder(0), 40);
    }
}

TEST(FdcSeek, SeekStatusReadsHeadZeroWhicheverHeadTheCommandNamed) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    EXPECT_EQ(seek(0, 5, 1), (Bytes{0x20, 5}));
    struct Case {
        uint8_t command, headAndDrive, steps;
        Bytes expected;
    } cases[] = {
        {0xCF, 0x04, 3, {0x20, 8}}, // RELATIVE SEEK in, head 1
        {0x8F, 0x04, 6, {0x20, 2}}, // and out
        {0x8F, 0x00, 1, {0x20, 1}}, // head 0
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(send({c.command, c.headAndDrive, c.steps}));
        ASSERT_TRUE(waitIrq());
        EXPECT_EQ(senseInterrupt(), c.expected) << int(c.command) << " " << int(c.headAndDrive);
    }
    EXPECT_EQ(driveCylinder(0), 1);
}

TEST(FdcRecalibrate, StepLimitOf79) {
    struct Case {
        uint8_t from;
        Bytes firstAnswer;
        uint8_t cylinderAfter;
    } cases[] = {
        {79, {0x20, 0}, 0},
        {83, {0x70, 0}, 4}, // not at track 0: SE and EC with abnormal termination
        {85, {0x70, 0}, 6},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ready(Drive1440K, make144(), 0));
        seek(0, c.from);
        ASSERT_EQ(driveCylinder(0), c.from);
        EXPECT_EQ(recalibrate(0), c.firstAnswer) << int(c.from);
        EXPECT_EQ(driveCylinder(0), c.cylinderAfter);
        EXPECT_EQ(recalibrate(0), (Bytes{0x20, 0}));
        EXPECT_EQ(driveCylinder(0), 0);
    }
}

TEST(FdcRecalibrate, NoDriveNeverFindsTrackZero) {
    ASSERT_TRUE(powerOn(Drive1440K, DriveNone));
    ASSERT_TRUE(reset(0));
    EXPECT_EQ(recalibrate(1), (Bytes{0x71, 0}));
}

TEST(FdcSeek, HeadStopsAtTheLastPhysicalTrack) {
    ASSERT_TRUE(ready(Drive360K, make360(), 2));
    EXPECT_EQ(seek(0, 60), (Bytes{0x20, 60}));
    EXPECT_EQ(driveCylinder(0), Profile::LastTrack40);
}

TEST(FdcSeek, DoubleSteppingFindsCylinderCAtPhysical2C) {
    ASSERT_TRUE(ready(Drive1200K, make360(), 1)); // 360 KB medium at 300 kbit/s in 360 rpm
    EXPECT_EQ(seek(0, 20), (Bytes{0x20, 20}));
    EXPECT_EQ(driveCylinder(0), 20);
    Bytes id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[0], 0x00);
    EXPECT_EQ(id[3], 10); // logical cylinder 10
    seek(0, 21);          // between two wide tracks
    id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[0], 0x40);
    EXPECT_EQ(id[1], 0x01);
    // Without double stepping, the same medium in a 360 KB drive: cylinder c at c.
    ASSERT_TRUE(ready(Drive360K, make360(), 2));
    seek(0, 10);
    id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[3], 10);
}

TEST(FdcSenseDriveStatus, St3) {
    struct Case {
        bool protect;
        uint8_t cylinder, head, expected;
    } cases[] = {{false, 0, 0, 0x38}, {true, 0, 1, 0x7C}, {false, 3, 0, 0x28}, {true, 3, 0, 0x68}};
    for (const Case& c : cases) {
        Diskette* d = make144();
        d->writeProtected = c.protect;
        ASSERT_TRUE(ready(Drive1440K, d, 0));
        seek(0, c.cylinder);
        ASSERT_TRUE(send({0x04, uint8_t(c.head << 2)}));
        EXPECT_EQ(result(), Bytes{c.expected});
    }
}

TEST(FdcDiskChange, SetByEjectClearedByAStepWithADisketteInside) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    seek(0, 1);
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0);
    delete driveEject(0);
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0x80);
    seek(0, 2); // a step without a diskette does not clear it
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0x80);
    ASSERT_TRUE(driveInsert(0, make144()));
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0x80);
    seek(0, 2); // no step pulse: still set
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0x80);
    seek(0, 3);
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0);
}

// The select line follows the DOR, and only while the drive's motor bit is set: with the motor
// off a seek counts its steps but the head stays, RECALIBRATE finds no track 0, and DIR shows
// no disk change. With another drive selected, that drive gets the pulses.
TEST(FdcSelect, ADriveWhoseMotorBitIsOffIsNotSelected) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    EXPECT_EQ(seek(0, 5), (Bytes{0x20, 5}));
    pcOut8(0x3F2, 0x0C); // drive 0 named, its motor off
    EXPECT_EQ(seek(0, 9), (Bytes{0x20, 9}));
    EXPECT_EQ(driveCylinder(0), 5);
    EXPECT_EQ(recalibrate(0), (Bytes{0x70, 0}));
    EXPECT_EQ(driveCylinder(0), 5);
    // the disk-change line of a drive not selected does not reach DIR
    delete driveEject(0);
    ASSERT_TRUE(driveInsert(0, make144()));
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0);
    pcOut8(0x3F2, 0x1C);
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0x80);
    EXPECT_EQ(recalibrate(0), (Bytes{0x20, 0}));
    EXPECT_EQ(driveCylinder(0), 0);
    EXPECT_EQ(pcIn8(0x3F7) & 0x80, 0);
}

TEST(FdcSelect, StepPulsesGoToTheDriveTheDorSelects) {
    ASSERT_TRUE(powerOn(Drive1440K, Drive1440K));
    ASSERT_TRUE(driveInsert(0, make144()));
    ASSERT_TRUE(driveInsert(1, make144()));
    ASSERT_TRUE(reset(0));
    motorOn(1);
    EXPECT_EQ(seek(0, 7), (Bytes{0x20, 7})); // the command names drive 0
    EXPECT_EQ(driveCylinder(0), 0);
    EXPECT_EQ(driveCylinder(1), 7);
    // drive 1's motor on but drive 0 named: nothing is selected
    pcOut8(0x3F2, 0x2C);
    EXPECT_EQ(recalibrate(1), (Bytes{0x71, 0}));
    EXPECT_EQ(driveCylinder(1), 7);
    motorOn(1);
    EXPECT_EQ(recalibrate(1), (Bytes{0x21, 0}));
    EXPECT_EQ(driveCylinder(1), 0);
}

// --- reading: status bytes for each condition ------------------------------------------------

struct ReadCase {
    const char* name;
    std::function<void(Track&)> damage; // on cylinder 0 of the head read
    uint8_t command, head, r, eot;
    uint32_t count; // DMA bytes
    Bytes expected; // ST0 ST1 ST2 C H R N
};

TEST(FdcRead, ResultBytesForEachCondition) {
    const ReadCase cases[] = {
        {"normal end at terminal count", nullptr, 0x46, 0, 3, 18, 1024, {0x00, 0, 0, 0, 0, 5, 2}},
        {"terminal count on EOT", nullptr, 0x46, 0, 17, 18, 1024, {0x00, 0, 0, 1, 0, 1, 2}},
        {"EOT without terminal count", nullptr, 0x46, 0, 17, 18, 4096, {0x40, 0x80, 0, 1, 0, 1, 2}},
        {"multi-track onto head 1", nullptr, 0xC6, 0, 18, 18, 1024, {0x04, 0, 0, 0, 1, 2, 2}},
        {"head 1", nullptr, 0x46, 1, 3, 18, 1024, {0x04, 0, 0, 0, 1, 5, 2}},
        {"multi-track from head 1 onto the next cylinder",
         nullptr,
         0xC6,
         1,
         18,
         18,
         512,
         {0x04, 0, 0, 1, 0, 1, 2}},
        {"CRC error in data on head 1",
         [](Track& t) { t.sectors[0].dataCrcError = true; },
         0x46,
         1,
         1,
         18,
         512,
         {0x44, 0x20, 0x20, 0, 1, 1, 2}},
        {"sector not found", nullptr, 0x46, 0, 19, 19, 512, {0x40, 0x04, 0, 0, 0, 19, 2}},
        {"wrong cylinder",
         [](Track& t) {
             for (auto& s : t.sectors)
                 s.c = 5;
         },
         0x46,
         0,
         1,
         18,
         512,
         {0x40, 0x04, 0x10, 0, 0, 1, 2}},
        {"bad cylinder",
         [](Track& t) {
             for (auto& s : t.sectors)
                 s.c = 0xFF;
         },
         0x46,
         0,
         1,
         18,
         512,
         {0x40, 0x04, 0x12, 0, 0, 1, 2}},
        {"unformatted track",
         [](Track& t) { t = Track(); },
         0x46,
         0,
         1,
         18,
         512,
         {0x40, 0x01, 0, 0, 0, 1, 2}},
        {"CRC error in ID",
         [](Track& t) { t.sectors[0].idCrcError = true; },
         0x46,
         0,
         1,
         18,
         512,
         {0x40, 0x20, 0x00, 0, 0, 1, 2}},
        {"CRC error in data",
         [](Track& t) { t.sectors[0].dataCrcError = true; },
         0x46,
         0,
         1,
         18,
         512,
         {0x40, 0x20, 0x20, 0, 0, 1, 2}},
        {"missing data address mark",
         [](Track& t) {
             t.sectors[0].noData = true;
             t.sectors[0].data.clear();
         },
         0x46,
         0,
         1,
         18,
         512,
         {0x40, 0x01, 0x01, 0, 0, 1, 2}},
        {"deleted mark without SK",
         [](Track& t) { t.sectors[1].deleted = true; },
         0x46,
         0,
         1,
         18,
         1536,
         {0x40, 0x00, 0x40, 0, 0, 2, 2}},
        {"deleted mark skipped with SK",
         [](Track& t) { t.sectors[1].deleted = true; },
         0x66,
         0,
         1,
         18,
         1024,
         {0x00, 0x00, 0x40, 0, 0, 4, 2}},
        {"READ DELETED DATA of a deleted sector",
         [](Track& t) { t.sectors[0].deleted = true; },
         0x4C,
         0,
         1,
         18,
         512,
         {0x00, 0x00, 0x00, 0, 0, 2, 2}},
        {"READ DELETED DATA of a normal sector",
         nullptr,
         0x4C,
         0,
         1,
         18,
         512,
         {0x40, 0x00, 0x40, 0, 0, 1, 2}},
        {"FM command on an MFM track", nullptr, 0x06, 0, 1, 18, 512, {0x40, 0x01, 0, 0, 0, 1, 2}},
    };
    for (const ReadCase& c : cases) {
        Diskette* d = make144();
        if (c.damage) c.damage(d->tracks[0][c.head]);
        ASSERT_TRUE(ready(Drive1440K, d, 0));
        dma(0x46, 0x20000, c.count);
        Bytes r = dataCommand(c.command, 0, c.head, 0, c.head, c.r, c.eot);
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

TEST(FdcRead, DataLandsInMemoryAndSkippedSectorsAreNotTransferred) {
    Diskette* d = make144();
    d->tracks[0][0].sectors[1].deleted = true; // sector 2
    ASSERT_TRUE(ready(Drive1440K, d, 0));
    memset(pcMemory(0x2000, 0), 0xEE, 2048);
    dma(0x46, 0x20000, 1024);
    Bytes r = dataCommand(0x66, 0, 0, 0, 0, 1, 18);
    ASSERT_EQ(r.size(), 7u);
    const uint8_t* m = pcMemory(0x2000, 0);
    EXPECT_EQ(m[0], pattern(0, 0, 1, 0));
    EXPECT_EQ(m[511], pattern(0, 0, 1, 511));
    EXPECT_EQ(m[512], pattern(0, 0, 3, 0)); // sector 3 follows sector 1 in the buffer
    EXPECT_EQ(m[1024], 0xEE);               // nothing past the terminal count
}

TEST(FdcRead, MultiTrackReadsBothSidesInOrder) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    seek(0, 7);
    dma(0x46, 0x30000, 36 * 512);
    Bytes r = dataCommand(0xE6, 0, 0, 7, 0, 1, 18);
    EXPECT_EQ(r, (Bytes{0x04, 0, 0, 8, 0, 1, 2}));
    const uint8_t* m = pcMemory(0x3000, 0);
    EXPECT_EQ(m[17 * 512 + 5], pattern(7, 0, 18, 5));
    EXPECT_EQ(m[18 * 512 + 5], pattern(7, 1, 1, 5));
    EXPECT_EQ(m[35 * 512 + 511], pattern(7, 1, 18, 511));
}

TEST(FdcRead, DataRateMustMatchTheTrackInThisDrive) {
    struct Case {
        const char* name;
        DriveKind kind;
        std::function<Diskette*()> disk;
        uint8_t rateCode, sectors;
        uint8_t st0;
    } cases[] = {
        {"1.44 MB at 500", Drive1440K, make144, 0, 18, 0x00},
        {"1.44 MB at 250", Drive1440K, make144, 2, 18, 0x40},
        {"720 KB at 250", Drive1440K, make720, 2, 9, 0x00},
        {"720 KB at 500", Drive1440K, make720, 0, 9, 0x40},
        {"720 KB at 300", Drive1440K, make720, 1, 9, 0x40},
        {"1.44 MB in a 720 KB drive", Drive720K, make144, 0, 18, 0x40},
        {"2.88 MB in a 1.44 MB drive", Drive1440K, make288, 3, 36, 0x40},
        {"2.88 MB in a 2.88 MB drive", Drive2880K, make288, 3, 36, 0x00},
        {"360 KB in a 1.2 MB drive at 300", Drive1200K, make360, 1, 9, 0x00},
        {"360 KB in a 1.2 MB drive at 250", Drive1200K, make360, 2, 9, 0x40},
        {"1.2 MB at 500", Drive1200K, make12, 0, 15, 0x00},
        {"1.2 MB in a 1.44 MB drive", Drive1440K, make12, 0, 15, 0x40},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ready(c.kind, c.disk(), c.rateCode));
        dma(0x46, 0x20000, 512);
        Bytes r = dataCommand(0x66, 0, 0, 0, 0, 1, c.sectors);
        ASSERT_EQ(r.size(), 7u) << c.name;
        EXPECT_EQ(r[0], c.st0) << c.name;
        if (c.st0) {
            EXPECT_EQ(r[1], 0x01) << c.name; // no address mark found at this rate
        }
    }
}

TEST(FdcRead, MissingSectorIsReportedAfterTwoIndexPulses) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    dma(0x46, 0x20000, 512);
    uint64_t t0 = pcNow();
    Bytes r = dataCommand(0x66, 0, 0, 0, 0, 30, 30);
    uint64_t took = pcNow() - t0;
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[1], 0x04);
    EXPECT_GT(took, Rev300);
    EXPECT_LE(took, 2 * Rev300 + Ms);
}

TEST(FdcRead, OverrunWhenTheDmaChannelIsMasked) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    dma(0x46, 0x20000, 512);
    pcOut8(0x0A, 0x06);
    EXPECT_EQ(dataCommand(0x66, 0, 0, 0, 0, 1, 18), (Bytes{0x40, 0x10, 0, 0, 0, 1, 2}));
}

TEST(FdcRead, WaitsForADisketteAndCompletesOnceOneIsInserted) {
    ASSERT_TRUE(ready(Drive1440K, nullptr, 0));
    dma(0x46, 0x20000, 512);
    // Sector 10: the sectors just after the index pass before the spindle is at speed, within
    // the two index pulses that the spin-up brings.
    ASSERT_TRUE(send({0x66, 0x00, 0, 0, 10, 2, 18, 0x1B, 0xFF}));
    EXPECT_FALSE(waitIrq(3 * Second)); // no index pulses: no time-out inside the controller
    EXPECT_EQ(msr() & 0x10, 0x10);
    EXPECT_TRUE(driveBusy(0));
    ASSERT_TRUE(driveInsert(0, make144()));
    uint64_t inserted = pcNow();
    ASSERT_TRUE(waitIrq(2 * Second));
    EXPECT_EQ(result(), (Bytes{0x00, 0, 0, 0, 0, 11, 2}));
    // Not before the diskette is up to speed.
    EXPECT_GE(pcNow() - inserted, Profile::MotorSpinUp35);
}

TEST(FdcRead, MotorMustBeUpToSpeed) {
    ASSERT_TRUE(powerOn(Drive1440K, DriveNone));
    ASSERT_TRUE(driveInsert(0, make144()));
    ASSERT_TRUE(reset(0));
    motorOn(0);
    uint64_t on = pcNow();
    Bytes id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[0], 0x00);
    EXPECT_GE(pcNow() - on, Profile::MotorSpinUp35);
    EXPECT_LE(pcNow() - on, Profile::MotorSpinUp35 + Rev300);
    // Motor off: nothing turns, the command waits.
    pcOut8(0x3F2, 0x0C);
    ASSERT_TRUE(send({0x4A, 0x00}));
    EXPECT_FALSE(waitIrq(2 * Second));
}

TEST(FdcMotor, AResetPulseDoesNotStopTheDiskette) {
    struct Case {
        uint64_t off;
        uint64_t atLeast, atMost;
    } cases[] = {
        {0, 0, Rev300 + Ms}, // reset pulse only
        {250 * Ms, Profile::MotorSpinUp35 / 2 - Rev300, Profile::MotorSpinUp35 / 2 + Rev300 + Ms},
        {2 * Second, Profile::MotorSpinUp35, Profile::MotorSpinUp35 + Rev300 + Ms},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ready(Drive1440K, make144(), 0));
        ASSERT_EQ(readId(0, 0).size(), 7u);
        IrqSeen = false;
        pcOut8(0x3F2, 0x08); // motor off, reset
        pcAdvanceTo(pcNow() + c.off);
        pcOut8(0x3F2, 0x0C);
        ASSERT_TRUE(waitIrq());
        for (int i = 0; i < 4; i++)
            senseInterrupt();
        motorOn(0);
        uint64_t t0 = pcNow();
        Bytes id = readId(0, 0);
        ASSERT_EQ(id.size(), 7u);
        EXPECT_EQ(id[0], 0x00);
        EXPECT_GE(pcNow() - t0, c.atLeast) << c.off;
        EXPECT_LE(pcNow() - t0, c.atMost) << c.off;
    }
}

TEST(FdcMotor, ACommandWaitsWhileTheMotorIsOffAndGoesOnAfterwards) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    dma(0x46, 0x20000, 512);
    ASSERT_TRUE(send({0x66, 0x00, 0, 0, 10, 2, 18, 0x1B, 0xFF}));
    pcAdvanceTo(pcNow() + 2 * Ms);
    pcOut8(0x3F2, 0x0C);
    EXPECT_FALSE(waitIrq(3 * Second));
    motorOn(0);
    ASSERT_TRUE(waitIrq(2 * Second));
    EXPECT_EQ(result(), (Bytes{0x00, 0, 0, 0, 0, 11, 2}));
    EXPECT_EQ(*pcMemory(0x2000, 3), pattern(0, 0, 10, 3));
}

TEST(FdcMotor, TheDisketteKeepsItsAngleOverAResetPulse) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    Bytes before = readId(0, 0);
    ASSERT_EQ(before.size(), 7u);
    IrqSeen = false;
    pcOut8(0x3F2, 0x08);
    pcOut8(0x3F2, 0x0C);
    ASSERT_TRUE(waitIrq());
    for (int i = 0; i < 4; i++)
        senseInterrupt();
    motorOn(0);
    Bytes after = readId(0, 0);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after[5], before[5] % 18 + 1);
}

TEST(FdcVerify, ChecksWithoutTransferring) {
    struct Case {
        const char* name;
        uint8_t ecByte, scOrDtl;
        bool crcError;
        Bytes expected;
    } cases[] = {
        {"to EOT", 0x00, 0xFF, false, {0x00, 0, 0, 1, 0, 1, 2}},
        {"three sectors by EC", 0x80, 3, false, {0x00, 0, 0, 0, 0, 4, 2}},
        {"CRC error in data", 0x00, 0xFF, true, {0x40, 0x20, 0x20, 0, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        Diskette* d = make144();
        d->tracks[0][0].sectors[1].dataCrcError = c.crcError;
        ASSERT_TRUE(ready(Drive1440K, d, 0));
        memset(pcMemory(0x2000, 0), 0xEE, 512);
        pcOut8(0x0A, 0x06); // no DMA at all
        ASSERT_TRUE(send({0x56, c.ecByte, 0, 0, 1, 2, 18, 0x1B, c.scOrDtl}));
        ASSERT_TRUE(waitIrq());
        EXPECT_EQ(result(), c.expected) << c.name;
        EXPECT_EQ(*pcMemory(0x2000, 0), 0xEE);
    }
}

TEST(FdcReadTrack, ReadsFromTheIndexInPhysicalOrder) {
    Diskette* d = make144();
    Track& t = d->tracks[0][0];
    std::swap(t.sectors[0], t.sectors[1]); // physical order 2 1 3 4 ...
    layoutTrack(t, 0x6C);
    ASSERT_TRUE(ready(Drive1440K, d, 0));
    dma(0x46, 0x20000, 3 * 512);
    Bytes r = dataCommand(0x42, 0, 0, 0, 0, 1, 18);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40); // the first ID read was not sector 1: ND noted
    EXPECT_EQ(r[1], 0x04);
    EXPECT_EQ(r[5], 4);
    EXPECT_EQ(*pcMemory(0x2000, 10), pattern(0, 0, 2, 10));
    EXPECT_EQ(*pcMemory(0x2000, 512 + 10), pattern(0, 0, 1, 10));
    EXPECT_EQ(*pcMemory(0x2000, 1024 + 10), pattern(0, 0, 3, 10));
}

TEST(FdcImpliedSeek, ConfigureEisMovesTheHeadToC) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    ASSERT_TRUE(send({0x13, 0x00, 0x60, 0x00})); // EIS on, FIFO off, polling on
    dma(0x46, 0x20000, 512);
    Bytes r = dataCommand(0x66, 0, 0, 12, 0, 3, 18);
    EXPECT_EQ(r, (Bytes{0x20, 0, 0, 12, 0, 4, 2})); // SE: the seek was part of the command
    EXPECT_EQ(driveCylinder(0), 12);
    EXPECT_EQ(*pcMemory(0x2000, 9), pattern(12, 0, 3, 9));
    EXPECT_EQ(senseInterrupt(), Bytes{0x80}); // no seek interrupt of its own
}

TEST(FdcNonDma, BytesGoThroughTheFifo) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    ASSERT_TRUE(send({0x03, 0xDF, 0x03})); // ND = 1
    ASSERT_TRUE(send({0x46, 0x00, 0, 0, 4, 2, 4, 0x1B, 0xFF}));
    std::vector<uint8_t> got;
    ASSERT_TRUE(pollUntil(
        [&] {
            uint8_t m = msr();
            if ((m & 0xF0) == 0xF0) got.push_back(pcIn8(0x3F5));
            return (m & 0xE0) == 0xC0; // the result phase
        },
        Second));
    EXPECT_EQ(result(), (Bytes{0x40, 0x80, 0, 1, 0, 1, 2})); // no terminal count: EOT ends it
    ASSERT_EQ(got.size(), 512u);
    for (int i = 0; i < 512; i += 51)
        EXPECT_EQ(got[i], pattern(0, 0, 4, i));
    // Bytes not taken in time are an overrun.
    ASSERT_TRUE(send({0x46, 0x00, 0, 0, 4, 2, 4, 0x1B, 0xFF}));
    ASSERT_TRUE(pollUntil([] { return (msr() & 0xE0) == 0xC0; }, Second));
    EXPECT_EQ(result(), (Bytes{0x40, 0x10, 0, 0, 0, 4, 2}));
    // Writing through the FIFO.
    ASSERT_TRUE(send({0x45, 0x00, 0, 0, 6, 2, 6, 0x1B, 0xFF}));
    int given = 0;
    ASSERT_TRUE(pollUntil(
        [&] {
            uint8_t m = msr();
            if ((m & 0xF0) == 0xB0) pcOut8(0x3F5, uint8_t(given++ ^ 0x5A));
            return (m & 0xE0) == 0xC0;
        },
        Second));
    EXPECT_EQ(result(), (Bytes{0x40, 0x80, 0, 1, 0, 1, 2}));
    EXPECT_EQ(given, 512);
    const SectorRecord* s = findSector(DriveDiskette[0]->tracks[0][0], 0, 0, 6);
    EXPECT_EQ(s->data[300], uint8_t(300 ^ 0x5A));
    EXPECT_FALSE(s->dataCrcError);
}

TEST(FdcNonDma, TheMsrShowsNonDmaForTheWholeExecutionPhase) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    ASSERT_TRUE(send({0x03, 0xDF, 0x03}));
    // a sector that is not there: two turns of searching with no byte to move
    ASSERT_TRUE(send({0x46, 0x00, 0, 0, 30, 2, 30, 0x1B, 0xFF}));
    pollUntil([] { return false; }, 50 * Ms);
    EXPECT_EQ(msr(), 0x30);
    ASSERT_TRUE(waitIrq());
    EXPECT_EQ(msr() & 0x20, 0); // the result phase is not part of it
    EXPECT_EQ(result(), (Bytes{0x40, 0x04, 0, 0, 0, 30, 2}));
    ASSERT_TRUE(send({0x4A, 0x00})); // READ ID moves no data either
    pollUntil([] { return false; }, Profile::FdcCommandStart + 1000);
    EXPECT_EQ(msr(), 0x30);
    ASSERT_TRUE(waitIrq());
    EXPECT_EQ(result().size(), 7u);
}

TEST(FdcNonDma, FormatTakesItsIdBytesAndReadTrackGivesItsDataThroughTheFifo) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    ASSERT_TRUE(send({0x03, 0xDF, 0x03}));
    seek(0, 2);
    const uint8_t order[] = {3, 1, 4, 2};
    std::vector<uint8_t> ids;
    for (uint8_t r : order)
        ids.insert(ids.end(), {2, 0, r, 2});
    size_t given = 0;
    IrqCount = 0;
    ASSERT_TRUE(send({0x4D, 0x00, 0x02, 4, 0x54, 0xF6}));
    ASSERT_TRUE(pollUntil(
        [&] {
            uint8_t m = msr();
            if ((m & 0xF0) == 0xB0 && given < ids.size()) pcOut8(0x3F5, ids[given++]);
            return (m & 0xE0) == 0xC0;
        },
        2 * Second));
    EXPECT_EQ(result(), (Bytes{0x00, 0, 0, 2, 0, 2, 2}));
    EXPECT_EQ(given, ids.size());
    EXPECT_GE(IrqCount, 17); // one for each byte asked for, one for the result
    const Track& t = DriveDiskette[0]->tracks[2][0];
    ASSERT_EQ(t.sectors.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(t.sectors[i].r, order[i]);
        EXPECT_EQ(t.sectors[i].data[7], 0xF6);
    }
    // The ID bytes not given in time: an overrun.
    ASSERT_TRUE(send({0x4D, 0x00, 0x02, 4, 0x54, 0xF6}));
    ASSERT_TRUE(pollUntil([] { return (msr() & 0xE0) == 0xC0; }, 2 * Second));
    Bytes r = result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x10);
    // READ TRACK of an unchanged track: three sectors from the index, byte by byte.
    seek(0, 5);
    std::vector<uint8_t> got;
    ASSERT_TRUE(send({0x42, 0x00, 5, 0, 1, 2, 3, 0x1B, 0xFF}));
    ASSERT_TRUE(pollUntil(
        [&] {
            uint8_t m = msr();
            if ((m & 0xF0) == 0xF0) got.push_back(pcIn8(0x3F5));
            return (m & 0xE0) == 0xC0;
        },
        Second));
    EXPECT_EQ(result(), (Bytes{0x40, 0x80, 0, 5, 0, 4, 2})); // EOT sectors read
    ASSERT_EQ(got.size(), 3u * 512);
    for (int i = 0; i < 1536; i += 97)
        EXPECT_EQ(got[size_t(i)], pattern(5, 0, i / 512 + 1, i % 512)) << i;
}

// --- timing ---------------------------------------------------------------------------------

TEST(FdcTiming, ReadIdReturnsTheSectorThatPassesNext) {
    Diskette* d = make144();
    // An interleaved track: physical order 1 10 2 11 ...
    Track& t = d->tracks[0][0];
    std::vector<SectorRecord> order;
    for (int i = 0; i < 9; i++) {
        order.push_back(t.sectors[i]);
        order.push_back(t.sectors[i + 9]);
    }
    t.sectors = order;
    layoutTrack(t, 0x6C);
    ASSERT_TRUE(ready(Drive1440K, d, 0));
    Bytes first = readId(0, 0);
    ASSERT_EQ(first.size(), 7u);
    size_t at = 0;
    while (t.sectors[at].r != first[5])
        at++;
    for (int i = 1; i < 40; i++) {
        Bytes id = readId(0, 0);
        ASSERT_EQ(id.size(), 7u);
        EXPECT_EQ(id[5], t.sectors[(at + i) % 18].r);
    }
}

// A track whose records are not kept in the order they pass (as a format that ran over its
// start leaves them): the places on the track, not the records' order, say which ID is next.
TEST(FdcTiming, ReadIdFollowsThePlacesOnTheTrackWhateverTheRecordsOrder) {
    Diskette* d = make144();
    Track& t = d->tracks[0][0];
    std::rotate(t.sectors.begin(), t.sectors.begin() + 11, t.sectors.end()); // 12 ... 18 1 ... 11
    std::swap(t.sectors[3], t.sectors[14]);
    ASSERT_TRUE(ready(Drive1440K, d, 0));
    Bytes first = readId(0, 0);
    ASSERT_EQ(first.size(), 7u);
    for (int i = 1; i < 40; i++) {
        Bytes id = readId(0, 0);
        ASSERT_EQ(id.size(), 7u);
        EXPECT_EQ(id[5], (first[5] + i - 1) % 18 + 1);
    }
}

TEST(FdcTiming, WholeTrackFromTheSectorUnderTheHeadTakesOneRevolution) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    // Wait until sector 18 has passed: sector 1 comes next.
    for (int i = 0; i < 20; i++) {
        Bytes id = readId(0, 0);
        if (id.size() == 7 && id[5] == 18) break;
    }
    dma(0x46, 0x20000, 18 * 512);
    uint64_t t0 = pcNow();
    EXPECT_EQ(dataCommand(0x46, 0, 0, 0, 0, 1, 18), (Bytes{0x00, 0, 0, 1, 0, 1, 2}));
    // From just after ID 18 to the end of data 18 one turn later.
    uint64_t right = pcNow() - t0;
    EXPECT_GE(right, Rev300);
    EXPECT_LE(right, Rev300 * 106 / 100);
    // Right after sector 1 passed: nearly one turn to wait, then one to read.
    for (int i = 0; i < 20; i++) {
        Bytes id = readId(0, 0);
        if (id.size() == 7 && id[5] == 1) break;
    }
    dma(0x46, 0x20000, 18 * 512);
    t0 = pcNow();
    EXPECT_EQ(dataCommand(0x46, 0, 0, 0, 0, 1, 18), (Bytes{0x00, 0, 0, 1, 0, 1, 2}));
    uint64_t wrong = pcNow() - t0;
    EXPECT_GE(wrong, Rev300 * 180 / 100);
    EXPECT_LE(wrong, Rev300 * 200 / 100);
}

// The copy's cylinder read: READ ID tells which sector comes next, then three multi-track
// commands read side 0 from there, side 1 whole, and side 0 up to where it began.
TEST(FdcTiming, CylinderReadFromTheNextSectorTakesTwoRevolutions) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    seek(0, 9);
    pcAdvanceTo(pcNow() + 37 * Ms); // anywhere on the track
    Bytes id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    uint8_t s = uint8_t(id[5] % 18 + 1);
    const uint32_t base = 0x30000;
    memset(pcMemory(0x3000, 0), 0, 36 * 512);
    uint64_t t0 = pcNow();
    dma(0x46, base + (s - 1) * 512, (18 - s + 1) * 512);
    EXPECT_EQ(dataCommand(0xE6, 0, 0, 9, 0, s, 18), (Bytes{0x00, 0, 0, 9, 1, 1, 2}));
    dma(0x46, base + 18 * 512, 18 * 512);
    EXPECT_EQ(dataCommand(0xE6, 0, 1, 9, 1, 1, 18), (Bytes{0x04, 0, 0, 10, 0, 1, 2}));
    if (s > 1) {
        dma(0x46, base, (s - 1) * 512);
        Bytes r = dataCommand(0xE6, 0, 0, 9, 0, 1, 18);
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0], 0x00);
        EXPECT_EQ(r[5], s);
    }
    uint64_t took = pcNow() - t0;
    EXPECT_GE(took, 2 * Rev300 - 12 * Ms);
    EXPECT_LE(took, 2 * Rev300 + 12 * Ms);
    for (int h = 0; h < 2; h++)
        for (int r = 1; r <= 18; r++)
            ASSERT_EQ(*pcMemory(0x3000, uint16_t(((h * 18) + r - 1) * 512 + 77)),
                      pattern(9, h, r, 77));
}

TEST(FdcTiming, ReadAfterSeekWaitsForTheHeadToSettle) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    seek(0, 1);
    uint64_t t0 = pcNow();
    Bytes id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    // The seek ended one step time after its pulse; settling takes 15 ms from the pulse.
    EXPECT_GE(pcNow() - t0, Profile::HeadSettle35 - 3 * Ms);
}

// --- writing --------------------------------------------------------------------------------

TEST(FdcWrite, WritesDataAndMarksTheDisketteChanged) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    seek(0, 3);
    uint8_t* m = pcMemory(0x4000, 0);
    for (int i = 0; i < 1024; i++)
        m[i] = uint8_t(i * 5);
    dma(0x4A, 0x40000, 1024);
    EXPECT_EQ(dataCommand(0x45, 0, 1, 3, 1, 4, 18), (Bytes{0x04, 0, 0, 3, 1, 6, 2}));
    Diskette* d = DriveDiskette[0];
    EXPECT_TRUE(d->changed);
    const SectorRecord* s = findSector(d->tracks[3][1], 3, 1, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data[7], uint8_t((512 + 7) * 5));
    EXPECT_FALSE(s->deleted);
    // WRITE DELETED DATA, then read it back with READ DELETED DATA.
    dma(0x4A, 0x40000, 512);
    EXPECT_EQ(dataCommand(0x49, 0, 0, 3, 0, 9, 18), (Bytes{0x00, 0, 0, 3, 0, 10, 2}));
    EXPECT_TRUE(findSector(d->tracks[3][0], 3, 0, 9)->deleted);
    memset(pcMemory(0x5000, 0), 0, 512);
    dma(0x46, 0x50000, 512);
    EXPECT_EQ(dataCommand(0x4C, 0, 0, 3, 0, 9, 18), (Bytes{0x00, 0, 0, 3, 0, 10, 2}));
    EXPECT_EQ(memcmp(pcMemory(0x5000, 0), m, 512), 0);
}

TEST(FdcWrite, ResultBytesForEachCondition) {
    struct Case {
        const char* name;
        std::function<void(Diskette&)> damage;
        uint8_t rateCode, r;
        Bytes expected;
    } cases[] = {
        {"normal end", nullptr, 0, 2, {0x00, 0, 0, 0, 0, 3, 2}},
        {"write-protected",
         [](Diskette& d) { d.writeProtected = true; },
         0,
         2,
         {0x40, 0x02, 0, 0, 0, 2, 2}},
        {"sector not found", nullptr, 0, 22, {0x40, 0x04, 0, 0, 0, 22, 2}},
        {"unformatted track",
         [](Diskette& d) { d.tracks[0][0] = Track(); },
         0,
         2,
         {0x40, 0x01, 0, 0, 0, 2, 2}},
        {"wrong data rate", nullptr, 2, 2, {0x40, 0x01, 0, 0, 0, 2, 2}},
        {"CRC error in ID",
         [](Diskette& d) { d.tracks[0][0].sectors[1].idCrcError = true; },
         0,
         2,
         {0x40, 0x20, 0, 0, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        Diskette* d = make144();
        if (c.damage) c.damage(*d);
        ASSERT_TRUE(ready(Drive1440K, d, c.rateCode));
        dma(0x4A, 0x40000, 512);
        EXPECT_EQ(dataCommand(0x45, 0, 0, 0, 0, c.r, 18), c.expected) << c.name;
        EXPECT_EQ(d->changed, c.expected[0] == 0x00) << c.name;
    }
}

TEST(FdcWrite, WriteProtectedDisketteIsLeftAlone) {
    Diskette* d = make144();
    d->writeProtected = true;
    ASSERT_TRUE(ready(Drive1440K, d, 0));
    memset(pcMemory(0x4000, 0), 0x55, 512);
    dma(0x4A, 0x40000, 512);
    EXPECT_EQ(dataCommand(0x45, 0, 0, 0, 0, 1, 18), (Bytes{0x40, 0x02, 0, 0, 0, 1, 2}));
    dma(0x4A, 0x40000, 4);
    ASSERT_TRUE(send({0x4D, 0x00, 0x02, 0x01, 0x54, 0xF6}));
    ASSERT_TRUE(waitIrq());
    EXPECT_EQ(result()[1], 0x02);
    EXPECT_FALSE(d->changed);
    EXPECT_EQ(d->tracks[0][0].sectors.size(), 18u);
    EXPECT_EQ(d->tracks[0][0].sectors[0].data[0], pattern(0, 0, 1, 0));
}

// --- formatting -----------------------------------------------------------------------------

TEST(FdcFormat, LaysSectorsFromTheIndexInTheOrderGivenInOneRevolution) {
    ASSERT_TRUE(ready(Drive1440K, new Diskette, 0));
    seek(0, 5);
    std::vector<uint8_t> order;
    for (int i = 0; i < 9; i++) {
        order.push_back(uint8_t(i + 1));
        order.push_back(uint8_t(i + 10));
    }
    putIds(0x40000, 5, 1, order);
    dma(0x4A, 0x40000, 18 * 4);
    uint64_t t0 = pcNow();
    ASSERT_TRUE(send({0x4D, 0x04, 0x02, 18, 0x6C, 0xF6}));
    ASSERT_TRUE(waitIrq());
    uint64_t took = pcNow() - t0;
    Bytes r = result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x04);
    EXPECT_EQ(r[1], 0x00);
    // It waits for the index, then turns once.
    EXPECT_GT(took, Rev300);
    EXPECT_LE(took, 2 * Rev300 + Ms);
    const Track& t = DriveDiskette[0]->tracks[5][1];
    EXPECT_TRUE(t.formatted);
    EXPECT_EQ(t.rateKbps, 500);
    EXPECT_EQ(t.rpm, 300);
    ASSERT_EQ(t.sectors.size(), 18u);
    for (size_t i = 0; i < 18; i++) {
        EXPECT_EQ(t.sectors[i].r, order[i]);
        EXPECT_EQ(t.sectors[i].data[100], 0xF6);
    }
    EXPECT_EQ(t.sectors[0].position, trackPreambleBytes(true));
    EXPECT_EQ(t.sectors[1].position - t.sectors[0].position,
              sectorIdBytes(true) + sectorDataLeadBytes(true) + 512 + 2 + 0x6C);
    EXPECT_TRUE(DriveDiskette[0]->changed);
    // And READ ID finds them in that order.
    Bytes id = readId(0, 1);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[3], 5);
}

TEST(FdcFormat, TooManySectorsOverwriteTheStartOfTheTrack) {
    ASSERT_TRUE(ready(Drive1440K, new Diskette, 0));
    std::vector<uint8_t> order;
    for (int i = 1; i <= 21; i++)
        order.push_back(uint8_t(i));
    putIds(0x40000, 0, 0, order);
    dma(0x4A, 0x40000, 21 * 4);
    ASSERT_TRUE(send({0x4D, 0x00, 0x02, 21, 0x54, 0xF6}));
    ASSERT_TRUE(waitIrq(2 * Second));
    EXPECT_EQ(result()[0], 0x00); // the controller cannot tell
    const Track& t = DriveDiskette[0]->tracks[0][0];
    EXPECT_LT(t.sectors.size(), 21u);
    EXPECT_EQ(findSector(const_cast<Track&>(t), 0, 0, 1), nullptr); // overwritten
    EXPECT_NE(findSector(const_cast<Track&>(t), 0, 0, 21), nullptr);
}

TEST(FdcFormat, AtARateTheDriveCannotWriteLeavesNothingReadable) {
    ASSERT_TRUE(ready(Drive720K, new Diskette, 0));
    putIds(0x40000, 0, 0, {1, 2, 3});
    dma(0x4A, 0x40000, 12);
    ASSERT_TRUE(send({0x4D, 0x00, 0x02, 3, 0x54, 0xF6}));
    ASSERT_TRUE(waitIrq(2 * Second));
    result();
    EXPECT_FALSE(DriveDiskette[0]->tracks[0][0].formatted);
}

TEST(FdcFormat, In1200KDriveAt300LaysA48TpiMedium) {
    ASSERT_TRUE(ready(Drive1200K, new Diskette, 1));
    for (uint8_t c = 0; c < 2; c++) {
        seek(0, uint8_t(2 * c));
        putIds(0x40000, c, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        dma(0x4A, 0x40000, 36);
        ASSERT_TRUE(send({0x4D, 0x00, 0x02, 9, 0x50, 0xF6}));
        ASSERT_TRUE(waitIrq(2 * Second));
        EXPECT_EQ(result()[0], 0x00);
    }
    Diskette* d = DriveDiskette[0];
    EXPECT_TRUE(d->wideTracks);
    EXPECT_EQ(d->tracks[1][0].sectors.size(), 9u);
    EXPECT_EQ(d->tracks[1][0].sectors[0].c, 1);
    EXPECT_EQ(d->tracks[1][0].rateKbps, 300);
    EXPECT_EQ(d->tracks[1][0].rpm, 360);
    EXPECT_FALSE(d->tracks[2][0].formatted);
    // The same diskette reads at 250 kbit/s in a 360 KB drive, cylinder 1 at track 1.
    Diskette* moved = driveEject(0);
    ASSERT_TRUE(ready(Drive360K, moved, 2));
    seek(0, 1);
    Bytes id = readId(0, 0);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[0], 0x00);
    EXPECT_EQ(id[3], 1);
}

// --- DMA ------------------------------------------------------------------------------------

TEST(FdcDma, AddressWrapsInsideItsPage) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    memset(pcMemory(0x1000, 0), 0xEE, 512);
    memset(pcMemory(0x2000, 0), 0xEE, 512);
    dma(0x46, 0x1FF00, 512); // crosses 20000h
    EXPECT_EQ(dataCommand(0x66, 0, 0, 0, 0, 1, 18)[0], 0x00);
    EXPECT_EQ(*pcMemory(0x1FF0, 0), pattern(0, 0, 1, 0));
    EXPECT_EQ(*pcMemory(0x1FF0, 0xFF), pattern(0, 0, 1, 255));
    EXPECT_EQ(*pcMemory(0x1000, 0), pattern(0, 0, 1, 256)); // back at the start of the page
    EXPECT_EQ(*pcMemory(0x2000, 0), 0xEE);                  // the next page is untouched
}

TEST(FdcDma, CountAndAddressMoveAtTheByteRate) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    for (int i = 0; i < 20; i++) {
        Bytes id = readId(0, 0);
        if (id.size() == 7 && id[5] == 18) break;
    }
    dma(0x46, 0x20000, 1024);
    ASSERT_TRUE(send({0x46, 0x00, 0, 0, 1, 2, 18, 0x1B, 0xFF}));
    // Part way through sector 1 the current count stands between the two ends.
    pollUntil([] { return false; }, 18 * Ms);
    pcOut8(0x0C, 0);
    uint16_t count = uint16_t(pcIn8(0x05) | (pcIn8(0x05) << 8));
    EXPECT_LT(count, 1023);
    EXPECT_GT(count, 0);
    ASSERT_TRUE(waitIrq());
    result();
    pcOut8(0x0C, 0);
    count = uint16_t(pcIn8(0x05) | (pcIn8(0x05) << 8));
    EXPECT_EQ(count, 0xFFFF); // terminal count
    EXPECT_EQ(pcIn8(0x08) & 0x04, 0x04);
}

// --- interrupts and the motor ---------------------------------------------------------------

TEST(FdcIrq, OnlyThroughTheGate) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    pcOut8(0x3F2, 0x14); // motor on, gate closed
    ASSERT_TRUE(send({0x0F, 0x00, 10}));
    EXPECT_FALSE(waitIrq(100 * Ms));
    EXPECT_EQ(msr() & 0x01, 0);
    pcOut8(0x3F2, 0x1C);
    EXPECT_TRUE(waitIrq(Ms));
    EXPECT_EQ(senseInterrupt(), (Bytes{0x20, 10}));
}

TEST(FdcMotor, BiosMotorOffHookStopsTheMotors) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    EXPECT_TRUE(driveMotorOn(0));
    *biosData(0x3F) = 0x01;
    ASSERT_NE(BiosMotorOffHook, nullptr);
    BiosMotorOffHook();
    EXPECT_FALSE(driveMotorOn(0));
    EXPECT_EQ(*biosData(0x3F) & 0x0F, 0);
    EXPECT_EQ(pcIn8(0x3F2), 0x0C);
}

TEST(FdcDrives, InsertAndEject) {
    ASSERT_TRUE(powerOn(Drive1440K, DriveNone));
    Diskette* d = make144();
    EXPECT_FALSE(driveInsert(1, d)); // no drive B:
    EXPECT_TRUE(driveInsert(0, d));
    EXPECT_FALSE(driveInsert(0, d)); // occupied
    EXPECT_EQ(DriveChangeCount[0], 1u);
    EXPECT_EQ(driveEject(0), d);
    EXPECT_EQ(driveEject(0), nullptr);
    EXPECT_EQ(DriveChangeCount[0], 2u);
    delete d;
}

} // namespace
