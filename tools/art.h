// The program's pictures, drawn in code: the palette, the main-screen background and the image
// sheet, and the picture data file (floxberg.dat) made of them. Used by the mkart and artpreview
// tools and by the tests; nothing of the DOS program includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int ArtWidth = 640;
constexpr int ArtBackgroundRows = 480;
constexpr int ArtSheetRows = 240;
constexpr int ArtRowBytes = 320; // four plane lines of 80 bytes

// The background stream must end exactly here; the loader reads this much in one go.
constexpr size_t ArtBackgroundStreamBytes = 33436;
constexpr size_t ArtSheetStreamLimit = 40000;
constexpr size_t ArtSheetStart = 48 + ArtBackgroundStreamBytes;

// Where an image sits on the sheet, in pixels. Number 0 and number 9 are not images.
struct ArtImage {
    uint16_t x, row, width, height;
};
constexpr int ArtImageCount = 38;
extern const ArtImage ArtImages[ArtImageCount + 1];

// One colour index per pixel, row by row.
struct ArtPictures {
    uint8_t palette[48];
    std::vector<uint8_t> background; // 640 x 480
    std::vector<uint8_t> sheet;      // 640 x 240
};

void artDraw(ArtPictures& pictures);

// Pixels to the loader's row format (plane 0..3 lines of 80 bytes, bit 7 leftmost) and back.
std::vector<uint8_t> artToPlanes(const std::vector<uint8_t>& pixels, int rows);
std::vector<uint8_t> artFromPlanes(const std::vector<uint8_t>& planes, int rows);

// The byte-run scheme: the shortest stream, and one padded out to exactly `size` bytes (false
// when even the shortest is longer).
std::vector<uint8_t> artCompress(const std::vector<uint8_t>& raw);
bool artCompressToSize(const std::vector<uint8_t>& raw, size_t size, std::vector<uint8_t>& out);

// Decoding as the loader does it: runs are taken while the input position is below inputEnd
// (checked between runs) and until the output holds outputLimit bytes (also between runs). A run
// that would write past outputLimit is cut there; `consumed` receives the input position reached.
std::vector<uint8_t> artDecompress(const uint8_t* data, size_t inputEnd, size_t outputLimit,
                                   size_t& consumed);

// The whole picture data file.
std::vector<uint8_t> artDataFile(const ArtPictures& pictures);
// Reads a data file back into pictures; false when it is too short or a stream does not decode
// to its full size.
bool artReadDataFile(const std::vector<uint8_t>& file, ArtPictures& pictures);
