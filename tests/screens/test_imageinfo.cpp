// The image information in whole runs: the empty description and a second save, the
// template of a freshly written image, renaming (unchanged, emptied, a new name, a name that
// is taken), a file that is no image, an image on a diskette that cannot be written, and the
// after-copy role that renames the target.
#include "browser_fixture.h"

#include "ui/graphics.h"

using namespace browserrun;

namespace {

constexpr size_t ImageBytes = 86 + 80 * (2 + 18432); // a 1.44 MB disk, every cylinder plain

const std::string OpenInfo = "key Enter\nwait-text \"" + lngText(280) + "\" 5000\nwait 500\n";
const std::string Save = "key Left\nkey Enter\nwait 500\n"; // from the leave button
const std::string ToDescription = "key Shift+Tab\n";
const std::string ToName = "key Shift+Tab\nkey Shift+Tab\n";
std::string leaveAll(int exitCode) {
    return "key Esc\nwait 500\nkey Esc\nexpect-exit " + std::to_string(exitCode) + "\n";
}

struct ImageInfo : ::testing::Test {
    TempDir dir;
    RunSetup setup;
    void SetUp() override {
        shell("mkdir -p " + inQuotes(dir / "host") + " " + inQuotes(dir / "cfg"));
        setup.mounts = {{'C', dir / "host"}, {'E', dir / "cfg"}};
        ASSERT_TRUE(makeDiskette(dir / "raw.img", {}, "MYDISK"));
        ASSERT_TRUE(makeImageFile(dir / "raw.img", host("DISK1.IMG")));
        ini({});
    }
    std::string host(const std::string& name) { return dir / ("host/" + name); }
    void ini(const std::vector<std::pair<int, std::string>>& keys) {
        std::vector<std::pair<int, std::string>> all = {{50, "C:\\"}, {45, "*.IMG"}};
        all.insert(all.end(), keys.begin(), keys.end());
        writeFile(dir / "cfg/T.INI", iniWith(all));
        setup.tail = "/I=E:\\T.INI";
    }
    Result go(const std::string& script, int exitCode = 0) {
        setup.script = std::string(OpenBrowser) + script;
        Result r = run(setup);
        EXPECT_STREQ(r.failure, "");
        EXPECT_EQ(r.exitCode, exitCode);
        EXPECT_EQ(r.writesWhileMouseShown, 0u);
        return r;
    }
    std::string file(const std::string& name) { return readFile(host(name)); }
};

// What ends the file behind the image: the trailer's text, or "-" when the flag says none.
std::string trailerOf(const std::string& image) {
    if (image.size() < ImageBytes) return "short";
    if (!(uint8_t(image[85]) & 0x04)) return image.size() == ImageBytes ? "-" : "junk";
    size_t n = uint8_t(image.back());
    if (image.size() != ImageBytes + n + 1) return "bad length";
    return image.substr(ImageBytes, n);
}

TEST_F(ImageInfo, AnEmptyDescriptionIsOneZeroByteThatTheNextSaveReplaces) {
    chmod(host("DISK1.IMG").c_str(), 0444); // read-only, as it stays
    Result r = go(OpenInfo + "screenshot v\n" + Save + "screenshot v\n" + OpenInfo +
                  "screenshot v\n" + ToDescription + "type \"ABC\"\nkey Enter\n" + Save + LeaveAll);
    ASSERT_EQ(r.viewCount, 3);
    EXPECT_STREQ(r.views[0].focus, "info:2");
    EXPECT_TRUE(shows(r.views[0], "C:DISK1.IMG"));
    EXPECT_TRUE(shows(r.views[0], "MYDISK"));
    EXPECT_TRUE(shows(r.views[0], lngText(301) + ": 80, " + lngText(302) + ": 18"));
    EXPECT_TRUE(shows(r.views[0], "1440 " + lngText(303)));
    EXPECT_STREQ(r.views[0].imageName, "DISK1.IMG");
    // saved empty: the entry shows the new size
    EXPECT_EQ(std::string(r.views[1].lines[0]).substr(12, 9), "  1474807");
    EXPECT_STREQ(r.views[2].imageDescription, "");
    std::string after = file("DISK1.IMG");
    EXPECT_EQ(trailerOf(after), "ABC");
    struct stat st;
    ASSERT_EQ(stat(host("DISK1.IMG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "the attributes come back";
}

TEST_F(ImageInfo, ASizePastNineDigitsShowsInKilobytesAfterASaveAsInTheListing) {
    // an image followed by a hole: 1,500,000,000 bytes, then the trailer's one byte
    ASSERT_EQ(truncate(host("DISK1.IMG").c_str(), 1500000000), 0);
    Result r = go(OpenInfo + Save + "screenshot v\n" + LeaveAll);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_EQ(std::string(r.views[0].lines[0]).substr(12, 9), " 1464843K");
}

TEST_F(ImageInfo, TheFirstOfTwoSavesIsCutOff) {
    Result r = go(OpenInfo + ToDescription + "type \"First text\"\nkey Enter\n" + Save + OpenInfo +
                  "screenshot v\n" + ToDescription + keys("Backspace", 10) +
                  "type \"Second\"\nkey Enter\n" + Save + LeaveAll);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].imageDescription, "First text");
    EXPECT_EQ(trailerOf(file("DISK1.IMG")), "Second");
}

TEST_F(ImageInfo, LeavingSavesNothing) {
    go(OpenInfo + ToDescription + "type \"Never\"\nkey Enter\nkey Enter\nwait 500\n" + OpenInfo +
       ToDescription + "type \"Never\"\nkey Esc\nwait 500\n" + LeaveAll);
    EXPECT_EQ(trailerOf(file("DISK1.IMG")), "-");
}

TEST_F(ImageInfo, RenamingOnlyForANewNameAndNeverOntoOneThatIsTaken) {
    struct Case {
        const char* what;
        const char* typed; // into the emptied name field; nullptr: left as it is
        const char* nameAfter;
        bool box;
    } cases[] = {
        {"unchanged", nullptr, "DISK1.IMG", false},
        {"emptied", "", "DISK1.IMG", false},
        {"the same in lower case", "disk1.img", "DISK1.IMG", false},
        {"a new name", "new.img", "NEW.IMG", false},
        {"a name that is taken", "OTHER.IMG", "DISK1.IMG", true},
        // a name with a path would move the file out of its directory
        {"a name into a subdirectory", "SUB\\\\X.IMG", "DISK1.IMG", true},
    };
    shell("mkdir -p " + inQuotes(host("SUB"))); // listed first: the file is one down
    std::string original = file("DISK1.IMG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell("rm -f " + inQuotes(host("NEW.IMG")));
        writeFile(host("DISK1.IMG"), original);
        writeFile(host("OTHER.IMG"), "not to be lost");
        std::string edit = ToName;
        if (c.typed) edit += keys("Backspace", 12);
        if (c.typed && *c.typed) edit += "type \"" + std::string(c.typed) + "\"\n";
        std::string boxed = c.box ? "wait-text \"" + lngText(363) +
                                        "\" 5000\nwait 1000\nscreenshot v\nkey Enter\nwait 500\n"
                                  : "";
        int code = c.box ? 31 : 0;
        Result r = go("key Down\n" + OpenInfo + edit + "key Enter\n" + Save + boxed +
                          "screenshot v\n" + leaveAll(code),
                      code);
        ASSERT_EQ(r.viewCount, c.box ? 2 : 1);
        if (c.box) {
            EXPECT_STREQ(r.views[0].focus, "box");
        }
        EXPECT_TRUE(exists(host(c.nameAfter)));
        EXPECT_EQ(trailerOf(file(c.nameAfter)), "") << "the save itself happened";
        EXPECT_EQ(file("OTHER.IMG"), "not to be lost");
        EXPECT_FALSE(exists(host("SUB/X.IMG")));
        const View& v = r.views[c.box ? 1 : 0];
        bool listedNew = false;
        for (int i = 0; i < v.entries; i++)
            if (std::string(v.lines[i]).substr(0, 12) == "NEW      IMG") listedNew = true;
        EXPECT_EQ(listedNew, std::string(c.nameAfter) == "NEW.IMG") << "the entry's name";
    }
}

TEST_F(ImageInfo, ANewNameThatMakesThePathTooLongIsRefused) {
    // a directory of 73 characters and A.IMG in it: the longest path the browser opens, and a
    // new name of 12 characters
    std::string deep = "C:", folder = host("");
    for (int i = 0; i < 8; i++) {
        std::string part = std::string(i < 7 ? 8 : 7, char('D' + i));
        deep += "\\" + part;
        folder += "/" + part;
    }
    ASSERT_EQ(deep.size(), 73u);
    shell("mkdir -p " + inQuotes(folder));
    shell("mv " + inQuotes(host("DISK1.IMG")) + " " + inQuotes(folder + "/A.IMG"));
    // down through the list: DOS takes no current directory so deep
    std::string down = "key Enter\nwait 300\n";
    for (int i = 1; i < 8; i++)
        down += "key Down\nkey Enter\nwait 300\n";
    go(down + "key Down\n" + OpenInfo + ToName + keys("Backspace", 12) +
           "type \"LONGNAME.IMG\"\nkey Enter\n" + Save + "wait-text \"" + lngText(363) +
           "\" 5000\nwait 1000\nkey Enter\nwait 500\n" + leaveAll(31),
       31);
    EXPECT_TRUE(exists(folder + "/A.IMG"));
    EXPECT_EQ(trailerOf(readFile(folder + "/A.IMG")), "");
}

TEST_F(ImageInfo, AFileThatIsNoImageOpensNothingAndSaysNothing) {
    std::string bad(ImageBytes, '\0');
    bad[40] = 3; // a cylinder entry above 2
    writeFile(host("BAD.IMG"), bad);
    shell("rm -f " + inQuotes(host("DISK1.IMG")));
    Result r = go("key Enter\nwait 1000\nscreenshot v\n" + std::string(LeaveAll));
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].focus, "browser:2");
    EXPECT_EQ(file("BAD.IMG"), bad);
}

TEST_F(ImageInfo, AnImageWhoseBootSectorIsRefusedIsToldByTheAnalysis) {
    std::string image = file("DISK1.IMG");
    image[86 + 2 + 0x15] = char(0x12); // no media byte
    writeFile(host("DISK1.IMG"), image);
    Result r = go("key Enter\nwait-text \"" + lngText(361) + "\" 5000\nwait 1000\n" +
                      "key Enter\nwait 500\nscreenshot v\n" + leaveAll(29),
                  29);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].focus, "browser:2");
}

TEST_F(ImageInfo, AnImageOnADisketteIsShownButCannotBeWritten) {
    // a 360 KB disk's image fits the diskette
    ASSERT_EQ(shell("mformat -C -f 360 -v MYDISK -i " + inQuotes(dir / "small.img") + " ::"), 0);
    ASSERT_TRUE(makeImageFile(dir / "small.img", dir / "D.IMG"));
    ASSERT_TRUE(
        makeDiskette(dir / "a.img", {"mcopy " + inQuotes(dir / "D.IMG") + " ::D.IMG"}, "FLOPPY"));
    setup.disketteA = dir / "a.img";
    ini({{50, "A:\\"}});
    std::string before = readFile(dir / "a.img");
    Result r = go(OpenInfo + "screenshot v\n" + ToDescription + "type \"x\"\nkey Enter\n" + Save +
                      "wait-text \"" + lngText(363) + "\" 5000\nwait 1000\nkey Enter\nwait 500\n" +
                      leaveAll(31),
                  31);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_TRUE(shows(r.views[0], "A:D.IMG"));
    EXPECT_TRUE(shows(r.views[0], "MYDISK"));
    EXPECT_EQ(readFile(dir / "a.img"), before);
}

// --- after a copy -----------------------------------------------------------------------------

// The start of the program up to its main screen, and the image the copy has just written (its
// second copy of the command) as the target.
void startAfterCopy() {
    connectLayers();
    parseCommandLine();
    copyFileNamesToFields();
    initialiseProgram(0);
    DriveTypeTable[2] = DriveTypeImage;
    prepareDriveList();
    drawPanelLabels();
    setDisplayRefresh(0);
    uint8_t path[] = "\x0C"
                     "C:\\DISK1.IMG";
    memcpy(TargetImageName, path, sizeof path);
    TargetDrive = 2;
    CopiesThisCommand = 1;
    // the target panel as the copy of the disk left it
    DiskShown[1] = {.cylinders = 80,
                    .sectors = 18,
                    .trackBytes = 9216,
                    .label = {},
                    .serialShown = false,
                    .serial = 0};
    uint8_t label[] = "\x06"
                      "MYDISK";
    memcpy(DiskShown[1].label, label, sizeof label);
}

void endAfterCopy() {
    noteView("");
    releaseProgramResources();
    pcTerminate(0);
}

// The dialog as the copy opens it for that image, then the state noted.
void afterCopyEntry() {
    startAfterCopy();
    showImageInformation(TargetImageName, 0);
    endAfterCopy();
}

// The same, with a source of another geometry and label on the source panel before: the
// analysis of the image must not leave its values on that panel, which a post-copy command
// draws again afterwards.
void afterCopyOfAnotherSourceEntry() {
    startAfterCopy();
    SourceDrive = 0;
    SourceSectors = 9;
    SourceCylinders = 40;
    uint8_t label[] = "\x07"
                      "SRCDISK";
    DiskShown[0] = {.cylinders = 40,
                    .sectors = 9,
                    .trackBytes = 9 * 512,
                    .label = {},
                    .serialShown = false,
                    .serial = 0};
    memcpy(DiskShown[0].label, label, sizeof label);
    showImageInformation(TargetImageName, 0);
    hideMouse();
    clearDiskInformation(0);
    showDiskInformation(0);
    showMouse();
    endAfterCopy();
}

TEST_F(ImageInfo, TheSourcePanelKeepsTheCopysSourceAfterTheDialog) {
    setup.entry = afterCopyOfAnotherSourceEntry;
    setup.script = "wait-text \"" + lngText(280) + "\" 5000\nwait 500\nkey Esc\nexpect-exit 0\n";
    Result r = run(setup);
    EXPECT_STREQ(r.failure, "");
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_TRUE(shows(r.views[0], "SRCDISK")) << "the source's label";
    EXPECT_FALSE(shows(r.views[0], "MYDISK")) << "the image's label";
}

TEST_F(ImageInfo, AFreshImageGetsTheTemplateWithLabelDateAndNumber) {
    struct Case {
        const char* what;
        uint8_t order;
        bool clock24;
        const char* description;
    } cases[] = {
        {"day-month-year", 1, true, "MYDISK from 15-01-2026 10:00 (2)"},
        {"month-day-year, 12 hours", 0, false, "MYDISK from 01-15-2026 10:00a (2)"},
    };
    ini({{101, "%n from %t (%i) %n"}});
    std::string fresh = file("DISK1.IMG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(host("DISK1.IMG"), fresh);
        setup.countryDateOrder = c.order;
        setup.country24Hour = c.clock24;
        setup.entry = afterCopyEntry;
        // the save button is current: Enter saves
        setup.script = "wait-text \"" + lngText(280) +
                       "\" 5000\nwait 500\nscreenshot v\nkey Enter\nexpect-exit 0\n";
        Result r = run(setup);
        EXPECT_STREQ(r.failure, "");
        ASSERT_EQ(r.viewCount, 2);
        EXPECT_STREQ(r.views[0].focus, "info:2");
        std::string expected = std::string(c.description) + " %n"; // only the first is replaced
        EXPECT_EQ(r.views[0].imageDescription, expected);
        EXPECT_EQ(trailerOf(file("DISK1.IMG")), expected);
    }
}

TEST_F(ImageInfo, RenamingAFreshImageRenamesTheTargetAndItsPanel) {
    setup.entry = afterCopyEntry;
    setup.script = "wait-text \"" + lngText(280) + "\" 5000\nwait 500\n" + ToName +
                   keys("Backspace", 12) +
                   "type \"RENAMED.IMG\"\nkey Enter\nkey Enter\n"
                   "expect-exit 0\n";
    Result r = run(setup);
    EXPECT_STREQ(r.failure, "");
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].targetImageName, "C:\\RENAMED.IMG");
    EXPECT_TRUE(shows(r.views[0], "MYDISK (RENAMED.IMG)")) << "the target panel";
    EXPECT_TRUE(exists(host("RENAMED.IMG")));
    EXPECT_FALSE(exists(host("DISK1.IMG")));
}

} // namespace
