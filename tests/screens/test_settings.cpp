// The settings dialog in whole runs: empty fields, a missing and a corrupt language file, a name
// with blanks, Esc and the third button, loading only the language file (the settings stay)
// and then the configuration (the controls follow it), saving both files and a failed write.
#include "browser_fixture.h"

using namespace browserrun;

namespace {

std::string textOf(const std::string& file, int key) {
    std::string lng = readFile(file);
    std::string head = "\n" + std::to_string(key) + "=";
    size_t at = lng.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return lng.substr(at, lng.find_first_of("\r\n", at) - at);
}

// The dialog from the main menu; the focus is on its third button.
std::string openSettings(const std::string& lng) {
    return "click 320 422\nwait-text \"" + textOf(lng, 260) + "\" 5000\nwait 500\n";
}
const char* const IniField = "key Shift+Tab\nkey Shift+Tab\n";
const char* const LngField = "key Shift+Tab\n";
const char* const LoadButton = "key Tab\nkey Left\nkey Left\nkey Enter\n"; // from the LNG field
const char* const SaveButton = "key Tab\nkey Left\nkey Enter\n";           // from the LNG field
const std::string Clear = keys("Backspace", 24);

struct Settings : ::testing::Test {
    TempDir dir;
    RunSetup setup;
    std::string shippedLng = programDir() + "/FLOXBERG.LNG";
    std::string germanLng = programDir() + "/DEUTSCH.LNG";
    void SetUp() override {
        shell("mkdir -p " + inQuotes(dir / "cfg"));
        setup.mounts = {{'E', dir / "cfg"}};
        writeFile(dir / "cfg/T.INI", readFile(programDir() + "/FLOXBERG.INI"));
        setup.tail = "/I=E:\\T.INI";
    }
    Result go(const std::string& script, int exitCode = 0) {
        setup.script = "wait-text \"Copy\"\nwait 500\n" + script;
        Result r = run(setup);
        EXPECT_STREQ(r.failure, "");
        EXPECT_EQ(r.exitCode, exitCode);
        EXPECT_EQ(r.writesWhileMouseShown, 0u);
        return r;
    }
};

// The program's own folder is the drive after the mounted ones.
const char* const ProgramLng = "F:\\FLOXBERG.LNG";

TEST_F(Settings, TheFieldsStartWithTheNamesInUse) {
    Result r = go(openSettings(shippedLng) + "screenshot v\nkey Esc\nwait 500\nkey Esc\n"
                                             "expect-exit 0\n");
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].iniField, "E:\\T.INI");
    EXPECT_STREQ(r.views[0].lngField, ProgramLng);
    EXPECT_STREQ(r.views[0].focus, "settings:2");
}

TEST_F(Settings, EmptyFieldsLoadAndSaveNothingAndSayNothing) {
    std::string before = readFile(dir / "cfg/T.INI");
    Result r = go(openSettings(shippedLng) + LngField + Clear + "key Shift+Tab\n" + Clear +
                  "key Tab\n" + LoadButton + "wait 500\nscreenshot v\n" + openSettings(shippedLng) +
                  "key Left\nkey Enter\nwait 500\nscreenshot v\nkey Esc\nkey Esc\nexpect-exit 0\n");
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_STREQ(r.views[0].focus, "main:4") << "no box";
    EXPECT_STREQ(r.views[0].iniField, "");
    EXPECT_STREQ(r.views[1].focus, "main:4") << "no box after saving either";
    EXPECT_STREQ(r.views[1].lngField, "") << "the fields keep their texts";
    EXPECT_EQ(readFile(dir / "cfg/T.INI"), before);
}

TEST_F(Settings, AMissingLanguageFileIsToldWithMessage67AndTheTextsStay) {
    Result r = go(openSettings(shippedLng) + LngField + Clear + "type \"E:\\\\NONE.LNG\"\n" +
                      LoadButton + "wait-text \"" + textOf(shippedLng, 372) +
                      "\" 5000\nwait 1000\nscreenshot v\n"
                      "key Enter\nwait 1000\nscreenshot v\nkey Esc\nkey Esc\nexpect-exit 67\n",
                  67);
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_STREQ(r.views[0].focus, "box");
    EXPECT_STREQ(r.views[1].lngName, ProgramLng) << "the file in use stays in use";
    EXPECT_EQ(std::string(r.views[1].message[0]), textOf(shippedLng, 1));
    EXPECT_TRUE(shows(r.views[1], "Copy"));
}

TEST_F(Settings, ACorruptLanguageFileIsToldWithMessage69AndThePreviousOneReadAgain) {
    writeFile(dir / "cfg/BAD.LNG", "1=Half read\r\n999=Unknown key\r\n");
    Result r = go(openSettings(shippedLng) + LngField + Clear + "type \"E:\\\\BAD.LNG\"\n" +
                      LoadButton + "wait-text \"" + textOf(shippedLng, 374) +
                      "\" 5000\nwait 1000\nkey Enter\n"
                      "wait 1000\nscreenshot v\nkey Esc\nkey Esc\nexpect-exit 69\n",
                  69);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_EQ(std::string(r.views[0].message[0]), textOf(shippedLng, 1));
    EXPECT_EQ(std::string(r.views[0].message[2]), textOf(shippedLng, 251));
    EXPECT_STREQ(r.views[0].lngName, ProgramLng);
}

TEST_F(Settings, ANameWithBlanksCanBeTyped) {
    Result r = go(openSettings(shippedLng) + IniField + Clear + "type \"MY FILE.INI\"\n" +
                  "screenshot v\nkey Esc\nwait 500\nkey Esc\nexpect-exit 0\n");
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].iniField, "MY FILE.INI");
}

TEST_F(Settings, EscAndTheThirdButtonLoadAndSaveNothing) {
    std::string names = IniField + Clear + "type \"E:\\\\NEW.INI\"\nkey Tab\n" + Clear +
                        "type \"E:\\\\NEW.LNG\"\nkey Tab\n";
    Result r = go(openSettings(shippedLng) + names + "key Esc\nwait 500\nscreenshot v\n" +
                  openSettings(shippedLng) + "key Enter\nwait 500\nscreenshot v\n" +
                  "key Esc\nkey Esc\nexpect-exit 0\n");
    ASSERT_EQ(r.viewCount, 2);
    for (int i = 0; i < r.viewCount; i++) {
        const View& v = r.views[i];
        EXPECT_STREQ(v.focus, "main:4");
        EXPECT_STREQ(v.iniName, "E:\\T.INI");
        EXPECT_STREQ(v.iniField, "E:\\NEW.INI");
    }
    EXPECT_FALSE(exists(dir / "cfg/NEW.INI"));
    EXPECT_FALSE(exists(dir / "cfg/NEW.LNG"));
}

TEST_F(Settings, LoadingOnlyTheLanguageFileKeepsTheSettingsTheConfigurationResetsThem) {
    // option 1 checked on the screen (it checks option 2 too); the INI file has both off
    std::string german = "type \"F:\\\\DEUTSCH.LNG\"\n";
    Result r = go("key Shift+Tab\nkey Space\nkey Tab\n" + openSettings(shippedLng) + IniField +
                  Clear + "key Tab\n" + Clear + german + LoadButton + "wait-text \"" +
                  textOf(germanLng, 61) + "\" 5000\nwait 500\nscreenshot v\n" +
                  openSettings(germanLng) + IniField + "type \"E:\\\\T.INI\"\nkey Tab\n" +
                  LoadButton + "wait 1000\nscreenshot v\nkey Esc\nkey Esc\nexpect-exit 0\n");
    ASSERT_EQ(r.viewCount, 2);
    const View& german1 = r.views[0];
    EXPECT_EQ(std::string(german1.message[0]), textOf(germanLng, 1));
    EXPECT_TRUE(shows(german1, textOf(germanLng, 61)));
    EXPECT_STREQ(german1.lngName, "F:\\DEUTSCH.LNG");
    EXPECT_EQ(german1.checked[0], 1) << "the settings stay";
    EXPECT_EQ(german1.checked[1], 1);
    const View& reset = r.views[1];
    EXPECT_EQ(reset.checked[0], 0) << "the configuration resets the controls";
    EXPECT_EQ(reset.checked[1], 0);
    EXPECT_TRUE(shows(reset, textOf(germanLng, 61))) << "in German still";
}

TEST_F(Settings, SavingWritesBothFilesUnderTheNewNamesAndSaysSo) {
    std::string names =
        IniField + Clear + "type \"E:\\\\NEW.INI\"\nkey Tab\n" + Clear + "type \"E:\\\\NEW.LNG\"\n";
    Result r = go("key Shift+Tab\nkey Space\nkey Tab\n" + openSettings(shippedLng) + names +
                  SaveButton + "wait-text \"" + textOf(shippedLng, 318) +
                  "\" 5000\nwait 1000\nscreenshot v\nkey Enter\nwait 500\nscreenshot v\n"
                  "key Esc\nkey Esc\nexpect-exit 0\n");
    ASSERT_EQ(r.viewCount, 2);
    EXPECT_STREQ(r.views[0].focus, "box");
    std::string ini = readFile(dir / "cfg/NEW.INI");
    EXPECT_NE(ini.find("\n21=1"), std::string::npos) << "the option checked on the screen";
    EXPECT_NE(ini.find("; FLOXBERG configuration file."), std::string::npos)
        << "the file in use served as the template";
    EXPECT_EQ(textOf(dir / "cfg/NEW.LNG", 61), textOf(shippedLng, 61));
    EXPECT_STREQ(r.views[1].iniName, "E:\\T.INI") << "saving does not change the file in use";
}

// A file of up to 50,000 bytes is read whole, further than a cylinder buffer reaches: the
// pictures drawn afterwards are those of a small file.
TEST_F(Settings, ALargeFileLeavesThePicturesAsTheyWere) {
    std::string shipped = readFile(programDir() + "/FLOXBERG.INI");
    std::string padding;
    while (shipped.size() + padding.size() < 48000)
        padding += "; a comment line that makes the file long enough\r\n";
    writeFile(dir / "cfg/SMALL.INI", shipped);
    writeFile(dir / "cfg/BIG.INI", shipped + padding);
    std::vector<View> boxes;
    for (const char* name : {"SMALL", "BIG"}) {
        SCOPED_TRACE(name);
        Result r =
            go(openSettings(shippedLng) + LngField + Clear + "key Shift+Tab\n" + Clear +
               "type \"E:\\\\" + name + ".INI\"\nkey Tab\n" + SaveButton + "wait-text \"" +
               textOf(shippedLng, 318) + "\" 5000\nwait 1000\nscreenshot v\nkey Enter\n" +
               "wait 500\nclick 320 326\nwait-text \"" + textOf(shippedLng, 101) +
               "\" 5000\nwait 1000\nscreenshot v\nkey Esc\nwait 500\nkey Esc\nexpect-exit 0\n");
        ASSERT_EQ(r.viewCount, 2);
        boxes.push_back(r.views[0]);
        boxes.push_back(r.views[1]);
    }
    EXPECT_TRUE(memcmp(boxes[0].screen, boxes[2].screen, sizeof boxes[0].screen) == 0)
        << "the box after the save";
    EXPECT_TRUE(memcmp(boxes[1].screen, boxes[3].screen, sizeof boxes[1].screen) == 0)
        << "the format dialog";
    EXPECT_EQ(readFile(dir / "cfg/BIG.INI"), shipped + padding);
}

TEST_F(Settings, AWriteThatFailsIsToldWithMessage70) {
    Result r = go(openSettings(shippedLng) + LngField + Clear + "key Shift+Tab\n" + Clear +
                      "type \"E:\\\\NOWHERE\\\\X.INI\"\nkey Tab\n" + SaveButton + "wait-text \"" +
                      textOf(shippedLng, 375) +
                      "\" 5000\nwait 1000\nscreenshot v\nkey Enter\nwait 500\nkey Esc\n"
                      "key Esc\nexpect-exit 70\n",
                  70);
    ASSERT_EQ(r.viewCount, 1);
    EXPECT_STREQ(r.views[0].focus, "box");
    EXPECT_FALSE(exists(dir / "cfg/NOWHERE"));
}

} // namespace
