// floxberg [host options] [program switches]: starts the virtual PC, runs the program on it and
// exits with the program's exit code.
#include "app/app.h"
#include "host/host.h"
#include "host/window.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static void writeStandardOutput(const char* text, uint32_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

static void hostPoll() {
    windowPoll();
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
    // The program's own folder is the one the binary sits in.
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, size_t(n));
        Machine.programDir = path.substr(0, path.find_last_of('/'));
    }
    Host.standardOutput = writeStandardOutput;
    if (!machinePowerOn()) {
        fprintf(stderr, "floxberg: %s\n", machineError().c_str());
        return HostExitMachineFailed;
    }
    if (!Options.headless) {
        std::string reason;
        if (windowOpen(reason)) {
            windowClosed = windowWasClosed;
            Host.poll = hostPoll;
        } else {
            fprintf(stderr, "floxberg: no window (%s); running headless\n", reason.c_str());
        }
    }
    uint8_t code = machineRunProgram(programMain, commandTailOf(Options.programArguments));
    return finishRun(code);
}
