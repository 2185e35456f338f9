// Whole runs of the program that format blank diskettes from the autoloader, headless, checked
// with the outside tools: fsck.fat finds no error, minfo the format's geometry, mdir the label
// and an empty disk; and the runs' other ends: series, write protection, Esc, the not-empty
// question, the layouts, /AF from a batch file.
#include "tests/disk/format_runs.h"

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
        RunResult r = floxberg(oneFullFormat(f.item),
                         {std::string("--drive-a=") + drive, std::string("--drive-b=") + drive,
                          "--b=" + path(name) + ":new=" + f.name, "/AF"},
                         AnswerThePrompt);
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
    for (const Format& f : {F360, F12, F144})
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
