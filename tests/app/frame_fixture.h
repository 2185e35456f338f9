// Whole runs of the program on the virtual PC, each in a child process of its own so that it
// starts from the program's load state, driven by a robot script. The child sends back what the
// run left behind: the exit code, the lines on standard output, the states of the main screen's
// controls, a few settings and the screen's colour indices.
#pragma once

#include "tests/support/forked.h"
#include "tests/support/scratch.h"
#include "tests/support/ini.h"
#include "app/app.h"
#include "config/config.h"
#include "disk/disk.h"
#include "screens/screens.h"
#include "fdc/fdc.h"
#include "host/host.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/console/console.h"
#include "ui/controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace frame {

struct Observation {
    int exitCode = -1;      // the program's, or the robot's for a failed script
    char failure[240] = {}; // the robot's complaint
    uint8_t checked[11] = {}, optionEnabled[11] = {};
    uint8_t formatEnabled[6] = {}, formatSelected = 0; // values 1-6
    uint8_t layoutSelected = 0, layoutEnabled[2] = {};
    uint8_t sourceSelected = 0, targetSelected = 0;
    uint8_t sourceEnabled[3] = {}, targetEnabled[3] = {}, formatDriveEnabled[2] = {};
    uint8_t sourceDrive = 0, targetDrive = 0, layoutVariant = 0, formatCode = 0;
    int focused = -1; // index in MainScreenElements
    uint8_t menuCommand = 0;
    uint8_t soundOn = 0, diskSpeed = 0, videoMode = 0;
    uint8_t driveTypes[3] = {};
    bool terminated = false;
    bool hasScreen = false;
    uint8_t screen[640 * 480] = {};
    char output[2048] = {};
    // What a test's own program entry notes down.
    int values[512] = {};
    int valueCount = 0;
    uint8_t before[640 * 480] = {};
    uint8_t programDirectory[80] = {}, iniFileName[80] = {}, lngFileName[80] = {};
    uint8_t autoStart = 0;
    char programDrive = 0;
    uint64_t writesWhileMouseShown = 0;
    uint8_t driveList[16][2] = {}; // drive number, kind
    uint8_t driveListCount = 0;
    uint8_t browserPath[80] = {}, browserDrive = 0; // the drive group's selected value
    uint8_t dateOrder = 0, clock24Hour = 0, dateSeparator = 0, timeSeparator = 0;
    // Where the texts the run was asked to look for stand on the kept screen (-1: nowhere).
    int textX[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, textY[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

inline std::string text(const uint8_t* p) {
    return std::string((const char*)p + 1, p[0]);
}

inline std::string programDir() {
    return FLOXBERG_PROGRAM_DIR;
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The text the shipped language file gives a key.
inline std::string lngText(int key) {
    std::string lng = readFile(programDir() + "/FLOXBERG.LNG");
    std::string head = "\n" + std::to_string(key) + "=";
    size_t at = lng.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return lng.substr(at, lng.find_first_of("\r\n", at) - at);
}

// A folder of its own for a test, removed at the end.
struct TempDir : ScratchDir {
    TempDir() : ScratchDir("frame") {}
};

// The shipped INI with some keys given other values ("key=value" lines replaced).
inline std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    return runsupport::iniWithKeys(readFile(programDir() + "/FLOXBERG.INI"), keys);
}

inline std::string* CapturedOutput = nullptr;
inline void captureOutput(const char* text, uint32_t length) {
    if (CapturedOutput) CapturedOutput->append(text, length);
}

struct RunSetup {
    std::string script = "wait-text \"Copy\"\nkey Esc\nkey Esc\n";
    std::string tail; // the DOS command line
    DriveKind driveA = Drive1440K, driveB = Drive1440K;
    std::vector<std::pair<char, std::string>> mounts;
    uint32_t dosMemoryKilobytes = 512;
    uint32_t xmsKilobytes = 4096;
    bool mouse = true;
    ProgramEntry entry = programMain; // a test's own entry may stand in
    std::vector<std::string> find;    // texts to look for on the screen the script kept
    std::vector<char> cdromDrives;
    std::vector<std::pair<std::string, std::string>> env; // COMSPEC and others
    uint8_t countryDateOrder = 1;
    char countryDateSep = '-', countryTimeSep = ':';
    bool country24Hour = true;
    // Each drive's diskettes, as --a= and --b= name them; served by the autoloader as headless.
    std::vector<std::string> diskettes[2];
};

inline void observe(Observation& o) {
    for (int i = 0; i < 11; i++) {
        o.checked[i] = OptionBoxes[i].checked;
        o.optionEnabled[i] = OptionBoxes[i].enabled;
    }
    for (int i = 0; i < 6; i++)
        o.formatEnabled[i] = TargetFormatButtons[i].enabled;
    auto value = [](DialogElement& e) {
        return e.selectedRadioButton ? e.selectedRadioButton->value : uint8_t(0);
    };
    o.formatSelected = value(TargetFormatGroup);
    o.layoutSelected = value(LayoutGroup);
    o.sourceSelected = value(SourceDriveGroup);
    o.targetSelected = value(TargetDriveGroup);
    for (int i = 0; i < 2; i++)
        o.layoutEnabled[i] = LayoutButtons[i].enabled;
    for (int i = 0; i < 3; i++) {
        o.sourceEnabled[i] = SourceDriveButtons[i].enabled;
        o.targetEnabled[i] = TargetDriveButtons[i].enabled;
    }
    for (int i = 0; i < 2; i++)
        o.formatDriveEnabled[i] = FormatDriveButtons[i].enabled;
    o.sourceDrive = SourceDrive;
    o.targetDrive = TargetDrive;
    o.layoutVariant = LayoutVariant;
    o.formatCode = FormatCode;
    for (int i = 0; i < 8; i++)
        if (FocusedElement == &MainScreenElements[i]) o.focused = i;
    o.menuCommand = MainMenu.currentButton ? MainMenu.currentButton->command : 0;
    o.soundOn = SoundOn;
    o.diskSpeed = DiskSpeed;
    o.videoMode = vgaMode();
    memcpy(o.driveTypes, DriveTypeTable, 3);
    memcpy(o.programDirectory, ProgramDirectory, 80);
    memcpy(o.iniFileName, IniFileName, 80);
    memcpy(o.lngFileName, LngFileName, 80);
    o.autoStart = AutoStart;
    o.programDrive = dosProgramDrive();
    o.writesWhileMouseShown = mouseShownWriteCount();
    memcpy(o.browserPath, BrowserPath, 80);
    o.browserDrive =
        BrowserDriveGroup.selectedRadioButton ? BrowserDriveGroup.selectedRadioButton->value : 0;
    o.driveListCount = DriveListCount;
    for (int i = 0; i < DriveListCount && i < 16; i++) {
        o.driveList[i][0] = DriveList[i].drive;
        o.driveList[i][1] = DriveList[i].kind;
    }
    o.dateOrder = DateOrder;
    o.clock24Hour = Clock24Hour;
    o.dateSeparator = DateSeparator;
    o.timeSeparator = TimeSeparator;
}

// The script's screenshot command keeps the screen for the test (its file name is not used).
inline Observation* Observing = nullptr;
inline bool keepScreen(const std::string&) {
    if (Observing) Observing->hasScreen = vgaIndices(Observing->screen);
    return Observing != nullptr;
}

// Runs the program in a child process and brings back what it left.
inline Observation* noting() {
    return Observing;
}
inline void note(int value) {
    Observation* o = noting();
    if (o && o->valueCount < 512) o->values[o->valueCount++] = value;
}

inline Observation runProgram(const RunSetup& run) {
    return runsupport::runForked<Observation>([&](Observation& o) {
        Observing = &o;
        RobotScreenshot = keepScreen;
        std::string output;
        CapturedOutput = &output;
        Machine = MachineConfig();
        Machine.driveKind[0] = run.driveA;
        Machine.driveKind[1] = run.driveB;
        Machine.programDir = programDir();
        Machine.mounts = run.mounts;
        Machine.dosMemoryKilobytes = run.dosMemoryKilobytes;
        Machine.xmsKilobytes = run.xmsKilobytes;
        Machine.mousePresent = run.mouse;
        Machine.cdromDrives = run.cdromDrives;
        if (!run.env.empty()) Machine.env = run.env;
        Machine.countryDateOrder = run.countryDateOrder;
        Machine.countryDateSep = run.countryDateSep;
        Machine.countryTimeSep = run.countryTimeSep;
        Machine.country24Hour = run.country24Hour;
        Machine.diskettes[0] = run.diskettes[0];
        Machine.diskettes[1] = run.diskettes[1];
        Machine.autoloadSingleDiskette = true;
        Machine.fixedClock = true;
        Machine.clockText = "2026-01-15T10:00:00";
        Host.standardOutput = captureOutput;
        std::string message;
        if (!robotParse(run.script, "test", message)) {
            snprintf(o.failure, sizeof o.failure, "%s", message.c_str());
        } else if (!machinePowerOn()) {
            snprintf(o.failure, sizeof o.failure, "power-on: %s", machineError().c_str());
        } else {
            robotStart();
            robotWatchIdle(true);
            Host.poll = robotPoll;
            connectLayers(); // what programMain does first; an entry of a test skips it
            uint8_t code = machineRunProgram(run.entry, run.tail.empty() ? "" : " " + run.tail);
            o.terminated = machineProgramTerminated();
            o.exitCode = robotFinish(code, message);
            snprintf(o.failure, sizeof o.failure, "%s", message.c_str());
            observe(o);
            // the font is the machine's: look while it still runs
            for (size_t i = 0; i < run.find.size() && i < 8 && o.hasScreen; i++)
                if (!findTextOnScreen(o.screen, run.find[i], o.textX[i], o.textY[i]))
                    o.textX[i] = o.textY[i] = -1;
            // the diskettes go back to their files, as at the end of a run of the binary
            if (!run.diskettes[0].empty() || !run.diskettes[1].empty()) machinePowerOff();
        }
        snprintf(o.output, sizeof o.output, "%s", output.c_str());
    });
}

// The colour index at a pixel of the final screen.
inline uint8_t pixel(const Observation& o, int x, int y) {
    return o.screen[y * 640 + x];
}

} // namespace frame
