// The command assignment in whole runs: a program's path with "%f" on the third button, an empty
// caption, a command line cut to 79 characters, and Esc right away.
#include "browser_fixture.h"

using namespace browserrun;

namespace {

struct Assign : ::testing::Test {
    TempDir dir;
    RunSetup setup;
    void SetUp() override {
        shell("mkdir -p " + inQuotes(dir / "host/TOOLS") + " " + inQuotes(dir / "cfg"));
        writeFile(dir / "host/TOOLS/VIEW.EXE", "MZ");
        writeFile(dir / "host/DISK1.IMG", "x");
        setup.mounts = {{'C', dir / "host"}, {'E', dir / "cfg"}};
        writeFile(dir / "cfg/T.INI", iniWith({{50, "C:\\TOOLS\\"}, {45, "*.*"}}));
        setup.tail = "/I=E:\\T.INI";
    }
    // Opens the browser in C:\TOOLS and the assignment for VIEW.EXE, then the script.
    Result go(const std::string& script) {
        setup.script = std::string(OpenBrowser) + "key Down\nkey Enter\nwait-text \"" +
                       lngText(270) + "\" 5000\nwait 500\n" + script;
        Result r = run(setup);
        EXPECT_STREQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.writesWhileMouseShown, 0u);
        return r;
    }
};

// Button n of the dialog (the focus is on button 1 when it opens), then the confirmation.
std::string assignTo(int n) {
    return keys("Right", n - 1) + "key Enter\nwait-text \"" + lngText(319) +
           "\" 5000\nwait 1000\nkey Enter\nwait-text \"" + lngText(270) + "\" 5000\nwait 500\n";
}

TEST_F(Assign, AViewerOnTheThirdButtonRunsOnTheCurrentFile) {
    Result r = go("key Shift+Tab\nkey Shift+Tab\ntype \" %f\"\nkey Tab\ntype \"VIEW\"\nkey Tab\n" +
                  assignTo(3) +
                  "screenshot v\nkey Esc\nwait 500\n"
                  // back to C:\ by the parent entry, DISK1.IMG, the third command button
                  "key Up\nkey Enter\nwait 500\nkey Down\nscreenshot v\nclick 320 450\nwait 500\n" +
                  LeaveAll);
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_STREQ(r.views[0].commands[2], "C:\\TOOLS\\VIEW.EXE %f");
    EXPECT_STREQ(r.views[0].captions[2], "VIEW");
    EXPECT_STREQ(r.views[0].focus, "assign:2") << "the dialog again for further buttons";
    EXPECT_STREQ(r.views[1].path, "C:");
    EXPECT_TRUE(shows(r.views[1], "VIEW")) << "the browser's third button";
    ASSERT_EQ(r.ranCount, 1);
    EXPECT_STREQ(r.ranArguments[0], "/C C:\\TOOLS\\VIEW.EXE C:\\DISK1.IMG");
    // the other entries as the INI file has them
    EXPECT_STREQ(r.views[0].commands[0], "DIR %d");
    EXPECT_EQ(r.views[0].captions[0], lngText(200));
}

TEST_F(Assign, AnEmptyCaptionGivesTheButtonAnEmptyCaption) {
    Result r = go(assignTo(1) + "screenshot v\nkey Esc\nwait 500\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].commands[0], "C:\\TOOLS\\VIEW.EXE");
    EXPECT_STREQ(r.views[0].captions[0], "");
    EXPECT_FALSE(shows(r.views[0], lngText(200)));
}

TEST_F(Assign, ACommandLineIsCutTo79Characters) {
    // the field takes 80 characters: the path and 63 more; further ones go nowhere
    Result r = go("key Shift+Tab\nkey Shift+Tab\ntype \"" + std::string(70, 'x') +
                  "\"\nscreenshot v\nkey Tab\nkey Tab\n" + assignTo(2) +
                  "screenshot v\nkey Esc\nwait 500\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_EQ(strlen(r.views[0].assignCommand), 80u);
    std::string stored = r.views[1].commands[1];
    EXPECT_EQ(stored.size(), 79u);
    EXPECT_EQ(stored, "C:\\TOOLS\\VIEW.EXE" + std::string(62, 'x'));
}

TEST_F(Assign, EscRightAwayChangesNothing) {
    Result r = go("key Esc\nwait 500\nscreenshot v\n" + std::string(LeaveAll));
    ASSERT_EQ(r.viewCount, 1);
    const char* shipped[5] = {"DIR %d", "CKSUM %f %W", "DIR %p %W", "TYPE %f %W", "MD5SUM %f %W"};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(r.views[0].commands[i], shipped[i]);
        EXPECT_EQ(r.views[0].captions[i], lngText(200 + i));
    }
    EXPECT_STREQ(r.views[0].focus, "browser:2") << "back where it was in the browser";
    EXPECT_EQ(r.ranCount, 0);
}

} // namespace
