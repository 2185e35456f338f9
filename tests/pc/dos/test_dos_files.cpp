// DOS over host folders: files, directories, attributes, searches with 8.3 aliases, paths that
// try to leave their folder, free space and IOCTL.
#include "tests/pc/dos/dos_test_util.h"
#include "pc/core/core.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace dostest;

namespace {

struct DosFiles : ::testing::Test {
    std::string root, outside;
    void SetUp() override {
        root = makeTempFolder();
        outside = makeTempFolder();
        ASSERT_FALSE(root.empty());
        Machine = MachineConfig();
        Machine.mounts = {{'C', root}};
        Machine.fixedClock = true;
        Machine.clockText = "1995-06-01T12:00:00";
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram("");
    }
    void TearDown() override {
        machinePowerOff();
        removeTree(root);
        removeTree(outside);
    }
    void hostFile(const std::string& name, const std::string& content) {
        std::ofstream(root + "/" + name, std::ios::binary) << content;
    }
    std::string hostContent(const std::string& name) {
        std::ifstream in(root + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

uint16_t closeFile(uint16_t handle) {
    Regs r{};
    r.ah = 0x3E;
    r.bx = handle;
    return call(r).carry ? call(r).ax : 0;
}

std::string bufferText(uint16_t n) {
    return std::string(reinterpret_cast<const char*>(pcMemory(Data, BufferAt)), n);
}

// --- create, read, write, seek, truncate ------------------------------------------------------

TEST_F(DosFiles, AFileIsWrittenReadSeekedAndCutShort) {
    Regs c = callPath(0x3C, "c:\\new.txt");
    ASSERT_FALSE(c.carry);
    uint16_t h = c.ax;
    EXPECT_GE(h, 5);
    putString(BufferAt, "Hello, diskette world");
    EXPECT_EQ(transfer(0x40, h, 21).ax, 21);
    // the position is DX:AX after each seek
    Regs s = seek(h, 0, 7);
    EXPECT_EQ(s.ax, 7);
    EXPECT_EQ(s.dx, 0);
    EXPECT_EQ(transfer(0x3F, h, 8).ax, 8);
    EXPECT_EQ(bufferText(8), "diskette");
    EXPECT_EQ(seek(h, 1, -3).ax, 12);
    EXPECT_EQ(seek(h, 2, -5).ax, 16);
    EXPECT_EQ(transfer(0x3F, h, 100).ax, 5); // a short read at the end
    EXPECT_EQ(bufferText(5), "world");
    EXPECT_EQ(transfer(0x3F, h, 100).ax, 0);
    seek(h, 0, 5);
    EXPECT_EQ(transfer(0x40, h, 0).ax, 0); // a write of nothing cuts the file here
    EXPECT_EQ(seek(h, 2, 0).ax, 5);
    EXPECT_EQ(closeFile(h), 0);
    EXPECT_EQ(hostContent("NEW.TXT"), "Hello"); // a new file takes its DOS name
    // it carries the DOS clock's stamp, 1995-06-01 12:00
    Regs o = callPath(0x3D, "NEW.TXT", 0);
    ASSERT_FALSE(o.carry);
    Regs t{};
    t.ax = 0x5700;
    t.bx = o.ax;
    t = call(t);
    EXPECT_EQ(t.dx, ((1995 - 1980) << 9) | (6 << 5) | 1);
    EXPECT_EQ(t.cx >> 11, 12);
    closeFile(o.ax);
}

TEST_F(DosFiles, CreateTruncatesAndAccessModesAreKept) {
    hostFile("data.bin", "0123456789");
    Regs o = callPath(0x3D, "DATA.BIN", 0); // read only
    ASSERT_FALSE(o.carry);
    putString(BufferAt, "x");
    Regs w = transfer(0x40, o.ax, 1);
    EXPECT_TRUE(w.carry);
    EXPECT_EQ(w.ax, 5);
    closeFile(o.ax);
    o = callPath(0x3D, "DATA.BIN", 1); // write only
    Regs rd = transfer(0x3F, o.ax, 1);
    EXPECT_EQ(rd.ax, 5);
    closeFile(o.ax);
    EXPECT_EQ(callPath(0x3D, "DATA.BIN", 3).ax, 0x0C);
    Regs c = callPath(0x3C, "data.bin");
    ASSERT_FALSE(c.carry);
    closeFile(c.ax);
    EXPECT_EQ(hostContent("data.bin"), "");
}

struct Failure {
    uint8_t ah, al;
    const char* path;
    uint16_t error;
};

class DosFileErrors : public DosFiles, public ::testing::WithParamInterface<Failure> {};

TEST_P(DosFileErrors, DosErrorCodes) {
    hostFile("there.txt", "x");
    mkdir((root + "/SUB").c_str(), 0777);
    Regs r = callPath(GetParam().ah, GetParam().path, GetParam().al);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosFileErrors,
    ::testing::Values(Failure{0x3D, 0, "MISSING.TXT", 2}, Failure{0x3D, 0, "NODIR\\THERE.TXT", 3},
                      Failure{0x3D, 0, "SUB", 5}, Failure{0x3D, 0, "Q:\\THERE.TXT", 3},
                      Failure{0x3C, 0, "NODIR\\NEW.TXT", 3}, Failure{0x3C, 0, "SUB", 5},
                      Failure{0x41, 0, "MISSING.TXT", 2}, Failure{0x41, 0, "SUB", 5},
                      Failure{0x41, 0, "*.TXT", 2}, Failure{0x39, 0, "SUB", 5},
                      Failure{0x39, 0, "NODIR\\SUB", 3}, Failure{0x3A, 0, "THERE.TXT", 3},
                      Failure{0x3B, 0, "THERE.TXT", 3}, Failure{0x43, 0, "MISSING.TXT", 2}));

TEST_F(DosFiles, HandlesRunOutAtTwentyAndBadOnesAreRefused) {
    hostFile("f.txt", "x");
    int opened = 0;
    Regs r;
    for (;;) {
        r = callPath(0x3D, "F.TXT", 0);
        if (r.carry) break;
        opened++;
    }
    EXPECT_EQ(opened, 15); // 20 less the five standard handles
    EXPECT_EQ(r.ax, 4);
    Regs bad = transfer(0x3F, 19 + 1, 1);
    EXPECT_EQ(bad.ax, 6);
    EXPECT_EQ(closeFile(5), 0);
    Regs again{};
    again.ah = 0x3E;
    again.bx = 5;
    again = call(again);
    EXPECT_TRUE(again.carry);
    EXPECT_EQ(again.ax, 6);
}

// --- delete, rename, attributes, directories --------------------------------------------------

TEST_F(DosFiles, DeleteRenameAndDirectories) {
    hostFile("old.txt", "content");
    ASSERT_FALSE(callPath(0x39, "C:\\IMAGES").carry);
    putString(Path2At, "IMAGES\\NEW.IMG");
    Regs r{};
    r.ah = 0x56;
    r.ds = Data;
    r.dx = PathAt;
    r.es = Data;
    r.di = Path2At;
    putString(PathAt, "OLD.TXT");
    ASSERT_FALSE(call(r).carry);
    EXPECT_EQ(hostContent("IMAGES/NEW.IMG"), "content");
    // not over an existing name, not to another drive
    hostFile("other.txt", "");
    putString(PathAt, "OTHER.TXT");
    EXPECT_EQ(call(r).ax, 5);
    putString(Path2At, "A:\\NEW.IMG");
    EXPECT_EQ(call(r).ax, 0x11);
    // into the directory and out
    ASSERT_FALSE(callPath(0x3B, "IMAGES").carry);
    memset(pcMemory(Data, BufferAt), 0xFF, 64);
    Regs g{};
    g.ah = 0x47;
    g.dl = 0;
    g.ds = Data;
    g.si = BufferAt;
    ASSERT_FALSE(call(g).carry);
    EXPECT_EQ(getString(Data, BufferAt), "IMAGES");
    EXPECT_EQ(callPath(0x3A, "C:\\IMAGES").ax, 0x10); // the current directory stays
    ASSERT_FALSE(callPath(0x41, "NEW.IMG").carry);    // relative to it
    ASSERT_FALSE(callPath(0x3B, "..").carry);
    ASSERT_FALSE(callPath(0x3A, "IMAGES").carry);
    EXPECT_NE(access((root + "/IMAGES").c_str(), F_OK), 0);
    call(g);
    EXPECT_EQ(getString(Data, BufferAt), "");
}

TEST_F(DosFiles, ReadOnlyComesFromTheHostPermissionsAndIsEnforced) {
    hostFile("locked.txt", "x");
    chmod((root + "/locked.txt").c_str(), 0444);
    Regs a = callPath(0x43, "LOCKED.TXT", 0);
    ASSERT_FALSE(a.carry);
    EXPECT_EQ(a.cx, 0x21); // read-only, archive
    EXPECT_EQ(callPath(0x3D, "LOCKED.TXT", 2).ax, 5);
    EXPECT_EQ(callPath(0x3C, "LOCKED.TXT").ax, 5);
    EXPECT_EQ(callPath(0x41, "LOCKED.TXT").ax, 5);
    // cleared through DOS, then erased, as the browser does it
    ASSERT_FALSE(callPath(0x43, "LOCKED.TXT", 1, 0).carry);
    struct stat st;
    stat((root + "/locked.txt").c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_EQ(callPath(0x43, "LOCKED.TXT", 0).cx, 0x00);
    ASSERT_FALSE(callPath(0x41, "LOCKED.TXT").carry);
    // and set: the host file loses its write permission
    hostFile("mine.txt", "x");
    ASSERT_FALSE(callPath(0x43, "MINE.TXT", 1, 0x03).carry);
    stat((root + "/mine.txt").c_str(), &st);
    EXPECT_FALSE(st.st_mode & 0222);
    EXPECT_EQ(callPath(0x43, "MINE.TXT", 0).cx, 0x03);
    EXPECT_EQ(callPath(0x43, "MINE.TXT", 1, 0x10).ax, 5);
}

// --- searches and aliases ---------------------------------------------------------------------

TEST_F(DosFiles, SearchesFollowTheAttributeRulesAndShowAliases) {
    hostFile("readme.txt", "12345");
    hostFile("Long File Name.text", "");
    hostFile(".profile", "");
    hostFile("a.txt", "");
    hostFile("A.TXT", ""); // the same name to DOS: the one after it gets an alias
    mkdir((root + "/games").c_str(), 0777);
    // in the order of the host names' bytes; a dot file is hidden
    EXPECT_EQ(searchAll("*.*", 0x00), "A.TXT:20 LONGFI~1.TEX:20 A~1.TXT:20 README.TXT:20");
    EXPECT_EQ(searchAll("C:\\*.*", 0x37),
              "PROFIL~1:22 A.TXT:20 LONGFI~1.TEX:20 A~1.TXT:20 GAMES:10 README.TXT:20");
    EXPECT_EQ(searchAll("*.TXT", 0x10), "A.TXT:20 A~1.TXT:20 README.TXT:20");
    EXPECT_EQ(searchAll("?EADME.*", 0), "README.TXT:20");
    EXPECT_EQ(searchAll("*", 0x10), "GAMES:10"); // "*" is a name without extension
    uint16_t e = 0;
    EXPECT_EQ(searchAll("*.*", 0x08, &e), ""); // a folder has no volume label
    EXPECT_EQ(e, 0x12);
    EXPECT_EQ(searchAll("NOPE\\*.*", 0x37, &e), "");
    EXPECT_EQ(e, 3);
    // the size and the DTA layout
    setDta();
    ASSERT_FALSE(callPath(0x4E, "README.TXT", 0, 0).carry);
    const uint8_t* dta = pcMemory(Data, DtaAt);
    EXPECT_EQ(dta[0x1A] | dta[0x1B] << 8, 5);
    EXPECT_EQ(dta[0x1E + 10], 0);
    // aliases stay what they were and open the host file
    hostFile("Long File Name.text", "long");
    EXPECT_EQ(searchAll("LONG*.*", 0), "LONGFI~1.TEX:20");
    Regs o = callPath(0x3D, "longfi~1.tex", 0);
    ASSERT_FALSE(o.carry);
    EXPECT_EQ(transfer(0x3F, o.ax, 10).ax, 4);
    closeFile(o.ax);
}

TEST_F(DosFiles, ASubdirectoryListsDotEntriesFirst) {
    mkdir((root + "/games").c_str(), 0777);
    std::ofstream(root + "/games/chess.exe") << "x";
    EXPECT_EQ(searchAll("GAMES\\*.*", 0x37), ".:10 ..:10 CHESS.EXE:20");
    EXPECT_EQ(searchAll("GAMES\\*.*", 0x00), "CHESS.EXE:20");
}

TEST_F(DosFiles, PathsNeverLeaveTheFolderBehindTheDrive) {
    std::ofstream(outside + "/secret.txt") << "secret";
    symlink(outside.c_str(), (root + "/link").c_str());
    symlink((outside + "/secret.txt").c_str(), (root + "/secret.txt").c_str());
    mkdir((root + "/sub").c_str(), 0777);
    std::ofstream(root + "/sub/inside.txt") << "in";
    symlink((root + "/sub/inside.txt").c_str(), (root + "/inlink.txt").c_str());
    std::string outsideName = outside.substr(outside.rfind('/') + 1);
    for (const std::string& p :
         {std::string("C:\\..\\") + outsideName + "\\SECRET.TXT",
          std::string("SUB\\..\\..\\SECRET.TXT"), std::string("\\..\\..\\..\\ETC\\PASSWD"),
          std::string("LINK\\SECRET.TXT")}) {
        Regs r = callPath(0x3D, p, 0);
        EXPECT_TRUE(r.carry) << p;
        EXPECT_EQ(r.ax, 3) << p;
    }
    EXPECT_EQ(callPath(0x3D, "SECRET.TXT", 0).ax, 3); // a link out leads nowhere
    EXPECT_EQ(callPath(0x41, "SECRET.TXT").ax, 3);
    EXPECT_EQ(access((outside + "/secret.txt").c_str(), F_OK), 0);
    EXPECT_EQ(callPath(0x3B, "..").ax, 3);
    EXPECT_EQ(searchAll("*.*", 0x37), "INLINK.TXT:20 SUB:10"); // a link within is a file
    EXPECT_FALSE(callPath(0x3D, "SUB\\..\\INLINK.TXT", 0).carry);
}

// --- free space and IOCTL ---------------------------------------------------------------------

TEST_F(DosFiles, FreeSpaceIsTheFolderFileSystemClampedToSixteenBits) {
    Regs r{};
    r.ah = 0x36;
    r.dl = 3; // C:
    r = call(r);
    ASSERT_NE(r.ax, 0xFFFF);
    struct statvfs v;
    ASSERT_EQ(statvfs(root.c_str(), &v), 0);
    uint64_t total = uint64_t(v.f_blocks) * v.f_frsize;
    uint64_t freeBytes = uint64_t(v.f_bavail) * v.f_frsize;
    uint64_t cluster = uint64_t(r.ax) * r.cx;
    EXPECT_EQ(r.cx, 512);
    EXPECT_LE(r.ax, 64);
    EXPECT_EQ(r.ax & (r.ax - 1), 0);
    EXPECT_EQ(r.dx, std::min<uint64_t>(total / cluster, 65535));
    // the free count moves as the disk is used; it is never above what the host has
    EXPECT_LE(uint64_t(r.bx) * cluster, freeBytes + 16 * 1024 * 1024);
    EXPECT_LE(uint64_t(r.ax) * r.bx * r.cx, 0x7FFFFFFFull); // fits the program's long
    r.ah = 0x36;
    r.dl = 17; // Q: does not exist
    EXPECT_EQ(call(r).ax, 0xFFFF);
}

TEST_F(DosFiles, IoctlDescribesAHostDriveAsAFixedLocalDisk) {
    memset(pcMemory(Data, BufferAt), 0, 64);
    pcMemory(Data, BufferAt)[0] = 4;
    Regs r{};
    r.ax = 0x440D;
    r.bl = 3;
    r.cx = 0x0860;
    r.ds = Data;
    r.dx = BufferAt;
    Regs a = call(r);
    ASSERT_FALSE(a.carry);
    EXPECT_EQ(pcMemory(Data, BufferAt)[1], 5);
    r.bl = 17;
    a = call(r);
    EXPECT_TRUE(a.carry);
    EXPECT_EQ(a.al, 0x0F);
    Regs remote{};
    remote.ax = 0x4409;
    remote.bl = 3;
    remote = call(remote);
    EXPECT_FALSE(remote.carry);
    EXPECT_EQ(remote.dx & 0x1000, 0);
}

TEST_F(DosFiles, TheCurrentDriveIsCAndAnAbsentDriveIsNotSelected) {
    EXPECT_EQ(callAh(0x19).al, 2);
    Regs r{};
    r.ah = 0x0E;
    r.dl = 16;
    EXPECT_EQ(call(r).al, 26);
    EXPECT_EQ(callAh(0x19).al, 2);
    r.dl = 0;
    call(r);
    EXPECT_EQ(callAh(0x19).al, 0);
}

} // namespace

namespace {

void writesAndEnds() {
    Regs c = callPath(0x3C, "C:\\LEFT.TXT");
    putString(BufferAt, "open at exit");
    transfer(0x40, c.ax, 12);
    Regs end{};
    end.ax = 0x4C07;
    call(end);
}

TEST_F(DosFiles, EndingTheProgramClosesItsFilesWithTheirStamp) {
    EXPECT_EQ(machineRunProgram(writesAndEnds, ""), 7);
    EXPECT_TRUE(machineProgramTerminated());
    EXPECT_EQ(hostContent("LEFT.TXT"), "open at exit");
    struct stat st;
    ASSERT_EQ(stat((root + "/LEFT.TXT").c_str(), &st), 0);
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(local.tm_year + 1900, 1995);
    EXPECT_EQ(local.tm_mon + 1, 6);
    EXPECT_EQ(local.tm_hour, 12);
}

TEST_F(DosFiles, WithoutAFixedDateAWrittenFileCarriesTheHostsTime) {
    machinePowerOff();
    Machine.fixedClock = false;
    Machine.clockText.clear();
    ASSERT_TRUE(machinePowerOn()) << machineError();
    dosStartProgram("");
    // a virtual day passes: the virtual clock is now well ahead of the host's
    pcAdvanceTo(pcNow() + 86400ull * 1000000000ull);
    time_t before = time(nullptr);
    EXPECT_EQ(machineRunProgram(writesAndEnds, ""), 7);
    struct stat st;
    ASSERT_EQ(stat((root + "/LEFT.TXT").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before - 2);
    EXPECT_LE(st.st_mtime, time(nullptr) + 2);
}

TEST_F(DosFiles, ACdromDriveIsRemoteAndWithoutADiscNotReady) {
    machinePowerOff();
    Machine.cdromDrives = {'D'};
    Machine.programDir = outside;
    ASSERT_TRUE(machinePowerOn()) << machineError();
    dosStartProgram("");
    EXPECT_EQ(dosProgramDrive(), 'E'); // after the CD-ROM drive
    Regs r{};
    r.ax = 0x440D;
    r.bl = 4;
    r.cx = 0x0860;
    r.ds = Data;
    r.dx = BufferAt;
    Regs a = call(r);
    EXPECT_TRUE(a.carry);
    EXPECT_EQ(a.ax, 1); // not "invalid drive": the program goes on to ask the CD-ROM extensions
    Regs remote{};
    remote.ax = 0x4409;
    remote.bl = 4;
    EXPECT_EQ(call(remote).dx & 0x1000, 0x1000);
    EXPECT_EQ(callPath(0x3D, "D:\\README.TXT", 0).ax, 0x15);
    Regs space{};
    space.ah = 0x36;
    space.dl = 4;
    EXPECT_EQ(call(space).ax, 0xFFFF);
}

} // namespace

namespace {

TEST_F(DosFiles, ADiskTransferCostsAnAccessUnlessItGoesOnWhereTheLastEnded) {
    hostFile("big.bin", std::string(8192, 'b'));
    Regs o = callPath(0x3D, "BIG.BIN", 0);
    ASSERT_FALSE(o.carry);
    auto cost = [&](uint16_t bytes) {
        uint64_t t0 = pcNow();
        transfer(0x3F, o.ax, bytes);
        return pcNow() - t0 - Profile::SoftwareInterrupt;
    };
    EXPECT_GE(cost(1024), Profile::HardDiskAccess + Profile::HardDiskPerKilobyte);
    EXPECT_EQ(cost(2048), 2 * Profile::HardDiskPerKilobyte);
    seek(o.ax, 0, 0);
    EXPECT_GE(cost(1024), Profile::HardDiskAccess);
    closeFile(o.ax);
}

} // namespace
