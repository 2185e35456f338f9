// The headless run's idle end around host programs: a host program that runs is work, however
// quiet, while the bridge looks at the keyboard for it every turn, unless all it does is wait
// for a key; once it has ended, the idle end comes at the prompt or the PAUSE as ever. The machine
// runs in-process with the idle limit shortened, so that a host program of a second outlasts it
// many times over.
#include "host/host.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

constexpr uint64_t Ms = 1000000;
constexpr uint64_t Limit = 200 * Ms;

struct Case {
    const char* name;
    const char* script;      // the robot's, done before the idle watch counts
    const char* commandTail; // the command processor's
    int code;                // the run's exit code
    const char* waitedAt;    // what the idle end's message names; null: no idle end
};

const Case Cases[] = {
    // `sleep 1` runs five times the limit with no output, no key read and no DOS call
    {"AQuietHostProgramIsWorkAndTheRunWaitsForIt", "", " /C sleep 1", 0, nullptr},
    {"AQuietHostProgramsExitCodeIsTheRunsOne", "", " /C sh -c \"sleep 1; exit 4\"", 4, nullptr},
    // a host program that reads the keyboard, itself or under a shell that waits for it, has
    // only the keyboard to wake it: the run ends idle at its question
    {"AHostProgramWaitingForAKeyEndsIdle", "",
     " /C sh -c \"sleep 1; printf 'Your name: '; read x\"", HostExitIdle, "Your name:"},
    {"AHostProgramUnderAShellWaitingForAKeyEndsIdle", "",
     " /C sh -c \"sleep 1; printf 'Type a line: '; cat; echo done\"", HostExitIdle, "Type a line:"},
    {"TheIdleEndComesAtPauseAfterTheHostProgram", "", " /C W", HostExitIdle,
     "Press any key to continue . . ."},
    {"TheIdleEndComesAtThePromptAfterTheHostProgram",
     "wait-text \"C:\\\\>\"\ntype \"sleep 1\"\nkey Enter\n", "", HostExitIdle, "C:\\>"},
};

struct HostProgramIdle : ::testing::TestWithParam<Case> {
    ScratchDir folder{"idle"};
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        std::ofstream(folder / "w.bat", std::ios::binary) << "@ECHO OFF\r\nsleep 1\r\nPAUSE\r\n";
        Machine = MachineConfig();
        Machine.mounts = {{'C', folder.path}};
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }
    void TearDown() override {
        robotWatchIdle(false);
        machinePowerOff();
        Host = HostHooks();
    }
};

TEST_P(HostProgramIdle, EndsAsTheRunShould) {
    const Case& c = GetParam();
    std::string message;
    ASSERT_TRUE(robotParse(c.script, "test", message)) << message;
    robotStart();
    robotWatchIdle(true, Limit);
    Host.poll = robotPoll;
    uint64_t start = pcNow();
    int code = robotFinish(machineRunProgram(commandProcessorMain, c.commandTail), message);
    EXPECT_EQ(code, c.code) << message;
    EXPECT_EQ(robotIdleEnded(), c.waitedAt != nullptr) << message;
    // the virtual clock kept to the host's while the program slept: the run lasted that second
    EXPECT_GE(pcNow() - start, 1000 * Ms);
    if (c.waitedAt) {
        EXPECT_NE(message.find("for 200 ms of virtual time"), std::string::npos) << message;
        EXPECT_NE(message.find("(it waited at the text screen's line \"" + std::string(c.waitedAt) +
                               "\")"),
                  std::string::npos)
            << message;
    } else {
        EXPECT_EQ(message, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostProgramIdle, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

} // namespace
