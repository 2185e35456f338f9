// Whole runs of the floxberg binary that format diskettes, headless, with the autoloader's
// blank diskettes, and what the outside tools (mtools, dosfstools) make of the images.
#pragma once

#include "tests/support/forked.h"
#include "tests/support/ini.h"
#include "tests/support/process.h"

#include "pc/floppy/floppy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace runs {

inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline bool exists(const std::string& path) {
    std::ifstream f(path);
    return f.good();
}

// The shipped INI with some keys given other values; its CR LF line ends kept.
inline std::string iniWith(const std::vector<std::pair<int, std::string>>& keys) {
    return runsupport::iniWithKeys(readText(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.INI"), keys);
}

// The format settings of a run that formats one diskette in B: and ends: no series, no
// polling, no question, with verification and a fixed serial number.
inline std::vector<std::pair<int, std::string>> oneFullFormat(int formatItem) {
    return {{71, "1"},        {73, std::to_string(formatItem)},
            {75, "0"},        {77, "2"},
            {80, "FMT?\?/7"}, {82, "1234-ABCD"},
            {86, "0"},        {87, "0"},
            {88, "0"},        {89, "0"},
            {90, "0"},        {91, "1"},
            {92, "1"},        {93, "0"}};
}

// Headless (and in the frame's runs inside a test), the autoloader answers the prompts for a
// drive named with its diskettes: it takes the diskette out, puts the next one in and presses
// Enter (or the prompt sees it arrive). The scripts leave the prompts alone.

struct RunResult {
    int exitCode = -1;
    std::string output;
};

// The program with the INI (written to C:\F.INI, C: being the folder dir), the host options
// and program switches, and a script (none: the run must end by itself).
inline RunResult runFloxberg(const std::string& dir,
                             const std::vector<std::pair<int, std::string>>& ini,
                             const std::vector<std::string>& options,
                             const std::string& script = "") {
    writeText(dir + "/F.INI", iniWith(ini));
    std::vector<std::string> argv = {FLOXBERG_BINARY, "--headless", "--clock=2026-01-15T10:00:00",
                                     "--mount=C:" + dir};
    if (!script.empty()) {
        writeText(dir + "/script.txt", script);
        argv.push_back("--script=" + dir + "/script.txt");
    }
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("/I=C:\\F.INI");
    RunResult r;
    r.exitCode = runProgram(argv, 300000, &r.output);
    return r;
}

struct FormatRuns : ::testing::Test {
    std::string dir;

    void SetUp() override {
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
    }
    void TearDown() override { removeScratchDir(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    RunResult floxberg(const std::vector<std::pair<int, std::string>>& ini,
                       const std::vector<std::string>& options, const std::string& script = "") {
        return runFloxberg(dir, ini, options, script);
    }

    // An image the program saved: the raw file, or the ImageDisk file it saved instead.
    bool loadSaved(const std::string& name, Diskette& d) {
        std::string why;
        for (const std::string& p : {path(name), path(name) + ".IMD"}) {
            if (!exists(p)) continue;
            std::vector<unsigned char> bytes = readFile(p);
            bool imd = bytes.size() >= 4 && std::string(bytes.begin(), bytes.begin() + 4) == "IMD ";
            d = Diskette();
            bool ok = imd ? imageReadImd(bytes, d, why) : imageReadRaw(bytes, d, why);
            if (!ok) ADD_FAILURE() << p << ": " << why;
            return ok;
        }
        ADD_FAILURE() << "no image " << name << " saved";
        return false;
    }

    // DOS's view of a diskette: sectors 1 to n of every track, in order, as a raw image; any
    // further sector of a track is left out.
    std::string dosImage(const Diskette& d, int sectors, int cylinders, const std::string& name) {
        std::vector<unsigned char> bytes(size_t(sectors) * 512 * 2 * cylinders, 0);
        for (int c = 0; c < cylinders; c++)
            for (int h = 0; h < 2; h++)
                for (const SectorRecord& s : d.tracks[c][h].sectors)
                    if (s.r >= 1 && s.r <= sectors && s.data.size() == 512)
                        std::copy(s.data.begin(), s.data.end(),
                                  bytes.begin() + ((c * 2 + h) * sectors + s.r - 1) * 512);
        writeFile(path(name), bytes);
        return path(name);
    }

    std::string tool(const std::vector<std::string>& argv, int* rc = nullptr) {
        std::string out;
        int code = runProgram(argv, 60000, &out);
        if (rc) *rc = code;
        return out;
    }
};

// "1 457 664": mtools' way of writing a byte count.
inline std::string grouped(long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

} // namespace runs
