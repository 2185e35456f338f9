// The program frame: the command line, start-up, the main loop and shutdown.
#pragma once

#include <cstdint>

// The program's entry point; never returns, the program ends with ExitCode.
[[noreturn]] void programMain();

// ---------------------------------------------------------------------------------------------
// The command line.

// Reads the program's path and its parameters from DOS and sets the values below; "/?" and
// "/ZoRu" print their text and end the program.
void parseCommandLine();

// Length-prefixed, up to 79 characters, upper case, ending in a backslash: where the program
// file lies. The INI, LNG and picture data files are looked for there.
extern uint8_t ProgramDirectory[80];

// Sectors by which the start sector advances from one cylinder to the next: 3 normally, fewer
// for a quicker drive; 5 marks a normal speed chosen on the command line until the INI file has
// been read.
extern uint8_t DiskSpeed;

// 0 none, 1 start a copy, 2 start a format; the program then ends after that one command.
extern uint8_t AutoStart;
enum : uint8_t { AutoStartNone = 0, AutoStartCopy = 1, AutoStartFormat = 2 };

// The revision "/ZoRu" reports.
constexpr int ProgramRevision = 2;

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown.

// The program's exit code: 0 after a successful copy or format, the number of the last message
// shown in an error box, 255 after an abort, 1 when a configured drive does not exist.
extern uint8_t ExitCode;
// The video mode found at start, restored at exit and before a child program runs.
extern uint8_t SavedVideoMode;
extern uint8_t FormatDrive; // 0 A:, 1 B:

// mode 0 at start, 1 after a child program, 3 after a post-copy command in the middle of a copy
// (the extended memory block of that copy is kept).
void initialiseProgram(uint8_t mode);
// Gives back the memory block and the extended memory and restores the video mode of start-up.
void releaseProgramResources();

// One line on standard output (DOS handle 1), with CR LF after it. Length-prefixed, or a C
// string.
void writeLine(const uint8_t* text);
void writeLine(const char* text);

// ---------------------------------------------------------------------------------------------
// The copy options, numbered 1-11 as in the options panel. The panel's check boxes hold them;
// the main loop copies them here on every pass for the engines that read them.
enum : uint8_t {
    OptionNewSourceEachCopy = 1,
    OptionMultipleCopies = 2,
    OptionUsedCylindersOnly = 3,
    OptionPollForDisk = 4,
    OptionReorganiseFiles = 5,
    OptionShowImageInfo = 6,
    OptionRunPostCopyCommand = 7,
    OptionCheckTargetData = 8,
    OptionFormatTarget = 9,
    OptionSkewedFormat = 10,
    OptionVerifyWrites = 11,
};
constexpr int CopyOptionCount = 11;

extern bool NewSourceEachCopy;
extern bool MultipleCopies;
extern bool UsedCylindersOnly;
extern bool PollForDisk;
extern bool ReorganiseFiles;
extern bool ShowImageInfo;
extern bool RunPostCopyCommand;
extern bool CheckTargetData;
extern bool FormatTarget;
extern bool SkewedFormat;
extern bool VerifyWrites;

// Copies the check boxes of the options panel into the flags above.
void readCopyOptions();

// What a command that changes settings for its own run puts back afterwards.
struct SettingsSnapshotRecord {
    uint8_t options[CopyOptionCount]; // checked flags of options 1-11
    uint8_t sourceDrive;
    uint8_t targetDrive;
    uint8_t layoutVariant;
    uint8_t formatCode;
};
extern SettingsSnapshotRecord SettingsSnapshot;
void takeSettingsSnapshot();
// Puts the values back into the controls and the variables (it does not draw).
void restoreSettingsSnapshot();

// ---------------------------------------------------------------------------------------------
// The main loop's reaction to one dialog step; the loop itself runs it until QuitRequested.
void mainLoopPass();

// The frame's own place in the program's data segment: standard output lines and the small
// DOS buffers of start-up.
constexpr uint16_t FrameDataOffset = 0xFC00; // 256 bytes
