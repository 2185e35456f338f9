// Whole runs of the floxberg binary, headless with robot scripts, for the browser and the
// dialogs behind it: a host folder and an mtools diskette listed (aliases of long names,
// attributes, the three date orders and the 12-hour clock, the header), every sort key both
// ways, deleting (then mdir and fsck.fat on the diskette), a file taken as the source image, a
// program assigned to a command button and found again after Settings -> save and a fresh
// start, and the switch to German through the settings dialog.
#include "tests/support/scratch.h"
#include "tests/support/ini.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string inQuotes(const std::string& s) {
    return "'" + s + "'";
}

// A shell line of the test's own making; its output, and its exit status in *status.
std::string capture(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    int s = pclose(p);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

int shell(const std::string& command) {
    int status = -1;
    capture(command, &status);
    return status;
}

struct TempDir : ScratchDir {
    TempDir() : ScratchDir("e2e-browser") {}
};

std::string lngText(const std::string& file, int key) {
    std::string lng = readFile(file);
    std::string head = "\n" + std::to_string(key) + "=";
    size_t at = lng.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return lng.substr(at, lng.find_first_of("\r\n", at) - at);
}
std::string lngText(int key) {
    return lngText(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.LNG", key);
}

// The shipped INI with some keys given other values.
std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    return runsupport::shippedIniWithKeys(keys);
}

// The 44 characters of a browser line.
std::string line(const std::string& name, const std::string& ext, const std::string& size,
                 const std::string& date, const std::string& time, const std::string& flags) {
    auto pad = [](std::string s, size_t n, bool right) {
        if (s.size() >= n) return s.substr(0, n);
        return right ? std::string(n - s.size(), ' ') + s : s + std::string(n - s.size(), ' ');
    };
    return pad(name, 8, false) + " " + pad(ext, 3, false) + pad(size, 9, true) + "  " + date +
           "  " + pad(time, 6, false) + " " + flags;
}

struct Outcome {
    int exitCode = -1;
    std::string errors; // the robot's complaint, if any
};

// The binary with host options, a script and the DOS command line; C: and E: are the test's
// folders (host and configuration), the program's own folder is F:.
struct BrowserRuns : ::testing::Test {
    TempDir dir;
    std::vector<std::string> options;
    std::string tail = "/I=E:\\T.INI /L=E:\\T.LNG";
    void SetUp() override {
        shell("mkdir -p " + inQuotes(dir / "host") + " " + inQuotes(dir / "cfg"));
        writeFile(dir / "cfg/T.LNG", readFile(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.LNG"));
        ini({});
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
    }
    std::string host(const std::string& name) { return dir / ("host/" + name); }
    void ini(const std::vector<std::pair<int, std::string>>& keys) {
        writeFile(dir / "cfg/T.INI", iniWith(keys));
    }
    // A diskette image made by mtools: label MYDISK, serial 1234ABCD.
    void diskette(const std::string& image, const std::vector<std::string>& commands) {
        ASSERT_EQ(shell("mformat -C -f 1440 -v MYDISK -N 1234ABCD -i " + inQuotes(image) + " ::"),
                  0);
        for (const std::string& c : commands) {
            size_t space = c.find(' ');
            ASSERT_EQ(shell(c.substr(0, space) + " -i " + inQuotes(image) + c.substr(space)), 0)
                << c;
        }
    }
    Outcome run(const std::string& script, const std::vector<std::string>& extra = {}) {
        writeFile(dir / "script.txt", script);
        std::string command =
            inQuotes(FLOXBERG_BINARY) +
            " --headless --clock=2026-01-15T10:00:00 --mount=C:" + inQuotes(dir / "host") +
            " --mount=E:" + inQuotes(dir / "cfg") + " --script=" + inQuotes(dir / "script.txt");
        for (const std::string& o : options)
            command += " " + inQuotes(o);
        for (const std::string& o : extra)
            command += " " + inQuotes(o);
        command += " " + tail;
        Outcome r;
        r.errors = capture("(" + command + " >/dev/null)", &r.exitCode);
        return r;
    }
};

const char* const Ready = "wait-text \"Copy\" 10000\nwait 500\n";
const char* const Browse = "click 320 358\nwait-text \"Filter\" 5000\nwait 500\n";
const char* const DriveA = "click 70 195\nwait 500\n";
const char* const LeaveBoth = "key Esc\nwait 500\nkey Esc\nexpect-exit 0\n";

// A script's quoted text: backslashes and quotes escaped.
std::string quotedText(const std::string& text) {
    std::string q;
    for (char c : text) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    return "\"" + q + "\"";
}

std::string expect(const std::string& text) {
    return "expect-text " + quotedText(text) + "\n";
}

// --- listing ----------------------------------------------------------------------------------

TEST_F(BrowserRuns, AHostFolderInTheThreeDateOrdersAndTheTwelveHourClock) {
    writeFile(host("README"), "hello\n");
    writeFile(host("A long name.text"), "x");
    writeFile(host("NOTES.TXT"), "notes");
    shell("mkdir " + inQuotes(host("SUB")));
    shell("touch -d '2024-03-05 14:07' " + inQuotes(host("README")));
    shell("touch -d '2023-12-31 23:59' " + inQuotes(host("NOTES.TXT")));
    chmod(host("NOTES.TXT").c_str(), 0444);
    ini({{50, "C:\\"}, {45, "*.*"}});
    struct Case {
        const char* country;
        std::string readme, notes;
    } cases[] = {
        {"DMY,-,:,24", line("README", "", "6", "05-03-24", "14:07", "-A--"),
         line("NOTES", "TXT", "5", "31-12-23", "23:59", "RA--")},
        {"MDY,/,:,12", line("README", "", "6", "03/05/24", "02:07p", "-A--"),
         line("NOTES", "TXT", "5", "12/31/23", "11:59p", "RA--")},
        {"YMD,.,.,24", line("README", "", "6", "24.03.05", "14.07", "-A--"),
         line("NOTES", "TXT", "5", "23.12.31", "23.59", "RA--")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        Outcome r = run(std::string(Ready) + Browse + expect(c.readme) + expect(c.notes) +
                            expect("ALONGN~1 TEX") + expect("4 " + lngText(173)) + expect("C:\\") +
                            LeaveBoth,
                        {std::string("--country=") + c.country});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
    }
}

TEST_F(BrowserRuns, ADisketteItsHeaderItsDirectoriesAndEverySortKeyBothWays) {
    struct File {
        const char* name;
        size_t size;
        const char* stamp;
    } files[] = {{"A.ZZZ", 100, "1992-06-01 12:00"},
                 {"B.XXX", 300, "1990-06-01 12:00"},
                 {"C.YYY", 200, "1991-06-01 12:00"},
                 {"HIDDEN.WWW", 50, "1993-06-01 12:00"}};
    std::vector<std::string> mtools = {"mmd ::GAMES", "mmd ::GAMES/OLD"};
    for (const File& f : files) {
        writeFile(dir / f.name, std::string(f.size, 'x'));
        shell("touch -d '" + std::string(f.stamp) + "' " + inQuotes(dir / f.name));
        mtools.push_back("mcopy -m " + inQuotes(dir / f.name) + " ::" + f.name);
    }
    mtools.push_back("mcopy -m " + inQuotes(dir / "A.ZZZ") + " ::GAMES/OLD/X.IMG");
    mtools.push_back("mattrib +h +r ::HIDDEN.WWW");
    diskette(dir / "a.img", mtools);
    ini({{50, "C:\\"}, {45, "*.*"}});

    std::string s =
        std::string(Ready) + Browse + DriveA + expect("MYDISK") + expect("1423 " + lngText(171)) +
        expect("1420 " + lngText(172)) + expect("5 " + lngText(173)) + expect("1234-ABCD") +
        expect("A:\\") + expect(line("HIDDEN", "WWW", "50", "01-06-93", "12:00", "RAH-")) +
        // into GAMES (the first entry) and OLD, and back by the parent entries
        "click 200 148\nwait 300\nkey Enter\nwait 500\n" + expect("A:\\GAMES") +
        expect("1 " + lngText(173)) + "key Down\nkey Enter\nwait 500\n" + expect("A:\\GAMES\\OLD") +
        expect("X        IMG") + "key Enter\nwait 500\nkey Up\nkey Enter\nwait 500\n" +
        expect("5 " + lngText(173));
    // Each key and direction: the first file (below GAMES) is taken as the source image, and
    // the main screen's source field shows which it is.
    struct Sort {
        int item, direction;
        const char* first;
    } sorts[] = {
        {1, 1, "a:\\a.zzz"}, {1, 2, "a:\\hidden.www"}, {2, 1, "a:\\hidden.www"},
        {2, 2, "a:\\a.zzz"}, {3, 1, "a:\\hidden.www"}, {3, 2, "a:\\b.xxx"},
        {4, 1, "a:\\b.xxx"}, {4, 2, "a:\\hidden.www"}, {5, 1, "a:\\a.zzz"},
    };
    bool first = true;
    for (const Sort& o : sorts) {
        if (!first) s += Browse;
        first = false;
        s += "click 540 " + std::to_string(178 + 16 * (o.item - 1)) + "\nwait 300\n";
        s += "click 540 " + std::to_string(276 + 16 * (o.direction - 1)) + "\nwait 300\n";
        // the second row: the first file below GAMES
        s += "click 200 164\nwait 300\nclick 568 359\nwait 300\nkey Esc\nwait 500\n" +
             expect(o.first);
    }
    Outcome r = run(s + "key Esc\nexpect-exit 0\n", {"--a=" + (dir / "a.img")});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

// --- deleting ---------------------------------------------------------------------------------

TEST_F(BrowserRuns, DeletingOnAHostFolderAndOnADisketteThatMtoolsAndFsckAgreeWith) {
    writeFile(host("DEL.TXT"), "x");
    writeFile(host("KEEP.TXT"), "y");
    writeFile(dir / "d", std::string(3000, 'd'));
    diskette(dir / "a.img", {"mmd ::SUB", "mcopy " + inQuotes(dir / "d") + " ::DEL.TXT",
                             "mcopy " + inQuotes(dir / "d") + " ::KEEP.TXT"});
    ini({{50, "C:\\"}, {45, "*.*"}});
    std::string remove = "key Tab\nkey Tab\nkey Tab\nkey Enter\nwait-text \"" + lngText(315) +
                         "\" 5000\nwait 1000\nkey Enter\nwait 500\n";
    Outcome r =
        run(std::string(Ready) + Browse + remove + expect("1 " + lngText(173)) +
                expect("KEEP     TXT") +
                // the diskette: SUB, DEL.TXT, KEEP.TXT
                DriveA + "click 200 164\nwait 300\n" + remove + expect("2 " + lngText(173)) +
                expect("KEEP     TXT") + expect("SUB" + std::string(15, ' ') + "DIR") + LeaveBoth,
            {"--a=" + (dir / "a.img")});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    struct stat st;
    EXPECT_NE(stat(host("DEL.TXT").c_str(), &st), 0);
    EXPECT_EQ(stat(host("KEEP.TXT").c_str(), &st), 0);

    int status = -1;
    std::string listing = capture("mdir -b -i " + inQuotes(dir / "a.img") + " ::", &status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_EQ(listing.find("DEL.TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("KEEP.TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SUB"), std::string::npos) << listing;
    std::string check = capture("fsck.fat -n " + inQuotes(dir / "a.img"), &status);
    EXPECT_EQ(status, 0) << check;
    // the clusters of DEL.TXT are free again: SUB's and KEEP.TXT's six are what is used
    EXPECT_NE(check.find("7/2847 clusters"), std::string::npos) << check;
}

// --- the source image ---------------------------------------------------------------------

// An image file of a raw disk image: every table entry 1, flags 02h, a plain record of each
// cylinder.
std::string imageOf(const std::string& raw) {
    size_t cylinderBytes = size_t(uint8_t(raw[0x18])) * 1024;
    std::string image(85, '\x01');
    image += char(0x02);
    for (size_t at = 0; at + cylinderBytes <= raw.size(); at += cylinderBytes) {
        image += char(cylinderBytes & 0xFF);
        image += char(cylinderBytes >> 8);
        image += raw.substr(at, cylinderBytes);
    }
    return image;
}

TEST_F(BrowserRuns, AFileTakenAsTheSourceImageIsCopiedOntoADiskette) {
    writeFile(dir / "data.bin", std::string(40000, 'd'));
    diskette(dir / "raw.img",
             {"mmd ::DOCS", "mcopy " + inQuotes(dir / "data.bin") + " ::DATA.BIN"});
    shell("mkdir " + inQuotes(host("IMAGES")));
    writeFile(host("IMAGES/BACKUP.IMG"), imageOf(readFile(dir / "raw.img")));
    ini({{50, "C:\\IMAGES\\"}});
    // the image taken as the source, the image-file source chosen, then Copy: B: gets a new
    // blank diskette, which the autoloader puts in when the prompt asks for it
    Outcome r =
        run(std::string(Ready) + Browse + "key Down\nclick 568 359\nwait 300\nkey Esc\nwait 500\n" +
                expect("c:\\images\\backup.img") +
                "click 100 424\nwait 300\nclick 320 252\nwait 120000\n" +
                "key Esc\nkey Esc\nexpect-exit 0\n",
            {"--b=" + (dir / "copy.img") + ":new=1.44M"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    std::string copy = readFile(dir / "copy.img"), raw = readFile(dir / "raw.img");
    ASSERT_EQ(copy.size(), raw.size());
    EXPECT_TRUE(copy == raw) << "the diskette holds the imaged disk byte for byte";
    int status = -1;
    std::string check = capture("fsck.fat -n " + inQuotes(dir / "copy.img"), &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(capture("mdir -i " + inQuotes(dir / "copy.img") + " ::"),
              capture("mdir -i " + inQuotes(dir / "raw.img") + " ::"));
}

// --- a command button, saved and found again ------------------------------------------------

TEST_F(BrowserRuns, AHostProgramOnACommandButtonRunsOnTheFileAndIsFoundAgainAfterAFreshStart) {
    shell("mkdir " + inQuotes(host("TOOLS")));
    writeFile(host("TOOLS/CKSUM.EXE"), "MZ");
    writeFile(host("DATA.IMG"), "hello\n");
    ini({{50, "C:\\TOOLS\\"}, {45, "*.*"}});
    // what the host's cksum says of the file: "CRC SIZE", the start of its line
    std::string sum = capture("cksum < " + inQuotes(host("DATA.IMG")));
    sum = sum.substr(0, sum.find_first_of("\r\n"));
    ASSERT_FALSE(sum.empty());
    std::string clear;
    for (int i = 0; i < 20; i++)
        clear += "key Backspace\n";
    // CKSUM.EXE opens the assignment; its command line becomes the host program with the
    // file and a wait for a key after it, on the third button
    std::string assign = "key Down\nkey Enter\nwait-text \"" + lngText(270) +
                         "\" 5000\nwait 500\nkey Shift+Tab\nkey Shift+Tab\nkey End\n" + clear +
                         "type \"cksum %f %W\"\nkey Tab\ntype \"CHECKSUM\"\nkey Tab\n"
                         "key Right\nkey Right\nkey Enter\nwait-text \"" +
                         lngText(319) +
                         "\" 5000\nwait 1000\nkey Enter\nwait 500\nkey Esc\n"
                         "wait 500\n";
    // DATA.IMG in C:\ (below TOOLS), the third button; the output on the text screen, a key,
    // and the browser again
    std::string runIt = "click 200 164\nwait 300\nclick 320 450\nwait-text " + quotedText(sum) +
                        " 10000\nwait 500\nkey Enter\nwait-text \"Filter\" 10000\nwait 500\n";
    std::string save = "click 320 422\nwait-text \"" + lngText(260) +
                       "\" 5000\nwait 500\nkey Left\nkey Enter\nwait-text \"" + lngText(318) +
                       "\" 5000\nwait 1000\nkey Enter\nwait 500\n";
    Outcome first =
        run(std::string(Ready) + Browse + assign + expect("CHECKSUM") +
            "key Up\nkey Enter\nwait 500\n" + expect("C:\\") + runIt + expect("CHECKSUM") +
            expect("C:\\") + "key Esc\nwait 500\n" + save + "key Esc\nkey Esc\nexpect-exit 0\n");
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_NE(readFile(dir / "cfg/T.INI").find("\n57=cksum %f %W"), std::string::npos);
    EXPECT_EQ(lngText(dir / "cfg/T.LNG", 202), "CHECKSUM");
    EXPECT_NE(readFile(dir / "cfg/T.INI").find("\n50=C:\\ "), std::string::npos)
        << "the browser's path goes with the settings";

    Outcome again =
        run(std::string(Ready) + Browse + expect("C:\\") + expect("CHECKSUM") + runIt + LeaveBoth);
    EXPECT_EQ(again.exitCode, 0) << again.errors;
}

// --- German through the settings dialog -----------------------------------------------------

TEST_F(BrowserRuns, TheSettingsDialogSwitchesToGermanAndTheSettingsStay) {
    std::string german = std::string(FLOXBERG_PROGRAM_DIR) + "/DEUTSCH.LNG";
    ini({{50, "C:\\"}});
    std::string clear;
    for (int i = 0; i < 24; i++)
        clear += "key Backspace\n";
    std::string s =
        std::string(Ready) +
        // a setting changed on the main screen first: the source drive group's
        // image item takes the focus into its name field
        "click 100 424\nwait 300\nkey End\n" + clear +
        "type \"c:\\\\mine.img\"\nkey Enter\nwait 300\n" +
        // the settings: only the language file, from the program's folder
        "click 320 422\nwait-text \"" + lngText(260) + "\" 5000\nwait 500\nkey Shift+Tab\n" +
        clear + "type \"F:\\\\DEUTSCH.LNG\"\nkey Shift+Tab\n" + clear +
        "key Tab\nkey Tab\nkey Left\nkey Left\nkey Enter\n" + "wait-text \"" + lngText(german, 61) +
        "\" 5000\nwait 500\n" + expect(lngText(german, 66)) + expect("c:\\mine.img") +
        "click 320 358\nwait-text \"" + lngText(german, 190) + "\" 5000\nwait 500\n" +
        expect(lngText(german, 210)) + expect(lngText(german, 231)) + LeaveBoth;
    Outcome r = run(s);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(readFile(dir / "cfg/T.LNG"),
              readFile(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.LNG"))
        << "loading writes nothing";
}

} // namespace
