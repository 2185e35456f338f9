// The autoloader: at each prompt the diskette inside comes out (saved) and the one for this
// prompt goes in more than a second later, so the program sees it arrive; at the end of the
// list the prompt gets Esc; a prompt waiting for a key gets Enter once its diskette is in;
// without a list (or, in the window, with a single diskette) nothing happens. And the host's
// insert and eject.
#include "pc/floppy/floppy.h"
#include "tests/support/scratch.h"
#include "pc/console/console.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void writeImage(const std::string& path, uint8_t fill) {
    std::vector<uint8_t> bytes(737280, fill);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

uint8_t firstByteOf(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    int c = fgetc(f);
    fclose(f);
    return uint8_t(c);
}

struct Autoloader : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = makeScratchDir("autoloader");
        ASSERT_FALSE(dir.empty());
        Machine = MachineConfig();
        for (int i = 0; i < 3; i++)
            writeImage(file(i), uint8_t(0x10 + i));
    }
    void TearDown() override {
        machinePowerOff();
        for (uint8_t d = 0; d < 2; d++)
            delete driveEject(d);
        removeScratchDir(dir);
    }
    std::string file(int i) { return dir + "/d" + std::to_string(i) + ".img"; }
    std::string inside(uint8_t drive) {
        return DriveDiskette[drive] ? DriveDiskette[drive]->path : "";
    }
    // Run the clock on by this long.
    void wait(uint64_t ns) { pcAdvanceTo(pcNow() + ns); }
};

TEST_F(Autoloader, EachPromptGetsTheNextDisketteMoreThanASecondLaterThenEsc) {
    Machine.diskettes[0] = {file(0), file(1), file(2)};
    ASSERT_TRUE(machinePowerOn()) << machineError();
    ASSERT_EQ(inside(0), file(0));
    Diskette* first = DriveDiskette[0];
    int keys = keyboardPending();

    // The first prompt asks for the first diskette: out, and back in after the delay.
    EXPECT_TRUE(pcPromptDiskette(0));
    EXPECT_EQ(DriveDiskette[0], nullptr);
    wait(1'000'000'000);
    EXPECT_EQ(DriveDiskette[0], nullptr); // still on its way after one second
    wait(AutoloaderSwapTime - 1'000'000'000);
    EXPECT_EQ(DriveDiskette[0], first);

    // Written on, then the next prompt: saved on the way out, the second one comes in.
    first->tracks[0][0].sectors[0].data[0] = 0xAA;
    first->changed = true;
    uint32_t changes = DriveChangeCount[0];
    EXPECT_TRUE(pcPromptDiskette(0));
    EXPECT_EQ(firstByteOf(file(0)), 0xAA);
    EXPECT_TRUE(pcPromptDiskette(0)); // asked again while it is on its way: no second swap
    wait(AutoloaderSwapTime);
    EXPECT_EQ(inside(0), file(1));
    EXPECT_EQ(DriveDiskette[0]->tracks[0][0].sectors[0].data[0], 0x11);
    EXPECT_EQ(DriveChangeCount[0], changes + 2);

    EXPECT_TRUE(pcPromptDiskette(0));
    wait(AutoloaderSwapTime);
    EXPECT_EQ(inside(0), file(2));
    EXPECT_EQ(keyboardPending(), keys);

    // The list is used up: the prompt is answered with Esc, the last diskette stays.
    EXPECT_TRUE(pcPromptDiskette(0));
    EXPECT_EQ(keyboardPending(), keys + 1);
    Regs regs{};
    regs.ah = 0x00; // the program reads it as Esc
    pcInt(0x16, regs);
    EXPECT_EQ(regs.ax, 0x011B);
    wait(AutoloaderSwapTime);
    EXPECT_EQ(inside(0), file(2));
}

TEST_F(Autoloader, WithoutAListThePromptIsLeftAlone) {
    Machine.diskettes[1] = {file(0)};
    ASSERT_TRUE(machinePowerOn()) << machineError();
    int keys = keyboardPending();
    EXPECT_FALSE(pcPromptDiskette(0)); // nothing named for A:
    EXPECT_FALSE(pcPromptDiskette(1)); // a single diskette for B:
    EXPECT_FALSE(pcPromptDiskette(2));
    wait(AutoloaderSwapTime * 2);
    EXPECT_EQ(inside(1), file(0));
    EXPECT_EQ(DriveDiskette[0], nullptr);
    EXPECT_EQ(keyboardPending(), keys);
}

TEST_F(Autoloader, HeadlessASingleDisketteIsServedTooThenEsc) {
    Machine.diskettes[1] = {file(0)};
    Machine.autoloadSingleDiskette = true;
    ASSERT_TRUE(machinePowerOn()) << machineError();
    int keys = keyboardPending();
    EXPECT_TRUE(pcPromptDiskette(1)); // the first prompt: out, and back in
    EXPECT_EQ(DriveDiskette[1], nullptr);
    wait(AutoloaderSwapTime);
    EXPECT_EQ(inside(1), file(0));
    EXPECT_EQ(keyboardPending(), keys);
    EXPECT_TRUE(pcPromptDiskette(1)); // used up
    EXPECT_EQ(keyboardPending(), keys + 1);
    EXPECT_FALSE(pcPromptDiskette(0)); // nothing named for A:
}

TEST_F(Autoloader, APromptThatWaitsForAKeyGetsEnterOnceTheDisketteIsIn) {
    Machine.diskettes[0] = {file(0), file(1)};
    ASSERT_TRUE(machinePowerOn()) << machineError();
    int keys = keyboardPending();
    EXPECT_TRUE(pcPromptDiskette(0, true));
    wait(AutoloaderSwapTime - 1'000'000);
    EXPECT_EQ(DriveDiskette[0], nullptr);
    EXPECT_EQ(keyboardPending(), keys); // not before the diskette is in
    wait(1'000'000);
    ASSERT_EQ(inside(0), file(0));
    ASSERT_EQ(keyboardPending(), keys + 1);
    Regs regs{};
    regs.ah = 0x00;
    pcInt(0x16, regs);
    EXPECT_EQ(regs.ax, 0x1C0D);
    // a prompt that watches the drive gets no key
    EXPECT_TRUE(pcPromptDiskette(0, false));
    wait(AutoloaderSwapTime);
    EXPECT_EQ(inside(0), file(1));
    EXPECT_EQ(keyboardPending(), keys);
}

TEST_F(Autoloader, ADisketteThatCannotBeReadWhenItsTurnComesIsSkipped) {
    Machine.diskettes[0] = {file(0), file(1), file(2)};
    ASSERT_TRUE(machinePowerOn()) << machineError();
    EXPECT_TRUE(pcPromptDiskette(0));
    wait(AutoloaderSwapTime);
    unlink(file(1).c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(pcPromptDiskette(0));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "floxberg: " + file(1) + ": No such file or directory\n");
    wait(AutoloaderSwapTime);
    EXPECT_EQ(inside(0), file(2));
}

TEST_F(Autoloader, PowerOffSavesTheDisketteInside) {
    Machine.diskettes[0] = {file(0)};
    ASSERT_TRUE(machinePowerOn()) << machineError();
    DriveDiskette[0]->tracks[0][0].sectors[0].data[0] = 0x77;
    DriveDiskette[0]->changed = true;
    machinePowerOff();
    EXPECT_EQ(firstByteOf(file(0)), 0x77);
}

TEST_F(Autoloader, TheHostInsertsAndEjectsSavingWhatComesOut) {
    ASSERT_TRUE(machinePowerOn()) << machineError();
    std::string message;
    ASSERT_TRUE(imageInsert(1, file(0), message)) << message;
    EXPECT_EQ(inside(1), file(0));
    DriveDiskette[1]->tracks[0][0].sectors[0].data[0] = 0x55;
    DriveDiskette[1]->changed = true;
    // A bad one is refused and the drive keeps what it had.
    EXPECT_FALSE(imageInsert(1, dir + "/none.img", message));
    EXPECT_EQ(message, dir + "/none.img: No such file or directory");
    EXPECT_EQ(inside(1), file(0));
    EXPECT_EQ(firstByteOf(file(0)), 0x10);
    // Another goes in: the first is saved on its way out.
    ASSERT_TRUE(imageInsert(1, file(1) + ":ro", message)) << message;
    EXPECT_EQ(firstByteOf(file(0)), 0x55);
    EXPECT_TRUE(DriveDiskette[1]->writeProtected);
    DriveDiskette[1]->changed = true;
    EXPECT_TRUE(imageEject(1));
    EXPECT_EQ(DriveDiskette[1], nullptr);
    EXPECT_EQ(firstByteOf(file(1)), 0x11);
    EXPECT_FALSE(imageEject(1));
    // A new blank one.
    ASSERT_TRUE(imageInsert(0, dir + "/new.img:new=720K", message)) << message;
    EXPECT_FALSE(DriveDiskette[0]->tracks[0][0].formatted);
}

} // namespace
