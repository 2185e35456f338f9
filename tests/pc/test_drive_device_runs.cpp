// The whole program on a real drive's backend: the UFI drive and the floppy-driver double as
// B:, each holding a full format (checked with fsck.fat and mdir on the medium the double
// kept), a write-protected diskette (message 42), a disk change at the insert-disk prompt (the
// person at the drive takes the diskette out and puts another in; the drive's own change
// report answers the prompt) and layouts the drive cannot lay (the program's own message, and
// the medium as it was).
#include "tests/app/frame_fixture.h"
#include "tests/pc/device_doubles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using doubles::Medium;

struct Kind {
    const char* name;
    const char* path;
};
const Kind Kinds[] = {{"USB floppy", "/dev/test-ufi"}, {"floppy driver", "/dev/test-fd"}};

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::string s = frame::readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// An outside tool's output and exit code (the paths are the test's own).
std::string tool(const std::string& command, int& rc) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        rc = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    int status = pclose(p);
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The format settings of a run that formats one diskette in B: and ends (no series, no
// question, verification on, a fixed serial number), with "notice an inserted disk" as given.
std::vector<std::pair<int, std::string>> oneFormat(int item, bool notice, bool pcBackup = false) {
    return {{71, "1"},
            {73, std::to_string(item)},
            {75, pcBackup ? "1" : "0"},
            {77, "2"},
            {80, "FMT?\?/7"},
            {82, "1234-ABCD"},
            {86, "0"},
            {87, notice ? "1" : "0"},
            {88, "0"},
            {89, "0"},
            {90, "0"},
            {91, "1"},
            {92, "1"},
            {93, "0"}};
}

// At the prompts a person is at the drive, not the autoloader.
void programWithAPersonAtTheDrive() {
    Machine.autoloadSingleDiskette = false;
    programMain();
}

struct DeviceRuns : ::testing::TestWithParam<Kind> {
    frame::TempDir dir;
    void SetUp() override {
        DeviceOpenHook = doubles::openDouble;
        doubles::Ufi = doubles::UfiDrive();
        doubles::Fd = doubles::DriverDrive();
    }
    void TearDown() override { DeviceOpenHook = nullptr; }
    bool ufi() const { return std::string(GetParam().path) == "/dev/test-ufi"; }
    std::vector<Medium>& media() { return ufi() ? doubles::Ufi.media : doubles::Fd.media; }

    Medium medium(const std::string& name, uint32_t layout, bool wp = false) {
        std::string file = dir.path + "/" + name;
        frame::writeFile(file, std::string(1474560, '\0'));
        if (layout) {
            int rc = -1;
            tool("mformat -i " + file + " -f 1440 -v " + name + " ::", rc);
            EXPECT_EQ(rc, 0);
        }
        return Medium{file, true, layout, wp};
    }

    frame::Observation run(const std::vector<std::pair<int, std::string>>& ini,
                           const std::string& switches, const std::string& script,
                           DriveKind driveB = Drive1440K, ProgramEntry entry = programMain,
                           const std::string& driveA = "") {
        frame::writeFile(dir.path + "/F.INI", frame::iniWith(ini));
        frame::RunSetup setup;
        setup.script = script;
        setup.tail = "/I=C:\\F.INI " + switches;
        setup.mounts = {{'C', dir.path}};
        setup.driveB = driveB;
        setup.entry = entry;
        setup.diskettes[1] = {GetParam().path};
        if (!driveA.empty()) setup.diskettes[0] = {driveA};
        return frame::runProgram(setup);
    }

    void expectFileSystem(const std::string& file, const std::string& label) {
        int rc = -1;
        std::string fsck = tool("fsck.fat -n " + file, rc);
        EXPECT_EQ(rc, 0) << fsck;
        std::string dir = tool("MTOOLS_SKIP_CHECK=1 mdir -i " + file + " ::", rc);
        EXPECT_NE(dir.find("Volume in drive : is " + label), std::string::npos) << dir;
    }
};

TEST_P(DeviceRuns, AFullFormatOfABlankDisketteIsAFileSystemTheToolsRead) {
    media() = {medium("blank", 0)};
    frame::Observation o = run(oneFormat(2, false), "/AF", "");
    ASSERT_EQ(o.exitCode, 0) << o.failure << o.output;
    expectFileSystem(media()[0].file, "FMT07");
    int rc = -1;
    std::string info = tool("MTOOLS_SKIP_CHECK=1 minfo -i " + media()[0].file + " ::", rc);
    EXPECT_NE(info.find("sectors per track: 18"), std::string::npos) << info;
    EXPECT_NE(info.find("serial number: 1234ABCD"), std::string::npos) << info;
}

TEST_P(DeviceRuns, AWriteProtectedTargetGivesMessage42AndStaysAsItWas) {
    Medium source = medium("source", 1474560);
    media() = {medium("locked", 1474560, true)};
    std::vector<uint8_t> before = bytesOf(media()[0].file);
    std::string script = "wait-text \"" + frame::lngText(344) + "\" 60000\nexpect-text \"" +
                         frame::lngText(253) + "\"\nwait 500\nkey Esc\n";
    frame::Observation o = run({{28, "0"}}, "/AC", script, Drive1440K, programMain, source.file);
    EXPECT_EQ(o.exitCode, 42) << o.failure << o.output;
    EXPECT_TRUE(bytesOf(media()[0].file) == before);
}

TEST_P(DeviceRuns, ADisketteInsertedAtAPromptThatWaitsForAKeyIsAnsweredWithEnterHeadless) {
    // The drive is empty at the start; the prompt waits for a key, not for a diskette: headless,
    // once the person has put one in, the autoloader presses Enter.
    media() = {medium("blank", 0)};
    (ufi() ? doubles::Ufi.startEmpty : doubles::Fd.startEmpty) = true;
    frame::Observation o = run(oneFormat(2, false), "/AF", "");
    ASSERT_EQ(o.exitCode, 0) << o.failure << o.output;
    expectFileSystem(media()[0].file, "FMT07");
}

TEST_P(DeviceRuns, ADiskChangeAtTheInsertDiskPromptAnswersIt) {
    // A diskette with files is in at the start; at the prompt the person takes it out and puts
    // a blank one in. The prompt watches for a new diskette; nobody presses a key.
    media() = {medium("first", 1474560), medium("second", 0)};
    std::vector<uint8_t> first = bytesOf(media()[0].file);
    frame::Observation o =
        run(oneFormat(2, true), "/AF", "", Drive1440K, programWithAPersonAtTheDrive);
    ASSERT_EQ(o.exitCode, 0) << o.failure << o.output;
    expectFileSystem(media()[1].file, "FMT07");
    EXPECT_TRUE(bytesOf(media()[0].file) == first) << "the diskette taken out is not formatted";
}

TEST_P(DeviceRuns, ALayoutTheDriveCannotLayGetsTheProgramsOwnMessage) {
    struct Case {
        const char* what;
        int item;
        bool pcBackup;
        DriveKind drive;
    } cases[] = {
        {"PCBACKUP's 19 sectors", 2, true, Drive1440K},
        {"2.88 MB where the drive has no such media", 1, false, Drive2880K},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        doubles::Ufi = doubles::UfiDrive();
        doubles::Fd = doubles::DriverDrive();
        media() = {medium("kept", 1474560)};
        std::vector<uint8_t> before = bytesOf(media()[0].file);
        std::string script = "wait-text \"" + frame::lngText(343) + "\" 60000\nwait 500\nkey Esc\n";
        frame::Observation o = run(oneFormat(k.item, false, k.pcBackup), "/AF", script, k.drive);
        EXPECT_EQ(o.exitCode, 41) << o.failure << o.output;
        EXPECT_TRUE(bytesOf(media()[0].file) == before);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeviceRuns, ::testing::ValuesIn(Kinds),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                             return std::string(i.param.path) == "/dev/test-ufi" ? "UsbFloppy"
                                                                                 : "FloppyDriver";
                         });

} // namespace
