// Whole runs of the binary, headless with a script: the exit code a script expects, a script
// that fails, and the window's input turned into the virtual PC's keys and mouse.
#include "host/host.h"
#include "pc/console/console.h"
#include "pc/machine.h"
#include "xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Runs the binary with its options, its standard error into *errors; the exit status, or -1.
int runFloxberg(const std::vector<std::string>& options, std::string& errors) {
    char errPath[] = "/tmp/floxberg-run-XXXXXX";
    int errFd = mkstemp(errPath);
    if (errFd < 0) return -1;
    std::vector<std::string> args = {FLOXBERG_BINARY};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, FLOXBERG_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) {
        // A run that hangs is a failure, not a stuck test.
        for (int waited = 0;; waited += 10) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (waited > 60000) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            usleep(10000);
        }
    }
    errors.clear();
    FILE* f = fdopen(errFd, "r");
    if (f) {
        rewind(f);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            errors.append(buffer, n);
        fclose(f);
    }
    unlink(errPath);
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string writeScript(const std::string& text) {
    char path[] = "/tmp/floxberg-script-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) return "";
    close(fd);
    return path;
}

TEST(Runs, AScriptThatExpectsTheExitCodeEndsWithIt) {
    std::string script = writeScript("# the program ends at once\nexpect-exit 0\n");
    std::string errors;
    // "/?" makes the program print its usage and end at once
    EXPECT_EQ(runFloxberg({"--headless", "--script=" + script, "/?"}, errors), 0) << errors;
    EXPECT_EQ(errors, "");
    unlink(script.c_str());
}

TEST(Runs, AWrongExitCodeAndABadScriptFailTheRunWithAMessage) {
    std::string script = writeScript("expect-exit 3\n");
    std::string errors;
    EXPECT_EQ(runFloxberg({"--headless", "--script=" + script, "/?"}, errors),
              HostExitScriptFailed);
    EXPECT_NE(errors.find("line 1: the program ended with exit code 0, not 3"), std::string::npos)
        << errors;
    unlink(script.c_str());
    script = writeScript("wait 10\nclick 700 3\n");
    EXPECT_EQ(runFloxberg({"--headless", "--script=" + script}, errors), HostExitScriptFailed);
    EXPECT_NE(errors.find("line 2"), std::string::npos) << errors;
    unlink(script.c_str());
    // a script that is not there is a bad option, not a failed script
    EXPECT_EQ(runFloxberg({"--headless", "--script=/nonexistent/s.txt"}, errors),
              HostExitBadOption);
    EXPECT_NE(errors.find("cannot read the script"), std::string::npos) << errors;
}

TEST(Runs, AScriptMayBeginWithAByteOrderMarkAndABackslashBeforeAClosingQuoteIsExplained) {
    std::string script = writeScript("\xEF\xBB\xBFwait-text \"C:\\\\>\"\ntype \"EXIT\"\n"
                                     "key Enter\nexpect-exit 0\n");
    std::string errors;
    EXPECT_EQ(runFloxberg({"--headless", "--shell", "--script=" + script}, errors), 0) << errors;
    unlink(script.c_str());
    script = writeScript("wait 10\ntype \"C:\\\"\n");
    EXPECT_EQ(runFloxberg({"--headless", "--script=" + script}, errors), HostExitScriptFailed);
    EXPECT_NE(errors.find("line 2: a text without its closing quote"), std::string::npos) << errors;
    EXPECT_NE(errors.find("as in \"C:\\\\\")"), std::string::npos) << errors;
    unlink(script.c_str());
}

// Keys typed while a host program runs that it never reads reach the next prompt, headless and
// in the window (on a virtual X display).
TEST(Runs, TypeAheadDuringAHostProgramReachesTheNextPrompt) {
    std::string script = writeScript("wait-text \"C:\\\\>\"\ntype \"sleep 1\"\nkey Enter\n"
                                     "type \"ECHO ahead\"\nkey Enter\n"
                                     "wait-text \"C:\\\\>ECHO ahead\" 10000\n"
                                     "type \"EXIT\"\nkey Enter\nexpect-exit 0\n");
    std::string errors;
    EXPECT_EQ(runFloxberg({"--headless", "--shell", "--script=" + script}, errors), 0) << errors;
    int display = 0;
    pid_t server = xvfb::start(display);
    if (server) {
        const char* before = getenv("DISPLAY");
        std::string saved = before ? before : "";
        xvfb::useDisplay(display);
        // the desktop bus library SDL loads leaves its memory behind at exit: not ours to find
        const char* asan = getenv("ASAN_OPTIONS");
        std::string asanBefore = asan ? asan : "";
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        EXPECT_EQ(runFloxberg({"--shell", "--script=" + script}, errors), 0) << errors;
        if (asan)
            setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        if (before)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
        xvfb::stop(server);
    }
    unlink(script.c_str());
}

// A host program named with a file on a diskette gets a host path: a read-only copy of the file,
// gone once the program has ended.
TEST(Runs, AHostProgramReadsAFileOfADisketteThroughACopyMadeForIt) {
    if (system("command -v mformat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "mtools are not installed";
    std::string image = "/tmp/floxberg-hello-" + std::to_string(getpid()) + ".img";
    std::string text = image + ".txt";
    std::string make = "mformat -C -f 1440 -i " + image + " :: && printf 'hello from A:\\n' > " +
                       text + " && mcopy -i " + image + " " + text + " ::HELLO.TXT";
    ASSERT_EQ(system(make.c_str()), 0);
    std::string script =
        writeScript("wait-text \"C:\\\\>\"\ntype \"cat A:\\\\HELLO.TXT\"\nkey Enter\n"
                    "wait-text \"hello from A:\" 5000\n"
                    "type \"A:\"\nkey Enter\ntype \"wc -c HELLO.TXT\"\nkey Enter\n"
                    "wait-text \"14 /tmp/floxberg-file-\" 5000\nwait-text \"/HELLO.TXT\"\n"
                    "type \"stat -c %a HELLO.TXT\"\nkey Enter\nwait-text \"444\" 5000\n"
                    "type \"EXIT\"\nkey Enter\nexpect-exit 0\n");
    std::string errors;
    EXPECT_EQ(runFloxberg({"--headless", "--shell", "--a=" + image, "--script=" + script}, errors),
              0)
        << errors;
    EXPECT_NE(system("ls -d /tmp/floxberg-file-* >/dev/null 2>&1"), 0) << "a copy was left";
    unlink(script.c_str());
    unlink(image.c_str());
    unlink(text.c_str());
}

// Each of these once waited for ever; now each ends by itself, well inside runFloxberg's
// deadline, naming what the program waited at.
TEST(Runs, TheRobotNeverHangs) {
    const struct {
        const char* what;
        std::string script;
        std::vector<std::string> options;
        int code;
        std::string said;
    } cases[] = {
        {"a click on the DOS shell button, whose prompt never reads the mouse",
         "wait-text \"Settings\"\nwait 1000\nclick 320 390\n",
         {},
         HostExitIdle,
         "(it waited at the text screen's line \"C:\\>\")"},
        {"a click there, then a script that goes on at the prompt",
         "wait-text \"Settings\"\nwait 1000\nclick 320 390\nexpect-text \"not there\"\n",
         {},
         HostExitScriptFailed,
         "line 4: the text \"not there\" is not on the screen"},
        {"a release where nothing reads the mouse",
         "wait-text \"C:\\\\>\"\nrelease\n",
         {"--shell"},
         HostExitIdle,
         "line \"C:\\>\")"},
        {"a script that ends at the DOS prompt",
         "wait-text \"C:\\\\>\"\n",
         {"--shell"},
         HostExitIdle,
         "(it waited at the text screen's line \"C:\\>\")"},
        {"a script that ends at PAUSE",
         "wait-text \"C:\\\\>\"\ntype \"PAUSE\"\nkey Enter\n",
         {"--shell"},
         HostExitIdle,
         "(it waited at the text screen's line \"Press any key to continue . . .\")"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::string script = writeScript(k.script);
        std::vector<std::string> options = {"--headless", "--script=" + script};
        options.insert(options.end(), k.options.begin(), k.options.end());
        std::string errors;
        EXPECT_EQ(runFloxberg(options, errors), k.code) << errors;
        EXPECT_NE(errors.find(k.said), std::string::npos) << errors;
        unlink(script.c_str());
    }
}

// The PNG's width and height from its header.
bool pngSize(const std::string& path, uint32_t& width, uint32_t& height) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t h[24];
    bool ok = fread(h, 1, sizeof h, f) == sizeof h && memcmp(h + 1, "PNG", 3) == 0;
    fclose(f);
    width = uint32_t(h[16]) << 24 | h[17] << 16 | h[18] << 8 | h[19];
    height = uint32_t(h[20]) << 24 | h[21] << 16 | h[22] << 8 | h[23];
    return ok;
}

TEST(Runs, TheRobotWorksOnTheTextScreenOfTheCommandProcessor) {
    std::string shot = "/tmp/floxberg-shell-shot-" + std::to_string(getpid()) + ".png";
    std::string script = writeScript("wait-text \"C:\\\\>\"\n"
                                     "type \"ECHO typed and shown\"\n"
                                     "key Enter\n"
                                     "wait-text \"typed and shown\"\n"
                                     "expect-text \"C:\\\\>ECHO typed and shown\"\n"
                                     "screenshot " +
                                     shot +
                                     "\n"
                                     "type \"EXIT\"\n"
                                     "key Enter\n"
                                     "expect-exit 0\n");
    std::string errors;
    EXPECT_EQ(runFloxberg({"--headless", "--shell", "--script=" + script}, errors), 0) << errors;
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(pngSize(shot, width, height));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 400u); // the text screen, without the lines it does not have
    unlink(shot.c_str());
    unlink(script.c_str());
    // a text the text screen does not show fails the script
    script = writeScript("wait-text \"C:\\\\>\"\nexpect-text \"not there\"\n");
    EXPECT_EQ(runFloxberg({"--headless", "--shell", "--script=" + script}, errors),
              HostExitScriptFailed);
    EXPECT_NE(errors.find("line 2"), std::string::npos) << errors;
    unlink(script.c_str());
    // with /C the command processor runs the command and ends with its result
    script = writeScript("expect-exit 1\n");
    EXPECT_EQ(
        runFloxberg({"--headless", "--shell", "--script=" + script, "/C", "NOSUCHTHING"}, errors),
        1)
        << errors;
    unlink(script.c_str());
}

TEST(Runs, TheHelpTextListsTheWindowsDriveKeys) {
    std::string help = hostHelpText();
    for (const char* k :
         {"Ctrl+F1", "Ctrl+F3", "Ctrl+F5", "Drop an image file", "--script=FILE", "--shell"})
        EXPECT_NE(help.find(k), std::string::npos) << k;
}

// --- the window's input -----------------------------------------------------------------------

struct WindowInput : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }
    void TearDown() override { machinePowerOff(); }
    void keyDown(SDL_Scancode s, uint16_t mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = s;
        e.key.keysym.mod = mod;
        hostWindowEvent(e);
    }
    uint16_t nextKey() {
        Regs r{};
        r.ah = 0x01;
        pcInt(0x16, r);
        if (r.zero) return 0xFFFF;
        r = Regs{};
        pcInt(0x16, r);
        return r.ax;
    }
};

struct WindowKeyCase {
    SDL_Scancode key;
    uint16_t mod;
    uint16_t bios; // scan code high, character low
};

TEST_F(WindowInput, KeysOfTheWindowBecomeTheBiosKeysOfAUsKeyboard) {
    const WindowKeyCase cases[] = {
        {SDL_SCANCODE_A, 0, 0x1E61},
        {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
        {SDL_SCANCODE_1, KMOD_RSHIFT, 0x0221},
        {SDL_SCANCODE_RETURN, 0, 0x1C0D},
        {SDL_SCANCODE_ESCAPE, 0, 0x011B},
        {SDL_SCANCODE_TAB, 0, 0x0F09},
        {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
        {SDL_SCANCODE_BACKSPACE, 0, 0x0E08},
        {SDL_SCANCODE_F10, 0, 0x4400},
        {SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
        {SDL_SCANCODE_DELETE, 0, 0x5300},
        {SDL_SCANCODE_PAGEDOWN, 0, 0x5100},
        {SDL_SCANCODE_UP, 0, 0x4800},
        {SDL_SCANCODE_SLASH, KMOD_LSHIFT, 0x353F},
    };
    for (const WindowKeyCase& c : cases) {
        keyDown(c.key, c.mod);
        EXPECT_EQ(nextKey(), c.bios) << SDL_GetScancodeName(c.key);
    }
    keyDown(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT); // a modifier alone is no key
    keyDown(SDL_SCANCODE_F1, KMOD_LCTRL);      // a drive key is the host's
    EXPECT_EQ(nextKey(), 0xFFFF);
}

TEST_F(WindowInput, TheMouseMovesThePointerThatIsDrawnWhileShown) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100;
    e.motion.y = 200;
    hostWindowEvent(e);
    Regs r{};
    pcInt(0x33, r); // reset
    r = Regs{};
    r.ax = 3;
    pcInt(0x33, r);
    EXPECT_EQ(r.cx, 320) << "a reset puts the pointer in the middle";
    hostWindowEvent(e);
    r = Regs{};
    r.ax = 3;
    pcInt(0x33, r);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.dx, 200);
    std::vector<uint32_t> picture(640 * 480, 0xFF123456u);
    hostDrawPointer(picture.data());
    EXPECT_EQ(picture[200 * 640 + 100], 0xFF123456u) << "hidden after the reset";
    r = Regs{};
    r.ax = 1;
    pcInt(0x33, r);
    hostDrawPointer(picture.data());
    EXPECT_EQ(picture[200 * 640 + 100], 0xFF000000u);
    EXPECT_EQ(picture[205 * 640 + 102], 0xFFFFFFFFu);
    EXPECT_EQ(picture[200 * 640 + 120], 0xFF123456u);
}

} // namespace
