// Whole runs of the floxberg binary, headless, copying: diskettes as image files fed by the
// autoloader, the copy started by /AC (with a robot script where someone must answer a box),
// the results compared byte for byte and read with mtools and fsck.fat. Source diskettes are
// made with mformat and mcopy; IMD diskettes (the PCBACKUP layout, a CRC error) are built
// sector by sector and written by the machine's own IMD writer.
#include "tests/disk/disk_fixture.h"
#include "tests/support/ini.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The shipped INI with some keys given other values.
std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    return runsupport::shippedIniWithKeys(keys);
}

bool toolsThere() {
    for (const char* t : {"mformat", "mcopy", "mdir", "minfo", "fsck.fat"})
        if (!programInstalled(t)) return false;
    return true;
}

struct CopyRuns : ::testing::Test {
    std::string dir;
    void SetUp() override {
        if (!toolsThere()) GTEST_SKIP() << "mtools or dosfstools are not installed";
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
        fs::create_directory(dir + "/c");
    }
    void TearDown() override { removeScratchDir(dir); }

    std::string at(const std::string& name) { return dir + "/" + name; }

    // A formatted diskette image of kb kilobytes with a few files on it, different for each seed.
    void makeDisk(const std::string& name, int kb, int seed, size_t bytes = 60000) {
        std::string path = at(name);
        writeFile(path, std::vector<unsigned char>(size_t(kb) * 1024, 0));
        std::string label = "DISK" + std::to_string(seed);
        ASSERT_EQ(
            runProgram({"mformat", "-i", path, "-f", std::to_string(kb), "-v", label, "::"}, 20000),
            0);
        std::mt19937 random{unsigned(seed)};
        std::vector<unsigned char> data(bytes);
        for (auto& b : data)
            b = uint8_t(random() % 7 == 0 ? 0 : random());
        std::string text;
        for (int i = 0; i < 2000; i++)
            text += "line " + std::to_string(i * seed) + "\r\n";
        writeFile(at("DATA.BIN"), data);
        writeFile(at("README.TXT"), std::vector<unsigned char>(text.begin(), text.end()));
        ASSERT_EQ(runProgram({"mcopy", "-i", path, at("DATA.BIN"), at("README.TXT"), "::"}, 20000),
                  0);
    }

    void writeIni(const std::vector<std::pair<int, std::string>>& keys) {
        std::string text = iniWith(keys);
        writeFile(at("c/T.INI"), std::vector<unsigned char>(text.begin(), text.end()));
    }

    // The binary, headless, with C: this test's folder and the INI written there; the exit code.
    int floxberg(std::vector<std::string> args, const std::string& script = "",
                 std::string* output = nullptr) {
        std::vector<std::string> argv = {FLOXBERG_BINARY, "--headless", "--mount=C:" + at("c"),
                                         "--clock=2026-01-15T10:00:00"};
        if (!script.empty()) {
            writeFile(at("script.txt"), std::vector<unsigned char>(script.begin(), script.end()));
            argv.push_back("--script=" + at("script.txt"));
        }
        argv.insert(argv.end(), args.begin(), args.end());
        if (fs::exists(at("c/T.INI"))) argv.push_back("/I=C:\\T.INI");
        std::string out;
        int code = runProgram(argv, 120000, &out);
        if (output) *output = out;
        return code;
    }

    std::string mdir(const std::string& image) {
        std::string out;
        EXPECT_EQ(runProgram({"mdir", "-i", image, "::"}, 20000, &out), 0) << out;
        return out;
    }
    std::string fileOn(const std::string& image, const std::string& name) {
        std::string out = at("out.bin");
        fs::remove(out);
        EXPECT_EQ(runProgram({"mcopy", "-n", "-i", image, "::" + name, out}, 20000), 0);
        return runsupport::fileText(out);
    }
    void expectFsckClean(const std::string& image) {
        std::string log;
        EXPECT_EQ(runProgram({"fsck.fat", "-n", image}, 20000, &log), 0) << log;
    }
    // Byte for byte, and what mtools reads from both.
    void expectSameDisk(const std::string& copy, const std::string& original) {
        std::string a = runsupport::fileText(copy), b = runsupport::fileText(original);
        ASSERT_EQ(a.size(), b.size()) << copy;
        size_t first = 0;
        while (first < a.size() && a[first] == b[first])
            first++;
        EXPECT_EQ(first, a.size()) << copy << " differs first at byte " << first;
        EXPECT_EQ(mdir(copy), mdir(original));
        EXPECT_TRUE(fileOn(copy, "DATA.BIN") == fileOn(original, "DATA.BIN"));
        std::string info;
        EXPECT_EQ(runProgram({"minfo", "-i", copy, "::"}, 20000, &info), 0) << info;
        expectFsckClean(copy);
    }
};

// --- one diskette onto another ---------------------------------------------------------------

TEST_F(CopyRuns, EveryFormatOntoANewDisketteInTheOtherDriveComesOutIdentical) {
    struct Case {
        const char* what;
        const char* drive; // both drives
        int kb;
        const char* blank;
    } cases[] = {
        {"1.44 MB", "1.44M", 1440, "1.44M"},
        {"720 KB in a 1.44 MB drive", "1.44M", 720, "720K"},
        {"360 KB in a 1.2 MB drive (double stepping)", "1.2M", 360, "360K"},
        {"1.2 MB", "1.2M", 1200, "1.2M"},
        {"2.88 MB", "2.88M", 2880, "2.88M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // a full 1.44 MB diskette, the others with some files
        makeDisk("src.img", c.kb, c.kb, c.kb == 1440 ? 1400000 : 60000);
        fs::remove(at("copy.img"));
        // the shipped settings: A: to B:, formatting and verifying the target
        int code =
            floxberg({std::string("--drive-a=") + c.drive, std::string("--drive-b=") + c.drive,
                      "--a=" + at("src.img"), "--b=" + at("copy.img") + ":new=" + c.blank, "/AC"});
        EXPECT_EQ(code, 0);
        expectSameDisk(at("copy.img"), at("src.img"));
    }
}

// A root of 512 entries (mformat -r 32) reaches beyond cylinder 0, with 300 files in it some
// entries lie there: a whole-disk copy needs only the label from the root, and comes out
// identical, onto a diskette and through an image file. The used-tracks plan, which needs the
// whole root, refuses it.
TEST_F(CopyRuns, ADisketteWhoseRootReachesBeyondCylinderZeroIsCopiedIdentical) {
    std::string src = at("src.img");
    writeFile(src, std::vector<unsigned char>(1474560, 0));
    ASSERT_EQ(
        runProgram({"mformat", "-i", src, "-f", "1440", "-r", "32", "-v", "WIDEROOT", "::"}, 20000),
        0);
    std::vector<std::string> mcopy = {"mcopy", "-i", src};
    for (int i = 0; i < 300; i++) {
        std::string name = at("F" + std::to_string(i) + ".TXT");
        std::string text = "file " + std::to_string(i) + "\r\n";
        writeFile(name, std::vector<unsigned char>(text.begin(), text.end()));
        mcopy.push_back(name);
    }
    writeFile(at("DATA.BIN"), std::vector<unsigned char>(30000, 0xA5));
    mcopy.push_back(at("DATA.BIN"));
    mcopy.push_back("::");
    ASSERT_EQ(runProgram(mcopy, 60000), 0);
    EXPECT_EQ(floxberg({"--a=" + src, "--b=" + at("copy.img") + ":new=1.44M", "/AC"}), 0);
    expectSameDisk(at("copy.img"), src);
    EXPECT_NE(mdir(at("copy.img")).find("F299     TXT"), std::string::npos);

    writeIni({{12, "2"}, {13, "C:\\WIDE.IMG"}, {26, "0"}});
    ASSERT_EQ(floxberg({"--a=" + src, "/AC"}), 0);
    writeIni({{2, "2"}, {3, "C:\\WIDE.IMG"}, {12, "1"}});
    EXPECT_EQ(floxberg({"--b=" + at("back.img") + ":new=1.44M", "/AC"}), 0);
    expectSameDisk(at("back.img"), src);

    writeIni({{23, "1"}});
    std::string script = "wait-text \"" + runsupport::shippedLngText(361) + "\" 120000\nwait 500\nkey Enter\n";
    EXPECT_EQ(floxberg({"--a=" + src, "--b=" + at("used.img") + ":new=1.44M", "/AC"}, script), 29);
}

TEST_F(CopyRuns, ABatchCopyRunsToItsEndWhetherThePromptsWatchTheDrivesOrWaitForAKey) {
    makeDisk("src.img", 720, 2);
    for (const char* watch : {"1", "0"}) {
        SCOPED_TRACE(watch);
        // "Detect new disk" off: the prompts wait for a key, which the autoloader gives once
        // its diskette is in
        writeIni({{24, watch}});
        fs::remove(at("copy.img"));
        EXPECT_EQ(floxberg({"--a=" + at("src.img"), "--b=" + at("copy.img") + ":new=720K", "/AC"}),
                  0);
        expectSameDisk(at("copy.img"), at("src.img"));
    }
}

TEST_F(CopyRuns, OneDriveReadsTheSourceOnceAndWritesThreeTargetsFromTheStore) {
    makeDisk("src.img", 1440, 7, 900000);
    writeIni({{12, "0"}, {22, "1"}, {71, "0"}});
    std::string queue = "--a=" + at("src.img");
    for (int i = 1; i <= 3; i++)
        queue += "," + at("t" + std::to_string(i) + ".img") + ":new=1.44M";
    // The autoloader: the source, then the three blanks; the fifth prompt finds the queue used
    // up and is left, which ends the series (255). A second read of the source would have
    // taken a blank for it.
    int code = floxberg({"--drive-b=none", queue, "/AC"});
    EXPECT_EQ(code, 255);
    for (int i = 1; i <= 3; i++)
        expectSameDisk(at("t" + std::to_string(i) + ".img"), at("src.img"));
}

// --- the command after each copy --------------------------------------------------------------

// A multiple copy with a post-copy command: the command runs once after every target, in the
// middle of the copy command, and the next target is still written from the one read of the
// source, whether the store is in extended memory or in its temporary file.
TEST_F(CopyRuns, APostCopyCommandRunsAfterEveryTargetAndTheStoreOutlivesIt) {
    struct Case {
        const char* what;
        const char* xms;
        const char* command;
        const char* shown; // in the command's output, once a target
    };
    const Case cases[] = {
        {"the store in extended memory", "--xms=4096", "DIR %d", "Directory of A:\\"},
        {"the store in its temporary file", "--xms=0", "DIR C:\\FLOX????.$$$", " $$$ "},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run++;
        makeDisk("src.img", 1440, 5, 900000);
        writeIni({{12, "0"}, {22, "1"}, {27, "1"}, {55, c.command}, {111, "55"}, {71, "0"}});
        std::string queue = "--a=" + at("src.img");
        auto target = [&](int i) {
            return at("t" + std::to_string(run) + std::to_string(i) + ".img");
        };
        for (int i = 1; i <= 3; i++)
            queue += "," + target(i) + ":new=1.44M";
        std::string output;
        // one drive: a second read of the source would have taken a blank for it
        int code =
            floxberg({"--drive-b=none", c.xms, "--env=TEMP=C:\\", queue, "/AC"}, "", &output);
        EXPECT_EQ(code, 255); // the series ends at the prompt the used-up queue leaves
        size_t count = 0;
        for (size_t at = output.find(c.shown); at != std::string::npos;
             at = output.find(c.shown, at + 1))
            count++;
        EXPECT_EQ(count, 3u) << output;
        for (int i = 1; i <= 3; i++)
            expectSameDisk(target(i), at("src.img"));
        for (const auto& e : fs::directory_iterator(at("c")))
            EXPECT_NE(e.path().extension(), ".$$$") << "deleted after the copy command";
    }
}

// A host program run by the command after a copy gets each argument whole: the image file's
// host path full of the characters a host shell would act on arrives as one argument, and
// nothing but the program runs.
TEST_F(CopyRuns, APostCopyHostProgramGetsTheImagesPathWholeAndNothingElseRuns) {
    std::string programs = FLOXBERG_TEST_PROGRAMS;
    if (!fs::exists(programs + "/argvrec")) GTEST_SKIP() << "argvrec is not built";
    std::string hostile = at("it's a \"disk\"; $(touch pwned) & more`touch pwned2`");
    fs::create_directory(hostile);
    makeDisk("src.img", 720, 9);
    writeIni({{12, "2"},
              {13, "C:\\DISK1.IMG"},
              {22, "0"},
              {26, "0"},
              {27, "1"},
              {55, "argvrec %f a&b $(id) |"},
              {111, "55"}});
    fs::rename(at("c/T.INI"), hostile + "/T.INI");
    const char* path = getenv("PATH");
    std::string saved = path ? path : "";
    setenv("PATH", (programs + ":" + saved).c_str(), 1);
    std::vector<std::string> argv = {FLOXBERG_BINARY,        "--headless",   "--mount=C:" + hostile,
                                     "--a=" + at("src.img"), "/I=C:\\T.INI", "/AC"};
    std::string out;
    int code = runProgram(argv, 120000, &out);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(code, 0) << out;
    std::string recorded = runsupport::fileText(hostile + "/argv.out");
    // the line is upper case by the time it runs
    EXPECT_EQ(recorded, "argvrec\n" + hostile + "/DISK1.IMG\nA&B\n$(ID)\n|\n") << out;
    for (const std::string& where : {hostile, dir, std::string(".")})
        for (const char* name : {"pwned", "pwned2"})
            EXPECT_FALSE(fs::exists(where + "/" + name)) << where << "/" << name;
    EXPECT_EQ(runsupport::fileText(hostile + "/DISK1.IMG").size() > 86, true);
}

// --- image files -----------------------------------------------------------------------------

TEST_F(CopyRuns, DiskettesToAnImageSeriesAndBackComeOutIdentical) {
    for (int i = 1; i <= 3; i++)
        makeDisk("s" + std::to_string(i) + ".img", 720, 10 + i);
    // Diskettes to C:\IMG\DISK??.IMG/1, a new source for each copy; C:\IMG does not exist yet:
    // the question whether to create it is answered yes.
    // (without the image information after each image, which would wait for the user)
    writeIni({{12, "2"}, {13, "C:\\IMG\\DISK??.IMG/1"}, {21, "1"}, {22, "1"}, {26, "0"}});
    std::string script = "wait-text \"" + runsupport::shippedLngText(316) + "\"\nwait 500\nkey Enter\n";
    int code =
        floxberg({"--a=" + at("s1.img") + "," + at("s2.img") + "," + at("s3.img"), "/AC"}, script);
    EXPECT_EQ(code, 255); // the fourth source prompt was left: the autoloader had no more
    for (int i = 1; i <= 3; i++)
        EXPECT_TRUE(fs::exists(at("c/IMG/DISK0" + std::to_string(i) + ".IMG"))) << i;
    EXPECT_FALSE(fs::exists(at("c/IMG/DISK04.IMG")));
    EXPECT_FALSE(fs::exists(at("c/IMG/FLOXIMG.$$$")));
    // the header: flags 02h, each of the 80 cylinders stored in one of the two forms
    std::string image = runsupport::fileText(at("c/IMG/DISK01.IMG"));
    ASSERT_GT(image.size(), 86u);
    EXPECT_EQ(uint8_t(image[85]), 0x02);
    for (int cyl = 0; cyl < 80; cyl++)
        EXPECT_TRUE(image[cyl] == 1 || image[cyl] == 2) << cyl;
    EXPECT_LT(image.size(), 737280u / 2); // the empty cylinders were compressed

    // Back: the image series onto blank diskettes in B:. The series ends without a word at the
    // first missing file (DISK04.IMG), before a fourth diskette is asked for.
    writeIni({{2, "2"}, {3, "C:\\IMG\\DISK??.IMG/1"}, {12, "1"}, {21, "1"}, {22, "1"}});
    std::string blanks = "--b=";
    for (int i = 1; i <= 4; i++)
        blanks += (i > 1 ? "," : "") + at("d" + std::to_string(i) + ".img") + ":new=720K";
    code = floxberg({blanks, "/AC"});
    EXPECT_EQ(code, 0);
    for (int i = 1; i <= 3; i++)
        expectSameDisk(at("d" + std::to_string(i) + ".img"), at("s" + std::to_string(i) + ".img"));
    EXPECT_FALSE(fs::exists(at("d4.img")));
}

TEST_F(CopyRuns, EscDuringTheWriteToAnImageFileLeavesTheOldFileAndNoPartOfTheNewOne) {
    makeDisk("src.img", 1440, 3, 1000000);
    fs::create_directory(at("c/IMG"));
    std::string old = "an older image file of this name\r\n";
    writeFile(at("c/IMG/OLD.IMG"), std::vector<unsigned char>(old.begin(), old.end()));
    writeIni({{12, "2"}, {13, "C:\\IMG\\OLD.IMG"}});
    // the overwrite question is answered yes; once the target panel names the file, Esc, and
    // yes to the abort question
    std::string script = "wait-text \"" + runsupport::shippedLngText(320) + "\"\nwait 500\nkey Enter\n" +
                         "wait-text \"(OLD.IMG)\" 120000\nkey Esc\n" + "wait-text \"" +
                         runsupport::shippedLngText(314) + "\"\nwait 500\nkey Enter\n";
    int code = floxberg({"--a=" + at("src.img"), "/AC"}, script);
    EXPECT_EQ(code, 255);
    EXPECT_TRUE(runsupport::fileText(at("c/IMG/OLD.IMG")) == old);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(at("c/IMG")))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"OLD.IMG"});
}

TEST_F(CopyRuns, AFailedWriteOfAnImageFileLeavesTheOldFileAndNoPartOfTheNewOne) {
    // the source's data do not compress: the image is as large as the disk
    makeDisk("src.img", 1440, 5, 1400000);
    fs::create_directory(at("c/IMG"));
    std::string old = "the old one\r\n";
    writeFile(at("c/IMG/DISK.IMG"), std::vector<unsigned char>(old.begin(), old.end()));
    writeIni({{12, "2"}, {13, "C:\\IMG\\DISK.IMG"}, {28, "0"}});
    // Files of this run may grow to 1 MB only: the image's writes fail past it, as on a disk
    // that has run full. The message box is answered.
    std::string script = "wait-text \"" + runsupport::shippedLngText(365) + "\" 120000\nwait 500\nkey Enter\n";
    writeFile(at("script.txt"), std::vector<unsigned char>(script.begin(), script.end()));
    std::string command = "ulimit -f 1000; trap '' XFSZ; exec '" + std::string(FLOXBERG_BINARY) +
                          "' --headless --mount=C:'" + at("c") + "' --script='" + at("script.txt") +
                          "' --a='" + at("src.img") + "' '/I=C:\\T.INI' /AC";
    std::string out;
    int code = runProgram({"bash", "-c", command}, 120000, &out);
    EXPECT_EQ(code, 33) << out;
    EXPECT_TRUE(runsupport::fileText(at("c/IMG/DISK.IMG")) == old);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(at("c/IMG")))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"DISK.IMG"});
}

TEST_F(CopyRuns, TooLittleRoomForTheImageStopsBeforeAnythingIsWritten) {
    // A drive of 1 MB: a 1.44 MB copy does not fit, whatever it would compress to.
    std::string small = at("small");
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1024k") != 0)
        GTEST_SKIP() << "a small drive needs a tmpfs (root)";
    makeDisk("src.img", 1440, 4, 20000);
    writeIni({{12, "2"}, {13, "D:\\DISK.IMG"}});
    std::string script = "wait-text \"" + runsupport::shippedLngText(365) + "\" 120000\nwait 500\nkey Enter\n";
    int code = floxberg({"--mount=D:" + small, "--a=" + at("src.img"), "/AC"}, script);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(small))
        left.push_back(e.path().filename().string());
    umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(code, 33);
    EXPECT_TRUE(left.empty());
}

TEST_F(CopyRuns, ADamagedImageSourceGivesMessage29AndNoTargetIsWritten) {
    makeDisk("src.img", 720, 9);
    writeIni({{12, "2"}, {13, "C:\\GOOD.IMG"}, {26, "0"}});
    ASSERT_EQ(floxberg({"--a=" + at("src.img"), "/AC"}), 0);
    std::string good = runsupport::fileText(at("c/GOOD.IMG"));
    ASSERT_GT(good.size(), 20000u);
    // cut in its middle: cylinder 0 and some others are whole, then a record runs past the end
    std::string cut = good.substr(0, good.size() / 2);
    writeFile(at("c/BAD.IMG"), std::vector<unsigned char>(cut.begin(), cut.end()));
    writeIni({{2, "2"}, {3, "C:\\BAD.IMG"}, {12, "1"}});
    std::string script = "wait-text \"" + runsupport::shippedLngText(361) + "\" 120000\nwait 500\nkey Enter\n";
    int code = floxberg({"--b=" + at("copy.img") + ":new=720K", "/AC"}, script);
    EXPECT_EQ(code, 29);
    EXPECT_FALSE(fs::exists(at("copy.img"))); // the blank was never written on
}

TEST_F(CopyRuns, SettingsACopyCannotServeEndItBeforeATargetIsWritten) {
    makeDisk("src.img", 720, 41);
    std::string before = runsupport::fileText(at("src.img"));
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> keys;
        int lngKey; // the box that ends it
        int exitCode;
    } cases[] = {
        {"multiple copies to an image name without marks",
         {{12, "2"}, {13, "C:\\X.IMG"}, {22, "1"}},
         369,
         37},
        {"a new source each copy from an image name without marks",
         {{2, "2"}, {3, "C:\\X.IMG"}, {21, "1"}, {22, "1"}},
         369,
         37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(at("copy.img"));
        writeIni(c.keys);
        std::string text = runsupport::shippedLngText(c.lngKey);
        std::string script = "wait-text \"" + text + "\" 60000\nwait 500\nkey Enter\n";
        int code = floxberg({"--a=" + at("src.img"), "--b=" + at("copy.img") + ":new=720K", "/AC"},
                            script);
        EXPECT_EQ(code, c.exitCode);
        EXPECT_FALSE(fs::exists(at("copy.img")));
        EXPECT_FALSE(fs::exists(at("c/X.IMG")));
        EXPECT_TRUE(runsupport::fileText(at("src.img")) == before);
    }
}

// --- diskettes with a layout or an error of their own ----------------------------------------

// An IMD file of the disk, written by the machine's own writer.
void writeImd(const std::string& path, Diskette& d) {
    std::vector<uint8_t> bytes;
    imageImdBytes(d, "15/01/2026 10:00:00", bytes);
    diskt::writeHostFile(path, bytes);
}

Bytes sectorsOf(const std::string& path, int cylinders, uint8_t sectors) {
    std::string message;
    Diskette* d = imageLoad(path, message);
    EXPECT_TRUE(d) << message;
    if (!d) return {};
    Bytes b = diskt::bytesOf(*d, cylinders, sectors);
    delete d;
    return b;
}

TEST_F(CopyRuns, APcBackupDiskIsCopiedWithItsExtraSectorAndRefusedAsAPlainOne) {
    using namespace diskt;
    Bytes disk = fatImage(F720PcBackup);
    setRootEntry(disk, F720PcBackup, 0, "BACKUP  001", 0x20, 2, 5000);
    for (uint16_t k = 2; k < 7; k++)
        setFatEntry(disk, F720PcBackup, k, k == 6 ? 0xFFF : uint16_t(k + 1));
    Diskette* d = disketteOf(disk, F720PcBackup);
    writeImd(at("pcb.imd"), *d);
    delete d;

    // selected as PCBACKUP: copied with ten sectors a track onto a blank 720 KB diskette (saved
    // as IMD, which a raw image cannot hold)
    writeIni({{1, "1"}});
    EXPECT_EQ(floxberg({"--drive-a=720K", "--drive-b=720K", "--a=" + at("pcb.imd"),
                        "--b=" + at("copy.img") + ":new=720K", "/AC"}),
              0);
    ASSERT_TRUE(fs::exists(at("copy.img.IMD")));
    Bytes copied = sectorsOf(at("copy.img.IMD"), 80, 10);
    EXPECT_TRUE(copied == disk);
    // selected as a plain DOS disk: message 38, nothing written
    writeIni({{1, "0"}});
    std::string script = "wait-text \"" + runsupport::shippedLngText(370) + "\" 60000\nwait 500\nkey Enter\n";
    EXPECT_EQ(floxberg({"--drive-a=720K", "--drive-b=720K", "--a=" + at("pcb.imd"),
                        "--b=" + at("other.img") + ":new=720K", "/AC"},
                       script),
              38);
    EXPECT_FALSE(fs::exists(at("other.img")));
    EXPECT_FALSE(fs::exists(at("other.img.IMD")));
}

// The PCBACKUP layout disables "used tracks only" and "reorganise files" on the main screen but
// keeps their ticks: ticked, they must not take apart a PCBACKUP disk, which they do not
// understand. From a diskette without a control cylinder and from an image of it.
TEST_F(CopyRuns, APcBackupDiskIsCopiedWholeWhenTheOptionsItDisablesAreChecked) {
    using namespace diskt;
    Bytes disk = fatImage(F720PcBackup);
    setRootEntry(disk, F720PcBackup, 0, "BACKUP  001", 0x20, 2, 5000);
    for (uint16_t k = 2; k < 7; k++)
        setFatEntry(disk, F720PcBackup, k, k == 6 ? 0xFFF : uint16_t(k + 1));
    Diskette* d = disketteOf(disk, F720PcBackup);
    writeImd(at("pcb.imd"), *d);
    delete d;

    writeIni({{1, "1"}, {23, "1"}, {25, "1"}});
    EXPECT_EQ(floxberg({"--drive-a=720K", "--drive-b=720K", "--a=" + at("pcb.imd"),
                        "--b=" + at("copy.img") + ":new=720K", "/AC"}),
              0);
    ASSERT_TRUE(fs::exists(at("copy.img.IMD")));
    EXPECT_TRUE(sectorsOf(at("copy.img.IMD"), 80, 10) == disk) << "from the diskette";

    // several targets from the one read: each is written as the analysis planned the copy
    writeIni({{1, "1"}, {22, "1"}, {23, "1"}, {25, "1"}});
    EXPECT_EQ(floxberg({"--drive-a=720K", "--drive-b=720K", "--a=" + at("pcb.imd"),
                        "--b=" + at("t1.img") + ":new=720K," + at("t2.img") + ":new=720K", "/AC"}),
              255); // the third target's prompt finds the queue used up
    for (const char* t : {"t1.img.IMD", "t2.img.IMD"}) {
        ASSERT_TRUE(fs::exists(at(t))) << t;
        EXPECT_TRUE(sectorsOf(at(t), 80, 10) == disk) << t;
    }

    // to an image file and back
    writeIni({{1, "1"}, {12, "2"}, {13, "C:\\PCB.IMG"}, {26, "0"}});
    EXPECT_EQ(floxberg({"--drive-a=720K", "--a=" + at("pcb.imd"), "/AC"}), 0);
    ASSERT_TRUE(fs::exists(at("c/PCB.IMG")));
    writeIni({{1, "1"}, {2, "2"}, {3, "C:\\PCB.IMG"}, {23, "1"}, {25, "1"}});
    EXPECT_EQ(floxberg({"--drive-b=720K", "--b=" + at("back.img") + ":new=720K", "/AC"}), 0);
    ASSERT_TRUE(fs::exists(at("back.img.IMD")));
    EXPECT_TRUE(sectorsOf(at("back.img.IMD"), 80, 10) == disk) << "from the image";
}

// A multiple copy of a PCBACKUP disk with "reorganise files" chosen: the disk is copied as it
// lies (the reorganisation does not know its layout), and every further target written from
// the one read is copied the same way, not rebuilt from a file layout that was never made.
TEST_F(CopyRuns, EveryTargetOfAPcBackupDiskIsACopyOfItEvenWithReorganisingChosen) {
    using namespace diskt;
    Bytes disk = fatImage(F720PcBackup);
    setRootEntry(disk, F720PcBackup, 0, "BACKUP  001", 0x20, 2, 5000);
    for (uint16_t k = 2; k < 7; k++)
        setFatEntry(disk, F720PcBackup, k, k == 6 ? 0xFFF : uint16_t(k + 1));
    Diskette* d = disketteOf(disk, F720PcBackup);
    writeImd(at("pcb.imd"), *d);
    delete d;

    writeIni({{1, "1"}, {12, "0"}, {22, "1"}, {23, "1"}, {25, "1"}, {11, "2"}, {71, "0"}});
    std::string queue = "--a=" + at("pcb.imd");
    for (int i = 1; i <= 2; i++)
        queue += "," + at("t" + std::to_string(i) + ".img") + ":new=720K";
    // the source, two blanks, then a prompt that finds the queue used up (255)
    EXPECT_EQ(floxberg({"--drive-a=720K", "--drive-b=none", queue, "/AC"}), 255);
    for (int i = 1; i <= 2; i++) {
        std::string name = at("t" + std::to_string(i) + ".img.IMD");
        ASSERT_TRUE(fs::exists(name)) << name;
        EXPECT_TRUE(sectorsOf(name, 80, 10) == disk) << name;
    }
}

struct CrcCase {
    const char* what;
    std::string keys; // the answers to the error box, one key a line
    int exitCode;
};

TEST_F(CopyRuns, ASectorWithACrcErrorGivesTheBoxWithRetryIgnoreAndAbort) {
    makeDisk("src.img", 720, 21);
    std::string message;
    Diskette* d = imageLoad(at("src.img"), message);
    ASSERT_TRUE(d) << message;
    SectorRecord* bad = findSector(d->tracks[5][1], 5, 1, 3);
    ASSERT_TRUE(bad);
    bad->dataCrcError = true;
    writeImd(at("crc.imd"), *d);
    delete d;
    if (programInstalled("dsktrans")) {
        // libdsk finds the error in the fixture where it was put: cylinder 5, head 1, sector 3
        // (it counts from 1)
        std::string log;
        EXPECT_NE(runProgram({"dsktrans", "-itype", "imd", "-otype", "raw", "-format", "ibm720",
                              at("crc.imd"), at("crc.raw")},
                             20000, &log),
                  0);
        size_t error = log.find("Data error");
        ASSERT_NE(error, std::string::npos) << log;
        EXPECT_EQ(log.rfind("Cyl 06/80 Head 2/2 Sector 003/009", error) + 33,
                  log.find_last_of('9', error) + 1);
    }
    std::string box = "wait-text \"" + runsupport::shippedLngText(348) + "\" 60000\nexpect-text \"" + runsupport::shippedLngText(253) +
                      "\"\nexpect-text \"" + runsupport::shippedLngText(254) + "\"\nexpect-text \"" + runsupport::shippedLngText(252) +
                      "\"\nwait 500\n";
    const CrcCase cases[] = {
        // the box comes back after a retry; Esc then aborts with the error's message number
        {"retry, then abort", box + "key Enter\n" + box + "key Esc\n", 46},
        {"ignore", box + "key Right\nkey Enter\n", 0},
    };
    for (const CrcCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(at("copy.img"));
        int code = floxberg({"--a=" + at("crc.imd"), "--b=" + at("copy.img") + ":new=720K", "/AC"},
                            c.keys);
        EXPECT_EQ(code, c.exitCode);
        if (c.exitCode != 0) continue;
        // everything but the bad sector as on the source; the target's own sector is sound
        Bytes copy = sectorsOf(at("copy.img"), 80, 9), source = sectorsOf(at("crc.imd"), 80, 9);
        ASSERT_EQ(copy.size(), source.size());
        size_t badAt = ((5 * 2 + 1) * 9 + 2) * 512;
        for (size_t i = 0; i < copy.size(); i += 512)
            if (i != badAt) {
                ASSERT_TRUE(std::equal(copy.begin() + long(i), copy.begin() + long(i + 512),
                                       source.begin() + long(i)))
                    << "sector at " << i;
            }
        expectFsckClean(at("copy.img"));
    }
}

TEST_F(CopyRuns, AWriteProtectedTargetGivesMessage42) {
    makeDisk("src.img", 1440, 31);
    makeDisk("prot.img", 1440, 32);
    std::string before = runsupport::fileText(at("prot.img"));
    writeIni({{28, "0"}});
    std::string script = "wait-text \"" + runsupport::shippedLngText(344) + "\" 60000\nexpect-text \"" + runsupport::shippedLngText(253) +
                         "\"\nwait 500\nkey Esc\n";
    int code = floxberg({"--a=" + at("src.img"), "--b=" + at("prot.img") + ":ro", "/AC"}, script);
    EXPECT_EQ(code, 42);
    EXPECT_TRUE(runsupport::fileText(at("prot.img")) == before);
}

} // namespace
