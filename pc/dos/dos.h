// DOS on the virtual PC: INT 21h and INT 25h, the memory arena, the PSP and environment, drive
// letters over host folders and over the FAT12 diskettes in A: and B:. The devices list and
// the tests see this; the program reaches DOS only through pcInt.
//
// Drives: A: and B: are the diskette drives that exist; the letters of Machine.mounts are host
// folders, C: the current folder when no mount names it; the CD-ROM letters of
// Machine.cdromDrives are their mounted folder, read only, or a drive with no disc; the
// program's folder takes the first letter after all of these ("F:\FLOXBERG.EXE" with C:, E:
// and nothing else), and that path follows the environment as DOS's parameter 0.
//
// Host folders list in the byte order of the host names (DOS would show its directory order);
// a host name that is not an 8.3 name, or that another entry took first, shows as NAME~n.EXT,
// the same for the whole run; host dot files are hidden. Read-only is the owner's write
// permission; hidden, system and archive set by function 43h are kept for the run. A written
// file gets DOS's date and time when it is closed.
//
// The diskettes are read, and their directory entries and FATs written for delete, rename and
// attributes; creating or writing a file on them is refused with access denied (5). Standard
// input reads as empty.
#pragma once

#include "pc/core/core.h"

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
// The machine's command processor, which COMSPEC names unless the host sets it: a program of
// the machine's, not a file of the folder behind C:.
constexpr const char* DosCommandProcessorPath = "C:\\COMMAND.COM";
// 4 KB of DOS's data segment where the host-program bridge moves data through INT 21h.
constexpr uint16_t DosBridgeBufferOffset = 0x1000;
constexpr uint16_t DosBridgeBufferSize = 0x1000;

// Power on: vectors 21h and 25h, drive letters from Machine.mounts (C: the current folder when
// no mount names it) and Machine.programDir, the drive parameter blocks. Fails the power-on
// (machineSetError) when a mounted folder does not exist.
void dosPowerOn();
// A program of the machine's own at a full path in the root of a drive ("C:\\COMMAND.COM"),
// which function 4Bh runs by its entry point instead of loading a file; a second registration
// of the same path replaces the first.
void dosRegisterMachineProgram(const char* path, const char* mcbName, ProgramEntry entry);
void dosPowerOff();
// For a run cut short (a signal, a host that ended the program): the files the program made
// with create-new (5Bh) in this run and has neither deleted nor renamed are unfinished, and
// removed rather than left behind.
void dosRemoveUnfinishedFiles();
// Before the program runs: the arena, its PSP with the command tail, the environment, the
// handle table and the DTA.
void dosStartProgram(const std::string& commandTail);

// The drive letter DOS gave the program's own folder ('\0' when there is none).
char dosProgramDrive();

// The host path of a DOS path on a drive over a host folder, against the current drive and
// directory: the entries that exist under their host names, a last one that does not under the
// name DOS would create it with. False for the diskettes, for a path that leaves no host folder
// and for a name DOS would cut or refuse (more than 8.3 characters, wildcards).
bool dosHostPathOf(const std::string& dosPath, std::string& hostPath, bool& exists);
// The return code function 4Dh gives next: the host-program bridge sets it for the program it
// ran.
void dosSetReturnCode(uint8_t code);
