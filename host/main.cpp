// floxberg [host options] [program switches]: starts the virtual PC, runs the program on it and
// exits with the program's exit code.
#include "app/app.h"
#include "host/host.h"
#include "host/window.h"
#include "pc/shell/shell.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static void writeStandardOutput(const char* text, uint32_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

// At every poll point: the window paces the clock and takes the person's input, then the
// script robot acts.
static void hostPoll() {
    windowPoll();
    robotPoll();
}

// The end of every run: diskettes written back, the screenshot taken, the window gone.
static int finishRun(int code) {
    if (windowIsOpen()) windowPresent();
    if (!Options.screenshot.empty() && !writeScreenshot(Options.screenshot)) {
        fprintf(stderr, "floxberg: cannot write the screenshot %s\n", Options.screenshot.c_str());
        if (code == 0) code = HostExitMachineFailed;
    }
    machinePowerOff();
    if (windowIsOpen()) windowClose();
    return code;
}

// Closing the window ends the run where it stands, as an abort (the program's own 255).
static void windowWasClosed() {
    exit(finishRun(255));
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
    Host.poll = hostPoll;
    uint8_t programCode = machineRunProgram(Options.shell ? commandProcessorMain : programMain,
                                            commandTailOf(Options.programArguments));
    int code = robotFinish(programCode, message);
    if (!message.empty()) fprintf(stderr, "%s\n", message.c_str());
    return finishRun(code);
}
