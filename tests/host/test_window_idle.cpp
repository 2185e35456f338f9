// The window while the machine mostly waits, on a virtual X display: it sleeps until the clock
// is due, yet input ends the sleep at once; and it shows frames only when the picture may have
// changed, yet shows every change: drawing, a palette change without a write to the planes, the
// mouse pointer.
#include "host/host.h"
#include "host/window.h"
#include "pc/machine.h"
#include "pc/console/console.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string temporaryPath(const char* name) {
    char text[96];
    snprintf(text, sizeof text, "/tmp/floxberg-idle-%d-%s", int(getpid()), name);
    return text;
}

void pollFor(uint64_t ms) {
    uint64_t until = pcNow() + ms * 1'000'000;
    while (pcNow() < until)
        pcPoll();
}

// Mode 12h with a bar of each of the 16 colours, drawn through the planes.
void drawBars() {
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

// The screen part of the window as the X server has it, taken by ImageMagick's import as raw
// RGB, compared with what the screen shows now (with the pointer drawn over it).
bool windowShowsTheScreen(int display) {
    std::string path = temporaryPath("grab.rgb");
    char command[256];
    snprintf(command, sizeof command,
             "import -display :%d -window FLOXBERG -depth 8 rgb:%s 2>/dev/null", display,
             path.c_str());
    std::vector<uint32_t> want(640 * 480);
    vgaRender(want.data());
    hostDrawPointer(want.data());
    for (int attempt = 0; attempt < 10; attempt++) {
        if (system(command) != 0) continue;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        remove(path.c_str());
        int scale = int(std::lround(std::sqrt(double(bytes.size()) / (640 * 500 * 3))));
        if (scale < 1 || bytes.size() != size_t(640 * 500 * 3) * scale * scale) continue;
        int width = 640 * scale;
        bool same = true;
        for (int y = 0; y < 480 && same; y++)
            for (int x = 0; x < 640 && same; x++) {
                size_t at = (size_t(y * scale + scale / 2) * width + x * scale + scale / 2) * 3;
                uint32_t rgb = 0xff000000 | uint32_t(uint8_t(bytes[at])) << 16 |
                               uint32_t(uint8_t(bytes[at + 1])) << 8 | uint8_t(bytes[at + 2]);
                same = rgb == want[size_t(y) * 640 + x];
            }
        if (same) return true;
        // the server may not have the frame yet: let the machine wait a little longer
        pollFor(100);
    }
    return false;
}

int changesChild(int display) {
    xvfb::useDisplay(display);
    Machine = MachineConfig{};
    if (!machinePowerOn()) return 10;
    std::string reason;
    if (!windowOpen(reason)) return 11;
    windowOverlay = hostDrawPointer;
    Options.speed = 1.0;
    Host.poll = windowPoll;
    drawBars();
    pollFor(300);
    if (!windowShowsTheScreen(display)) return 20;
    // DAC register 1 (colour 1 in mode 12h) to bright yellow through the ports: no write to
    // the planes tells of it.
    std::vector<uint32_t> before(640 * 480), after(640 * 480);
    vgaRender(before.data());
    uint64_t writes = vgaMemoryWrites();
    pcOut8(0x3C8, 1);
    pcOut8(0x3C9, 63);
    pcOut8(0x3C9, 63);
    pcOut8(0x3C9, 0);
    vgaRender(after.data());
    if (after == before || vgaMemoryWrites() != writes) return 21;
    pollFor(300);
    if (!windowShowsTheScreen(display)) return 22;
    // The pointer, shown and moved by the mouse driver.
    Regs r{};
    r.ax = 0x0000;
    pcInt(0x33, r);
    r = Regs{};
    r.ax = 0x0001;
    pcInt(0x33, r);
    mouseMoveTo(200, 100);
    pollFor(300);
    if (!mousePointerShown() || !windowShowsTheScreen(display)) return 23;
    mouseMoveTo(420, 300);
    pollFor(300);
    if (!windowShowsTheScreen(display)) return 24;
    Host.poll = nullptr;
    windowClose();
    return 0;
}

std::vector<SDL_Keycode> KeysSeen;
void noteKey(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN) KeysSeen.push_back(event.key.keysym.sym);
}

// The clock three seconds ahead of wall time: the window sleeps until it is due, unless a key
// comes first. Reports the wall time the poll took, in steps of 20 ms.
int inputChild(int display) {
    xvfb::useDisplay(display);
    Machine = MachineConfig{};
    if (!machinePowerOn()) return 250;
    std::string reason;
    if (!windowOpen(reason)) return 251;
    windowEvent = noteKey;
    Options.speed = 1.0;
    Host.poll = windowPoll;
    pollFor(50);
    pcAdvanceTo(pcNow() + 3'000'000'000);
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_a;
        SDL_PushEvent(&key);
    });
    auto start = std::chrono::steady_clock::now();
    pcPoll();
    auto took = std::chrono::steady_clock::now() - start;
    typist.join();
    Host.poll = nullptr;
    windowEvent = nullptr;
    windowClose();
    if (KeysSeen != std::vector<SDL_Keycode>{SDLK_a}) return 252;
    return int(std::min<int64_t>(
        200, std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 20));
}

int runChild(int (*child)(int), int display) {
    pid_t pid = fork();
    if (pid == 0) _exit(child(display));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WindowIdle, AKeyEndsTheSleepUntilTheClockIsDue) {
    int display = 0;
    pid_t xvfb = xvfb::start(display);
    if (!xvfb) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    int steps = runChild(inputChild, display);
    xvfb::stop(xvfb);
    ASSERT_GE(steps, 0);
    ASSERT_LT(steps, 250) << "child failed with " << steps << " (252: the key was not passed on)";
    // The key comes after 200 ms; without it the poll would sleep three seconds.
    EXPECT_GE(steps * 20, 180);
    EXPECT_LT(steps * 20, 1500) << "the poll slept on through the key";
}

TEST(WindowIdle, EveryChangeOfThePictureIsShownWhileTheMachineWaits) {
    if (system("command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's import is missing";
    int display = 0;
    pid_t xvfb = xvfb::start(display);
    if (!xvfb) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    int status = runChild(changesChild, display);
    xvfb::stop(xvfb);
    // 20: the drawing, 22: the palette change, 23 and 24: the pointer is not shown as it is.
    EXPECT_EQ(status, 0);
}

} // namespace
