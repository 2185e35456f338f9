// Tests that draw with the program's pictures: mode 12h, the palette, the ROM font and the
// image sheet of the built floxberg.dat, with the sheet at the segments the test chooses.
#pragma once

#include "pc/pc.h"
#include "ui/graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

inline void loadTestPictures(uint16_t sheetHead, uint16_t sheetTail, uint16_t readBuffer) {
    FILE* f = fopen(FLOXBERG_PROGRAM_DIR "/floxberg.dat", "rb");
    ASSERT_TRUE(f) << "floxberg.dat is built with the program";
    std::vector<uint8_t> data(70000);
    size_t n = fread(data.data(), 1, data.size(), f);
    fclose(f);
    ASSERT_GT(n, size_t(BackgroundEnd));
    SheetHeadSegment = sheetHead;
    SheetTailSegment = sheetTail;
    DataFileBufferSegment = readBuffer;
    Regs r{};
    r.ax = 0x0012;
    pcInt(0x10, r);
    setPalette(data.data());
    loadRomFont();
    memcpy(pcMemory(DataFileBufferSegment, 0), data.data() + BackgroundEnd, n - BackgroundEnd);
    decodeImageSheet(uint16_t(n - BackgroundEnd));
}
