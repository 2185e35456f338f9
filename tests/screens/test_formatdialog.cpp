// The format dialog driven by the robot through the whole program: which items it lets the user
// choose as the drive, the layout and the mode change, how it opens with stored settings, and
// how it is left. Each "screenshot" of a script notes the dialog's state.
#include "tests/app/frame_fixture.h"

#include <string>

namespace frame {
namespace {

// One noted state of the dialog: the enabled items of each group as strings of 0 and 1 (in
// item order), the selected values, option 5, and what the dialog made of them.
struct DialogState {
    std::string formats, modes, layouts;
    int format, mode, layout;
    int skewEnabled, formatCode, layoutVariant, formatDrive;
};
constexpr int StateValues = 10;

int bitsOf(const RadioButton* items, int n) {
    int b = 0;
    for (int i = 0; i < n; i++)
        if (items[i].enabled) b |= 1 << i;
    return b;
}
std::string bitString(int b, int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += (b >> i) & 1 ? '1' : '0';
    return s;
}
int selected(const DialogElement& e) {
    return e.selectedRadioButton ? e.selectedRadioButton->value : 0;
}

bool noteDialog(const std::string&) {
    note(bitsOf(FormatFormatButtons, 5));
    note(selected(FormatFormatGroup));
    note(bitsOf(FormatModeButtons, 4));
    note(selected(FormatModeGroup));
    note(bitsOf(FormatLayoutButtons, 2));
    note(selected(FormatLayoutGroup));
    note(FormatOptionBoxes[FormatOptionSkewed - 1].enabled);
    note(FormatCode);
    note(LayoutVariant);
    note(FormatDrive);
    return keepScreen("");
}

void dialogEntry() {
    RobotScreenshot = noteDialog;
    programMain();
}

std::vector<DialogState> statesOf(const Observation& o) {
    std::vector<DialogState> out;
    for (int i = 0; i + StateValues <= o.valueCount; i += StateValues) {
        const int* v = o.values + i;
        out.push_back({bitString(v[0], 5), bitString(v[2], 4), bitString(v[4], 2), v[1], v[3], v[5],
                       v[6], v[7], v[8], v[9]});
    }
    return out;
}

// Where the robot clicks: the items of the dialog's groups, its buttons, the menu's format
// button.
std::string clickAt(int x, int y) {
    return "click " + std::to_string(x) + " " + std::to_string(y) + "\nwait 500\n";
}
std::string layoutItem(int i) {
    return clickAt(110, 264 + 10 + 16 * (i - 1) + 6);
}
std::string modeItem(int i) {
    return clickAt(110, 376 + 10 + 16 * (i - 1) + 6);
}
std::string formatItem(int i) {
    return clickAt(495, 264 + 10 + 16 * (i - 1) + 6);
}
std::string driveItem(int i) {
    return clickAt(495, 376 + 10 + 16 * (i - 1) + 6);
}
std::string optionItem(int i) {
    return clickAt(280, 18 + 21 * i + 6);
}
const std::string Open =
    "wait-text \"Copy\"\nwait 1000\n" + clickAt(320, 326) + "wait-text \"Leave\"\nwait 500\n";
const std::string Look = "screenshot \"x\"\n";
const std::string LeaveAndQuit = clickAt(320, 304) + "key Esc\nkey Esc\n";

struct Drives {
    DriveKind a = Drive1440K, b = Drive1440K;
    std::vector<std::pair<int, std::string>> ini; // 71 format drive, 73 format, 75 layout, 77 mode
};

std::vector<DialogState> runDialog(const Drives& s, const std::string& steps) {
    TempDir dir;
    RunSetup run;
    run.driveA = s.a;
    run.driveB = s.b;
    run.entry = dialogEntry;
    writeFile(dir.path + "/T.INI", iniWith(s.ini));
    run.mounts.push_back({'C', dir.path});
    run.tail = "/I=C:\\T.INI";
    run.script = Open + steps + LeaveAndQuit;
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.writesWhileMouseShown, 0u);
    return statesOf(o);
}

// --- the formats a drive can lay ------------------------------------------------------------

TEST(FormatDialog, EachDriveOffersTheFormatsItCanLayInEachLayout) {
    struct Case {
        DriveKind kind;
        const char* plain;    // items 2.88, 1.44, 1.2, 720, 360
        const char* pcBackup; // after choosing PCBACKUP
        int plainSelected, pcBackupSelected;
    } cases[] = {
        {Drive360K, "00001", "00001", 5, 5},  {Drive720K, "00011", "00010", 4, 4},
        {Drive1200K, "01111", "00101", 2, 3}, {Drive1440K, "01111", "01010", 2, 2},
        {Drive2880K, "11111", "01010", 2, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.plain);
        Drives s;
        s.b = k.kind;
        // full format, 1.44 MB stored, plain
        s.ini = {{71, "1"}, {73, "2"}, {75, "0"}, {77, "2"}};
        auto states = runDialog(s, Look + layoutItem(2) + Look + layoutItem(1) + Look);
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[0].formats, k.plain);
        EXPECT_EQ(states[0].format, k.plainSelected);
        EXPECT_EQ(states[1].formats, k.pcBackup);
        EXPECT_EQ(states[1].format, k.pcBackupSelected);
        EXPECT_EQ(states[1].modes, "0011") << "PCBACKUP greys check and quick erase";
        EXPECT_EQ(states[1].skewEnabled, 0);
        EXPECT_EQ(states[1].layoutVariant, LayoutPcBackup);
        EXPECT_EQ(states[2].modes, "1111");
        EXPECT_EQ(states[2].skewEnabled, 1);
        EXPECT_EQ(states[2].layoutVariant, LayoutPlain);
        static const int Codes[6] = {0,           Format2880K, Format1440K,
                                     Format1200K, Format720K,  Format360K};
        EXPECT_EQ(states[0].formatCode, Codes[states[0].format]);
    }
}

// --- the constraints between the groups -----------------------------------------------------

TEST(FormatDialog, TheGroupsKeepEachOtherConsistent) {
    struct Case {
        const char* what;
        Drives setup;
        std::string steps;
        std::vector<DialogState> expected; // only the fields named in check
    };
    // formats, modes, layouts, format, mode, layout, skew, code, variant, drive
    Drives b360;
    b360.b = Drive360K;
    b360.ini = {{71, "1"}, {73, "5"}, {75, "0"}, {77, "0"}};
    Drives b288;
    b288.b = Drive2880K;
    b288.ini = {{71, "1"}, {73, "1"}, {75, "0"}, {77, "2"}};
    Drives storedPcBackupCheck;
    storedPcBackupCheck.ini = {{71, "1"}, {73, "2"}, {75, "1"}, {77, "0"}};
    Drives fullPlain;
    fullPlain.ini = {{71, "1"}, {73, "2"}, {75, "0"}, {77, "2"}, {90, "0"}};
    Drives twoDrives;
    twoDrives.a = Drive720K;
    twoDrives.ini = {{71, "1"}, {73, "2"}, {75, "0"}, {77, "2"}};
    Case cases[] = {
        {"a 360 KB drive in mode 1 offers 360 KB; mode 2 greys every format and option 5",
         b360,
         Look + modeItem(2) + Look,
         {{"00001", "1111", "10", 5, 1, 1, 1, Format360K, LayoutPlain, 1},
          {"00000", "1111", "10", 5, 2, 1, 0, Format360K, LayoutPlain, 1}}},
        {"PCBACKUP cannot be chosen in mode 1 or 2; in mode 3 it greys modes 1, 2, option 5 and "
         "on a 2.88 MB drive the 2.88, 1.2 and 360 KB formats",
         b288,
         modeItem(1) + layoutItem(2) + Look + modeItem(3) + layoutItem(2) + Look,
         {{"11111", "1111", "10", 1, 1, 1, 1, Format2880K, LayoutPlain, 1},
          {"01010", "0011", "11", 2, 3, 2, 0, Format1440K, LayoutPcBackup, 1}}},
        {"a stored PCBACKUP layout with a stored mode 1 opens in mode 3",
         storedPcBackupCheck,
         Look,
         {{"01010", "0011", "11", 2, 3, 2, 0, Format1440K, LayoutPcBackup, 1}}},
        {"option 5 greys PCBACKUP once the list is used; mode 3 enables it again",
         fullPlain,
         Look + optionItem(5) + Look + modeItem(3) + Look,
         {{"01111", "1111", "11", 2, 3, 1, 1, Format1440K, LayoutPlain, 1},
          {"01111", "1111", "10", 2, 3, 1, 1, Format1440K, LayoutPlain, 1},
          {"01111", "1111", "11", 2, 3, 1, 1, Format1440K, LayoutPlain, 1}}},
        {"another format drive offers its own formats; the selection moves to the first it has",
         twoDrives,
         Look + driveItem(1) + Look + formatItem(2) + driveItem(2) + Look,
         {{"01111", "1111", "11", 2, 3, 1, 1, Format1440K, LayoutPlain, 1},
          {"00011", "1111", "11", 4, 3, 1, 1, Format720K, LayoutPlain, 0},
          {"01111", "1111", "11", 4, 3, 1, 1, Format720K, LayoutPlain, 1}}},
        {"the quick modes grey every format item, whatever the drive",
         fullPlain,
         modeItem(4) + Look + modeItem(1) + Look,
         {{"00000", "1111", "11", 2, 4, 1, 0, Format1440K, LayoutPlain, 1},
          {"01111", "1111", "10", 2, 1, 1, 1, Format1440K, LayoutPlain, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto states = runDialog(k.setup, k.steps);
        ASSERT_EQ(states.size(), k.expected.size());
        for (size_t i = 0; i < states.size(); i++) {
            SCOPED_TRACE(i);
            const DialogState &got = states[i], &want = k.expected[i];
            EXPECT_EQ(got.formats, want.formats);
            EXPECT_EQ(got.modes, want.modes);
            EXPECT_EQ(got.layouts, want.layouts);
            EXPECT_EQ(got.format, want.format);
            EXPECT_EQ(got.mode, want.mode);
            EXPECT_EQ(got.layout, want.layout);
            EXPECT_EQ(got.skewEnabled, want.skewEnabled);
            EXPECT_EQ(got.formatCode, want.formatCode);
            EXPECT_EQ(got.layoutVariant, want.layoutVariant);
            EXPECT_EQ(got.formatDrive, want.formatDrive);
        }
    }
}

// --- leaving --------------------------------------------------------------------------------

TEST(FormatDialog, EscLeavesWithoutFormattingAndOneMoreEscEndsTheProgram) {
    TempDir dir;
    RunSetup run;
    run.entry = dialogEntry;
    run.script = Open + "key Esc\nwait 1000\nscreenshot \"x\"\nkey Esc\nexpect-exit 0\n";
    uint8_t before[640 * 480];
    {
        RunSetup plain;
        plain.script = "wait-text \"Copy\"\nwait 1500\nscreenshot \"x\"\nkey Esc\nkey Esc\n";
        Observation o = runProgram(plain);
        ASSERT_TRUE(o.hasScreen);
        memcpy(before, o.screen, sizeof before);
    }
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(o.terminated);
    ASSERT_TRUE(o.hasScreen);
    // the main screen as it was (but for the menu, where the format button now has the focus),
    // and the settings the dialog changed for itself put back
    int differing = 0;
    for (int i = 0; i < 640 * 480; i++) {
        int x = i % 640, y = i / 640;
        bool menu = x >= 248 && x < 392 && y >= 222 && y < 440;
        if (!menu && o.screen[i] != before[i]) differing++;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(o.formatCode, FormatAsSource);
    EXPECT_EQ(o.layoutVariant, LayoutPlain);
    EXPECT_EQ(o.targetDrive, 1);
}

} // namespace
} // namespace frame

namespace frame {
namespace {

// --- formatting from the dialog -------------------------------------------------------------

void dialogWithCommandEntry() {
    RobotScreenshot = noteDialog;
    programMain();
}

TEST(FormatDialog, AfterAFormatAndItsCommandTheDialogAndThenTheMainScreenAreAsBefore) {
    TempDir dir;
    uint8_t mainScreen[640 * 480];
    {
        RunSetup plain;
        plain.driveB = Drive360K;
        plain.script = Open + Look + "key Esc\nwait 1000\nscreenshot \"x\"\nkey Esc\n";
        plain.entry = dialogEntry;
        Observation o = runProgram(plain);
        ASSERT_TRUE(o.hasScreen);
        memcpy(mainScreen, o.screen, sizeof mainScreen);
    }
    RunSetup run;
    run.driveB = Drive360K;
    run.diskettes[1] = {dir.path + "/f.img:new=360K"};
    run.entry = dialogWithCommandEntry;
    writeFile(dir.path + "/T.INI", iniWith({{71, "1"},
                                            {73, "5"},
                                            {75, "0"},
                                            {77, "2"},
                                            {84, "55"},
                                            {86, "0"},
                                            {87, "0"},
                                            {88, "1"},
                                            {89, "0"},
                                            {91, "0"}}));
    run.mounts.push_back({'C', dir.path});
    run.tail = "/I=C:\\T.INI";
    // the autoloader answers the prompt
    run.script = Open + Look + clickAt(320, 252) + "wait 60000\n" + Look + "key Esc\nwait 1000\n" +
                 Look + "key Esc\n";
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    EXPECT_EQ(o.exitCode, 0);
    ASSERT_TRUE(o.hasScreen);
    // the command (slot 1 of the shipped INI, a DIR of %d) ran once, on the formatted diskette
    std::string output = o.output;
    size_t first = output.find("Directory of B:\\");
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find("Directory of B:\\", first + 1), std::string::npos) << output;
    EXPECT_NE(output.find("Volume in drive B is DISK01"), std::string::npos) << output;
    int differing = 0;
    for (int i = 0; i < 640 * 480; i++) {
        int x = i % 640, y = i / 640;
        bool menu = x >= 248 && x < 392 && y >= 222 && y < 440;
        if (!menu && o.screen[i] != mainScreen[i]) differing++;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(o.targetDrive, 1);
    EXPECT_EQ(o.sourceDrive, 0);
    EXPECT_EQ(o.formatCode, FormatAsSource);
    EXPECT_EQ(o.checked[OptionFormatTarget - 1], 1) << "the main screen's options put back";
}

} // namespace
} // namespace frame
