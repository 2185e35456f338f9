// Whole runs of the floxberg binary, headless, copying with "used tracks only" and "reorganise
// files" from source diskettes made with mtools onto diskettes of every format, started by /AC
// with an INI that sets the options and the target format. Each target is read back with
// fsck.fat, mdir, mattrib, mcopy and minfo. Sources the target cannot hold, and sources whose
// chains are corrupt, end with their message and leave the target as it was.
#include "tests/support/fat_image.h"
#include "tests/support/ini.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::vector<unsigned char> b = readFile(path);
    return std::string(b.begin(), b.end());
}

// The shipped INI with some keys given other values.
std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    return runsupport::shippedIniWithKeys(keys);
}

// The INI's target formats (key 11) and the drive kinds of the host for each format code.
struct FormatNames {
    uint8_t code;
    const char* iniValue;
    const char* drive; // --drive-a / --drive-b
    const char* blank; // :new=
};
const FormatNames Names[] = {
    {3, "5", "360K", "360K"},   {4, "4", "720K", "720K"},   {5, "3", "1.2M", "1.2M"},
    {6, "2", "1.44M", "1.44M"}, {7, "1", "2.88M", "2.88M"},
};
const FormatNames& namesOf(uint8_t code) {
    for (const FormatNames& n : Names)
        if (n.code == code) return n;
    return Names[3];
}
uint8_t codeOfKilobytes(unsigned kilobytes) {
    for (const StandardFormat& f : StandardFormats)
        if (f.kilobytes == kilobytes) return f.code;
    return 0;
}

struct ReorganisingCopies : ::testing::Test {
    std::string dir;
    MtoolsDisk disk;

    void SetUp() override {
        if (!fatToolsInstalled()) GTEST_SKIP() << "mtools and dosfstools are needed";
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
        fs::create_directory(dir + "/c");
        disk.path = at("src.img");
        disk.scratch = dir;
    }
    void TearDown() override {
        if (!dir.empty()) removeScratchDir(dir);
    }

    std::string at(const std::string& name) const { return dir + "/" + name; }

    // A:, the source, to B:, the target (or A: to A: when oneDrive), files reorganised into
    // the format targetCode; the keys given on top. The script answers boxes; the exit code.
    int copy(uint8_t sourceCode, uint8_t targetCode, const std::string& targets,
             const std::vector<std::pair<int, std::string>>& keys = {},
             const std::string& script = "", bool oneDrive = false) {
        std::vector<std::pair<int, std::string>> ini = {{2, "0"},
                                                        {12, oneDrive ? "0" : "1"},
                                                        {11, namesOf(targetCode).iniValue},
                                                        {23, "1"},
                                                        {25, "1"},
                                                        {28, "0"}};
        ini.insert(ini.end(), keys.begin(), keys.end());
        std::string text = iniWith(ini);
        writeFile(at("c/T.INI"), std::vector<unsigned char>(text.begin(), text.end()));
        std::vector<std::string> argv = {FLOXBERG_BINARY, "--headless", "--mount=C:" + at("c")};
        if (oneDrive) {
            // the source's drive writes the target's format too
            argv.push_back(std::string("--drive-a=") + namesOf(sourceCode).drive);
            argv.push_back("--drive-b=none");
            argv.push_back("--a=" + at("src.img") + "," + targets);
        } else {
            argv.push_back(std::string("--drive-a=") + namesOf(sourceCode).drive);
            argv.push_back(std::string("--drive-b=") + namesOf(targetCode).drive);
            argv.push_back("--a=" + at("src.img"));
            argv.push_back("--b=" + targets);
        }
        if (!script.empty()) {
            writeFile(at("script.txt"), std::vector<unsigned char>(script.begin(), script.end()));
            argv.push_back("--script=" + at("script.txt"));
        }
        argv.push_back("/I=C:\\T.INI");
        argv.push_back("/AC");
        std::string out;
        int code = runProgram(argv, 120000, &out);
        return code;
    }

    std::string newBlank(const std::string& name, uint8_t code) {
        return at(name) + ":new=" + namesOf(code).blank;
    }
};

uint16_t startOf(const std::vector<FatEntry>& tree, const std::string& path) {
    std::optional<FatEntry> e = findEntry(tree, path);
    return e ? e->start : 0;
}

// The box of message n answered, and the exit code it leaves.
std::string answerBox(int lngKey) {
    return "wait-text \"" + runsupport::shippedLngText(lngKey) + "\" 120000\nwait 500\nkey Enter\n";
}
const int LngMessage29 = 361, LngMessage36 = 368;

// --- every pair of formats --------------------------------------------------------------------

struct Pair {
    unsigned sourceKilobytes;
    uint8_t targetCode;
};

class EveryPair : public ReorganisingCopies, public ::testing::WithParamInterface<Pair> {};

TEST_P(EveryPair, GivesATargetOfTheChosenFormatWithTheSourcesFiles) {
    Pair p = GetParam();
    buildRichDisk(disk, p.sourceKilobytes);
    ASSERT_EQ(disk.log, "");
    int code =
        copy(codeOfKilobytes(p.sourceKilobytes), p.targetCode, newBlank("dst.img", p.targetCode));
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(fs::exists(at("dst.img")));
    EXPECT_EQ(fs::file_size(at("dst.img")), standardFormat(p.targetCode).kilobytes * 1024u);
    EXPECT_EQ(compareWithTools(at("src.img"), at("dst.img"), p.targetCode), "");
    // The fragmented source file, and every other, lies in one run of clusters.
    std::vector<uint8_t> target = readFile(at("dst.img"));
    for (const FatEntry& e : fatTree(target)) {
        std::vector<uint16_t> chain = clusterChain(target, e.start);
        for (size_t i = 1; i < chain.size(); i++)
            ASSERT_EQ(chain[i], chain[i - 1] + 1) << e.path;
    }
}

std::vector<Pair> everyPair() {
    std::vector<Pair> v;
    for (const StandardFormat& s : StandardFormats)
        for (const StandardFormat& t : StandardFormats)
            v.push_back({s.kilobytes, t.code});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryPair, ::testing::ValuesIn(everyPair()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                             return std::to_string(info.param.sourceKilobytes) + "KTo" +
                                    std::to_string(
                                        standardFormat(info.param.targetCode).kilobytes) +
                                    "K";
                         });

// Reorganised into an image file, and from an image file: the image of a 2.88 MB source
// reorganised for 720 KB holds the 720 KB layout, which a plain copy puts on a diskette; that
// image as a source is reorganised again for 1.44 MB. Both diskettes hold the source's files.
TEST_F(ReorganisingCopies, ImageFilesAsTargetAndAsSource) {
    buildRichDisk(disk, 2880);
    ASSERT_EQ(disk.log, "");
    ASSERT_EQ(copy(7, 4, newBlank("unused.img", 4), {{12, "2"}, {13, "C:\\R720.IMG"}, {26, "0"}}),
              0);
    ASSERT_TRUE(fs::exists(at("c/R720.IMG")));
    EXPECT_FALSE(fs::exists(at("unused.img")));

    // the image onto a blank 720 KB diskette as it is
    std::string text = iniWith({{2, "2"}, {3, "C:\\R720.IMG"}, {12, "1"}, {28, "0"}});
    writeFile(at("c/T.INI"), std::vector<unsigned char>(text.begin(), text.end()));
    std::string out;
    ASSERT_EQ(runProgram({FLOXBERG_BINARY, "--headless", "--mount=C:" + at("c"), "--drive-b=720K",
                          "--b=" + newBlank("plain.img", 4), "/I=C:\\T.INI", "/AC"},
                         120000, &out),
              0)
        << out;
    EXPECT_EQ(compareWithTools(at("src.img"), at("plain.img"), 4), "");

    // the image as the source of another reorganisation
    text = iniWith(
        {{2, "2"}, {3, "C:\\R720.IMG"}, {12, "1"}, {11, "2"}, {23, "1"}, {25, "1"}, {28, "0"}});
    writeFile(at("c/T.INI"), std::vector<unsigned char>(text.begin(), text.end()));
    ASSERT_EQ(runProgram({FLOXBERG_BINARY, "--headless", "--mount=C:" + at("c"), "--drive-b=1.44M",
                          "--b=" + newBlank("again.img", 6), "/I=C:\\T.INI", "/AC"},
                         120000, &out),
              0)
        << out;
    EXPECT_EQ(compareWithTools(at("src.img"), at("again.img"), 6), "");
}

// "As the source" keeps the source's format and still lays the files out anew.
TEST_F(ReorganisingCopies, AsTheSourceKeepsTheFormatAndJoinsTheFragments) {
    buildRichDisk(disk, 720);
    ASSERT_EQ(disk.log, "");
    ASSERT_EQ(copy(4, 4, newBlank("dst.img", 4), {{11, "0"}}), 0);
    EXPECT_EQ(compareWithTools(at("src.img"), at("dst.img"), 4), "");
    std::vector<uint8_t> source = readFile(at("src.img")), target = readFile(at("dst.img"));
    std::vector<uint16_t> before = clusterChain(source, startOf(fatTree(source), "FRAGMENT.BIN"));
    std::vector<uint16_t> after = clusterChain(target, startOf(fatTree(target), "FRAGMENT.BIN"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(before.back() - before.front() + 1u, before.size()); // it was in pieces
    EXPECT_EQ(after.back() - after.front() + 1u, after.size());
}

// --- sources the target cannot hold -----------------------------------------------------------

struct TooMuch {
    const char* name;
    unsigned sourceKilobytes;
    uint8_t targetCode;
    std::function<void(MtoolsDisk&)> build;
};

class SourcesThatDoNotFit : public ReorganisingCopies,
                            public ::testing::WithParamInterface<TooMuch> {};

TEST_P(SourcesThatDoNotFit, EndWithMessage36AndLeaveTheTargetAsItWas) {
    const TooMuch& t = GetParam();
    ASSERT_TRUE(disk.format(t.sourceKilobytes));
    t.build(disk);
    ASSERT_EQ(disk.log, "");
    // a formatted target with a file of its own
    MtoolsDisk target;
    target.path = at("dst.img");
    target.scratch = dir;
    ASSERT_TRUE(target.format(standardFormat(t.targetCode).kilobytes, "OLDDISK"));
    ASSERT_TRUE(target.put("OLD.TXT", 5000));
    std::string before = slurp(at("dst.img"));
    int code = copy(codeOfKilobytes(t.sourceKilobytes), t.targetCode, at("dst.img"), {},
                    answerBox(LngMessage36));
    EXPECT_EQ(code, 36);
    EXPECT_TRUE(slurp(at("dst.img")) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourcesThatDoNotFit,
    ::testing::Values(
        // More bytes than a 720 KB disk holds.
        TooMuch{"TooManyBytes", 1440, 4,
                [](MtoolsDisk& d) {
                    d.put("BIG1.BIN", 400000);
                    d.put("BIG2.BIN", 400000);
                }},
        // More root entries than the 112 of a 360 KB disk.
        TooMuch{"TooManyRootEntries", 1440, 3,
                [](MtoolsDisk& d) {
                    for (int i = 0; i < 120; i++)
                        d.put("F" + std::to_string(i) + ".TXT", 100);
                }},
        // Few enough bytes, but 720 one-sector files need 720 two-sector clusters of a disk
        // that has 713: only the reorganised layout shows it.
        TooMuch{"TooManyClustersOnceRoundedUp", 1440, 4,
                [](MtoolsDisk& d) {
                    for (int n = 0; n < 8; n++) {
                        d.makeDirectory("D" + std::to_string(n));
                        for (int i = 0; i < 90; i++)
                            d.put("D" + std::to_string(n) + "/F" + std::to_string(i), 400);
                    }
                }}),
    [](const ::testing::TestParamInfo<TooMuch>& info) { return std::string(info.param.name); });

// --- corrupt chains -----------------------------------------------------------------------------

struct Spoiling {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const std::vector<FatEntry>&)> spoil;
};

class CorruptSources : public ReorganisingCopies, public ::testing::WithParamInterface<Spoiling> {};

TEST_P(CorruptSources, EndWithMessage29AndLeaveTheTargetAsItWas) {
    ASSERT_TRUE(disk.format(1440, "BROKEN"));
    disk.put("ONE.BIN", 3000);
    disk.put("TWO.BIN", 2000);
    disk.makeDirectory("DIR");
    disk.put("DIR/THREE.BIN", 1000);
    ASSERT_EQ(disk.log, "");
    std::vector<uint8_t> image = readFile(at("src.img"));
    GetParam().spoil(image, fatTree(image));
    writeFile(at("src.img"), image);

    MtoolsDisk target;
    target.path = at("dst.img");
    target.scratch = dir;
    ASSERT_TRUE(target.format(720, "OLDDISK"));
    std::string before = slurp(at("dst.img"));
    int code = copy(6, 4, at("dst.img"), {}, answerBox(LngMessage29));
    EXPECT_EQ(code, 29);
    EXPECT_TRUE(slurp(at("dst.img")) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorruptSources,
    ::testing::Values(Spoiling{"ALoop",
                               [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                   std::vector<uint16_t> chain =
                                       clusterChain(im, startOf(t, "ONE.BIN"));
                                   setFatEntry(im, chain.back(), chain[0]);
                               }},
                      Spoiling{"AClusterOutsideTheDisk",
                               [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                   setFatEntry(im, startOf(t, "TWO.BIN"), 0x0F00);
                               }},
                      Spoiling{"ACrossLink",
                               [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                   std::vector<uint16_t> one =
                                       clusterChain(im, startOf(t, "ONE.BIN"));
                                   std::vector<uint16_t> two =
                                       clusterChain(im, startOf(t, "TWO.BIN"));
                                   setFatEntry(im, two[1], one[2]);
                               }},
                      Spoiling{"StartClusterZeroWithASize",
                               [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                   size_t at = findEntry(t, "DIR/THREE.BIN")->offset + 0x1A;
                                   im[at] = im[at + 1] = 0;
                               }}),
    [](const ::testing::TestParamInfo<Spoiling>& info) { return std::string(info.param.name); });

// --- multiple copies
// ------------------------------------------------------------------------------

// One drive: the source, then three blanks from the autoloader. The source is read once (a
// second read would take a blank for it); each write pass loads the ClusterList from the store
// again. The fifth prompt finds the queue used up and is left, which ends the series (255).
TEST_F(ReorganisingCopies, ThreeTargetsFromOneReadAreIdentical) {
    buildRichDisk(disk, 1440);
    ASSERT_EQ(disk.log, "");
    std::string targets;
    for (int i = 1; i <= 3; i++)
        targets += (i > 1 ? "," : "") + newBlank("t" + std::to_string(i) + ".img", 4);
    int code = copy(6, 4, targets, {{22, "1"}, {71, "0"}}, "", true);
    EXPECT_EQ(code, 255);
    for (int i = 1; i <= 3; i++) {
        std::string name = at("t" + std::to_string(i) + ".img");
        ASSERT_TRUE(fs::exists(name)) << name;
        EXPECT_EQ(compareWithTools(at("src.img"), name, 4), "") << name;
    }
    EXPECT_TRUE(slurp(at("t2.img")) == slurp(at("t1.img")));
    EXPECT_TRUE(slurp(at("t3.img")) == slurp(at("t1.img")));
}

} // namespace
