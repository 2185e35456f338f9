// A real-looking 1.44 MB diskette through the Greaseweazle client: MFM tracks synthesised from
// a raw image, written track by track through the board's protocol with a skew from track to
// track, read back as written, and the board's diskette exported as a MAME floppy image that
// MAME's floptool decodes to the very sectors of the image.
#include "pc/floppy/gw_drive.h"
#include "tests/support/gw_emulator.h"
#include "tests/support/mfm_synth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    fclose(f);
    return bytes;
}

// Every sector different: its number in the image in its first bytes, then a pattern.
std::vector<uint8_t> testImage(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; i++)
        image[i] = uint8_t((i % 512) < 4 ? (i / 512) >> (8 * (i % 4)) : (i * 37 + i / 512) & 0xFF);
    return image;
}

TEST(MfmSynth, IdFieldsCarryTheControllersCrcAndTheFluxIsTwoThreeOrFourMicroseconds) {
    const uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2};
    EXPECT_EQ(synthCrc(id, 8), 0xCA6F);
    std::vector<uint8_t> image = testImage(1474560);
    std::vector<uint32_t> flux =
        synthMfmTrack(synthStandardTrack(image, 0, 0, 2, 18, 1, 500, 300, 0x6C));
    std::set<uint32_t> lengths(flux.begin() + 1, flux.end());
    EXPECT_EQ(lengths, (std::set<uint32_t>{2000, 3000, 4000}));
    uint64_t total = 0;
    for (uint32_t f : flux)
        total += f;
    EXPECT_LT(total, 200000000u);
    EXPECT_GT(total, 199000000u); // gap 4b runs on to the index
    // Three A1 marks with their missing clock after the sync zeros: a run of intervals no data
    // can make, once before each ID field and each data field.
    const uint32_t a1[] = {3, 4, 3, 4, 3, 2, 4, 3, 4, 3, 2, 4, 3, 4, 3};
    size_t marks = 0;
    for (size_t i = 0; i + 15 <= flux.size(); i++) {
        size_t k = 0;
        while (k < 15 && flux[i + k] == a1[k] * 1000)
            k++;
        marks += k == 15;
    }
    EXPECT_EQ(marks, 18u * 2);
}

TEST(GwDiskette, AWholeDisketteWrittenThroughTheBoardDecodesInFloptool) {
    std::unique_ptr<GwEmulator> emu = std::make_unique<GwEmulator>();
    gwEmuDefaults(*emu);
    std::string why;
    ASSERT_TRUE(gwEmuStart(*emu, why)) << why;
    GwBoard board;
    ASSERT_TRUE(gwOpen(board, emu->path)) << board.why;
    GwDrive drive;
    gwDriveAttach(drive, board, 0, 300);

    std::vector<uint8_t> image = testImage(1474560);
    uint64_t totalNs = 0, cost = 0;
    std::vector<uint32_t> lastFlux;
    for (uint8_t c = 0; c < 80; c++)
        for (uint8_t h = 0; h < 2; h++) {
            // A skew of two sectors a track: each starts where the last one's head change left off.
            uint8_t first = uint8_t((c * 2 + h) * 2 % 18 + 1);
            lastFlux = synthMfmTrack(synthStandardTrack(image, c, h, 2, 18, first, 500, 300, 0x6C));
            ASSERT_TRUE(gwWriteTrack(drive, c, h, lastFlux, cost)) << board.why;
            totalNs += cost;
        }
    // Each track waits for the index and writes one revolution: at least 160 of those.
    EXPECT_GT(totalNs, 160ull * 200000000);
    EXPECT_LT(totalNs, 160ull * 2 * 200000000 + 80ull * 25000000 + 750000000);

    // The last track reads back within the sample clock's resolution.
    GwFluxTrack track;
    ASSERT_TRUE(gwReadTrack(drive, 79, 1, 1, track, cost)) << board.why;
    uint64_t p = 0, want = 0;
    size_t i = 0;
    for (uint32_t ns : track.intervalsNs) {
        p += ns;
        if (p <= track.indexNs[0] || p > track.indexNs[1]) continue;
        ASSERT_LT(i, lastFlux.size());
        want += lastFlux[i++];
        ASSERT_NEAR(double(p - track.indexNs[0]), double(want), 14.0) << i;
    }
    EXPECT_EQ(i, lastFlux.size());
    gwClose(board);

    char folder[] = "/tmp/floxberg-gw-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string mfi = std::string(folder) + "/disk.mfi", img = std::string(folder) + "/disk.img";
    ASSERT_TRUE(gwEmuWriteMfi(*emu, 0, 80, 2, "35  ", "DSHD", mfi, why)) << why;
    gwEmuStop(*emu);
    std::string command = "floptool flopconvert mfi pc '" + mfi + "' '" + img + "' >/dev/null 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    std::vector<uint8_t> decoded = readFile(img);
    ASSERT_EQ(decoded.size(), image.size());
    size_t wrong = 0, firstWrong = 0;
    for (size_t k = 0; k < image.size(); k += 512)
        if (!std::equal(image.begin() + long(k), image.begin() + long(k) + 512,
                        decoded.begin() + long(k))) {
            if (!wrong) firstWrong = k / 512;
            wrong++;
        }
    EXPECT_EQ(wrong, 0u) << "first wrong sector " << firstWrong;
    std::string clean = std::string("rm -rf '") + folder + "'";
    EXPECT_EQ(system(clean.c_str()), 0);
}

} // namespace
