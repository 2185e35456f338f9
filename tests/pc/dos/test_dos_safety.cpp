// DOS's file layer as the program's saves rely on it: create-new that two runs cannot both win,
// commit to the host's disk, the machine's replacing rename, deletes refused while some run
// holds the file, and a power-off that saves the diskettes first and never polls the program.
#include "tests/pc/dos/dos_test_util.h"
#include "pc/core/core.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>

using namespace dostest;

namespace {

struct DosSaves : ::testing::Test {
    std::string root;
    void SetUp() override {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        Machine = MachineConfig();
        Machine.mounts = {{'C', root}};
        Machine.fixedClock = true;
        Machine.clockText = "1995-06-01T12:00:00";
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram("");
    }
    void TearDown() override {
        Host.poll = nullptr;
        machinePowerOff();
        removeTree(root);
    }
    void hostFile(const std::string& name, const std::string& content) {
        std::ofstream(root + "/" + name, std::ios::binary) << content;
    }
    std::string hostContent(const std::string& name) {
        std::ifstream in(root + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    uint16_t write(uint16_t handle, const std::string& text) {
        memcpy(pcMemory(Data, BufferAt), text.data(), text.size());
        Regs r = transfer(0x40, handle, uint16_t(text.size()));
        return r.carry ? 0 : r.ax;
    }
    Regs rename(const std::string& from, const std::string& to, uint8_t al) {
        putString(Path2At, to);
        putString(PathAt, from);
        Regs r{};
        r.ah = 0x56;
        r.al = al;
        r.ds = Data;
        r.dx = PathAt;
        r.es = Data;
        r.di = Path2At;
        return call(r);
    }
};

TEST_F(DosSaves, CreateNewRefusesATakenNameWithFileExists) {
    hostFile("TAKEN.$$$", "someone's");
    Regs r = callPath(0x5B, "C:\\TAKEN.$$$");
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 0x50);
    EXPECT_EQ(hostContent("TAKEN.$$$"), "someone's");
    r = callPath(0x5B, "C:\\FREE.$$$");
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(write(r.ax, "mine"), 4u);
    Regs c{};
    c.ah = 0x68; // commit
    c.bx = r.ax;
    EXPECT_FALSE(call(c).carry);
    EXPECT_EQ(hostContent("FREE.$$$"), "mine");
}

// 56h refuses an existing name as DOS does; the machine's 56FFh replaces it in one step, the
// new file taking the old one's permissions, but never a read-only file or a folder.
TEST_F(DosSaves, TheReplacingRenamePutsAFileOverAnotherInOneStep) {
    hostFile("NEW.$$$", "the new one");
    hostFile("OLD.INI", "the old one");
    chmod((root + "/OLD.INI").c_str(), 0640);
    Regs r = rename("C:\\NEW.$$$", "C:\\OLD.INI", 0x00);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 0x05);
    r = rename("C:\\NEW.$$$", "C:\\OLD.INI", 0xFF);
    EXPECT_FALSE(r.carry) << r.ax;
    EXPECT_EQ(hostContent("OLD.INI"), "the new one");
    EXPECT_FALSE(std::ifstream(root + "/NEW.$$$").good());
    struct stat st;
    ASSERT_EQ(stat((root + "/OLD.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    hostFile("NEW.$$$", "again");
    chmod((root + "/OLD.INI").c_str(), 0444);
    EXPECT_TRUE(rename("C:\\NEW.$$$", "C:\\OLD.INI", 0xFF).carry);
    EXPECT_EQ(hostContent("OLD.INI"), "the new one");
    EXPECT_EQ(callPath(0x39, "C:\\DIR").carry, false);
    EXPECT_TRUE(rename("C:\\NEW.$$$", "C:\\DIR", 0xFF).carry);
    // to a free name it is a plain rename
    EXPECT_FALSE(rename("C:\\NEW.$$$", "C:\\FRESH.INI", 0xFF).carry);
    EXPECT_EQ(hostContent("FRESH.INI"), "again");
}

// A file that some run holds open, this one or another process, is not deleted: sharing
// violation, as under SHARE. Once it is let go the delete goes through.
TEST_F(DosSaves, ADeleteOfAFileSomeRunHoldsIsASharingViolation) {
    hostFile("HELD.$$$", "x");
    Regs o = callPath(0x3D, "C:\\HELD.$$$", 0x00);
    ASSERT_FALSE(o.carry);
    Regs d = callPath(0x41, "C:\\HELD.$$$");
    EXPECT_TRUE(d.carry);
    EXPECT_EQ(d.ax, 0x20);
    Regs c{};
    c.ah = 0x3E;
    c.bx = o.ax;
    ASSERT_FALSE(call(c).carry);
    // another run: a lock of its own on the file
    int other = ::open((root + "/HELD.$$$").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    d = callPath(0x41, "C:\\HELD.$$$");
    EXPECT_TRUE(d.carry);
    EXPECT_EQ(d.ax, 0x20);
    ::close(other);
    EXPECT_FALSE(callPath(0x41, "C:\\HELD.$$$").carry);
    EXPECT_FALSE(std::ifstream(root + "/HELD.$$$").good());
}

// A file made by create-new stays held by the run that made it when the program closes it
// between uses, against another run's sweep; the run's own delete takes it; a run cut short
// removes those it left.
TEST_F(DosSaves, AFileMadeByCreateNewIsTheRunsUntilDeletedRenamedOrTheRunEnds) {
    for (const char* name : {"A.$$$", "B.$$$", "C.$$$"}) {
        Regs r = callPath(0x5B, std::string("C:\\") + name);
        ASSERT_FALSE(r.carry);
        Regs c{};
        c.ah = 0x3E;
        c.bx = r.ax;
        ASSERT_FALSE(call(c).carry);
    }
    int other = ::open((root + "/A.$$$").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "another run could take it for a leftover";
    ::close(other);
    EXPECT_FALSE(callPath(0x41, "C:\\A.$$$").carry);
    EXPECT_FALSE(rename("C:\\B.$$$", "C:\\B.IMG", 0xFF).carry);
    dosRemoveUnfinishedFiles();
    EXPECT_FALSE(std::ifstream(root + "/C.$$$").good());
    EXPECT_EQ(hostContent("B.IMG"), "");
    EXPECT_TRUE(std::ifstream(root + "/B.IMG").good());
}

// The host ended the program (a script that failed, a signal) while it had a file open and a
// changed diskette in A:: power-off costs time, but polls nobody (the poll would end the program
// again, outside its run), and the diskette is saved before DOS is closed.
TEST_F(DosSaves, PowerOffNeverRunsTheProgramAgainAndSavesTheDiskettesFirst) {
    std::string image = root + "/a.img";
    std::string option = image + ":new=720K";
    std::string message;
    Diskette* d = imageLoad(option, message);
    ASSERT_TRUE(d) << message;
    for (uint8_t c = 0; c < 80; c++)
        for (uint8_t h = 0; h < 2; h++)
            formatStandardTrack(d->tracks[c][h], c, h, 9, 250, 300, 0x50);
    d->tracks[0][0].sectors[0].data[0] = 0xAB;
    d->changed = true;
    ASSERT_TRUE(driveInsert(0, d));
    Regs r = callPath(0x3C, "C:\\OPEN.TMP");
    ASSERT_FALSE(r.carry);
    write(r.ax, "half");
    static int polls = 0;
    polls = 0;
    Host.poll = [] {
        polls++;
        pcTerminate(122);
    };
    EXPECT_TRUE(machinePowerOff());
    EXPECT_EQ(polls, 0);
    std::ifstream in(image, std::ios::binary);
    ASSERT_TRUE(in.good()) << "the diskette was not saved";
    EXPECT_EQ(in.get(), 0xAB);
    ASSERT_TRUE(machinePowerOn()) << machineError(); // for the tear-down
    dosStartProgram("");
}

} // namespace
