// Whole runs of the program on the virtual PC for the browser and its dialogs, each in a child
// process of its own, driven by a robot script. Every "screenshot" of the script notes what the
// screens hold at that moment (the browser's path and list, the focus, the command list and
// its captions, the name fields, the settings dialog's names) with the screen itself; the
// child sends the notes back. The command processor is a recorder: what the browser's
// command buttons would run is noted instead of run.
#pragma once

#include "tests/support/forked.h"
#include "tests/support/scratch.h"
#include "tests/support/ini.h"
#include "app/app.h"
#include "browse/browse.h"
#include "config/config.h"
#include "disk/disk.h"
#include "host/host.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/console/console.h"
#include "screens/screens.h"
#include "ui/controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace browserrun {

constexpr int MaxLines = 24;

struct View {
    char path[84] = {};
    int entries = 0, names = 0, current = -1, top = -1;
    char lines[MaxLines][48] = {};
    char currentLine[48] = {};
    // the focused element: "browser:N" (index in BrowserElements), "assign:N", "settings:N",
    // "main:N", "box" or "?"
    char focus[32] = {};
    char commands[5][84] = {};
    char captions[5][12] = {};
    char sourceName[160] = {}, targetName[160] = {};
    char assignCommand[84] = {}, assignCaption[12] = {};
    char iniField[84] = {}, lngField[84] = {}, iniName[84] = {}, lngName[84] = {};
    char message[8][44] = {}; // messages 1, 7, 17, 26, 35, 61, 67, 72 as the texts are now
    uint8_t checked[11] = {};
    uint8_t exitCode = 0;
    char imageName[16] = {}, imageDescription[84] = {}, targetImageName[84] = {};
    uint16_t dosError = 0;
    uint8_t screen[640 * 480] = {};
};

constexpr int MaxViews = 8;

struct Result {
    int exitCode = -1;
    char failure[240] = {};
    int viewCount = 0;
    View views[MaxViews];
    int ranCount = 0;
    char ranText[6][100] = {}, ranArguments[6][100] = {};
    uint8_t ranMode[6] = {};
    uint64_t writesWhileMouseShown = 0;
    char output[1024] = {};
};

inline std::string str(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p) + 1, p[0]);
}

inline void copyText(char* to, size_t room, const uint8_t* from) {
    std::string s = from ? str(from) : "";
    snprintf(to, room, "%s", s.c_str());
}

inline Result* Noting = nullptr;

inline std::string focusName() {
    auto in = [](DialogElement* ring, int n) {
        for (int i = 0; i < n; i++)
            if (FocusedElement == &ring[i]) return i;
        return -1;
    };
    char s[32];
    int i;
    if ((i = in(BrowserElements, 7)) >= 0)
        snprintf(s, sizeof s, "browser:%d", i);
    else if ((i = in(AssignElements, 3)) >= 0)
        snprintf(s, sizeof s, "assign:%d", i);
    else if ((i = in(SettingsElements, 3)) >= 0)
        snprintf(s, sizeof s, "settings:%d", i);
    else if ((i = in(ImageInfoElements, 3)) >= 0)
        snprintf(s, sizeof s, "info:%d", i);
    else if ((i = in(MainScreenElements, 8)) >= 0)
        snprintf(s, sizeof s, "main:%d", i);
    else if (FocusedElement == &MessageBoxElement)
        snprintf(s, sizeof s, "box");
    else
        snprintf(s, sizeof s, "?");
    return s;
}

inline bool noteView(const std::string&) {
    Result* r = Noting;
    if (!r || r->viewCount >= MaxViews) return false;
    View& v = r->views[r->viewCount++];
    copyText(v.path, sizeof v.path, BrowserPath);
    v.entries = BrowserEntryCount;
    v.names = BrowserNamesCount;
    int i = 0;
    for (BrowserEntry* e = BrowserFirstEntry; e;
         e = reinterpret_cast<BrowserEntry*>(e->list.next)) {
        if (i < MaxLines) copyText(v.lines[i], sizeof v.lines[i], e->list.text);
        if (&e->list == BrowserList.currentEntry) v.current = i;
        if (&e->list == BrowserList.topEntry) v.top = i;
        i++;
    }
    if (BrowserList.currentEntry)
        copyText(v.currentLine, sizeof v.currentLine, BrowserList.currentEntry->text);
    snprintf(v.focus, sizeof v.focus, "%s", focusName().c_str());
    for (int k = 0; k < 5; k++) {
        copyText(v.commands[k], sizeof v.commands[k], CommandSlots[k]);
        copyText(v.captions[k], sizeof v.captions[k], BrowserCommandButtons[k].caption);
    }
    copyText(v.sourceName, sizeof v.sourceName, SourceNameField.text);
    copyText(v.targetName, sizeof v.targetName, TargetNameField.text);
    copyText(v.assignCommand, sizeof v.assignCommand, AssignCommandField.text);
    copyText(v.assignCaption, sizeof v.assignCaption, AssignCaptionField.text);
    copyText(v.iniField, sizeof v.iniField, SettingsIniField.text);
    copyText(v.lngField, sizeof v.lngField, SettingsLngField.text);
    copyText(v.iniName, sizeof v.iniName, IniFileName);
    copyText(v.lngName, sizeof v.lngName, LngFileName);
    const int messages[8] = {1, 7, 17, 26, 35, 61, 67, 72};
    for (int k = 0; k < 8; k++)
        copyText(v.message[k], sizeof v.message[k], messageText(messages[k]));
    for (int k = 0; k < 11; k++)
        v.checked[k] = OptionBoxes[k].checked;
    v.exitCode = ExitCode;
    copyText(v.imageName, sizeof v.imageName, ImageNameField.text);
    copyText(v.imageDescription, sizeof v.imageDescription, ImageDescriptionField.text);
    copyText(v.targetImageName, sizeof v.targetImageName, TargetImageName);
    v.dosError = DosLastError;
    vgaIndices(v.screen);
    return true;
}

inline void recordCommand(const uint8_t* text, const uint8_t* arguments, uint8_t mode) {
    Result* r = Noting;
    if (!r || r->ranCount >= 6) return;
    copyText(r->ranText[r->ranCount], sizeof r->ranText[0], text);
    copyText(r->ranArguments[r->ranCount], sizeof r->ranArguments[0], arguments);
    r->ranMode[r->ranCount] = mode;
    r->ranCount++;
}

// The recorder goes in at every poll point: the program's start connects the real runner first.
inline bool Recording = true;
inline void pollWithRecorder() {
    if (Recording) Frame.runThroughCommandProcessor = recordCommand;
    robotPoll();
}

inline std::string* Output = nullptr;
inline void captureOutput(const char* text, uint32_t length) {
    if (Output) Output->append(text, length);
}

struct RunSetup {
    std::string script;
    std::string tail; // the DOS command line
    std::vector<std::pair<char, std::string>> mounts;
    std::string disketteA;
    uint32_t dosMemoryKilobytes = 512;
    uint8_t countryDateOrder = 1;
    bool country24Hour = true;
    bool recordCommands = true;
    void (*beforeRun)() = nullptr; // after power-on, before the program starts
    ProgramEntry entry = programMain;
};

inline std::string programDir() {
    return FLOXBERG_PROGRAM_DIR;
}

inline Result run(const RunSetup& s) {
    return runsupport::runForked<Result>([&](Result& r) {
        Noting = &r;
        Recording = s.recordCommands;
        RobotScreenshot = noteView;
        std::string output;
        Output = &output;
        Machine = MachineConfig();
        Machine.programDir = programDir();
        Machine.mounts = s.mounts;
        if (!s.disketteA.empty()) Machine.diskettes[0] = {s.disketteA};
        Machine.dosMemoryKilobytes = s.dosMemoryKilobytes;
        Machine.countryDateOrder = s.countryDateOrder;
        Machine.country24Hour = s.country24Hour;
        Machine.fixedClock = true;
        Machine.clockText = "2026-01-15T10:00:00";
        Host.standardOutput = captureOutput;
        std::string message;
        if (!robotParse(s.script, "test", message)) {
            snprintf(r.failure, sizeof r.failure, "%s", message.c_str());
        } else if (!machinePowerOn()) {
            snprintf(r.failure, sizeof r.failure, "power-on: %s", machineError().c_str());
        } else {
            if (s.beforeRun) s.beforeRun();
            robotStart();
            robotWatchIdle(true);
            Host.poll = pollWithRecorder;
            uint8_t code = machineRunProgram(s.entry, s.tail.empty() ? "" : " " + s.tail);
            r.exitCode = robotFinish(code, message);
            snprintf(r.failure, sizeof r.failure, "%s", message.c_str());
            r.writesWhileMouseShown = mouseShownWriteCount();
            machinePowerOff();
        }
        snprintf(r.output, sizeof r.output, "%s", output.c_str());
    });
}

// Whether a text shows on a view's screen. The look-up reads the machine's font: the test's
// own process powers a machine on once for it.
inline bool shows(const View& v, const std::string& text) {
    static bool fontLoaded = false;
    if (!fontLoaded) {
        Machine = MachineConfig();
        Machine.mounts = {{'C', "/tmp"}};
        fontLoaded = machinePowerOn();
        EXPECT_TRUE(fontLoaded) << machineError();
    }
    int x, y;
    return findTextOnScreen(v.screen, text, x, y);
}

// --- files and tools --------------------------------------------------------------------------

inline std::string inQuotes(const std::string& s) {
    return "'" + s + "'";
}
inline int shell(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str());
}
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}
inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct TempDir : ScratchDir {
    TempDir() : ScratchDir("browser") {}
};

// The shipped INI with some keys given other values ("key=value" lines replaced).
inline std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    return runsupport::iniWithKeys(readFile(programDir() + "/FLOXBERG.INI"), keys);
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

// --- scripts ----------------------------------------------------------------------------------

// The main screen is up; the browser is opened with the menu's Browse button.
inline const char* const OpenBrowser = "wait-text \"Copy\"\nwait 500\nclick 320 358\n"
                                       "wait-text \"Filter\" 5000\nwait 500\n";
// Leaving the browser with Esc, then the program with one more Esc.
inline const char* const LeaveAll = "key Esc\nwait 500\nkey Esc\nexpect-exit 0\n";

inline std::string keys(const std::string& key, int times) {
    std::string s;
    for (int i = 0; i < times; i++)
        s += "key " + key + "\n";
    return s;
}

} // namespace browserrun

namespace browserrun {

// A 1.44 MB image made by mtools: mformat, then each command ("mmd ::X", "mcopy FILE ::Y")
// run on the image.
inline bool makeDiskette(const std::string& image, const std::vector<std::string>& commands,
                         const char* label = "MYDISK", const char* serial = "1234ABCD") {
    if (shell("mformat -C -f 1440 -v " + std::string(label) + " -N " + serial + " -i " +
              inQuotes(image) + " ::") != 0)
        return false;
    for (const std::string& c : commands) {
        size_t space = c.find(' ');
        if (shell(c.substr(0, space) + " -i " + inQuotes(image) + c.substr(space)) != 0)
            return false;
    }
    return true;
}

} // namespace browserrun

namespace browserrun {

// An image file of a raw disk image: the header (every table entry 1, flags 02h), a plain
// record of each cylinder, and a description trailer when one is given.
inline bool makeImageFile(const std::string& raw, const std::string& out,
                          const char* description = nullptr) {
    std::string disk = readFile(raw);
    if (disk.size() < 512) return false;
    size_t cylinderBytes = size_t(uint8_t(disk[0x18])) * 1024;
    std::string image(85, '\x01');
    image += char(0x02);
    for (size_t at = 0; at + cylinderBytes <= disk.size(); at += cylinderBytes) {
        image += char(cylinderBytes & 0xFF);
        image += char(cylinderBytes >> 8);
        image += disk.substr(at, cylinderBytes);
    }
    if (description) {
        image[85] = char(0x06);
        image += description;
        image += char(strlen(description));
    }
    writeFile(out, image);
    return true;
}

} // namespace browserrun
