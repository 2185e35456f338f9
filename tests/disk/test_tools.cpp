// Outside tools on what the disk layer produces: the build's binary-to-C++ step refuses code
// that does not fill its slot, and dosfsck accepts the file system of every format.
#include "disk/disk.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Scratch : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { removeScratchDir(dir); }
};

struct Bin2Cpp : Scratch {
    int convert(size_t bytes, std::string* log) {
        std::vector<unsigned char> data(bytes);
        for (size_t i = 0; i < bytes; i++)
            data[i] = uint8_t(i * 7 + 1);
        writeFile(dir + "/x.bin", data);
        return runProgram({"cmake", "-DINPUT=" + dir + "/x.bin", "-DOUTPUT=" + dir + "/x.cpp",
                           "-DSYMBOL=Thing", "-DSIZE=171", "-DHEADER=disk/disk.h", "-P",
                           std::string(FLOXBERG_SOURCE_DIR) + "/tools/bin2cpp.cmake"},
                          30000, log);
    }
};

TEST_F(Bin2Cpp, WritesAnArrayOfExactlyTheSlotsSize) {
    std::string log;
    ASSERT_EQ(convert(171, &log), 0) << log;
    std::vector<unsigned char> cpp = readFile(dir + "/x.cpp");
    std::string text(cpp.begin(), cpp.end());
    EXPECT_NE(text.find("#include \"disk/disk.h\""), std::string::npos);
    EXPECT_NE(text.find("const uint8_t Thing[171] = {"), std::string::npos);
    EXPECT_NE(text.find("0x01, 0x08, 0x0F,"), std::string::npos); // the first bytes
    EXPECT_NE(text.find(" 0xA7,\n};"), std::string::npos);        // the last, 170 * 7 + 1
    EXPECT_EQ(countOf(text, "0x"), 171);
}

TEST_F(Bin2Cpp, FailsWithoutOutputWhenTheCodeDoesNotFit) {
    for (size_t size : {170u, 172u}) {
        std::string log;
        EXPECT_NE(convert(size, &log), 0) << size << " bytes";
        EXPECT_NE(log.find(std::to_string(size) + " bytes"), std::string::npos) << log;
        EXPECT_TRUE(readFile(dir + "/x.cpp").empty());
    }
}

TEST_F(Scratch, DosfsckAcceptsTheFileSystemOfEveryFormat) {
    if (!programInstalled("fsck.fat"))
        GTEST_SKIP() << "fsck.fat is not installed (Debian package dosfstools)";
    for (uint8_t code : {Format360K, Format720K, Format1200K, Format1440K, Format2880K}) {
        SCOPED_TRACE("format code " + std::to_string(code));
        FormatCode = code;
        selectFormatGeometry();
        uint8_t cylinders = uint8_t(nominalLastCylinder + 1);
        std::vector<unsigned char> disk(size_t(nominalSectorsPerTrack) * cylinders * 2 * 512, 0);
        uint8_t* boot = disk.data();
        placeBootSectorTemplate(boot);
        storeBootParameters(boot, nominalSectorsPerTrack, cylinders);
        memcpy(boot + BootFileSystemType, FileSystemTypeFat12, 8);
        memcpy(boot + BootVolumeLabel, "NO NAME    ", 11);
        for (int fat = 0; fat < 2; fat++) {
            uint8_t* f = boot + 512 * (1 + fat * FormatParams.sectorsPerFat);
            f[0] = FormatParams.mediaByte;
            f[1] = f[2] = 0xFF;
        }
        std::string path = dir + "/disk.img";
        writeFile(path, disk);
        std::string log;
        EXPECT_EQ(runProgram({"fsck.fat", "-n", "-v", path}, 30000, &log), 0) << log;
    }
}

} // namespace
