// The window's share of one core at real speed while the program only waits, on a virtual X
// display: the main screen (the program itself, brought to its main screen by a script), a
// question box, and an insert-disk prompt that watches drive A:, each over 5 s of wall time once
// it is up. Beside it the X server's share, for comparison. Then the pacing under work: the
// driver's read pass over 8 cylinders of a 1.44 MB diskette in the window at speed factors 1
// and 4, as virtual seconds per wall second. Build in Release for real figures.
#include "../tests/fdc/driver_util.h"
#include "../tests/host/xvfb.h"

#include "app/app.h"
#include "config/config.h"
#include "host/host.h"
#include "host/window.h"
#include "screens/screens.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <thread>

constexpr double MeasureSeconds = 5.0;
constexpr double Target = 5.0; // per cent of one core

// CPU time a process has used so far (all its threads), in seconds.
static double cpuSeconds(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    const char* p = text.c_str() + close + 2;
    unsigned long utime = 0, stime = 0;
    if (sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Share {
    double program = -1, server = -1;
};

// The shares of one core that the process and the X server take over the measuring time.
static Share measure(pid_t pid, pid_t server) {
    double p0 = cpuSeconds(pid), s0 = cpuSeconds(server);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double p1 = cpuSeconds(pid), s1 = cpuSeconds(server);
    Share s;
    if (p0 >= 0 && p1 >= 0) s.program = 100.0 * (p1 - p0) / wall;
    if (s0 >= 0 && s1 >= 0) s.server = 100.0 * (s1 - s0) / wall;
    return s;
}

// --- the main screen: the program's own binary ------------------------------------------------

static Share mainScreen(int display, pid_t server) {
    char name[80];
    snprintf(name, sizeof name, "/tmp/floxberg-bench-idle-%d.png", int(getpid()));
    std::string ready = name, script = ready;
    script += ".txt";
    {
        std::ofstream out(script);
        out << "wait-text \"Copy\" 10000\nwait 500\nscreenshot \"" << ready << "\"\n";
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        xvfb::useDisplay(display);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        std::string option = "--script=";
        option += script;
        execl(FLOXBERG_BINARY, FLOXBERG_BINARY, option.c_str(), (char*)nullptr);
        _exit(127);
    }
    Share s;
    for (int i = 0; i < 400 && access(ready.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (access(ready.c_str(), F_OK) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        s = measure(pid, server);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    remove(ready.c_str());
    remove(script.c_str());
    return s;
}

// --- the boxes: the program's own start-up and message box, in a child of this process --------

enum Box { Question, InsertPrompt };
static Box BoxShown;
static int ReadyPipe = -1;

static void boxProgram() {
    parseCommandLine();
    fdcSaveVector();
    initialiseProgram(0);
    probeDriveTypes();
    prepareDriveList();
    drawPanelLabels();
    Regs r{};
    r.ah = 0x12; // display refresh on
    r.bl = 0x36;
    pcInt(0x10, r);
    if (BoxShown == Question) {
        askQuestion(MessageAbortQuestion);
    } else {
        openDialogBox();
        waitForInsertedDisk(BoxConfirm | BoxCancel | BoxWatchA, 0);
    }
    pcTerminate(0);
}

// Tells the parent once the box waits for its answer.
static void boxPoll() {
    windowPoll();
    if (ReadyPipe >= 0 && FocusedElement == &MessageBoxElement) {
        char c = 1;
        if (write(ReadyPipe, &c, 1) != 1) _exit(3);
        close(ReadyPipe);
        ReadyPipe = -1;
    }
}

static Share box(int display, pid_t server, Box which) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        xvfb::useDisplay(display);
        Machine = MachineConfig{};
        Machine.programDir = FLOXBERG_PROGRAM_DIR;
        if (!machinePowerOn()) _exit(1);
        std::string reason;
        if (!windowOpen(reason)) _exit(2);
        Options.speed = 1.0;
        BoxShown = which;
        ReadyPipe = fds[1];
        Host.poll = boxPoll;
        machineRunProgram(boxProgram, "");
        _exit(0);
    }
    close(fds[1]);
    Share s;
    char c = 0;
    if (read(fds[0], &c, 1) == 1) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        s = measure(pid, server);
    }
    close(fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return s;
}

// --- the pacing under work ----------------------------------------------------------------------

static void quietWork(uint8_t, uint8_t, uint8_t, uint8_t) {}
static void quietCounter(uint8_t, uint8_t, uint8_t) {}
static void quietStore(bool) {}

struct Pace {
    double virtualSeconds = 0, wallSeconds = 0, cpuSeconds = 0;
    bool ok = false;
};

// The driver's read pass over 8 cylinders in the window at a speed factor.
static Pace work(int display, double speed) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        xvfb::useDisplay(display);
        Pace p;
        if (drv::machine(Drive1440K, fdct::make144())) {
            FdcDrawProgress = quietWork;
            FdcDrawTrackCounter = quietCounter;
            FdcStoreStep = quietStore;
            drv::geometry(18, 80, FdcRate500K);
            std::string reason;
            if (drv::ready(0) && windowOpen(reason)) {
                Options.speed = speed;
                Host.poll = windowPoll;
                selectDriveParameters(0);
                rusage before, after;
                getrusage(RUSAGE_SELF, &before);
                auto start = std::chrono::steady_clock::now();
                uint64_t t0 = pcNow();
                p.ok = true;
                StartSector = 1;
                for (uint8_t c = 0; c < 8 && p.ok; c++) {
                    if (c > 0) fdcSeek(0, c);
                    OverlapWork = true;
                    readSourceCylinder(0, c);
                    p.ok = FdcStatus == FdcOk && !AbortRequested;
                    StartSector = uint8_t(StartSector % 18 + 3);
                }
                p.virtualSeconds = double(pcNow() - t0) / 1e9;
                p.wallSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                getrusage(RUSAGE_SELF, &after);
                auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
                p.cpuSeconds = seconds(after.ru_utime) - seconds(before.ru_utime) +
                               seconds(after.ru_stime) - seconds(before.ru_stime);
                Host.poll = nullptr;
                windowClose();
            }
        }
        if (write(fds[1], &p, sizeof p) != sizeof p) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    Pace p;
    if (read(fds[0], &p, sizeof p) != sizeof p) p = Pace{};
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return p;
}

static void printShare(const char* what, const Share& s, bool& met) {
    if (s.program < 0) {
        printf("  %-38s did not come up\n", what);
        met = false;
        return;
    }
    printf("  %-38s %5.2f %% of one core   (X server %5.2f %%)\n", what, s.program, s.server);
    if (s.program >= Target) met = false;
}

int main() {
    int display = 0;
    pid_t server = xvfb::start(display);
    if (!server) {
        printf("Xvfb is missing or would not start: nothing measured\n");
        return 1;
    }
    printf("the window at real speed, idle, over %.0f s of wall time:\n", MeasureSeconds);
    bool met = true;
    printShare("main screen", mainScreen(display, server), met);
    printShare("question box", box(display, server, Question), met);
    printShare("insert-disk prompt watching A:", box(display, server, InsertPrompt), met);
    printf("target (each under %.0f %% of one core): %s\n", Target, met ? "met" : "MISSED");

    printf("the driver's read pass over 8 cylinders in the window:\n");
    bool paced = true;
    for (double speed : {1.0, 4.0}) {
        Pace p = work(display, speed);
        if (!p.ok) {
            printf("  speed %.0f: the pass failed\n", speed);
            paced = false;
            continue;
        }
        double factor = p.virtualSeconds / p.wallSeconds;
        printf("  speed %.0f: %.3f s virtual in %.3f s wall, %.2f times real speed, %.0f %% of one"
               " core\n",
               speed, p.virtualSeconds, p.wallSeconds, factor,
               100.0 * p.cpuSeconds / p.wallSeconds);
        if (factor < 0.95 * speed || factor > 1.05 * speed) paced = false;
    }
    printf("pacing (within 5 %% of the speed factor asked for): %s\n", paced ? "met" : "MISSED");
    xvfb::stop(server);
    return met && paced ? 0 : 1;
}
