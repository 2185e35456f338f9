// The window's drive strip names a drive on a Greaseweazle board as a real drive: its kind and
// the board's device with the drive on its cable, [WP] for the diskette's tab, "(empty)" once
// the diskette is out. The test board on a pseudo-terminal stands in for the board.
#include "tests/pc/floppy/fdc_test_util.h"
#include "tests/support/gw_emulator.h"

#include "host/window.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(GwDriveStrip, ADriveOnTheBoardShowsAsARealDrive) {
    std::unique_ptr<GwEmulator> emu = std::make_unique<GwEmulator>();
    gwEmuDefaults(*emu);
    emu->drive[1].writeProtected = true;
    std::string why;
    ASSERT_TRUE(gwEmuStart(*emu, why)) << why;
    ASSERT_TRUE(fdct::powerOn());
    std::string message, name = "gw:" + emu->path + ",drive=b";
    ASSERT_TRUE(imageInsert(1, name, message)) << message;
    bool wp = false;
    EXPECT_EQ(windowDriveLabel(1, wp), "B: Greaseweazle " + name);
    EXPECT_TRUE(wp);
    gwEmuEject(*emu, 1);
    fdct::pollUntil([] { return DriveDiskette[1] == nullptr; }, fdct::Second);
    EXPECT_EQ(windowDriveLabel(1, wp), "B: Greaseweazle " + name + " (empty)");
    EXPECT_FALSE(wp);
    // the same drive by another name is that drive still, and not another virtual drive's
    EXPECT_FALSE(imageInsert(0, "gw:" + emu->path + ",drive=B", message));
    EXPECT_NE(message.find("already drive B:"), std::string::npos) << message;
    // a name the board's drives do not have is refused with the reason
    EXPECT_FALSE(imageInsert(0, "gw:" + emu->path + ",drive=c", message));
    EXPECT_NE(message.find("drive=c"), std::string::npos) << message;
    machinePowerOff();
    gwEmuStop(*emu);
}

} // namespace
