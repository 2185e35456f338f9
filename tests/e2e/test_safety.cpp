// Whole runs under faults: a kill before each file operation of an image write, full disks and
// failed writes injected into the image's records, the store's file and the write-back of a
// diskette, two runs writing into one folder, signals. Nothing that was there before may be
// lost, what is new is whole, and the next run works and clears what a killed run left. The
// faults come from the machine's file layer, armed through FLOXBERG_TEST_FAULT.
#include "tests/support/process.h"
#include "tests/host/xvfb.h"

#include "tests/support/ini.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The longest script the host reads (RobotScriptLimit).
constexpr size_t RobotLimitForTest = size_t(1) << 20;

namespace {

namespace fs = std::filesystem;

std::string shipped(const char* name) {
    return runsupport::fileText(std::string(FLOXBERG_PROGRAM_DIR) + "/" + name);
}

std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    std::string text = shipped("FLOXBERG.INI");
    for (const auto& [key, value] : keys) {
        std::string head = std::to_string(key) + "=";
        size_t at = 0;
        bool found = false;
        while (!found && (at = text.find(head, at)) != std::string::npos) {
            if (at == 0 || text[at - 1] == '\n') {
                size_t end = text.find_first_of(" \t;\r\n", at + head.size());
                text.replace(at, end - at, head + value);
                found = true;
            } else {
                at += head.size();
            }
        }
        EXPECT_TRUE(found) << "the shipped INI has no key " << key;
    }
    return text;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RunResult {
    int code = -1; // the exit code; -1 when it died of a signal
    int signal = 0;
    std::string output;
};

struct FaultRuns : ::testing::Test {
    std::string dir;
    void SetUp() override {
        for (const char* t : {"mformat", "mcopy", "mdir", "fsck.fat"})
            if (!programInstalled(t)) GTEST_SKIP() << t << " is not installed";
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
        fs::create_directory(dir + "/c");
    }
    void TearDown() override {
        if (!dir.empty()) removeScratchDir(dir);
    }

    std::string at(const std::string& name) { return dir + "/" + name; }

    void makeDisk(const std::string& name, int kb, int seed, size_t bytes = 60000) {
        std::string path = at(name);
        writeFile(path, std::vector<unsigned char>(size_t(kb) * 1024, 0));
        ASSERT_EQ(runProgram({"mformat", "-i", path, "-f", std::to_string(kb), "-v",
                              "DISK" + std::to_string(seed), "::"},
                             20000),
                  0);
        std::mt19937 random{unsigned(seed)};
        std::vector<unsigned char> data(bytes);
        for (auto& b : data)
            b = uint8_t(random() % 7 == 0 ? 0 : random());
        writeFile(at("DATA.BIN"), data);
        ASSERT_EQ(runProgram({"mcopy", "-i", path, at("DATA.BIN"), "::"}, 20000), 0);
        fs::remove(at("DATA.BIN"));
    }

    void writeIni(const std::vector<std::pair<int, std::string>>& keys) {
        std::string text = iniWith(keys);
        writeFile(at("c/T.INI"), std::vector<unsigned char>(text.begin(), text.end()));
    }

    std::vector<std::string> argvOf(std::vector<std::string> args, const std::string& script) {
        std::vector<std::string> argv = {FLOXBERG_BINARY, "--headless", "--mount=C:" + at("c"),
                                         "--clock=2026-01-15T10:00:00"};
        if (!script.empty()) {
            writeFile(at("script.txt"), std::vector<unsigned char>(script.begin(), script.end()));
            argv.push_back("--script=" + at("script.txt"));
        }
        argv.insert(argv.end(), args.begin(), args.end());
        if (fs::exists(at("c/T.INI"))) argv.push_back("/I=C:\\T.INI");
        return argv;
    }

    // The binary headless, with the fault plan (none when empty) in its environment.
    RunResult floxberg(std::vector<std::string> args, const std::string& fault = "",
                       const std::string& script = "") {
        std::vector<std::string> argv = argvOf(args, script);
        if (fault.empty())
            unsetenv("FLOXBERG_TEST_FAULT");
        else
            setenv("FLOXBERG_TEST_FAULT", fault.c_str(), 1);
        RunResult r;
        int status = runProgram(argv, 120000, &r.output);
        unsetenv("FLOXBERG_TEST_FAULT");
        r.code = status;
        return r;
    }

    // Started and left running; its process id. With a display number it runs in a window
    // there, as fast as it goes.
    pid_t start(std::vector<std::string> args, const std::string& fault, int display = -1) {
        std::vector<std::string> argv = argvOf(args, "");
        if (display >= 0) {
            argv.erase(argv.begin() + 1); // no --headless
            argv.insert(argv.begin() + 1, "--speed=max");
        }
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; e++) {
            std::string v = *e;
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("ASAN_OPTIONS=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.push_back("FLOXBERG_TEST_FAULT=" + fault);
        if (display >= 0) {
            env.push_back("DISPLAY=:" + std::to_string(display));
            env.push_back("ASAN_OPTIONS=detect_leaks=0"); // the display libraries' own
        }
        std::vector<char*> cenv;
        for (std::string& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, FLOXBERG_BINARY, &actions, nullptr, cargv.data(), cenv.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // An image file of the program's made readable: written back onto a blank raw diskette
    // by the program itself.
    std::string decoded(const std::string& dosImage, const char* blank = "1.44M") {
        std::string back = at("decoded.img");
        fs::remove(back);
        std::string ini = fs::exists(at("c/T.INI")) ? runsupport::fileText(at("c/T.INI")) : "";
        writeIni({{2, "2"}, {3, dosImage}, {12, "1"}, {22, "0"}, {21, "0"}});
        RunResult r = floxberg({"--b=" + back + ":new=" + blank, "/AC"});
        writeFile(at("c/T.INI"), std::vector<unsigned char>(ini.begin(), ini.end()));
        EXPECT_EQ(r.code, 0) << dosImage << "\n" << r.output;
        return fs::exists(back) ? runsupport::fileText(back) : "";
    }
};

// An image copy from A: to C:\IMG\DISK.IMG, killed before each file operation it makes on the
// host in turn: the older DISK.IMG is either as it was or the complete new image; what the
// killed run left is cleared by the next run, which works.
TEST_F(FaultRuns, AKillBeforeEachFileOperationOfAnImageWriteLosesNothing) {
    makeDisk("src.img", 1440, 3, 200000);
    fs::create_directory(at("c/IMG"));
    writeIni({{12, "2"}, {13, "C:\\IMG\\DISK.IMG"}, {26, "0"}, {28, "0"}});
    std::string old = "the older image of this name\r\n";
    auto putOld = [&] {
        writeFile(at("c/IMG/DISK.IMG"), std::vector<unsigned char>(old.begin(), old.end()));
    };
    // the image a run without faults writes
    RunResult clean = floxberg({"--a=" + at("src.img"), "/AC"});
    ASSERT_EQ(clean.code, 0) << clean.output;
    std::string image = runsupport::fileText(at("c/IMG/DISK.IMG"));
    ASSERT_GT(image.size(), 86u);
    EXPECT_EQ(decoded("C:\\IMG\\DISK.IMG"), runsupport::fileText(at("src.img")));
    EXPECT_EQ(namesIn(at("c/IMG")), std::vector<std::string>{"DISK.IMG"});

    // Every operation but the writes of the records, which are alike: of those the first, one
    // in the middle and the last.
    struct Point {
        std::string plan;
    };
    std::vector<Point> points;
    for (int n = 1; n <= 12; n++)
        points.push_back(
            {"kill:" + std::to_string(n) + ":create,commit,close,rename,delete,mkdir"});
    for (int n : {1, 40, 81, 82})
        points.push_back({"kill:" + std::to_string(n) + ":write"});
    int killed = 0;
    for (const Point& p : points) {
        SCOPED_TRACE(p.plan);
        putOld();
        RunResult r = floxberg({"--a=" + at("src.img"), "/AC"}, p.plan);
        if (r.code == 0) continue; // fewer operations than the plan counts to
        killed++;
        EXPECT_EQ(r.code, -1) << "not killed: " << r.output;
        std::string now = runsupport::fileText(at("c/IMG/DISK.IMG"));
        EXPECT_TRUE(now == old || now == image) << "DISK.IMG is neither the old nor the new file";
        // the next run clears the leftovers and writes the image
        putOld();
        RunResult next = floxberg({"--a=" + at("src.img"), "/AC"});
        EXPECT_EQ(next.code, 0) << next.output;
        EXPECT_TRUE(runsupport::fileText(at("c/IMG/DISK.IMG")) == image);
        EXPECT_EQ(namesIn(at("c/IMG")), std::vector<std::string>{"DISK.IMG"});
        for (const std::string& n : namesIn(at("c")))
            EXPECT_TRUE(n == "IMG" || n == "T.INI") << n << " left in C:";
    }
    EXPECT_GE(killed, 8);
}

// Full disks and failed writes, where the image's records, the store's file and a diskette's
// write-back go: each ends with its message or exit code, the older file as it was and no
// part of the new one left.
TEST_F(FaultRuns, AFullDiskOrAFailedWriteEndsWithItsCodeAndLosesNothing) {
    makeDisk("src.img", 1440, 4, 200000);
    fs::create_directory(at("c/IMG"));
    std::string old = "the older file\r\n";
    struct Case {
        const char* what;
        const char* plan;
        bool toImage;    // else a diskette in B:, over an older file of its name
        const char* xms; // the store in extended memory, or in its file on C:
        int code;
    } cases[] = {
        {"the image's records, full", "ENOSPC:3:write:/IMG/", true, "--xms=4096", 33},
        {"the image's records, failing", "EIO:3:write:/IMG/", true, "--xms=4096", 33},
        // nobody answers the box (a script that has come to its end: no unattended answers): the
        // headless run ends while the image is open for writing, which its power-off closes
        // without running the program again
        {"the image's records, full, the box left", "ENOSPC:3:write:/IMG/", true, "--xms=4096",
         122},
        {"the image's commit", "EIO:1:commit:/IMG/", true, "--xms=4096", 31},
        {"the image's rename", "EIO:1:rename:/IMG/", true, "--xms=4096", 31},
        {"the store's file, full", "ENOSPC:5:write:/c/FLOX", true, "--xms=0", 33},
        {"the store's file, failing", "EIO:5:write:/c/FLOX", false, "--xms=0", 33},
        {"the write-back, full", "ENOSPC:1:write:copy.img", false, "--xms=4096", 124},
        {"the write-back's sync", "EIO:1:commit:copy.img", false, "--xms=4096", 124},
        {"the write-back's rename", "EIO:1:rename:copy.img", false, "--xms=4096", 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("c/IMG"));
        fs::create_directory(at("c/IMG"));
        writeFile(at("c/IMG/DISK.IMG"), std::vector<unsigned char>(old.begin(), old.end()));
        fs::copy_file(at("src.img"), at("copy.img"), fs::copy_options::overwrite_existing);
        std::string target = runsupport::fileText(at("copy.img"));
        // the target in B: holds the source's files already: the overwrite question is off
        if (c.toImage)
            writeIni({{12, "2"}, {13, "C:\\IMG\\DISK.IMG"}, {26, "0"}, {28, "0"}});
        else
            writeIni({{12, "1"}, {28, "0"}});
        // the error box is answered, once the copy has long come to it (looking for its text
        // all the while would slow the run down)
        std::string script;
        if (c.code < 120)
            script = "wait 150000\nexpect-text \"" + runsupport::shippedLngText(332 + c.code) + "\"\nkey Enter\n";
        else if (c.code == 122)
            script = "wait 10\n";
        std::vector<std::string> args = {c.xms, "--env=TEMP=C:\\", "--a=" + at("src.img")};
        if (!c.toImage) args.push_back("--b=" + at("copy.img"));
        args.push_back("/AC");
        RunResult r = floxberg(args, c.plan, script);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_TRUE(runsupport::fileText(at("c/IMG/DISK.IMG")) == old);
        EXPECT_EQ(namesIn(at("c/IMG")), std::vector<std::string>{"DISK.IMG"});
        for (const std::string& n : namesIn(at("c")))
            EXPECT_TRUE(n == "IMG" || n == "T.INI") << n << " left in C:";
        if (!c.toImage) {
            EXPECT_TRUE(runsupport::fileText(at("copy.img")) == target);
            for (const std::string& n : namesIn(dir))
                EXPECT_EQ(n.find("~floxberg"), std::string::npos) << n;
        }
    }
}

// Two runs write their images into one folder at the same time: the first is held in the
// middle of its image's records while the second writes its own from start to end; then the
// first goes on. Both images are whole.
TEST_F(FaultRuns, TwoRunsIntoOneFolderBothWriteWholeImages) {
    makeDisk("one.img", 1440, 5, 300000);
    makeDisk("two.img", 1440, 6, 300000);
    fs::create_directory(at("c/IMG"));
    writeIni({{12, "2"}, {13, "C:\\IMG\\ONE.IMG"}, {26, "0"}, {28, "0"}});
    pid_t first = start({"--a=" + at("one.img"), "/AC"}, "stop:30:write:/IMG/");
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    bool stopped = WIFSTOPPED(status);
    EXPECT_TRUE(stopped) << "the first run did not stop in its image's records";
    std::string ini = runsupport::fileText(at("c/T.INI"));
    writeIni({{12, "2"}, {13, "C:\\IMG\\TWO.IMG"}, {26, "0"}, {28, "0"}});
    RunResult second = floxberg({"--a=" + at("two.img"), "/AC"});
    EXPECT_EQ(second.code, 0) << second.output;
    writeFile(at("c/T.INI"), std::vector<unsigned char>(ini.begin(), ini.end()));
    if (stopped) {
        kill(first, SIGCONT);
        ASSERT_EQ(waitpid(first, &status, 0), first);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(namesIn(at("c/IMG")), (std::vector<std::string>{"ONE.IMG", "TWO.IMG"}));
    EXPECT_EQ(decoded("C:\\IMG\\ONE.IMG"), runsupport::fileText(at("one.img")));
    EXPECT_EQ(decoded("C:\\IMG\\TWO.IMG"), runsupport::fileText(at("two.img")));
}

// Two runs write one image file at once, its name free when both began: the first, held just
// before its image takes the name, finds the second's there and asks before it writes over it
// (nobody watching: Cancel, exit code 74), so the second's image stays whole.
TEST_F(FaultRuns, TwoRunsWritingOneImageNameDoNotWriteOverEachOther) {
    makeDisk("one.img", 1440, 5, 300000);
    makeDisk("two.img", 1440, 6, 300000);
    fs::create_directory(at("c/IMG"));
    writeIni({{12, "2"}, {13, "C:\\IMG\\DISK.IMG"}, {26, "0"}, {28, "1"}});
    pid_t first = start({"--a=" + at("one.img"), "/AC"}, "stop:1:rename:/IMG/DISK.IMG");
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the first run did not stop before its image's rename";
    RunResult second = floxberg({"--a=" + at("two.img"), "/AC"});
    EXPECT_EQ(second.code, 0) << second.output;
    kill(first, SIGCONT);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 74) << status;
    EXPECT_EQ(namesIn(at("c/IMG")), std::vector<std::string>{"DISK.IMG"});
    EXPECT_TRUE(decoded("C:\\IMG\\DISK.IMG") == runsupport::fileText(at("two.img")))
        << "the second run's image was written over";
}

// Two runs copy onto one diskette image at once: the first, held just before its save takes
// the image's name, finds the second's save there and goes under the next free name; each
// run's copy is whole, in a file of its own.
TEST_F(FaultRuns, TwoRunsOntoOneDisketteImageKeepBothCopies) {
    makeDisk("one.img", 1440, 5, 300000);
    makeDisk("two.img", 1440, 6, 300000);
    makeDisk("t.img", 1440, 7, 1000);
    writeIni({{12, "1"}, {28, "0"}});
    pid_t first =
        start({"--a=" + at("one.img"), "--b=" + at("t.img"), "/AC"}, "stop:1:rename:/t.img");
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the first run did not stop before its save's rename";
    RunResult second = floxberg({"--a=" + at("two.img"), "--b=" + at("t.img"), "/AC"});
    EXPECT_EQ(second.code, 0) << second.output;
    kill(first, SIGCONT);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(runsupport::fileText(at("t.img")) == runsupport::fileText(at("two.img")))
        << "the second run's copy was lost";
    EXPECT_TRUE(runsupport::fileText(at("t-2.img")) == runsupport::fileText(at("one.img")))
        << "the first run's copy was lost";
}

// A signal in the middle of a copy onto a diskette in B: the run ends at once with exit code
// 125; the half-written diskette goes to a file of a new name, its own file is left as it
// was, and no temporary file of the program's stays. Headless and in the window alike.
TEST_F(FaultRuns, ASignalDuringACopyLeavesTheTargetsFileAndNoTemporaryFiles) {
    makeDisk("src.img", 1440, 8, 300000);
    writeIni({{12, "1"}, {28, "0"}});
    int display = -1;
    pid_t server = xvfb::start(display);
    struct Case {
        const char* what;
        int number;
        bool window;
    } cases[] = {
        {"SIGTERM", SIGTERM, false}, {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},   {"SIGTERM in the window", SIGTERM, true},
        {"SIGINT in the window", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.window && server == 0) continue; // no Xvfb here
        fs::remove(at("copy-interrupted.img"));
        makeDisk("copy.img", 1440, 9, 1000);
        std::string before = runsupport::fileText(at("copy.img"));
        // In the window the autoloader serves only queues: each drive gets its diskette twice.
        std::string a = at("src.img"), b = at("copy.img");
        if (c.window) a += "," + a, b += "," + b;
        // held in the write pass, where the store's file in C: is read back cylinder by cylinder
        pid_t run = start({"--xms=0", "--env=TEMP=C:\\", "--a=" + a, "--b=" + b, "/AC"},
                          "stop:20:read:/c/FLOX", c.window ? display : -1);
        ASSERT_GT(run, 0);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
        ASSERT_TRUE(WIFSTOPPED(status)) << status;
        kill(run, c.number);
        kill(run, SIGCONT);
        ASSERT_EQ(waitpid(run, &status, 0), run);
        ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 125);
        EXPECT_TRUE(runsupport::fileText(at("copy.img")) == before);
        EXPECT_TRUE(fs::exists(at("copy-interrupted.img")));
        EXPECT_EQ(namesIn(at("c")), std::vector<std::string>{"T.INI"});
        for (const std::string& n : namesIn(dir))
            EXPECT_EQ(n.find("~floxberg"), std::string::npos) << n;
    }
    if (server) xvfb::stop(server);
}

// The window closed in the middle of a copy onto B: the run ends as an abort (255), and the
// half-written diskette goes to a file of a new name, as after a signal.
TEST_F(FaultRuns, TheWindowClosedInTheMiddleOfACopyLeavesTheTargetsFile) {
    int display = -1;
    pid_t server = xvfb::start(display);
    if (server == 0) GTEST_SKIP() << "no Xvfb here";
    makeDisk("src.img", 1440, 8, 300000);
    makeDisk("copy.img", 1440, 9, 1000);
    std::string before = runsupport::fileText(at("copy.img"));
    writeIni({{12, "1"}, {28, "0"}});
    // in the window the autoloader serves only queues: each drive gets its diskette twice
    std::string a = at("src.img"), b = at("copy.img");
    pid_t run = start({"--xms=0", "--env=TEMP=C:\\", "--a=" + a + "," + a, "--b=" + b + "," + b,
                       "/AC"},
                      "stop:20:read:/c/FLOX", display);
    ASSERT_GT(run, 0);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(runProgram({FLOXBERG_WMCLOSE, ":" + std::to_string(display), "FLOXBERG"}, 20000), 0);
    kill(run, SIGCONT);
    ASSERT_EQ(waitpid(run, &status, 0), run);
    xvfb::stop(server);
    ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_TRUE(runsupport::fileText(at("copy.img")) == before);
    EXPECT_TRUE(fs::exists(at("copy-interrupted.img")));
}

// A run the host ends where it stands, in the middle of a copy onto B: (its script fails while
// the target is written): the half-written diskette goes to a file of a new name, as after a
// signal, and its own file is left as it was.
TEST_F(FaultRuns, AFailedScriptInTheMiddleOfACopyLeavesTheTargetsFile) {
    makeDisk("src.img", 1440, 8, 300000);
    makeDisk("copy.img", 1440, 9, 1000);
    std::string before = runsupport::fileText(at("copy.img"));
    writeIni({{12, "1"}, {28, "0"}});
    // the write pass runs from about 40 s to 150 s of virtual time
    RunResult r = floxberg({"--a=" + at("src.img"), "--b=" + at("copy.img"), "/AC"}, "",
                           "wait 80000\nexpect-text \"NOT ON THE SCREEN\"\n");
    EXPECT_EQ(r.code, 121) << r.output;
    EXPECT_NE(r.output.find(at("copy.img") + ": cut short by the script's failure; it is left as "
                                             "it was and the diskette goes to " +
                            at("copy-interrupted.img")),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(runsupport::fileText(at("copy.img")) == before);
    EXPECT_TRUE(fs::exists(at("copy-interrupted.img")));
}

// A batch log whose reader has gone (`floxberg ... 2>&1 | head -1`, a tee that was killed):
// the lines the run writes on standard output and error go nowhere, and the copy goes on and is
// saved as it would be with nobody reading. The run starts with SIGPIPE at its default, as a
// shell gives it.
TEST_F(FaultRuns, ALogReaderThatHasGoneCostsNoCopy) {
    makeDisk("src.img", 1440, 12, 100000);
    makeDisk("copy.img", 1440, 13, 1000);
    writeIni({{28, "0"}});
    std::vector<std::string> argv =
        argvOf({"--a=" + at("src.img"), "--b=" + at("copy.img"), "/AC"}, "");
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int log[2];
    ASSERT_EQ(pipe(log), 0);
    close(log[0]); // nobody reads it
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log[1], 1);
    posix_spawn_file_actions_adddup2(&actions, log[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t run = -1;
    ASSERT_EQ(posix_spawn(&run, FLOXBERG_BINARY, &actions, &attributes, cargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(log[1]);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(runsupport::fileText(at("copy.img")) == runsupport::fileText(at("src.img")));
    EXPECT_EQ(namesIn(at("c")), std::vector<std::string>{"T.INI"});
}

// The report of a run nobody watches ends as the run does: the exit code the process ends
// with (124 when the diskette never reached its file, 125 for a signal), whether every changed
// diskette was saved, and which signal ended it. A reader that is not the program's code
// reads it.
TEST_F(FaultRuns, TheReportEndsWithTheRunsOwnExitCode) {
    if (!programInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    makeDisk("src.img", 1440, 14, 300000);
    writeIni({{28, "0"}});
    std::string report = at("run.json");
    // end.exitCode end.diskettesSaved end.interrupted, one line
    auto ending = [&] {
        std::string out;
        runProgram({"python3", "-c",
                    "import json,sys; e=json.load(open(sys.argv[1]))['end']; "
                    "print(e['exitCode'], e['diskettesSaved'], e['interrupted'])",
                    report},
                   20000, &out);
        return out;
    };
    struct Case {
        const char* what;
        const char* plan;
        int signal; // 0: the run ends by itself
        int code;
        const char* end;
    } cases[] = {
        {"the write-back fails", "ENOSPC:1:write:copy.img", 0, 124, "124 False None\n"},
        {"SIGTERM in the write pass", "stop:20:read:/c/FLOX", SIGTERM, 125, "125 True SIGTERM\n"},
        {"SIGHUP in the write pass", "stop:20:read:/c/FLOX", SIGHUP, 125, "125 True SIGHUP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(report);
        fs::remove(at("copy-interrupted.img"));
        makeDisk("copy.img", 1440, 15, 1000);
        std::vector<std::string> args = {"--xms=0",
                                         "--env=TEMP=C:\\",
                                         "--report=" + report,
                                         "--a=" + at("src.img"),
                                         "--b=" + at("copy.img"),
                                         "/AC"};
        int code = -1;
        if (!c.signal) {
            code = floxberg(args, c.plan).code;
        } else {
            pid_t run = start(args, c.plan);
            ASSERT_GT(run, 0);
            int status = 0;
            ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
            ASSERT_TRUE(WIFSTOPPED(status)) << status;
            kill(run, c.signal);
            kill(run, SIGCONT);
            ASSERT_EQ(waitpid(run, &status, 0), run);
            if (WIFEXITED(status)) code = WEXITSTATUS(status);
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(ending(), c.end) << runsupport::fileText(report);
    }
}

// The report is saved as diskettes are: a temporary file of its run's own beside it, synced
// and renamed over it, so a kill in the middle leaves the last whole report, and the next run
// sweeps what the killed one left. What is there and no regular file (a FIFO, a folder, a
// device such as /dev/null), or is read-only, is refused before the run, never replaced by the
// report.
TEST_F(FaultRuns, AReportIsSavedAsADisketteIsAndNeverOverWhatIsNoFile) {
    if (!programInstalled("python3")) GTEST_SKIP() << "python3 is not installed";
    makeDisk("src.img", 720, 16);
    std::string report = at("r/run.json");
    fs::create_directory(at("r"));
    std::vector<std::string> args = {"--report=" + report, "--a=" + at("src.img"),
                                     "--b=" + at("copy.img") + ":new=720K", "/AC"};
    auto whole = [&] { return runProgram({"python3", "-m", "json.tool", report}, 20000) == 0; };
    auto run = [&](const std::string& plan) {
        fs::remove(at("copy.img"));
        return floxberg(args, plan);
    };
    ASSERT_EQ(run("").code, 0);
    ASSERT_TRUE(whole());
    // killed with a new report written beside the old one, then at the rename of a later one
    for (const char* plan : {"kill:1:write:/r/run.json", "kill:3:rename:/r/run.json"}) {
        SCOPED_TRACE(plan);
        RunResult killed = run(plan);
        EXPECT_EQ(killed.code, -1) << "not killed: " << killed.output;
        EXPECT_TRUE(whole()) << runsupport::fileText(report);
        if (std::string(plan).find("write") != std::string::npos) {
            EXPECT_EQ(namesIn(at("r")).size(), 2u) << "the killed run's temporary file";
        }
        EXPECT_EQ(run("").code, 0);
        EXPECT_TRUE(whole());
        EXPECT_EQ(namesIn(at("r")), std::vector<std::string>{"run.json"});
    }
    // not regular files
    std::string fifo = at("r/fifo"), folder = at("r/folder"), device = at("r/null");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(folder);
    bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // root only
    for (const std::string& path : {fifo, folder, device}) {
        if (path == device && !haveDevice) continue;
        SCOPED_TRACE(path);
        RunResult r = floxberg({"--report=" + path, "--a=" + at("src.img"), "/AC"});
        EXPECT_EQ(r.code, 120) << r.output;
        EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced by the report";
    }
    // a report made read-only is kept as it is, as a read-only image is, whoever runs it
    struct stat before, after;
    ASSERT_EQ(chmod(report.c_str(), 0444), 0);
    ASSERT_EQ(stat(report.c_str(), &before), 0);
    RunResult r = run("");
    EXPECT_EQ(r.code, 120) << r.output;
    EXPECT_NE(r.output.find("read-only"), std::string::npos) << r.output;
    ASSERT_EQ(stat(report.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
}

// A host program from the DOS prompt reads a diskette's file through a copy made for it: a
// signal that ends the run while the program runs removes the copy too, as it removes the
// program's other unfinished files.
TEST_F(FaultRuns, ASignalWhileAHostProgramReadsADisketteFileRemovesItsCopy) {
    if (!programInstalled("tail")) GTEST_SKIP() << "tail is not installed";
    makeDisk("src.img", 720, 17);
    // tail follows the copy of DATA.BIN for ever; the copy goes into a folder of the test's
    fs::create_directory(at("tmp"));
    setenv("TMPDIR", at("tmp").c_str(), 1);
    pid_t run = start({"--a=" + at("src.img"), "--shell", "/C", "TAIL", "-F", "A:\\DATA.BIN"}, "");
    unsetenv("TMPDIR");
    ASSERT_GT(run, 0);
    std::string mark = "floxberg-file-" + std::to_string(run) + "-";
    auto copies = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(at("tmp")))
            if (e.path().filename().string().rfind(mark, 0) == 0) n++;
        return n;
    };
    for (int i = 0; i < 200 && copies() == 0; i++)
        usleep(50000);
    EXPECT_EQ(copies(), 1) << "no copy made for the program";
    kill(run, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 125);
    EXPECT_EQ(copies(), 0);
}

// A run killed outright leaves its copy; the next run that makes a copy sweeps it, but not the
// copy of a run that is still there, nor a folder of another name.
TEST_F(FaultRuns, ACopyThatAKilledRunLeftIsSweptByTheNextRunThatMakesOne) {
    for (const char* t : {"tail", "wc"})
        if (!programInstalled(t)) GTEST_SKIP() << t << " is not installed";
    makeDisk("src.img", 720, 17);
    fs::create_directory(at("tmp"));
    setenv("TMPDIR", at("tmp").c_str(), 1);
    pid_t killed =
        start({"--a=" + at("src.img"), "--shell", "/C", "TAIL", "-F", "A:\\DATA.BIN"}, "");
    ASSERT_GT(killed, 0);
    std::string mark = "floxberg-file-" + std::to_string(killed) + "-";
    auto left = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(at("tmp")))
            if (e.path().filename().string().rfind(mark, 0) == 0) names.push_back(e.path());
        return names;
    };
    for (int i = 0; i < 200 && left().empty(); i++)
        usleep(50000);
    kill(killed, SIGKILL);
    ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
    ASSERT_EQ(left().size(), 1u) << "the killed run left no copy";
    std::string live = at("tmp/floxberg-file-" + std::to_string(getpid()) + "-ABCDEF");
    std::string other = at("tmp/floxberg-file-keep");
    for (const std::string& folder : {live, other}) {
        fs::create_directory(folder);
        writeFile(folder + "/DATA.BIN", std::vector<unsigned char>(10, 1));
    }
    RunResult r = floxberg({"--a=" + at("src.img"), "--shell", "/C", "WC", "-c", "A:\\DATA.BIN"});
    unsetenv("TMPDIR");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(left().empty()) << "the killed run's copy is still there";
    EXPECT_TRUE(fs::exists(live + "/DATA.BIN")) << "a live run's copy was swept";
    EXPECT_TRUE(fs::exists(other + "/DATA.BIN"));
    EXPECT_EQ(namesIn(at("tmp")).size(), 2u) << "the run's own copy is gone too";
}

// What killed runs left is swept by the next: the program's FLOX????.$$$ files in its folder,
// in the store's drive and in the folder an image goes to, and the diskette saves' temporary
// files beside an image, where the run named in them is gone. Another file of a like name
// stays.
TEST_F(FaultRuns, TheNextRunSweepsWhatKilledRunsLeft) {
    makeDisk("src.img", 720, 10);
    fs::create_directory(at("c/IMG"));
    fs::create_directory(at("c/TMP"));
    writeIni({{12, "2"}, {13, "C:\\IMG\\DISK.IMG"}, {26, "0"}, {28, "0"}});
    std::vector<unsigned char> junk(5000, 0x55);
    // a process id that no process has: one that has just ended
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    std::string stale = "src.img.~floxberg-" + std::to_string(gone) + "-1";
    std::string mine = "src.img.~floxberg-" + std::to_string(getpid()) + "-1"; // a live run's
    for (const std::string& name :
         {std::string("c/FLOX0001.$$$"), std::string("c/IMG/FLOXBEEF.$$$"), stale, mine,
          std::string("c/FLOXA.$$$"), std::string("c/TMP/FLOX0002.$$$")})
        writeFile(at(name), junk);
    fs::copy_file(at("src.img"), at("b.img"));
    RunResult r = floxberg({"--a=" + at("src.img"), "/AC"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(namesIn(at("c/IMG")), std::vector<std::string>{"DISK.IMG"});
    EXPECT_EQ(namesIn(at("c")), (std::vector<std::string>{"FLOXA.$$$", "IMG", "T.INI", "TMP"}));
    EXPECT_TRUE(fs::exists(at("c/TMP/FLOX0002.$$$"))) << "a folder the run did not use";
    EXPECT_FALSE(fs::exists(at(stale)));
    EXPECT_TRUE(fs::exists(at(mine)));
}

// What is not a regular file (or, for a drive, a folder) is refused before it is opened, with
// one line and the host's exit code, instead of an open that waits for ever on a FIFO, a script
// read from a device until memory runs out, or a drive over a file that looks empty.
TEST_F(FaultRuns, APipeADeviceOrAFileWhereAFolderGoesIsRefusedAtOnce) {
    std::string fifo = at("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    makeDisk("src.img", 720, 11);
    std::string big(RobotLimitForTest + 1, '#');
    writeFile(at("big.txt"), std::vector<unsigned char>(big.begin(), big.end()));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {"a FIFO as a diskette", {"--headless", "--a=" + fifo}, 123, "not a regular file"},
        {"a FIFO as a diskette of the queue",
         {"--headless", "--a=" + at("src.img") + "," + fifo},
         123,
         "not a regular file"},
        {"a FIFO as a script", {"--headless", "--script=" + fifo}, 120, "not a regular file"},
        {"a device as a script", {"--headless", "--script=/dev/zero"}, 120, "not a regular file"},
        {"a script too long", {"--headless", "--script=" + at("big.txt")}, 120, "at most"},
        {"a file as a drive", {"--headless", "--mount=D:" + at("src.img")}, 123, "no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {FLOXBERG_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(runProgram(argv, 20000, &out), c.code) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

} // namespace
