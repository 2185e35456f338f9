// The mouse driver: reset with and without a driver, the hide count, the position and buttons,
// and the record of screen writes made while the pointer shows.
#include "pc/machine.h"
#include "pc/console/console.h"

#include <gtest/gtest.h>

namespace {

Regs mouse(uint16_t function) {
    Regs r{};
    r.ax = function;
    pcInt(0x33, r);
    return r;
}

struct Mouse : ::testing::Test {
    void powerOn(bool present) {
        Machine = MachineConfig();
        Machine.mousePresent = present;
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }
    void TearDown() override { machinePowerOff(); }
};

TEST_F(Mouse, ResetAnswersPresentWithTwoButtonsOrNothingWithoutADriver) {
    powerOn(true);
    Regs r = mouse(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    EXPECT_FALSE(mousePointerShown()) << "hidden after a reset";
    powerOn(false);
    r = mouse(0);
    EXPECT_EQ(r.ax, 0);
    mouseMoveTo(10, 10);
    mouseSetButtons(1);
    mouse(1);
    EXPECT_FALSE(mousePointerShown());
}

TEST_F(Mouse, ThePointerShowsOnlyWhenTheHideCountComesBackToZero) {
    powerOn(true);
    mouse(0);
    mouse(1);
    EXPECT_TRUE(mousePointerShown());
    mouse(1); // a second show does not run ahead of the hides
    mouse(2);
    EXPECT_FALSE(mousePointerShown());
    mouse(2);
    mouse(1);
    EXPECT_FALSE(mousePointerShown()) << "two hides need two shows";
    mouse(1);
    EXPECT_TRUE(mousePointerShown());
    EXPECT_EQ(mouseHideCount(), 0);
}

TEST_F(Mouse, FunctionThreeGivesButtonsAndThePositionInTheModesRange) {
    powerOn(true);
    mouse(0);
    Regs r = mouse(3);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 240);
    mouseMoveTo(639, 479);
    mouseSetButtons(3);
    r = mouse(3);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 639);
    EXPECT_EQ(r.dx, 479);
    mouseMoveTo(700, -5);
    r = mouse(3);
    EXPECT_EQ(r.cx, 639);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(mousePointerX(), 639);
}

TEST_F(Mouse, ScreenWritesAreRecordedOnlyWhileThePointerShows) {
    powerOn(true);
    Regs mode{};
    mode.ax = 0x0012;
    pcInt(0x10, mode);
    mouse(0);
    mouseClearShownWrites();
    pcWrite8(0xA000, 100, 0xFF); // hidden: not noted
    mouse(1);
    pcWrite8(0xA000, 200, 0xFF);
    pcWrite16(0xA000, 300, 0xFFFF);
    mouse(2);
    pcWrite8(0xA000, 400, 0xFF);
    ASSERT_EQ(mouseShownWriteCount(), 3u);
    EXPECT_EQ(mouseShownWrite(0).offset, 200);
    EXPECT_EQ(mouseShownWrite(1).offset, 300);
    EXPECT_EQ(mouseShownWrite(2).offset, 301);
    mouseClearShownWrites();
    EXPECT_EQ(mouseShownWriteCount(), 0u);
}

} // namespace
