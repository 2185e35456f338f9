// Whole runs of the floxberg binary with the world's image formats in the drives: an archive's
// TeleDisk file (written by libdsk) copied onto a new diskette, and a diskette copied into a
// series of HFE files for a drive emulator, each checked sector for sector by MAME's floptool;
// and the converter, which never replaces a file unless told and says what it cannot carry.
#include "pc/floppy/floppy.h"
#include "tests/support/process.h"
#include "tests/support/ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& path) {
    std::string s = runsupport::fileText(path);
    return Bytes(s.begin(), s.end());
}

void put(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

bool installed(const char* tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class FormatRuns : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        for (const char* t : {"mformat", "mcopy", "floptool", "dsktrans"})
            if (!installed(t)) GTEST_SKIP() << t << " is not installed";
        char name[] = "/tmp/floxberg-copyformats-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        dir = name;
        fs::create_directories(at("c"));
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }

    // A 1.44 MB FAT diskette with a file of data that differs everywhere.
    void makeSource(const std::string& path) {
        ASSERT_EQ(runProgram({"mformat", "-C", "-i", path, "-f", "1440", "::"}, 20000), 0);
        std::string data;
        for (int i = 0; i < 600000; i++)
            data += char((i * 37 + i / 511) & 0xFF);
        put(at("DATA.BIN"), data);
        ASSERT_EQ(runProgram({"mcopy", "-i", path, at("DATA.BIN"), "::"}, 20000), 0);
    }

    int floxberg(std::vector<std::string> args, const std::vector<std::pair<int, std::string>>& ini,
                 std::string* output = nullptr) {
        std::string text = runsupport::fileText(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.INI");
        put(at("c/T.INI"), runsupport::iniWithKeys(text, ini));
        std::vector<std::string> argv = {FLOXBERG_BINARY, "--headless", "--mount=C:" + at("c"),
                                         "--clock=2026-01-15T10:00:00"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("/I=C:\\T.INI");
        return runProgram(argv, 120000, output);
    }

    // The sectors floptool reads from an image file, as a raw image.
    Bytes floptoolSectors(const std::string& format, const std::string& path) {
        std::string out = path + ".floptool.img";
        fs::remove(out);
        EXPECT_EQ(runProgram({"floptool", "flopconvert", format, "pc", path, out}, 60000), 0);
        return bytesOf(out);
    }
};

TEST_F(FormatRuns, AnArchivesTeleDiskFileOntoANewDiskette) {
    makeSource(at("src.img"));
    ASSERT_EQ(runProgram({"dsktrans", "-itype", "raw", "-otype", "tele", "-format", "ibm1440",
                          at("src.img"), at("src.td0")},
                         60000),
              0);
    EXPECT_EQ(
        floxberg({"--a=" + at("src.td0") + ":ro", "--b=" + at("copy.img") + ":new=1.44M", "/AC"},
                 {}),
        0);
    ASSERT_TRUE(fs::exists(at("copy.img")));
    Bytes copy = bytesOf(at("copy.img"));
    EXPECT_TRUE(copy == floptoolSectors("td0", at("src.td0"))) << "not the sectors floptool reads";
    EXPECT_TRUE(copy == bytesOf(at("src.img")));
}

TEST_F(FormatRuns, ADisketteIntoASeriesOfHfeFiles) {
    makeSource(at("src.img"));
    std::string targets = "--b=";
    for (int i = 1; i <= 3; i++)
        targets += (i > 1 ? "," : "") + at("t" + std::to_string(i) + ".hfe") + ":new=1.44M";
    // multiple copies from the one read: the fourth prompt finds the queue used up (255)
    EXPECT_EQ(floxberg({"--a=" + at("src.img") + ":ro", targets, "/AC"}, {{22, "1"}}), 255);
    Bytes source = bytesOf(at("src.img"));
    for (int i = 1; i <= 3; i++) {
        std::string t = at("t" + std::to_string(i) + ".hfe");
        ASSERT_TRUE(fs::exists(t)) << t;
        EXPECT_EQ(runsupport::fileText(t).substr(0, 8), "HXCPICFE") << t;
        EXPECT_TRUE(floptoolSectors("hfe", t) == source) << t;
    }
}

TEST_F(FormatRuns, TheConverterKeepsFilesAndSaysWhatItCannotCarry) {
    makeSource(at("src.img"));
    // a diskette with a CRC error and a deleted sector, as an ImageDisk file
    std::string why;
    Diskette d;
    ASSERT_TRUE(imageReadRaw(bytesOf(at("src.img")), d, why)) << why;
    d.tracks[5][1].sectors[3].dataCrcError = true;
    d.tracks[6][0].sectors[0].deleted = true;
    Bytes imd;
    imageImdBytes(d, "15/01/2026 10:00:00", imd);
    put(at("marked.imd"), std::string(imd.begin(), imd.end()));

    std::string out;
    // into each format and back: the marks go through TD0, DMK, HFE and MFI
    for (const char* ext : {"td0", "dmk", "hfe", "mfi"}) {
        std::string file = at(std::string("m.") + ext);
        ASSERT_EQ(runProgram({FLOXBERG_BINARY, "--convert", at("marked.imd"), file}, 60000, &out),
                  0)
            << out;
        Diskette back;
        ASSERT_TRUE(imageReadAny(bytesOf(file), back, why)) << ext << ": " << why;
        EXPECT_TRUE(back.tracks[5][1].sectors[3].dataCrcError) << ext;
        EXPECT_TRUE(back.tracks[6][0].sectors[0].deleted) << ext;
        EXPECT_EQ(out.find("not carried"), std::string::npos) << ext << ": " << out;
    }
    // into a raw image: refused, it would lose the marks, and nothing is written
    EXPECT_EQ(
        runProgram({FLOXBERG_BINARY, "--convert", at("marked.imd"), at("m.img")}, 60000, &out), 1);
    EXPECT_NE(out.find("cannot hold"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(at("m.img")));
    // an existing file is kept unless --force
    put(at("taken.hfe"), "mine");
    EXPECT_EQ(
        runProgram({FLOXBERG_BINARY, "--convert", at("src.img"), at("taken.hfe")}, 60000, &out), 1);
    EXPECT_NE(out.find("exists"), std::string::npos) << out;
    EXPECT_EQ(runsupport::fileText(at("taken.hfe")), "mine");
    EXPECT_EQ(runProgram({FLOXBERG_BINARY, "--convert", at("src.img"), at("taken.hfe"), "--force"},
                         60000, &out),
              0)
        << out;
    EXPECT_TRUE(floptoolSectors("hfe", at("taken.hfe")) == bytesOf(at("src.img")));
    // --to= overrides the name; the content, not the name, tells the format when read
    ASSERT_EQ(runProgram({FLOXBERG_BINARY, "--convert", at("src.img"), at("named.img"), "--to=mfi"},
                         60000, &out),
              0);
    EXPECT_EQ(runsupport::fileText(at("named.img")).substr(0, 15), "MAMEFLOPPYIMAGE");
    ASSERT_EQ(
        runProgram({FLOXBERG_BINARY, "--convert", at("named.img"), at("back.img")}, 60000, &out),
        0);
    EXPECT_TRUE(bytesOf(at("back.img")) == bytesOf(at("src.img")));
    // a raw image into TeleDisk loses nothing, and nothing is said
    ASSERT_EQ(
        runProgram({FLOXBERG_BINARY, "--convert", at("src.img"), at("plain.td0")}, 60000, &out), 0);
    EXPECT_EQ(out, "");
}

} // namespace
