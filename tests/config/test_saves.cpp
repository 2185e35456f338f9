// Saves of the settings and the language file that lose nothing: a kill before any file
// operation of a save, or a full disk, leaves the old file as it was or the new one whole, and
// no part of it behind once the next run has swept; an empty or unreadable language file is
// reported as a corrupt one. Kills happen in a forked child, from the machine's fault plan.
#include "config_test_util.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace configtest;
namespace fs = std::filesystem;

namespace {

struct Saves : OnMachine {
    // The file as it stands before the save: the shipped INI with key 12 set to 0; the
    // settings in use are the shipped ones (12=1), so a save changes that one value.
    std::string old, fresh;
    void SetUp() override {
        OnMachine::SetUp();
        old = shippedFile("FLOXBERG.INI");
        size_t at = old.find("\r\n12=1");
        ASSERT_NE(at, std::string::npos);
        fresh = old;
        old.replace(at, 6, "\r\n12=0");
        writeHostFile(hostPath("SHIP.INI"), shippedFile("FLOXBERG.INI"));
        writeHostFile(hostPath("FLOXBERG.LNG"), shippedFile("FLOXBERG.LNG"));
    }
    // Loads the shipped settings and saves them into C:\FLOXBERG.INI; the save's status.
    uint8_t save() {
        uint8_t status = 9;
        runAsProgram([&] {
            setLs(IniFileName, "C:\\SHIP.INI");
            setLs(LngFileName, "C:\\FLOXBERG.LNG");
            copyFileNamesToFields();
            loadIniFile();
            setLs(IniFieldName, "C:\\FLOXBERG.INI");
            status = saveIniFile();
        });
        return status;
    }
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(folder))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(Saves, AKillBeforeEachFileOperationLeavesTheOldFileOrTheNewOne) {
    writeHostFile(hostPath("FLOXBERG.INI"), old);
    ASSERT_EQ(save(), ConfigOk);
    ASSERT_EQ(readHostFile(hostPath("FLOXBERG.INI")), fresh);
    int killed = 0;
    for (int n = 1; n <= 12; n++) {
        SCOPED_TRACE(n);
        writeHostFile(hostPath("FLOXBERG.INI"), old);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("FLOXBERG_TEST_FAULT", ("kill:" + std::to_string(n)).c_str(), 1);
            machinePowerOn();
            _exit(save() == ConfigOk ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string now = readHostFile(hostPath("FLOXBERG.INI"));
        EXPECT_TRUE(now == old || now == fresh) << "FLOXBERG.INI is " << now.size() << " bytes";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        killed++;
        // the next save sweeps what the killed one left, and works
        ASSERT_EQ(save(), ConfigOk);
        EXPECT_EQ(readHostFile(hostPath("FLOXBERG.INI")), fresh);
        EXPECT_EQ(names(), (std::vector<std::string>{"FLOXBERG.INI", "FLOXBERG.LNG", "SHIP.INI"}));
    }
    EXPECT_GE(killed, 4); // create, write, commit, close, rename at least
}

TEST_F(Saves, AFullDiskOrAFailedWriteFailsTheSaveAndKeepsTheOldFile) {
    for (const char* plan :
         {"ENOSPC:1:write", "EIO:1:write", "EIO:1:commit", "EIO:1:rename", "ENOSPC:1:create"}) {
        SCOPED_TRACE(plan);
        writeHostFile(hostPath("FLOXBERG.INI"), old);
        setenv("FLOXBERG_TEST_FAULT", plan, 1);
        ASSERT_TRUE(machinePowerOn());
        uint8_t status = save();
        unsetenv("FLOXBERG_TEST_FAULT");
        ASSERT_TRUE(machinePowerOn());
        EXPECT_EQ(status, ConfigWriteFailed);
        EXPECT_EQ(readHostFile(hostPath("FLOXBERG.INI")), old);
        EXPECT_EQ(names(), (std::vector<std::string>{"FLOXBERG.INI", "FLOXBERG.LNG", "SHIP.INI"}));
    }
}

// A language file that is there but holds nothing the program can show would start a screen
// without texts: it is corrupt, and the texts in use stay.
TEST_F(Saves, AnEmptyOrTextlessLanguageFileIsCorrupt) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02\x7f garbage without a statement \xff\xfe"},
        {"comments only", "; nothing but a comment\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeHostFile(hostPath("BAD.LNG"), c.bytes);
        uint8_t status = 9;
        std::string kept;
        runAsProgram([&] {
            setLs(LngFileName, "C:\\FLOXBERG.LNG");
            setBuiltInMessages();
            loadLngFile();
            setLs(LngFileName, "C:\\BAD.LNG");
            status = loadLngFile();
            kept = ls(messageText(21));
        });
        EXPECT_EQ(status, ConfigCorrupt);
        EXPECT_EQ(kept, "Insert the source disk, then click OK");
    }
}

} // namespace
