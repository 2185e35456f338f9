// The machine's core: events in time order, the poll's jump to the next event, the interrupt
// controller's delivery rules, vectors and far calls.
#include "pc/machine.h"
#include "pc/core/core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::pair<int, uint64_t>> Fired;
void record(int argument) { Fired.push_back({argument, pcNow()}); }

struct Core : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        ASSERT_TRUE(machinePowerOn());
        Fired.clear();
    }
};

TEST_F(Core, EventsRunInTimeOrderWithTheClockAtTheirTime) {
    EventId a = pcEventCreate(record, 1, "a");
    EventId b = pcEventCreate(record, 2, "b");
    EventId c = pcEventCreate(record, 3, "c");
    uint64_t t0 = pcNow();
    pcEventSchedule(a, t0 + 3000);
    pcEventSchedule(b, t0 + 1000);
    pcEventSchedule(c, t0 + 2000);
    pcEventCancel(c);
    pcAdvanceTo(t0 + 5000);
    ASSERT_EQ(Fired.size(), 2u);
    EXPECT_EQ(Fired[0], std::make_pair(2, t0 + 1000));
    EXPECT_EQ(Fired[1], std::make_pair(1, t0 + 3000));
    EXPECT_EQ(pcNow(), t0 + 5000);
    EXPECT_FALSE(pcEventPending(a));
}

TEST_F(Core, PollJumpsToTheNextEventButNoFurther) {
    EventId a = pcEventCreate(record, 7, "a");
    uint64_t t0 = pcNow();
    pcEventSchedule(a, t0 + 50'000'000);
    pcPoll();
    ASSERT_EQ(Fired.size(), 1u);
    EXPECT_EQ(Fired[0].second, t0 + 50'000'000);
    // With nothing scheduled, a poll costs one loop turn.
    uint64_t t1 = pcNow();
    if (pcNextEventTime() == UINT64_MAX) {
        pcPoll();
        EXPECT_EQ(pcNow(), t1 + Profile::PollTurn);
    }
}

int IrqOrder[8];
int IrqSeen = 0;
void irq3(Regs&) { IrqOrder[IrqSeen++] = 3; pcSendEoi(); }
void irq6(Regs&) { IrqOrder[IrqSeen++] = 6; pcSendEoi(); }
void irq6NoEoi(Regs&) { IrqOrder[IrqSeen++] = 6; }

TEST_F(Core, IrqsWaitWhileInterruptsAreDisabledAndComeInPriorityOrder) {
    IrqSeen = 0;
    pcSetVector(0x0B, irq3);
    pcSetVector(0x0E, irq6);
    pcOut8(0x21, 0x00); // open all lines
    pcDisableInterrupts();
    pcRaiseIrq(6);
    pcRaiseIrq(3);
    pcPoll();
    EXPECT_EQ(IrqSeen, 0);
    pcEnableInterrupts();
    ASSERT_EQ(IrqSeen, 2);
    EXPECT_EQ(IrqOrder[0], 3);
    EXPECT_EQ(IrqOrder[1], 6);
}

TEST_F(Core, MaskedAndUnacknowledgedIrqsAreHeldBack) {
    IrqSeen = 0;
    pcSetVector(0x0E, irq6NoEoi);
    pcOut8(0x21, 0x40); // IRQ 6 masked
    pcRaiseIrq(6);
    pcPoll();
    EXPECT_EQ(IrqSeen, 0);
    pcOut8(0x21, 0x00);
    pcPoll();
    EXPECT_EQ(IrqSeen, 1);
    // No EOI: a second edge waits until the first is acknowledged on port 20h.
    pcLowerIrq(6);
    pcRaiseIrq(6);
    pcPoll();
    EXPECT_EQ(IrqSeen, 1);
    pcOut8(0x20, 0x20);
    pcPoll();
    EXPECT_EQ(IrqSeen, 2);
}

TEST_F(Core, TheBiosDisketteHandlerAcknowledgesAndSetsItsFlag) {
    pcOut8(0x21, 0x00);
    *biosData(0x3E) = 0;
    pcRaiseIrq(6);
    pcPoll();
    EXPECT_EQ(*biosData(0x3E) & 0x80, 0x80);
    pcOut8(0x20, 0x0B); // read ISR
    EXPECT_EQ(pcIn8(0x20), 0);
}

void handlerA(Regs& r) { r.ax = 0xAAAA; }
void handlerB(Regs& r) { r.bx = 0xBBBB; }

TEST_F(Core, VectorsAreMirroredInTheTableAndChainByTheSavedHandler) {
    InterruptHandler before = pcGetVector(0x60);
    pcSetVector(0x60, handlerA);
    pcSetVector(0x61, handlerB);
    uint16_t offA = pcRead16(0, 0x60 * 4), segA = pcRead16(0, 0x60 * 4 + 2);
    uint16_t offB = pcRead16(0, 0x61 * 4);
    EXPECT_EQ(segA, 0xF000);
    EXPECT_NE(offA, offB);
    Regs r{};
    pcInt(0x60, r);
    EXPECT_EQ(r.ax, 0xAAAA);
    EXPECT_EQ(pcGetVector(0x60), handlerA);
    EXPECT_NE(before, handlerA);
}

TEST_F(Core, FarCallsReachRegisteredEntriesOnly) {
    pcRegisterFarEntry(farPtr(0xC800, 0x10), handlerB);
    Regs r{};
    pcCallFar(farPtr(0xC800, 0x10), r);
    EXPECT_EQ(r.bx, 0xBBBB);
    Regs q{};
    q.ax = 1;
    pcCallFar(farPtr(0xC800, 0x20), q);
    EXPECT_EQ(q.ax, 0);
}

TEST_F(Core, MemoryWrapsAtOneMegabyteWithTheHighArea) {
    pcWrite8(0xFFFF, 0x0010, 0x5A); // linear 100000h
    EXPECT_EQ(pcRead8(0xFFFF, 0x0010), 0x5A);
    pcWrite8(0x1234, 0x0005, 0x77);
    EXPECT_EQ(*pcMemory(0x1000, 0x2345), 0x77);
    // The ROM does not change.
    uint8_t rom = pcRead8(0xF000, 0x0000);
    pcWrite8(0xF000, 0x0000, uint8_t(rom + 1));
    EXPECT_EQ(pcRead8(0xF000, 0x0000), rom);
}

void endsWith42() { pcTerminate(42); }
void returns() {}

TEST_F(Core, TheProgramEndsWithItsExitCode) {
    EXPECT_EQ(machineRunProgram(endsWith42, ""), 42);
    EXPECT_TRUE(machineProgramTerminated());
    EXPECT_EQ(machineRunProgram(returns, ""), 0);
    EXPECT_FALSE(machineProgramTerminated());
}

} // namespace
