// The frame on the virtual PC: the command line's effect on the settings that the INI file also
// sets, the program's folder and file names, the autostart, and the end for a missing drive.
#include "frame_fixture.h"

#include "pc/dos/dos.h"

namespace frame {
namespace {

// A run with the shipped INI changed as given, from a C: folder of its own.
Observation runWithIni(const std::vector<std::pair<int, std::string>>& keys,
                       const std::string& switches, RunSetup run = RunSetup()) {
    TempDir dir;
    writeFile(dir.path + "/T.INI", iniWith(keys));
    run.mounts.push_back({'C', dir.path});
    run.tail = "/I=C:\\T.INI" + (switches.empty() ? "" : " " + switches);
    return runProgram(run);
}

struct SoundSpeedCase {
    const char* switches;
    const char* key121;
    const char* key131;
    uint8_t soundOn, diskSpeed;
};

TEST(CommandLine, SoundAndSpeedSwitchesWinOverTheIniKeys) {
    const SoundSpeedCase cases[] = {
        {"", "1", "0", 1, 3},
        {"", "0", "1", 0, 4},
        {"", "1", "2", 1, 2},
        {"", "1", "7", 1, 3}, // an unknown speed leaves normal
        {"/S-", "1", "0", 0, 3},
        {"/S+", "0", "0", 1, 3},
        {"/s+", "0", "0", 1, 3}, // the letter in either case
        {"/S", "1", "0", 1, 3},  // a bare /S changes nothing
        {"/SX", "0", "0", 0, 3},
        {"/S+ /S-", "1", "0", 0, 3}, // the later switch wins
        {"/+", "1", "1", 1, 2},
        {"/+ /+", "1", "0", 1, 1},
        {"/+ /+ /+ /+", "1", "0", 1, 255}, // eight bits wrap round
        {"/-", "1", "2", 1, 4},
        {"/- /-", "1", "0", 1, 3}, // 5 is the mark of /0 and becomes normal
        {"/0", "1", "1", 1, 3},
        {"/+ /0", "1", "2", 1, 3},
        {"/+ /-", "1", "1", 1, 4},     // back at 3: the INI key applies again
        {"/S- /0 /+", "1", "1", 0, 4}, // 5 less one is no mark: it stays
    };
    for (const SoundSpeedCase& c : cases) {
        SCOPED_TRACE(std::string("switches \"") + c.switches + "\", 121=" + c.key121 +
                     ", 131=" + c.key131);
        Observation o = runWithIni({{121, c.key121}, {131, c.key131}}, c.switches);
        EXPECT_STREQ(o.failure, "");
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.soundOn, c.soundOn);
        EXPECT_EQ(o.diskSpeed, c.diskSpeed);
    }
}

TEST(CommandLine, TheProgramsFolderComesFromItsPathAndNamesTheFiles) {
    RunSetup run;
    Observation o = runProgram(run);
    std::string folder = std::string(1, o.programDrive) + ":\\";
    EXPECT_EQ(text(o.programDirectory), folder);
    EXPECT_EQ(text(o.iniFileName), folder + "FLOXBERG.INI");
    EXPECT_EQ(text(o.lngFileName), folder + "FLOXBERG.LNG");
}

// DOS put no program path behind the environment: the program's folder is the current one.
void withoutProgramPath() {
    uint16_t environment = pcRead16(ProgramPspSegment, 0x2C);
    uint8_t* env = pcMemory(environment, 0);
    int at = 0;
    while (!(env[at] == 0 && env[at + 1] == 0))
        at++;
    env[at + 2] = env[at + 3] = 0; // no strings follow the variables
    programMain();
}

TEST(CommandLine, WithoutAProgramPathTheCurrentFolderIsTheProgramsFolder) {
    TempDir dir;
    RunSetup run;
    run.mounts.push_back({'C', dir.path});
    run.entry = withoutProgramPath;
    run.script = "";
    Observation o = runProgram(run);
    EXPECT_EQ(text(o.programDirectory), "C:\\");
    EXPECT_EQ(text(o.iniFileName), "C:\\FLOXBERG.INI");
    EXPECT_EQ(std::string(o.output), "LNG-File not found.\r\n"); // none in C:
}

TEST(CommandLine, FileSwitchesTakeTheNameAsGivenWithoutTheProgramsFolder) {
    TempDir dir;
    writeFile(dir.path + "/MY.INI", iniWith({{2, "1"}})); // source B:
    writeFile(dir.path + "/MY.LNG", readFile(programDir() + "/FLOXBERG.LNG"));
    RunSetup run;
    run.mounts.push_back({'C', dir.path});
    for (const char* tail : {"/I=MY.INI /L:MY.LNG", "/i=C:\\MY.INI /lXC:\\MY.LNG"}) {
        SCOPED_TRACE(tail);
        run.tail = tail;
        Observation o = runProgram(run);
        EXPECT_EQ(o.exitCode, 0);
        std::string t = tail;
        std::string ini = t.substr(3, t.find(' ') - 3), lng = t.substr(t.find(' ') + 4);
        EXPECT_EQ(text(o.iniFileName), ini);
        EXPECT_EQ(text(o.lngFileName), lng);
        EXPECT_EQ(o.sourceDrive, 1); // the file in the current folder was read
    }
}

TEST(CommandLine, AutostartRunsOnePassOfTheMenuAndEnds) {
    struct Case {
        const char* tail;
        uint8_t autoStart, command;
    } cases[] = {
        {"/AC", 1, 1}, {"/ac", 1, 1}, {"/Ac", 1, 1}, {"/AF", 2, 3}, {"/AX", 2, 3}, {"/A", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        RunSetup run;
        // Nobody touches a key but to leave the copy's prompt for a source diskette or the
        // format's for a target diskette (either ends the program with 255), or to answer the
        // box of a command not built yet.
        bool copy = c.command == MenuCopy, format = c.command == MenuFormat;
        run.script = copy     ? "wait-text \"" + lngText(310) + "\"\nwait 1000\nkey Esc\n"
                     : format ? "wait-text \"" + lngText(311) + "\"\nwait 1000\nkey Esc\n"
                              : std::string("wait-text \"not built yet\"\nwait 1000\nkey Enter\n");
        run.tail = c.tail;
        Observation o = runProgram(run);
        EXPECT_STREQ(o.failure, "");
        EXPECT_EQ(o.exitCode, copy || format ? 255 : 0);
        EXPECT_EQ(o.autoStart, c.autoStart);
        EXPECT_EQ(o.menuCommand, c.command);
    }
}

TEST(StartUp, AMissingDriveEndsInTextModeWithMessage32AndCodeOne) {
    RunSetup run;
    run.driveB = DriveNone;
    run.script = "";
    Observation o = runProgram(run);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(std::string(o.output), lngText(364) + "\r\n");
    EXPECT_EQ(o.videoMode, 0x03); // the mode the program found
    EXPECT_EQ(o.driveTypes[1], DriveTypeNone);
}

} // namespace
} // namespace frame

namespace frame {
namespace {

void snapshotEntry() {
    parseCommandLine();
    initialiseProgram(0);
    probeDriveTypes();
    prepareDriveList();
    readCopyOptions();
    LayoutVariant = LayoutPlain;
    FormatCode = Format720K;
    takeSettingsSnapshot();
    // what a copy does to the settings for its own run
    for (CheckBox& b : OptionBoxes)
        b.checked = 1;
    readCopyOptions();
    SourceDrive = 2;
    TargetDrive = 0;
    LayoutVariant = LayoutPcBackup;
    FormatCode = Format1440K;
    restoreSettingsSnapshot();
    for (CheckBox& b : OptionBoxes)
        note(b.checked);
    note(ReorganiseFiles);
    note(VerifyWrites);
    note(SourceDrive);
    note(TargetDrive);
    note(LayoutVariant);
    note(FormatCode);
    note(SourceDriveGroup.selectedRadioButton->value);
    note(TargetDriveGroup.selectedRadioButton->value);
    note(TargetFormatGroup.selectedRadioButton->value);
    pcTerminate(0);
}

TEST(Settings, TheSnapshotPutsBackWhatACommandChangedForItsRun) {
    RunSetup run;
    run.entry = snapshotEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 20);
    std::string checked;
    for (int i = 0; i < 11; i++)
        checked += char('0' + o.values[i]);
    EXPECT_EQ(checked, "00010101101"); // the shipped INI's options
    EXPECT_EQ(o.values[11], 0);        // ReorganiseFiles
    EXPECT_EQ(o.values[12], 1);        // VerifyWrites
    EXPECT_EQ(o.values[13], 0);        // source A:
    EXPECT_EQ(o.values[14], 1);        // target B:
    EXPECT_EQ(o.values[15], LayoutPlain);
    EXPECT_EQ(o.values[16], Format720K);
    EXPECT_EQ(o.values[17], 1);
    EXPECT_EQ(o.values[18], 2);
    EXPECT_EQ(o.values[19], 5); // 720 KB is item 5
}

} // namespace
} // namespace frame
