// The drawing primitives of mode 12h. Everything goes through the adapter's registers: the
// sequencer's map mask, the graphics controller's set/reset, bit mask and write modes, and the
// latches that every read of screen memory loads.
#include "ui/graphics.h"

FarPtr RomFont = 0;
uint16_t PaletteOption = 0;

static const uint16_t Screen = 0xA000;
static const uint16_t SequencerIndex = 0x3C4;
static const uint16_t GraphicsIndex = 0x3CE;

// Registers are written as one OUT of (value << 8) | index.
static void sequencer(uint8_t index, uint8_t value) {
    pcOut16(SequencerIndex, uint16_t(value << 8 | index));
}
static void graphics(uint8_t index, uint8_t value) {
    pcOut16(GraphicsIndex, uint16_t(value << 8 | index));
}

enum : uint8_t {
    MapMask = 0x02,
    SetReset = 0x00,
    EnableSetReset = 0x01,
    DataRotate = 0x03,
    ReadMapSelect = 0x04,
    GraphicsMode = 0x05,
    BitMask = 0x08,
};

void resetGraphicsState() {
    sequencer(MapMask, 0x0F);
    graphics(GraphicsMode, 0x00);
    graphics(DataRotate, 0x00);
    graphics(BitMask, 0xFF);
    graphics(EnableSetReset, 0x00);
    graphics(SetReset, 0x00);
}

// Read (loading the latches) and write back: where the bit mask is set, set/reset's colour
// goes into all four planes; elsewhere the latches keep the picture.
static void touch(uint16_t offset) {
    pcWrite8(Screen, offset, pcRead8(Screen, offset));
}

void putPixel(uint16_t x, uint16_t y, uint8_t colour) {
    graphics(SetReset, colour);
    graphics(EnableSetReset, 0x0F);
    graphics(BitMask, uint8_t(0x80 >> (x % 8)));
    touch(uint16_t(y * 80 + x / 8));
    graphics(BitMask, 0xFF);
    graphics(EnableSetReset, 0x00);
}

void fillRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    uint16_t firstFull = x1 / 8;
    int leftColumn = -1, rightColumn = -1;
    uint8_t leftMask = 0, rightMask = 0;
    if (x1 % 8) {
        leftColumn = x1 / 8;
        leftMask = uint8_t(0xFF >> (x1 % 8));
        firstFull = uint16_t(x1 / 8 + 1);
    }
    uint16_t endFull = x2 / 8; // full bytes are columns firstFull .. endFull - 1
    if (x2 % 8) {
        rightColumn = x2 / 8;
        rightMask = uint8_t(0xFF << (8 - x2 % 8));
    }
    if (firstFull > x2 / 8) {
        // both edges in one byte: one column with both masks
        uint8_t mask = uint8_t(leftMask & rightMask);
        leftMask = rightMask = mask;
        rightColumn = leftColumn;
        endFull = firstFull;
    }
    uint16_t rows = uint16_t(y2 - y1);
    if (rows == 0) return;
    resetGraphicsState();
    graphics(SetReset, colour);
    graphics(EnableSetReset, 0x0F);
    graphics(BitMask, 0xFF);
    // The stored data do not matter: set/reset supplies all four planes.
    uint16_t full = endFull > firstFull ? uint16_t(endFull - firstFull) : 0;
    for (uint16_t r = 0; r < rows; r++) {
        uint16_t offset = uint16_t((y1 + r) * 80 + firstFull);
        uint16_t left = full;
        while (left >= 2) {
            pcWrite16(Screen, offset, 0);
            offset = uint16_t(offset + 2);
            left = uint16_t(left - 2);
        }
        if (left) pcWrite8(Screen, offset, 0);
    }
    if (leftColumn >= 0) {
        graphics(BitMask, leftMask);
        for (uint16_t r = 0; r < rows; r++)
            touch(uint16_t((y1 + r) * 80 + leftColumn));
    }
    if (rightColumn >= 0) {
        graphics(BitMask, rightMask);
        for (uint16_t r = 0; r < rows; r++)
            touch(uint16_t((y1 + r) * 80 + rightColumn));
    }
}

void drawFrame(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour,
               uint16_t thickness) {
    fillRect(x1, y1, x2, uint16_t(y1 + thickness), colour);
    fillRect(x1, uint16_t(y2 - thickness), x2, y2, colour);
    fillRect(x1, y1, uint16_t(x1 + thickness), y2, colour);
    fillRect(uint16_t(x2 - thickness), y1, x2, y2, colour);
}

void drawText(uint16_t x, uint16_t y, uint8_t foreground, uint8_t background, const uint8_t* text) {
    // A blank in front, so that two neighbouring glyphs make up every byte column at any x;
    // one more behind where x is not on a byte boundary.
    uint8_t work[258];
    int length = 0;
    work[++length] = ' ';
    if (text[0] == 0) work[++length] = ' ';
    for (int i = 1; i <= text[0]; i++)
        work[++length] = text[i];
    if (x % 8) work[++length] = ' ';
    int n = length - 1;
    if (background <= 16) fillRect(x, y, uint16_t(x + 8 * n), uint16_t(y + 16), background);
    graphics(GraphicsMode, 0x00);
    graphics(EnableSetReset, 0x0F);
    graphics(SetReset, foreground);
    const uint8_t* font = pcMemory(RomFont);
    unsigned r = x % 8;
    for (int k = 1; k <= n; k++) {
        const uint8_t* a = font + work[k] * 16;
        const uint8_t* b = font + work[k + 1] * 16;
        for (int i = 0; i < 16; i++) {
            uint8_t mask = uint8_t(((unsigned(a[i]) << (8 - r)) | (unsigned(b[i]) >> r)) & 0xFF);
            graphics(BitMask, mask);
            touch(uint16_t((y + i) * 80 + x / 8 + k - 1));
        }
    }
}

uint16_t centeredTextX(uint16_t left, uint16_t length, uint16_t width) {
    return uint16_t(left + uint16_t(width - 8 * length) / 2);
}

// Offsets of the sheet: row * 320 + x / 8.
#define SHEET(x, row) uint16_t((row)*320 + (x) / 8)
ImageRecord ImageTable[ImageCount + 1] = {
    {0, 0, 0, 0},
    {SHEET(448, 49), 29, 0, 2},   // 1 track counter digit
    {SHEET(160, 0), 49, 0, 20},   // 2 3.5-inch drive, idle
    {SHEET(0, 0), 49, 0, 20},     // 3 busy
    {SHEET(160, 50), 49, 0, 20},  // 4 5.25-inch drive, idle
    {SHEET(0, 50), 49, 0, 20},    // 5 busy
    {SHEET(160, 100), 49, 0, 20}, // 6 image file, idle
    {SHEET(0, 100), 49, 0, 20},   // 7 busy
    {SHEET(0, 150), 30, 0, 12},   // 8 dialog box decoration, left
    {0, 0, 0, 0},                 // 9 not used
    {SHEET(320, 0), 14, 0, 2},    // 10 radio button, selected
    {SHEET(336, 0), 14, 0, 2},    // 11 radio button
    {SHEET(320, 14), 14, 0, 2},   // 12 check box, checked
    {SHEET(336, 14), 14, 0, 2},   // 13 check box
    {SHEET(448, 111), 25, 0, 10}, // 14 button style 0
    {SHEET(528, 111), 25, 0, 10}, // 15 pressed
    {SHEET(416, 0), 38, 0, 6},    // 16 message box symbols
    {SHEET(464, 0), 38, 0, 6},    // 17
    {SHEET(504, 0), 38, 0, 6},    // 18
    {SHEET(448, 78), 33, 0, 4},   // 19 waiting animation
    {SHEET(480, 78), 33, 0, 4},   // 20
    {SHEET(512, 78), 33, 0, 4},   // 21
    {SHEET(544, 78), 33, 0, 4},   // 22
    {SHEET(576, 78), 33, 0, 4},   // 23
    {SHEET(560, 0), 49, 0, 6},    // 24 empty track counter
    {SHEET(448, 136), 28, 0, 16}, // 25 button style 1
    {SHEET(448, 164), 28, 0, 16}, // 26 pressed
    {SHEET(448, 192), 48, 0, 16}, // 27 button style 2
    {SHEET(320, 192), 48, 0, 16}, // 28 pressed
    {SHEET(368, 0), 14, 0, 2},    // 29 scroll arrow up
    {SHEET(368, 14), 14, 0, 2},   // 30 pressed
    {SHEET(352, 0), 14, 0, 2},    // 31 scroll arrow down
    {SHEET(352, 14), 14, 0, 2},   // 32 pressed
    {SHEET(616, 0), 4, 0, 2},     // 33 thumb, top cap
    {SHEET(616, 5), 1, 0, 2},     // 34 thumb, middle row
    {SHEET(616, 7), 4, 0, 2},     // 35 thumb, bottom cap
    {SHEET(608, 11), 12, 0, 4},   // 36 directory list symbol
    {SHEET(0, 181), 26, 0, 14},   // 37 dialog box decoration, right
    {SHEET(112, 150), 88, 0, 18}, // 38 format dialog picture
};
#undef SHEET

void drawImage(uint8_t image, uint8_t column, uint16_t y) {
    if (image > ImageCount) return;
    const ImageRecord& record = ImageTable[image];
    resetGraphicsState();
    uint16_t d = uint16_t(y * 80 + column);
    uint16_t p = record.offset;
    bool inHead = record.block == 0;
    for (uint16_t row = 0; row < record.rows; row++) {
        for (int k = 0; k < 4; k++) {
            sequencer(MapMask, uint8_t(1 << k));
            uint16_t segment = inHead ? SheetHeadSegment : SheetTailSegment;
            for (int j = 0; j < record.width / 2; j++)
                pcWrite16(Screen, uint16_t(d + 2 * j), pcRead16(segment, uint16_t(p + 2 * j)));
            p = uint16_t(p + 80);
        }
        d = uint16_t(d + 80);
        if (inHead && p >= SheetHeadUsedBytes) {
            p = uint16_t(p - SheetHeadUsedBytes);
            inHead = false;
        }
    }
    sequencer(MapMask, 0x0F);
}

void copyBlock(uint16_t source, uint16_t destination, uint16_t width, uint16_t rows) {
    graphics(GraphicsMode, 0x01); // write mode 1: each write stores the four latches
    if (width == 0 || rows == 0) return;
    if (source > destination) {
        for (uint16_t r = 0; r < rows; r++)
            for (uint16_t c = 0; c < width; c++) {
                uint16_t at = uint16_t(r * 80 + c);
                pcRead8(Screen, uint16_t(source + at));
                pcWrite8(Screen, uint16_t(destination + at), 0);
            }
    } else {
        // overlapping moves downwards: from the last byte of the last row back
        for (uint16_t r = rows; r-- > 0;)
            for (uint16_t c = width; c-- > 0;) {
                uint16_t at = uint16_t(r * 80 + c);
                pcRead8(Screen, uint16_t(source + at));
                pcWrite8(Screen, uint16_t(destination + at), 0);
            }
    }
}

void saveRect(uint16_t bufferSegment, uint8_t column, uint16_t y, uint16_t width, uint16_t rows) {
    resetGraphicsState();
    uint16_t words = uint16_t((width + 1) / 2);
    uint16_t at = 0;
    for (uint8_t k = 0; k < 4; k++) {
        graphics(ReadMapSelect, k);
        for (uint16_t r = 0; r < rows; r++) {
            uint16_t offset = uint16_t((y + r) * 80 + column);
            for (uint16_t j = 0; j < words; j++, at = uint16_t(at + 2))
                pcWrite16(bufferSegment, at, pcRead16(Screen, uint16_t(offset + 2 * j)));
        }
    }
}

// The mirror of saveRect. It starts from the default state as well, so that write mode 1 or a
// bit mask left by an earlier drawing cannot change what comes back.
void restoreRect(uint16_t bufferSegment, uint8_t column, uint16_t y, uint16_t width,
                 uint16_t rows) {
    resetGraphicsState();
    uint16_t words = uint16_t((width + 1) / 2);
    uint16_t at = 0;
    for (int k = 0; k < 4; k++) {
        sequencer(MapMask, uint8_t(1 << k));
        for (uint16_t r = 0; r < rows; r++) {
            uint16_t offset = uint16_t((y + r) * 80 + column);
            for (uint16_t j = 0; j < words; j++, at = uint16_t(at + 2))
                pcWrite16(Screen, uint16_t(offset + 2 * j), pcRead16(bufferSegment, at));
        }
    }
    sequencer(MapMask, 0x0F);
}

void waitVerticalRetrace() {
    while (!(pcIn8(0x3DA) & 0x08))
        pcPoll();
}

void setDisplayRefresh(uint8_t off) {
    Regs r{};
    r.ah = 0x12;
    r.bl = 0x36;
    r.al = off;
    pcInt(0x10, r);
}

void loadRomFont() {
    Regs r{};
    r.ax = 0x1130;
    r.bh = 0x06;
    pcInt(0x10, r);
    RomFont = farPtr(r.es, r.bp);
}

void setPalette(const uint8_t* palette) {
    uint8_t* dac = pcMemory(ProgramDataSegment, GraphicsScratchRegion.offset);
    for (int i = 0; i < 48; i++)
        dac[i] = palette[i] >> 2;
    if (PaletteOption) {
        dac[5 * 3] = 63;
        dac[6 * 3] = 63;
    }
    Regs r{};
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 16;
    r.es = ProgramDataSegment;
    r.dx = GraphicsScratchRegion.offset;
    pcInt(0x10, r);
    uint8_t* registers = dac + 48;
    for (int i = 0; i < 16; i++)
        registers[i] = uint8_t(i);
    registers[16] = 0; // border
    r = Regs{};
    r.ax = 0x1002;
    r.es = ProgramDataSegment;
    r.dx = uint16_t(GraphicsScratchRegion.offset + 48);
    pcInt(0x10, r);
}

void drawDigit(uint8_t digit, uint8_t column, uint16_t y) {
    ImageTable[1].offset = uint16_t(DigitImageOffset + 2 * (digit % 10));
    drawImage(1, column, y);
}
