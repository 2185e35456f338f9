// The configuration files through DOS on the virtual PC: the shipped files load and save back
// byte for byte, a save under a new name copies the current file's layout, and files that are
// missing, too long or cannot be written give their statuses.
#include "config_test_util.h"

using namespace configtest;
namespace fs = std::filesystem;

namespace {

// The host file behind a DOS name, whatever case DOS gave it.
std::string findHostFile(const std::string& folder, const std::string& name) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string n = e.path().filename().string();
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(),
                       [](char a, char b) { return tolower(a) == tolower(b); }))
            return e.path().string();
    }
    return std::string();
}

void setName(uint8_t* name, const std::string& text) {
    setLs(name, text);
}

struct Files : OnMachine {
    void install(const char* name) { writeHostFile(hostPath(name), shippedFile(name)); }
    std::string hostText(const std::string& name) {
        std::string path = findHostFile(folder, name);
        return path.empty() ? std::string("(missing)") : readHostFile(path);
    }
};

TEST_F(Files, ShippedFilesLoadAndSaveBackByteForByte) {
    install("FLOXBERG.INI");
    install("FLOXBERG.LNG");
    install("DEUTSCH.LNG");
    uint8_t status[8] = {};
    std::string english, german;
    runAsProgram([&] {
        setName(IniFileName, "C:\\FLOXBERG.INI");
        setName(LngFileName, "C:\\FLOXBERG.LNG");
        copyFileNamesToFields();
        setBuiltInMessages();
        status[0] = loadLngFile();
        english = ls(messageText(21));
        status[1] = loadIniFile();
        status[2] = saveLngFile();
        status[3] = saveIniFile();
        setName(LngFileName, "C:\\DEUTSCH.LNG");
        copyFileNamesToFields();
        status[4] = loadLngFile();
        german = ls(messageText(21));
        status[5] = saveLngFile();
    });
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(status[i], ConfigOk) << "step " << i;
    for (const char* name : {"FLOXBERG.INI", "FLOXBERG.LNG", "DEUTSCH.LNG"})
        EXPECT_EQ(hostText(name), shippedFile(name)) << name;
    EXPECT_EQ(english, "Insert the source disk, then click OK");
    EXPECT_EQ(german, "Quelldiskette einlegen, dann OK");
}

// Every text of the shipped language files fits its slot: nothing is cut on loading, so that
// the file says what the screen shows.
TEST_F(Files, ShippedTextsFitTheirSlots) {
    for (const char* name : {"FLOXBERG.LNG", "DEUTSCH.LNG"}) {
        useTestBlock();
        restoreStartState();
        std::string file = shippedFile(name);
        ASSERT_EQ(readText(file, readLngStatement), ConfigOk) << name;
        // rewriting from the loaded texts changes nothing only if no text was cut
        EXPECT_EQ(rewriteText(file, writeLngStatement), file) << name;
        EXPECT_NE(file.find("\r\n"), std::string::npos);
        EXPECT_EQ(file.find("\n\n"), std::string::npos) << name << ": a bare line feed";
    }
}

TEST_F(Files, SaveUnderANewNameCopiesTheLayoutWithTheCurrentTexts) {
    install("FLOXBERG.LNG");
    install("FLOXBERG.INI");
    uint8_t loaded = 9, savedLng = 9, savedIni = 9;
    runAsProgram([&] {
        setName(LngFileName, "C:\\FLOXBERG.LNG");
        setName(IniFileName, "C:\\FLOXBERG.INI");
        loaded = loadLngFile();
        loaded |= loadIniFile();
        setLs(const_cast<uint8_t*>(BrowserCommandButtons[2].caption), "VIEW");
        TargetDrive = 0;
        setName(LngFieldName, "C:\\MINE.LNG");
        setName(IniFieldName, "C:\\MINE.INI");
        savedLng = saveLngFile();
        savedIni = saveIniFile();
    });
    EXPECT_EQ(loaded, ConfigOk);
    EXPECT_EQ(savedLng, ConfigOk);
    EXPECT_EQ(savedIni, ConfigOk);
    std::string wantLng = shippedFile("FLOXBERG.LNG");
    size_t at = wantLng.find("\r\n202=List");
    ASSERT_NE(at, std::string::npos);
    wantLng.replace(at, 10, "\r\n202=VIEW");
    EXPECT_EQ(hostText("MINE.LNG"), wantLng);
    std::string wantIni = shippedFile("FLOXBERG.INI");
    at = wantIni.find("\r\n12=1");
    ASSERT_NE(at, std::string::npos);
    wantIni.replace(at, 6, "\r\n12=0");
    EXPECT_EQ(hostText("MINE.INI"), wantIni);
    // the file in use is left alone
    EXPECT_EQ(hostText("FLOXBERG.LNG"), shippedFile("FLOXBERG.LNG"));
}

std::string withBareLineFeeds(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// Files whose lines end in a bare LF, as editors on the host write them: they read as the
// shipped CR LF files do (the values read from them, saved into a CR LF copy, change nothing),
// and a save replaces only the values it changes and keeps the LF line ends.
TEST_F(Files, FilesWithBareLineFeedsLoadAsTheShippedOnesAndSaveKeepingTheirLineEnds) {
    const std::string lfIni = withBareLineFeeds(shippedFile("FLOXBERG.INI"));
    const std::string lfLng = withBareLineFeeds(shippedFile("FLOXBERG.LNG"));
    ASSERT_EQ(lfIni.find('\r'), std::string::npos);
    writeHostFile(hostPath("LF.INI"), lfIni);
    writeHostFile(hostPath("LF.LNG"), lfLng);
    writeHostFile(hostPath("COPY.INI"), shippedFile("FLOXBERG.INI"));
    writeHostFile(hostPath("COPY.LNG"), shippedFile("FLOXBERG.LNG"));
    uint8_t status[6] = {9, 9, 9, 9, 9, 9};
    std::string message21;
    uint8_t reloadedTarget = 9;
    runAsProgram([&] {
        setBuiltInMessages();
        setName(LngFileName, "C:\\LF.LNG");
        setName(IniFileName, "C:\\LF.INI");
        status[0] = loadLngFile();
        status[1] = loadIniFile();
        message21 = ls(messageText(21));
        setName(LngFieldName, "C:\\COPY.LNG");
        setName(IniFieldName, "C:\\COPY.INI");
        status[2] = saveLngFile();
        status[3] = saveIniFile();
        static const uint8_t View[] = {4, 'V', 'I', 'E', 'W'};
        BrowserCommandButtons[2].caption = View;
        TargetDrive = 0;
        setName(LngFieldName, "C:\\LF.LNG");
        setName(IniFieldName, "C:\\LF.INI");
        status[4] = saveLngFile();
        status[5] = saveIniFile();
        TargetDrive = 1;
        loadIniFile();
        reloadedTarget = TargetDrive;
    });
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(status[i], ConfigOk) << "step " << i;
    EXPECT_EQ(message21, "Insert the source disk, then click OK");
    EXPECT_EQ(hostText("COPY.INI"), shippedFile("FLOXBERG.INI"));
    EXPECT_EQ(hostText("COPY.LNG"), shippedFile("FLOXBERG.LNG"));
    std::string wantLng = lfLng, wantIni = lfIni;
    size_t at = wantLng.find("\n202=List");
    ASSERT_NE(at, std::string::npos);
    wantLng.replace(at, 9, "\n202=VIEW");
    at = wantIni.find("\n12=1");
    ASSERT_NE(at, std::string::npos);
    wantIni.replace(at, 5, "\n12=0");
    EXPECT_EQ(hostText("LF.LNG"), wantLng);
    EXPECT_EQ(hostText("LF.INI"), wantIni);
    EXPECT_EQ(reloadedTarget, 0);
}

TEST_F(Files, MissingFilesKeepTheTextsInUse) {
    install("FLOXBERG.LNG");
    uint8_t first = 9, missing = 9, missingIni = 9;
    std::string kept;
    runAsProgram([&] {
        setName(LngFileName, "C:\\FLOXBERG.LNG");
        first = loadLngFile();
        setName(LngFileName, "C:\\NONE.LNG");
        missing = loadLngFile();
        kept = ls(messageText(21));
        setName(IniFileName, "C:\\NONE.INI");
        missingIni = loadIniFile();
    });
    EXPECT_EQ(first, ConfigOk);
    EXPECT_EQ(missing, ConfigNotFound);
    EXPECT_EQ(missingIni, ConfigNotFound);
    EXPECT_EQ(kept, "Insert the source disk, then click OK");
}

TEST_F(Files, ANewFileLeavesNoTextOfTheOldOneBehind) {
    install("FLOXBERG.LNG");
    writeHostFile(hostPath("SMALL.LNG"), "1=Quelle\r\n" + std::string(40, ';') + "\r\n");
    std::string one, two, menu;
    uint8_t status = 9;
    runAsProgram([&] {
        setName(LngFileName, "C:\\FLOXBERG.LNG");
        loadLngFile();
        setName(LngFileName, "C:\\SMALL.LNG");
        status = loadLngFile();
        one = ls(messageText(1));
        two = ls(messageText(2));
        menu = ls(MainMenuButtons[0].caption);
    });
    EXPECT_EQ(status, ConfigOk);
    EXPECT_EQ(one, "Quelle");
    EXPECT_EQ(two, ""); // not whatever the new file put where the old text was
    EXPECT_EQ(menu, "");
}

TEST_F(Files, AFileLongerThanTheBufferIsRefusedAndNeverCut) {
    std::string big = shippedFile("FLOXBERG.INI");
    while (big.size() <= ConfigReadLimit)
        big += "; padding to make the file longer than the buffer takes\r\n";
    writeHostFile(hostPath("BIG.INI"), big);
    std::string exact(ConfigReadLimit, ' ');
    exact.replace(0, 6, "12=2\r\n");
    writeHostFile(hostPath("EXACT.INI"), exact);
    uint8_t load = 9, save = 9, loadExact = 9;
    runAsProgram([&] {
        setName(IniFileName, "C:\\BIG.INI");
        load = loadIniFile();
        setName(IniFieldName, "C:\\BIG.INI");
        save = saveIniFile();
        setName(IniFileName, "C:\\EXACT.INI");
        loadExact = loadIniFile();
    });
    EXPECT_EQ(load, ConfigCorrupt);
    EXPECT_EQ(save, ConfigCorrupt);
    EXPECT_EQ(hostText("BIG.INI"), big);
    EXPECT_EQ(loadExact, ConfigOk);
    EXPECT_EQ(TargetDrive, 2);
}

TEST_F(Files, EmptyFileAndWriteFailure) {
    writeHostFile(hostPath("EMPTY.INI"), "");
    install("FLOXBERG.INI");
    uint8_t empty = 9, savedEmpty = 9, unwritable = 9;
    runAsProgram([&] {
        setName(IniFileName, "C:\\EMPTY.INI");
        empty = loadIniFile();
        setName(IniFieldName, "C:\\EMPTY.INI");
        savedEmpty = saveIniFile();
        // a folder that does not exist: the current file is the template, the write fails
        setName(IniFileName, "C:\\FLOXBERG.INI");
        setName(IniFieldName, "C:\\NOFOLDER\\NEW.INI");
        unwritable = saveIniFile();
    });
    EXPECT_EQ(empty, ConfigOk);
    EXPECT_EQ(savedEmpty, ConfigOk);
    EXPECT_EQ(hostText("EMPTY.INI"), "");
    EXPECT_EQ(unwritable, ConfigWriteFailed);
}

// Before the frame has its memory block the buffer's and the pool's segments are 0, as the
// hooks are until it connects them: loads and saves must neither read a file over the interrupt
// vectors nor lay texts there. The loads end as for a missing file, the texts in use stay and
// the file on disk is left alone.
TEST_F(Files, WithoutABufferSegmentNothingGoesOverTheInterruptVectors) {
    struct Case {
        const char* what;
        bool bufferMissing;
    };
    for (Case c : {Case{"no buffer, no pool", true}, Case{"a buffer, no pool", false}}) {
        install("FLOXBERG.INI");
        install("FLOXBERG.LNG");
        uint8_t ini = 9, lng = 9, save = 9;
        bool vectorsKept = false;
        std::string kept;
        runAsProgram([&] {
            setName(IniFileName, "C:\\FLOXBERG.INI");
            setName(LngFileName, "C:\\FLOXBERG.LNG");
            copyFileNamesToFields();
            loadLngFile();
            std::vector<uint8_t> vectors(pcMemory(0, 0), pcMemory(0, 0) + 0x400);
            if (c.bufferMissing) ConfigBufferSegment = [] { return uint16_t(0); };
            ConfigPoolSegment = [] { return uint16_t(0); };
            lng = loadLngFile();
            kept = ls(messageText(21));
            if (c.bufferMissing) {
                ini = loadIniFile();
                save = saveIniFile();
            }
            vectorsKept = std::equal(vectors.begin(), vectors.end(), pcMemory(0, 0));
            connectLayers();
        });
        EXPECT_EQ(lng, ConfigNotFound) << c.what;
        EXPECT_EQ(kept, "Insert the source disk, then click OK") << c.what;
        EXPECT_TRUE(vectorsKept) << c.what;
        if (c.bufferMissing) {
            EXPECT_EQ(ini, ConfigNotFound) << c.what;
            EXPECT_EQ(save, ConfigNotFound) << c.what;
        }
        EXPECT_EQ(hostText("FLOXBERG.INI"), shippedFile("FLOXBERG.INI")) << c.what;
    }
}

} // namespace
