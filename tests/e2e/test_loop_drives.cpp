// Whole runs of the binary with a block device as a drive: loop devices stand in for a drive
// on the machine (root only; skipped where loop devices cannot be had). A copy from one and
// onto one, a format of one, checked with mtools and fsck.fat on the device itself; a device
// of a hard disk's size, or a mounted one, refused unless named with :force, and left as it was.
#include "tests/disk/format_runs.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace runs;

// A loop device over a file, detached when it goes out of scope, whatever the test did.
struct LoopDevice {
    std::string device;
    std::string why; // why there is none
    bool attach(const std::string& file) {
        std::string out;
        int rc = runProgram({"losetup", "--find", "--show", file}, 20000, &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        if (rc != 0 || out.compare(0, 5, "/dev/") != 0) {
            why = "losetup cannot attach a loop device on this machine: " + out;
            return false;
        }
        device = out;
        return true;
    }
    void detach() {
        if (!device.empty()) runProgram({"losetup", "--detach", device}, 20000);
        device.clear();
    }
    ~LoopDevice() { detach(); }
};

std::vector<unsigned char> deviceBytes(const std::string& device, size_t size) {
    std::vector<unsigned char> bytes = readFile(device);
    if (bytes.size() > size) bytes.resize(size);
    return bytes;
}

struct LoopDrives : FormatRuns {
    LoopDevice loops[2];

    void SetUp() override {
        FormatRuns::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        for (const char* t : {"losetup", "mformat", "mcopy", "mdir", "minfo", "fsck.fat"})
            if (!programInstalled(t)) GTEST_SKIP() << t << " is not installed";
    }
    void TearDown() override {
        for (LoopDevice& l : loops)
            l.detach();
        FormatRuns::TearDown();
    }

    // A file of the size, attached as loop device n; skips the test where that cannot be.
    std::string loopOver(int n, const std::string& name, size_t size, bool& ok) {
        ok = false;
        std::vector<unsigned char> zeros(size, 0);
        writeFile(path(name), zeros);
        if (!loops[n].attach(path(name))) return loops[n].why;
        ok = true;
        return loops[n].device;
    }

    // A 1.44 MB diskette with files on it, as a file.
    void makeSource(const std::string& name) {
        std::vector<unsigned char> zeros(1474560, 0);
        writeFile(path(name), zeros);
        int rc = -1;
        tool({"mformat", "-i", path(name), "-f", "1440", "-v", "SOURCE", "::"}, &rc);
        ASSERT_EQ(rc, 0);
        std::mt19937 random{7};
        std::vector<unsigned char> data(250000);
        for (auto& b : data)
            b = uint8_t(random());
        writeFile(path("DATA.BIN"), data);
        writeText(path("README.TXT"), "from a loop device\r\n");
        tool({"mcopy", "-i", path(name), path("DATA.BIN"), path("README.TXT"), "::"}, &rc);
        ASSERT_EQ(rc, 0);
    }
};

TEST_F(LoopDrives, ACopyFromALoopDeviceAndOntoOneComesOutIdentical) {
    makeSource("source.img");
    ASSERT_EQ(loops[0].attach(path("source.img")), true) << loops[0].why;
    // from the device onto an image
    RunResult r = floxberg(
        {{28, "0"}}, {"--a=" + loops[0].device, "--b=" + path("copy.img") + ":new=1.44M", "/AC"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(readFile(path("copy.img")) == readFile(path("source.img")));
    loops[0].detach();

    // from the image onto a device that held nothing
    bool ok = false;
    std::string target = loopOver(1, "target.img", 1474560, ok);
    if (!ok) GTEST_SKIP() << target;
    r = floxberg({{28, "0"}}, {"--a=" + path("copy.img"), "--b=" + target, "/AC"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(deviceBytes(target, 1474560) == readFile(path("source.img")));
    int rc = -1;
    std::string fsck = tool({"fsck.fat", "-n", target}, &rc);
    EXPECT_EQ(rc, 0) << fsck;
    std::string dir = tool({"mdir", "-i", target, "::"});
    EXPECT_NE(dir.find("Volume in drive : is SOURCE"), std::string::npos) << dir;
    EXPECT_NE(dir.find("250000"), std::string::npos) << dir;
    EXPECT_NE(dir.find("DATA     BIN"), std::string::npos) << dir;
    EXPECT_NE(dir.find("README   TXT"), std::string::npos) << dir;
}

TEST_F(LoopDrives, AFullFormatOfALoopDeviceIsAFileSystemTheToolsRead) {
    bool ok = false;
    std::string target = loopOver(0, "blank.img", 1474560, ok);
    if (!ok) GTEST_SKIP() << target;
    RunResult r = floxberg(oneFullFormat(2), {"--b=" + target, "/AF"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int rc = -1;
    std::string fsck = tool({"fsck.fat", "-n", target}, &rc);
    EXPECT_EQ(rc, 0) << fsck;
    std::string info = tool({"minfo", "-i", target, "::"});
    EXPECT_NE(info.find("sectors per track: 18"), std::string::npos) << info;
    EXPECT_NE(info.find("serial number: 1234ABCD"), std::string::npos) << info;
    std::string dir = tool({"mdir", "-i", target, "::"});
    EXPECT_NE(dir.find("Volume in drive : is FMT07"), std::string::npos) << dir;
    EXPECT_NE(dir.find("No files"), std::string::npos) << dir;
    // the formatted sectors hold the fill byte
    std::vector<unsigned char> bytes = deviceBytes(target, 1474560);
    EXPECT_EQ(bytes[1474560 - 1], 0xF6);
}

// A layout the device's size does not have cannot be laid on it: the program's own message,
// and the device as it was.
TEST_F(LoopDrives, ALayoutTheDeviceCannotHoldIsRefusedAndNothingIsWritten) {
    bool ok = false;
    std::string target = loopOver(0, "blank.img", 1474560, ok);
    if (!ok) GTEST_SKIP() << target;
    RunResult r = floxberg(oneFullFormat(4), {"--b=" + target, "/AF"}, // 720 KB
                           "wait-text \"Address mark not found\" 60000\nwait 500\nkey Esc\n");
    EXPECT_EQ(r.exitCode, 41) << r.output;
    std::vector<unsigned char> bytes = deviceBytes(target, 1474560);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; }));
}

TEST_F(LoopDrives, ADeviceOfAHardDisksSizeIsRefusedUnlessForcedAndLeftUnwritten) {
    bool ok = false;
    std::string disk = loopOver(0, "disk.img", 64u << 20, ok);
    if (!ok) GTEST_SKIP() << disk;
    makeSource("source.img");
    RunResult r = floxberg({{28, "0"}}, {"--a=" + path("source.img"), "--b=" + disk, "/AC"});
    EXPECT_EQ(r.exitCode, HostExitMachineFailed) << r.output;
    EXPECT_NE(r.output.find("larger than any diskette"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(":force"), std::string::npos) << r.output;
    std::vector<unsigned char> bytes = readFile(disk);
    ASSERT_EQ(bytes.size(), size_t(64u << 20));
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; }));

    // named with :force, it is a diskette of the drive's largest layout: the first 1.44 MB
    r = floxberg({{28, "0"}}, {"--a=" + path("source.img"), "--b=" + disk + ":force", "/AC"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    bytes = readFile(disk);
    std::vector<unsigned char> source = readFile(path("source.img"));
    EXPECT_TRUE(std::equal(source.begin(), source.end(), bytes.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + long(source.size()), bytes.end(),
                            [](unsigned char b) { return b == 0; }));
}

TEST_F(LoopDrives, AMountedDeviceIsRefused) {
    makeSource("source.img");
    ASSERT_TRUE(loops[0].attach(path("source.img"))) << loops[0].why;
    fs::create_directory(path("mnt"));
    if (mount(loops[0].device.c_str(), path("mnt").c_str(), "vfat", MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    std::vector<unsigned char> before = readFile(loops[0].device);
    RunResult r =
        floxberg({{28, "0"}}, {"--a=" + path("source.img"), "--b=" + loops[0].device, "/AC"});
    umount(path("mnt").c_str());
    EXPECT_EQ(r.exitCode, HostExitMachineFailed) << r.output;
    EXPECT_NE(r.output.find("mounted at"), std::string::npos) << r.output;
    EXPECT_TRUE(readFile(loops[0].device) == before);
}

} // namespace
