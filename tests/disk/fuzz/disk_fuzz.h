// What the disk engines' fuzz targets share: a machine whose C: is a folder of its own, the
// program's memory block as the copy lays it out, and guard bytes around the cylinder buffers
// and the other areas a reader may not reach: a byte changed there is a write past a buffer.
#pragma once

#include "base/base.h"
#include "disk/disk.h"

#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace diskfuzz {

inline std::string Folder; // C:

[[noreturn]] inline void fail(const std::string& what) {
    fprintf(stderr, "%s\n", what.c_str());
    abort();
}

// Powers the machine on once, with C: an empty folder (nothing of the host's is in reach),
// removed again when the fuzzer ends. The folder is in memory where the host has a memory
// file system (/dev/shm): the image file is written and read back for every input, and a
// disk's file system made that the larger part of the run.
inline void powerOn(const char* name) {
    struct stat st;
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/floxberg-" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) fail("no scratch folder");
    Folder = buffer.data();
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    });
    Machine = MachineConfig();
    Machine.mounts = {{'C', Folder}};
    Machine.driveKind[0] = Drive1440K;
    Machine.driveKind[1] = DriveNone;
    if (!machinePowerOn()) fail(machineError());
}

inline void writeHostFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = fopen((Folder + "/" + name).c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
        fail("cannot write " + name);
}

// Read in one piece, at the size the file has: this runs several times for every input.
inline std::vector<uint8_t> readHostFile(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen((Folder + "/" + name).c_str(), "rb");
    if (!f) return bytes;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        bytes.resize(size_t(st.st_size));
        bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    }
    fclose(f);
    return bytes;
}

inline std::vector<uint8_t> lp(const std::string& s) {
    std::vector<uint8_t> b = {uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// --- guard bytes ---------------------------------------------------------------------------

struct Guard {
    uint32_t from, to; // linear addresses
    const char* what;
};

constexpr uint8_t GuardByte = 0xA5;

inline uint32_t linear(uint16_t segment, uint32_t offset = 0) {
    return uint32_t(segment) * 16 + offset;
}

// The areas around the memory block's buffers, as allocateStoreBlock laid them out: the
// block's alignment below cylinder buffer A, the rest of each buffer's 64 KB page, what lies
// behind the work area (past the arena header DOS keeps there), and the data segment behind
// the image files' scratch.
inline std::vector<Guard> blockGuards() {
    uint32_t work = linear(WorkArea, WorkAreaBytes) + 16;
    return {
        {linear(StoreBlock), linear(CylinderBufferA), "below cylinder buffer A"},
        {linear(CylinderBufferA, CylinderBufferBytes), linear(CylinderBufferA, 0x10000),
         "behind cylinder buffer A"},
        {linear(CylinderBufferB, CylinderBufferBytes), linear(CylinderBufferB, 0x10000),
         "behind cylinder buffer B"},
        {work, work + 4096, "behind the work area"},
        {linear(ProgramDataSegment, ImageScratchRegion.offset + ImageScratchRegion.bytes),
         linear(ProgramDataSegment, StdoutLineRegion.offset), "behind the image scratch"},
    };
}

inline uint8_t* at(uint32_t address) {
    return pcMemory(uint16_t(address >> 4), uint16_t(address & 15));
}

inline void fillGuards(const std::vector<Guard>& guards) {
    for (const Guard& g : guards)
        memset(at(g.from), GuardByte, g.to - g.from);
}

// The first of n bytes from p that is not value, or n; a chunk at a time (the checks run over
// tens of kilobytes for every input).
inline size_t firstOtherThan(const uint8_t* p, size_t n, uint8_t value) {
    static uint8_t same[4096];
    if (same[0] != value) memset(same, value, sizeof same);
    for (size_t i = 0; i < n; i += sizeof same) {
        size_t chunk = n - i < sizeof same ? n - i : sizeof same;
        if (memcmp(p + i, same, chunk) != 0)
            for (size_t k = i;; k++)
                if (p[k] != value) return k;
    }
    return n;
}

inline void checkGuards(const std::vector<Guard>& guards, const char* when) {
    for (const Guard& g : guards) {
        size_t k = firstOtherThan(at(g.from), g.to - g.from, GuardByte);
        if (k == g.to - g.from) continue;
        char line[160];
        snprintf(line, sizeof line, "%s: written %s at %05X", when, g.what, unsigned(g.from + k));
        fail(line);
    }
}

} // namespace diskfuzz
