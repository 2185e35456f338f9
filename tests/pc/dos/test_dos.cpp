// DOS's kernel: the memory arena, the PSP and environment, the clock, country information,
// version, the list of lists and the answers to functions it does not have.
#include "tests/pc/dos/dos_test_util.h"

#include <gtest/gtest.h>

using namespace dostest;

namespace {

struct Dos : ::testing::Test {
    void start(uint32_t kilobytes = 512) {
        Machine = MachineConfig();
        Machine.dosMemoryKilobytes = kilobytes;
        Machine.fixedClock = true;
        Machine.clockText = "1994-03-15T10:20:30";
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram(" /AC");
    }
    void SetUp() override { start(); }
    void TearDown() override { machinePowerOff(); }
};

Regs allocate(uint16_t paragraphs) {
    Regs r{};
    r.ah = 0x48;
    r.bx = paragraphs;
    return call(r);
}

Regs release(uint16_t segment) {
    Regs r{};
    r.ah = 0x49;
    r.es = segment;
    return call(r);
}

Regs resize(uint16_t segment, uint16_t paragraphs) {
    Regs r{};
    r.ah = 0x4A;
    r.es = segment;
    r.bx = paragraphs;
    return call(r);
}

// --- allocation -------------------------------------------------------------------------------

TEST_F(Dos, TheStoreBlockIsGivenAtTheArenaStartAndItsBuffersLieOn64KBoundaries) {
    Regs r = allocate(0x46F3);
    ASSERT_FALSE(r.carry);
    uint16_t s = r.ax;
    EXPECT_EQ(s, ArenaStartSegment + 1);
    uint16_t p = (s % 0x1000 == 0) ? s : uint16_t((s & 0xF000) + 0x1000);
    EXPECT_EQ(p, 0x2000);
    uint16_t workArea = uint16_t(p + 0x1000 + 0x9C4 + 0xFF0);
    // the layout fits in what was given, and the shrink keeps exactly it
    EXPECT_LE(uint32_t(workArea) + 0xD2F, uint32_t(s) + 0x46F3);
    ASSERT_FALSE(resize(s, uint16_t(workArea + 0xD2F - s)).carry);
    Regs next = allocate(4);
    ASSERT_FALSE(next.carry);
    EXPECT_EQ(next.ax, workArea + 0xD2F + 1); // right behind the shrunk block and its MCB
    const uint8_t* mcb = pcMemory(uint16_t(s - 1), 0);
    EXPECT_EQ(mcb[0], 'M');
    EXPECT_EQ(mcb[1] | mcb[2] << 8, ProgramPspSegment);
    EXPECT_EQ(mcb[3] | mcb[4] << 8, workArea + 0xD2F - s);
}

struct Refusal {
    uint32_t kilobytes;
    bool given;
    uint16_t largest;
};

class DosRefusal : public Dos, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DosRefusal, TooLargeARequestIsRefusedWithTheLargestFreeSize) {
    start(GetParam().kilobytes);
    Regs r = allocate(0x46F3);
    EXPECT_EQ(!r.carry, GetParam().given);
    if (!GetParam().given) {
        EXPECT_EQ(r.ax, 8);
        EXPECT_EQ(r.bx, GetParam().largest);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DosRefusal,
                         ::testing::Values(Refusal{512, true, 0}, Refusal{283, false, 283 * 64},
                                           Refusal{0, false, 0},
                                           // more than there is: capped below A000h
                                           Refusal{640, true, 0}));

TEST_F(Dos, TheArenaIsCappedBelowTheTopOfConventionalMemory) {
    start(640);
    Regs r = allocate(0xFFFF);
    ASSERT_TRUE(r.carry);
    EXPECT_EQ(r.bx, ConventionalTopSegment - ArenaStartSegment - 1);
}

TEST_F(Dos, FreedNeighboursJoinAndTheFirstFitIsTaken) {
    uint16_t a = allocate(0x100).ax, b = allocate(0x100).ax, c = allocate(0x100).ax;
    EXPECT_EQ(b, a + 0x101);
    EXPECT_EQ(c, b + 0x101);
    ASSERT_FALSE(release(a).carry);
    ASSERT_FALSE(release(b).carry);
    // the two freed blocks and the MCB between them make one block of 201h paragraphs
    Regs r = allocate(0x201);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(r.ax, a);
    // a small request takes the first block that fits, not the large one at the end
    ASSERT_FALSE(release(a).carry);
    EXPECT_EQ(allocate(0x10).ax, a);
}

TEST_F(Dos, ABlockGrowsIntoFreeSpaceBehindItOrAsFarAsItCan) {
    uint16_t a = allocate(0x100).ax, b = allocate(0x100).ax;
    allocate(0x100);
    ASSERT_FALSE(release(b).carry);
    EXPECT_FALSE(resize(a, 0x180).carry); // into b's place
    Regs r = resize(a, 0x300);
    ASSERT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 8);
    EXPECT_EQ(r.bx, 0x201);
}

TEST_F(Dos, BadBlocksAndABrokenChainAreReported) {
    EXPECT_EQ(release(0x3000).ax, 9);
    EXPECT_EQ(resize(0x3000, 1).ax, 9);
    uint16_t a = allocate(0x100).ax;
    pcMemory(uint16_t(a - 1), 0)[0] = 'X';
    Regs r = allocate(0x10);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 7);
}

// --- PSP and environment ----------------------------------------------------------------------

TEST_F(Dos, ThePspHoldsTheCommandTailAndTheEnvironmentSegment) {
    const uint8_t* psp = pcMemory(ProgramPspSegment, 0);
    EXPECT_EQ(psp[0x80], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(psp + 0x81), 4), " /AC");
    EXPECT_EQ(psp[0x85], 0x0D);
    EXPECT_EQ(psp[0x2C] | psp[0x2D] << 8, EnvironmentSegment);
    // switches are no file names: the control blocks stay blank
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(psp + 0x5D), 11), std::string(11, ' '));
    dosStartProgram(" a:disk?.img   other.ini");
    EXPECT_EQ(psp[0x5C], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(psp + 0x5D), 11), "DISK?   IMG");
    EXPECT_EQ(psp[0x6C], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(psp + 0x6D), 11), "OTHER   INI");
    // a tail longer than DOS takes is cut at 126 characters
    dosStartProgram(" " + std::string(200, 'x'));
    EXPECT_EQ(psp[0x80], 126);
    EXPECT_EQ(psp[0x81 + 126], 0x0D);
}

std::vector<std::string> environmentStrings(std::string& programPath) {
    std::vector<std::string> vars;
    const char* env = reinterpret_cast<const char*>(pcMemory(EnvironmentSegment, 0));
    while (*env) {
        vars.push_back(env);
        env += strlen(env) + 1;
    }
    env++;
    EXPECT_EQ(env[0] | env[1] << 8, 1);
    programPath = env + 2;
    return vars;
}

TEST_F(Dos, TheEnvironmentHasComspecTempTmpAndTheProgramPathOnItsOwnDrive) {
    std::string folder = makeTempFolder();
    Machine = MachineConfig();
    Machine.mounts = {{'C', "/tmp"}, {'E', "/tmp"}};
    Machine.programDir = folder;
    Machine.env = {{"TEMP", "E:\\TMP"}, {"TMP", "C:\\"}};
    ASSERT_TRUE(machinePowerOn()) << machineError();
    dosStartProgram("");
    std::string path;
    std::vector<std::string> vars = environmentStrings(path);
    std::vector<std::string> expected = {"COMSPEC=C:\\COMMAND.COM", "TEMP=E:\\TMP", "TMP=C:\\"};
    EXPECT_EQ(vars, expected);
    EXPECT_EQ(path, "F:\\FLOXBERG.EXE"); // the first letter after the mounts
    EXPECT_EQ(dosProgramDrive(), 'F');
    // the program's drive is its folder
    Regs r = callPath(0x3C, "F:\\PROBE.TXT");
    ASSERT_FALSE(r.carry);
    Regs c{};
    c.ah = 0x3E;
    c.bx = r.ax;
    call(c);
    EXPECT_EQ(access((folder + "/PROBE.TXT").c_str(), F_OK), 0);
    removeTree(folder);
}

TEST_F(Dos, AComspecFromTheHostReplacesTheDefault) {
    Machine = MachineConfig();
    Machine.env = {{"COMSPEC", "D:\\4DOS.COM"}};
    ASSERT_TRUE(machinePowerOn());
    dosStartProgram("");
    std::string path;
    std::vector<std::string> vars = environmentStrings(path);
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0], "COMSPEC=D:\\4DOS.COM");
    EXPECT_EQ(path, ""); // no program folder: DOS gives no path
}

// --- the clock --------------------------------------------------------------------------------

TEST_F(Dos, DateAndTimeStartAtTheFixedSettingAndMoveWithTheMachine) {
    Regs d = callAh(0x2A);
    EXPECT_EQ(d.cx, 1994);
    EXPECT_EQ(d.dh, 3);
    EXPECT_EQ(d.dl, 15);
    EXPECT_EQ(d.al, 2); // a Tuesday
    Regs t = callAh(0x2C);
    EXPECT_EQ(t.ch, 10);
    EXPECT_EQ(t.cl, 20);
    EXPECT_EQ(t.dh, 30);
    pcAdvanceTo(pcNow() + 90'500'000'000ull);
    t = callAh(0x2C);
    EXPECT_EQ(t.ch, 10);
    EXPECT_EQ(t.cl, 22);
    EXPECT_EQ(t.dh, 0);
    EXPECT_EQ(t.dl, 50);
}

TEST_F(Dos, TheClockRunsOverMidnightIntoTheNextMonth) {
    Machine.clockText = "1996-02-29T23:59:59";
    ASSERT_TRUE(machinePowerOn());
    pcAdvanceTo(pcNow() + 2'000'000'000ull);
    Regs d = callAh(0x2A);
    EXPECT_EQ(d.cx, 1996);
    EXPECT_EQ(d.dh, 3);
    EXPECT_EQ(d.dl, 1);
    EXPECT_EQ(callAh(0x2C).ch, 0);
}

TEST_F(Dos, SettingDateAndTimeIsTakenAndBadValuesAreRefused) {
    Regs r{};
    r.ah = 0x2B;
    r.cx = 2001;
    r.dh = 12;
    r.dl = 31;
    EXPECT_EQ(call(r).al, 0);
    r.ah = 0x2D;
    r.ch = 8;
    r.cl = 5;
    r.dh = 0;
    r.dl = 0;
    EXPECT_EQ(call(r).al, 0);
    Regs d = callAh(0x2A);
    EXPECT_EQ(d.cx, 2001);
    EXPECT_EQ(d.dl, 31);
    EXPECT_EQ(callAh(0x2C).ch, 8);
    r.ah = 0x2B;
    r.cx = 2001;
    r.dh = 2;
    r.dl = 29;
    EXPECT_EQ(call(r).al, 0xFF);
    r.ah = 0x2D;
    r.ch = 24;
    EXPECT_EQ(call(r).al, 0xFF);
    EXPECT_EQ(callAh(0x2A).dh, 12);
}

// --- country, version, list of lists ----------------------------------------------------------

struct Country {
    uint8_t order;
    char dateSep, timeSep;
    bool hours24;
};

class DosCountry : public Dos, public ::testing::WithParamInterface<Country> {};

TEST_P(DosCountry, TheBufferCarriesTheSettingAtItsOffsets) {
    Machine.countryDateOrder = GetParam().order;
    Machine.countryDateSep = GetParam().dateSep;
    Machine.countryTimeSep = GetParam().timeSep;
    Machine.country24Hour = GetParam().hours24;
    memset(pcMemory(Data, BufferAt), 0xAA, 34);
    Regs r{};
    r.ax = 0x3800;
    r.ds = Data;
    r.dx = BufferAt;
    r = call(r);
    ASSERT_FALSE(r.carry);
    const uint8_t* b = pcMemory(Data, BufferAt);
    EXPECT_EQ(b[0] | b[1] << 8, GetParam().order);
    EXPECT_EQ(b[11], GetParam().dateSep);
    EXPECT_EQ(b[12], 0);
    EXPECT_EQ(b[13], GetParam().timeSep);
    EXPECT_EQ(b[17] & 1, GetParam().hours24 ? 1 : 0);
    EXPECT_EQ(b[33], 0); // all 34 bytes written
}

INSTANTIATE_TEST_SUITE_P(Settings, DosCountry,
                         ::testing::Values(Country{0, '/', ':', false}, Country{1, '.', '.', true},
                                           Country{2, '-', ':', true}));

TEST_F(Dos, VersionIs622AndTheListOfListsLeadsToTheChainedBlocksOfAAndB) {
    Regs v = callAh(0x30);
    EXPECT_EQ(v.al, 6);
    EXPECT_EQ(v.ah, 22);
    EXPECT_EQ(v.bh, 0);
    Regs l = callAh(0x52);
    const uint8_t* lol = pcMemory(l.es, l.bx);
    uint16_t off = uint16_t(lol[0] | lol[1] << 8), seg = uint16_t(lol[2] | lol[3] << 8);
    const uint8_t* a = pcMemory(seg, off);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[0x18], 0xFF); // not accessed yet
    uint16_t nextOff = uint16_t(a[0x19] | a[0x1A] << 8), nextSeg = uint16_t(a[0x1B] | a[0x1C] << 8);
    const uint8_t* b = pcMemory(nextSeg, nextOff);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[0x18], 0xFF);
    EXPECT_EQ(b[0x19] & b[0x1A] & b[0x1B] & b[0x1C], 0xFF); // the end of the chain
    EXPECT_EQ(lol[-2] | lol[-1] << 8, EnvironmentMcbSegment);
}

TEST_F(Dos, AFunctionDosDoesNotHaveIsInvalid) {
    for (uint8_t ah : {0x01, 0x0A, 0x5A, 0x99, 0xFF}) {
        Regs r = callAh(ah);
        EXPECT_TRUE(r.carry) << int(ah);
        EXPECT_EQ(r.ax, 1) << int(ah);
    }
    Regs r = callAh(0x44, 0x05); // an IOCTL DOS has not here
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 1);
    r = callAh(0x4B, 0x03); // load an overlay: only load and execute is here
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 1);
}

std::string Printed;
void capture(const char* text, uint32_t length) {
    Printed.append(text, length);
}

TEST_F(Dos, TextGoesToStandardOutput) {
    Printed.clear();
    Host.standardOutput = capture;
    Regs r{};
    r.ah = 0x02;
    r.dl = 'N';
    call(r);
    putString(PathAt, "ot enough$ignored");
    r.ah = 0x09;
    r.ds = Data;
    r.dx = PathAt;
    call(r);
    putString(PathAt, " memory\r\n");
    r = transfer(0x40, 1, 9, PathAt);
    EXPECT_EQ(r.ax, 9);
    transfer(0x40, 2, 1, PathAt);
    Host.standardOutput = nullptr;
    EXPECT_EQ(Printed, "Not enough memory\r\n ");
}

TEST_F(Dos, VectorsSetThroughDosAreTheHandlersTheTableNames) {
    InterruptHandler before = pcGetVector(0x0E);
    Regs g{};
    g.ah = 0x35;
    g.al = 0x0E;
    g = call(g);
    pcSetVector(0x0E, pcGetVector(0x21)); // something else in the meantime
    Regs s{};
    s.ah = 0x25;
    s.al = 0x0E;
    s.ds = g.es;
    s.dx = g.bx;
    call(s);
    EXPECT_EQ(pcGetVector(0x0E), before);
}

} // namespace

namespace {

TEST(DosPowerOn, AMountedFolderThatIsNotThereStopsThePowerOn) {
    Machine = MachineConfig();
    Machine.mounts = {{'D', "/tmp/floxberg-no-such-folder"}};
    EXPECT_FALSE(machinePowerOn());
    EXPECT_NE(machineError().find("D:"), std::string::npos);
    Machine = MachineConfig();
    EXPECT_TRUE(machinePowerOn());
    machinePowerOff();
}

} // namespace
