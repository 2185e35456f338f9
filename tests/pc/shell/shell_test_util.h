// A machine for the command processor's tests: C: a temporary folder with a few files, A: a
// 1.44 MB diskette that mkfs.fat and mtools made, B: an empty drive, the test programs on
// PATH, standard output captured, and keys fed to the keyboard as the shell asks for them.
#pragma once

#include "tests/pc/dos/dos_test_util.h"
#include "host/host.h"
#include "pc/console/console.h"
#include "pc/shell/shell.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace shelltest {

inline std::string Output;
inline std::deque<PcKey> Keys;
inline uint64_t LastKeyAt = 0;
constexpr uint8_t Stuck = 99; // the run waited for a key that never came

inline void capture(const char* text, uint32_t length) {
    Output.append(text, length);
}

// Gives the next key once the buffer is empty; a run that waits 20 s with none left is ended.
inline void feed() {
    if (keyboardPending()) return;
    if (!Keys.empty()) {
        keyboardPress(Keys.front().scan, Keys.front().character);
        Keys.pop_front();
        LastKeyAt = pcNow();
        return;
    }
    if (pcNow() - LastKeyAt > 20'000'000'000ull) pcTerminate(Stuck); // 20 s of virtual time
}

inline void typeText(const std::string& text) {
    for (char c : text) {
        PcKey k;
        pcKeyOfCharacter(uint8_t(c), k);
        Keys.push_back(k);
    }
}

inline void typeKey(const std::string& name) {
    PcKey k;
    pcKeyOfName(name, k);
    Keys.push_back(k);
}

inline std::string readHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void writeHostFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline bool hostExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline int sh(const std::string& command) {
    return system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str());
}

struct ShellMachine : ::testing::Test {
    std::string folder, images, savedPath;

    void SetUp() override {
        folder = dostest::makeTempFolder();
        images = dostest::makeTempFolder();
        writeHostFile(folder + "/one.txt", "hello world\r\n");
        mkdir((folder + "/sub").c_str(), 0777);
        writeHostFile(folder + "/sub/in.txt", "inner\r\n");
        mkdir((folder + "/empty").c_str(), 0777);
        std::string image = images + "/a.img";
        ASSERT_EQ(sh("mkfs.fat -C -n FLOPPY -i 1234ABCD " + image + " 1440"), 0);
        writeHostFile(images + "/readme.txt", "read me\r\n");
        ASSERT_EQ(sh("mcopy -i " + image + " " + images + "/readme.txt ::/README.TXT"), 0);
        ASSERT_EQ(sh("mmd -i " + image + " ::/DATA"), 0);
        Machine = MachineConfig();
        Machine.mounts = {{'C', folder}};
        Machine.diskettes[0] = {image};
        Machine.fixedClock = true;
        Machine.clockText = "1994-03-15T10:20:30";
        ASSERT_TRUE(machinePowerOn()) << machineError();
        const char* path = getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (std::string(FLOXBERG_TEST_PROGRAMS) + ":" + savedPath).c_str(), 1);
        Output.clear();
        Keys.clear();
        LastKeyAt = pcNow();
        Host.standardOutput = capture;
        Host.poll = feed;
    }
    void TearDown() override {
        machinePowerOff();
        Host = HostHooks();
        setenv("PATH", savedPath.c_str(), 1);
        dostest::removeTree(folder);
        dostest::removeTree(images);
    }
    // The command processor as the first program with this command tail; its exit code.
    int run(const std::string& tail) {
        Output.clear();
        LastKeyAt = pcNow();
        return machineRunProgram(commandProcessorMain, tail);
    }
    int command(const std::string& line) { return run(" /C " + line); }
    // A row of the text screen, without its trailing blanks.
    static std::string screenRow(int row) {
        std::string s;
        for (int c = 0; c < 80; c++)
            s += char(*pcMemory(0xB800, uint16_t(2 * (row * 80 + c))));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    static bool screenHas(const std::string& text) {
        for (int r = 0; r < 25; r++)
            if (screenRow(r).find(text) != std::string::npos) return true;
        return false;
    }
};

} // namespace shelltest
