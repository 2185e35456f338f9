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
    bool shell = false;     // --shell: the machine's command processor instead of the program
    std::string renderer;   // --renderer=NAME: SDL's render driver for the window ("" software)
    bool driveKindNamed[2] = {false, false};   // --drive-a, --drive-b given
    std::vector<std::string> programArguments; // the DOS command line, in order, untouched
    // --convert IN OUT [--to=FORMAT] [--force]: an image file into another, nothing else run
    bool convert = false;
    std::string convertIn, convertOut, convertTo;
    bool force = false;
};

extern HostOptions Options;

// Parses argv into Options and Machine. On a bad option returns false with a one-line message.
bool parseHostOptions(int argc, char** argv, std::string& message);
// --convert: IN read as the drives read it, written to OUT in the format asked for (--to=, else
// by OUT's extension), never over an existing OUT unless force. What OUT cannot carry is told
// on standard error. 0 when OUT was written, 1 when not.
int hostConvert(const std::string& in, const std::string& out, const std::string& to, bool force);
// The --help text: the host options and the window's keys.
const char* hostHelpText();
// The DOS command tail made of the program arguments: each preceded by a blank, as DOS has it.
std::string commandTailOf(const std::vector<std::string>& arguments);

// --- keys -----------------------------------------------------------------------------------
// A key as the BIOS keeps it: the PC scan code and the code page 437 character (0 for keys
// without one). A US keyboard.
struct PcKey {
    uint8_t scan;
    uint8_t character;
};
// By name: "Enter", "Esc", "Tab", "Shift+Tab", "Backspace", "Insert", "Delete", "Home", "End",
// "PageUp", "PageDown", "Up", "Down", "Left", "Right", "Space", "F1"-"F10", a character ("a",
// "A", "?"), and Alt+, Ctrl+ or Shift+ one of them where the BIOS gives such a key. False for
// no such key.
bool pcKeyOfName(const std::string& name, PcKey& key);
// The key that types a code page 437 character (Enter for a line end).
bool pcKeyOfCharacter(uint8_t character, PcKey& key);
// A key of the main block or a named key by its scan code, with the modifiers held.
bool pcKeyOfScan(uint8_t scan, bool shift, bool ctrl, bool alt, PcKey& key);

// --- text on the screen ---------------------------------------------------------------------
// Finds a text (code page 437) drawn with the ROM font in a 640 x 480 picture of colour indices,
// at any x and y, in one colour on one background colour or over any picture. Its top-left
// corner when found.
bool findTextOnScreen(const uint8_t* indices, const std::string& text, int& x, int& y);
// Is the text there with its top-left corner at (x, y)?
bool screenTextAt(const uint8_t* indices, const std::string& text, int x, int y);
// Does the screen (mode 12h, or the text screen of mode 3) show the text now?
bool screenShowsText(const std::string& text);
// A number that changes whenever the screen may have: the writes into video memory in mode
// 12h, a fingerprint of the text page and the cursor in text mode.
uint64_t screenChanges();
// Texts of a script are UTF-8; the screen's characters are code page 437 ('?' for others).
std::string cp437FromUtf8(const std::string& utf8);

// --- the script robot -----------------------------------------------------------------------
// Reads and checks a script; false with a message naming the file and line.
bool robotLoad(const std::string& path, std::string& message);
bool robotParse(const std::string& text, const std::string& name, std::string& message);
// After power-on, before the program runs: the robot watches the keyboard and mouse services
// and the program's work (Host.portAccess, Host.softwareInterrupt).
void robotStart();
// At every poll point (from Host.poll): the robot acts; with the idle watch on, a program that
// has only looked at its input for 300 s of virtual time, with the script done, is ended.
void robotPoll();
void robotWatchIdle(bool on);
// The script still has commands for the running program (it is not done, nor at expect-exit).
bool robotActive();
bool robotFailed();
bool robotIdleEnded();
const std::string& robotFailure();
// At the end of the program: the run's exit code (the program's, or the host's for a failed
// script, a wrong exit code or an idle end) and what to say on standard error (empty: nothing).
int robotFinish(uint8_t programCode, std::string& message);
// How the robot's screenshot command writes its file; null: the build has no screenshots.
extern bool (*RobotScreenshot)(const std::string& path);

// --- the window's input ---------------------------------------------------------------------
// Every SDL event the window passes on: keys, mouse, dropped files, and the host's drive keys
// (see the help text).
union SDL_Event;
void hostWindowEvent(const SDL_Event& event);
// Draws the mouse pointer over a 640 x 480 picture while the driver shows it.
void hostDrawPointer(uint32_t* argb);

// Screenshots: the screen as vgaRender shows it, 640 x 480 (the 640 x 400 of the text screen in
// text mode), as a PNG file. False (with nothing left behind) when the file cannot be written.
bool writeScreenshot(const std::string& path);
// Any ARGB picture as a PNG: paletted when it has at most 256 colours, else RGB.
bool writePng(const std::string& path, const uint32_t* argb, int width, int height);
