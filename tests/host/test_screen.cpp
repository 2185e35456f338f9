// Screenshots and the window: the PNG holds exactly what vgaRender shows, and the window, run on
// a virtual X display, shows the same picture (read from the X server by an outside tool, and
// from the window's own renderer).
#include "host/host.h"
#include "host/window.h"
#include "pc/machine.h"
#include "pc/console/console.h"
#include "xvfb.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    bool paletted = false;
    std::vector<uint32_t> paletteColours;
    std::vector<uint32_t> argb;
};

bool readPng(const std::string& path, Picture& picture) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    picture.width = int(png_get_image_width(png, info));
    picture.height = int(png_get_image_height(png, info));
    picture.paletted = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (picture.paletted) {
        png_colorp colours = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &colours, &n);
        for (int i = 0; i < n; i++)
            picture.paletteColours.push_back(0xff000000 | uint32_t(colours[i].red) << 16 |
                                             uint32_t(colours[i].green) << 8 | colours[i].blue);
        png_set_palette_to_rgb(png);
    }
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    picture.argb.resize(size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; y++) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < picture.width; x++)
            picture.argb[size_t(y) * picture.width + x] = 0xff000000 | uint32_t(row[x * 3]) << 16 |
                                                          uint32_t(row[x * 3 + 1]) << 8 |
                                                          row[x * 3 + 2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

// Mode 12h with a bar of each of the 16 colours and a white diagonal, drawn through the planes.
void drawTestScreen() {
    Regs r{};
    r.ax = 0x0012;
    pcInt(0x10, r);
    for (int c = 0; c < 16; c++)
        for (int k = 0; k < 4; k++) {
            pcOut8(0x3C4, 2);
            pcOut8(0x3C5, uint8_t(1 << k));
            for (int y = 0; y < 480; y++)
                for (int col = 5 * c; col < 5 * c + 5; col++)
                    pcWrite8(0xA000, uint16_t(y * 80 + col), (c >> k) & 1 ? 0xFF : 0x00);
        }
    pcOut8(0x3C4, 2);
    pcOut8(0x3C5, 0x0F);
}

std::string temporaryPath(const char* name) {
    return std::string("/tmp/floxberg-test-") + std::to_string(getpid()) + "-" + name;
}

class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        Machine = MachineConfig{};
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }
    void TearDown() override { machinePowerOff(); }
};

TEST_F(Screen, ScreenshotHoldsExactlyWhatTheScreenShows) {
    drawTestScreen();
    std::vector<uint32_t> expected(640 * 480);
    vgaRender(expected.data());
    std::string path = temporaryPath("shot.png");
    ASSERT_TRUE(writeScreenshot(path));
    Picture picture;
    ASSERT_TRUE(readPng(path, picture));
    remove(path.c_str());
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_TRUE(picture.paletted);
    std::set<uint32_t> shown(expected.begin(), expected.end());
    EXPECT_EQ(shown.size(), 16u);
    EXPECT_EQ(std::set<uint32_t>(picture.paletteColours.begin(), picture.paletteColours.end()),
              shown);
    EXPECT_EQ(picture.argb, expected);
}

TEST_F(Screen, PicturesWithManyColoursAreWrittenAsRgb) {
    std::vector<uint32_t> argb(300 * 2);
    for (size_t i = 0; i < argb.size(); i++)
        argb[i] = 0xff000000 | uint32_t(i * 0x010203);
    std::string path = temporaryPath("rgb.png");
    ASSERT_TRUE(writePng(path, argb.data(), 300, 2));
    Picture picture;
    ASSERT_TRUE(readPng(path, picture));
    remove(path.c_str());
    EXPECT_FALSE(picture.paletted);
    EXPECT_EQ(picture.argb, argb);
}

TEST_F(Screen, AScreenshotThatCannotBeWrittenFailsAndLeavesNothing) {
    EXPECT_FALSE(writeScreenshot("/nonexistent-folder/shot.png"));
    struct stat st;
    EXPECT_NE(stat("/nonexistent-folder/shot.png.tmp", &st), 0);
}

// --- the window on a virtual X display --------------------------------------------------------

// The window's picture as the X server has it, taken by ImageMagick's import.
bool grabWindow(int display, std::vector<uint32_t>& argb, int& width, int& height) {
    std::string path = temporaryPath("grab.png");
    std::string command = "import -display :" + std::to_string(display) + " -window FLOXBERG " +
                          path + " 2>/dev/null";
    if (system(command.c_str()) != 0) return false;
    Picture picture;
    bool ok = readPng(path, picture);
    remove(path.c_str());
    argb = picture.argb;
    width = picture.width;
    height = picture.height;
    return ok;
}

// Runs in a child process, since the X and SDL libraries leave allocations that the leak
// checker of this test binary would report at its exit. The exit status says what went wrong.
int windowChild(int display) {
    char name[32];
    snprintf(name, sizeof name, ":%d", display);
    setenv("DISPLAY", name, 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    Machine = MachineConfig{};
    if (!machinePowerOn()) return 10;
    drawTestScreen();
    std::vector<uint32_t> expected(640 * 480), shown(640 * 480);
    vgaRender(expected.data());
    std::string reason;
    if (!windowOpen(reason)) return 11;
    if (!windowReadBack(shown.data())) return 12;
    if (shown != expected) return 13;
    windowPresent();
    std::vector<uint32_t> grabbed;
    int width = 0, height = 0;
    bool same = false;
    for (int attempt = 0; attempt < 20 && !same; attempt++) { // until the server has the frame
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        windowPresent();
        if (!grabWindow(display, grabbed, width, height)) continue;
        if (width % 640 != 0 || height < 480 * (width / 640)) continue;
        int scale = width / 640;
        same = true;
        for (int y = 0; y < 480 && same; y++)
            for (int x = 0; x < 640 && same; x++)
                same = grabbed[size_t(y * scale + scale / 2) * width + x * scale + scale / 2] ==
                       expected[size_t(y) * 640 + x];
    }
    windowClose();
    return same ? 0 : 14;
}

// Wall time that 300 virtual milliseconds of polling take in the window at a speed, in steps of
// 4 ms (to fit an exit status).
int pacingChild(int display, double speed) {
    char name[32];
    snprintf(name, sizeof name, ":%d", display);
    setenv("DISPLAY", name, 1);
    unsetenv("SDL_VIDEODRIVER");
    Machine = MachineConfig{};
    if (!machinePowerOn()) return 255;
    std::string reason;
    if (!windowOpen(reason)) return 254;
    Options.speed = speed;
    Host.poll = windowPoll;
    uint64_t start = pcNow();
    auto wallStart = std::chrono::steady_clock::now();
    while (pcNow() < start + 300'000'000)
        pcPoll();
    auto wall = std::chrono::steady_clock::now() - wallStart;
    Host.poll = nullptr;
    windowClose();
    return int(std::min<int64_t>(
        250, std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() / 4));
}

int runChild(int (*child)(int, double), int display, double speed) {
    pid_t pid = fork();
    if (pid == 0) _exit(child(display, speed));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Window, PacesTheClockToWallTimeTimesTheSpeed) {
    int display = 0;
    pid_t server = xvfb::start(display);
    if (!server) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    int real = runChild(pacingChild, display, 1.0);
    int fourTimes = runChild(pacingChild, display, 4.0);
    int fastest = runChild(pacingChild, display, 0.0);
    xvfb::stop(server);
    ASSERT_GE(real, 0);
    // Lower bounds only where the window waits: a loaded host may take longer, never shorter.
    EXPECT_GE(real * 4, 280) << "300 ms of virtual time at real speed";
    EXPECT_GE(fourTimes * 4, 70) << "300 ms of virtual time at four times the speed";
    EXPECT_LT(fastest, real / 2) << "at the highest speed the window never waits";
}

TEST(Window, ShowsTheSamePictureAsTheScreenshotOnAVirtualDisplay) {
    if (system("command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's import is missing";
    int display = 0;
    pid_t server = xvfb::start(display);
    if (!server) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    pid_t child = fork();
    if (child == 0) _exit(windowChild(display));
    int status = 0;
    waitpid(child, &status, 0);
    xvfb::stop(server);
    ASSERT_TRUE(WIFEXITED(status));
    // 11: no window; 12/13: the renderer's picture differs; 14: the X server's picture differs.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Window, TheProgramRunInAWindowEndsLikeAHeadlessRun) {
    int display = 0;
    pid_t server = xvfb::start(display);
    if (!server) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    std::string windowShot = temporaryPath("window.png"),
                headlessShot = temporaryPath("headless.png");
    std::string environment =
        "ASAN_OPTIONS=detect_leaks=0 DISPLAY=:" + std::to_string(display) + " ";
    int windowed = system(
        (environment + FLOXBERG_BINARY " --screenshot=" + windowShot + " /? >/dev/null 2>&1").c_str());
    int headless =
        system((environment + FLOXBERG_BINARY " --headless --screenshot=" + headlessShot +
                " /? >/dev/null 2>&1")
                   .c_str());
    xvfb::stop(server);
    EXPECT_EQ(windowed, headless);
    Picture a, b;
    ASSERT_TRUE(readPng(windowShot, a));
    ASSERT_TRUE(readPng(headlessShot, b));
    remove(windowShot.c_str()), remove(headlessShot.c_str());
    EXPECT_EQ(a.argb, b.argb);
}

// SDL's software renderer unless asked for another, by the option before the environment; a
// name SDL does not know opens no window and says so.
struct RendererCase {
    const char* option;
    const char* environment;
    const char* renderer; // the window's ("" whichever), or null: no window
    const char* reason;   // in the reason when there is none
};

// In a child on the display: 0 when the case holds, else 11 with what happened on stderr.
int rendererChild(int display, const RendererCase& c) {
    xvfb::useDisplay(display);
    if (c.environment) setenv("SDL_RENDER_DRIVER", c.environment, 1);
    Machine = MachineConfig();
    if (!machinePowerOn()) return 10;
    Options.renderer = c.option;
    std::string reason;
    bool opened = windowOpen(reason);
    std::string name = windowRendererName();
    if (opened) windowClose();
    machinePowerOff();
    bool right = opened ? c.renderer && (!*c.renderer || name == c.renderer)
                        : !c.renderer && reason.find(c.reason) != std::string::npos;
    if (!right)
        fprintf(stderr, "window %s, renderer \"%s\", reason \"%s\"\n", opened ? "open" : "not open",
                name.c_str(), reason.c_str());
    return right ? 0 : 11;
}

TEST(Window, DrawsWithSdlsSoftwareRendererUnlessAskedForAnother) {
    const RendererCase cases[] = {
        {"", nullptr, "software", ""},
        {"", "nonesuch", nullptr, "no renderer named nonesuch (there are: "},
        {"nonesuch", "software", nullptr, "no renderer named nonesuch"},
        {"software", "nonesuch", "software", ""},
        {"SOFTWARE", nullptr, "software", ""},
        {"auto", nullptr, "", ""}, // SDL's first choice, whichever it is
    };
    int display = 0;
    pid_t server = xvfb::start(display);
    if (!server) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    for (const RendererCase& c : cases) {
        SCOPED_TRACE(std::string("--renderer=") + c.option +
                     ", SDL_RENDER_DRIVER=" + (c.environment ? c.environment : "(none)"));
        pid_t child = fork();
        if (child == 0) _exit(rendererChild(display, c));
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0); // 10: no machine; 11: see standard error
    }
    xvfb::stop(server);
}

TEST(Window, WithoutADisplayTheRunIsHeadlessWithANote) {
    std::string path = temporaryPath("stderr.txt");
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                          "ASAN_OPTIONS=detect_leaks=0 " FLOXBERG_BINARY " 2>" +
                          path + " >/dev/null";
    system(command.c_str());
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[4096] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    remove(path.c_str());
    EXPECT_NE(std::string(text, n).find("running headless"), std::string::npos) << text;
}

} // namespace
