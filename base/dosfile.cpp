// DOS files through INT 21h: the handle calls and the calls on a file by its name. The names go
// to DOS as ASCIIZ strings in the data segment.
#include "base/base.h"

#include <cstring>

uint16_t DosLastError = 0;

void setDosLastError(uint16_t error) {
    DosLastError = error;
}

// Puts a length-prefixed name as an ASCIIZ string at the region's start.
static void putName(const DataRegion& region, const uint8_t* name) {
    char* to = reinterpret_cast<char*>(pcMemory(ProgramDataSegment, region.offset));
    size_t n = name[0] < region.bytes - 1 ? name[0] : region.bytes - 1;
    if (n > 79) n = 79;
    memcpy(to, name + 1, n);
    to[n] = 0;
}

// Calls DOS; false (with its error kept) when it reports one.
static bool call(Regs& r) {
    pcInt(0x21, r);
    DosLastError = r.carry ? r.ax : 0;
    return !r.carry;
}

static bool callOnName(Regs& r, const uint8_t* name) {
    putName(DosBufferRegion, name);
    r.ds = ProgramDataSegment;
    r.dx = DosBufferRegion.offset;
    return call(r);
}

bool dosOpenFile(const uint8_t* name, uint8_t access, uint16_t& handle) {
    Regs r{};
    r.ah = 0x3D;
    r.al = access;
    if (!callOnName(r, name)) return false;
    handle = r.ax;
    return true;
}

bool dosCreateFile(const uint8_t* name, uint16_t& handle) {
    Regs r{};
    r.ah = 0x3C;
    r.cx = 0; // no attributes
    if (!callOnName(r, name)) return false;
    handle = r.ax;
    return true;
}

static uint16_t transfer(uint8_t function, uint16_t handle, uint16_t segment, uint16_t offset,
                         uint16_t count) {
    Regs r{};
    r.ah = function;
    r.bx = handle;
    r.cx = count;
    r.ds = segment;
    r.dx = offset;
    return call(r) ? r.ax : 0;
}

uint16_t dosReadFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    return transfer(0x3F, handle, segment, offset, count);
}

uint16_t dosWriteFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    return transfer(0x40, handle, segment, offset, count);
}

bool dosSeekFile(uint16_t handle, uint8_t from, int32_t distance, uint32_t& position) {
    Regs r{};
    r.ah = 0x42;
    r.al = from;
    r.bx = handle;
    r.cx = uint16_t(uint32_t(distance) >> 16);
    r.dx = uint16_t(distance);
    if (!call(r)) return false;
    position = uint32_t(r.dx) << 16 | r.ax;
    return true;
}

bool dosTruncateFile(uint16_t handle) {
    Regs r{};
    r.ah = 0x40;
    r.bx = handle;
    r.cx = 0;
    return call(r);
}

bool dosCloseFile(uint16_t handle) {
    Regs r{};
    r.ah = 0x3E;
    r.bx = handle;
    return call(r);
}

bool dosGetAttributes(const uint8_t* name, uint8_t& attributes) {
    Regs r{};
    r.ax = 0x4300;
    if (!callOnName(r, name)) return false;
    attributes = uint8_t(r.cx);
    return true;
}

bool dosSetAttributes(const uint8_t* name, uint8_t attributes) {
    Regs r{};
    r.ax = 0x4301;
    r.cx = attributes;
    return callOnName(r, name);
}

bool dosDeleteFile(const uint8_t* name) {
    Regs r{};
    r.ah = 0x41;
    return callOnName(r, name);
}

bool dosRenameFile(const uint8_t* from, const uint8_t* to) {
    putName(DosSecondPathRegion, to);
    Regs r{};
    r.ah = 0x56;
    r.es = ProgramDataSegment;
    r.di = DosSecondPathRegion.offset;
    return callOnName(r, from);
}

bool dosMakeDirectory(const uint8_t* name) {
    Regs r{};
    r.ah = 0x39;
    return callOnName(r, name);
}

uint32_t dosFreeBytes(uint8_t drive) {
    Regs r{};
    r.ah = 0x36;
    r.dl = drive;
    pcInt(0x21, r);
    if (r.ax == 0xFFFF) return 0; // no such drive
    uint64_t bytes = uint64_t(r.ax) * r.bx * r.cx;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

bool dosCreateNewFile(const uint8_t* name, uint16_t& handle) {
    Regs r{};
    r.ah = 0x5B;
    r.cx = 0; // no attributes
    if (!callOnName(r, name)) return false;
    handle = r.ax;
    return true;
}

bool dosCommitFile(uint16_t handle) {
    Regs r{};
    r.ah = 0x68;
    r.bx = handle;
    return call(r);
}

bool dosReplaceFile(const uint8_t* from, const uint8_t* to) {
    putName(DosSecondPathRegion, to);
    Regs r{};
    r.ax = 0x56FF;
    r.es = ProgramDataSegment;
    r.di = DosSecondPathRegion.offset;
    return callOnName(r, from);
}

// --- the program's temporary files ----------------------------------------------------------

// "FLOX" and four hex digits, extension "$$$": recognisable by the next run, whichever folder.
static const char TemporaryPattern[] = "FLOX????.$$$";
static const char HexDigits[] = "0123456789ABCDEF";

// The folder part of a name: up to and including its last ":" or "\" (empty when none).
static uint8_t folderLength(const uint8_t* name) {
    uint8_t end = 0;
    for (int i = 1; i <= name[0]; i++)
        if (name[i] == ':' || name[i] == '\\') end = uint8_t(i);
    return end;
}

static void withTail(uint8_t* to, const uint8_t* folder, uint8_t folderBytes, const char* tail,
                     size_t tailBytes) {
    if (folderBytes + tailBytes > 79) folderBytes = uint8_t(79 - tailBytes);
    memmove(to + 1, folder + 1, folderBytes);
    memcpy(to + 1 + folderBytes, tail, tailBytes);
    to[0] = uint8_t(folderBytes + tailBytes);
}

static bool isTemporaryName(const char* name) {
    if (strlen(name) != 12 || memcmp(name, "FLOX", 4) != 0 || memcmp(name + 8, ".$$$", 4) != 0)
        return false;
    for (int i = 4; i < 8; i++)
        if (!strchr(HexDigits, name[i]) || name[i] == 0) return false;
    return true;
}

void dosSweepTemporaries(const uint8_t* beside) {
    uint8_t folder = folderLength(beside);
    // The search's DTA is a region of its own for the while; the program's is put back.
    Regs r{};
    r.ah = 0x2F;
    pcInt(0x21, r);
    uint16_t dtaSegment = r.es, dtaOffset = r.bx;
    // Found names are gathered first and deleted after: a delete changes the folder the
    // search walks.
    constexpr int Batch = 16;
    char found[Batch][13];
    int count;
    do {
        count = 0;
        r = Regs{};
        r.ah = 0x1A;
        r.ds = ProgramDataSegment;
        r.dx = DosSecondPathRegion.offset;
        pcInt(0x21, r);
        uint8_t pattern[80];
        withTail(pattern, beside, folder, TemporaryPattern, sizeof TemporaryPattern - 1);
        r = Regs{};
        r.ah = 0x4E;
        r.cx = 0; // plain files only
        bool more = callOnName(r, pattern);
        const uint8_t* dta = pcMemory(ProgramDataSegment, DosSecondPathRegion.offset);
        while (more && count < Batch) {
            memcpy(found[count], dta + 0x1E, 12);
            found[count][12] = 0;
            // a "?" of the search also takes a blank: only four hex digits make the name ours
            if (isTemporaryName(found[count])) count++;
            r = Regs{};
            r.ah = 0x4F;
            more = call(r);
        }
        r = Regs{};
        r.ah = 0x1A;
        r.ds = dtaSegment;
        r.dx = dtaOffset;
        pcInt(0x21, r);
        // a file a live run still holds is refused, and stays
        int deleted = 0;
        for (int i = 0; i < count; i++) {
            uint8_t name[80];
            withTail(name, beside, folder, found[i], strlen(found[i]));
            if (dosDeleteFile(name)) deleted++;
        }
        if (deleted == 0) break;
    } while (count == Batch);
    DosLastError = 0;
}

bool dosCreateTemporary(const uint8_t* beside, uint8_t* name, uint16_t& handle) {
    dosSweepTemporaries(beside);
    uint8_t folder = folderLength(beside);
    // Numbers from the clock, so that runs side by side rarely try the same one first.
    DosClock now = dosClock();
    unsigned number = unsigned(now.minute * 6000 + now.second * 100 + now.hundredths);
    for (int tries = 0; tries < 256; tries++, number++) {
        char tail[] = "FLOX0000.$$$";
        for (int i = 0; i < 4; i++)
            tail[4 + i] = HexDigits[(number >> (12 - 4 * i)) & 15];
        withTail(name, beside, folder, tail, sizeof tail - 1);
        if (dosCreateNewFile(name, handle)) return true;
        if (DosLastError != DosErrorFileExists) return false;
    }
    return false;
}
