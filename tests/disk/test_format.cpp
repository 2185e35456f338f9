// The format command: the texts that become labels and serial numbers, and whole runs of the
// command on the virtual PC with the real prompts and boxes: what lands on the diskette, which
// commands the controller got, and how prompts, errors and Esc end a run.
#include "format_util.h"

#include <algorithm>

using namespace formatting;

namespace {

std::vector<uint8_t> lp(const std::string& s) {
    std::vector<uint8_t> v(1 + s.size() + 32, 0);
    v[0] = uint8_t(s.size());
    memcpy(v.data() + 1, s.data(), s.size());
    return v;
}

std::string unlp(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p) + 1, p[0]);
}

// --- the texts ------------------------------------------------------------------------------

TEST(FormatTexts, SerialTextsGiveTheirHexadecimalNumber) {
    struct Case {
        const char* text;
        uint32_t serial;
        bool counts;
    } cases[] = {
        {"1234-ABCD", 0x1234ABCD, false},
        {"12/", 0x12, true},
        {"/12", 0x12, true},
        {"no digits", 0x0000000D, false}, // "d" is one
        {"xyz-", 0, false},
        {"", 0, false},
        {"ab/cd", 0xABCD, true},
        {"123456789A", 0x3456789A, false}, // digits beyond the eighth add nothing
        {"FFFF-FFFF/", 0xFFFFFFFF, true},
        {"0000-0001/", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool counts = !c.counts;
        EXPECT_EQ(parseSerialText(lp(c.text).data(), &counts), c.serial);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(FormatTexts, LabelTextsBecomeTheirLabels) {
    struct Case {
        const char* text;
        int32_t counter;
        const char* label;
    } cases[] = {
        {"DISK?\?/8", 8, "DISK08"},
        {"DISK?\?/8", 9, "DISK09"},
        {"DISK?\?/8", 10, "DISK10"},
        {"DISK?\?/8", 123, "DISK23"}, // leading digits dropped
        {"MY DISK", 1, "MY DISK"},
        {"backup-number-one", 1, "BACKUP-NUMB"},
        {"LABEL/12", 12, "LABEL/12"},           // a "/" without "?" stays
        {"SERIES/123456789", 1, "SERIES/1234"}, // and is cut to 11 characters
        {"?????\?/5", 5, "000005"},
        {"A?B?/7", 42, "A4B2"},
        {"a?", 3, "A3"},
        {"", 1, ""},
        {"ABCDEFGHIJKLMNO?\?/1", 1, "ABCDEFGHIJK"}, // cut to 16 first: the "?" and "/" are gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.counter));
        uint8_t label[12];
        buildVolumeLabel(lp(c.text).data(), c.counter, label);
        EXPECT_EQ(unlp(label), c.label);
    }
}

TEST(FormatTexts, TheLabelCounterStartsAtTheNumberAfterTheLastSlash) {
    struct Case {
        const char* text;
        int32_t start;
    } cases[] = {
        {"DISK?\?/8", 8},
        {"DISK??", 1},
        {"DISK?\?/", 1},
        {"DISK?\?/x", 1},
        {"A/3B?\?/17", 17},
        {"A/17B?\?/", 1},
        {"D?\?/2147483647", 2147483647},
        {"D?\?/2147483648", 1},
        {"D?\?/0042", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(labelCounterStart(lp(c.text).data()), c.start);
    }
}

// --- the machine's clock and the label entry ------------------------------------------------

struct Clocked : Formatting {};

struct DosNow {
    uint16_t year;
    uint8_t month, day, hour, minute, second, hundredths;
};
DosNow dosNow() {
    DosNow t{};
    Regs r{};
    r.ah = 0x2A;
    pcInt(0x21, r);
    t.year = r.cx, t.month = r.dh, t.day = r.dl;
    r = Regs{};
    r.ah = 0x2C;
    pcInt(0x21, r);
    t.hour = r.ch, t.minute = r.cl, t.second = r.dh, t.hundredths = r.dl;
    return t;
}

TEST_F(Clocked, TheSerialFromTheClockIsMadeOfDateAndTime) {
    prepare(Drive1440K, nullptr);
    for (int i = 0; i < 5; i++) {
        pcAdvanceTo(pcNow() + uint64_t(i) * 1370 * Ms); // other seconds and hundredths
        DosNow t = dosNow();
        uint32_t serial = serialFromClock();
        uint16_t high = uint16_t(t.month * 256 + t.day + t.second * 256 + t.hundredths);
        uint16_t low = uint16_t(t.hour * 256 + t.minute + t.year);
        EXPECT_EQ(serial, uint32_t(high) << 16 | low);
    }
}

TEST_F(Clocked, TheLabelEntryIsStampedAndTheBootSectorNamed) {
    prepare(Drive1440K, nullptr);
    uint8_t slot[32], boot[512];
    memset(slot, 0x77, sizeof slot);
    memset(boot, 0x55, sizeof boot);
    DosNow t = dosNow();
    writeVolumeLabel(slot, boot, lp("MY DISK").data());
    EXPECT_EQ(std::string((char*)slot, 11), "MY DISK    ");
    EXPECT_EQ(std::string((char*)boot + 0x2B, 11), "MY DISK    ");
    EXPECT_EQ(slot[11], 0x28);
    EXPECT_EQ(slot[22] | slot[23] << 8, t.hour * 2048 + t.minute * 32);
    EXPECT_EQ(slot[24] | slot[25] << 8, (t.year - 1980) * 512 + t.month * 32 + t.day);
    for (int i : {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 26, 27, 28, 29, 30, 31})
        EXPECT_EQ(slot[i], 0) << i;
    EXPECT_EQ(boot[0x2A], 0x55); // nothing else of the boot sector
    EXPECT_EQ(boot[0x36], 0x55);

    // An empty label deletes the label's entry (E5h; a zero would end the directory and hide
    // the files after it) and names the boot sector's field "NO NAME"; a free slot stays free.
    std::vector<uint8_t> before(slot, slot + 32);
    writeVolumeLabel(slot, boot, lp("").data());
    EXPECT_EQ(slot[0], 0xE5);
    for (int i = 1; i < 32; i++)
        EXPECT_EQ(slot[i], before[size_t(i)]) << i;
    EXPECT_EQ(std::string((char*)boot + 0x2B, 11), "NO NAME    ");
    memset(slot, 0, sizeof slot);
    writeVolumeLabel(slot, boot, lp("").data());
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(slot[i], 0) << i;
}

// --- new formats ----------------------------------------------------------------------------

TEST_F(Formatting, AFullFormatOfA144DisketteLaysEveryTrackAndItsSystemArea) {
    prepare(Drive1440K, new Diskette);
    nextDiskette();
    run();
    Diskette* d = DriveDiskette[0];
    EXPECT_FALSE(AbortRequested);
    EXPECT_EQ(ExitCode, 0);
    EXPECT_EQ(FdcLastErrorMessage, 0);

    auto formats = formatCommands();
    ASSERT_EQ(formats.size(), 160u);
    for (size_t i = 0; i < formats.size(); i++) {
        EXPECT_EQ(formats[i][1], (i % 2) << 2) << "head " << i % 2;
        EXPECT_EQ(formats[i][3], 18);   // sectors
        EXPECT_EQ(formats[i][4], 0x6C); // the gap of 18 sectors on a 3.5-inch drive
    }
    // cylinder 0 written once (both sides) and read back; the others read back side by side,
    // each side in one read from the sector after the index
    EXPECT_EQ(writtenCylinders(), std::vector<int>({0, 0}));
    EXPECT_EQ(readCylinders(0xE6), std::vector<int>({0, 0}));
    std::vector<int> sides;
    for (int c = 1; c < 80; c++)
        sides.insert(sides.end(), {c, c});
    EXPECT_EQ(readCylinders(0x66, 1), sides);

    const auto& boot = dosSector(d, 18, 0);
    EXPECT_EQ(boot[0], 0xEB);
    EXPECT_EQ(std::string((char*)&boot[3], 8), "FLOXBERG");
    EXPECT_EQ(word(boot, 0x0B), 512);
    EXPECT_EQ(boot[0x0D], 1);
    EXPECT_EQ(word(boot, 0x0E), 1);
    EXPECT_EQ(boot[0x10], 2);
    EXPECT_EQ(word(boot, 0x11), 224);
    EXPECT_EQ(word(boot, 0x13), 2880);
    EXPECT_EQ(boot[0x15], 0xF0);
    EXPECT_EQ(word(boot, 0x16), 9);
    EXPECT_EQ(word(boot, 0x18), 18);
    EXPECT_EQ(word(boot, 0x1A), 2);
    EXPECT_EQ(boot[0x26], 0x29);
    EXPECT_EQ(dword(boot, 0x27), 0x12u);
    EXPECT_EQ(std::string((char*)&boot[0x2B], 11), "DISK08     ");
    EXPECT_EQ(std::string((char*)&boot[0x36], 8), "FAT12   ");
    EXPECT_EQ(boot[0x1FE], 0x55);
    EXPECT_EQ(boot[0x1FF], 0xAA);
    EXPECT_TRUE(DiskShown[1].serialShown);

    for (int fat : {1, 10}) {
        SCOPED_TRACE(fat);
        const auto& f = dosSector(d, 18, fat);
        EXPECT_EQ(f[0], 0xF0);
        EXPECT_EQ(f[1], 0xFF);
        EXPECT_EQ(f[2], 0xFF);
        EXPECT_TRUE(std::all_of(f.begin() + 3, f.end(), [](uint8_t b) { return b == 0; }));
        for (int s = 1; s < 9; s++) {
            const auto& rest = dosSector(d, 18, fat + s);
            EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; }));
        }
    }
    const auto& root = dosSector(d, 18, 19);
    EXPECT_EQ(std::string((char*)&root[0], 11), "DISK08     ");
    EXPECT_EQ(root[11], 0x28);
    EXPECT_TRUE(std::all_of(root.begin() + 32, root.end(), [](uint8_t b) { return b == 0; }));
    for (int lba = 20; lba < 33; lba++) {
        const auto& s = dosSector(d, 18, lba);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; })) << lba;
    }
    // F6h behind the 14 root sectors, to the end of the cylinder, and on every other track
    for (int lba = 33; lba < 2880; lba++) {
        const auto& s = dosSector(d, 18, lba);
        ASSERT_EQ(s.size(), 512u) << lba;
        ASSERT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0xF6; })) << lba;
    }
}

TEST_F(Formatting, WithoutSerialNumbersByte26hIsZeroButTheNumberIsStored) {
    prepare(Drive1440K, new Diskette);
    options({FormatOptionVerify});
    nextDiskette();
    run();
    const auto& boot = dosSector(DriveDiskette[0], 18, 0);
    EXPECT_EQ(boot[0x26], 0x00);
    EXPECT_EQ(dword(boot, 0x27), 0x12u);
    EXPECT_FALSE(DiskShown[1].serialShown);
}

TEST_F(Formatting, AnEmptyLabelLeavesNoLabelEntry) {
    prepare(Drive1440K, new Diskette);
    setText(FormatSettings.label, "");
    nextDiskette();
    run();
    const auto& boot = dosSector(DriveDiskette[0], 18, 0);
    EXPECT_EQ(std::string((const char*)&boot[0x2B], 11), "NO NAME    ");
    const auto& root = dosSector(DriveDiskette[0], 18, 19);
    EXPECT_TRUE(std::all_of(root.begin(), root.end(), [](uint8_t b) { return b == 0; }));
}

} // namespace

namespace {

// --- checking before formatting -------------------------------------------------------------

// A DOS diskette: the prompt reads the sectors per track from its boot sector.
Diskette* plain144() {
    return withFileSystem(fdct::make144(), 18, 0xF0, 9, 224);
}
// What a format with skew leaves: side 1 a sector behind side 0 under the heads.
Diskette* skewed144() {
    Diskette* d = plain144();
    for (int c = 0; c < 80; c++)
        for (SectorRecord& s : d->tracks[c][1].sectors)
            s.r = uint8_t(s.r == 1 ? 18 : s.r - 1);
    return d;
}
Diskette* badTrack37() {
    Diskette* d = plain144();
    d->tracks[37][1].sectors[5].dataCrcError = true;
    return d;
}
Diskette* unformatted() {
    return new Diskette;
}

TEST_F(Formatting, CheckAndFormatFormatsOnlyWhatCannotBeReadOrIsInTheWrongOrder) {
    struct Case {
        const char* what;
        Diskette* (*make)();
        bool skewOption;
        int firstFormatted; // after cylinder 0; 80: none
    } cases[] = {
        {"a clean disk", plain144, false, 80},
        {"a clean skewed disk, skew on", skewed144, true, 80},
        {"an unreadable sector on cylinder 37", badTrack37, false, 37},
        {"a plain disk, skew on", plain144, true, 1},
        {"a skewed disk, skew off", skewed144, false, 1},
        {"an unformatted disk", unformatted, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        prepare(Drive1440K, k.make());
        FormatSettings.mode = FormatModeCheck;
        options({FormatOptionVerify, FormatOptionSerial});
        if (k.skewOption) FormatSettings.options[FormatOptionSkewed - 1] = true;
        nextDiskette();
        run();
        EXPECT_FALSE(AbortRequested);
        EXPECT_EQ(FdcLastErrorMessage, 0);
        std::vector<int> expected = {0, 0};
        for (int c = k.firstFormatted; c < 80; c++)
            expected.insert(expected.end(), {c, c});
        EXPECT_EQ(formattedCylinders(), expected);
        EXPECT_EQ(writtenCylinders(), std::vector<int>({0, 0}));
        // what was not formatted keeps its data; what was is filler
        Diskette* d = DriveDiskette[0];
        for (int c = 1; c < 80; c++) {
            SectorRecord* s = findSector(d->tracks[c][0], uint8_t(c), 0, 3);
            ASSERT_TRUE(s) << c;
            bool filler = s->data[100] == 0xF6 && s->data[101] == 0xF6;
            EXPECT_EQ(filler, c >= k.firstFormatted) << "cylinder " << c;
        }
    }
}

} // namespace

namespace {

// --- series ---------------------------------------------------------------------------------

TEST_F(Formatting, ASeriesNumbersItsLabelsAndSerialsAndBeepsOnlyAtItsEnd) {
    for (bool series : {true, false}) {
        SCOPED_TRACE(series ? "series" : "one diskette");
        prepare(Drive720K, new Diskette, Format720K);
        options({FormatOptionSerial, FormatOptionSeries});
        if (!series) options({FormatOptionSerial});
        nextDiskette();
        if (series) {
            nextDiskette(new Diskette);
            nextDiskette(new Diskette);
            answerNext(2); // and no more
        }
        run();
        EXPECT_FALSE(AbortRequested);
        EXPECT_EQ(FormattedCount, 0) << "counted for the run only";
        std::vector<Diskette*> disks = ejected;
        disks.push_back(DriveDiskette[0]);
        ASSERT_EQ(disks.size(), series ? 3u : 1u);
        const char* labels[] = {"DISK08     ", "DISK09     ", "DISK10     "};
        for (size_t i = 0; i < disks.size(); i++) {
            SCOPED_TRACE(i);
            const auto& boot = dosSector(disks[i], 9, 0);
            EXPECT_EQ(std::string((char*)&boot[0x2B], 11), labels[i]);
            EXPECT_EQ(dword(boot, 0x27), 0x12u + i);
            const auto& root = dosSector(disks[i], 9, 7);
            EXPECT_EQ(std::string((char*)&root[0], 11), labels[i]);
        }
        if (series) {
            EXPECT_EQ(promptTexts, std::vector<std::string>({"M22", "M24", "M24", "M24"}));
            EXPECT_EQ(tones(), 4) << "one for each prompt, none of the format's own";
            EXPECT_EQ(ExitCode, 255) << "the series ends at a cancelled prompt";
        } else {
            EXPECT_EQ(promptTexts, std::vector<std::string>({"M22"}));
            EXPECT_EQ(tones(), 2) << "the prompt's and the format's at its end";
            EXPECT_EQ(ExitCode, 0);
        }
    }
}

TEST_F(Formatting, TheSerialFromTheClockIsTakenForEveryDiskette) {
    prepare(Drive720K, new Diskette, Format720K);
    options({FormatOptionSerial, FormatOptionSeries, FormatOptionSerialFromClock});
    nextDiskette();
    nextDiskette(new Diskette);
    answerNext(2);
    // the low half is the hour and minute plus the year, taken while the run lasts; the high
    // half holds the seconds
    auto low = [](const DosNow& t) { return uint32_t(t.hour * 256 + t.minute + t.year); };
    DosNow before = dosNow();
    run();
    DosNow after = dosNow();
    ASSERT_EQ(ejected.size(), 1u);
    uint32_t first = dword(dosSector(ejected[0], 9, 0), 0x27);
    uint32_t second = dword(dosSector(DriveDiskette[0], 9, 0), 0x27);
    EXPECT_NE(first, second);
    EXPECT_NE(first, 0x12u);
    if (low(after) >= low(before)) {
        for (uint32_t serial : {first, second}) {
            EXPECT_GE(serial & 0xFFFF, low(before));
            EXPECT_LE(serial & 0xFFFF, low(after));
        }
        EXPECT_GE(second & 0xFFFF, first & 0xFFFF);
    } else { // midnight came during the run (and perhaps a new year)
        for (uint32_t serial : {first, second})
            EXPECT_TRUE((serial & 0xFFFF) >= low(before) || (serial & 0xFFFF) <= low(after));
    }
}

// --- what ends a run ------------------------------------------------------------------------

TEST_F(Formatting, AWriteProtectedDisketteIsReportedWithRetryAndAbort) {
    for (int answer : {1, 2, 4}) {
        SCOPED_TRACE(answer);
        Diskette* d = new Diskette;
        d->writeProtected = true;
        prepare(Drive1440K, d);
        nextDiskette();
        // the box for message 42: retry once the tab is off, abort, or Esc
        BoxAnswers.push_back([this, answer, d] {
            promptTexts.push_back(boxText());
            d->writeProtected = answer != 1;
            uint64_t saved = t0;
            t0 = pcNow();
            if (answer == 4)
                escAt(1000);
            else
                chooseAt(1000, answer);
            t0 = saved;
        });
        run();
        ASSERT_GE(promptTexts.size(), 2u);
        EXPECT_EQ(promptTexts[1], "M42");
        if (answer == 1) {
            EXPECT_FALSE(AbortRequested);
            EXPECT_EQ(ExitCode, 0);
            EXPECT_EQ(formatCommands().size(), 4u + 160) << "four refused attempts, then all";
            EXPECT_EQ(dosSector(d, 18, 0)[0x1FE], 0x55);
        } else {
            EXPECT_TRUE(AbortRequested);
            EXPECT_EQ(ExitCode, 42);
            EXPECT_FALSE(d->tracks[0][0].formatted);
            EXPECT_EQ(formatCommands().size(), 4u) << "the four attempts of the first track";
        }
    }
}

TEST_F(Formatting, EscBetweenCylindersAsksAndAbortsOnlyWhenConfirmed) {
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        prepare(Drive1440K, new Diskette);
        nextDiskette();
        answerNext(answer); // the abort question
        // Esc a while into the format: about cylinder 20
        at(20000, [] { keyboardPress(0x01, 27); });
        run();
        ASSERT_EQ(promptTexts.size(), 2u);
        EXPECT_EQ(promptTexts[1], "M25");
        Diskette* d = DriveDiskette[0];
        if (answer == 1) {
            EXPECT_TRUE(AbortRequested);
            EXPECT_EQ(ExitCode, 255);
            EXPECT_TRUE(d->tracks[5][1].formatted);
            EXPECT_FALSE(d->tracks[79][0].formatted);
        } else {
            EXPECT_FALSE(AbortRequested);
            EXPECT_EQ(ExitCode, 0);
            EXPECT_TRUE(d->tracks[79][1].formatted);
            EXPECT_EQ(formatCommands().size(), 160u);
        }
    }
}

TEST_F(Formatting, ADiskWithFilesIsErasedOnlyWhenTheUserSaysSo) {
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        Diskette* d = plain144();
        rootEntry(d, 18, 9, 0, "KEEPME  TXT", 0x20);
        prepare(Drive1440K, d);
        options({FormatOptionWarnNotEmpty, FormatOptionSerial});
        nextDiskette();
        answerNext(answer); // message 71
        run();
        EXPECT_EQ(promptTexts, std::vector<std::string>({"M22", "M71"}));
        const auto& root = dosSector(DriveDiskette[0], 18, 19);
        if (answer == 1) {
            EXPECT_EQ(std::string((char*)&root[0], 6), "DISK08");
            EXPECT_EQ(formatCommands().size(), 160u);
        } else {
            EXPECT_EQ(std::string((char*)&root[0], 6), "KEEPME");
            EXPECT_TRUE(formatCommands().empty());
            EXPECT_EQ(ExitCode, 255);
        }
    }
}

TEST_F(Formatting, ThePostFormatCommandRunsWithTheDriveAfterEachDiskette) {
    struct Case {
        const char* slot;
        bool option;
        const char* display; // nullptr: nothing runs
    } cases[] =
        {
            {"check %d /v", true, "CHECK A: /V"},
            {"dir %d %d", true, "DIR A: %D"}, // only the first is replaced, then all upper case
            {"dir %D", true, "DIR %D"},
            {"dir %d", false, nullptr},
            {"", true, nullptr},
        };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        prepare(Drive720K, new Diskette, Format720K);
        options({FormatOptionSerial, FormatOptionSeries});
        if (k.option) FormatSettings.options[FormatOptionRunCommand - 1] = true;
        setText(FormatSettings.command, k.slot);
        nextDiskette();
        nextDiskette(new Diskette);
        answerNext(2);
        run();
        if (!k.display) {
            EXPECT_TRUE(Commands.empty());
            EXPECT_TRUE(DialogCalls.empty());
            continue;
        }
        ASSERT_EQ(Commands.size(), 2u);
        for (const CommandRun& c : Commands) {
            EXPECT_EQ(c.display, k.display);
            EXPECT_EQ(c.arguments, std::string("/C ") + k.display);
            EXPECT_EQ(c.mode, 1);
        }
        EXPECT_EQ(DialogCalls, std::vector<bool>({false, true, false, true}));
    }
}

} // namespace

namespace {

// --- layouts --------------------------------------------------------------------------------

TEST_F(Formatting, APcBackupFormatLaysOneSectorMoreAndKeepsDosToTheStandardOnes) {
    struct Case {
        DriveKind drive;
        uint8_t code, sectors, cylinders, gap, fatSectors;
        uint16_t root;
    } cases[] = {
        {Drive1440K, Format1440K, 18, 80, 0x26, 9, 224},
        {Drive1440K, Format720K, 9, 80, 0x14, 3, 112},
        {Drive1200K, Format1200K, 15, 80, 0x3C, 7, 224},
        {Drive360K, Format360K, 9, 40, 0x23, 2, 112},
    };
    for (const Case& k : cases) {
        for (const char* label : {"PCB?\?/3", ""}) {
            SCOPED_TRACE(std::to_string(k.code) + " '" + label + "'");
            prepare(k.drive, new Diskette, k.code);
            LayoutVariant = LayoutPcBackup;
            setText(FormatSettings.label, label);
            nextDiskette();
            run();
            EXPECT_EQ(FdcLastErrorMessage, 0);
            Diskette* d = DriveDiskette[0];
            auto formats = formatCommands();
            ASSERT_EQ(formats.size(), 2u * k.cylinders);
            EXPECT_EQ(formats[0][3], k.sectors + 1);
            EXPECT_EQ(formats[0][4], k.gap);
            for (int c = 0; c < k.cylinders; c++)
                for (int h = 0; h < 2; h++)
                    ASSERT_EQ(d->tracks[c][h].sectors.size(), k.sectors + 1u) << c << "/" << h;

            // DOS's view: the standard geometry over sectors 1 to n of every track
            const auto& boot = dosSector(d, k.sectors, 0);
            EXPECT_EQ(word(boot, 0x18), k.sectors);
            EXPECT_EQ(word(boot, 0x13), k.sectors * k.cylinders * 2);
            EXPECT_EQ(std::string((char*)&boot[0xF0], 8), "PCBACKUP");
            EXPECT_EQ(boot[0x1E0], 0x02);
            EXPECT_EQ(boot[0x1E9], 0x00);
            int rootLba = 1 + 2 * k.fatSectors;
            const auto& fat2 = dosSector(d, k.sectors, 1 + k.fatSectors);
            EXPECT_EQ(fat2[0], boot[0x15]);
            const auto& root = dosSector(d, k.sectors, rootLba);
            int entry = label[0] ? 32 : 0;
            if (label[0]) {
                EXPECT_EQ(std::string((char*)&root[0], 11), "PCB03      ");
            }
            EXPECT_EQ(std::string((char*)&root[entry], 11), "FLOXBERGCPS");
            EXPECT_EQ(root[entry + 11], 0x01);
            EXPECT_TRUE(std::all_of(root.begin() + entry + 12, root.begin() + entry + 32,
                                    [](uint8_t b) { return b == 0; }));
            // the extra sector of every track is filler, cylinder 0's too
            for (int h = 0; h < 2; h++) {
                SectorRecord* extra = findSector(d->tracks[0][h], 0, uint8_t(h), k.sectors + 1);
                ASSERT_TRUE(extra);
                EXPECT_TRUE(std::all_of(extra->data.begin(), extra->data.end(),
                                        [](uint8_t b) { return b == 0xF6; }));
            }
            int systemSectors = rootLba + k.root * 32 / 512;
            for (int lba = systemSectors; lba < 2 * k.sectors; lba++) {
                const auto& s = dosSector(d, k.sectors, lba);
                EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0xF6; }))
                    << lba;
            }
        }
    }
}

// Sector 1 of each cylinder k sectors later than on the one before, side 1 one later than
// side 0: the rule of the format-track operation, written out again.
uint8_t skewedFirst(int sectors, int cylinder, int head) {
    int k = sectors >= 36 ? 5 : 4;
    int s = sectors - k + 1 - head;
    for (int c = 1; c <= cylinder; c++)
        s = s > k ? s - k : sectors - (k - s);
    return uint8_t(s);
}

TEST_F(Formatting, WithSkewEveryTrackStartsWhereTheSkewPutsItsFirstSector) {
    struct Case {
        DriveKind drive;
        uint8_t code, sectors;
    } cases[] = {{Drive1440K, Format1440K, 18}, {Drive2880K, Format2880K, 36}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sectors);
        prepare(k.drive, new Diskette, k.code);
        options({FormatOptionVerify, FormatOptionSerial, FormatOptionSkewed});
        nextDiskette();
        run();
        EXPECT_EQ(FdcLastErrorMessage, 0);
        Diskette* d = DriveDiskette[0];
        for (int c = 0; c < 80; c++)
            for (int h = 0; h < 2; h++) {
                std::vector<uint8_t> expected;
                uint8_t first = skewedFirst(k.sectors, c, h);
                for (int i = 0; i < k.sectors; i++)
                    expected.push_back(uint8_t((first - 1 + i) % k.sectors + 1));
                ASSERT_EQ(sectorOrder(d, c, h), expected) << c << "/" << h;
            }
        EXPECT_EQ(skewedFirst(18, 0, 0), 15); // the rule's own examples
        EXPECT_EQ(skewedFirst(18, 4, 0), 17);
        EXPECT_EQ(skewedFirst(36, 0, 0), 32);
    }
}

} // namespace

namespace {

// --- existing disks -------------------------------------------------------------------------

// A 1.44 MB DOS diskette with a file KEEPME.TXT (cluster 2), a label OLDLABEL in root slot 1,
// a deleted entry in slot 2, serial number CAFEBABEh.
Diskette* dosDisk(bool withLabel = true) {
    Diskette* d = withFileSystem(fdct::make144(), 18, 0xF0, 9, 224);
    uint8_t* boot = sectorAt(d, 18, 0)->data.data();
    boot[0x26] = 0x29;
    put16(boot + 0x27, 0xBABE);
    put16(boot + 0x29, 0xCAFE);
    put16(boot + 0x13, 2880);
    memcpy(boot + 0x2B, withLabel ? "OLDLABEL   " : "NO NAME    ", 11);
    for (int fat : {1, 10}) {
        uint8_t* f = sectorAt(d, 18, fat)->data.data();
        memset(f, 0, 512);
        f[0] = 0xF0, f[1] = 0xFF, f[2] = 0xFF, f[3] = 0xFF, f[4] = 0x0F; // cluster 2: the end
        for (int s = 1; s < 9; s++)
            memset(sectorAt(d, 18, fat + s)->data.data(), 0, 512);
    }
    rootEntry(d, 18, 9, 0, "KEEPME  TXT", 0x20);
    uint8_t* e = sectorAt(d, 18, 19)->data.data();
    put16(e + 26, 2);
    put16(e + 28, 9);
    if (withLabel) rootEntry(d, 18, 9, 1, "OLDLABEL   ", 0x28);
    rootEntry(d, 18, 9, 2, "\xE5LD     TXT", 0x20);
    return d;
}

bool zeros(const std::vector<uint8_t>& s, size_t from = 0, size_t to = 512) {
    return std::all_of(s.begin() + long(from), s.begin() + long(to),
                       [](uint8_t b) { return b == 0; });
}

TEST_F(Formatting, QuickEraseEmptiesBothFatsAndTheRootAndKeepsTheFormat) {
    prepare(Drive1440K, dosDisk());
    FormatSettings.mode = FormatModeQuickErase;
    setText(FormatSettings.label, "FRESH");
    nextDiskette();
    run();
    EXPECT_FALSE(AbortRequested);
    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(formatCommands().empty());
    std::vector<int> written = writtenCylinders();
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(std::count(written.begin(), written.end(), 0), long(written.size()))
        << "cylinder 0 only";
    Diskette* d = DriveDiskette[0];
    for (int fat : {1, 10}) {
        const auto& f = dosSector(d, 18, fat);
        EXPECT_EQ(f[0], 0xF0);
        EXPECT_EQ(f[1], 0xFF);
        EXPECT_EQ(f[2], 0xFF);
        EXPECT_TRUE(zeros(f, 3)) << "cluster 2 is free again";
    }
    const auto& root = dosSector(d, 18, 19);
    EXPECT_EQ(std::string((char*)&root[0], 11), "FRESH      ");
    EXPECT_EQ(root[11], 0x28);
    EXPECT_TRUE(zeros(root, 32));
    const auto& boot = dosSector(d, 18, 0);
    EXPECT_EQ(std::string((char*)&boot[0x2B], 11), "FRESH      ");
    EXPECT_EQ(dword(boot, 0x27), 0x12u);
    EXPECT_EQ(boot[1], 0x3C) << "the disk's own boot sector stays, with its own jump";
    // the data area and the other cylinders stand as they were
    SectorRecord* data = findSector(d->tracks[40][1], 40, 1, 7);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data[5], fdct::pattern(40, 1, 7, 5));
}

TEST_F(Formatting, LabelOnlyChangesTheLabelEntryAndTheSerialOnlyWhenAsked) {
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial);
        prepare(Drive1440K, dosDisk());
        FormatSettings.mode = FormatModeLabelOnly;
        setText(FormatSettings.label, "new one");
        options(serial ? std::initializer_list<uint8_t>{FormatOptionSerial}
                       : std::initializer_list<uint8_t>{});
        Diskette before = *DriveDiskette[0];
        nextDiskette();
        run();
        EXPECT_FALSE(AbortRequested);
        Diskette* d = DriveDiskette[0];
        for (int lba = 0; lba < 2880; lba++) {
            const auto& now = dosSector(d, 18, lba);
            const auto& was = dosSector(&before, 18, lba);
            if (lba == 0) {
                EXPECT_EQ(std::string((char*)&now[0x2B], 11), "NEW ONE    ");
                EXPECT_EQ(dword(now, 0x27), serial ? 0x12u : 0xCAFEBABEu);
                for (int i = 0; i < 512; i++) {
                    bool labelOrSerial = i >= 0x26 && i < 0x36;
                    ASSERT_TRUE(labelOrSerial || now[i] == was[i]) << i;
                }
            } else if (lba == 19) {
                EXPECT_EQ(std::string((char*)&now[32], 11), "NEW ONE    ") << "over the old";
                EXPECT_EQ(now[32 + 11], 0x28);
                for (int i = 0; i < 512; i++) {
                    bool labelEntry = i >= 32 && i < 64;
                    ASSERT_TRUE(labelEntry || now[i] == was[i]) << i;
                }
            } else {
                ASSERT_EQ(now, was) << lba;
            }
        }
        EXPECT_EQ(DiskShown[1].serialShown, true) << "its own number, or the new one";
    }
}

TEST_F(Formatting, AnEmptyLabelRemovesTheLabelEntryInTheQuickModes) {
    for (uint8_t mode : {FormatModeQuickErase, FormatModeLabelOnly}) {
        SCOPED_TRACE(int(mode));
        prepare(Drive1440K, dosDisk());
        FormatSettings.mode = mode;
        setText(FormatSettings.label, "");
        nextDiskette();
        run();
        const auto& root = dosSector(DriveDiskette[0], 18, 19);
        if (mode == FormatModeLabelOnly) {
            EXPECT_EQ(std::string((char*)&root[0], 6), "KEEPME");
            // deleted, not the directory's end: entries may follow
            EXPECT_EQ(root[32], 0xE5) << "no label entry";
        } else {
            EXPECT_TRUE(zeros(root, 32, 64)) << "no label entry";
        }
        const auto& boot = dosSector(DriveDiskette[0], 18, 0);
        EXPECT_EQ(std::string((char*)&boot[0x2B], 11), "NO NAME    ");
    }
}

TEST_F(Formatting, LabelOnlyWithoutAFreeOrLabelSlotWritesNothing) {
    Diskette* d = dosDisk(false);
    for (int i = 0; i < 224; i++)
        rootEntry(d, 18, 9, i, "FULL    TXT", 0x20);
    prepare(Drive1440K, d);
    FormatSettings.mode = FormatModeLabelOnly;
    nextDiskette();
    run();
    EXPECT_TRUE(writtenCylinders().empty());
    EXPECT_EQ(ExitCode, 255) << "as the prompt left it";
}

TEST_F(Formatting, LabelOnlyKeepsTheLongNamesOfFiles) {
    // A file with a long name: its long-name piece (attribute 0Fh, which has the label bit) in
    // slot 1, its short entry in slot 2; slot 3 is the first free one.
    Diskette* d = dosDisk(false);
    rootEntry(d, 18, 9, 1, "\x41L\0o\0n\0g\0\0\0", 0x0F);
    rootEntry(d, 18, 9, 2, "LONG    TXT", 0x20);
    prepare(Drive1440K, d);
    FormatSettings.mode = FormatModeLabelOnly;
    setText(FormatSettings.label, "NEW ONE");
    Diskette before = *DriveDiskette[0];
    nextDiskette();
    run();
    EXPECT_FALSE(AbortRequested);
    const auto& root = dosSector(DriveDiskette[0], 18, 19);
    const auto& was = dosSector(&before, 18, 19);
    EXPECT_TRUE(std::equal(root.begin(), root.begin() + 96, was.begin())) << "the first three";
    EXPECT_EQ(std::string((char*)&root[96], 11), "NEW ONE    ") << "into the first free slot";
    EXPECT_EQ(root[96 + 11], 0x28);
}

TEST_F(Formatting, TheQuickModesRefuseASystemAreaTheyCannotPlace) {
    // FAT 1 behind one reserved sector, FAT 2 behind it, the root behind both, in sectors of
    // 512 bytes: any other layout puts them elsewhere, and the quick modes would write there.
    struct Case {
        const char* what;
        uint16_t offset;
        uint8_t value;
    } cases[] = {
        {"two reserved sectors", 0x0E, 2},
        {"one FAT", 0x10, 1},
        {"three FATs", 0x10, 3},
        {"sectors of 1024 bytes", 0x0C, 4},
    };
    for (const Case& k : cases)
        for (uint8_t mode : {FormatModeQuickErase, FormatModeLabelOnly}) {
            SCOPED_TRACE(std::string(k.what) + " in mode " + std::to_string(mode));
            Diskette* d = dosDisk();
            sectorAt(d, 18, 0)->data[k.offset] = k.value;
            prepare(Drive1440K, d);
            FormatSettings.mode = mode;
            Diskette before = *DriveDiskette[0];
            nextDiskette();
            answerNext(1); // the box that says why
            run();
            EXPECT_EQ(promptTexts, std::vector<std::string>({"M21", "M29"}));
            EXPECT_EQ(ExitCode, 29);
            EXPECT_TRUE(writtenCylinders().empty());
            for (int lba = 0; lba < 36; lba++)
                ASSERT_EQ(dosSector(DriveDiskette[0], 18, lba), dosSector(&before, 18, lba)) << lba;
        }
}

TEST_F(Formatting, WithoutSerialNumbersTheLabelGoesIntoTheBootSectorOnlyWhereItHasTheField) {
    // A boot sector of the older kind has its code right behind the parameter block, where the
    // newer one has serial number, label and file system type; ours keep the field with serial
    // numbers off (signature 00h, "FAT12" behind it).
    struct Case {
        const char* what;
        bool older;
    } cases[] = {{"the older kind", true}, {"ours without serial number", false}};
    for (const Case& k : cases)
        for (uint8_t mode : {FormatModeQuickErase, FormatModeLabelOnly}) {
            SCOPED_TRACE(std::string(k.what) + " in mode " + std::to_string(mode));
            Diskette* d = dosDisk();
            uint8_t* boot = sectorAt(d, 18, 0)->data.data();
            for (int i = 0x1E; i < 0x60; i++)
                boot[i] = uint8_t(0x90 + i); // code
            if (!k.older) {
                boot[0x26] = 0x00;
                memcpy(boot + 0x36, "FAT12   ", 8);
            }
            prepare(Drive1440K, d);
            FormatSettings.mode = mode;
            options({});
            setText(FormatSettings.label, "NEW ONE");
            Diskette before = *DriveDiskette[0];
            nextDiskette();
            run();
            EXPECT_FALSE(AbortRequested);
            const auto& now = dosSector(DriveDiskette[0], 18, 0);
            const auto& was = dosSector(&before, 18, 0);
            for (int i = 0; i < 512; i++) {
                bool field = i >= 0x2B && i < 0x36;
                if (field && !k.older)
                    ASSERT_EQ(now[i], uint8_t("NEW ONE    "[i - 0x2B])) << i;
                else
                    ASSERT_EQ(now[i], was[i]) << i;
            }
            const auto& root = dosSector(DriveDiskette[0], 18, 19);
            int slot = mode == FormatModeQuickErase ? 0 : 32; // over the old label
            EXPECT_EQ(std::string((char*)&root[slot], 11), "NEW ONE    ");
        }
}

TEST_F(Formatting, QuickEraseAsksBeforeErasingFiles) {
    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        prepare(Drive1440K, dosDisk());
        FormatSettings.mode = FormatModeQuickErase;
        options({FormatOptionSerial, FormatOptionWarnNotEmpty});
        nextDiskette();
        answerNext(answer);
        run();
        EXPECT_EQ(promptTexts, std::vector<std::string>({"M21", "M71"}));
        const auto& root = dosSector(DriveDiskette[0], 18, 19);
        EXPECT_EQ(std::string((char*)&root[0], 6), answer == 1 ? "DISK08" : "KEEPME");
        EXPECT_EQ(writtenCylinders().empty(), answer != 1);
    }
}

TEST_F(Formatting, OurPcBackupDisksReadTheSameToTheAnalysisAndToDos) {
    // a PCBACKUP format, and what the analysis makes of it
    prepare(Drive1440K, new Diskette);
    LayoutVariant = LayoutPcBackup;
    nextDiskette();
    run();
    SourceDrive = 0;
    SourceRate = TargetRate;
    restorePosition(0, 0, 500);
    readBootSector(0);
    SourcePlan plan;
    ASSERT_TRUE(analyseSource(plan));
    EXPECT_EQ(LayoutVariant, LayoutPcBackup);
    EXPECT_EQ(SourceSectors, 19) << "the analysis counts the extra sector";
    EXPECT_EQ(SourceCylinders, 80);
    EXPECT_EQ(unlp(plan.volumeLabel), "DISK08") << "the label the analysis finds";

    // its label changed through the analysis: DOS's root directory gets it
    FormatSettings.mode = FormatModeLabelOnly;
    setText(FormatSettings.label, "RELABELLED");
    nextDiskette();
    run();
    EXPECT_FALSE(AbortRequested);
    Diskette* d = DriveDiskette[0];
    const auto& root = dosSector(d, 18, 19);
    EXPECT_EQ(std::string((char*)&root[0], 11), "RELABELLED ");
    EXPECT_EQ(std::string((char*)&root[32], 11), "FLOXBERGCPS");
    EXPECT_TRUE(zeros(dosSector(d, 18, 18))) << "FAT 2's last sector stays where DOS has it";
    EXPECT_EQ(dosSector(d, 18, 10)[0], 0xF0) << "and its first";
    for (int h = 0; h < 2; h++) {
        SectorRecord* extra = findSector(d->tracks[0][h], 0, uint8_t(h), 19);
        ASSERT_TRUE(extra);
        EXPECT_EQ(extra->data[7], 0xF6) << "the extra sectors keep what they held";
    }
}

} // namespace

namespace {

TEST_F(Formatting, TheTargetPanelShowsTheDiskWithItsSerialNumberOnlyWhenOneIsWritten) {
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial);
        prepare(Drive1440K, new Diskette);
        options(serial ? std::initializer_list<uint8_t>{FormatOptionSerial}
                       : std::initializer_list<uint8_t>{});
        nextDiskette();
        bool label = false, size = false, number = false;
        at(10000, [&] { // while the tracks are laid
            label = screenShowsText("DISK08");
            size = screenShowsText("1440 M15");
            number = screenShowsText("0000-0012");
        });
        run();
        EXPECT_TRUE(label);
        EXPECT_TRUE(size);
        EXPECT_EQ(number, serial);
        EXPECT_FALSE(screenShowsText("DISK08")) << "cleared after the diskette";
    }
}

} // namespace
