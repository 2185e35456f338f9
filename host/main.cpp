// floxberg [host options] [program switches]: starts the virtual PC, runs the program on it and
// exits with the program's exit code.
#include "app/app.h"
#include "host/host.h"
#include "host/report.h"
#include "host/window.h"
#include "pc/shell/shell.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static void writeStandardOutput(const char* text, uint32_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

// SIGTERM, SIGINT and SIGHUP, headless or in the window, end the run at the next poll point:
// a diskette whose copy or format they cut short goes to a file of a new name, the program's
// unfinished files are removed, the rest is written back, and the exit code says so.
static volatile sig_atomic_t SignalSeen = 0;

static void noteSignal(int number) {
    SignalSeen = number;
}

// A batch log or output whose reader has gone is no reason to lose a copy: the writes to it
// fail and the run goes on. A handler rather than SIG_IGN, so that host programs started from
// the DOS prompt get the default again when they are executed.
static void ignoreSignal(int) {}

static void catchSignals() {
    struct sigaction a {};
    a.sa_handler = noteSignal;
    sigemptyset(&a.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &a, nullptr);
    a.sa_handler = ignoreSignal;
    sigaction(SIGPIPE, &a, nullptr);
}

// What a run ended where it stood leaves (by a signal, the window closed, the host's idle end
// or a failed script): no half-written diskette over its file, no unfinished file of the
// program's.
static void cutShort(const char* by) {
    for (uint8_t drive = 0; drive < 2; drive++)
        if (DriveDiskette[drive] && driveWorkUnfinished(drive))
            imageSaveAsInterrupted(*DriveDiskette[drive], by);
    dosRemoveUnfinishedFiles();
}

// At every poll point: the window paces the clock and takes the person's input, then the
// script robot acts.
static void hostPoll() {
    if (SignalSeen) pcTerminate(uint8_t(HostExitInterrupted));
    windowPoll();
    if (windowIsOpen()) hostWindowInputPoll();
    robotPoll();
}

static const char* signalName(int number) {
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    }
    return "a signal";
}

// The end of every run: diskettes written back, the screenshot taken, the report closed with
// the exit code the process ends with, the window gone.
static int finishRun(int code, const std::string& waitingFor, bool windowClosed = false) {
    if (windowIsOpen()) windowPresent();
    if (!Options.screenshot.empty() && !writeScreenshot(Options.screenshot)) {
        fprintf(stderr, "floxberg: cannot write the screenshot %s\n", Options.screenshot.c_str());
        if (code == 0) code = HostExitMachineFailed;
    }
    int signal = SignalSeen;
    if (signal) {
        fprintf(stderr, "floxberg: ended by %s\n", signalName(signal));
        cutShort("by a signal");
        code = HostExitInterrupted;
    } else if (windowClosed) {
        cutShort("by closing the window");
    } else if (machineProgramTerminated() &&
               (code == HostExitIdle || code == HostExitScriptFailed)) {
        // the host ended the program where it stood: what it had not finished is of no use
        cutShort(code == HostExitIdle ? "by the idle end" : "by the script's failure");
    }
    bool saved = machinePowerOff();
    if (!saved && (code == 0 || code == 255)) code = HostExitNotSaved;
    reportFinish(code, code == HostExitIdle ? waitingFor : "", saved,
                 signal ? signalName(signal) : nullptr);
    if (windowIsOpen()) windowClose();
    return code;
}

// Closing the window ends the run where it stands, as an abort (the program's own 255).
static void windowWasClosed() {
    exit(finishRun(255, "", true));
}

int main(int argc, char** argv) {
    std::string message;
    if (!parseHostOptions(argc, argv, message)) {
        fprintf(stderr, "%s\n", message.c_str());
        return HostExitBadOption;
    }
    if (Options.help) {
        fputs(hostHelpText(), stdout);
        return 0;
    }
    if (Options.convert)
        return hostConvert(Options.convertIn, Options.convertOut, Options.convertTo, Options.force);
    // The program's own folder is the one the binary sits in.
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, size_t(n));
        Machine.programDir = path.substr(0, path.find_last_of('/'));
    }
    // A real drive named for a drive of no kind given: the drive is of the real one's kind.
    for (int d = 0; d < 2; d++) {
        DriveKind kind;
        if (!Options.driveKindNamed[d] && Machine.diskettes[d].size() == 1 &&
            deviceNamed(Machine.diskettes[d][0]) && deviceDriveKind(Machine.diskettes[d][0], kind))
            Machine.driveKind[d] = kind;
    }
    Host.standardOutput = writeStandardOutput;
    catchSignals();
    if (!Options.script.empty() && access(Options.script.c_str(), R_OK) != 0) {
        fprintf(stderr, "floxberg: --script=%s: cannot read the script\n", Options.script.c_str());
        return HostExitBadOption;
    }
    if (!Options.script.empty() && !robotScriptUsable(Options.script, message)) {
        fprintf(stderr, "%s\n", message.c_str());
        return HostExitBadOption;
    }
    if (!Options.script.empty() && !robotLoad(Options.script, message)) {
        fprintf(stderr, "%s\n", message.c_str());
        return HostExitScriptFailed;
    }
    if (!machinePowerOn()) {
        fprintf(stderr, "floxberg: %s\n", machineError().c_str());
        return HostExitMachineFailed;
    }
    if (!Options.headless) {
        std::string reason;
        if (windowOpen(reason)) {
            windowClosed = windowWasClosed;
            windowEvent = hostWindowEvent;
            windowOverlay = hostDrawPointer;
        } else {
            fprintf(stderr, "floxberg: no window (%s); running headless\n", reason.c_str());
        }
    }
    // Without a window nobody else can feed a drive: the autoloader serves single diskettes too.
    Machine.autoloadSingleDiskette = !windowIsOpen();
    // The robot acts between poll points; without a window, where nobody else can give input,
    // it also ends a run that only waits.
    RobotScreenshot = writeScreenshot;
    robotStart();
    robotWatchIdle(!windowIsOpen());
    Options.unattended = !windowIsOpen() && Options.script.empty();
    batchStart();
    if (!reportStart(message)) {
        fprintf(stderr, "%s\n", message.c_str());
        machinePowerOff();
        if (windowIsOpen()) windowClose();
        return HostExitBadOption;
    }
    Host.poll = hostPoll;
    uint8_t programCode = machineRunProgram(Options.shell ? commandProcessorMain : programMain,
                                            commandTailOf(Options.programArguments));
    int code = robotFinish(programCode, message);
    // a signal ended the program wherever the script stood: that is said, not a failed script
    if (!message.empty() && !SignalSeen) fprintf(stderr, "%s\n", message.c_str());
    return finishRun(code, code == HostExitIdle ? batchWaitingFor() : "");
}
