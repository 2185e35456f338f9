// The host side: options, the run of the machine, the window or the headless runner.
#pragma once

#include "pc/machine.h"

#include <string>
#include <vector>

// The host's own exit codes. The program uses 0, 1, its message numbers up to 75 and 255, so
// these never stand for anything the program said.
constexpr int HostExitBadOption = 120;
constexpr int HostExitScriptFailed = 121;
constexpr int HostExitIdle = 122;
constexpr int HostExitMachineFailed = 123;

struct HostOptions {
    bool headless = false;
    bool help = false;
    std::string script;     // --script=FILE
    std::string screenshot; // --screenshot=FILE, written at exit
    double speed = 1.0;     // virtual seconds per wall second in the window; 0 = as fast as it goes
    std::vector<std::string> programArguments; // the DOS command line, in order, untouched
};

extern HostOptions Options;

// Parses argv into Options and Machine. On a bad option returns false with a one-line message.
bool parseHostOptions(int argc, char** argv, std::string& message);
// The --help text: the host options and the window's keys.
const char* hostHelpText();
// The DOS command tail made of the program arguments: each preceded by a blank, as DOS has it.
std::string commandTailOf(const std::vector<std::string>& arguments);

// Screenshots: the screen as vgaRender shows it, 640 x 480, as a PNG file. False (with nothing
// left behind) when the file cannot be written.
bool writeScreenshot(const std::string& path);
// Any ARGB picture as a PNG: paletted when it has at most 256 colours, else RGB.
bool writePng(const std::string& path, const uint32_t* argb, int width, int height);
