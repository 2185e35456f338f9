// DOS on the virtual PC: INT 21h and INT 25h, the memory arena, the PSP and environment, drive
// letters over host folders and over the FAT12 diskettes in A: and B:. The devices list and
// the tests see this; the program reaches DOS only through pcInt.
#pragma once

#include <cstdint>
#include <string>

// DOS's own data, below the environment: the list of lists, the drive parameter blocks of
// A: and B:, the media bytes that function 1Ch points at, and the country case-map routine.
constexpr uint16_t DosDataSegment = 0x0080;
constexpr uint16_t DosListOfListsOffset = 0x0026; // ES:BX of function 52h
constexpr uint16_t DosDpbOffset = 0x0100;         // A:'s block; B:'s follows at +DosDpbSize
constexpr uint16_t DosDpbSize = 0x21;

// The name the program runs under, on the drive of its own folder.
constexpr const char* DosProgramName = "FLOXBERG.EXE";

// Power on: vectors 21h and 25h, drive letters from Machine.mounts (C: the current folder when
// no mount names it) and Machine.programDir, the drive parameter blocks. Fails the power-on
// (machineSetError) when a mounted folder does not exist.
void dosPowerOn();
void dosPowerOff();
// Before the program runs: the arena, its PSP with the command tail, the environment, the
// handle table and the DTA.
void dosStartProgram(const std::string& commandTail);

// The drive letter DOS gave the program's own folder ('\0' when there is none).
char dosProgramDrive();
