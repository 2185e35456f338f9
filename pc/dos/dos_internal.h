// What the DOS modules share among themselves: error codes, drives, paths, handles, searches,
// memory access and time. Nothing outside pc/dos*.cpp includes this.
#pragma once

#include "pc/dos/dos.h"
#include "pc/pc.h"

#include <cstdint>
#include <string>
#include <vector>

// Little-endian words in DOS's own records (PSPs, arena headers, tables).
inline void putWord(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint16_t getWord(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

constexpr uint16_t DosOk = 0x00;
constexpr uint16_t DosInvalidFunction = 0x01;
constexpr uint16_t DosFileNotFound = 0x02;
constexpr uint16_t DosPathNotFound = 0x03;
constexpr uint16_t DosTooManyFiles = 0x04;
constexpr uint16_t DosAccessDenied = 0x05;
constexpr uint16_t DosInvalidHandle = 0x06;
constexpr uint16_t DosArenaTrashed = 0x07;
constexpr uint16_t DosNotEnoughMemory = 0x08;
constexpr uint16_t DosInvalidBlock = 0x09;
constexpr uint16_t DosInvalidFormat = 0x0B; // not a program this machine can load
constexpr uint16_t DosInvalidAccess = 0x0C;
constexpr uint16_t DosInvalidData = 0x0D; // a damaged FAT chain
constexpr uint16_t DosInvalidDrive = 0x0F;
constexpr uint16_t DosRemoveCurrentDir = 0x10;
constexpr uint16_t DosNotSameDevice = 0x11;
constexpr uint16_t DosNoMoreFiles = 0x12;
constexpr uint16_t DosWriteProtected = 0x13;
constexpr uint16_t DosNotReady = 0x15;
constexpr uint16_t DosCrcError = 0x17;
constexpr uint16_t DosSectorNotFound = 0x1B;
constexpr uint16_t DosWriteFault = 0x1D;
constexpr uint16_t DosSharingViolation = 0x20;
constexpr uint16_t DosGeneralFailure = 0x1F;
constexpr uint16_t DosInvalidDiskChange = 0x22;
constexpr uint16_t DosFileExists = 0x50;

constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrVolume = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;

enum DosDriveKind : uint8_t { DosDriveAbsent, DosDriveDiskette, DosDriveHost };

struct DosDrive {
    DosDriveKind kind = DosDriveAbsent;
    std::string root;   // host drives: the folder, as realpath gives it
    std::string cwd;    // current directory without drive and leading backslash: "GAMES\OLD"
    bool cdrom = false; // reported as a CD-ROM (remote, no generic IOCTL)
};

extern DosDrive DosDrives[26];
extern uint8_t DosCurrentDrive; // 0 = A:

// A DOS path made absolute: its drive and its components as upper-case 8.3 names ("NAME.EXT").
// The last may hold wildcards when the caller allowed them.
struct DosPath {
    uint8_t drive = 0;
    std::vector<std::string> parts;
};

// Parses a path as the program gave it against the current drive and directory. Returns DosOk,
// DosPathNotFound (bad drive, bad name, ".." past the root) or DosFileNotFound (a bad last name).
uint16_t dosParsePath(const std::string& text, DosPath& path, bool wildcardsInLast);
// An 8.3 name in FCB form: 8 + 3 characters, blank-padded; '*' becomes a run of '?'. False when
// the name cannot be one.
bool dosFcbName(const std::string& name, char fcb[11]);
// The FCB form back as "NAME.EXT" (trailing blanks dropped; no "." without an extension).
std::string dosNameOfFcb(const char fcb[11]);
// DOS's wildcard match of an FCB-form pattern against an FCB-form name.
bool dosFcbMatch(const char pattern[11], const char name[11]);
// Whether a search with this attribute mask returns an entry with these attributes.
bool dosAttributeMatch(uint8_t mask, uint8_t attributes);

// Real-mode memory, wrapping within the segment as a real-mode pointer does.
void dosReadBytes(uint16_t segment, uint16_t offset, void* out, uint32_t count);
void dosWriteBytes(uint16_t segment, uint16_t offset, const void* data, uint32_t count);
std::string dosReadString(uint16_t segment, uint16_t offset, uint32_t maxLength);

// The time DOS spends on a disk: the clock moves on, and timer interrupts still come.
void dosSpend(uint64_t nanoseconds);

// The DOS clock.
struct DosDateTime {
    uint16_t year;
    uint8_t month, day, hour, minute, second, hundredths, weekday;
};
DosDateTime dosNow();
inline uint16_t dosPackDate(const DosDateTime& t) {
    return uint16_t(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}
inline uint16_t dosPackTime(const DosDateTime& t) {
    return uint16_t((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

// Open files.
enum DosHandleKind : uint8_t { HandleFree, HandleDevice, HandleHost, HandleFat };
enum : uint8_t { DeviceConIn, DeviceConOut, DeviceConErr, DeviceAux, DevicePrn, DeviceNul };

struct DosHandle {
    DosHandleKind kind = HandleFree;
    uint8_t device = 0;
    uint8_t access = 0; // 0 read, 1 write, 2 read and write
    uint8_t drive = 0;
    uint32_t position = 0;
    // host files
    int fd = -1;
    std::string hostPath;
    bool written = false;
    uint32_t transferEnd = 0xFFFFFFFF; // where the last read or write ended
    bool stampSet = false;
    uint16_t stampDate = 0, stampTime = 0;
    // diskette files
    uint16_t startCluster = 0;
    uint32_t size = 0;
    uint16_t date = 0, time = 0;
    uint16_t atOrdinal = 0, atCluster = 0; // the last cluster reached, for sequential reads
    uint32_t changeCount = 0;              // the diskette it was opened on
    uint8_t references = 0;                // handles of processes that name this entry
};

// A process's handles (the job file table in its PSP) name entries of DOS's system file table,
// DosHandles; a duplicated or inherited handle names the same entry, with its position.
constexpr int DosHandleCount = 20; // handles of a process
constexpr int DosFileCount = 40;   // entries of the system file table (FILES=40)
extern DosHandle DosHandles[DosFileCount];
extern uint16_t DosCurrentPsp;

// The entry a handle of the current process names; null for a handle not open.
DosHandle* dosHandleOf(uint16_t handle);
// Whether the current process and the system file table have room for one more file.
bool dosHandleRoom();
// A new handle of the current process for an entry just opened; DosTooManyFiles without room.
uint16_t dosNewHandle(const DosHandle& entry, uint16_t& handle);
// The error of a failed close of a written host file (the handle is closed all the same).
uint16_t dosCloseHandle(uint16_t handle);
// Functions 45h and 46h.
uint16_t dosDuplicateHandle(uint16_t handle, uint16_t& copy);
uint16_t dosForceDuplicate(uint16_t handle, uint16_t target);
// Every handle of the process closed, as DOS does when it ends.
void dosCloseHandlesOf(uint16_t psp);
// The program's start: a fresh file table with CON, AUX and PRN on handles 0 to 4.
void dosOpenStandardHandles();
// A PSP at 'psp' with its parent, the end of its memory, its environment and its command tail
// (at most 126 characters) with the two FCBs parsed from it; its handles all closed.
void dosBuildPsp(uint16_t psp, uint16_t parent, uint16_t top, uint16_t environment,
                 const std::string& commandTail);
// INT 21h 4Bh (load and execute) and 4Ch from a child; 4Dh's return code.
void dosExec(Regs& r);
[[noreturn]] void dosEndChild(uint8_t code);
extern uint16_t DosReturnCode;

// The memory arena: allocation for an owner (function 48h), release (49h), resizing (4Ah), and
// the release of every block a process owns.
uint16_t dosAllocate(uint16_t paragraphs, uint16_t owner, uint16_t& result);
uint16_t dosFreeBlock(uint16_t block);
uint16_t dosResizeBlock(uint16_t block, uint16_t paragraphs, uint16_t& largest);
void dosSetBlockOwner(uint16_t block, uint16_t owner, const char* name);
void dosFreeBlocksOf(uint16_t owner);

// The disk transfer address.
FarPtr dosDta();
void dosSetDta(FarPtr dta);

// A search as kept in the 21 reserved bytes of the DTA.
struct DosSearch {
    uint8_t drive; // 0 = A:
    char pattern[11];
    uint8_t mask;
    uint16_t index;   // next entry to look at
    uint16_t dir;     // diskette: start cluster (0 root); host: the folder's number
    uint16_t cluster; // diskette: the cluster that holds entry index - 1, and its ordinal
    uint16_t ordinal;
};

// One entry found, as the DTA shows it.
struct DosFound {
    uint8_t attributes;
    uint16_t time, date;
    uint32_t size;
    char fcb[11];
};

// Free space and allocation: sectors per cluster, bytes per sector, free and total clusters.
struct DosSpace {
    uint16_t sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    uint8_t media;
};

// Host folders (pc/dos_files.cpp).
void hostReset();
uint16_t hostOpen(const DosPath& path, uint8_t access, DosHandle& handle);
// mustBeNew: function 5Bh, refused with "file exists" where the name is taken.
uint16_t hostCreate(const DosPath& path, uint8_t attributes, DosHandle& handle,
                    bool mustBeNew = false);
uint16_t hostRead(DosHandle& handle, uint16_t segment, uint16_t offset, uint16_t count,
                  uint16_t& done);
uint16_t hostWrite(DosHandle& handle, uint16_t segment, uint16_t offset, uint16_t count,
                   uint16_t& done);
uint32_t hostSize(DosHandle& handle);
// Function 68h: what was written goes to the host's disk (fsync).
uint16_t hostCommit(DosHandle& handle);
// The error of a failed close of a written file (the file is closed all the same).
uint16_t hostClose(DosHandle& handle);
uint16_t hostFileStamp(DosHandle& handle, uint16_t& date, uint16_t& time);
uint16_t hostDelete(const DosPath& path);
// replace: over an existing file, in one step (the machine's own function 56FFh).
uint16_t hostRename(const DosPath& from, const DosPath& to, bool replace = false);
uint16_t hostGetAttributes(const DosPath& path, uint8_t& attributes);
// Removes the files made by create-new in this run that are still under that name.
void hostRemoveMadeNew();
uint16_t hostSetAttributes(const DosPath& path, uint8_t attributes);
uint16_t hostMakeDirectory(const DosPath& path);
uint16_t hostRemoveDirectory(const DosPath& path);
uint16_t hostIsDirectory(const DosPath& path);
uint16_t hostFindFirst(const DosPath& path, uint8_t mask, DosSearch& search, DosFound& found);
uint16_t hostFindNext(DosSearch& search, DosFound& found);
uint16_t hostSpace(uint8_t drive, DosSpace& space);

// FAT12 on the diskettes (pc/dos_fat.cpp).
void fatReset();
void fatFlushBuffers();          // disk reset: DOS's buffers are given up
void fatWriteDpb(uint8_t drive); // the block as DOS knows the drive now
uint16_t fatOpen(const DosPath& path, uint8_t access, DosHandle& handle);
uint16_t fatRead(DosHandle& handle, uint16_t segment, uint16_t offset, uint16_t count,
                 uint16_t& done);
uint16_t fatDelete(const DosPath& path);
uint16_t fatRename(const DosPath& from, const DosPath& to);
uint16_t fatGetAttributes(const DosPath& path, uint8_t& attributes);
uint16_t fatSetAttributes(const DosPath& path, uint8_t attributes);
uint16_t fatIsDirectory(const DosPath& path);
uint16_t fatFindFirst(const DosPath& path, uint8_t mask, DosSearch& search, DosFound& found);
uint16_t fatFindNext(DosSearch& search, DosFound& found);
uint16_t fatSpace(uint8_t drive, DosSpace& space);
// INT 25h: sectors by their logical number into memory. The error is the INT 25h AX.
uint16_t fatAbsoluteRead(uint8_t drive, uint32_t sector, uint16_t count, uint16_t segment,
                         uint16_t offset);
// IOCTL 440Dh: the device parameters (minor 60h) and the media ID (minor 66h).
uint16_t fatDeviceParameters(uint8_t drive, uint8_t* block, bool current);
uint16_t fatMediaId(uint8_t drive, uint8_t* block);
