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
