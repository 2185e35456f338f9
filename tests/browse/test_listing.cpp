// The browser's listing: the display line in the country's formats, the filter, the listing of
// host folders and mtools diskettes with the parent entry, the sort by every key, and DOS
// refusing an entry's block.
#include "browse_util.h"

using namespace browsetest;

namespace {

// --- the display line -----------------------------------------------------------------------

struct LineCase {
    const char* what;
    uint8_t order;
    char dateSeparator, timeSeparator;
    bool clock24;
    const char* name;
    uint8_t attribute;
    uint32_t size;
    int year, month, day, hour, minute;
    const char* line; // 44 characters
};

uint16_t dosDate(int y, int m, int d) {
    return uint16_t((y - 1980) << 9 | m << 5 | d);
}
uint16_t dosTime(int h, int m) {
    return uint16_t(h << 11 | m << 5);
}

TEST(DisplayLine, ColumnsDatesClocksAndAttributes) {
    const LineCase cases[] = {
        {"day-month-year, 24 hours", 1, '-', ':', true, "README", 0x20, 6, 2024, 3, 5, 14, 7,
         "README              6  05-03-24  14:07  -A--"},
        {"month-day-year, 12 hours after noon", 0, '/', ':', false, "DISK1.IMG", 0x00, 1474560,
         1999, 12, 31, 23, 59, "DISK1    IMG  1474560  12/31/99  11:59p ----"},
        {"year-month-day", 2, '.', '.', true, "A.B", 0x27, 0, 2007, 1, 2, 0, 0,
         "A        B          0  07.01.02  00.00  RAHS"},
        {"midnight on the 12-hour clock", 1, '-', ':', false, "X", 0x01, 1, 2026, 1, 15, 0, 5,
         "X                   1  15-01-26  12:05a R---"},
        {"noon on the 12-hour clock", 1, '-', ':', false, "X", 0x02, 1, 2026, 1, 15, 12, 30,
         "X                   1  15-01-26  12:30p --H-"},
        {"a directory", 1, '-', ':', true, "GAMES", 0x10, 0, 2026, 1, 15, 10, 0,
         "GAMES             DIR  15-01-26  10:00  ----"},
        {"the parent", 1, '-', ':', true, "..", 0x10, 0, 2026, 1, 15, 10, 0,
         "..                DIR  15-01-26  10:00  ----"},
        {"an extension on a directory", 1, '-', ':', true, "OLD.V2", 0x14, 0, 1980, 1, 1, 9, 9,
         "OLD      V2       DIR  01-01-80  09:09  ---S"},
        {"nine digits", 1, '-', ':', true, "BIG.DAT", 0, 999999999, 2000, 2, 29, 1, 1,
         "BIG      DAT999999999  29-02-00  01:01  ----"},
        {"past nine digits, in kilobytes", 1, '-', ':', true, "HUGE.DAT", 0, 1500000000, 2000, 2,
         29, 1, 1, "HUGE     DAT 1464843K  29-02-00  01:01  ----"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        DateOrder = c.order;
        DateSeparator = uint8_t(c.dateSeparator);
        TimeSeparator = uint8_t(c.timeSeparator);
        Clock24Hour = c.clock24;
        uint8_t line[64];
        buildDisplayLine(line, c.name, c.attribute, c.size, dosDate(c.year, c.month, c.day),
                         dosTime(c.hour, c.minute));
        EXPECT_EQ(text(line), c.line);
        EXPECT_EQ(line[0], DisplayLineLength);
    }
    DateOrder = 1;
    DateSeparator = '-';
    TimeSeparator = ':';
    Clock24Hour = 1;
}

TEST(DisplayLine, TheImageDatesFullYearInTheCountrysOrder) {
    uint8_t out[32];
    DateOrder = 0;
    DateSeparator = '/';
    dateText(out, 2026, 1, 15, true);
    EXPECT_EQ(text(out), "01/15/2026");
    DateOrder = 2;
    DateSeparator = '-';
    dateText(out, 2026, 1, 5, true);
    EXPECT_EQ(text(out), "2026-01-05");
    DateOrder = 1;
}

// --- the filter -----------------------------------------------------------------------------

TEST(Filter, DirectoriesPassFilesMatchAPatternNamesWithoutADotGetOne) {
    struct Case {
        const char* name;
        uint8_t attribute;
        const char* filter;
        bool passes;
    } cases[] = {
        {"DISK1.IMG", 0x20, "*.IMG", true},
        {"NOTES.TXT", 0x20, "*.IMG", false},
        {"GAMES", 0x10, "*.IMG", true}, // every directory
        {"GAMES.OLD", 0x10, "*.IMG", true},
        {".", 0x10, "*.*", false},     // never the directory itself
        {"..", 0x10, "*.IMG", true},   // the way up
        {"README", 0x20, "*.*", true}, // matched as README.
        {"README", 0x20, "*.", true},
        {"README", 0x20, "*.TXT", false},
        {"NOTES.TXT", 0x20, "*.", false},
        {"disk1.img", 0x20, "*.IMG", true}, // in any case
        {"DISK1.IMG", 0x20, "*.img", true},
        {"DISK1.IMG", 0x20, "DISK?.IMG", true},
        {"DISK10.IMG", 0x20, "DISK?.IMG", false},
        {"DISK10.IMG", 0x20, "D*0.*", true},
        {"NOTES.TXT", 0x20, "*.IMG,*.TXT", true},
        {"NOTES.TXT", 0x20, "*.IMG, *.TXT ", true}, // blanks round a pattern
        {"NOTES.TXT", 0x20, "", false},
        {"NOTES.TXT", 0x20, ",,", false},
        {"A.B", 0x27, "?.?", true}, // hidden and system files as well
        {"AB.C", 0x20, "?.C", false},
        {"ABC", 0x20, "*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " through \"" + c.filter + "\"");
        uint8_t f[160];
        setText(f, c.filter);
        EXPECT_EQ(matchesFilter(c.name, c.attribute, f), c.passes);
    }
}

// --- listing ------------------------------------------------------------------------------

struct Listing : Machine {};

TEST_F(Listing, AnEmptyRootListsNothingAndCountsNothing) {
    makeDiskette({});
    powerOn();
    EXPECT_TRUE(list("A:"));
    EXPECT_EQ(BrowserEntryCount, 0);
    EXPECT_EQ(BrowserNamesCount, 0);
    EXPECT_EQ(BrowserFirstEntry, nullptr);
    EXPECT_EQ(ListSearchFailed, 0); // "no more files" is no failure
}

TEST_F(Listing, ADisketteShowsItsDirectoriesAttributesAndLabelsNot) {
    writeFile(dir + "/r.txt", "hello\r\n");
    makeDiskette({"mmd ::GAMES", "mmd ::GAMES/OLD",
                  "mcopy " + inQuotes(dir + "/r.txt") + " ::README.TXT",
                  "mcopy " + inQuotes(dir + "/r.txt") + " ::GAMES/OLD/X.IMG",
                  "mattrib +r +h ::README.TXT", "mattrib -a +s ::GAMES/OLD/X.IMG"});
    powerOn();
    ASSERT_TRUE(list("A:"));
    EXPECT_EQ(names(), (std::vector<std::string>{"GAMES", "README.TXT"}));
    EXPECT_EQ(BrowserNamesCount, 2);
    std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].substr(0, 21), "README   TXT        7");
    EXPECT_EQ(l[1].substr(40), "RAH-");
    EXPECT_EQ(l[0].substr(18, 3), "DIR");

    // below the root the parent comes first and is not counted
    ASSERT_TRUE(list("A:\\GAMES\\OLD"));
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "X.IMG"}));
    EXPECT_EQ(BrowserEntryCount, 2);
    EXPECT_EQ(BrowserNamesCount, 1);
    EXPECT_EQ(lines()[1].substr(40), "---S");
}

TEST_F(Listing, TheFilterKeepsDirectoriesAndAnEmptyListAfterAFilterIsNoFailure) {
    for (const char* n : {"A.IMG", "B.TXT", "README"})
        writeFile(host(n), "x");
    mkdir(host("SUB").c_str(), 0755);
    powerOn();
    ASSERT_TRUE(list("C:", "*.IMG"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A.IMG", "SUB"}));
    ASSERT_TRUE(list("C:", "*."));
    EXPECT_EQ(names(), (std::vector<std::string>{"README", "SUB"}));
    ASSERT_TRUE(list("C:", "*.TXT"));
    EXPECT_EQ(names(), (std::vector<std::string>{"B.TXT", "SUB"}));
    ASSERT_TRUE(list("C:", "*.XYZ"));
    EXPECT_EQ(names(), (std::vector<std::string>{"SUB"}));
    EXPECT_EQ(ListSearchFailed, 0);
}

TEST_F(Listing, ALongHostNameShowsItsAliasAndAMissingFolderTheErrorSymbol) {
    writeFile(host("A long name.text"), "x");
    powerOn();
    ASSERT_TRUE(list("C:"));
    ASSERT_EQ(names().size(), 1u);
    EXPECT_EQ(names()[0], "ALONGN~1.TEX");
    EXPECT_TRUE(list("C:\\NOWHERE"));
    EXPECT_EQ(BrowserEntryCount, 0);
    EXPECT_EQ(ListSearchFailed, 1); // path not found
}

// --- sorting --------------------------------------------------------------------------------

struct Sorting : Machine {
    void SetUp() override {
        Machine::SetUp();
        mkdir(host("SUB").c_str(), 0755);
        mkdir(host("DIR2").c_str(), 0755);
        mkdir(host("SUB/INNER").c_str(), 0755);
        struct {
            const char* name;
            size_t size;
            int year;
        } files[] = {{"B.ZZZ", 300, 2001}, {"A.YYY", 100, 2003}, {"C.XXX", 200, 2002}};
        for (auto& f : files) {
            writeFile(host(f.name), std::string(f.size, 'x'));
            stamp(host(f.name), f.year, 6, 1, 12, 0);
        }
        stamp(host("SUB"), 1995, 1, 1, 0, 0);
        stamp(host("DIR2"), 1990, 1, 1, 0, 0);
        powerOn();
    }
};

TEST_F(Sorting, EveryKeyBothWaysWithDirectoriesFirst) {
    struct Case {
        uint8_t key;
        bool descending;
        std::vector<std::string> order;
    } cases[] = {
        {SortByName, false, {"DIR2", "SUB", "A.YYY", "B.ZZZ", "C.XXX"}},
        {SortByName, true, {"SUB", "DIR2", "C.XXX", "B.ZZZ", "A.YYY"}},
        {SortByExtension, false, {"DIR2", "SUB", "C.XXX", "A.YYY", "B.ZZZ"}},
        {SortByExtension, true, {"DIR2", "SUB", "B.ZZZ", "A.YYY", "C.XXX"}}, // ties stay
        {SortBySize, false, {"DIR2", "SUB", "A.YYY", "C.XXX", "B.ZZZ"}},
        {SortBySize, true, {"DIR2", "SUB", "B.ZZZ", "C.XXX", "A.YYY"}},
        {SortByDate, false, {"DIR2", "SUB", "B.ZZZ", "C.XXX", "A.YYY"}},
        {SortByDate, true, {"SUB", "DIR2", "A.YYY", "C.XXX", "B.ZZZ"}},
        // the directory's own order: the host lists in the byte order of its names
        {SortUnsorted, false, {"A.YYY", "B.ZZZ", "C.XXX", "DIR2", "SUB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.descending ? " descending" : " ascending"));
        ASSERT_TRUE(list("C:", "*.*", c.key, c.descending));
        EXPECT_EQ(names(), c.order);
    }
}

TEST_F(Sorting, TheParentStaysOnTopWhateverTheKey) {
    for (int i = 0; i < 3; i++)
        writeFile(host("SUB/F" + std::to_string(i)), std::string(size_t(10 * (3 - i)), 'x'));
    for (uint8_t key : {SortByName, SortByExtension, SortBySize, SortByDate})
        for (bool descending : {false, true}) {
            ASSERT_TRUE(list("C:\\SUB", "*.*", key, descending));
            ASSERT_FALSE(names().empty());
            EXPECT_EQ(names()[0], "..") << int(key) << descending;
            EXPECT_EQ(names()[1], "INNER") << "the directory before the files";
            EXPECT_EQ(BrowserNamesCount, 4);
        }
    ASSERT_TRUE(list("C:\\SUB", "*.*", SortBySize, true));
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "INNER", "F0", "F1", "F2"}));
}

// --- DOS memory -----------------------------------------------------------------------------

TEST_F(Listing, DosRefusingABlockStopsTheListingAndKeepsWhatWasListed) {
    for (int i = 0; i < 10; i++)
        writeFile(host("F" + std::to_string(i) + ".IMG"), "x");
    powerOn();
    // take all of DOS's memory but room for three entries
    Regs r{};
    r.ah = 0x48;
    r.bx = 0xFFFF;
    pcInt(0x21, r);
    ASSERT_TRUE(r.carry);
    uint16_t largest = r.bx;
    ASSERT_GT(largest, 3 * (BrowserEntryParagraphs + 1));
    r = Regs{};
    r.ah = 0x48;
    r.bx = uint16_t(largest - 3 * (BrowserEntryParagraphs + 1));
    pcInt(0x21, r);
    ASSERT_FALSE(r.carry);
    uint16_t hog = r.ax;

    EXPECT_FALSE(list("C:"));
    EXPECT_EQ(names(), (std::vector<std::string>{"F0.IMG", "F1.IMG", "F2.IMG"}));
    EXPECT_EQ(BrowserNamesCount, 3);
    EXPECT_EQ(ListSearchFailed, 0);
    sortEntries(SortByName, true);
    EXPECT_EQ(names(), (std::vector<std::string>{"F2.IMG", "F1.IMG", "F0.IMG"}));

    // every block goes back: the three entries' room is free again
    freeBrowserEntries();
    r = Regs{};
    r.ah = 0x48;
    r.bx = uint16_t(3 * (BrowserEntryParagraphs + 1) - 1);
    pcInt(0x21, r);
    EXPECT_FALSE(r.carry) << "the entries' blocks were not given back";
    Regs f{};
    f.ah = 0x49;
    f.es = hog;
    pcInt(0x21, f);
}

} // namespace
