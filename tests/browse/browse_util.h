// The browser's logic on the virtual PC without the program around it: DOS over a host folder
// (C:) and a FAT12 diskette in A: that mtools made, the clock fixed.
#pragma once

#include "browse/browse.h"
#include "tests/support/scratch.h"
#include "pc/machine.h"
#include "pc/dos/dos.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace browsetest {

inline std::string inQuotes(const std::string& s) {
    return "'" + s + "'";
}

// A command line of the outside tools; the names are the tests' own.
inline int shell(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str());
}

inline bool installed(const char* program) {
    return shell(std::string("command -v ") + program) == 0;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A file's modification time, local time.
inline void stamp(const std::string& path, int year, int month, int day, int hour, int minute) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    struct utimbuf u;
    u.actime = u.modtime = mktime(&t);
    utime(path.c_str(), &u);
}

inline std::string text(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p) + 1, p[0]);
}

inline void setText(uint8_t* p, const std::string& s) {
    p[0] = uint8_t(s.size());
    memcpy(p + 1, s.data(), s.size());
}

// The display lines of the list, in order.
inline std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (BrowserEntry* e = BrowserFirstEntry; e; e = reinterpret_cast<BrowserEntry*>(e->list.next))
        out.push_back(text(e->list.text));
    return out;
}

// The names of the list (columns 1-12 read back), in order.
inline std::vector<std::string> names() {
    std::vector<std::string> out;
    for (BrowserEntry* e = BrowserFirstEntry; e;
         e = reinterpret_cast<BrowserEntry*>(e->list.next)) {
        uint8_t n[16];
        entryName(e, n);
        out.push_back(text(n));
    }
    return out;
}

struct Machine : ::testing::Test {
    std::string dir;      // the host folder behind C:
    std::string diskette; // the image in A:, when a test made one

    void SetUp() override {
        dir = makeScratchDir("browse");
        ASSERT_FALSE(dir.empty());
        mkdir((dir + "/host").c_str(), 0755);
        DateOrder = 1;
        Clock24Hour = 1;
        DateSeparator = '-';
        TimeSeparator = ':';
    }
    void TearDown() override {
        freeBrowserEntries();
        machinePowerOff();
        removeScratchDir(dir);
    }
    std::string host(const std::string& name = "") { return dir + "/host/" + name; }

    // mtools on a fresh 1.44 MB image: each command is "mmd ::X" style, run with -i image.
    void makeDiskette(const std::vector<std::string>& commands, const char* label = "FLOPPY") {
        diskette = dir + "/a.img";
        ASSERT_EQ(shell("mformat -C -f 1440 -v " + std::string(label) + " -N 1234ABCD -i " +
                        inQuotes(diskette) + " ::"),
                  0);
        for (const std::string& c : commands) {
            size_t space = c.find(' ');
            ASSERT_EQ(shell(c.substr(0, space) + " -i " + inQuotes(diskette) + c.substr(space)), 0)
                << c;
        }
    }

    void powerOn(uint32_t dosMemoryKilobytes = 512) {
        ::Machine = MachineConfig();
        ::Machine.mounts = {{'C', host()}};
        if (!diskette.empty()) ::Machine.diskettes[0] = {diskette};
        ::Machine.fixedClock = true;
        ::Machine.clockText = "2026-01-15T10:00:00";
        ::Machine.dosMemoryKilobytes = dosMemoryKilobytes;
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram("");
    }

    bool list(const std::string& path, const std::string& filter = "*.*", uint8_t sort = 5,
              bool descending = false) {
        setText(BrowserPath, path);
        uint8_t f[160];
        setText(f, filter);
        return listDirectory(f, sort, descending);
    }
};

} // namespace browsetest
