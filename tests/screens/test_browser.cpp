// The directory browser in whole runs: opening on an empty root, the parent entry and the way
// back from a subdirectory, a program that opens the command assignment, the filter field,
// deleting, taking a file as an image name, the command buttons, DOS refusing the list's memory
// and the drive header with its label, sizes and serial number in both forms of INT 25h.
#include "browser_fixture.h"

using namespace browserrun;

namespace {

// Ring of the browser: 0 filter, 1 drives, 2 list, 3 sort, 4 direction, 5 actions, 6 commands.
const char* const FocusFilter = "browser:0";
const char* const FocusList = "browser:2";

struct Browser : ::testing::Test {
    TempDir dir;
    RunSetup setup;
    void SetUp() override {
        shell("mkdir -p " + inQuotes(dir / "host") + " " + inQuotes(dir / "cfg"));
        setup.mounts = {{'C', dir / "host"}, {'E', dir / "cfg"}};
    }
    std::string host(const std::string& name) { return dir / ("host/" + name); }
    void ini(const std::vector<std::pair<int, std::string>>& keys) {
        writeFile(dir / "cfg/T.INI", iniWith(keys));
        setup.tail = "/I=E:\\T.INI";
    }
    Result go(const std::string& script, int exitCode = 0) {
        setup.script = std::string(OpenBrowser) + script;
        Result r = run(setup);
        EXPECT_STREQ(r.failure, "");
        EXPECT_EQ(r.exitCode, exitCode);
        EXPECT_EQ(r.writesWhileMouseShown, 0u); // every drawing hides the pointer first
        return r;
    }
};

TEST_F(Browser, AnEmptyRootShowsNoNamesAndKeepsTheFocusOnTheFilter) {
    ASSERT_TRUE(makeDiskette(dir / "a.img", {}));
    setup.disketteA = dir / "a.img";
    ini({{50, "A:\\"}});
    Result r = go(std::string("screenshot v\n") + LeaveAll);
    ASSERT_EQ(r.viewCount, 1);
    const View& v = r.views[0];
    EXPECT_STREQ(v.path, "A:");
    EXPECT_EQ(v.entries, 0);
    EXPECT_STREQ(v.focus, FocusFilter);
    EXPECT_TRUE(shows(v, "0 " + lngText(173)));
    EXPECT_TRUE(shows(v, "A:\\"));
}

TEST_F(Browser, TheParentLeadsBackToTheDirectoryWeCameFromAsTheCurrentEntry) {
    writeFile(dir / "x", "x");
    std::vector<std::string> mtools = {"mmd ::GAMES", "mmd ::GAMES/OLD",
                                       "mcopy " + inQuotes(dir / "x") + " ::GAMES/OLD/X.IMG"};
    // enough directories before OLD that it lies beyond the last row
    for (int i = 0; i < 24; i++)
        mtools.push_back("mmd ::GAMES/D" + std::to_string(10 + i));
    ASSERT_TRUE(makeDiskette(dir / "a.img", mtools));
    setup.disketteA = dir / "a.img";
    ini({{50, "A:\\GAMES\\OLD\\"}, {45, "*.*"}});
    Result r = go("screenshot v\nkey Enter\nwait 500\nscreenshot v\nkey Home\n" + keys("Up", 30) +
                  "key Enter\nwait 500\nscreenshot v\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 3);
    const View& old = r.views[0];
    EXPECT_STREQ(old.path, "A:\\GAMES\\OLD");
    EXPECT_EQ(std::string(old.lines[0]).substr(0, 2), "..");
    EXPECT_EQ(old.names, 1);
    EXPECT_TRUE(shows(old, "1 " + lngText(173)));

    const View& games = r.views[1];
    EXPECT_STREQ(games.path, "A:\\GAMES");
    EXPECT_EQ(std::string(games.currentLine).substr(0, 12), "OLD         ");
    EXPECT_EQ(games.current, 25); // "..", D10 ... D33, OLD
    EXPECT_EQ(games.top, 25 - 17) << "scrolled so that OLD is on the last row";
    EXPECT_STREQ(games.focus, FocusList);

    const View& root = r.views[2];
    EXPECT_STREQ(root.path, "A:");
    EXPECT_EQ(std::string(root.currentLine).substr(0, 5), "GAMES");
}

TEST_F(Browser, APathTheConfigurationGivesInLowerCaseOrRelativeIsTakenAsDosHasIt) {
    shell("mkdir -p " + inQuotes(host("SUB/OLD")));
    writeFile(host("SUB/OLD/X.IMG"), "x");
    for (const char* given : {"c:\\sub\\old\\", "SUB\\OLD\\"}) {
        SCOPED_TRACE(given);
        ini({{50, given}, {45, "*.*"}});
        Result r = go("screenshot v\nkey Enter\nwait 500\nscreenshot v\n" + std::string(LeaveAll));
        ASSERT_EQ(r.viewCount, 2);
        EXPECT_STREQ(r.views[0].path, "C:\\SUB\\OLD");
        EXPECT_STREQ(r.views[1].path, "C:\\SUB");
        EXPECT_EQ(std::string(r.views[1].currentLine).substr(0, 12), "OLD         ")
            << "the directory we came from";
    }
}

TEST_F(Browser, AProgramOpensTheCommandAssignmentAndDoesNotRun) {
    writeFile(host("SETUP.EXE"), "MZ");
    ini({{50, "C:\\"}, {45, "*.*"}});
    Result r = go("key Enter\nwait-text \"" + lngText(270) +
                  "\" 5000\nwait 500\nscreenshot v\nkey Esc\nwait 500\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].focus, "assign:2");
    EXPECT_STREQ(r.views[0].assignCommand, "C:\\SETUP.EXE");
    EXPECT_EQ(r.ranCount, 0);
}

TEST_F(Browser, TheFilterFieldListsAgainAndHandsTheFocusToTheList) {
    for (const char* n : {"A.IMG", "B.TXT", "README"})
        writeFile(host(n), "x");
    ini({{50, "C:\\"}, {45, "*.IMG"}});
    Result r =
        go("screenshot v\nkey Shift+Tab\nkey Shift+Tab\n" + keys("Backspace", 8) +
           "type \"*.\"\nkey Enter\nwait 500\nscreenshot v\nkey Shift+Tab\nkey Shift+Tab\n" +
           keys("Backspace", 2) + "type \"*.ZIP\"\nkey Enter\nwait 500\nscreenshot v\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 3);
    EXPECT_EQ(r.views[0].entries, 1);
    EXPECT_EQ(std::string(r.views[0].lines[0]).substr(0, 12), "A        IMG");
    EXPECT_EQ(r.views[1].entries, 1);
    EXPECT_EQ(std::string(r.views[1].lines[0]).substr(0, 12), "README      ");
    EXPECT_STREQ(r.views[1].focus, FocusList);
    EXPECT_EQ(r.views[2].entries, 0);
    EXPECT_STREQ(r.views[2].focus, FocusFilter) << "an empty list keeps the focus";
}

TEST_F(Browser, DeletingAFileAsksFirstAndAnswersCancelKeepIt) {
    for (const char* n : {"A.IMG", "B.IMG", "C.IMG"})
        writeFile(host(n), "x");
    chmod(host("B.IMG").c_str(), 0444); // read-only: the attributes are cleared first
    ini({{50, "C:\\"}});
    std::string toDelete = "key Down\nkey Tab\nkey Tab\nkey Tab\nkey Enter\nwait-text \"" +
                           lngText(315) + "\" 5000\nwait 1000\nscreenshot v\n";
    Result r = go(toDelete +
                  "key Esc\nwait 500\nscreenshot v\nkey Shift+Tab\nkey Shift+Tab\n"
                  "key Shift+Tab\n" +
                  toDelete.substr(9) + "key Enter\nwait 500\nscreenshot v\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 4);
    EXPECT_TRUE(shows(r.views[0], "C:B.IMG"));
    EXPECT_EQ(r.views[1].entries, 3) << "Esc deletes nothing";
    EXPECT_TRUE(shows(r.views[2], "C:B.IMG"));
    EXPECT_EQ(r.views[3].entries, 2);
    // the header still shows the drive's free space after the delete
    EXPECT_TRUE(shows(r.views[1], lngText(172)));
    EXPECT_TRUE(shows(r.views[3], lngText(172)));
    EXPECT_FALSE(exists(host("B.IMG")));
    EXPECT_TRUE(exists(host("A.IMG")));
    EXPECT_TRUE(exists(host("C.IMG")));
}

TEST_F(Browser, TheHeaderShowsTheFreeSpaceLeftAfterADelete) {
    writeFile(dir / "big", std::string(200000, 'x'));
    ASSERT_TRUE(makeDiskette(dir / "a.img", {"mcopy " + inQuotes(dir / "big") + " ::BIG.IMG"}));
    setup.disketteA = dir / "a.img";
    ini({{50, "A:\\"}});
    std::string toDelete = "key Down\nkey Tab\nkey Tab\nkey Tab\nkey Enter\nwait-text \"" +
                           lngText(315) + "\" 5000\nwait 1000\n";
    Result r = go("wait 1000\nscreenshot v\n" + toDelete.substr(9) + "key Enter\nwait 3000\n" +
                  "screenshot v\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_EQ(r.views[1].entries, 0);
    // 2,847 free clusters of 512 bytes on an empty 1.44 MB diskette, 391 fewer with the file
    EXPECT_TRUE(shows(r.views[0], "1228 " + lngText(172)));
    EXPECT_TRUE(shows(r.views[1], "1423 " + lngText(172)));
}

TEST_F(Browser, TakingAFileAsSourceOrTargetWritesItsPathInLowerCase) {
    shell("mkdir -p " + inQuotes(host("IMAGES")));
    writeFile(host("IMAGES/DISK1.IMG"), "x");
    ini({{50, "C:\\IMAGES\\"}});
    // the file, then the parent entry ("..")
    Result r =
        go("key Down\nclick 568 359\nwait 300\nclick 160 148\nwait 300\nclick 568 389\nwait 300\n"
           "screenshot v\nkey Esc\nwait 500\nscreenshot v\nkey Esc\nexpect-exit 0\n");
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_STREQ(r.views[0].sourceName, "c:\\images\\disk1.img");
    EXPECT_STREQ(r.views[0].targetName, "c:\\images\\") << "a directory gives the path alone";
    EXPECT_TRUE(shows(r.views[1], "c:\\images\\disk1.img")) << "the field drawn on leaving";
}

TEST_F(Browser, TheCommandButtonsRunTheirLinesWithDrivePathAndFileSubstituted) {
    shell("mkdir -p " + inQuotes(host("SUB/DEEPER")));
    for (const char* n : {"A.IMG", "DISK1.IMG"})
        writeFile(host("SUB/" + std::string(n)), "x");
    ini({{50, "C:\\SUB\\"},
         {55, "dir %d"},
         {56, "cksum %f"},
         {57, "dir %p"},
         {58, "two %f %f %d"},
         {59, ""}});
    // ".." DEEPER A.IMG DISK1.IMG: the last is current
    std::string s = keys("Down", 3) + "screenshot v\n";
    for (int x : {160, 240, 320, 400, 480})
        s += "click " + std::to_string(x) + " 450\nwait 300\n";
    s += "screenshot v\nclick 160 148\nwait 300\nclick 240 450\nwait 300\n";
    Result r = go(s + LeaveAll);
    ASSERT_EQ(r.ranCount, 5) << "the empty fifth entry runs nothing";
    EXPECT_STREQ(r.ranArguments[0], "/C DIR C:");
    EXPECT_STREQ(r.ranArguments[1], "/C CKSUM C:\\SUB\\DISK1.IMG");
    EXPECT_STREQ(r.ranArguments[2], "/C DIR C:\\SUB");
    EXPECT_STREQ(r.ranArguments[3], "/C TWO C:\\SUB\\DISK1.IMG %F C:");
    EXPECT_STREQ(r.ranText[1], "CKSUM C:\\SUB\\DISK1.IMG");
    EXPECT_EQ(r.ranMode[0], 1);
    // with the parent current there is no file: %f stays
    EXPECT_STREQ(r.ranArguments[4], "/C CKSUM %F");
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_EQ(r.views[0].current, 3);
    EXPECT_EQ(r.views[1].current, 3) << "the position comes back after each command";
    EXPECT_EQ(r.views[1].entries, 4);
}

TEST_F(Browser, DosRefusingTheListsMemoryIsToldWithMessage35AndTheListStaysUsable) {
    for (int i = 0; i < 1000; i++) {
        char n[16];
        snprintf(n, sizeof n, "F%03d.IMG", i);
        writeFile(host(n), "x");
    }
    ini({{50, "C:\\"}, {41, "4"}}); // in the directory's order
    setup.dosMemoryKilobytes = 290; // the program's block leaves room for a few hundred
    setup.script = std::string("wait-text \"Copy\"\nwait 500\nclick 320 358\nwait-text \"") +
                   lngText(367) + "\" 5000\nwait 1000\nkey Enter\nwait 500\nkey End\n" +
                   keys("Down", 3) + "screenshot v\n" +
                   "key Esc\nwait 500\nkey Esc\nexpect-exit 35\n";
    Result r = run(setup);
    EXPECT_STREQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 35); // the last message shown
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_GT(r.views[0].entries, 10);
    EXPECT_LT(r.views[0].entries, 1000);
    EXPECT_EQ(r.views[0].current, 3);
    EXPECT_EQ(std::string(r.views[0].lines[0]).substr(0, 4), "F000");
}

// --- the drive header -----------------------------------------------------------------------

TEST_F(Browser, TheHeaderShowsLabelSizesCountAndSerialOfADiskette) {
    writeFile(dir / "x", std::string(5000, 'x'));
    ASSERT_TRUE(makeDiskette(dir / "a.img", {"mcopy " + inQuotes(dir / "x") + " ::BIG.IMG"},
                             "MYDISK", "1234ABCD"));
    ASSERT_TRUE(makeDiskette(dir / "zero.img", {}, "NOSERIAL", "00000000"));
    setup.disketteA = dir / "a.img";
    ini({{50, "C:\\"}});
    // drive A: is item 1 of the drive group; the second diskette goes in before choosing again
    Result r = go("click 70 195\nwait 500\nscreenshot v\neject a\ninsert a " + (dir / "zero.img") +
                  "\nclick 70 195\nwait 500\nscreenshot v\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 2);
    const View& v = r.views[0];
    EXPECT_STREQ(v.path, "A:");
    EXPECT_TRUE(shows(v, "MYDISK"));
    EXPECT_TRUE(shows(v, "1423 " + lngText(171))); // 2847 clusters of 512 bytes
    EXPECT_TRUE(shows(v, "1418 " + lngText(172))); // 5000 bytes take ten of them
    EXPECT_TRUE(shows(v, "1 " + lngText(173)));
    EXPECT_TRUE(shows(v, "1234-ABCD"));
    EXPECT_TRUE(shows(r.views[1], "NOSERIAL"));
    EXPECT_TRUE(shows(r.views[1], "0000-0000"));
    EXPECT_FALSE(shows(r.views[1], "1234-ABCD"));
}

// The host folder is a disk of more than 65,535 sectors: its first sector is asked for with
// the large-disk packet. Here that read is answered with a boot sector of our own.
InterruptHandler DosDiskRead = nullptr;
void answerDiskRead(Regs& r) {
    if (r.cx == 0xFFFF) {
        uint8_t* p = pcMemory(r.ds, r.bx);
        uint32_t sector = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        uint16_t count = uint16_t(p[4] | p[5] << 8);
        uint8_t* buffer = pcMemory(uint16_t(p[8] | p[9] << 8), uint16_t(p[6] | p[7] << 8));
        if (sector == 0 && count == 1 && r.al == 2) {
            memset(buffer, 0, 512);
            buffer[0x26] = 0x29;
            buffer[0x27] = 0x34, buffer[0x28] = 0x12, buffer[0x29] = 0xFE, buffer[0x2A] = 0xCA;
            r.carry = false;
            return;
        }
    }
    DosDiskRead(r);
}
void chainDiskRead() {
    DosDiskRead = pcGetVector(0x25);
    pcSetVector(0x25, answerDiskRead);
}

TEST_F(Browser, ALargeDiskIsReadWithThePacketFormAndADisketteWithThePlainOne) {
    ASSERT_TRUE(makeDiskette(dir / "a.img", {}));
    setup.disketteA = dir / "a.img";
    setup.beforeRun = chainDiskRead;
    ini({{50, "C:\\"}});
    Result r = go(std::string("screenshot v\nclick 70 195\nwait 500\nscreenshot v\n") + LeaveAll);
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_TRUE(shows(r.views[0], "CAFE-1234")) << "C: through the packet";
    EXPECT_TRUE(shows(r.views[1], "1234-ABCD")) << "A: through the plain form";
    EXPECT_FALSE(shows(r.views[1], "CAFE-1234"));
}

TEST_F(Browser, SortAndDirectionGroupsOrderTheListAtOnce) {
    for (auto [n, size] : {std::pair{"A.IMG", 300}, {"B.IMG", 100}, {"C.IMG", 200}})
        writeFile(host(n), std::string(size_t(size), 'x'));
    shell("mkdir -p " + inQuotes(host("ZDIR")));
    ini({{50, "C:\\"}});
    // size (item 3), then descending (direction item 2)
    Result r = go("click 540 210\nwait 300\nscreenshot v\nclick 540 292\nwait 300\nscreenshot v\n" +
                  std::string(LeaveAll));
    ASSERT_EQ(r.viewCount, 2);
    auto name = [](const View& v, int i) { return std::string(v.lines[i]).substr(0, 1); };
    EXPECT_EQ(name(r.views[0], 0) + name(r.views[0], 1) + name(r.views[0], 2) + name(r.views[0], 3),
              "ZBCA");
    EXPECT_EQ(name(r.views[1], 0) + name(r.views[1], 1) + name(r.views[1], 2) + name(r.views[1], 3),
              "ZACB");
}

} // namespace
