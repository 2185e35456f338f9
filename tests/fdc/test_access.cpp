// Controller access: handshakes and their time-outs, the interrupt handler, the beep, and
// handing the drives back to DOS.
#include "driver_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace drv;

static uint8_t neverReady(uint16_t) {
    return 0x00;
} // RQM never comes up
static void ignoreWrite(uint16_t, uint8_t) {}

TEST(ControllerAccess, ControllerThatNeverRaisesRqmTimesOutAfterOneSecondWritingNothing) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    pcRegisterPorts(0x3F4, 0x3F4, neverReady, ignoreWrite);
    clearTrace();
    FdcCommand[0] = 0x0F, FdcCommand[1] = 0, FdcCommand[2] = 5;
    uint64_t t0 = pcNow();
    fdcSend(3);
    EXPECT_EQ(FdcStatus, FdcTimeOut);
    uint64_t took = pcNow() - t0;
    EXPECT_GE(took, 1000 * Ms);
    EXPECT_LT(took, 1010 * Ms);
    EXPECT_TRUE(commands().empty());

    // a whole operation stops at the first byte, once, without repeating
    clearTrace();
    geometry(18, 80, FdcRate500K);
    readSector(0, 0, 0, 1);
    EXPECT_EQ(FdcStatus, FdcTimeOut);
    EXPECT_TRUE(commands().empty());
}

TEST(ControllerAccess, ResultPhaseClearsAllNineBytesEvenWhenItTimesOut) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    memset(FdcResult, 0xAA, sizeof FdcResult);
    fdcReadResult(7); // nothing to read: the controller waits for a command
    EXPECT_EQ(FdcStatus, FdcTimeOut);
    // the byte that timed out holds the last status register read; the rest are cleared
    EXPECT_EQ(FdcResult[0], 0x80);
    for (int i = 1; i < 9; i++)
        EXPECT_EQ(FdcResult[i], 0);
}

TEST(ControllerAccess, HandlerNotesTheInterruptAndChainsToThePreviousOne) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    fdct::IrqCount = 0;
    FdcIrqSeen = 0;
    fdcResetPulse();
    ASSERT_TRUE(fdcWaitInterrupt());
    EXPECT_EQ(FdcIrqSeen, 1);
    EXPECT_EQ(fdct::IrqCount, 1); // the previous handler ran (and acknowledged the PIC)
    fdcRemoveHandler();
    EXPECT_EQ(pcGetVector(0x0E), fdct::irqHandler);
    fdcInstallHandler();
    fdcSaveVector(); // saving again while installed must not make the handler chain to itself
    FdcIrqSeen = 0;
    fdcResetPulse();
    ASSERT_TRUE(fdcWaitInterrupt());
    EXPECT_EQ(fdct::IrqCount, 2);
}

TEST(ControllerAccess, MotorOnSelectsTheDriveAndRenewsTheBiosCount) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144(), Drive1440K));
    *biosData(0x40) = 3;
    clearTrace();
    fdcMotorOn(1);
    fdcMotorOn(0);
    fdcMotorOff();
    std::vector<uint8_t> dor;
    for (auto& a : Trace)
        if (a.port == 0x3F2 && a.write) dor.push_back(a.value);
    EXPECT_EQ(dor, (std::vector<uint8_t>{0x2D, 0x1C, 0x00}));
    EXPECT_EQ(*biosData(0x40), 0xFE);
}

TEST(ControllerAccess, BeepTouchesNoPortWhenSoundIsOff) {
    ASSERT_TRUE(machine(Drive1440K, nullptr));
    SoundOn = 0;
    clearTrace();
    beep();
    EXPECT_TRUE(Trace.empty());
    SoundOn = 1;
    uint64_t t0 = pcNow();
    beep();
    EXPECT_GE(pcNow() - t0, 150 * Ms);
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (auto& a : Trace)
        if (a.write) writes.push_back({a.port, a.value});
    ASSERT_GE(writes.size(), 3u);
    // the divisor 0F89h, low byte first, and both speaker bits cleared at the end
    auto n = writes.size();
    EXPECT_EQ(writes[n - 3], (std::pair<uint16_t, uint8_t>{0x42, 0x89}));
    EXPECT_EQ(writes[n - 2], (std::pair<uint16_t, uint8_t>{0x42, 0x0F}));
    EXPECT_EQ(writes[n - 1].first, 0x61);
    EXPECT_EQ(writes[n - 1].second & 0x03, 0);
    SoundOn = 0;
}

// DOS's answers to 30h and 52h over a chain of two drive parameter blocks laid out by the test.
static uint8_t DosMajor;
static int ResetCalls;
static void dosStandIn(Regs& r) {
    if (r.ah == 0x30) {
        r.al = DosMajor;
        r.bh = 0;
    } else if (r.ah == 0x52) {
        r.es = 0x0700;
        r.bx = 0x0010;
    } else if (r.ah == 0x0D) {
        ResetCalls++;
    }
}

TEST(ControllerAccess, HandingBackMarksBothParameterBlocksAndTheBiosMediaState) {
    struct Case {
        uint8_t major;
        uint16_t flag, next;
    };
    for (Case k : {Case{3, 0x17, 0x18}, Case{5, 0x18, 0x19}, Case{10, 0x17, 0x18}}) {
        ASSERT_TRUE(machine(Drive1440K, nullptr));
        DosMajor = k.major;
        ResetCalls = 0;
        pcSetVector(0x21, dosStandIn);
        // list of lists at 0700:0010 -> DPB of A: at 0800:0000 -> DPB of B: at 0800:0040
        pcWrite16(0x0700, 0x10, 0x0000);
        pcWrite16(0x0700, 0x12, 0x0800);
        pcWrite16(0x0800, k.next, 0x0040);
        pcWrite16(0x0800, uint16_t(k.next + 2), 0x0800);
        pcWrite16(0x0800, uint16_t(0x40 + k.next), 0xFFFF);
        *biosData(0x90) = 0x97;
        *biosData(0x91) = 0x17;
        fdcFindDriveParameterBlocks();
        handDrivesBackToDos();
        EXPECT_EQ(pcRead8(0x0800, k.flag), 0xFF) << int(k.major);
        EXPECT_EQ(pcRead8(0x0800, uint16_t(0x40 + k.flag)), 0xFF) << int(k.major);
        EXPECT_EQ(ResetCalls, 1);
        EXPECT_EQ(*biosData(0x90), 0x87);
        EXPECT_EQ(*biosData(0x91), 0x07);
    }
}

TEST(ControllerAccess, EveryCommandRenewsTheMotorOffCountSoTheBiosLeavesTheMotorRunning) {
    ASSERT_TRUE(machine(Drive1440K, fdct::make144()));
    geometry(18, 80, FdcRate500K);
    ASSERT_TRUE(ready());
    DmaMode = DmaModeRead;
    // some 20 s of work, longer than one motor-off count of about 14 s
    for (uint8_t c = 0; c < 50; c++) {
        fdcSeek(0, c);
        StartSector = 1;
        transferCylinder(0, c);
        ASSERT_EQ(FdcStatus, FdcOk) << int(c);
    }
    EXPECT_TRUE(driveMotorOn(0));
    // left alone, the BIOS tick switches it off when the count runs out
    timerWait(15'000'000);
    EXPECT_FALSE(driveMotorOn(0));
}
