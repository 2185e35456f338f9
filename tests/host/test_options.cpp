// Host options: each one lands in the machine's configuration, everything that does not begin
// with -- reaches the program untouched and in order, and a bad option is one line on standard
// error with the host's own exit code.
#include "host/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

bool parse(std::vector<std::string> args, std::string& message) {
    args.insert(args.begin(), "floxberg");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parseHostOptions(int(argv.size()), argv.data(), message);
}

// A Greaseweazle's drive is named with a comma ("gw:DEV,drive=b"): the option stays with the
// board it follows, while a list of images splits at every comma.
TEST(HostOptions, AGreaseweazleDrivesOptionStaysWithItsBoard) {
    struct Case {
        const char* option;
        std::vector<std::string> a;
    } cases[] = {
        {"--a=gw:/dev/ttyACM0,drive=b", {"gw:/dev/ttyACM0,drive=b"}},
        {"--a=gw:/dev/ttyACM0", {"gw:/dev/ttyACM0"}},
        {"--a=gw:/dev/ttyACM0,drive=1:ro", {"gw:/dev/ttyACM0,drive=1:ro"}},
        {"--a=x.img,drive=b", {"x.img", "drive=b"}}, // a file of that name after an image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Machine = MachineConfig();
        std::string message;
        ASSERT_TRUE(parse({c.option}, message)) << message;
        EXPECT_EQ(Machine.diskettes[0], c.a);
    }
}

TEST(HostOptions, GoodOptionsFillTheMachineAndTheProgramGetsTheRest) {
    std::string message;
    ASSERT_TRUE(parse({"/AC", "--drive-a=720K", "--drive-b=none", "--a=x.img,y.img:ro",
                       "--b=t.img:new=1.44M", "--mount=e:/tmp", "--env=temp=E:\\", "--xms=1000",
                       "--dos-memory=400", "--clock=2026-12-22T10:00:00", "--country=YMD,.,:,12",
                       "--speed=max", "--headless", "--mouse=none", "/I=MY.INI", "--cdrom=r",
                       "--renderer=opengl", "/S-"},
                      message))
        << message;
    EXPECT_EQ(Machine.driveKind[0], Drive720K);
    EXPECT_EQ(Machine.driveKind[1], DriveNone);
    EXPECT_EQ(Machine.diskettes[0], (std::vector<std::string>{"x.img", "y.img:ro"}));
    EXPECT_EQ(Machine.diskettes[1], (std::vector<std::string>{"t.img:new=1.44M"}));
    bool mounted = false;
    for (auto& m : Machine.mounts) mounted |= m.first == 'E' && m.second == "/tmp";
    EXPECT_TRUE(mounted);
    ASSERT_EQ(Machine.env.size(), 1u);
    EXPECT_EQ(Machine.env[0].first, "TEMP");
    EXPECT_EQ(Machine.env[0].second, "E:\\");
    EXPECT_EQ(Machine.xmsKilobytes, 1000u);
    EXPECT_EQ(Machine.dosMemoryKilobytes, 400u);
    EXPECT_TRUE(Machine.fixedClock);
    EXPECT_EQ(Machine.countryDateOrder, 2);
    EXPECT_EQ(Machine.countryDateSep, '.');
    EXPECT_FALSE(Machine.country24Hour);
    EXPECT_EQ(Options.speed, 0);
    EXPECT_TRUE(Options.headless);
    EXPECT_EQ(Options.renderer, "opengl");
    EXPECT_FALSE(Machine.mousePresent);
    EXPECT_EQ(Machine.cdromDrives, std::vector<char>{'R'});
    EXPECT_EQ(Options.programArguments, (std::vector<std::string>{"/AC", "/I=MY.INI", "/S-"}));
    EXPECT_EQ(commandTailOf(Options.programArguments), " /AC /I=MY.INI /S-");
}

TEST(HostOptions, BadOptionsAreRefusedWithAMessageNamingThem) {
    const char* bad[] = {"--drive-a=1.4M",       "--a=",           "--b=a.img,,b.img",
                         "--mount=C",             "--mount=A:/tmp", "--env=NOVALUE",
                         "--xms=lots",            "--xms=70000",    "--dos-memory=641",
                         "--clock=2026-13-01T00:00:00", "--clock=yesterday",
                         "--country=DMY,-,:,25",  "--speed=0",      "--speed=fast",
                         "--mouse=maybe",         "--script=",      "--screenshot=",
                         "--renderer=",           "--frobnicate"};
    for (const char* option : bad) {
        SCOPED_TRACE(option);
        std::string message;
        EXPECT_FALSE(parse({option}, message));
        EXPECT_NE(message.find(std::string(option).substr(0, 8)), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST(HostOptions, TheBinaryEndsABadOptionWithTheHostsOwnCode) {
    std::string command = std::string(FLOXBERG_BINARY) + " --headless --drive-a=3M 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), HostExitBadOption);
    EXPECT_EQ(out, "floxberg: --drive-a=3M: the drive kind is one of 360K, 720K, 1.2M, 1.44M, "
                   "2.88M, none\n");
}

} // namespace
