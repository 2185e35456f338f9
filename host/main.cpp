// floxberg [host options] [program switches]: starts the virtual PC, runs the program on it and
// exits with the program's exit code.
#include "app/app.h"
#include "host/host.h"

#include <climits>
#include <cstdio>
#include <unistd.h>

static void writeStandardOutput(const char* text, uint32_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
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
    if (!Options.script.empty() && !robotLoad(Options.script, message)) {
        fprintf(stderr, "%s\n", message.c_str());
        return HostExitScriptFailed;
    }
    if (!machinePowerOn()) {
        fprintf(stderr, "floxberg: %s\n", machineError().c_str());
        return HostExitMachineFailed;
    }
    // The robot acts between poll points; headless, it also ends a run that only waits.
    robotStart();
    robotWatchIdle(Options.headless);
    Host.poll = robotPoll;
    uint8_t programCode = machineRunProgram(programMain, commandTailOf(Options.programArguments));
    int code = robotFinish(programCode, message);
    if (!message.empty()) fprintf(stderr, "%s\n", message.c_str());
    machinePowerOff();
    return code;
}
