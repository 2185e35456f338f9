// artpreview DATAFILE PREVIEW.png [SHEET.png]: reads the picture data file back and renders a
// test pattern of it: the main screen's background with every sheet image drawn where the
// program draws it, the same screen with a message box opened over it (framed from the
// background's own border, as the program does it), and the sheet itself below.
#include "tools/art.h"

#include <png.h>

#include <cstdio>
#include <string>

static std::vector<uint8_t> Screen; // 640 x 480 indices

static void drawImage(const ArtPictures& p, int n, int column, int y) {
    const ArtImage& im = ArtImages[n];
    for (int r = 0; r < im.height; r++)
        for (int c = 0; c < im.width; c++)
            Screen[size_t(y + r) * 640 + column * 8 + c] = p.sheet[size_t(im.row + r) * 640 + im.x + c];
}

// Image 1 with its source moved to digit d.
static void drawDigit(const ArtPictures& p, int d, int column, int y) {
    for (int r = 0; r < 29; r++)
        for (int c = 0; c < 16; c++)
            Screen[size_t(y + r) * 640 + column * 8 + c] = p.sheet[size_t(49 + r) * 640 + 448 + 16 * d + c];
}

static void fill(int x1, int y1, int x2, int y2, uint8_t c) {
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) Screen[size_t(y) * 640 + x] = c;
}

static void frame(int x1, int y1, int x2, int y2, uint8_t c, int t) {
    fill(x1, y1, x2, y1 + t, c), fill(x1, y2 - t, x2, y2, c);
    fill(x1, y1, x1 + t, y2, c), fill(x2 - t, y1, x2, y2, c);
}

static void copyBlock(int sc, int sy, int dc, int dy, int w, int rows) {
    std::vector<uint8_t> copy = Screen;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < w * 8; c++)
            Screen[size_t(dy + r) * 640 + dc * 8 + c] = copy[size_t(sy + r) * 640 + sc * 8 + c];
}

static void mainScreen(const ArtPictures& p) {
    Screen = p.background;
    // Drive panels: an idle 3.5-inch drive on the left, a busy 5.25-inch one on the right at
    // cylinder 47, head 1, and their bars.
    drawImage(p, 24, 3, 110), drawImage(p, 2, 9, 110);
    drawImage(p, 5, 58, 110);
    drawDigit(p, 4, 53, 118), drawDigit(p, 7, 56, 118);
    fill(441, 144, 444, 147, 1), fill(465, 144, 468, 147, 6);
    fill(24, 203, 224, 213, 14), fill(416, 203, 536, 213, 14);
    // Options: the first two checked, the rest not; the group has the focus.
    static const int boxY[] = {5, 21, 42, 58, 79, 95, 111, 132, 148, 164, 180};
    for (int i = 0; i < 11; i++) drawImage(p, i < 2 || i == 6 ? 12 : 13, (230 + 18) / 8, 18 + boxY[i]);
    frame(230, 18, 411, 221, 7, 2);
    // Menu: the copy button focused, the others normal and one pressed.
    drawImage(p, 27, 32, 228);
    fill(259, 231, 381, 273, 4);
    for (int i = 0; i < 5; i++) drawImage(p, i == 2 ? 26 : 25, 32, 280 + 32 * i);
    // Radio groups.
    for (int i = 0; i < 2; i++) drawImage(p, i == 0 ? 10 : 11, 11, 274 + 16 * i);
    for (int i = 0; i < 3; i++) drawImage(p, i == 0 ? 10 : 11, 11, 386 + 16 * i);
    for (int i = 0; i < 6; i++) drawImage(p, i == 3 ? 10 : 11, 59, 274 + 16 * i);
    for (int i = 0; i < 3; i++) drawImage(p, i == 1 ? 10 : 11, 59, 386 + 16 * i);
    // Name fields.
    fill(32, 446, 224, 462, 14), fill(416, 446, 608, 462, 14);
}

static void messageBox(const ArtPictures& p) {
    // openDialogBox: the frame from pieces of the screen's border, the interior, decorations.
    copyBlock(1, 3, 20, 128, 39, 5);
    copyBlock(78, 3, 59, 128, 1, 18);
    copyBlock(1, 260, 20, 146, 1, 212);
    copyBlock(78, 260, 59, 146, 1, 212);
    copyBlock(2, 2, 21, 353, 38, 5);
    copyBlock(1, 260, 20, 133, 1, 13);
    fill(164, 133, 476, 354, 9);
    drawImage(p, 8, 25, 140), drawImage(p, 37, 41, 140);
    // An error box's symbol and three style-0 buttons, the first focused, the third pressed.
    drawImage(p, 17, 23, 195);
    drawImage(p, 18, 41, 195);
    drawImage(p, 16, 50, 195);
    for (int i = 0; i < 3; i++) drawImage(p, i == 2 ? 15 : 14, 22 + 13 * i, 315);
    fill(179, 318, 253, 337, 4);
    // The waiting frames in a row, a list's scroll bar with its thumb, the folder symbol.
    for (int i = 0; i < 5; i++) drawImage(p, 19 + i, 22 + 5 * i, 270);
    drawImage(p, 29, 55, 150), drawImage(p, 31, 55, 290);
    fill(441, 164, 453, 290, 3);
    fill(440, 150, 441, 304, 0), fill(453, 150, 454, 304, 0);
    drawImage(p, 33, 55, 180);
    for (int y = 184; y < 210; y++) drawImage(p, 34, 55, y);
    drawImage(p, 35, 55, 210);
    drawImage(p, 30, 53, 150), drawImage(p, 32, 53, 290);
    drawImage(p, 36, 46, 178);
    drawImage(p, 38, 2, 20);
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
            row[x * 3] = uint8_t(c >> 16), row[x * 3 + 1] = uint8_t(c >> 8), row[x * 3 + 2] = uint8_t(c);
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
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) file.insert(file.end(), buffer, buffer + n);
    fclose(f);
    ArtPictures p;
    if (!artReadDataFile(file, p)) {
        fprintf(stderr, "artpreview: %s does not decode\n", argv[1]);
        return 1;
    }
    const int h = 480 + 480 + 240;
    std::vector<uint32_t> out(size_t(640) * h);
    mainScreen(p);
    for (size_t i = 0; i < Screen.size(); i++) out[i] = colourOf(p, Screen[i]);
    messageBox(p);
    for (size_t i = 0; i < Screen.size(); i++) out[640 * 480 + i] = colourOf(p, Screen[i]);
    for (size_t i = 0; i < p.sheet.size(); i++) out[640 * 960 + i] = colourOf(p, p.sheet[i]);
    if (!writePng(argv[2], out, 640, h)) {
        fprintf(stderr, "artpreview: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc > 3) {
        std::vector<uint32_t> sheet(size_t(640) * 240);
        for (size_t i = 0; i < p.sheet.size(); i++) sheet[i] = colourOf(p, p.sheet[i]);
        if (!writePng(argv[3], sheet, 640, 240)) return 1;
    }
    return 0;
}
