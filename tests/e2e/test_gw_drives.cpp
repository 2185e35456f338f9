// Whole runs of the binary with drives on a Greaseweazle board: the test board speaks the
// board's protocol on a pseudo-terminal, which the program opens as it would /dev/ttyACM0
// (--a=gw:PTY, --b=gw:PTY,drive=b). A copy from the board and onto it, a full format with
// skewed tracks, a PCBACKUP format and a write-protected diskette; what the board's diskettes
// hold afterwards is exported as a MAME floppy image and decoded by MAME's floptool, and the
// flux itself read back by the track model for the layout of each track.
#include "tests/disk/format_runs.h"
#include "tests/support/gw_emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using namespace runs;

struct GwDrives : FormatRuns {
    std::unique_ptr<GwEmulator> emu = std::make_unique<GwEmulator>();

    void SetUp() override {
        FormatRuns::SetUp();
        for (const char* t : {"mformat", "mcopy", "mdir", "minfo", "fsck.fat", "floptool"})
            if (!programInstalled(t)) GTEST_SKIP() << t << " is not installed";
        gwEmuDefaults(*emu);
        std::string why;
        ASSERT_TRUE(gwEmuStart(*emu, why)) << why;
    }
    void TearDown() override {
        gwEmuStop(*emu);
        FormatRuns::TearDown();
    }

    std::string board(int unit) const { return "gw:" + emu->path + (unit ? ",drive=b" : ""); }

    // A 1.44 MB diskette with files on it, as an image file.
    std::vector<unsigned char> makeSource(const std::string& name, const std::string& kb = "1440") {
        writeFile(path(name), std::vector<unsigned char>(size_t(std::stoi(kb)) * 1024, 0));
        int rc = -1;
        tool({"mformat", "-i", path(name), "-f", kb, "-v", "SOURCE", "::"}, &rc);
        EXPECT_EQ(rc, 0);
        std::mt19937 random{11};
        std::vector<unsigned char> data(kb == "360" ? 200000 : 300000);
        for (auto& b : data)
            b = uint8_t(random());
        writeFile(path("DATA.BIN"), data);
        writeText(path("README.TXT"), "from a Greaseweazle\r\n");
        tool({"mcopy", "-i", path(name), path("DATA.BIN"), path("README.TXT"), "::"}, &rc);
        EXPECT_EQ(rc, 0);
        return readFile(path(name));
    }

    // The board's diskette in a drive as floptool reads it: a raw image, or empty.
    std::vector<unsigned char> floptoolImage(int unit, const std::string& name, int cylinders = 80,
                                             const char* formFactor = "35  ",
                                             const char* variant = "DSHD") {
        std::string why, mfi = path(name + ".mfi"), img = path(name + ".img");
        EXPECT_TRUE(gwEmuWriteMfi(*emu, unit, cylinders, 2, formFactor, variant, mfi, why)) << why;
        int rc = -1;
        std::string out = tool({"floptool", "flopconvert", "mfi", "pc", mfi, img}, &rc);
        EXPECT_EQ(rc, 0) << out;
        return readFile(img);
    }

    // A track of the board's diskette as the track model reads its flux.
    Track decoded(int unit, int cylinder, int head) {
        std::vector<uint32_t> ns = gwEmuTrackNs(*emu, gwEmuTrack(*emu, unit, cylinder, head));
        Track t;
        t.rateKbps = 500;
        t.rpm = 300;
        TrackCells cells;
        trackFluxToCells(ns.data(), ns.size(), 60e9 / 300 / trackCellCount(t), cells);
        trackDecodeCells(cells, true, t);
        return t;
    }

    int writes() {
        std::lock_guard<std::mutex> g(emu->lock);
        return emu->writes;
    }
};

// A 360 KB diskette in 5¼-inch double-density drives: the board's pace holds the virtual clock
// to the wall, and forty cylinders keep the two runs short.
TEST_F(GwDrives, ACopyFromTheBoardAndOntoItComesOutIdenticalInFloptool) {
    std::vector<unsigned char> source = makeSource("source.img", "360");
    gwEmuLoadImage(*emu, 0, std::vector<uint8_t>(source.begin(), source.end()), 40, 9, 250, 300,
                   0x50);
    // from the board's drive a onto an image
    RunResult r = floxberg({{28, "0"}}, {"--drive-a=360K", "--drive-b=360K", "--a=" + board(0),
                                         "--b=" + path("copy.img") + ":new=360K", "/AC"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(readFile(path("copy.img")) == source);

    // from the image onto the board's drive b, whose diskette was never formatted
    r = floxberg({{28, "0"}}, {"--drive-a=360K", "--drive-b=360K", "--a=" + path("copy.img"),
                               "--b=" + board(1), "/AC"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<unsigned char> onBoard = floptoolImage(1, "target", 40, "525 ", "DSDD");
    EXPECT_TRUE(onBoard == source);
    std::string dir = tool({"mdir", "-i", path("target.img"), "::"});
    EXPECT_NE(dir.find("Volume in drive : is SOURCE"), std::string::npos) << dir;
    EXPECT_NE(dir.find("DATA     BIN"), std::string::npos) << dir;
    EXPECT_NE(dir.find("README   TXT"), std::string::npos) << dir;
}

TEST_F(GwDrives, AFullFormatWithSkewIsAFileSystemWithSkewedTracks) {
    std::vector<std::pair<int, std::string>> ini = oneFullFormat(2);
    ini.push_back({90, "1"}); // skewed sectors
    RunResult r = floxberg(ini, {"--b=" + board(1), "/AF"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<unsigned char> image = floptoolImage(1, "formatted");
    ASSERT_EQ(image.size(), 1474560u);
    int rc = -1;
    std::string fsck = tool({"fsck.fat", "-n", path("formatted.img")}, &rc);
    EXPECT_EQ(rc, 0) << fsck;
    std::string info = tool({"minfo", "-i", path("formatted.img"), "::"});
    EXPECT_NE(info.find("sectors per track: 18"), std::string::npos) << info;
    EXPECT_NE(info.find("serial number: 1234ABCD"), std::string::npos) << info;
    std::string dir = tool({"mdir", "-i", path("formatted.img"), "::"});
    EXPECT_NE(dir.find("Volume in drive : is FMT07"), std::string::npos) << dir;
    EXPECT_EQ(image[1474560 - 1], 0xF6) << "the formatted sectors hold the fill byte";
    // Every track holds sectors 1 to 18 once, in order round the track from its first: side 1
    // begins a sector behind side 0, each cylinder four sectors behind the one before, so that
    // the next transfer finds its first sector just arriving.
    auto behind = [](int r, int k) { return (r - 1 - k + 18 * 4) % 18 + 1; };
    int first[80][2] = {};
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++) {
            Track t = decoded(1, c, h);
            ASSERT_EQ(t.sectors.size(), 18u) << c << "/" << h;
            first[c][h] = t.sectors[0].r;
            for (size_t i = 0; i < 18; i++) {
                const SectorRecord& s = t.sectors[i];
                EXPECT_FALSE(s.dataCrcError || s.idCrcError) << c << "/" << h;
                EXPECT_EQ(s.r, (first[c][h] - 1 + int(i)) % 18 + 1) << c << "/" << h << " " << i;
            }
            if (h == 1) {
                EXPECT_EQ(first[c][1], behind(first[c][0], 1)) << c;
            }
            if (c > 0 && h == 0) {
                EXPECT_EQ(first[c][0], behind(first[c - 1][0], 4)) << c;
            }
        }
    EXPECT_NE(first[0][0], 1) << "no track is skewed";
}

TEST_F(GwDrives, APcBackupFormatLaysItsTracksOnTheBoard) {
    std::vector<std::pair<int, std::string>> ini = oneFullFormat(2);
    ini[2] = {75, "1"}; // the PCBACKUP layout
    RunResult r = floxberg(ini, {"--b=" + board(1), "/AF"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t most = 0;
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++) {
            Track t = decoded(1, c, h);
            ASSERT_FALSE(t.sectors.empty()) << c << "/" << h;
            for (const SectorRecord& s : t.sectors)
                EXPECT_FALSE(s.dataCrcError || s.idCrcError) << c << "/" << h;
            most = std::max(most, t.sectors.size());
        }
    EXPECT_EQ(most, 19u) << "PCBACKUP's nineteen sectors a track";
}

TEST_F(GwDrives, AWriteProtectedDisketteOnTheBoardGivesMessage42AndStaysAsItWas) {
    std::vector<unsigned char> source = makeSource("source.img");
    std::vector<uint8_t> blank(1474560, 0);
    gwEmuLoadImage(*emu, 1, blank, 80, 18, 500, 300, 0x6C);
    {
        std::lock_guard<std::mutex> g(emu->lock);
        emu->drive[1].writeProtected = true;
    }
    GwEmuTrack before = gwEmuTrack(*emu, 1, 0, 0);
    RunResult r = floxberg({{28, "0"}}, {"--a=" + path("source.img"), "--b=" + board(1), "/AC"},
                           "wait-text \"The disk is write-protected\" 60000\nwait 500\nkey Esc\n");
    EXPECT_EQ(r.exitCode, 42) << r.output;
    EXPECT_EQ(writes(), 0);
    EXPECT_TRUE(gwEmuTrack(*emu, 1, 0, 0).flux == before.flux);
}

} // namespace
