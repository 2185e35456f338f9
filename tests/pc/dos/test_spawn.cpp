// The swapping runner: the child's result or -1 for a program that cannot run, the caller's
// memory swapped out to extended memory or a file and back, the memory the caller freed free
// for the child (as its MEM shows), and the child's least memory.
#include "tests/pc/shell/shell_test_util.h"

#include <dirent.h>

using namespace shelltest;

namespace {

struct Spawn {
    const char* program;
    const char* tail;
    uint8_t kinds = 0xFF;
    uint16_t childKilobytes = 20;
};

Spawn Asked;
int Result;
bool MemoryKept;
uint16_t BlockBefore, BlockAfter;
uint16_t XmsFreeBefore, XmsFreeAfter;

uint16_t blockSize() {
    return pcRead16(uint16_t(ProgramPspSegment - 1), 3);
}

uint16_t xmsFree() {
    Regs r{};
    r.ax = 0x4310;
    pcInt(0x2F, r);
    FarPtr entry = farPtr(r.es, r.bx);
    r = Regs{};
    r.ah = 0x08;
    pcCallFar(entry, r);
    return r.dx;
}

// The program: its data segment filled with a pattern, then the spawn.
void spawner() {
    uint8_t* data = pcMemory(ProgramDataSegment, 0);
    for (uint32_t i = 0; i < 0x10000; i++)
        data[i] = uint8_t(i * 31 + 7);
    BlockBefore = blockSize();
    XmsFreeBefore = xmsFree();
    pcSpawnInit(".", Asked.kinds, Asked.childKilobytes, 0);
    Result = pcSpawn(Asked.program, Asked.tail, 0);
    BlockAfter = blockSize();
    XmsFreeAfter = xmsFree();
    MemoryKept = true;
    for (uint32_t i = 0; i < 0x10000; i++)
        if (data[i] != uint8_t(i * 31 + 7)) MemoryKept = false;
}

struct Runner : ShellMachine {
    int spawn(const Spawn& s) {
        Asked = s;
        Result = -2;
        MemoryKept = false;
        Output.clear();
        machineRunProgram(spawner, "");
        EXPECT_TRUE(MemoryKept);
        EXPECT_EQ(BlockAfter, BlockBefore);
        EXPECT_EQ(XmsFreeAfter, XmsFreeBefore);
        return Result;
    }
};

struct Unrunnable {
    const char* name;
    const char* program;
};

struct CannotRun : Runner, ::testing::WithParamInterface<Unrunnable> {};

TEST_P(CannotRun, GivesMinusOneAndLeavesTheCallerAsItWas) {
    EXPECT_EQ(spawn({GetParam().program, " /C ECHO ran"}), -1);
    EXPECT_EQ(Output.find("ran"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, CannotRun,
                         ::testing::Values(Unrunnable{"NoSuchFile", "C:\\NOPE.COM"},
                                           Unrunnable{"NoSuchFolder", "C:\\NOPE\\COMMAND.COM"},
                                           Unrunnable{"NoSuchDrive", "Q:\\COMMAND.COM"},
                                           Unrunnable{"AFileThatIsNoProgram", "C:\\ONE.TXT"},
                                           Unrunnable{"AFolder", "C:\\SUB"},
                                           Unrunnable{"Empty", ""}),
                         [](const ::testing::TestParamInfo<Unrunnable>& i) {
                             return i.param.name;
                         });

TEST_F(Runner, TheCommandProcessorRunsAndItsResultComesBack) {
    EXPECT_EQ(spawn({DosCommandProcessorPath, " /C ECHO ran"}), 0);
    EXPECT_EQ(Output, "ran\r\n");
    EXPECT_EQ(spawn({DosCommandProcessorPath, " /C ARGVREC --exit=7"}), 7);
    EXPECT_EQ(spawn({DosCommandProcessorPath, " /C NOSUCHTHING"}), 1);
}

TEST_F(Runner, TheMemorySwapsToAFileThatGoesAwayAfterwards) {
    EXPECT_EQ(spawn({DosCommandProcessorPath, " /C DIR /W", 0x01}), 0);
    // the child saw the swap file, hidden, in the current folder; now it is gone
    bool left = false;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::string(e->d_name).compare(0, 4, "SWAP") == 0) left = true;
        closedir(d);
    }
    EXPECT_FALSE(left);
}

// The swap file lies in the folder that was current at the spawn; a child that changes the
// current folder or drive does not keep it from going.
TEST_F(Runner, TheSwapFileGoesAwayWhereverTheChildLeavesTheCurrentFolder) {
    for (const char* tail : {" /C CD SUB", " /C A:"}) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(spawn({DosCommandProcessorPath, tail, 0x01}), 0);
        for (const std::string& where : {folder, folder + "/sub"})
            if (DIR* d = opendir(where.c_str())) {
                while (struct dirent* e = readdir(d))
                    EXPECT_NE(std::string(e->d_name).compare(0, 4, "SWAP"), 0)
                        << where << "/" << e->d_name;
                closedir(d);
            }
    }
}

TEST_F(Runner, WithNowhereToSwapToNothingRuns) {
    EXPECT_EQ(spawn({DosCommandProcessorPath, " /C ECHO ran", 0x00}), -1);
    EXPECT_EQ(Output, "");
    // a swap file on a diskette, where DOS writes no files, is no place either
    Regs r{};
    r.ah = 0x0E;
    r.dl = 0;
    pcInt(0x21, r);
    EXPECT_EQ(spawn({DosCommandProcessorPath, " /C ECHO ran", 0x01}), -1);
}

TEST_F(Runner, TooLittleMemoryForTheChildRunsNothing) {
    EXPECT_EQ(spawn({DosCommandProcessorPath, " /C ECHO ran", 0xFF, 600}), -1);
    EXPECT_EQ(Output, "");
}

// --- the memory the program hands back ---------------------------------------------------

uint32_t largestIn(const std::string& mem) {
    size_t at = mem.find("Largest executable program size");
    size_t open = mem.find('(', at), close = mem.find(" bytes)", at);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos)
        return 0;
    std::string digits;
    for (char c : mem.substr(open + 1, close - open - 1))
        if (isdigit((unsigned char)c)) digits += c;
    return uint32_t(strtoul(digits.c_str(), nullptr, 10));
}

uint32_t HeldLargest, FreedLargest;

void handBack() {
    pcSpawnInit(".", 0xFF, 20, 0);
    Regs r{};
    r.ah = 0x48;
    r.bx = 0x6000; // 384 KB, as the program holds its buffers
    pcInt(0x21, r);
    uint16_t block = r.ax;
    Output.clear();
    pcSpawn(DosCommandProcessorPath, " /C MEM", 0);
    HeldLargest = largestIn(Output);
    r = Regs{};
    r.ah = 0x49;
    r.es = block;
    pcInt(0x21, r);
    Output.clear();
    pcSpawn(DosCommandProcessorPath, " /C MEM", 0);
    FreedLargest = largestIn(Output);
}

TEST_F(Runner, MemShowsTheMemoryTheProgramFreedAndTheSwappedImage) {
    machineRunProgram(handBack, "");
    ASSERT_GT(HeldLargest, 0u);
    // the freed block, and the program's own image that went to the swap
    EXPECT_GE(FreedLargest, HeldLargest + 0x6000 * 16);
    // 512 KB free at the start: the child sees nearly all of it and the image beyond
    EXPECT_GT(FreedLargest, 512u * 1024);
}

} // namespace
