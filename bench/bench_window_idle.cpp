// The window's share of one core at real speed while the program only waits, on a virtual X
// display: the main screen (the program itself, brought to its main screen by a script), a
// question box, and an insert-disk prompt that watches drive A:, each over 5 s of wall time once
// it is up, with the resident memory and the threads of the process then. Beside it the X
// server's share, for comparison. Then the pacing under work: the driver's read pass over 8
// cylinders of a 1.44 MB diskette in the window at speed factors 1 and 4, as virtual seconds per
// wall second. A case that does not come up is named with what happened instead, and the run
// ends with exit code 2 (1 when only a target is missed). Build in Release for real figures.
#include "../tests/fdc/driver_util.h"
#include "../tests/host/xvfb.h"

#include "app/app.h"
#include "config/config.h"
#include "host/host.h"
#include "host/window.h"
#include "screens/screens.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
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
    long residentKb = -1, threads = -1;
    std::string failure; // why the case did not come up
};

// A "Name:   value" line of /proc/PID/status, or -1.
static long statusField(pid_t pid, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    std::ifstream in(path);
    std::string line;
    size_t n = strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return atol(line.c_str() + n + 1);
    return -1;
}

// The shares of one core that the process and the X server take over the measuring time, and
// the process's resident memory and threads at its end.
static Share measure(pid_t pid, pid_t server) {
    double p0 = cpuSeconds(pid), s0 = cpuSeconds(server);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double p1 = cpuSeconds(pid), s1 = cpuSeconds(server);
    Share s;
    if (p0 >= 0 && p1 >= 0) s.program = 100.0 * (p1 - p0) / wall;
    if (s0 >= 0 && s1 >= 0) s.server = 100.0 * (s1 - s0) / wall;
    s.residentKb = statusField(pid, "VmRSS");
    s.threads = statusField(pid, "Threads");
    if (s.program < 0) s.failure = "the process was gone while it was measured";
    return s;
}

// What became of a child that never came up: its exit code or signal, or that it still runs.
static std::string fateOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return "it still runs";
    char text[64];
    if (WIFEXITED(status))
        snprintf(text, sizeof text, "it ended with exit code %d", WEXITSTATUS(status));
    else
        snprintf(text, sizeof text, "it ended by signal %d", WTERMSIG(status));
    return text;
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
    std::string errors = ready + ".err";
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        xvfb::useDisplay(display);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        if (!freopen(errors.c_str(), "w", stderr)) _exit(127);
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
    } else {
        std::ifstream in(errors);
        std::string first;
        std::getline(in, first);
        s.failure = "no main screen after 20 s: " + fateOf(pid) +
                    (first.empty() ? "" : "; it said \"" + first + "\"");
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    remove(ready.c_str());
    remove(script.c_str());
    remove(errors.c_str());
    return s;
}

// --- the boxes: the program's own start-up and message box, in a child of this process --------

enum Box { Question, InsertPrompt };
static Box BoxShown;
static int ReadyPipe = -1;

static void boxProgram() {
    connectLayers(); // as the program's own start does: the configuration needs its screens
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

// The child's one line to the parent: "ready" once the box waits for its answer, or else what
// went wrong.
static void tellParent(const std::string& line) {
    if (ReadyPipe < 0) return;
    std::string text = line + "\n";
    if (write(ReadyPipe, text.data(), text.size()) != ssize_t(text.size())) _exit(3);
    close(ReadyPipe);
    ReadyPipe = -1;
}

static void boxPoll() {
    windowPoll();
    if (FocusedElement == &MessageBoxElement) tellParent("ready");
}

static Share box(int display, pid_t server, Box which) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        xvfb::useDisplay(display);
        ReadyPipe = fds[1];
        Machine = MachineConfig{};
        Machine.programDir = FLOXBERG_PROGRAM_DIR;
        if (!machinePowerOn()) tellParent("the machine did not start: " + machineError());
        std::string reason;
        if (ReadyPipe >= 0 && !windowOpen(reason)) tellParent("no window: " + reason);
        if (ReadyPipe < 0) _exit(1);
        Options.speed = 1.0;
        BoxShown = which;
        Host.poll = boxPoll;
        int code = machineRunProgram(boxProgram, "");
        char text[96];
        snprintf(text, sizeof text, "the program ended with code %d before its box waited", code);
        tellParent(text);
        _exit(0);
    }
    close(fds[1]);
    Share s;
    // The line, or the end of the pipe; a box takes a second or two to come up.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (line.size() < 200 && poll(&p, 1, 30'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    if (line == "ready") {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        s = measure(pid, server);
    } else {
        s.failure = line.empty() ? "no box after 30 s: " + fateOf(pid) : line;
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

static void printShare(const char* what, const Share& s, bool& met, int& missing) {
    if (!s.failure.empty()) {
        printf("  %-38s DID NOT COME UP: %s\n", what, s.failure.c_str());
        missing++;
        return;
    }
    printf("  %-38s %5.2f %% of one core   (X server %5.2f %%)   %5.1f MB resident, %ld "
           "thread%s\n",
           what, s.program, s.server, s.residentKb / 1024.0, s.threads, s.threads == 1 ? "" : "s");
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
    int missing = 0;
    printShare("main screen", mainScreen(display, server), met, missing);
    printShare("question box", box(display, server, Question), met, missing);
    printShare("insert-disk prompt watching A:", box(display, server, InsertPrompt), met, missing);
    if (missing)
        printf("target (each under %.0f %% of one core): NOT MEASURED, %d of 3 cases did not come "
               "up\n",
               Target, missing);
    else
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
    if (missing) return 2;
    return met && paced ? 0 : 1;
}
