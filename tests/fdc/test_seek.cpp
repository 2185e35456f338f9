// Reset, drive parameters, SEEK, RECALIBRATE and the recovery.
#include "driver_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace drv;

TEST(Seek, ResetSendsFourSenseInterruptsAndSpecifyThenTheRate) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    FdcRate = FdcRate250K;
    clearTrace();
    ASSERT_TRUE(fdcReset(0x0D));
    auto c = commands();
    ASSERT_EQ(c.size(), 5u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(c[i], (std::vector<uint8_t>{0x08}));
    EXPECT_EQ(c[4], (std::vector<uint8_t>{0x03, 0xDF, 0x02}));
    EXPECT_EQ(Trace.back().port, 0x3F7);
    EXPECT_EQ(Trace.back().value, FdcRate250K);
}

TEST(Seek, DoubleSteppingDoublesTheCylinderOnlyForSmallMediaInTheTwelveDrive) {
    struct Case {
        DriveKind kind;
        uint8_t cylinders;
        bool doubled;
    };
    for (Case k :
         {Case{Drive1200K, 40, true}, Case{Drive1200K, 42, true}, Case{Drive1200K, 43, false},
          Case{Drive360K, 40, false}, Case{Drive1440K, 40, false}}) {
        ASSERT_TRUE(machine(k.kind, nullptr));
        geometry(9, k.cylinders, k.kind == Drive1200K ? FdcRate300K : FdcRate250K);
        ASSERT_TRUE(fdcReset(0x0D));
        selectDriveParameters(0);
        fdcMotorOn(0);
        clearTrace();
        fdcSeek(0, 17);
        EXPECT_EQ(FdcStatus, FdcOk);
        auto c = commandsOf({0x0F});
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0], (std::vector<uint8_t>{0x0F, 0x00, uint8_t(k.doubled ? 34 : 17)}))
            << k.kind << " " << int(k.cylinders);
        EXPECT_EQ(driveCylinder(0), k.doubled ? 34 : 17);
        EXPECT_EQ(*biosData(0x94), 17); // the BIOS keeps the logical cylinder
        EXPECT_EQ(DoubleStep, k.doubled);
    }
}

TEST(Seek, PerpendicularModeOnlyAtOneMegabitAndTheGapBySectorCount) {
    struct Case {
        uint8_t rate, sectors, perpendicular, gap;
    };
    ASSERT_TRUE(machine(Drive2880K, fdct::make288()));
    for (Case k : {Case{FdcRate1M, 36, 0x03, 0x1B}, Case{FdcRate500K, 18, 0x00, 0x1B},
                   Case{FdcRate500K, 15, 0x00, 0x1B}, Case{FdcRate500K, 14, 0x00, 0x2A},
                   Case{FdcRate250K, 9, 0x00, 0x2A}, Case{FdcRate1M, 36, 0x03, 0x1B}}) {
        geometry(k.sectors, 80, k.rate);
        ASSERT_TRUE(fdcReset(0x0D));
        clearTrace();
        selectDriveParameters(1);
        auto c = commands();
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0], (std::vector<uint8_t>{0x12, k.perpendicular})) << int(k.rate);
        EXPECT_EQ(Trace.back().port, 0x3F7);
        EXPECT_EQ(Trace.back().value, k.rate);
        EXPECT_EQ(CurrentGap, k.gap) << int(k.sectors);
        EXPECT_EQ(CurrentSectors, k.sectors);
        // and the transfers carry it
        clearTrace();
        fdcMotorOn(0);
        readSector(0, 0, 0, 1);
        auto r = commandsOf({0x66});
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0][6], k.sectors);
        EXPECT_EQ(r[0][7], k.gap);
    }
}

TEST(Seek, RestorePositionGivesUpAfterFiveFailedRecalibrationsWithoutSeeking) {
    // drive B: is absent: its track 0 signal never comes, every RECALIBRATE ends with EC
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    geometry(18, 80, FdcRate500K);
    clearTrace();
    restorePosition(1, 10, 0);
    EXPECT_EQ(commandsOf({0x07}).size(), 5u);
    EXPECT_TRUE(commandsOf({0x0F}).empty());
    EXPECT_NE(FdcStatus, FdcOk);
}

TEST(Seek, RestorePositionNeedsTwoRecalibrationsAndEndsOnTheCylinder) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    geometry(18, 80, FdcRate500K);
    clearTrace();
    restorePosition(0, 33, 500);
    EXPECT_EQ(FdcStatus, FdcOk);
    EXPECT_EQ(commandsOf({0x07}).size(), 2u);
    EXPECT_EQ(commandsOf({0x0F}).size(), 1u);
    EXPECT_EQ(driveCylinder(0), 33);
    EXPECT_TRUE(driveMotorOn(0));
}

static void deafDor(uint16_t, uint8_t) {} // the controller never sees its reset

TEST(Seek, ControllerThatNeverAnswersAResetEndsTheRecoveryWithATimeOut) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    pcRegisterPorts(0x3F2, 0x3F2, nullptr, deafDor);
    uint64_t t0 = pcNow();
    restorePosition(0, 5, 500);
    EXPECT_EQ(FdcStatus, FdcTimeOut);
    uint64_t took = pcNow() - t0;
    EXPECT_GE(took, uint64_t(FdcResetAttempts) * Second);
    EXPECT_LT(took, uint64_t(FdcResetAttempts + 1) * Second);
    // reported as the time-out it is
    EXPECT_EQ(diskErrorMessage(diskErrorCode()), 49);
}
