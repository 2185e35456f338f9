// Another run's sweep of leftover temporary files may come between a create-new's open and the
// lock that makes the file the run's: it finds the file unheld and deletes it. The run must not
// go on with a file that has no name any more (its rename into place would fail, its data
// lost): it makes its file again. The sweep is played here by a stand-in for the host's flock
// that, once armed, deletes the file just before the run's lock is taken, as the other run's
// sweep would have.
#include "tests/pc/dos/dos_test_util.h"
#include "pc/core/core.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace dostest;

namespace {
std::string SweptPath; // armed: the file the other run sweeps at the next shared lock on it
}

// Every flock of this test program comes here; unarmed it is the host's own.
extern "C" int flock(int fd, int operation) {
    if (!SweptPath.empty() && (operation & LOCK_SH)) {
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(SweptPath.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            unlink(SweptPath.c_str());
            SweptPath.clear();
        }
    }
    return int(syscall(SYS_flock, fd, operation));
}

namespace {

struct SweepRace : ::testing::Test {
    std::string root;
    void SetUp() override {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        Machine = MachineConfig();
        Machine.mounts = {{'C', root}};
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram("");
    }
    void TearDown() override {
        SweptPath.clear();
        machinePowerOff();
        removeTree(root);
    }
};

TEST_F(SweepRace, AFileSweptBeforeItsCreateNewTookHoldIsMadeAgain) {
    SweptPath = root + "/FLOX1234.$$$";
    Regs r = callPath(0x5B, "C:\\FLOX1234.$$$");
    ASSERT_FALSE(r.carry) << r.ax;
    EXPECT_TRUE(SweptPath.empty()) << "the sweep did not come";
    struct stat st;
    EXPECT_EQ(stat((root + "/FLOX1234.$$$").c_str(), &st), 0) << "the run's file has no name";
    // and it is the run's: held against the next sweep, renamed into place by the run
    int other = ::open((root + "/FLOX1234.$$$").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(int(syscall(SYS_flock, other, LOCK_EX | LOCK_NB)), 0);
    ::close(other);
    Regs c{};
    c.ah = 0x3E;
    c.bx = r.ax;
    ASSERT_FALSE(call(c).carry);
    putString(Path2At, "C:\\DONE.IMG");
    putString(PathAt, "C:\\FLOX1234.$$$");
    Regs n{};
    n.ax = 0x56FF;
    n.ds = Data;
    n.dx = PathAt;
    n.es = Data;
    n.di = Path2At;
    EXPECT_FALSE(call(n).carry) << n.ax;
    EXPECT_EQ(stat((root + "/DONE.IMG").c_str(), &st), 0);
}

} // namespace
