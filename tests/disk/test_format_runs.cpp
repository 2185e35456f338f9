// Whole runs of the program that format blank diskettes from the autoloader, headless, checked
// with the outside tools: fsck.fat finds no error, minfo the format's geometry, mdir the label
// and an empty disk; and the runs' other ends: series, write protection, Esc, the not-empty
// question, the layouts, /AF from a batch file.
#include "tests/disk/format_runs.h"

#include "tests/app/frame_fixture.h"
#include "tests/fdc/driver_util.h"

#include <algorithm>

using namespace runs;

namespace {

struct Format {
    const char* name; // as new=SIZE takes it
    int item;         // of the format group (INI key 73)
    int sectors, cylinders, sectorsPerCluster, fatSectors, rootEntries;
    const char* media;
};
const Format F360 = {"360K", 5, 9, 40, 2, 2, 112, "fd"};
const Format F720 = {"720K", 4, 9, 80, 2, 3, 112, "f9"};
const Format F12 = {"1.2M", 3, 15, 80, 1, 7, 224, "f9"};
const Format F144 = {"1.44M", 2, 18, 80, 1, 9, 224, "f0"};
const Format F288 = {"2.88M", 1, 36, 80, 2, 9, 240, "f0"};

struct FullFormats : FormatRuns {
    // Formats a blank diskette in a drive of this kind and checks it with the outside tools.
    void formatAndCheck(const char* drive, const Format& f) {
        SCOPED_TRACE(std::string(f.name) + " in a " + drive + " drive");
        std::string name = std::string("t") + f.name + ".img";
        RunResult r =
            floxberg(oneFullFormat(f.item),
                     {std::string("--drive-a=") + drive, std::string("--drive-b=") + drive,
                      "--b=" + path(name) + ":new=" + f.name, "/AF"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Diskette d;
        ASSERT_TRUE(loadSaved(name, d));
        std::string image = dosImage(d, f.sectors, f.cylinders, "dos.img");

        int rc = -1;
        std::string fsck = tool({"fsck.fat", "-n", image}, &rc);
        EXPECT_EQ(rc, 0) << fsck;
        EXPECT_NE(fsck.find("1 files, 0/"), std::string::npos) << fsck;

        std::string info = tool({"minfo", "-i", image, "::"});
        EXPECT_NE(info.find("sectors per track: " + std::to_string(f.sectors)), std::string::npos)
            << info;
        EXPECT_NE(info.find("heads: 2"), std::string::npos) << info;
        EXPECT_NE(info.find("cylinders: " + std::to_string(f.cylinders)), std::string::npos)
            << info;
        EXPECT_NE(info.find(std::string("media byte: ") + f.media), std::string::npos) << info;
        EXPECT_NE(info.find("serial number: 1234ABCD"), std::string::npos) << info;

        std::string dir = tool({"mdir", "-i", image, "::"});
        int total = f.sectors * f.cylinders * 2;
        int system = 1 + 2 * f.fatSectors + f.rootEntries * 32 / 512;
        long freeBytes = long((total - system) / f.sectorsPerCluster) * f.sectorsPerCluster * 512;
        EXPECT_NE(dir.find("Volume in drive : is FMT07"), std::string::npos) << dir;
        EXPECT_NE(dir.find("No files"), std::string::npos) << dir;
        EXPECT_NE(dir.find(grouped(freeBytes) + " bytes free"), std::string::npos) << dir;
    }
};

// A 720 KB format is not tried in the 1.2 MB drive: the virtual drive takes any blank diskette
// first laid at 300 kbit/s in it for a 40-track (360 KB) one.
TEST_F(FullFormats, In360KDrives) {
    formatAndCheck("360K", F360);
}
TEST_F(FullFormats, In720KDrives) {
    for (const Format& f : {F360, F720})
        formatAndCheck("720K", f);
}
TEST_F(FullFormats, In12MDrives) {
    // 720 KB too: eighty DD tracks, not a double-stepped 360 KB layout
    for (const Format& f : {F360, F720, F12, F144})
        formatAndCheck("1.2M", f);
}
TEST_F(FullFormats, In144MDrives) {
    for (const Format& f : {F360, F720, F12, F144})
        formatAndCheck("1.44M", f);
}
TEST_F(FullFormats, In288MDrives) {
    for (const Format& f : {F360, F720, F12, F144, F288})
        formatAndCheck("2.88M", f);
}

} // namespace

namespace {

// --- series ---------------------------------------------------------------------------------

struct Series : FormatRuns {
    // Three blank 360 KB diskettes through the autoloader, which answers each prompt by
    // putting the next one in; the fourth prompt finds the queue used up and is left.
    RunResult threeDiskettes(std::vector<std::pair<int, std::string>> ini) {
        std::vector<std::pair<int, std::string>> keys = oneFullFormat(5);
        keys.insert(keys.end(), ini.begin(), ini.end());
        keys.push_back({86, "1"}); // a series
        keys.push_back({87, "1"}); // the prompt notices the diskette the autoloader puts in
        std::string queue = "--b=";
        for (int i = 1; i <= 3; i++)
            queue += (i > 1 ? "," : "") + path("d" + std::to_string(i) + ".img") + ":new=360K";
        return floxberg(keys, {"--drive-a=360K", "--drive-b=360K", queue, "/AF"});
    }
};

TEST_F(Series, ThreeDiskettesGetNumberedLabelsAndCountedSerials) {
    RunResult r = threeDiskettes({{80, "DISK?\?/8"}, {82, "12/"}});
    EXPECT_EQ(r.exitCode, 255) << "a series ends at a prompt that was left\n" << r.output;
    const char* labels[] = {"DISK08", "DISK09", "DISK10"};
    const char* serials[] = {"00000012", "00000013", "00000014"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        std::string image = path("d" + std::to_string(i + 1) + ".img");
        std::string dir = tool({"mdir", "-i", image, "::"});
        EXPECT_NE(dir.find(std::string("Volume in drive : is ") + labels[i]), std::string::npos)
            << dir;
        std::string info = tool({"minfo", "-i", image, "::"});
        EXPECT_NE(info.find(std::string("serial number: ") + serials[i]), std::string::npos)
            << info;
        int rc = -1;
        tool({"fsck.fat", "-n", image}, &rc);
        EXPECT_EQ(rc, 0);
    }
}

TEST_F(Series, TheSerialFromTheClockIsMadeOfTheDateAndTheTimeOfEachDiskette) {
    RunResult r = threeDiskettes({{93, "1"}});
    EXPECT_EQ(r.exitCode, 255) << r.output;
    // --clock 2026-01-15 10:00:00: the low half is 10 * 256 + 0 + 2026 while the minute lasts,
    // the high half 1 * 256 + 15 plus the seconds * 256 and the hundredths
    uint32_t last = 0;
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        std::vector<unsigned char> boot = readFile(path("d" + std::to_string(i) + ".img"));
        ASSERT_GE(boot.size(), 512u);
        uint32_t serial =
            boot[0x27] | boot[0x28] << 8 | boot[0x29] << 16 | uint32_t(boot[0x2A]) << 24;
        uint32_t low = serial & 0xFFFF, high = serial >> 16;
        int minute = int(low) - (10 * 256 + 2026);
        ASSERT_GE(minute, 0);
        ASSERT_LT(minute, 10);
        int rest = int(high) - (1 * 256 + 15);
        int seconds = rest / 256, hundredths = rest % 256;
        EXPECT_LT(seconds, 60);
        EXPECT_LT(hundredths, 100);
        uint32_t moment = uint32_t(minute * 6000 + seconds * 100 + hundredths);
        EXPECT_GT(moment, last) << "taken afresh for every diskette";
        last = moment;
    }
}

// --- how runs end ---------------------------------------------------------------------------

std::string blankRaw(FormatRuns& t, const std::string& name, size_t bytes) {
    std::vector<unsigned char> zeros(bytes, 0);
    writeFile(t.path(name), zeros);
    return t.path(name);
}

TEST_F(FormatRuns, AWriteProtectedDisketteCanBeRetriedAfterTheTabIsOffOrAborted) {
    struct Case {
        const char* what;
        const char* answer;
        int exitCode;
    } cases[] = {
        {"retry with a writable diskette",
         "eject b\nwait 500\ninsert b WRITABLE\nwait 2000\n"
         "key Enter\n",
         0},
        {"abort", "key Right\nwait 500\nkey Enter\n", 42},
        {"Esc", "key Esc\n", 42},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string locked = blankRaw(*this, "locked.img", 368640);
        std::string writable = blankRaw(*this, "writable.img", 368640);
        std::string answer = k.answer;
        size_t at = answer.find("WRITABLE");
        if (at != std::string::npos) answer.replace(at, 8, writable);
        RunResult r = floxberg(
            oneFullFormat(5), {"--drive-a=360K", "--drive-b=360K", "--b=" + locked + ":ro", "/AF"},
            std::string("wait-text \"The disk is write-protected\" 10000\nwait 1000\n") + answer);
        EXPECT_EQ(r.exitCode, k.exitCode) << r.output;
        std::vector<unsigned char> bytes = readFile(locked);
        EXPECT_TRUE(
            std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; }));
        int rc = -1;
        tool({"fsck.fat", "-n", writable}, &rc);
        EXPECT_EQ(rc == 0, k.exitCode == 0);
    }
}

// A blank of one density does not take a format of another as the drive senses its medium: a
// DD blank in a 1.44 MB drive formatted at 500 kbit/s fails on its first track, as on the real
// drive, and is no 1.44 MB image afterwards; an HD blank takes a 720 KB format in the HD drive,
// but not in a 720 KB drive (too weak for the medium), nor an ED blank a 1.44 MB format.
TEST_F(FormatRuns, ABlankTakesOnlyTheFormatsItsMediumAndTheDriveAllow) {
    struct Case {
        const char* what;
        const char* drive;
        const char* blank;
        int formatItem;  // 2 1.44 MB, 4 720 KB
        uintmax_t bytes; // of the raw image saved; 0: the format fails
    } cases[] = {
        {"DD blank, 1.44 MB format", "1.44M", "720K", 2, 0},
        {"DD blank, 720 KB format", "1.44M", "720K", 4, 737280},
        {"HD blank, 1.44 MB format", "1.44M", "1.44M", 2, 1474560},
        {"HD blank, 720 KB format", "1.44M", "1.44M", 4, 737280},
        {"HD blank, 720 KB format in a 720 KB drive", "720K", "1.44M", 4, 0},
        {"ED blank, 1.44 MB format in a 1.44 MB drive", "1.44M", "2.88M", 2, 0},
        {"ED blank, 1.44 MB format in a 2.88 MB drive", "2.88M", "2.88M", 2, 1474560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = path(std::string("m") + c.blank + "-" + std::to_string(c.formatItem) +
                                "-" + c.drive + ".img");
        // the disk error box is answered Cancel
        RunResult r = floxberg(
            oneFullFormat(c.formatItem),
            {std::string("--drive-b=") + c.drive, "--b=" + name + ":new=" + c.blank, "/AF"},
            c.bytes ? "" : "wait 30000\nexpect-text \"Address mark not found\"\nkey Esc\n");
        if (c.bytes) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(exists(name) ? uintmax_t(readText(name).size()) : 0, c.bytes);
        } else {
            EXPECT_NE(r.exitCode, 0) << r.output;
            EXPECT_NE(r.exitCode, 121) << r.output; // the box was there
            EXPECT_FALSE(exists(name) && uintmax_t(readText(name).size()) == 1474560);
        }
    }
}

TEST_F(FormatRuns, EscDuringAFormatEndsItWhenTheAbortIsConfirmed) {
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        std::string name = confirm ? "abort.img" : "goon.img";
        RunResult r = floxberg(oneFullFormat(2), {"--b=" + path(name) + ":new=1.44M", "/AF"},
                               std::string("wait 20000\nkey Esc\n"
                                           "wait-text \"Abort the current operation?\" 10000\n"
                                           "wait 1000\n") +
                                   (confirm ? "key Enter\n" : "key Right\nwait 500\nkey Enter\n"));
        EXPECT_EQ(r.exitCode, confirm ? 255 : 0) << r.output;
        Diskette d;
        ASSERT_TRUE(loadSaved(name, d));
        EXPECT_TRUE(d.tracks[3][1].formatted);
        EXPECT_EQ(d.tracks[79][1].formatted, !confirm) << "the last track";
    }
}

TEST_F(FormatRuns, ADiskWithFilesIsOnlyFormattedWhenTheUserAgrees) {
    for (bool agree : {true, false}) {
        SCOPED_TRACE(agree);
        std::string image = path(agree ? "yes.img" : "no.img");
        std::vector<unsigned char> blank(1474560, 0);
        writeFile(image, blank);
        tool({"mformat", "-i", image, "-f", "1440", "::"});
        writeText(path("KEEP.TXT"), "keep me\r\n");
        tool({"mcopy", "-i", image, path("KEEP.TXT"), "::KEEP.TXT"});
        std::vector<std::pair<int, std::string>> ini = oneFullFormat(2);
        ini.push_back({89, "1"});
        RunResult r = floxberg(
            ini, {"--b=" + image, "/AF"},
            std::string("wait-text \"Target disk holds files. Overwrite?\" 10000\nwait 1000\n") +
                (agree ? "key Enter\n" : "key Right\nwait 500\nkey Enter\n"));
        EXPECT_EQ(r.exitCode, agree ? 0 : 255) << r.output;
        std::string dir = tool({"mdir", "-i", image, "::"});
        EXPECT_EQ(dir.find("KEEP     TXT") != std::string::npos, !agree) << dir;
        EXPECT_EQ(dir.find("FMT07") != std::string::npos, agree) << dir;
    }
}

TEST_F(FormatRuns, AutoFormatFromABatchFormatsOneDisketteWithTheStoredSettingsAndEnds) {
    // No script and no keys: the autoloader answers the prompt, the program ends by itself.
    std::vector<std::pair<int, std::string>> ini = oneFullFormat(5);
    ini.push_back({87, "1"});
    RunResult r = floxberg(
        ini, {"--drive-a=360K", "--drive-b=360K",
              "--b=" + path("b1.img") + ":new=360K," + path("b2.img") + ":new=360K", "/AF"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string dir = tool({"mdir", "-i", path("b1.img"), "::"});
    EXPECT_NE(dir.find("Volume in drive : is FMT07"), std::string::npos) << dir;
    EXPECT_FALSE(exists(path("b2.img"))) << "one run, one diskette";
}

// --- the layouts ----------------------------------------------------------------------------

TEST_F(FormatRuns, APcBackupDisketteCarriesItsMarkerTheExtraSectorsAndTheReadOnlyEntry) {
    std::vector<std::pair<int, std::string>> ini = oneFullFormat(2);
    ini.push_back({75, "1"});
    RunResult r = floxberg(ini, {"--b=" + path("pcb.IMD") + ":new=1.44M", "/AF"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Diskette d;
    ASSERT_TRUE(loadSaved("pcb.IMD", d));
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++) {
            ASSERT_EQ(d.tracks[c][h].sectors.size(), 19u) << c << "/" << h;
            std::vector<int> numbers;
            for (const SectorRecord& s : d.tracks[c][h].sectors)
                numbers.push_back(s.r);
            std::sort(numbers.begin(), numbers.end());
            for (int i = 0; i < 19; i++)
                ASSERT_EQ(numbers[i], i + 1);
        }
    SectorRecord* boot = findSector(d.tracks[0][0], 0, 0, 1);
    ASSERT_TRUE(boot);
    EXPECT_EQ(std::string((char*)&boot->data[0xF0], 8), "PCBACKUP");
    EXPECT_EQ(boot->data[0x1E0], 0x02);
    EXPECT_EQ(boot->data[0x1E9], 0x00);
    // libdsk finds sector 19 on every one of the 160 tracks of the ImageDisk file as well
    std::string scan = tool({"dskscan", path("pcb.IMD")});
    size_t nineteens = 0;
    for (size_t at = 0; (at = scan.find("Sec  19 size  512", at)) != std::string::npos; at++)
        nineteens++;
    EXPECT_EQ(nineteens, 160u) << scan.substr(0, 2000);

    // DOS sees a standard 1.44 MB diskette on sectors 1 to 18 of each track
    std::string image = dosImage(d, 18, 80, "pcb-dos.img");
    int rc = -1;
    std::string fsck = tool({"fsck.fat", "-n", image}, &rc);
    EXPECT_EQ(rc, 0) << fsck;
    std::string dir = tool({"mdir", "-i", image, "::"});
    EXPECT_NE(dir.find("Volume in drive : is FMT07"), std::string::npos) << dir;
    EXPECT_NE(dir.find("FLOXBERG CPS"), std::string::npos) << dir;
    std::string attributes = tool({"mattrib", "-i", image, "::FLOXBERG.CPS"});
    EXPECT_NE(attributes.find("  R  "), std::string::npos) << attributes;
}

TEST_F(FormatRuns, SkewedTracksLieInTheOrderOfTheSkew) {
    std::vector<std::pair<int, std::string>> ini = oneFullFormat(2);
    ini.push_back({90, "1"});
    RunResult r = floxberg(ini, {"--b=" + path("skew.IMD") + ":new=1.44M", "/AF"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Diskette d;
    ASSERT_TRUE(loadSaved("skew.IMD", d));
    // sector 1 four positions further on from one cylinder to the next, side 1 one further
    // than side 0; cylinder 0 starts side 0 with sector 15
    int first = 15;
    for (int c = 0; c < 80; c++) {
        if (c > 0) first = first > 4 ? first - 4 : 18 - (4 - first);
        for (int h = 0; h < 2; h++) {
            int s = h == 0 ? first : (first == 1 ? 18 : first - 1);
            std::vector<uint8_t> expected;
            for (int i = 0; i < 18; i++)
                expected.push_back(uint8_t((s - 1 + i) % 18 + 1));
            std::vector<uint8_t> order;
            for (const SectorRecord& rec : d.tracks[c][h].sectors)
                order.push_back(rec.r);
            ASSERT_EQ(order, expected) << "cylinder " << c << " side " << h;
        }
    }
    std::string image = dosImage(d, 18, 80, "skew-dos.img");
    int rc = -1;
    tool({"fsck.fat", "-n", image}, &rc);
    EXPECT_EQ(rc, 0);
}

} // namespace

namespace {

// --- the quick modes ------------------------------------------------------------------------

struct QuickModes : FormatRuns {
    // A 1.44 MB DOS diskette made by mformat (label OLD, serial 0BADF00D) with two files.
    std::string dosDiskette(const std::string& name) {
        std::string image = path(name);
        std::vector<unsigned char> blank(1474560, 0);
        writeFile(image, blank);
        tool({"mformat", "-i", image, "-f", "1440", "-v", "OLD", "-N", "0BADF00D", "::"});
        writeText(path("ONE.TXT"), "one\r\n");
        writeText(path("TWO.TXT"), "two\r\n");
        tool({"mcopy", "-i", image, path("ONE.TXT"), path("TWO.TXT"), "::"});
        return image;
    }
    // mode 2 quick erase, 4 label only
    RunResult quick(int mode, const std::string& image, bool serial,
                    const std::string& label = "NEW") {
        std::vector<std::pair<int, std::string>> ini = oneFullFormat(2);
        ini.push_back({77, std::to_string(mode - 1)});
        ini.push_back({80, label});
        ini.push_back({92, serial ? "1" : "0"});
        return floxberg(ini, {"--b=" + image, "/AF"});
    }
};

TEST_F(QuickModes, QuickEraseEmptiesBothFatsAndTheRootAndKeepsTheFormat) {
    std::string image = dosDiskette("q.img");
    RunResult r = quick(2, image, true);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int rc = -1;
    std::string fsck = tool({"fsck.fat", "-n", image}, &rc);
    EXPECT_EQ(rc, 0) << fsck;
    std::string dir = tool({"mdir", "-i", image, "::"});
    EXPECT_NE(dir.find("Volume in drive : is NEW"), std::string::npos) << dir;
    EXPECT_NE(dir.find("No files"), std::string::npos) << dir;
    EXPECT_NE(dir.find("1 457 664 bytes free"), std::string::npos) << dir;
    std::vector<unsigned char> bytes = readFile(image);
    for (int fat : {1, 10}) {
        EXPECT_EQ(bytes[fat * 512], 0xF0);
        EXPECT_TRUE(std::all_of(bytes.begin() + fat * 512 + 3, bytes.begin() + (fat + 9) * 512,
                                [](unsigned char b) { return b == 0; }));
    }
    std::string infoAfter = tool({"minfo", "-i", image, "::"});
    for (const char* field : {"sectors per track: 18", "cylinders: 80", "banner:\"MTOO"})
        EXPECT_NE(infoAfter.find(field), std::string::npos) << field << "\n" << infoAfter;
    EXPECT_NE(infoAfter.find("serial number: 1234ABCD"), std::string::npos) << infoAfter;
}

TEST_F(QuickModes, LabelOnlyChangesTheLabelAndTheSerialOnlyWhenAsked) {
    for (bool serial : {false, true}) {
        SCOPED_TRACE(serial);
        std::string image = dosDiskette(serial ? "ls.img" : "l.img");
        std::vector<unsigned char> before = readFile(image);
        RunResult r = quick(4, image, serial);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string dir = tool({"mdir", "-i", image, "::"});
        EXPECT_NE(dir.find("Volume in drive : is NEW"), std::string::npos) << dir;
        EXPECT_NE(dir.find("ONE      TXT"), std::string::npos) << dir;
        EXPECT_NE(dir.find("TWO      TXT"), std::string::npos) << dir;
        std::string info = tool({"minfo", "-i", image, "::"});
        EXPECT_NE(info.find(serial ? "serial number: 1234ABCD" : "serial number: 0BADF00D"),
                  std::string::npos)
            << info;
        // only the boot sector's label and serial fields and the label's entry changed
        std::vector<unsigned char> after = readFile(image);
        ASSERT_EQ(after.size(), before.size());
        size_t root = 19 * 512;
        for (size_t i = 0; i < after.size(); i++) {
            bool field = i >= 0x27 && i < 0x36;
            bool entry = i >= root && i < root + 32; // mformat's label entry is the first
            ASSERT_TRUE(field || entry || after[i] == before[i]) << "byte " << i;
        }
    }
}

// An empty label takes the label away: its entry is deleted, not made the directory's end,
// so every file after it is still listed, and the boot sector says NO NAME.
TEST_F(QuickModes, LabelOnlyWithAnEmptyLabelRemovesTheLabelAndHidesNoFile) {
    std::string image = dosDiskette("e.img");
    RunResult r = quick(4, image, false, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string dir = tool({"mdir", "-i", image, "::"});
    EXPECT_NE(dir.find("has no label"), std::string::npos) << dir;
    EXPECT_NE(dir.find("ONE      TXT"), std::string::npos) << dir;
    EXPECT_NE(dir.find("TWO      TXT"), std::string::npos) << dir;
    int rc = -1;
    std::string fsck = tool({"fsck.fat", "-n", image}, &rc);
    EXPECT_EQ(rc, 0) << fsck;
    std::vector<unsigned char> bytes = readFile(image);
    EXPECT_EQ(std::string(bytes.begin() + 0x2B, bytes.begin() + 0x36), "NO NAME    ");
    EXPECT_EQ(bytes[19 * 512], 0xE5); // mformat's label entry was the first
}

} // namespace

// --- checking before formatting, in a whole run ---------------------------------------------

namespace {

// The controller's commands as the program sends them, cut at the data register: every FORMAT
// TRACK noted as 2 x cylinder + head, the cylinder from the SEEK before it.
std::vector<uint8_t> Sent;
size_t Wanted = 0;
int SeekCylinder = 0;
void watchController(uint16_t port, uint8_t value, bool write) {
    if (port != 0x3F5 || !write) return;
    if (Sent.empty()) Wanted = size_t(drv::commandLength(value));
    Sent.push_back(value);
    if (Sent.size() < Wanted) return;
    if (Sent[0] == 0x0F) SeekCylinder = Sent[2];
    if (Sent[0] == 0x07) SeekCylinder = 0;
    if (Sent[0] == 0x4D) frame::note(SeekCylinder * 2 + ((Sent[1] >> 2) & 1));
    Sent.clear();
}

void withABadSectorOnCylinder37() {
    DriveDiskette[1]->tracks[37][1].sectors[5].dataCrcError = true;
    Sent.clear();
    PortTrace = watchController;
    programMain();
}

TEST_F(FormatRuns, CheckAndFormatLaysTracksFromTheFirstUnreadableCylinderOrAllOfThem) {
    struct Case {
        const char* what;
        const char* skew; // INI key 90
        int from;         // the first cylinder formatted after cylinder 0
    } cases[] = {
        {"sector order as the skew option wants it", "0", 37},
        {"sector order other than the skew option", "1", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string image = path("check.img");
        std::vector<unsigned char> blank(1474560, 0);
        writeFile(image, blank);
        tool({"mformat", "-i", image, "-f", "1440", "::"});
        std::vector<std::pair<int, std::string>> ini = oneFullFormat(2);
        ini.push_back({77, "0"});
        ini.push_back({90, k.skew});
        writeText(path("F.INI"), iniWith(ini));
        frame::RunSetup run;
        run.mounts = {{'C', dir}};
        run.tail = "/I=C:\\F.INI /AF";
        run.diskettes[1] = {image};
        run.entry = withABadSectorOnCylinder37;
        run.script = "";
        frame::Observation o = frame::runProgram(run);
        EXPECT_STREQ(o.failure, "");
        EXPECT_EQ(o.exitCode, 0);
        std::vector<int> tracks(o.values, o.values + o.valueCount);
        std::vector<int> expected = {0, 1};
        for (int t = 2 * k.from; t < 160; t++)
            expected.push_back(t);
        EXPECT_EQ(tracks, expected);
    }
}

} // namespace
