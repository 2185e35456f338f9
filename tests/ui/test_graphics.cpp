// The drawing primitives against their pixel rules: each operation runs on the virtual VGA over
// a screen of noise, and the whole screen is compared with what the rule says it must be.
#include "pc/machine.h"
#include "pc/console/console.h"
#include "ui/graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

typedef std::vector<uint8_t> Picture; // 640 x 480 colour indices

const uint16_t HeadSegment = 0x3000;
const uint16_t TailSegment = 0x4000;
const uint16_t SaveSegment = 0x5000;

uint32_t Seed = 1;
uint8_t noise() {
    Seed = Seed * 1103515245u + 12345u;
    return uint8_t(Seed >> 16);
}

Picture screen() {
    Picture p(640 * 480);
    EXPECT_TRUE(vgaIndices(p.data()));
    return p;
}

// Fills every plane of the screen (and the rows below it) with noise, behind the primitives'
// backs: straight plane writes through the map mask.
void paintNoise() {
    pcOut16(0x3CE, 0x0005);
    pcOut16(0x3CE, 0x0001);
    pcOut16(0x3CE, 0x0003);
    pcOut16(0x3CE, 0xFF08);
    for (int k = 0; k < 4; k++) {
        pcOut16(0x3C4, uint16_t((1 << k) << 8 | 2));
        for (uint32_t i = 0; i < 0x10000; i++)
            pcWrite8(0xA000, uint16_t(i), noise());
    }
    pcOut16(0x3C4, 0x0F02);
}

void fillExpected(Picture& p, int x1, int y1, int x2, int y2, uint8_t c) {
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            p[y * 640 + x] = c & 0x0F;
}

int firstDifference(const Picture& a, const Picture& b) {
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return int(i);
    return -1;
}

#define EXPECT_SCREEN(expected)                                                                    \
    do {                                                                                           \
        Picture actual_ = screen();                                                                \
        int d_ = firstDifference(expected, actual_);                                               \
        EXPECT_EQ(d_, -1) << "first wrong pixel at (" << d_ % 640 << ", " << d_ / 640              \
                          << "): " << int(actual_[d_ < 0 ? 0 : d_]) << " instead of "              \
                          << int(expected[d_ < 0 ? 0 : d_]);                                       \
    } while (0)

uint8_t readGc(uint8_t index) {
    pcOut8(0x3CE, index);
    return pcIn8(0x3CF);
}
uint8_t readSeq(uint8_t index) {
    pcOut8(0x3C4, index);
    return pcIn8(0x3C5);
}

struct Graphics : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        ASSERT_TRUE(machinePowerOn()) << machineError();
        Regs r{};
        r.ax = 0x0012;
        pcInt(0x10, r);
        loadRomFont();
        uint8_t palette[48];
        for (int i = 0; i < 48; i++)
            palette[i] = uint8_t(i * 5);
        PaletteOption = 0;
        setPalette(palette);
        SheetHeadSegment = HeadSegment;
        SheetTailSegment = TailSegment;
        Seed = 1;
        paintNoise();
    }
};

struct FillCase {
    uint16_t x1, y1, x2, y2;
};

TEST_F(Graphics, FillRectColoursExactlyItsPixelsAtEveryAlignment) {
    const FillCase cases[] = {
        {10, 5, 14, 9},    // both edges in one byte: pixels 10-13
        {8, 5, 12, 9},     // left edge on a byte boundary: pixels 8-11
        {3, 0, 5, 480},    // a narrow column over the full height
        {7, 20, 9, 21},    // across a byte boundary, one pixel each side
        {13, 30, 100, 47}, // partial, full bytes (odd count) and partial
        {16, 40, 64, 44},  // whole bytes only, an even count
        {16, 50, 40, 52},  // whole bytes only, an odd count
        {5, 60, 8, 61},    // a left partial column only
        {0, 0, 640, 1},    // a whole row
        {633, 470, 640, 480},
    };
    for (const FillCase& c : cases) {
        Picture expected = screen();
        fillRect(c.x1, c.y1, c.x2, c.y2, 11);
        fillExpected(expected, c.x1, c.y1, c.x2, c.y2, 11);
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        EXPECT_SCREEN(expected);
    }
}

TEST_F(Graphics, FillRectOfNoRowsOrNoColumnsDrawsNothing) {
    Picture before = screen();
    fillRect(10, 40, 100, 40, 3); // y1 = y2: not even a register is touched
    EXPECT_EQ(readGc(0x01), 0x00);
    fillRect(16, 40, 16, 90, 3); // x1 = x2 on a byte boundary
    fillRect(10, 40, 10, 90, 3); // x1 = x2 inside a byte
    EXPECT_SCREEN(before);
}

TEST_F(Graphics, FillRectLeavesSetResetAndTheLastMask) {
    fillRect(10, 10, 100, 20, 6);
    EXPECT_EQ(readGc(0x00), 6);
    EXPECT_EQ(readGc(0x01), 0x0F);
    EXPECT_EQ(readGc(0x08), 0xF0); // the right edge's mask (x2 = 100: pixels 96-99)
}

TEST_F(Graphics, DrawFrameIsFourBarsInsideTheRectangle) {
    Picture expected = screen();
    drawFrame(101, 50, 300, 120, 4, 3);
    fillExpected(expected, 101, 50, 300, 53, 4);
    fillExpected(expected, 101, 117, 300, 120, 4);
    fillExpected(expected, 101, 50, 104, 120, 4);
    fillExpected(expected, 297, 50, 300, 120, 4);
    EXPECT_SCREEN(expected);
}

TEST_F(Graphics, PutPixelSetsOnePixelAndRestoresMaskAndSetReset) {
    Picture expected = screen();
    putPixel(13, 7, 9);
    putPixel(639, 479, 0);
    expected[7 * 640 + 13] = 9;
    expected[479 * 640 + 639] = 0;
    EXPECT_SCREEN(expected);
    EXPECT_EQ(readGc(0x08), 0xFF);
    EXPECT_EQ(readGc(0x01), 0x00);
}

struct TextCase {
    uint16_t x, y;
    uint8_t fg, bg;
    const char* text;
};

// The rule: a background of 0-16 fills (x, y)-(x + 8n, y + 16), n being the characters plus
// one where x is not on a byte boundary (an empty text counts as one blank); then the strokes
// of each character at x + 8i take the foreground.
void drawTextExpected(Picture& p, const TextCase& c) {
    int length = int(strlen(c.text));
    int n = (length == 0 ? 1 : length) + (c.x % 8 ? 1 : 0);
    if (c.bg <= 16) fillExpected(p, c.x, c.y, c.x + 8 * n, c.y + 16, c.bg);
    const uint8_t* font = vgaFont();
    for (int i = 0; i < length; i++)
        for (int row = 0; row < 16; row++)
            for (int b = 0; b < 8; b++)
                if (font[uint8_t(c.text[i]) * 16 + row] & (0x80 >> b))
                    p[(c.y + row) * 640 + c.x + 8 * i + b] = c.fg;
}

TEST_F(Graphics, DrawTextAtAnyXWithAndWithoutBackground) {
    const TextCase cases[] = {
        {13, 20, 0, 9, "Ab"},           // unaligned, filled one cell wider than the text
        {16, 50, 14, 1, "Floxberg"},    // aligned
        {13, 80, 15, 255, "gjW_|"},     // transparent: the noise stays between the strokes
        {40, 120, 2, 4, ""},            // empty: one cell of background
        {101, 150, 7, 255, "\xDB\xB3"}, // full block and line glyphs, transparent, x mod 8 = 5
        {7, 200, 3, 16, "x"},           // background 16 is a fill too (colour 16 & 15)
        {600, 460, 12, 0, "end"},
    };
    for (const TextCase& c : cases) {
        Picture expected = screen();
        uint8_t text[64];
        text[0] = uint8_t(strlen(c.text));
        memcpy(text + 1, c.text, text[0]);
        drawText(c.x, c.y, c.fg, c.bg, text);
        drawTextExpected(expected, c);
        SCOPED_TRACE(testing::Message()
                     << "\"" << c.text << "\" at " << c.x << "," << c.y << " bg " << int(c.bg));
        EXPECT_SCREEN(expected);
    }
}

TEST_F(Graphics, CenteredTextXWorksInUnsigned16Bits) {
    EXPECT_EQ(centeredTextX(12, 5, 231), 12 + (231 - 40) / 2);
    EXPECT_EQ(centeredTextX(396, 26, 232), 396 + 12);
    EXPECT_EQ(centeredTextX(0, 10, 64), uint16_t(65520 / 2)); // too long: as the rule says
}

// The sheet in its two blocks: sheet row r, plane k, byte b.
uint8_t sheetByte(int row, int k, int b) {
    if (row < 203) return *pcMemory(HeadSegment, uint16_t(row * 320 + k * 80 + b));
    return *pcMemory(TailSegment, uint16_t((row - 203) * 320 + k * 80 + b));
}

void drawImageExpected(Picture& p, uint8_t image, int column, int y) {
    const ImageRecord& r = ImageTable[image];
    int sheetRow = r.offset / 320, sheetByteColumn = r.offset % 320;
    for (int row = 0; row < r.rows; row++)
        for (int j = 0; j < r.width; j++)
            for (int bit = 0; bit < 8; bit++) {
                uint8_t c = 0;
                for (int k = 0; k < 4; k++)
                    c |= uint8_t(
                        ((sheetByte(sheetRow + row, k, sheetByteColumn + j) >> (7 - bit)) & 1)
                        << k);
                p[(y + row) * 640 + 8 * (column + j) + bit] = c;
            }
}

void fillSheetWithNoise() {
    for (uint32_t i = 0; i < 64960; i++)
        *pcMemory(HeadSegment, uint16_t(i)) = noise();
    for (uint32_t i = 0; i < 11840; i++)
        *pcMemory(TailSegment, uint16_t(i)) = noise();
}

TEST_F(Graphics, DrawImageCutsFromTheSheetAcrossItsTwoBlocks) {
    fillSheetWithNoise();
    struct {
        uint8_t image, column;
        uint16_t y;
    } cases[] = {
        {28, 3, 10},   // sheet row 192, 48 rows: 11 from the first block, 37 from the second
        {38, 40, 200}, // row 150, 88 rows: crosses too
        {2, 9, 110},   // a drive picture
        {33, 77, 470}, // the thumb's top cap in the bottom right corner
        {36, 0, 0},
    };
    for (auto& c : cases) {
        Picture expected = screen();
        drawImage(c.image, c.column, c.y);
        drawImageExpected(expected, c.image, c.column, c.y);
        SCOPED_TRACE(testing::Message() << "image " << int(c.image));
        EXPECT_SCREEN(expected);
        EXPECT_EQ(readSeq(0x02), 0x0F);
    }
}

TEST_F(Graphics, TheImageTablePlacesEveryImageAsTheSheetLayoutSays) {
    EXPECT_EQ(ImageTable[1].offset, DigitImageOffset); // row 49, x 448
    EXPECT_EQ(ImageTable[28].offset, 192 * 320 + 40);
    EXPECT_EQ(ImageTable[28].rows, 48);
    EXPECT_EQ(ImageTable[28].width, 16);
    EXPECT_EQ(ImageTable[23].offset, 78 * 320 + 72); // x 576
    EXPECT_EQ(ImageTable[9].rows, 0);
    for (int i = 1; i <= ImageCount; i++) {
        const ImageRecord& r = ImageTable[i];
        EXPECT_EQ(r.block, 0) << i;
        EXPECT_EQ(r.width % 2, 0) << i;
        EXPECT_LE(r.offset % 320 + r.width, 80) << i; // inside the plane-0 line
        EXPECT_LE(r.offset / 320 + r.rows, 240) << i;
    }
}

TEST_F(Graphics, TheDigitImageFollowsItsOffset) {
    fillSheetWithNoise();
    ImageTable[1].offset = uint16_t(DigitImageOffset + 2 * 7);
    Picture expected = screen();
    drawImage(1, 4, 118);
    drawImageExpected(expected, 1, 4, 118);
    EXPECT_SCREEN(expected);
    ImageTable[1].offset = DigitImageOffset;
}

// Screen bytes: 8 pixels each, row y, byte column c.
void moveCells(Picture& p, const Picture& from, uint16_t source, uint16_t destination,
               uint16_t width, uint16_t rows) {
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < width; c++) {
            int s = source + r * 80 + c, d = destination + r * 80 + c;
            for (int b = 0; b < 8; b++)
                p[(d / 80) * 640 + (d % 80) * 8 + b] = from[(s / 80) * 640 + (s % 80) * 8 + b];
        }
}

TEST_F(Graphics, CopyBlockMovesAllPlanesInEitherDirection) {
    struct {
        uint16_t source, destination, width, rows;
    } cases[] = {
        {100 * 80 + 10, 116 * 80 + 10, 20, 40}, // 16 rows down, overlapping: backwards
        {200 * 80 + 30, 190 * 80 + 30, 25, 30}, // up, overlapping: forwards
        {300 * 80 + 10, 300 * 80 + 12, 20, 5},  // right by two bytes within the rows
        {310 * 80 + 12, 310 * 80 + 10, 20, 5},  // left
        {3 * 80 + 1, 128 * 80 + 20, 39, 5},     // the dialog box's top edge
    };
    for (auto& c : cases) {
        Picture before = screen();
        Picture expected = before;
        moveCells(expected, before, c.source, c.destination, c.width, c.rows);
        copyBlock(c.source, c.destination, c.width, c.rows);
        EXPECT_EQ(readGc(0x05), 0x01); // left in write mode 1
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.destination);
        EXPECT_SCREEN(expected);
        resetGraphicsState();
    }
}

TEST_F(Graphics, SaveRectKeepsPlaneAfterPlaneAndRestoreRectPutsItBack) {
    Picture before = screen();
    saveRect(SaveSegment, 20, 128, 40, 231);
    // Plane 0 of every row first, then planes 1, 2 and 3, 40 bytes a row.
    pcOut16(0x3CE, 0x0104); // read map: plane 1
    EXPECT_EQ(*pcMemory(SaveSegment, 231 * 40 + 40 + 3), pcRead8(0xA000, 129 * 80 + 23));
    pcOut16(0x3CE, 0x0304);
    EXPECT_EQ(*pcMemory(SaveSegment, 3 * 231 * 40 + 230 * 40 + 39), pcRead8(0xA000, 358 * 80 + 59));
    fillRect(0, 100, 640, 400, 5);
    pcOut16(0x3CE, 0x0105); // write mode 1 left over from a copy must not spoil the restore
    restoreRect(SaveSegment, 20, 128, 40, 231);
    Picture expected = before;
    fillExpected(expected, 0, 100, 640, 400, 5);
    for (int y = 128; y < 128 + 231; y++)
        for (int x = 160; x < 480; x++)
            expected[y * 640 + x] = before[y * 640 + x];
    EXPECT_SCREEN(expected);
    EXPECT_EQ(readSeq(0x02), 0x0F);
}

TEST_F(Graphics, SaveRectOfAnOddWidthTakesWholeWords) {
    Picture before = screen();
    saveRect(SaveSegment, 7, 10, 3, 4); // two words a row: bytes 7-10
    fillRect(0, 0, 640, 40, 1);
    restoreRect(SaveSegment, 7, 10, 3, 4);
    Picture expected = before;
    fillExpected(expected, 0, 0, 640, 40, 1);
    for (int y = 10; y < 14; y++)
        for (int x = 56; x < 88; x++)
            expected[y * 640 + x] = before[y * 640 + x];
    EXPECT_SCREEN(expected);
}

void readDac(int entry, uint8_t rgb[3]) {
    Regs r{};
    r.ax = 0x1015;
    r.bx = uint16_t(entry);
    pcInt(0x10, r);
    rgb[0] = r.dh;
    rgb[1] = r.ch;
    rgb[2] = r.cl;
}

TEST_F(Graphics, SetPaletteShiftsToSixBitsAndThePaletteOptionReddensColoursFiveAndSix) {
    uint8_t palette[48];
    for (int i = 0; i < 48; i++)
        palette[i] = uint8_t(255 - i * 3);
    for (int option = 0; option <= 1; option++) {
        PaletteOption = uint16_t(option * 7); // any non-zero value
        setPalette(palette);
        for (int e = 0; e < 16; e++) {
            uint8_t rgb[3];
            readDac(e, rgb);
            for (int c = 0; c < 3; c++) {
                uint8_t want = palette[e * 3 + c] >> 2;
                if (option && c == 0 && (e == 5 || e == 6)) want = 63;
                EXPECT_EQ(rgb[c], want) << "option " << option << " entry " << e << "/" << c;
            }
        }
    }
    PaletteOption = 0;
    // The palette registers are the identity, the border 0.
    Regs r{};
    r.ax = 0x1009;
    r.es = 0x2000;
    r.dx = 0;
    pcInt(0x10, r);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(*pcMemory(0x2000, uint16_t(i)), i);
    EXPECT_EQ(*pcMemory(0x2000, 16), 0);
}

TEST_F(Graphics, WaitVerticalRetraceReturnsAtTheRetraceEdge) {
    waitVerticalRetrace();
    EXPECT_TRUE(pcIn8(0x3DA) & 0x08);
    // Once more right away: it does not wait for the end of the retrace under way.
    uint64_t t = pcNow();
    waitVerticalRetrace();
    EXPECT_LT(pcNow() - t, 10'000u);
}

TEST_F(Graphics, SetDisplayRefreshSwitchesThePictureOffAndOn) {
    std::vector<uint32_t> picture(640 * 480);
    fillRect(0, 0, 640, 480, 15);
    setDisplayRefresh(1);
    vgaRender(picture.data());
    EXPECT_EQ(picture[1000], 0xFF000000u);
    setDisplayRefresh(0);
    vgaRender(picture.data());
    EXPECT_NE(picture[1000], 0xFF000000u);
}

} // namespace
