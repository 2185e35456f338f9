// Helpers for the DOS tests: calls with the registers set, strings and buffers in the
// program's data segment, and a temporary folder under /tmp that goes away afterwards.
#pragma once

#include "pc/machine.h"
#include "tests/support/scratch.h"
#include "pc/dos/dos.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace dostest {

constexpr uint16_t Data = ProgramDataSegment;
constexpr uint16_t PathAt = 0x0000;   // a path
constexpr uint16_t Path2At = 0x0100;  // a second path
constexpr uint16_t BufferAt = 0x1000; // a buffer of up to 60 KB
constexpr uint16_t DtaAt = 0x0200;

inline void putString(uint16_t offset, const std::string& s) {
    memcpy(pcMemory(Data, offset), s.c_str(), s.size() + 1);
}

inline std::string getString(uint16_t segment, uint16_t offset) {
    return std::string(reinterpret_cast<const char*>(pcMemory(segment, offset)));
}

inline Regs call(Regs r) {
    pcInt(0x21, r);
    return r;
}

inline Regs callAh(uint8_t ah, uint8_t al = 0) {
    Regs r{};
    r.ah = ah;
    r.al = al;
    return call(r);
}

// A function that takes a path in DS:DX.
inline Regs callPath(uint8_t ah, const std::string& path, uint8_t al = 0, uint16_t cx = 0) {
    putString(PathAt, path);
    Regs r{};
    r.ah = ah;
    r.al = al;
    r.cx = cx;
    r.ds = Data;
    r.dx = PathAt;
    return call(r);
}

inline Regs transfer(uint8_t ah, uint16_t handle, uint16_t count, uint16_t at = BufferAt) {
    Regs r{};
    r.ah = ah;
    r.bx = handle;
    r.cx = count;
    r.ds = Data;
    r.dx = at;
    return call(r);
}

inline Regs seek(uint16_t handle, uint8_t how, int32_t offset) {
    Regs r{};
    r.ah = 0x42;
    r.al = how;
    r.bx = handle;
    r.cx = uint16_t(uint32_t(offset) >> 16);
    r.dx = uint16_t(offset);
    return call(r);
}

inline void setDta() {
    Regs r{};
    r.ah = 0x1A;
    r.ds = Data;
    r.dx = DtaAt;
    call(r);
}

// The names a search finds, "NAME.EXT:attributes" each, blank-separated.
inline std::string searchAll(const std::string& pattern, uint16_t mask, uint16_t* error = nullptr) {
    setDta();
    std::string out;
    Regs r = callPath(0x4E, pattern, 0, mask);
    while (!r.carry) {
        uint8_t* dta = pcMemory(Data, DtaAt);
        char attr[4];
        snprintf(attr, sizeof attr, "%02X", dta[0x15]);
        if (!out.empty()) out += ' ';
        out += getString(Data, DtaAt + 0x1E) + ":" + attr;
        r = callAh(0x4F);
    }
    if (error) *error = r.ax;
    return out;
}

inline std::string makeTempFolder() {
    return makeScratchDir("dos");
}

inline void removeTree(const std::string& path) {
    removeScratchDir(path);
}

} // namespace dostest
