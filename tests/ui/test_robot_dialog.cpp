// The whole dialog driven by the script robot, as a headless run drives the program: the robot
// types, presses keys and clicks between poll points, reads the screen back and checks it.
#include "pc/floppy/floppy.h"
#include "tests/support/scratch.h"
#include "toolkit_fixture.h"

#include <unistd.h>

using namespace toolkit;

namespace {

// What the dialog's loop saw, step by step.
std::vector<std::string> Log;
// machineRunProgram takes a plain function with no argument, so dialogLoop reaches the fixture
// through this pointer; run() sets it before the program starts.
Toolkit* Dialog = nullptr;

// The program under test. Each pass polls, takes one dialog step and logs what that step
// activated, so Log keeps the order of events. A quit request ends the program with code 7, the
// value the scripts name in expect-exit.
void dialogLoop() {
    while (robotActive()) {
        pcPoll();
        dialogStep();
        if (ActivatedElement == &Dialog->buttonGroup)
            Log.push_back("button " + std::to_string(Dialog->buttonGroup.currentButton->command));
        if (ActivatedElement == &Dialog->fieldElement)
            Log.push_back("field " + str(Dialog->field.text));
        if (ActivatedElement == &Dialog->listElement)
            Log.push_back("list " + str(Dialog->list.currentEntry->text));
        if (QuitRequested) {
            Log.push_back("quit");
            pcTerminate(7);
        }
    }
}

// Takes the place of followTimeline, which SetUp installed as the poll hook, so it has to call
// that too or queued mouse states would never be applied.
void robotAndTimeline() {
    robotPoll();
    followTimeline();
}

} // namespace

struct RobotDialog : Toolkit {
    // Plays one script against dialogLoop. The result is the program's own exit code if the script
    // held, or HostExitScriptFailed with the reason in message. Log starts empty on each call but
    // QuitRequested is not reset, so a test that calls this twice clears it in between.
    int run(const char* script, std::string& message) {
        EXPECT_TRUE(robotParse(script, "test", message)) << message;
        Log.clear();
        Dialog = this;
        robotStart();
        Host.poll = robotAndTimeline;
        uint8_t code = machineRunProgram(dialogLoop, "");
        return robotFinish(code, message);
    }
};

TEST_F(RobotDialog, AScriptWorksTheDialogAndReadsItBack) {
    std::string message;
    // The list starts at y 180 with 16-pixel rows, so y 213 is 33 pixels down, in the third row:
    // Entry 03. The point 544, 412 lies in the second button, which covers x 504 to 583 and y 400
    // to 424 and has command 2.
    int code = run("# fill the field, pick a list entry, press Cancel\n"
                   "type \"abc\"\n"
                   "key Enter\n"
                   "expect-text \"abc\"\n"
                   "key Tab\n"
                   "key Down\n"
                   "wait 500\n"
                   "click 60 213\n"
                   "click 60 213\n"
                   "wait-text \"Entry 03\" 1000\n"
                   "click 544 412\n"
                   "key Esc\n"
                   "key Esc\n"
                   "expect-exit 7\n",
                   message);
    EXPECT_EQ(code, 7) << message;
    EXPECT_EQ(message, "");
    std::vector<std::string> want = {"field abc", "list Entry 03", "button 2", "quit"};
    EXPECT_EQ(Log, want);
    // Tab went from the field to the radio group, and Down passed over radios[1], which
    // buildDialog disables.
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[2]);
}

TEST_F(RobotDialog, AMissingTextFailsTheRunNamingTheText) {
    std::string message;
    int code = run("wait-text \"Nowhere\" 200\ntype \"x\"\n", message);
    EXPECT_EQ(code, HostExitScriptFailed);
    EXPECT_NE(message.find("line 1"), std::string::npos) << message;
    EXPECT_NE(message.find("\"Nowhere\""), std::string::npos) << message;
    EXPECT_EQ(str(field.text), "") << "nothing after the failure runs";
}

TEST_F(RobotDialog, AWrongExitCodeOrAnEarlyEndFailsTheRun) {
    std::string message;
    // dialogLoop ends with 7 whatever the script expects, so the mismatch shows up only when
    // robotFinish compares the codes.
    EXPECT_EQ(run("key Esc\nkey Esc\nexpect-exit 3\n", message), HostExitScriptFailed);
    EXPECT_NE(message.find("exit code 7, not 3"), std::string::npos) << message;
    QuitRequested = 0;
    // The second Esc ends the program while the type line is still waiting, and the message names
    // that line.
    EXPECT_EQ(run("key Esc\nkey Esc\ntype \"more\"\n", message), HostExitScriptFailed);
    EXPECT_NE(message.find("line 3"), std::string::npos) << message;
}

TEST_F(RobotDialog, AProgramThatOnlyWaitsForInputEndsIdleAfter300Seconds) {
    std::string message;
    robotWatchIdle(true);
    Host.portAccess = nullptr;
    uint64_t start = pcNow();
    // The script ends at expect-exit; the dialog then waits for input that never comes.
    EXPECT_TRUE(robotParse("type \"a\"\nexpect-exit 0\n", "test", message));
    robotStart();
    robotWatchIdle(true);
    Host.poll = robotAndTimeline;
    // A static member of a local struct serves as a plain function pointer while staying next to
    // its test. This loop never terminates by itself, so only the idle watch can end the run.
    struct Waiting {
        static void loop() {
            for (;;) {
                pcPoll();
                dialogStep();
            }
        }
    };
    uint8_t code = machineRunProgram(Waiting::loop, "");
    EXPECT_EQ(robotFinish(code, message), HostExitIdle);
    // Times are virtual nanoseconds. The two seconds of slack above 300 leave room for the typing
    // that comes before the idle wait.
    EXPECT_GE(pcNow() - start, 300ull * 1000 * Ms);
    EXPECT_LT(pcNow() - start, 302ull * 1000 * Ms);
    EXPECT_NE(message.find("300 s"), std::string::npos);
    EXPECT_EQ(str(field.text), "a");
    // TearDown leaves the idle watch alone, so the test switches it off for those that follow.
    robotWatchIdle(false);
}

TEST_F(RobotDialog, AProgramAtWorkOrAScriptStillGoingIsNeverIdle) {
    std::string message;
    // Polling the floppy controller is work: 400 s of it, then the program ends by itself.
    EXPECT_TRUE(robotParse("expect-exit 5\n", "test", message));
    robotStart();
    robotWatchIdle(true);
    Host.poll = robotAndTimeline;
    struct Working {
        static void loop() {
            // 400 s is chosen to exceed the 300 s idle limit; without the port reads the run could
            // end as idle instead of with code 5.
            uint64_t end = pcNow() + 400ull * 1000 * Ms;
            while (pcNow() < end) {
                pcIn8(0x3F4);
                pcPoll();
                dialogStep();
            }
            pcTerminate(5);
        }
    };
    EXPECT_EQ(robotFinish(machineRunProgram(Working::loop, ""), message), 5) << message;
    // A script that waits 400 s is still going; the idle time counts from its end.
    EXPECT_TRUE(robotParse("wait 400000\nexpect-exit 0\n", "test", message));
    robotStart();
    robotWatchIdle(true);
    uint64_t start = pcNow();
    struct Waiting {
        static void loop() {
            for (;;) {
                pcPoll();
                dialogStep();
            }
        }
    };
    EXPECT_EQ(robotFinish(machineRunProgram(Waiting::loop, ""), message), HostExitIdle);
    // 400 s of scripted waiting plus the 300 s idle limit.
    EXPECT_GE(pcNow() - start, 700ull * 1000 * Ms);
    robotWatchIdle(false);
}

TEST_F(RobotDialog, InsertAndEjectWorkTheDrivesAndABadDisketteFailsTheRun) {
    std::string message;
    ScratchDir scratch("robot");
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;
    std::string blank = dir + "/b.img";
    static bool seen[3];
    seen[0] = seen[1] = seen[2] = false;
    std::string script = "eject a\nwait 10\ninsert b " + blank +
                         ":new=720K\nwait 10\neject b\nwait 10\n"
                         "insert a " +
                         dir + "/missing.img\nwait 10\n";
    EXPECT_TRUE(robotParse(script, "test", message));
    robotStart();
    Host.poll = robotAndTimeline;
    struct Watching {
        static void loop() {
            for (;;) {
                pcPoll();
                if (!DriveDiskette[0]) seen[0] = true;
                if (DriveDiskette[1]) seen[1] = true;
                if (seen[1] && !DriveDiskette[1]) seen[2] = true;
            }
        }
    };
    int code = robotFinish(machineRunProgram(Watching::loop, ""), message);
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]) << "the new blank went into B:";
    EXPECT_TRUE(seen[2]) << "and came out again";
    EXPECT_EQ(code, HostExitScriptFailed);
    EXPECT_NE(message.find("line 7"), std::string::npos) << message;
    EXPECT_NE(message.find("missing.img"), std::string::npos) << message;
}

TEST_F(RobotDialog, AScreenshotIsAPngOfTheScreen) {
    std::string message;
    ScratchDir scratch("shot");
    ASSERT_FALSE(scratch.path.empty());
    std::string shot = scratch / "s.png";
    RobotScreenshot = writeScreenshot;
    int code =
        run(("type \"ab\"\nscreenshot " + shot + "\nkey Esc\nkey Esc\nexpect-exit 7\n").c_str(),
            message);
    EXPECT_EQ(code, 7) << message;
    FILE* f = fopen(shot.c_str(), "rb");
    ASSERT_TRUE(f);
    unsigned char head[8] = {};
    EXPECT_EQ(fread(head, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(head[1], 'P');
    EXPECT_EQ(head[2], 'N');
    EXPECT_EQ(head[3], 'G');
    RobotScreenshot = nullptr;
}

// Parsing alone needs no machine, hence a plain TEST without the fixture.
TEST(RobotScript, BadLinesAreRefusedWithTheirNumber) {
    // Several sit just past a limit: x 640 on a screen 640 wide, exit code 256 where a byte ends
    // at 255. The last one puts a command after expect-exit, which has to come last.
    const char* bad[] = {"wait",
                         "wait x",
                         "wait-text Nowhere",
                         "key Hyper+Q",
                         "type \"abc",
                         "click 640 10",
                         "press 10",
                         "insert c x.img",
                         "eject",
                         "expect-exit 256",
                         "frobnicate",
                         "expect-text \"  \"",
                         "expect-exit 0\nwait 1"};
    for (const char* b : bad) {
        std::string message;
        std::string script = std::string("# a comment\n\n") + b + "\n";
        EXPECT_FALSE(robotParse(script, "s.txt", message)) << b;
        EXPECT_NE(message.find("s.txt line"), std::string::npos) << message;
    }
    std::string message;
    // The accepted counterparts, with the far corner 639, 479, escaped quotes inside a text and a
    // character of two UTF-8 bytes.
    EXPECT_TRUE(robotParse("wait 10\nwait-text \"A \\\"B\\\"\" 20\nkey Shift+Tab\nkey F10\n"
                           "key Alt+X\ntype \"x y\"\nclick 639 479\npress 1 2\nrelease\nmove 3 4\n"
                           "insert a d.img\neject b\nscreenshot s.png\nexpect-text \"\xC2\xBB\"\n"
                           "expect-exit 0\n",
                           "s.txt", message))
        << message;
}
