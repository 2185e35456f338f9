// The boot sector on a real PC: qemu starts diskettes made of the formatter's boot sector and
// shows, on its serial console, what the boot code prints and whom it hands over to.
#include "disk/disk.h"
#include "tests/disk/format_runs.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string FirstMessage =
    "Non-system-disk formatted with FLOXBERG 2.0. Booting from harddisk.";
const std::string SecondMessage = "Harddiskboot failed. Insert system disk and press a key.";
const std::string MbrMarker = "HD-MBR-STARTED DL=80"; // printed by the test hard disk's code
const std::string DosExit = "DOS-EXIT";               // printed by the launcher's INT 20h
const std::string BiosBoot = "Booting from Floppy";   // the BIOS, each time it boots

constexpr int DisketteBytes = 1474560;
constexpr int StepMs = 10000; // the longest any one step may take; most take a fraction of a second

typedef std::vector<unsigned char> Bytes;

// The boot sector the formatter writes on a 1.44 MB diskette.
Bytes bootSector1440() {
    FormatCode = Format1440K;
    selectFormatGeometry();
    Bytes sector(BootSectorSize, 0);
    placeBootSectorTemplate(sector.data());
    storeBootParameters(sector.data(), nominalSectorsPerTrack, uint8_t(nominalLastCylinder + 1));
    return sector;
}

struct Boot : ::testing::Test {
    std::string dir;
    Qemu qemu;

    void SetUp() override {
        if (!programInstalled("qemu-system-i386"))
            GTEST_SKIP() << "qemu-system-i386 is not installed (Debian package qemu-system-x86); "
                            "the boot sector is not booted";
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        qemuStop(qemu);
        removeScratchDir(dir);
    }

    // An image of the given size holding the sectors from the start.
    std::string image(const std::string& name, int size, const std::vector<Bytes>& sectors) {
        Bytes bytes(size_t(size), 0);
        size_t at = 0;
        for (const Bytes& s : sectors) {
            memcpy(bytes.data() + at, s.data(), s.size());
            at += s.size();
        }
        std::string path = dir + "/" + name;
        writeFile(path, bytes);
        return path;
    }

    Bytes assemble(const std::string& fixture, const std::string& define) {
        std::string out = dir + "/" + fixture + ".bin";
        std::string log;
        int rc = runProgram(
            {"nasm", "-f", "bin", "-D" + define, "-o", out,
             std::string(FLOXBERG_SOURCE_DIR) + "/tests/disk/fixtures/" + fixture + ".asm"},
            StepMs, &log);
        EXPECT_EQ(rc, 0) << log;
        Bytes bytes = readFile(out);
        EXPECT_EQ(bytes.size(), 512u);
        return bytes;
    }

    // qemu's option syntax: a comma inside a value is written twice.
    static std::string optionValue(const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == ',' ? std::string(",,") : std::string(1, c);
        return out;
    }

    void boot(const std::string& diskette, const std::string& hardDisk = "") {
        std::vector<std::string> args = {
            "-drive", "file=" + optionValue(diskette) + ",if=floppy,format=raw", "-boot", "a"};
        if (!hardDisk.empty()) {
            args.push_back("-drive");
            args.push_back("file=" + optionValue(hardDisk) + ",if=ide,format=raw");
        }
        ASSERT_TRUE(qemuStart(qemu, args));
    }

    bool waitFor(const std::vector<std::string>& wanted) {
        bool seen = qemuWaitFor(qemu, wanted, StepMs);
        if (!seen) ADD_FAILURE() << "the console shows only:\n" << qemu.output;
        return seen;
    }

    // Reads the console a while longer, for what must not follow.
    void collect(int ms) { qemuWaitFor(qemu, {}, ms); }

    size_t at(const std::string& text) { return qemu.output.find(text); }
};

TEST_F(Boot, WithoutAHardDiskItSaysSoAndBootsAgainAfterAKey) {
    boot(image("a.img", DisketteBytes, {bootSector1440()}));
    if (!waitFor({FirstMessage, SecondMessage})) return;
    EXPECT_LT(at(FirstMessage), at(SecondMessage));
    EXPECT_EQ(at(MbrMarker), std::string::npos);

    // It waits for a key, then the BIOS bootstrap starts the diskette afresh.
    collect(300);
    EXPECT_EQ(countOf(qemu.output, BiosBoot), 1) << qemu.output;
    qemu.output.clear();
    qemuType(qemu, "x");
    if (!waitFor({BiosBoot, FirstMessage, SecondMessage})) return;
    EXPECT_LT(at(BiosBoot), at(FirstMessage));
}

TEST_F(Boot, StartsTheHardDisksBootRecordWhenItHasTheSignature) {
    std::string hardDisk = image("c.img", 1 << 20, {assemble("marker", "SIGNATURE=1")});
    boot(image("a.img", DisketteBytes, {bootSector1440()}), hardDisk);
    if (!waitFor({FirstMessage, MbrMarker})) return;
    EXPECT_LT(at(FirstMessage), at(MbrMarker));
    collect(300);
    EXPECT_EQ(at(SecondMessage), std::string::npos) << qemu.output;
}

TEST_F(Boot, AHardDiskWithoutTheSignatureIsNotStarted) {
    std::string hardDisk = image("c.img", 1 << 20, {assemble("marker", "SIGNATURE=0")});
    boot(image("a.img", DisketteBytes, {bootSector1440()}), hardDisk);
    if (!waitFor({FirstMessage, SecondMessage})) return;
    EXPECT_LT(at(FirstMessage), at(SecondMessage));
    EXPECT_EQ(at("HD-MBR-STARTED"), std::string::npos) << qemu.output;
}

// The launcher diskette carries the boot sector under test in its sector 2.
TEST_F(Boot, RunsTheSameWhenStartedAt07C0_0000) {
    Bytes launcher = assemble("launcher", "MODE=1");
    boot(image("a.img", DisketteBytes, {launcher, bootSector1440()}));
    if (!waitFor({FirstMessage, SecondMessage})) return;
    EXPECT_LT(at(FirstMessage), at(SecondMessage));
}

TEST_F(Boot, StartedAsADosProgramItEndsAtOnce) {
    Bytes launcher = assemble("launcher", "MODE=2");
    boot(image("a.img", DisketteBytes, {launcher, bootSector1440()}));
    if (!waitFor({DosExit})) return;
    collect(300);
    EXPECT_EQ(at(FirstMessage), std::string::npos) << qemu.output;
}

TEST_F(Boot, KeysTypedBeforeTheMessageDoNotAnswerIt) {
    Bytes launcher = assemble("launcher", "MODE=3"); // two keys waiting when the code starts
    boot(image("a.img", DisketteBytes, {launcher, bootSector1440()}));
    if (!waitFor({FirstMessage, SecondMessage})) return;
    collect(1500);
    EXPECT_EQ(countOf(qemu.output, BiosBoot), 1) << qemu.output;
    EXPECT_EQ(countOf(qemu.output, SecondMessage), 1) << qemu.output;
    qemu.output.clear();
    qemuType(qemu, "x");
    waitFor({BiosBoot, FirstMessage});
}

// A diskette the program itself formatted, end to end: the boot sector it wrote starts alike.
TEST_F(Boot, ADisketteTheProgramFormattedBootsLikeTheTemplate) {
    runs::RunResult r =
        runs::runFloxberg(dir, runs::oneFullFormat(2), {"--b=" + dir + "/f.img:new=1.44M", "/AF"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    boot(dir + "/f.img");
    if (!waitFor({FirstMessage, SecondMessage})) return;
    EXPECT_LT(at(FirstMessage), at(SecondMessage));
    qemuStop(qemu);

    std::string hardDisk = image("c.img", 1 << 20, {assemble("marker", "SIGNATURE=1")});
    qemu = Qemu();
    boot(dir + "/f.img", hardDisk);
    if (!waitFor({FirstMessage, MbrMarker})) return;
    EXPECT_LT(at(FirstMessage), at(MbrMarker));
}

} // namespace
