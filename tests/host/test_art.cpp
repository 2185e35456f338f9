// The picture generator and the data file it writes: the byte-run scheme both ways, the exact
// stream sizes the loader relies on, the image table against the sheet, and the art's seams
// (pictures that must agree where the program puts them side by side or moves them).
#include "tools/art.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

static std::vector<uint8_t> decodeAll(const std::vector<uint8_t>& stream, size_t limit) {
    size_t consumed = 0;
    return artDecompress(stream.data(), stream.size(), limit, consumed);
}

TEST(ArtRuns, ControlBytesMeanWhatTheLoaderReads) {
    struct Case {
        std::vector<uint8_t> stream;
        std::vector<uint8_t> expected;
    };
    std::vector<Case> cases;
    cases.push_back({{0x00, 0x41}, {0x41}});
    cases.push_back({{0xff, 0x07}, {0x07, 0x07}});                 // 255: two copies
    cases.push_back({{0x81, 0x09}, std::vector<uint8_t>(128, 9)}); // 129: 128 copies
    std::vector<uint8_t> literal(129);
    for (int i = 0; i < 129; i++)
        literal[size_t(i)] = uint8_t(i * 7);
    std::vector<uint8_t> stream(1, 0x80); // 128: 129 literal bytes
    for (uint8_t b : literal) stream.push_back(b);
    cases.push_back({stream, literal});
    for (auto& c : cases)
        EXPECT_EQ(decodeAll(c.stream, 1 << 20), c.expected);
}

TEST(ArtRuns, CompressionRoundTripsAndPadsToAnExactSize) {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> inputs;
    inputs.push_back(std::vector<uint8_t>(1000, 0));
    std::vector<uint8_t> noisy(5000);
    for (auto& b : noisy)
        b = uint8_t(random() % 3 == 0 ? random() : 0x55);
    inputs.push_back(noisy);
    std::vector<uint8_t> alternating(777);
    for (size_t i = 0; i < alternating.size(); i++)
        alternating[i] = uint8_t(i & 1);
    inputs.push_back(alternating);
    for (auto& raw : inputs) {
        std::vector<uint8_t> shortest = artCompress(raw);
        EXPECT_EQ(decodeAll(shortest, raw.size()), raw);
        bool onlyLongRepeats = raw == inputs[0];
        for (size_t extra :
             {size_t(0), size_t(1), size_t(2), size_t(3), size_t(250), raw.size() / 2}) {
            std::vector<uint8_t> padded;
            if (extra == 1 && onlyLongRepeats) {
                // Runs of 128 equal bytes cost 2 whichever way they are cut: one byte more is
                // out of reach, and the padding says so rather than write a wrong stream.
                EXPECT_FALSE(artCompressToSize(raw, shortest.size() + extra, padded));
                continue;
            }
            ASSERT_TRUE(artCompressToSize(raw, shortest.size() + extra, padded)) << extra;
            EXPECT_EQ(padded.size(), shortest.size() + extra);
            EXPECT_EQ(decodeAll(padded, raw.size()), raw) << extra;
        }
        std::vector<uint8_t> tooShort;
        EXPECT_FALSE(artCompressToSize(raw, shortest.size() - 1, tooShort));
    }
}

TEST(ArtRuns, DecodingNeverWritesPastItsLimit) {
    // A crafted stream that asks for far more than the output holds.
    std::vector<uint8_t> stream;
    for (int i = 0; i < 100; i++)
        stream.push_back(0x81), stream.push_back(0xaa);
    size_t consumed = 0;
    std::vector<uint8_t> out = artDecompress(stream.data(), stream.size(), 1000, consumed);
    EXPECT_EQ(out.size(), 1000u);
    // A literal run cut short by the end of the input.
    std::vector<uint8_t> cut = {0x10, 1, 2, 3};
    out = artDecompress(cut.data(), cut.size(), 1000, consumed);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ArtPlanes, PlaneLinesHoldOneBitOfEachPixel) {
    std::vector<uint8_t> pixels(640 * 2, 0);
    pixels[0] = 0x0f;      // row 0, x 0: all planes
    pixels[9] = 0x05;      // x 9: planes 0 and 2
    pixels[640 + 639] = 8; // row 1, last pixel: plane 3
    std::vector<uint8_t> planes = artToPlanes(pixels, 2);
    ASSERT_EQ(planes.size(), 640u);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(planes[size_t(k) * 80], 0x80) << k;
    EXPECT_EQ(planes[1], 0x40);
    EXPECT_EQ(planes[80 + 1], 0x00);
    EXPECT_EQ(planes[160 + 1], 0x40);
    EXPECT_EQ(planes[320 + 3 * 80 + 79], 0x01);
    EXPECT_EQ(artFromPlanes(planes, 2), pixels);
}

class ArtFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        artDraw(Pictures);
        File = artDataFile(Pictures);
    }
    static ArtPictures Pictures;
    static std::vector<uint8_t> File;
    static uint8_t sheet(int x, int y) { return Pictures.sheet[size_t(y) * 640 + x]; }
    static uint8_t screen(int x, int y) { return Pictures.background[size_t(y) * 640 + x]; }
};
ArtPictures ArtFile::Pictures;
std::vector<uint8_t> ArtFile::File;

TEST_F(ArtFile, StreamsHaveTheSizesTheLoaderExpects) {
    ASSERT_FALSE(File.empty());
    ASSERT_GT(File.size(), ArtSheetStart);
    EXPECT_LE(File.size() - ArtSheetStart, ArtSheetStreamLimit);
    // The background stream ends exactly where the sheet begins and fills exactly 480 rows.
    size_t consumed = 0;
    std::vector<uint8_t> background =
        artDecompress(File.data() + 48, ArtBackgroundStreamBytes, 480 * 320 + 1, consumed);
    EXPECT_EQ(consumed, ArtBackgroundStreamBytes);
    EXPECT_EQ(background.size(), 480u * 320);
    // The sheet stream fills its 240 rows and ends with the file.
    std::vector<uint8_t> sheet = artDecompress(
        File.data() + ArtSheetStart, File.size() - ArtSheetStart, 240 * 320 + 1, consumed);
    EXPECT_EQ(sheet.size(), 240u * 320);
    EXPECT_EQ(consumed, File.size() - ArtSheetStart);
}

TEST_F(ArtFile, ReadsBackToThePicturesDrawn) {
    ArtPictures read;
    ASSERT_TRUE(artReadDataFile(File, read));
    EXPECT_EQ(0, memcmp(read.palette, Pictures.palette, 48));
    EXPECT_EQ(read.background, Pictures.background);
    EXPECT_EQ(read.sheet, Pictures.sheet);
    std::vector<uint8_t> shortFile(File.begin(), File.begin() + 40000);
    EXPECT_FALSE(artReadDataFile(shortFile, read));
}

TEST_F(ArtFile, IsTheSameEveryRunAndIsTheOneTheBuildMade) {
    ArtPictures again;
    artDraw(again);
    EXPECT_EQ(artDataFile(again), File);
    FILE* f = fopen(FLOXBERG_PROGRAM_DIR "/floxberg.dat", "rb");
    ASSERT_NE(f, nullptr) << "the build puts floxberg.dat into the program's folder";
    std::vector<uint8_t> built(File.size() + 1);
    size_t n = fread(built.data(), 1, built.size(), f);
    fclose(f);
    built.resize(n);
    EXPECT_EQ(built, File);
}

TEST_F(ArtFile, EveryImageLiesOnTheSheetWithAWidthOfWholeWords) {
    for (int n = 1; n <= ArtImageCount; n++) {
        const ArtImage& im = ArtImages[n];
        if (n == 9) {
            EXPECT_EQ(im.width, 0);
            continue;
        }
        EXPECT_EQ(im.x % 8, 0) << n;
        EXPECT_EQ(im.width % 16, 0) << n; // an even number of bytes, 2 to 20
        EXPECT_GE(im.width, 16) << n;
        EXPECT_LE(im.width, 160) << n;
        EXPECT_LE(im.x + im.width, 640) << n;
        EXPECT_LE(im.row + im.height, 240) << n;
    }
    // The digits follow image 1 at 16-pixel steps from the offset the counter sets.
    EXPECT_EQ(ArtImages[1].row * 320 + ArtImages[1].x / 8, 0x3D78);
    EXPECT_LE(ArtImages[1].x + 16 * 10, 640);
}

TEST_F(ArtFile, TheSharedColumnsOfTheWarningAndErrorSymbolsArePlain) {
    // Images 17 and 18 overlap in sheet columns 504-511; both must leave them as background.
    for (int y = 0; y < 38; y++)
        for (int x = 504; x < 512; x++)
            EXPECT_EQ(sheet(x, y), 9) << x << "," << y;
}

TEST_F(ArtFile, TheThumbCarriesTheBarsEdgesUnchanged) {
    // Moving the thumb copies 16 columns but repaints only 1-12: the others must be the same
    // in every row of every thumb piece.
    for (int n = 33; n <= 35; n++)
        for (int r = 0; r < ArtImages[n].height; r++)
            for (int c : {0, 13, 14, 15})
                EXPECT_EQ(sheet(616 + c, ArtImages[n].row + r), sheet(616 + c, 0))
                    << n << " " << r << " " << c;
}

TEST_F(ArtFile, TheBorderPiecesMakeAClosedDialogFrame) {
    // The dialog's bottom edge is cut from the top rows of the border, its corners from the
    // border's corners: so the band must read the same top to bottom as bottom to top, and the
    // left and right bands the same as the top one.
    for (int x = 16; x < 320; x++)
        for (int d = 0; d < 4; d++)
            EXPECT_EQ(screen(x, 3 + d), screen(x, 6 - d)) << x << " " << d;
    for (int y = 260; y < 472 - 4; y++)
        for (int d = 0; d < 4; d++) {
            EXPECT_EQ(screen(8 + d, y), screen(100, 3 + d)) << y;
            EXPECT_EQ(screen(631 - d, y), screen(100, 3 + d)) << y;
        }
    for (int d = 0; d < 4; d++)
        EXPECT_EQ(screen(100, 471 - d), screen(100, 3 + d));
}

TEST_F(ArtFile, DrivePicturesContinueTheCounterDisplay) {
    // The second head dot lies in the drive picture's first columns: every drive picture and
    // the empty field must meet in the same display well.
    const ArtImage& field = ArtImages[24];
    for (int n = 2; n <= 7; n++) {
        const ArtImage& drive = ArtImages[n];
        for (int y = 0; y < 49; y++) {
            // Same rows of well (not panel colour), with the same edges at top and bottom.
            uint8_t left = sheet(field.x + 47, field.row + y),
                    right = sheet(drive.x, drive.row + y);
            EXPECT_EQ(left == 13, right == 13) << n << " " << y;
            if (y == 4 || y == 44) {
                EXPECT_EQ(left, right) << n << " " << y;
            }
            // The right edge lies under the options frame on the left and must be panel colour.
            EXPECT_EQ(sheet(drive.x + 158, drive.row + y), 13) << n;
            EXPECT_EQ(sheet(drive.x + 159, drive.row + y), 13) << n;
        }
    }
}
