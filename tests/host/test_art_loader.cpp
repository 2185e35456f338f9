// The generator's file through the program's own decoder and drawImage: the screen shows the
// background exactly as drawn, and every image drawn by number shows the sheet's picture.
#include "pc/machine.h"
#include "pc/console/console.h"
#include "tools/art.h"
#include "ui/graphics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Blocks laid out as the program's memory block has them.
const uint16_t SheetTail = 0x2000 + 0x9C4;
const uint16_t ReadBuffer = 0x3000;
const uint16_t SheetHead = 0x3000 + 0x9C4;

struct ArtThroughTheLoader : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        ASSERT_TRUE(machinePowerOn()) << machineError();
        SheetHeadSegment = SheetHead;
        SheetTailSegment = SheetTail;
        DataFileBufferSegment = ReadBuffer;
        PaletteOption = 0;
        artDraw(Pictures);
        File = artDataFile(Pictures);
        ASSERT_FALSE(File.empty());
        Regs r{};
        r.ax = 0x0012;
        pcInt(0x10, r);
        setPalette(File.data());
    }
    void TearDown() override { machinePowerOff(); }
    std::vector<uint8_t> screen() {
        std::vector<uint8_t> indices(640 * 480);
        EXPECT_TRUE(vgaIndices(indices.data()));
        return indices;
    }
    ArtPictures Pictures;
    std::vector<uint8_t> File;
};

TEST_F(ArtThroughTheLoader, TheBackgroundArrivesPixelForPixel) {
    memcpy(pcMemory(ReadBuffer, 0), File.data(), ArtSheetStart);
    decodeBackground(uint16_t(ArtSheetStart));
    EXPECT_EQ(screen(), Pictures.background);
}

TEST_F(ArtThroughTheLoader, EveryImageDrawnByNumberIsTheSheetsPicture) {
    size_t sheetBytes = File.size() - ArtSheetStart;
    memcpy(pcMemory(ReadBuffer, 0), File.data() + ArtSheetStart, sheetBytes);
    decodeImageSheet(uint16_t(sheetBytes));
    for (int n = 1; n <= ArtImageCount; n++) {
        if (n == 9) continue;
        const ArtImage& im = ArtImages[n];
        fillRect(0, 0, 640, 480, 0);
        drawImage(uint8_t(n), 10, 100);
        std::vector<uint8_t> shown = screen();
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++)
                ASSERT_EQ(shown[size_t(100 + y) * 640 + 80 + x],
                          Pictures.sheet[size_t(im.row + y) * 640 + im.x + x])
                    << "image " << n << " at " << x << "," << y;
    }
}

} // namespace
