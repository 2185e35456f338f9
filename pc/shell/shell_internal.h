// What the command processor's parts share: its calls to DOS and the BIOS, its buffers in its
// own memory, its messages and its state. Nothing outside pc/shell*.cpp includes this.
#pragma once

#include "pc/pc.h"

#include <cstdint>
#include <string>
#include <vector>

// The command processor's data segment, right behind its PSP, and what lies in it.
namespace ShellData {
constexpr uint16_t Buffer = 0x0000; // file transfers, 4 KB
constexpr uint16_t BufferSize = 0x1000;
constexpr uint16_t Dta = 0x1000;        // searches
constexpr uint16_t PathA = 0x1080;      // a path for DOS
constexpr uint16_t PathB = 0x1100;      // a second one
constexpr uint16_t LineBuffer = 0x1180; // the command line for INT 2Fh AEh, and exec's tail
constexpr uint16_t NameBuffer = 0x1210;
constexpr uint16_t ExecBlock = 0x1220;
constexpr uint16_t Paragraphs = 0x130; // the size of it all
} // namespace ShellData

extern uint16_t ShellSegment; // the data segment
extern bool ShellEcho;        // ECHO ON
extern bool ShellInBatch;     // a batch file's line is running
extern bool ShellExit;        // EXIT was given
extern uint8_t ShellResult;   // the last command's result

// What a command says when the drive it names does not exist (DOS error 0Fh too).
inline constexpr const char* NoSuchDriveText = "Invalid drive";

// INT 21h with the registers as given.
Regs shellDos(Regs r);
// Text to standard output (handle 1) and to standard error (handle 2); a message is a line.
void shellOut(const std::string& text);
void shellMessage(const std::string& text);
// A path into one of the path buffers; the offset for DS:DX.
uint16_t shellPath(uint16_t at, const std::string& path);
// The country information DIR and the number groups use (INT 21h AX=3800h): the date order
// (0 M-D-Y, 1 D-M-Y, 2 Y-M-D), the thousands, date and time separators, the 24-hour clock.
struct ShellCountry {
    uint16_t order;
    char thousands, dateSeparator, timeSeparator;
    bool hours24;
};
ShellCountry shellCountry();
// Opens (function 3Dh, with the access mode) or creates (3Ch) a file through DOS; 0 and the
// handle, or DOS's error code. And closes a handle.
uint16_t shellOpen(const std::string& path, uint8_t function, uint8_t mode, uint16_t& handle);
void shellClose(uint16_t handle);
// Waits for a key through the BIOS: AH the scan code, AL the character.
uint16_t shellKey();
// "Press any key to continue . . ." and the key.
void shellPause();
// The text DOS's error code stands for, as the command processor words it; disk errors name
// the drive ("Not ready reading drive A").
std::string shellErrorText(uint16_t error, char drive);
// The current drive's letter, and a drive letter's current directory ("C:\GAMES").
char shellCurrentDrive();
bool shellDriveExists(char letter);
std::string shellCurrentDirectory(char letter);
// The drive a path names ("A:..."), or the current one.
char shellDriveOf(const std::string& path);
// The full name of a path ("C:\DIR\NAME.EXT"), false when DOS cannot make one.
bool shellFullName(const std::string& path, std::string& full);
// Numbers as the country information writes them: 1,234,567.
std::string shellGrouped(uint32_t n);
std::string shellRight(const std::string& s, size_t width);
std::string shellUpper(std::string s);

// One entry a search found.
struct ShellEntry {
    std::string name; // NAME.EXT
    uint8_t attributes;
    uint16_t time, date;
    uint32_t size;
};
// Every entry a pattern finds with the attribute mask, and DOS's error for the search (0 when
// it found some, 12h when none); in the directory's order.
uint16_t shellFind(const std::string& pattern, uint16_t mask, std::vector<ShellEntry>& found);

// Splits a command's arguments: blanks, tabs, commas, semicolons and equal signs separate,
// a switch ("/W") begins a word of its own, double quotes keep blanks in a word.
std::vector<std::string> shellWords(const std::string& text);

// The internal commands. Each takes the text after its name.
typedef void (*ShellCommand)(const std::string& arguments);
// The internal command of that name (upper case), or null.
ShellCommand shellInternal(const std::string& name);
