// A virtual X display for the window's tests and benchmarks: Xvfb on a display number it picks
// itself, so that runs in parallel never share one.
#pragma once

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfb {

// Starts the server and waits until it accepts connections; 0 when there is none to start.
inline pid_t start(int& display) {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    char text[32] = {};
    size_t got = 0;
    ssize_t n;
    while (got < sizeof text - 1 && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0) {
        got += size_t(n);
        if (memchr(text, '\n', got)) break;
    }
    close(fds[0]);
    if (got == 0 || !memchr(text, '\n', got)) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    display = atoi(text);
    return pid;
}

inline void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// For a child that talks to the server: DISPLAY set, no other display or driver asked for.
inline void useDisplay(int display) {
    char name[16];
    snprintf(name, sizeof name, ":%d", display);
    setenv("DISPLAY", name, 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace xvfb
