// The autoloader seen through the controller, as the insert-disk prompt watches a drive: a
// READ ID issued right after the prompt finds the drive empty and completes only when the next
// diskette is in, more than a second later, so the prompt takes it for a new diskette.
#include "pc/floppy/floppy.h"
#include "tests/support/scratch.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void fdcSendByte(uint8_t value) {
    for (int i = 0; i < 100000 && (pcIn8(0x3F4) & 0xC0) != 0x80; i++)
        pcPoll();
    pcOut8(0x3F5, value);
}

uint8_t fdcResultByte() {
    for (int i = 0; i < 100000 && (pcIn8(0x3F4) & 0xC0) != 0xC0; i++)
        pcPoll();
    return pcIn8(0x3F5);
}

struct AutoloaderFdc : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = makeScratchDir("autofdc");
        ASSERT_FALSE(dir.empty());
        Machine = MachineConfig();
    }
    void TearDown() override {
        machinePowerOff();
        for (uint8_t d = 0; d < 2; d++)
            delete driveEject(d);
        removeScratchDir(dir);
    }
};

TEST_F(AutoloaderFdc, AReadIdIssuedAtThePromptCompletesAfterTheOneSecondMark) {
    for (int i = 0; i < 2; i++) {
        std::vector<uint8_t> bytes(1474560, uint8_t(i));
        FILE* f = fopen((dir + "/d" + std::to_string(i) + ".img").c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    Machine.diskettes[0] = {dir + "/d0.img", dir + "/d1.img"};
    ASSERT_TRUE(machinePowerOn()) << machineError();
    pcOut8(0x3F2, 0x1C);                  // drive A:, motor on, out of reset, DMA and IRQ enabled
    pcOut8(0x3F7, 0x00);                  // 500 kbit/s
    pcAdvanceTo(pcNow() + 1'000'000'000); // spun up
    for (int i = 0; i < 4; i++) {         // the reset's four interrupt states
        *biosData(0x3E) &= 0x7F;
        fdcSendByte(0x08);
        fdcResultByte();
        fdcResultByte();
    }
    for (int prompt = 0; prompt < 2; prompt++) {
        SCOPED_TRACE(prompt);
        ASSERT_TRUE(pcPromptDiskette(0));
        uint64_t issued = pcNow();
        *biosData(0x3E) &= 0x7F;
        fdcSendByte(0x4A);
        fdcSendByte(0x00);
        for (int i = 0; i < 10'000'000 && !(*biosData(0x3E) & 0x80); i++)
            pcPoll();
        ASSERT_TRUE(*biosData(0x3E) & 0x80);
        uint64_t done = pcNow();
        EXPECT_GT(done - issued, 1'000'000'000u);
        EXPECT_LT(done - issued, AutoloaderSwapTime + 1'000'000'000u); // and the spin-up
        uint8_t st0 = fdcResultByte();
        EXPECT_EQ(st0 & 0xC0, 0) << int(st0);
        for (int i = 0; i < 6; i++)
            fdcResultByte();
        ASSERT_TRUE(DriveDiskette[0]);
        EXPECT_EQ(DriveDiskette[0]->path, dir + "/d" + std::to_string(prompt) + ".img");
    }
}

} // namespace
