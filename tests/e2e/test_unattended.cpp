// Whole runs that nobody watches: headless /AC and /AF without a script answer every box
// themselves, end with the number of the message that ended them, and say on standard error
// what each box showed and what it got.
#include "tests/support/process.h"

#include "pc/machine.h"

#include "tests/support/ini.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The shipped INI with some keys given other values (values without blanks).
std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    std::string text = runsupport::fileText(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.INI");
    for (const auto& [key, value] : keys) {
        std::string head = "\n" + std::to_string(key) + "=";
        size_t at = text.find(head);
        EXPECT_NE(at, std::string::npos) << "the shipped INI has no key " << key;
        if (at == std::string::npos) continue;
        at += head.size();
        text.replace(at, text.find_first_of(" \t;\r\n", at) - at, value);
    }
    return text;
}

struct Unattended : ::testing::Test {
    std::string dir;
    void SetUp() override {
        for (const char* t : {"mformat", "mcopy"})
            if (!programInstalled(t)) GTEST_SKIP() << "mtools are not installed";
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
        fs::create_directory(dir + "/c");
    }
    void TearDown() override {
        if (!dir.empty()) removeScratchDir(dir);
    }
    std::string at(const std::string& name) { return dir + "/" + name; }

    // A formatted diskette image with a file on it (or none).
    void makeDisk(const std::string& name, int kb, bool withFile = true) {
        std::string path = at(name);
        writeFile(path, std::vector<unsigned char>(size_t(kb) * 1024, 0));
        ASSERT_EQ(
            runProgram({"mformat", "-i", path, "-f", std::to_string(kb), "-v", "SOURCE", "::"},
                       20000),
            0);
        if (!withFile) return;
        std::string text(30000, 'x');
        writeFile(at("FILE.TXT"), std::vector<unsigned char>(text.begin(), text.end()));
        ASSERT_EQ(runProgram({"mcopy", "-i", path, at("FILE.TXT"), "::"}, 20000), 0);
    }
    void writeIni(const std::vector<std::pair<int, std::string>>& keys) {
        std::string text = iniWith(keys);
        writeFile(at("c/T.INI"), std::vector<unsigned char>(text.begin(), text.end()));
    }
    // Headless, no script: the exit code, and standard output and error in *log.
    int floxberg(std::vector<std::string> args, std::string* log) {
        std::vector<std::string> argv = {FLOXBERG_BINARY, "--headless", "--mount=C:" + at("c"),
                                         "--clock=2026-01-15T10:00:00"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (fs::exists(at("c/T.INI"))) argv.push_back("/I=C:\\T.INI");
        // well inside the deadline: the run must end by itself
        return runProgram(argv, 120000, log);
    }
};

bool has(const std::string& log, const std::string& line) {
    return log.find(line + "\n") != std::string::npos;
}

TEST_F(Unattended, EachCopyThatCannotGoOnEndsWithItsMessageAndSaysSo) {
    makeDisk("src.img", 1440);
    makeDisk("blank.img", 1440, false);
    std::string bad = runsupport::fileText(at("src.img"));
    for (int i = 0; i < 512; i++)
        bad[size_t(i)] = char(i * 37 + 11);
    writeFile(at("bad.img"), std::vector<unsigned char>(bad.begin(), bad.end()));
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> keys;
        std::vector<std::string> args;
        int code;
        std::string line;
        const char* answer = "OK";
    };
    const Case cases[] = {
        {"a write-protected target",
         {},
         {"--a=" + at("src.img"), "--b=" + at("blank.img") + ":ro"},
         42,
         "floxberg: message 42: The disk is write-protected",
         "Cancel"},
        {"a damaged source",
         {},
         {"--a=" + at("bad.img"), "--b=" + at("blank.img")},
         29,
         "floxberg: message 29: The source cannot be read or used."},
        {"a missing source image",
         {{2, "2"}, {3, "C:\\NOSUCH.IMG"}},
         {"--b=" + at("blank.img")},
         28,
         "floxberg: message 28: Cannot open the source image file."},
        {"a target that holds files",
         {},
         {"--a=" + at("src.img"), "--b=" + at("src.img") + ":ro"},
         71,
         "floxberg: message 71: Target disk holds files. Overwrite?",
         "Cancel"},
        {"an image folder that does not exist",
         {{12, "2"}, {13, "C:\\NEW\\DISK??.IMG/1"}},
         {"--a=" + at("src.img")},
         27,
         "floxberg: message 27: The path does not exist. Create it?",
         "Cancel"},
        {"a target drive without a diskette",
         {},
         {"--a=" + at("src.img")},
         22,
         "floxberg: message 22: Insert the target disk, then click OK",
         "Cancel"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(at("c/T.INI"));
        if (!k.keys.empty()) writeIni(k.keys);
        std::string before = runsupport::fileText(at("blank.img"));
        std::string log;
        std::vector<std::string> args = k.args;
        args.push_back("/AC");
        EXPECT_EQ(floxberg(args, &log), k.code) << log;
        EXPECT_TRUE(has(log, k.line)) << log;
        std::string number = std::to_string(k.code);
        EXPECT_TRUE(
            has(log, "floxberg: message " + number + " answered " + k.answer + " (unattended)"))
            << log;
        EXPECT_TRUE(runsupport::fileText(at("blank.img")) == before) << "nothing was written";
        EXPECT_FALSE(fs::exists(at("c/NEW")));
    }
}

TEST_F(Unattended, TooLittleRoomForTheImageEndsWith33) {
    std::string small = at("small");
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1024k") != 0)
        GTEST_SKIP() << "a small drive needs a tmpfs (root)";
    makeDisk("src.img", 1440);
    writeIni({{12, "2"}, {13, "D:\\DISK.IMG"}});
    std::string log;
    int code = floxberg({"--mount=D:" + small, "--a=" + at("src.img"), "/AC"}, &log);
    bool empty = fs::is_empty(small);
    umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(code, 33) << log;
    EXPECT_TRUE(has(log, "floxberg: message 33: Not enough disk space for the copy.")) << log;
    EXPECT_TRUE(empty);
}

TEST_F(Unattended, ADisketteBecomesAnImageWithItsDescriptionWithTheShippedSettings) {
    makeDisk("src.img", 1440);
    // the shipped settings but for the target: the image file C:\DISK01.IMG
    writeIni({{12, "2"}});
    std::string log;
    EXPECT_EQ(floxberg({"--a=" + at("src.img"), "/AC"}, &log), 0) << log;
    std::string image = runsupport::fileText(at("c/DISK01.IMG"));
    ASSERT_GT(image.size(), 86u) << log;
    // the description as the template "%n, copied %t" fills it, at the file's end
    EXPECT_NE(image.find("SOURCE, copied "), std::string::npos);
    EXPECT_TRUE(has(log, "floxberg: image information saved as the template fills it")) << log;

    // --yes makes the folder that is missing, and overwrites what is there
    writeIni({{12, "2"}, {13, "C:\\NEW\\DISK.IMG"}});
    EXPECT_EQ(floxberg({"--yes", "--a=" + at("src.img"), "/AC"}, &log), 0) << log;
    EXPECT_TRUE(fs::exists(at("c/NEW/DISK.IMG")));
    EXPECT_TRUE(has(log, "floxberg: message 27 answered OK (unattended)")) << log;
    EXPECT_EQ(floxberg({"--yes", "--a=" + at("src.img"), "/AC"}, &log), 0) << log;
    EXPECT_TRUE(has(log, "floxberg: message 74 answered OK (unattended)")) << log;
    EXPECT_EQ(floxberg({"--a=" + at("src.img"), "/AC"}, &log), 74) << log;
}

TEST_F(Unattended, AFormatOfAWriteProtectedDisketteEndsWith42) {
    makeDisk("prot.img", 1440, false);
    std::string before = runsupport::fileText(at("prot.img"));
    // format drive A:, a full format
    writeIni({{71, "0"}, {77, "2"}});
    std::string log;
    EXPECT_EQ(floxberg({"--a=" + at("prot.img") + ":ro", "/AF"}, &log), 42) << log;
    EXPECT_TRUE(has(log, "floxberg: message 42: The disk is write-protected")) << log;
    EXPECT_TRUE(has(log, "floxberg: message 42 answered Cancel (unattended)")) << log;
    EXPECT_TRUE(runsupport::fileText(at("prot.img")) == before);
}

TEST_F(Unattended, AScriptedRunLogsItsBoxesTooAndTheIdleEndNamesTheOpenBox) {
    makeDisk("src.img", 1440);
    makeDisk("blank.img", 1440, false);
    std::string args = "--a=" + at("src.img");
    // the script answers the box itself: logged, but not as unattended
    std::string script = "wait-text \"The disk is write-protected\" 60000\nwait 500\nkey Esc\n";
    writeFile(at("s.txt"), std::vector<unsigned char>(script.begin(), script.end()));
    std::string log;
    EXPECT_EQ(
        floxberg({"--script=" + at("s.txt"), args, "--b=" + at("blank.img") + ":ro", "/AC"}, &log),
        42)
        << log;
    EXPECT_TRUE(has(log, "floxberg: message 42: The disk is write-protected")) << log;
    EXPECT_TRUE(has(log, "floxberg: message 42 answered Esc")) << log;
    // a script that stops before the box: the run ends idle, naming the box it left open
    script = "wait-text \"The disk is write-protected\" 60000\n";
    writeFile(at("s.txt"), std::vector<unsigned char>(script.begin(), script.end()));
    EXPECT_EQ(
        floxberg({"--script=" + at("s.txt"), args, "--b=" + at("blank.img") + ":ro", "/AC"}, &log),
        122)
        << log;
    EXPECT_NE(log.find("(it waited at message 42: The disk is write-protected)"), std::string::npos)
        << log;
}

// --- the report ------------------------------------------------------------------------------

std::string checker(const char* name) {
    return std::string(FLOXBERG_SOURCE_DIR) + "/tests/e2e/report/" + name;
}

TEST_F(Unattended, TheReportOfThreeCopiesWithAnIgnoredCrcErrorIsReadByAnotherProgram) {
    if (!programInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    makeDisk("src.img", 720);
    std::string message;
    Diskette* d = imageLoad(at("src.img"), message);
    ASSERT_TRUE(d) << message;
    SectorRecord* bad = findSector(d->tracks[5][1], 5, 1, 3);
    ASSERT_TRUE(bad);
    bad->dataCrcError = true;
    std::vector<uint8_t> imd;
    imageImdBytes(*d, "15/01/2026 10:00:00", imd);
    delete d;
    writeFile(at("crc.imd"), std::vector<unsigned char>(imd.begin(), imd.end()));
    // multiple copies, each target formatted and verified as shipped
    writeIni({{22, "1"}});
    std::string targets;
    std::vector<std::string> paths;
    for (int i = 1; i <= 3; i++) {
        paths.push_back(at("t" + std::to_string(i) + ".img"));
        targets += (i > 1 ? "," : "") + paths.back() + ":new=720K";
    }
    std::string log;
    int code = floxberg({"--ignore-errors", "--report=" + at("run.json"), "--a=" + at("crc.imd"),
                         "--b=" + targets, "/AC"},
                        &log);
    EXPECT_EQ(code, 255) << log; // the end of the autoloader's queue
    std::vector<std::string> argv = {"python3", checker("check_copy.py"), at("run.json")};
    argv.insert(argv.end(), paths.begin(), paths.end());
    std::string out;
    EXPECT_EQ(runProgram(argv, 60000, &out), 0) << out << "\n"
                                                << runsupport::fileText(at("run.json"));
    // nothing of the report's saves is left beside it
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind("run.json.", 0), 0u) << e.path();
}

TEST_F(Unattended, TheReportOfAFormatSeriesNamesEachDiskettesLabelAndSerial) {
    if (!programInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    // drive A:, full format, labels DISK08 on, serial numbers counted from 0000-0001
    writeIni({{71, "0"}, {77, "2"}, {80, "DISK?\?/8"}, {93, "0"}});
    std::string disks;
    std::vector<std::string> paths;
    for (int i = 1; i <= 3; i++) {
        paths.push_back(at("f" + std::to_string(i) + ".img"));
        disks += (i > 1 ? "," : "") + paths.back() + ":new=1.44M";
    }
    std::string log;
    EXPECT_EQ(floxberg({"--report=" + at("run.json"), "--a=" + disks, "/AF"}, &log), 255) << log;
    std::vector<std::string> argv = {"python3", checker("check_format.py"), at("run.json")};
    argv.insert(argv.end(), paths.begin(), paths.end());
    std::string out;
    EXPECT_EQ(runProgram(argv, 60000, &out), 0) << out << "\n"
                                                << runsupport::fileText(at("run.json"));
}

// A blank of too low a density takes no cylinder of a 1.44 MB format: with every error
// ignored the report counts none of them as done, lists each error, and names the file the
// diskette went to (a raw image cannot hold an unformatted diskette: NAME.IMD).
TEST_F(Unattended, IgnoredErrorsAreNotCountedAsCylindersDoneAndTheReportSaysWhereTheDisketteWent) {
    if (!programInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    makeDisk("src.img", 1440);
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> keys;
        std::string drive, command;
        int code;
    };
    const Case cases[] = {
        {"a copy", {}, "--b=", "/AC", 0},
        // drive A:, a full format; the series asks for the next diskette (255)
        {"a format", {{71, "0"}, {77, "2"}}, "--a=", "/AF", 255},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(at("c/T.INI"));
        fs::remove(at("t.img.IMD"));
        if (!k.keys.empty()) writeIni(k.keys);
        std::vector<std::string> args = {"--ignore-errors", "--report=" + at("run.json"),
                                         k.drive + at("t.img") + ":new=720K", k.command};
        if (k.drive == "--b=") args.insert(args.begin(), "--a=" + at("src.img"));
        std::string log;
        EXPECT_EQ(floxberg(args, &log), k.code) << log;
        const char* summary = "import json, sys\n"
                              "for d in json.load(open(sys.argv[1]))['disks']:\n"
                              "  if d['role'] != 'source' and d['hostFile']:\n"
                              "    c = d['cylinders']\n"
                              "    print(c['written'], c['formatted'], c['verified'],"
                              " len(d['errors']), d['sha256Verified'], d['hostFile'])\n";
        std::string out;
        ASSERT_EQ(runProgram({"python3", "-c", summary, at("run.json")}, 60000, &out), 0) << out;
        EXPECT_EQ(out, "0 0 0 80 None " + at("t.img.IMD") + "\n")
            << log << runsupport::fileText(at("run.json"));
        EXPECT_TRUE(fs::exists(at("t.img.IMD")));
    }
}

TEST_F(Unattended, AReportReadWhileASeriesOfThreeHundredDiskettesRunsIsAlwaysWhole) {
    if (!programInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    // 360 KB diskettes in a 360 KB drive A:, a full format without the read back
    writeIni({{71, "0"}, {73, "5"}, {77, "2"}, {91, "0"}, {93, "0"}});
    std::string disks;
    for (int i = 1; i <= 300; i++)
        disks += (i > 1 ? "," : "") + at("s" + std::to_string(i) + ".img") + ":new=360K";
    std::vector<std::string> argv = {"python3",
                                     checker("watch_series.py"),
                                     at("run.json"),
                                     "300",
                                     FLOXBERG_BINARY,
                                     "--headless",
                                     "--mount=C:" + at("c"),
                                     "--drive-a=360K",
                                     "--a=" + disks,
                                     "--report=" + at("run.json"),
                                     "/AF",
                                     "/I=C:\\T.INI"};
    std::string out;
    EXPECT_EQ(runProgram(argv, 240000, &out), 0) << out;
}

TEST_F(Unattended, AReportThatCannotBeWrittenIsABadHostOption) {
    std::string log;
    EXPECT_EQ(floxberg({"--report=" + at("no/such/folder/run.json"), "/AC"}, &log), 120) << log;
    EXPECT_NE(log.find("cannot write the report"), std::string::npos) << log;
}

} // namespace
