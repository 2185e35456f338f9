// The timer tick and the BIOS's waits: 18.2 ticks a second with the count at 0040:006C, its
// midnight wrap, the motor-off count, the 8254's latch and read-back, and the INT 15h waits.
#include "pc/bios/bios.h"
#include "pc/machine.h"
#include "pc/core/core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint64_t> TickTimes;
// INT 1Ch runs after the interrupt was taken and INT 1Ch called: the tick itself came that
// much earlier.
void recordTick(Regs&) {
    TickTimes.push_back(pcNow() - Profile::HardwareInterrupt - Profile::SoftwareInterrupt);
}

int MotorOffCalls = 0;
void motorOff() { MotorOffCalls++; }

uint32_t tickCount() {
    return uint32_t(pcRead16(0x40, 0x6C)) | uint32_t(pcRead16(0x40, 0x6E)) << 16;
}

// The time of tick k after power-on: k periods of 65536 cycles of 1,193,182 Hz, rounded up.
uint64_t tickTime(uint64_t k) { return (k * 65536 * 1000000000ull + 1193181) / 1193182; }

struct Timer : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        Machine.fixedClock = true;
        Machine.clockText = "1994-06-01T12:00:00";
        ASSERT_TRUE(machinePowerOn());
        TickTimes.clear();
        MotorOffCalls = 0;
        pcSetVector(0x1C, recordTick);
    }
};

TEST_F(Timer, TicksCome18Point2TimesASecondAtTheirOwnTimes) {
    // Start the minute on a tick, then walk it as a waiting loop would.
    while (TickTimes.empty()) pcPoll();
    uint64_t t0 = TickTimes[0];
    uint64_t k0 = 0;
    while (tickTime(k0) < t0) k0++;
    ASSERT_EQ(tickTime(k0), t0);
    TickTimes.clear();
    uint32_t start = tickCount();
    while (pcNow() < t0 + 60'000'000'000ull) pcPoll();
    // 60 s at 18.2065 Hz: 1092 ticks after the first, the next one 33 ms past the minute.
    size_t inMinute = 0;
    while (inMinute < TickTimes.size() && TickTimes[inMinute] <= t0 + 60'000'000'000ull)
        inMinute++;
    EXPECT_EQ(inMinute, 1092u);
    EXPECT_EQ(tickCount() - start, TickTimes.size());
    for (size_t i = 0; i < TickTimes.size(); i++)
        ASSERT_EQ(TickTimes[i], tickTime(k0 + 1 + i)) << i;
}

TEST_F(Timer, TheTickCountStartsFromTheTimeOfDay) {
    // 12:00:00 is 43200 s after midnight: 43200 * 1193182 / 65536 ticks.
    EXPECT_EQ(tickCount(), uint32_t(43200ull * 1193182 / 65536));
}

TEST_F(Timer, TheCountWrapsAtMidnightAndSetsTheFlag) {
    struct Case {
        uint32_t before;
        uint32_t after;
        uint8_t flag;
    } cases[] = {{0x1800AE, 0x1800AF, 0}, {0x1800AF, 0, 1}, {0x1800B5, 0, 1}, {0, 1, 0}};
    for (const Case& c : cases) {
        pcWrite16(0x40, 0x6C, uint16_t(c.before));
        pcWrite16(0x40, 0x6E, uint16_t(c.before >> 16));
        *biosData(0x70) = 0;
        size_t seen = TickTimes.size();
        while (TickTimes.size() == seen) pcPoll();
        EXPECT_EQ(tickCount(), c.after) << std::hex << c.before;
        EXPECT_EQ(*biosData(0x70), c.flag) << std::hex << c.before;
    }
}

TEST_F(Timer, TheMotorOffCountStopsTheMotorsOnceAtZero) {
    BiosMotorOffHook = motorOff;
    *biosData(0x40) = 3;
    *biosData(0x3F) = 0x81; // drive A's motor on, and a bit that is not a motor bit
    for (int tick = 1; tick <= 2; tick++) {
        size_t seen = TickTimes.size();
        while (TickTimes.size() == seen) pcPoll();
        EXPECT_EQ(*biosData(0x40), 3 - tick);
        EXPECT_EQ(MotorOffCalls, 0);
        EXPECT_EQ(*biosData(0x3F), 0x81);
    }
    for (int tick = 0; tick < 5; tick++) {
        size_t seen = TickTimes.size();
        while (TickTimes.size() == seen) pcPoll();
    }
    EXPECT_EQ(*biosData(0x40), 0);
    EXPECT_EQ(MotorOffCalls, 1);
    EXPECT_EQ(*biosData(0x3F), 0x80);
    // Renewing the count keeps the motors on for as many ticks again.
    *biosData(0x40) = 0xFE;
    pcAdvanceTo(pcNow() + 1'000'000'000ull);
    pcPoll();
    EXPECT_EQ(MotorOffCalls, 1);
}

TEST_F(Timer, Counter0CountsDownAndLatchesAndReadsBack) {
    // Latch, then read low and high: the count goes down as the clock goes on.
    pcOut8(0x43, 0x00);
    uint16_t first = uint16_t(pcIn8(0x40) | pcIn8(0x40) << 8);
    pcCharge(1'000'000); // 1 ms: about 1193 cycles, the square wave counts two a cycle
    pcOut8(0x43, 0x00);
    uint16_t second = uint16_t(pcIn8(0x40) | pcIn8(0x40) << 8);
    uint16_t fell = uint16_t(first - second);
    EXPECT_NEAR(fell, 2 * 1193, 10);
    // Read-back of counter 0's status: output, mode 3, low/high access.
    pcOut8(0x43, 0xE2); // read-back, status only, counter 0
    EXPECT_EQ(pcIn8(0x40) & 0x3F, 0x36);
    // A latched count stays put until read, however long that takes.
    pcOut8(0x43, 0x00);
    pcCharge(5'000'000);
    uint16_t held = uint16_t(pcIn8(0x40) | pcIn8(0x40) << 8);
    pcOut8(0x43, 0x00);
    uint16_t later = uint16_t(pcIn8(0x40) | pcIn8(0x40) << 8);
    EXPECT_NE(held, later);
}

TEST_F(Timer, ReprogrammingCounter0ChangesTheTickRate) {
    // Mode 2 with 11932: a tick every 10 ms.
    pcOut8(0x43, 0x34);
    pcOut8(0x40, uint8_t(11932 & 0xFF));
    pcOut8(0x40, uint8_t(11932 >> 8));
    TickTimes.clear();
    uint64_t t0 = pcNow();
    while (pcNow() < t0 + 100'000'000ull) pcPoll();
    EXPECT_EQ(TickTimes.size(), 10u);
    ASSERT_GE(TickTimes.size(), 2u);
    EXPECT_NEAR(double(TickTimes[1] - TickTimes[0]), 11932 * 1e9 / 1193182, 1.0);
}

// --- INT 15h waits ---------------------------------------------------------------------------

const uint16_t FlagOffset = 0x0100;
uint8_t flag() { return pcRead8(ProgramDataSegment, FlagOffset); }

Regs eventWait(uint32_t micros) {
    Regs r{};
    r.ax = 0x8300;
    r.cx = uint16_t(micros >> 16);
    r.dx = uint16_t(micros);
    r.es = ProgramDataSegment;
    r.bx = FlagOffset;
    pcInt(0x15, r);
    return r;
}

void cancelWait() {
    Regs r{};
    r.ax = 0x8301;
    pcInt(0x15, r);
}

TEST_F(Timer, AnEventWaitSetsBit7AfterItsInterval) {
    for (uint32_t micros : {0u, 500u, 976u, 150000u, 1000000u}) {
        pcWrite8(ProgramDataSegment, FlagOffset, 0x00);
        uint64_t t0 = pcNow();
        Regs r = eventWait(micros);
        ASSERT_FALSE(r.carry);
        while (flag() != 0x80) pcPoll();
        EXPECT_GE(pcNow(), t0 + uint64_t(micros) * 1000) << micros;
        EXPECT_LE(pcNow(), t0 + uint64_t(micros) * 1000 + 976563 + 2000) << micros;
        EXPECT_EQ(*biosData(0xA0) & 1, 0);
    }
}

TEST_F(Timer, ASecondEventWaitIsRefusedUntilTheFirstIsCancelled) {
    ASSERT_FALSE(eventWait(1000000).carry);
    Regs again = eventWait(1000);
    EXPECT_TRUE(again.carry);
    EXPECT_EQ(again.ah, 0x80);
    Regs wait{};
    wait.ah = 0x86;
    wait.dx = 1000;
    pcInt(0x15, wait);
    EXPECT_TRUE(wait.carry);
    cancelWait();
    // The cancelled wait never sets its bit; a new one is taken.
    pcWrite8(ProgramDataSegment, FlagOffset, 0x00);
    uint64_t t0 = pcNow();
    while (pcNow() < t0 + 2'000'000'000ull) pcPoll();
    EXPECT_EQ(flag(), 0x00);
    EXPECT_FALSE(eventWait(1000).carry);
    while (flag() != 0x80) pcPoll();
    EXPECT_FALSE(eventWait(1000).carry); // done waits do not hold the next one off
}

TEST_F(Timer, AnEventWaitEndsOnlyWhenInterruptsAreTaken) {
    pcWrite8(ProgramDataSegment, FlagOffset, 0x00);
    eventWait(10000);
    pcDisableInterrupts();
    uint64_t t0 = pcNow();
    while (pcNow() < t0 + 50'000'000ull) pcPoll();
    EXPECT_EQ(flag(), 0x00);
    pcEnableInterrupts();
    EXPECT_EQ(flag(), 0x80);
}

TEST_F(Timer, TheWaitJumpsTheClockAndTakesTheTicksOnTheWay) {
    pcDisableInterrupts(); // the BIOS waits with interrupts on, and puts the flag back after
    uint32_t before = tickCount();
    uint64_t t0 = pcNow();
    Regs r{};
    r.ah = 0x86;
    r.cx = 0x000F; // 0F4240h us = 1 s
    r.dx = 0x4240;
    pcInt(0x15, r);
    EXPECT_FALSE(r.carry);
    EXPECT_FALSE(pcInterruptsEnabled());
    EXPECT_GE(pcNow(), t0 + 1'000'000'000ull);
    EXPECT_LE(pcNow(), t0 + 1'000'000'000ull + 976563 + 2000);
    uint32_t ticks = tickCount() - before;
    EXPECT_TRUE(ticks == 18 || ticks == 19) << ticks;
    // Each tick was taken at its own time, not at the end of the wait.
    ASSERT_EQ(TickTimes.size(), ticks);
    for (uint64_t t : TickTimes) {
        uint64_t k = (t * 1193182) / (65536 * 1000000000ull);
        EXPECT_TRUE(t == tickTime(k) || t == tickTime(k + 1)) << t;
    }
}

TEST_F(Timer, UnknownFunctionsAreRefused) {
    Regs r{};
    r.ah = 0xC2;
    pcInt(0x15, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ah, 0x86);
}

} // namespace
