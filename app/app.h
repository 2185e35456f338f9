// The program frame: the command line, start-up, the main loop with its command table, and
// shutdown. It is the top of the program: it knows every folder below and ties them together
// (connectLayers), so that no lower folder has to reach up.
#pragma once

#include <cstdint>

// The program's entry point; never returns, the program ends with ExitCode.
[[noreturn]] void programMain();

// Points every hook of the lower folders at the procedures above them that they call (the
// error box, the panels' drawing, the configuration's key tables and buffers). Start-up does
// it once, first; tests that start a folder without the frame call it too.
void connectLayers();

// ---------------------------------------------------------------------------------------------
// The command line.

// Reads the program's path and its parameters from DOS and sets the values below, the file
// names and the forced sound and speed; "/?" and "/ZoRu" print their text and end the program.
void parseCommandLine();

// Length-prefixed, up to 79 characters, upper case, ending in a backslash: where the program
// file lies. The INI, LNG and picture data files are looked for there.
extern uint8_t ProgramDirectory[80];

// 0 none, 1 start a copy, 2 start a format; the program then ends after that one command.
extern uint8_t AutoStart;
enum : uint8_t { AutoStartNone = 0, AutoStartCopy = 1, AutoStartFormat = 2 };

// The revision "/ZoRu" reports.
constexpr int ProgramRevision = 2;

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown.

// mode 0 at start, 1 after a child program, 3 after a post-copy command in the middle of a copy
// (the extended memory block of that copy is kept).
void initialiseProgram(uint8_t mode);
// Gives back the memory block and the extended memory and restores the video mode of start-up.
void releaseProgramResources();

// ---------------------------------------------------------------------------------------------
// Child programs, through the swapping runner.

// The value the runner returned for the last child; -1: the command processor did not run.
extern int16_t ChildResult;
// Once at start: the runner swaps to "." (the current directory) or wherever it finds room.
void initChildRunner();
// Runs the command processor with a command tail (empty for an interactive shell, "/C " and a
// command line otherwise), after showing displayText on the text screen; both length-prefixed
// and cut to 79 characters. A "%W" in the arguments waits for a key afterwards. Mode 1 gives
// everything back; mode 3, in the middle of a copy, keeps its extended memory and store file.
void runThroughCommandProcessor(const uint8_t* displayText, const uint8_t* arguments, uint8_t mode);
// Menu command 5: an interactive DOS prompt until EXIT.
void runCommandShell();
// The command line of the post-copy slot as it will run (at most 80 characters): the first
// "%d" replaced by the target drive, the first "%f" by the image file last written, all upper
// case. False, and nothing runs, when option 7 is off, the slot is 0 or its line is empty.
bool postCopyCommandLine(uint8_t* command);
// After each completed copy: runs that line through the command processor, keeping the copy's
// extended memory, and redraws what it covered.
void runPostCopyCommand();

// ---------------------------------------------------------------------------------------------
// The main loop and its commands.

// The main loop's reaction to one dialog step; the loop itself runs it until QuitRequested.
void mainLoopPass();

// The commands of the main menu, by the command number of their button. A command that the
// switches can start names its AutoStart value.
enum : uint8_t {
    MenuCopy = 1,
    MenuQuit = 2,
    MenuFormat = 3,
    MenuBrowse = 4,
    MenuShell = 5,
    MenuSettings = 6,
};
struct MenuCommand {
    uint8_t number;
    uint8_t autoStart; // AutoStartNone when no switch starts it
    void (*run)();
};
extern const MenuCommand MenuCommands[];
extern const uint8_t MenuCommandCount;

// Runs the command of a menu button; an unknown number does nothing.
void runMenuCommand(uint8_t number);
