// artpreview DATAFILE PREVIEW.png [SHEET.png]: renders a test pattern of the picture data file
// through the program's own decoder and drawing on the virtual PC: the main screen's background
// with every sheet image drawn where the program draws it (with sample captions in place of the
// language file's), the same screen with a message box opened over it (framed from the
// background's own border, as the program does it), and the sheet itself below (read back with
// the generator's reader).
#include "pc/machine.h"
#include "pc/console/console.h"
#include "tools/art.h"
#include "ui/graphics.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// The blocks of the picture data as the program's memory block lays them out.
constexpr uint16_t SheetTail = 0x2000 + 0x9C4;
constexpr uint16_t ReadBuffer = 0x3000;
constexpr uint16_t SheetHead = 0x3000 + 0x9C4;

static void text(uint16_t x, uint16_t y, uint8_t fg, uint8_t bg, const char* s) {
    uint8_t buffer[256];
    buffer[0] = uint8_t(strlen(s));
    memcpy(buffer + 1, s, buffer[0]);
    drawText(x, y, fg, bg, buffer);
}

static void centred(uint16_t left, uint16_t width, uint16_t y, uint8_t bg, const char* s) {
    text(centeredTextX(left, uint16_t(strlen(s)), width), y, 0, bg, s);
}

static void button(uint8_t image, uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool focused,
                   const char* caption) {
    drawImage(image, uint8_t(x / 8), y);
    if (focused) fillRect(x + 3, y + 3, x + w - 3, y + h - 3, 4);
    text(centeredTextX(x, uint16_t(strlen(caption)), w), y + (h - 14) / 2, 0, 255, caption);
}

// Sample captions in place of the language file's, to judge the pictures with text on them.
static void mainScreen() {
    // Drive panels: an idle 3.5-inch drive on the left, a busy 5.25-inch one on the right at
    // cylinder 47, head 1, and their bars.
    drawImage(24, 3, 110), drawImage(2, 9, 110);
    drawImage(5, 58, 110);
    ImageRecord digit = ImageTable[1];
    for (int d : {4, 7}) {
        ImageTable[1].offset = uint16_t(DigitImageOffset + 2 * d);
        drawImage(1, d == 4 ? 53 : 56, 118);
    }
    ImageTable[1] = digit;
    fillRect(441, 144, 444, 147, 1), fillRect(465, 144, 468, 147, 6);
    fillRect(24, 203, 224, 213, 14), fillRect(416, 203, 536, 213, 14);
    centred(24, 200, 90, 13, "BACKUP 3");
    centred(24, 200, 165, 13, "1440 KB");
    centred(24, 200, 185, 13, "Cylinders 80, Sectors 18");
    centred(416, 200, 90, 13, "WORK DISK");
    centred(416, 200, 165, 13, "1200 KB");
    centred(416, 200, 185, 13, "Cylinders 80, Sectors 15");
    centred(12, 231, 239, 13, "Source");
    centred(396, 232, 239, 13, "Target");
    text(24, 272, 0, 13, "Layout"), text(24, 384, 0, 13, "Drive");
    text(408, 272, 0, 13, "Format"), text(408, 384, 0, 13, "Drive");
    // Options: some checked, one disabled; the group has the focus and its marker.
    static const int boxY[] = {5, 21, 42, 58, 79, 95, 111, 132, 148, 164, 180};
    static const char* options[] = {
        "New source each",  "Multiple copies", "Used cylinders", "Wait for disk",
        "Reorganise files", "Image info",      "After-copy cmd", "Check target",
        "Format target",    "Verify target",   "Sound"};
    for (int i = 0; i < 11; i++) {
        drawImage(i < 2 || i == 6 ? 12 : 13, (230 + 18) / 8, uint16_t(18 + boxY[i]));
        text(272, uint16_t(18 + boxY[i]), i == 4 ? 15 : 0, 13, options[i]);
    }
    drawFrame(230, 18, 411, 221, 7, 2);
    text(240, 18 + 5, 0, 13, "\xaf");
    // Menu: the copy button focused, the others normal and one pressed.
    button(27, 256, 228, 128, 48, true, "Copy");
    static const char* menu[] = {"Quit", "Format", "Browse", "Shell", "Settings"};
    for (int i = 0; i < 5; i++)
        button(i == 2 ? 26 : 25, 256, uint16_t(280 + 32 * i), 128, 28, false, menu[i]);
    // Radio groups.
    static const char* layouts[] = {"DOS", "PCBACKUP"};
    static const char* drives[] = {"A:", "B:", "Image file"};
    static const char* formats[] = {"As source", "2.88 MB", "1.44 MB",
                                    "1.2 MB",    "720 KB",  "360 KB"};
    for (int i = 0; i < 2; i++) {
        drawImage(i == 0 ? 10 : 11, 11, uint16_t(274 + 16 * i));
        text(112, uint16_t(274 + 16 * i), 0, 13, layouts[i]);
    }
    for (int i = 0; i < 3; i++) {
        drawImage(i == 0 ? 10 : 11, 11, uint16_t(386 + 16 * i));
        text(112, uint16_t(386 + 16 * i), 0, 13, drives[i]);
        drawImage(i == 1 ? 10 : 11, 59, uint16_t(386 + 16 * i));
        text(497, uint16_t(386 + 16 * i), 0, 13, drives[i]);
    }
    for (int i = 0; i < 6; i++) {
        drawImage(i == 0 ? 10 : 11, 59, uint16_t(274 + 16 * i));
        text(497, uint16_t(274 + 16 * i), i == 1 ? 15 : 0, 13, formats[i]);
    }
    drawFrame(401, 264, 623, 376, 13, 2);
    // Name fields.
    fillRect(32, 446, 224, 462, 14), fillRect(416, 446, 608, 462, 14);
    text(32, 446, 0, 255, "C:\\IMAGES\\BACKUP3.IMG");
    fillRect(416, 446, 608, 462, 14);
}

static void messageBox() {
    // openDialogBox: the frame from pieces of the screen's border, the interior, decorations.
    copyBlock(3 * 80 + 1, 128 * 80 + 20, 39, 5);
    copyBlock(3 * 80 + 78, 128 * 80 + 59, 1, 18);
    copyBlock(260 * 80 + 1, 146 * 80 + 20, 1, 212);
    copyBlock(260 * 80 + 78, 146 * 80 + 59, 1, 212);
    copyBlock(2 * 80 + 2, 353 * 80 + 21, 38, 5);
    copyBlock(260 * 80 + 1, 133 * 80 + 20, 1, 13);
    resetGraphicsState();
    fillRect(164, 133, 476, 354, 9);
    drawImage(8, 25, 140), drawImage(37, 41, 140);
    // An error box with its title and text, three buttons, the first focused.
    drawImage(17, 23, 195);
    text(232, 208, 0, 9, "Error");
    centred(168, 304, 256, 9, "Sector not found");
    static const char* buttons[] = {"Retry", "Ignore", "Abort"};
    for (int i = 0; i < 3; i++)
        button(14, uint16_t(176 + 104 * i), 315, 80, 25, i == 0, buttons[i]);
    // The rest of the small pictures beside it.
    drawImage(16, 45, 195), drawImage(18, 51, 195);
    for (int i = 0; i < 5; i++)
        drawImage(uint8_t(19 + i), uint8_t(22 + 5 * i), 272);
    fillRect(449, 164, 461, 290, 3);
    fillRect(448, 150, 449, 304, 0), fillRect(461, 150, 462, 304, 0);
    drawImage(29, 56, 150), drawImage(31, 56, 290);
    drawImage(33, 56, 180);
    for (uint16_t y = 184; y < 210; y++)
        drawImage(34, 56, y);
    drawImage(35, 56, 210);
    drawImage(30, 54, 150), drawImage(32, 54, 290);
    drawImage(36, 46, 175);
    drawImage(38, 2, 20);
}

static bool writePng(const char* path, const std::vector<uint32_t>& argb, int w, int h) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t c = argb[size_t(y) * w + x];
            row[x * 3] = uint8_t(c >> 16), row[x * 3 + 1] = uint8_t(c >> 8),
                    row[x * 3 + 2] = uint8_t(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

// The colours as the DAC shows them: six bits a component, widened back to eight.
static uint32_t colourOf(const ArtPictures& p, uint8_t i) {
    uint32_t c = 0xff000000;
    for (int k = 0; k < 3; k++) {
        uint32_t v = p.palette[i * 3 + k] >> 2;
        c |= ((v << 2) | (v >> 4)) << (16 - 8 * k);
    }
    return c;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: artpreview DATAFILE PREVIEW.png [SHEET.png]\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "artpreview: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        file.insert(file.end(), buffer, buffer + n);
    fclose(f);
    ArtPictures p;
    if (!artReadDataFile(file, p)) {
        fprintf(stderr, "artpreview: %s does not decode\n", argv[1]);
        return 1;
    }
    // Through the program's own decoder and drawing, on the virtual PC's VGA.
    if (!machinePowerOn()) {
        fprintf(stderr, "artpreview: %s\n", machineError().c_str());
        return 1;
    }
    SheetHeadSegment = SheetHead;
    SheetTailSegment = SheetTail;
    DataFileBufferSegment = ReadBuffer;
    Regs r{};
    r.ax = 0x0012;
    pcInt(0x10, r);
    loadRomFont();
    setPalette(file.data());
    memcpy(pcMemory(ReadBuffer, 0), file.data(), ArtSheetStart);
    decodeBackground(uint16_t(ArtSheetStart));
    size_t sheetBytes = std::min(file.size() - ArtSheetStart, ArtSheetStreamLimit);
    memcpy(pcMemory(ReadBuffer, 0), file.data() + ArtSheetStart, sheetBytes);
    decodeImageSheet(uint16_t(sheetBytes));
    const int h = 480 + 480 + 240;
    std::vector<uint32_t> out(size_t(640) * h);
    mainScreen();
    vgaRender(out.data());
    messageBox();
    vgaRender(out.data() + 640 * 480);
    for (size_t i = 0; i < p.sheet.size(); i++)
        out[640 * 960 + i] = colourOf(p, p.sheet[i]);
    machinePowerOff();
    if (!writePng(argv[2], out, 640, h)) {
        fprintf(stderr, "artpreview: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc > 3) {
        std::vector<uint32_t> sheet(size_t(640) * 240);
        for (size_t i = 0; i < p.sheet.size(); i++)
            sheet[i] = colourOf(p, p.sheet[i]);
        if (!writePng(argv[3], sheet, 640, 240)) return 1;
    }
    return 0;
}
