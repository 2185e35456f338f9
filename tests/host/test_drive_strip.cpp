// The window's drive strip names a real drive as one: its kind and device, "(empty)" while no
// diskette is in it, [WP] for a write-protected one; a block device dropped on the window
// becomes the drive. The UFI drive's double stands in for the drive.
#include "tests/pc/device_doubles.h"
#include "tests/pc/fdc_test_util.h"

#include "host/host.h"
#include "host/window.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct DriveStrip : ::testing::Test {
    std::string file = "/tmp/floxberg-strip-" + std::to_string(getpid()) + ".img";
    void SetUp() override {
        FILE* f = fopen(file.c_str(), "wb");
        std::vector<uint8_t> zeros(1474560, 0);
        fwrite(zeros.data(), 1, zeros.size(), f);
        fclose(f);
        DeviceOpenHook = doubles::openDouble;
        doubles::Ufi = doubles::UfiDrive();
        doubles::Ufi.media = {{file, true, 1474560, true}};
        ASSERT_TRUE(fdct::powerOn());
    }
    void TearDown() override {
        machinePowerOff();
        DeviceOpenHook = nullptr;
        remove(file.c_str());
    }
};

TEST_F(DriveStrip, ARealDriveDroppedOnTheWindowShowsAsOne) {
    bool wp = false;
    EXPECT_EQ(windowDriveLabel(1, wp), "B: empty");
    // dropped (without a window the pointer counts as on the right half: B:)
    SDL_Event drop = {};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/dev/test-ufi");
    hostWindowEvent(drop);
    EXPECT_EQ(windowDriveLabel(1, wp), "B: USB floppy /dev/test-ufi");
    EXPECT_TRUE(wp);
    // the diskette goes out of the drive
    close(doubles::Ufi.fd);
    doubles::Ufi.fd = -1;
    doubles::Ufi.present = false;
    fdct::pollUntil([] { return DriveDiskette[1] == nullptr; }, fdct::Second);
    EXPECT_EQ(windowDriveLabel(1, wp), "B: USB floppy /dev/test-ufi (empty)");
    EXPECT_FALSE(wp);
    // an image in its place lets go of the drive
    std::string message;
    ASSERT_TRUE(imageInsert(1, file, message)) << message;
    EXPECT_EQ(windowDriveLabel(1, wp), "B: " + file.substr(file.rfind('/') + 1));
    EXPECT_EQ(driveDeviceKind(1), nullptr);
    // a device that cannot be had leaves the image in the drive
    EXPECT_FALSE(imageInsert(1, "/dev/test-no-such-drive", message));
    EXPECT_NE(message.find("/dev/test-no-such-drive"), std::string::npos) << message;
    ASSERT_NE(DriveDiskette[1], nullptr);
    EXPECT_EQ(DriveDiskette[1]->path, file);
    // the same drive dropped twice is the drive still (held exclusively, let go and taken)
    ASSERT_TRUE(imageInsert(1, "/dev/test-ufi", message)) << message;
    ASSERT_TRUE(imageInsert(1, "/dev/test-ufi", message)) << message;
    EXPECT_EQ(windowDriveLabel(1, wp), "B: USB floppy /dev/test-ufi");
    EXPECT_FALSE(imageInsert(0, "/dev/test-ufi", message));
    EXPECT_NE(message.find("already drive B:"), std::string::npos) << message;
}

} // namespace
