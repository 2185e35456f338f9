// The window's mouse on a virtual X display: a quick click is held down until the program has
// read the button once, so a program that looks at the mouse only now and then still sees
// every click, however short.
#include "host/host.h"
#include "host/window.h"
#include "pc/console/console.h"
#include "pc/machine.h"
#include "xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

void pollFor(uint64_t ms) {
    uint64_t until = pcNow() + ms * 1'000'000;
    while (pcNow() < until)
        pcPoll();
}

void windowAndInput() {
    windowPoll();
    hostWindowInputPoll();
}

uint16_t buttons() {
    Regs r{};
    r.ax = 3;
    pcInt(0x33, r);
    return r.bx;
}

void push(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = 100;
    e.button.y = 100;
    SDL_PushEvent(&e);
}

// A click held this long while the program reads the mouse every 100 ms: 0 when it saw the
// button down and then up again.
int clickChild(int display, int holdMs) {
    xvfb::useDisplay(display);
    Machine = MachineConfig{};
    if (!machinePowerOn()) return 10;
    std::string reason;
    if (!windowOpen(reason)) return 11;
    windowEvent = hostWindowEvent;
    Options.speed = 1.0;
    Host.poll = windowAndInput;
    Regs r{};
    pcInt(0x33, r); // reset
    pollFor(200);
    std::thread hand([holdMs] {
        push(SDL_MOUSEBUTTONDOWN);
        if (holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        push(SDL_MOUSEBUTTONUP);
    });
    bool down = false, upAfter = false;
    for (int i = 0; i < 20 && !upAfter; i++) {
        pollFor(100);
        uint16_t b = buttons();
        if (b & 1) down = true;
        if (down && !(b & 1)) upAfter = true;
    }
    hand.join();
    Host.poll = nullptr;
    windowEvent = nullptr;
    windowClose();
    return down ? (upAfter ? 0 : 2) : 1;
}

int runChild(int display, int holdMs) {
    pid_t pid = fork();
    if (pid == 0) _exit(clickChild(display, holdMs));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WindowClicks, ClicksHeldZeroTwentyAndFiftyMillisecondsAllRegister) {
    int display = 0;
    pid_t server = xvfb::start(display);
    if (!server) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    for (int hold : {0, 20, 50}) {
        // 1: the program never saw the button down; 2: it never saw it come up again
        EXPECT_EQ(runChild(display, hold), 0) << "held " << hold << " ms";
    }
    xvfb::stop(server);
}

} // namespace
