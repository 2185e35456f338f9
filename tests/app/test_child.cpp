// Child programs: what the program hands back before the command processor runs, what it shows
// on the text screen, when it waits, and what it takes again afterwards.
#include "frame_fixture.h"

#include "pc/console/console.h"

namespace frame {
namespace {

// A start-up to the main loop, as programMain makes it.
void startUp() {
    initChildRunner();
    parseCommandLine();
    fdcSaveVector();
    initialiseProgram(0);
    probeDriveTypes();
    prepareDriveList();
    drawPanelLabels();
}

uint8_t* lengthPrefixed(uint8_t* to, const char* text) {
    to[0] = uint8_t(strlen(text));
    memcpy(to + 1, text, to[0]);
    return to;
}

struct ChildCase {
    const char* what;
    const char* display;
    const char* arguments;
    const char* shown; // on the text screen while the child runs
    const char* notShown;
    bool waits; // for a key after the child ended
};
const ChildCase* Current = nullptr;

void childEntry() {
    startUp();
    uint8_t display[80], arguments[80];
    uint64_t before = pcNowMicros();
    runThroughCommandProcessor(lengthPrefixed(display, Current->display),
                               lengthPrefixed(arguments, Current->arguments), 1);
    note(int((pcNowMicros() - before) / 1000000)); // seconds it took
    note(ChildResult);
    note(vgaMode());
    pcTerminate(0);
}

TEST(Child, TheDisplayTextTheWaitAndTheCommandTail) {
    const ChildCase cases[] = {
        {"%W in the arguments waits and leaves the display text", "LIST %W", "/C PAUSE %W", "LIST",
         "%W", true},
        {"%W in the display text alone stays and does not wait", "SHOW %W", "/C PAUSE", "SHOW %W",
         nullptr, false},
        {"a lower-case %w is no wait", "X %w", "/C PAUSE %w", "X %w", nullptr, false},
        // the wait says what it waits for; the first key ends it
        {"%W after a command that does not pause says so", "VER %W", "/C VER %W",
         "Press any key to continue", "%W", false},
    };
    for (const ChildCase& c : cases) {
        SCOPED_TRACE(c.what);
        Current = &c;
        RunSetup run;
        // The robot keeps the text screen while the child pauses, ends the pause with a key and
        // gives a second key late: a program that waits for one afterwards ends only then.
        run.script = "wait-text \"Press any key\"\nscreenshot \"kept\"\nkey Space\nwait 8000\n"
                     "key Space\n";
        run.entry = childEntry;
        run.find = {c.shown};
        if (c.notShown) run.find.push_back(c.notShown);
        Observation o = runProgram(run);
        ASSERT_EQ(o.valueCount, 3) << o.failure;
        EXPECT_EQ(o.values[1], 0) << "the command processor ran";
        EXPECT_EQ(o.values[2], 0x12) << "the graphics mode is back";
        EXPECT_GE(o.textX[0], 0) << c.shown;
        EXPECT_EQ(o.textX[0], 0) << "the display text starts the screen's first line";
        if (c.notShown) {
            EXPECT_LT(o.textX[1], 0) << c.notShown;
        }
        if (c.waits) {
            EXPECT_GE(o.values[0], 8);
        } else {
            EXPECT_LT(o.values[0], 8);
        }
    }
}

void failedStartEntry() {
    startUp();
    uint8_t display[80], arguments[80];
    runThroughCommandProcessor(lengthPrefixed(display, "TRY"), lengthPrefixed(arguments, "/C VER"),
                               1);
    note(ChildResult);
    note(vgaMode());
    pcTerminate(0);
}

TEST(Child, ACommandProcessorThatCannotRunIsReportedAndAClickGoesOn) {
    RunSetup run;
    run.env = {{"COMSPEC", "C:\\NOWHERE.COM"}};
    run.script = "wait-text \"Could not execute COMMAND.COM\"\nscreenshot \"kept\"\nwait 1000\n"
                 "click 100 100\n";
    run.entry = failedStartEntry;
    run.find = {"Could not execute COMMAND.COM", "TRY"};
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 2) << o.failure;
    EXPECT_EQ(o.values[0], -1);
    EXPECT_EQ(o.values[1], 0x12);
    EXPECT_EQ(o.textX[0], 0);
    EXPECT_EQ(o.textY[0], 2 * 16) << "after the display text and an empty line";
    EXPECT_EQ(o.textY[1], 0);
}

void captionsEntry() {
    startUp();
    // captions as the command assignment leaves them: the user's, not the language file's
    static const uint8_t Mine[5][10] = {"\x05MYCMD",
                                        "\x01"
                                        "2",
                                        "\x00",
                                        "\x08"
                                        "EIGHTCHR",
                                        "\x03"
                                        "ZIP"};
    for (int i = 0; i < 5; i++)
        BrowserCommandButtons[i].caption = Mine[i];
    bool hadXms = XmsAvailable;
    uint16_t block = StoreBlock;
    uint8_t display[80], arguments[80];
    runThroughCommandProcessor(lengthPrefixed(display, "KEEP"),
                               lengthPrefixed(arguments, "/C PAUSE"), 1);
    for (int i = 0; i < 5; i++) {
        Caption c = BrowserCommandButtons[i].caption;
        note(c[0] == Mine[i][0] && memcmp(c + 1, Mine[i] + 1, c[0]) == 0);
    }
    note(hadXms);
    note(XmsAvailable);
    note(StoreBlock != 0 && block != 0);
    note(FocusedElement == &MainMenu);
    note(ChildResult);
    pcTerminate(0);
}

TEST(Child, TheProgramTakesItsResourcesAgainAndKeepsTheCaptionsTheUserChanged) {
    RunSetup run;
    run.script = "wait-text \"Press any key\"\nscreenshot \"kept\"\nkey Space\n";
    run.entry = captionsEntry;
    run.find = {"KEEP"};
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 10) << o.failure;
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(o.values[i], 1) << "caption " << i + 1;
    EXPECT_EQ(o.values[5], 1) << "extended memory was held";
    EXPECT_EQ(o.values[6], 1) << "and is held again";
    EXPECT_EQ(o.values[7], 1) << "the memory block is taken again";
    EXPECT_EQ(o.values[8], 1) << "the focus is the menu's again";
    EXPECT_EQ(o.values[9], 0) << "the command processor ran";
    EXPECT_EQ(o.textY[0], 0);
}

void keepsXmsEntry() {
    startUp();
    uint16_t handle = XmsHandle;
    uint8_t display[80], arguments[80];
    runThroughCommandProcessor(lengthPrefixed(display, "COPYING"),
                               lengthPrefixed(arguments, "/C VER"), 3);
    note(XmsAvailable);
    note(XmsHandle == handle);
    pcTerminate(0);
}

TEST(Child, AfterACopysCommandTheExtendedMemoryOfTheCopyIsStillItsOwn) {
    RunSetup run;
    run.script = "";
    run.entry = keepsXmsEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 2) << o.failure;
    EXPECT_EQ(o.values[0], 1);
    EXPECT_EQ(o.values[1], 1) << "mode 3 keeps the very block, contents and all";
}

} // namespace
} // namespace frame
