// The main loop driven by the keyboard and the mouse: the option pairs, the PCBACKUP layout,
// the target formats each target allows, the name fields and their drive groups, a machine
// without drive B:.
#include "frame_fixture.h"

#include "pc/console/console.h"

namespace frame {
namespace {

// Ring of the main screen: 0 layout, 1 source drive, 2 source name, 3 options, 4 menu,
// 5 target format, 6 target drive, 7 target name. The focus starts on the menu.
enum {
    Layout = 0,
    SourceGroup = 1,
    SourceName = 2,
    Options = 3,
    Menu = 4,
    TargetGroup = 6,
    TargetName = 7
};

// The copy button shows before the labels are drawn and the display comes on.
const char* const Ready = "wait-text \"Copy\"\nwait 1000\n";
const char* const Quit = "key Esc\nkey Esc\n";

Observation runKeys(const std::string& keys, RunSetup run = RunSetup(),
                    const std::vector<std::pair<int, std::string>>& iniKeys = {}) {
    TempDir dir;
    if (!iniKeys.empty()) {
        writeFile(dir.path + "/T.INI", iniWith(iniKeys));
        run.mounts.push_back({'C', dir.path});
        run.tail = "/I=C:\\T.INI";
    }
    run.script = std::string(Ready) + keys + Quit;
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.writesWhileMouseShown, 0u); // every drawing hides the pointer first
    return o;
}

std::string bits(const uint8_t* flags, int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += flags[i] ? '1' : '0';
    return s;
}

TEST(MainLoop, OptionOneImpliesTwoAndFiveImpliesThree) {
    struct Case {
        const char* what;
        const char* keys;    // from the options panel, marker on box 1
        const char* checked; // options 1-11 afterwards
    } cases[] = {
        // the shipped INI: 4, 6, 8, 9 and 11 on
        {"nothing", "", "00010101101"},
        {"1 on turns 2 on", "key Space\n", "11010101101"},
        {"2 off turns 1 off", "key Space\nkey Down\nkey Space\n", "00010101101"},
        {"2 on alone", "key Down\nkey Space\n", "01010101101"},
        {"1 off leaves 2", "key Space\nkey Space\n", "01010101101"},
        {"5 on turns 3 on", "key Down\nkey Down\nkey Down\nkey Down\nkey Space\n", "00111101101"},
        {"3 off turns 5 off",
         "key Down\nkey Down\nkey Down\nkey Down\nkey Space\nkey Up\nkey Up\nkey Space\n",
         "00010101101"},
        {"3 on alone", "key Down\nkey Down\nkey Space\n", "00110101101"},
        {"5 off leaves 3", "key Down\nkey Down\nkey Down\nkey Down\nkey Space\nkey Space\n",
         "00110101101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Observation o = runKeys(std::string("key Shift+Tab\n") + c.keys);
        EXPECT_EQ(o.focused, Options);
        EXPECT_EQ(bits(o.checked, 11), c.checked);
    }
}

TEST(MainLoop, OptionFiveByMouseAlsoTurnsThreeOnAndOffersFormats) {
    // box 5 of the panel at (230 + 18, 18 + 79)
    Observation o = runKeys("click 252 99\n");
    EXPECT_EQ(bits(o.checked, 11), "00111101101");
    EXPECT_EQ(bits(o.formatEnabled, 6), "101111"); // target B: is a 1.44 MB drive
}

TEST(MainLoop, ThePcBackupLayoutDisablesThreeFiveAndTenAndTakesTheSourcesFormat) {
    // chosen on the screen: Shift+Tab three times reaches the layout group
    Observation keyed = runKeys("key Shift+Tab\nkey Shift+Tab\nkey Shift+Tab\nkey Down\n");
    EXPECT_EQ(keyed.focused, Layout);
    EXPECT_EQ(keyed.layoutSelected, 2);
    EXPECT_EQ(keyed.layoutVariant, LayoutPcBackup);
    EXPECT_EQ(bits(keyed.optionEnabled, 11), "11010111101");
    EXPECT_EQ(keyed.formatSelected, 1);

    // from the INI, with options 3 and 5 on and 1.44 MB chosen: the values stay, the format
    // goes back to the source's
    Observation read =
        runKeys("", RunSetup(), {{1, "1"}, {23, "1"}, {25, "1"}, {30, "1"}, {11, "2"}});
    EXPECT_EQ(read.layoutVariant, LayoutPcBackup);
    EXPECT_EQ(bits(read.optionEnabled, 11), "11010111101");
    EXPECT_EQ(bits(read.checked, 11), "00111101111");
    EXPECT_EQ(read.formatSelected, 1);
    EXPECT_EQ(read.formatCode, FormatAsSource);
    EXPECT_EQ(bits(read.formatEnabled, 6), "100000");

    // back to the plain layout: the options come back
    Observation back =
        runKeys("key Shift+Tab\nkey Shift+Tab\nkey Shift+Tab\nkey Up\n", RunSetup(), {{1, "1"}});
    EXPECT_EQ(back.layoutVariant, LayoutPlain);
    EXPECT_EQ(bits(back.optionEnabled, 11), "11111111111");
}

TEST(MainLoop, AFormatOtherThanTheSourcesLocksThePcBackupLayout) {
    Observation o = runKeys("key Shift+Tab\nkey Shift+Tab\nkey Shift+Tab\nkey Down\n", RunSetup(),
                            {{23, "1"}, {25, "1"}, {11, "2"}});
    EXPECT_EQ(o.layoutEnabled[1], 0);
    EXPECT_EQ(o.layoutSelected, 1);
    EXPECT_EQ(o.formatCode, Format1440K);
}

TEST(MainLoop, TheTargetFormatsOfferedFollowTheTargetDriveAndOptionFive) {
    struct Case {
        const char* what;
        DriveKind driveB;
        const char* targetDrive; // INI key 12
        const char* option5;
        const char* enabled; // items as the source, 2.88, 1.44, 1.2 MB, 720, 360 KB
    } cases[] = {
        {"option 5 off", Drive2880K, "1", "0", "100000"},
        {"360 KB drive", Drive360K, "1", "1", "100001"},
        {"720 KB drive", Drive720K, "1", "1", "100011"},
        {"1.2 MB drive", Drive1200K, "1", "1", "101111"},
        {"1.44 MB drive", Drive1440K, "1", "1", "101111"},
        {"2.88 MB drive", Drive2880K, "1", "1", "111111"},
        {"image file", Drive720K, "2", "1", "101111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup run;
        run.driveB = c.driveB;
        Observation o = runKeys("", run, {{12, c.targetDrive}, {23, c.option5}, {25, c.option5}});
        EXPECT_EQ(bits(o.formatEnabled, 6), c.enabled);
    }
}

TEST(MainLoop, ASelectedFormatTheTargetCannotTakeMovesOnToTheNextOffered) {
    RunSetup run;
    run.driveB = Drive720K;
    Observation o = runKeys("", run, {{23, "1"}, {25, "1"}, {11, "2"}}); // 1.44 MB chosen
    EXPECT_EQ(o.formatSelected, 5);
    EXPECT_EQ(o.formatCode, Format720K);

    // a change of target drive does the same: from B: (2.88 MB) to A: (720 KB)
    RunSetup other;
    other.driveA = Drive720K;
    other.driveB = Drive2880K;
    Observation moved = runKeys("key Tab\nkey Tab\nkey Up\n", other,
                                {{23, "1"}, {25, "1"}, {11, "1"}, {71, "1"}}); // 2.88 MB
    EXPECT_EQ(moved.targetDrive, 0);
    EXPECT_EQ(bits(moved.formatEnabled, 6), "100011");
    EXPECT_EQ(moved.formatSelected, 5);
}

TEST(MainLoop, ChoosingTheImageFileTakesTheFocusIntoTheNameField) {
    // source group: Shift+Tab twice from the menu; Up from A: goes round to the image file
    Observation o = runKeys("key Shift+Tab\nkey Shift+Tab\nkey Up\n");
    EXPECT_EQ(o.sourceDrive, 2);
    EXPECT_EQ(o.focused, SourceName);

    // a click into a name field chooses the image file of its group
    Observation clicked = runKeys("click 500 452\n");
    EXPECT_EQ(clicked.targetDrive, 2);
    EXPECT_EQ(clicked.targetSelected, 3);
    EXPECT_EQ(clicked.focused, TargetName);
}

TEST(MainLoop, UpAndDownInANameFieldMoveTheDriveSelectionPastDisabledItems) {
    const char* intoField = "key Shift+Tab\nkey Shift+Tab\nkey Up\n";
    Observation up = runKeys(std::string(intoField) + "key Up\n");
    EXPECT_EQ(up.focused, SourceGroup);
    EXPECT_EQ(up.sourceSelected, 2); // B:
    EXPECT_EQ(up.sourceDrive, 1);

    Observation down = runKeys(std::string(intoField) + "key Down\n");
    EXPECT_EQ(down.focused, SourceGroup);
    EXPECT_EQ(down.sourceDrive, 0); // round to A:

    // without drive B: Up passes over its item to A:
    RunSetup noB;
    noB.driveB = DriveNone;
    Observation skipped = runKeys(std::string(intoField) + "key Up\n", noB, {{12, "2"}, {71, "0"}});
    EXPECT_EQ(skipped.focused, SourceGroup);
    EXPECT_EQ(skipped.sourceSelected, 1);
    EXPECT_EQ(skipped.sourceDrive, 0);
}

TEST(MainLoop, EnterInANameFieldFocusesTheCopyButtonAndStartsNothing) {
    // the menu's current button moved to quit first
    Observation o = runKeys("key Down\nkey Shift+Tab\nkey Shift+Tab\nkey Up\nkey Enter\n");
    EXPECT_EQ(o.focused, Menu);
    EXPECT_EQ(o.menuCommand, 1);
    EXPECT_EQ(o.sourceDrive, 2);
}

// Start-up as the program does it, up to the main loop.
void startUpToTheLoop() {
    parseCommandLine();
    fdcSaveVector();
    initialiseProgram(0);
    probeDriveTypes();
    prepareDriveList();
    drawPanelLabels();
    ExitCode = 0;
    readCopyOptions();
}

void reloadThenToggleEntry() {
    startUpToTheLoop();
    setFocus(&MainMenu, &OptionsPanel);
    moveCheckMarker(&OptionsPanel, OptionsPanel.currentCheckBox, &OptionBoxes[2]);
    mainLoopPass(); // nothing typed
    // a command of that pass (a reloaded INI file) turned options 3 and 5 on
    OptionBoxes[2].checked = OptionBoxes[4].checked = 1;
    keyboardPress(0x39, ' '); // the very next key turns option 3 off again
    mainLoopPass();
    note(OptionBoxes[2].checked);
    note(OptionBoxes[4].checked);
    pcTerminate(0);
}

TEST(MainLoop, AToggleRightAfterACommandChangedTheOptionsStillKeepsThePairs) {
    RunSetup run;
    run.script = "";
    run.entry = reloadThenToggleEntry;
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    ASSERT_EQ(o.valueCount, 2);
    EXPECT_EQ(o.values[0], 0); // option 3 off
    EXPECT_EQ(o.values[1], 0); // takes option 5 with it
}

void copyCountEntry() {
    startUpToTheLoop();
    CopiesThisCommand = 7; // what an earlier copy command left
    AbortRequested = true;
    AutoStart = AutoStartCopy;
    mainLoopPass();
    note(CopiesThisCommand);
    note(AbortRequested);
    pcTerminate(0);
}

TEST(MainLoop, TheCopyCommandStartsWithItsCountAndAbortCleared) {
    RunSetup run;
    run.script = "wait-text \"" + lngText(310) + "\"\nwait 1000\nkey Esc\n";
    run.entry = copyCountEntry;
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    ASSERT_EQ(o.valueCount, 2);
    EXPECT_EQ(o.values[0], 0);
    EXPECT_EQ(o.values[1], 0);
}

TEST(MainLoop, TheQuitButtonEndsWithCodeZero) {
    RunSetup run;
    run.script = std::string(Ready) + "key Down\nkey Enter\n";
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(o.terminated);
}

TEST(MainScreen, WithoutDriveBItsItemsAreGreyAndCannotBeChosen) {
    RunSetup run;
    run.driveB = DriveNone;
    // the target is the image file and formats go to A:; Down from A: skips B:
    Observation o = runKeys("key Shift+Tab\nkey Shift+Tab\nkey Down\nscreenshot \"x\"\n", run,
                            {{12, "2"}, {71, "0"}});
    EXPECT_EQ(bits(o.sourceEnabled, 3), "101");
    EXPECT_EQ(bits(o.targetEnabled, 3), "101");
    EXPECT_EQ(bits(o.formatDriveEnabled, 2), "10");
    EXPECT_EQ(o.sourceDrive, 2);
    ASSERT_TRUE(o.hasScreen);
    // the caption of each B: item in colour 15, the others in colour 0
    std::string b = lngText(23), a = lngText(22);
    for (int group = 0; group < 2; group++) {
        int left = group == 0 ? 16 : 401;
        int captionX = left + 72 + 24, bY = 376 + 26, aY = 376 + 10;
        bool bGrey = false, aBlack = false;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 8 * int(b.size()); x++) {
                if (pixel(o, captionX + x, bY + y) == 15) bGrey = true;
                if (pixel(o, captionX + x, aY + y) == 0) aBlack = true;
                EXPECT_NE(pixel(o, captionX + x, bY + y), 0);
            }
        EXPECT_TRUE(bGrey);
        EXPECT_TRUE(aBlack);
    }
}

} // namespace
} // namespace frame

namespace frame {
namespace {

TEST(MainScreen, TheLabelsSitAtTheirPlaces) {
    struct Label {
        int key;
        int left, width; // width 0: at left
        int y;
    } labels[] = {{1, 12, 231, 239}, {31, 396, 232, 239}, {10, 24, 0, 272}, {20, 24, 0, 384}};
    RunSetup run;
    run.script = std::string(Ready) + "screenshot \"x\"\n" + Quit;
    for (const Label& l : labels)
        run.find.push_back(lngText(l.key));
    Observation o = runProgram(run);
    ASSERT_TRUE(o.hasScreen);
    for (int i = 0; i < 4; i++) {
        const Label& l = labels[i];
        int length = int(run.find[i].size());
        SCOPED_TRACE(run.find[i]);
        EXPECT_EQ(o.textX[i], l.width ? l.left + (l.width - 8 * length) / 2 : l.left);
        EXPECT_EQ(o.textY[i], l.y);
    }
}

} // namespace
} // namespace frame

namespace frame {
namespace {

TEST(MainScreen, TheBrowsersDriveListNamesEachDriveByItsKind) {
    TempDir c, d;
    RunSetup run;
    run.driveB = Drive1200K;
    run.mounts = {{'C', c.path}, {'D', d.path}};
    run.cdromDrives = {'D'};
    Observation o = runKeys("", run);
    ASSERT_GE(o.driveListCount, 5);
    const uint8_t expected[4][2] = {
        {1, DriveKind35}, {2, DriveKind525}, {3, DriveKindFixed}, {4, DriveKindCdRom}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(o.driveList[i][0], expected[i][0]) << i;
        EXPECT_EQ(o.driveList[i][1], expected[i][1]) << i;
    }
    // the program's own folder is a drive of its own, a plain local one
    EXPECT_EQ(o.driveList[o.driveListCount - 1][0], o.programDrive - 'A' + 1);
    EXPECT_EQ(o.driveList[o.driveListCount - 1][1], DriveKindFixed);

    RunSetup noB;
    noB.driveB = DriveNone;
    Observation without = runKeys("", noB, {{12, "2"}, {71, "0"}});
    EXPECT_EQ(without.driveList[0][0], 1);
    EXPECT_EQ(without.driveList[1][0], 3); // B: is not listed
}

TEST(MainScreen, TheNationalFormatsComeFromTheCountryInformation) {
    RunSetup run;
    run.countryDateOrder = 2;
    run.countryDateSep = '.';
    run.countryTimeSep = '.';
    run.country24Hour = false;
    Observation o = runKeys("", run);
    EXPECT_EQ(o.dateOrder, 2);
    EXPECT_EQ(o.clock24Hour, 0);
    EXPECT_EQ(o.dateSeparator, '.');
    EXPECT_EQ(o.timeSeparator, '.');
}

} // namespace
} // namespace frame

namespace frame {
namespace {

TEST(MainScreen, TheBrowserStartsInTheIniFilesFolderIfItStillExists) {
    struct Case {
        const char* key50;
        const char* path; // afterwards
        int driveItem;    // the browser's drive group: position in the list (A:, B:, C:, D:)
    } cases[] = {
        {"C:\\GAMES\\", "C:\\GAMES", 3},
        {"D:\\", "D:", 4},
        {"\\GAMES", "C:\\GAMES", 3}, // the current drive is put in front
        {"D:", "D:", 4},             // that drive's current folder, its root here
        {"C:\\NOWHERE", "C:", 3},    // gone: the current folder instead
        {":", "C:", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key50);
        TempDir cDir, dDir;
        ASSERT_EQ(system(("mkdir '" + cDir.path + "/GAMES' '" + dDir.path + "/WORK'").c_str()), 0);
        RunSetup run;
        run.mounts = {{'D', dDir.path}};
        TempDir ini;
        writeFile(ini.path + "/T.INI", iniWith({{50, c.key50}}));
        run.mounts.push_back({'E', ini.path});
        run.mounts.push_back({'C', cDir.path});
        run.tail = "/I=E:\\T.INI";
        run.script = std::string(Ready) + Quit;
        Observation o = runProgram(run);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(text(o.browserPath), c.path);
        EXPECT_EQ(o.browserDrive, c.driveItem);
    }
}

} // namespace
} // namespace frame
