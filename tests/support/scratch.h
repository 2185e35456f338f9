// Scratch folders of the tests: a fresh folder under the host's temporary folder for each, gone
// with everything in it afterwards.
#pragma once

#include <string>

// A fresh folder named floxberg-<purpose>-XXXXXX; empty when none could be made.
std::string makeScratchDir(const std::string& purpose = "test");
// Removes the folder and everything in it (nothing for an empty name).
void removeScratchDir(const std::string& dir);

// A scratch folder for as long as the record lives.
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const std::string& purpose = "test") : path(makeScratchDir(purpose)) {}
    ~ScratchDir() { removeScratchDir(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};
