// The swapping runner: the caller's memory beyond its PSP and the runner's stub goes to
// extended memory or a swap file, its block shrinks, DOS's load and execute runs the child in
// what is free, and the block grows back and takes its memory again. It is library code of
// the caller's: it reaches DOS and the XMS driver through their interrupts and entry point.
#include "pc/pc.h"

#include <cstdio>
#include <cstring>
#include <string>

static std::string SwapLocation = ".";
static uint8_t SwapKinds = 0x03;
static uint16_t ChildKilobytes = 0;
static uint16_t ResidentKilobytes = 0;

// The stub: the PSP, then the program's path, the command tail, exec's parameter block and an
// XMS move record, all kept in place while the child runs. What the caller had there is kept
// by the runner meanwhile and put back before it returns.
static const uint16_t StubParagraphs = 0x40;
static const uint16_t StubPath = 0x100, StubTail = 0x180, StubBlock = 0x200, StubMove = 0x210;
static uint8_t StubSaved[StubParagraphs * 16 - 0x100];

void pcSpawnInit(const char* swapLocation, uint8_t swapKinds, uint16_t childKilobytes,
                 uint16_t residentKilobytes) {
    SwapLocation = swapLocation && *swapLocation ? swapLocation : ".";
    SwapKinds = swapKinds;
    ChildKilobytes = childKilobytes;
    ResidentKilobytes = residentKilobytes;
}

static Regs dos(Regs r) {
    pcInt(0x21, r);
    return r;
}

// --- where the memory goes --------------------------------------------------------------------

struct Swap {
    bool xms = false;
    FarPtr entry = 0;
    uint16_t handle = 0; // the XMS block, or the swap file's DOS handle
    std::string file;
};

static bool xmsMove(uint16_t psp, const Swap& s, bool out, uint16_t segment, uint32_t bytes) {
    uint8_t* m = pcMemory(psp, StubMove);
    auto put16 = [&](int at, uint16_t v) {
        m[at] = uint8_t(v);
        m[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, uint16_t(v));
        put16(at + 2, uint16_t(v >> 16));
    };
    put32(0, bytes);
    put16(out ? 4 : 10, 0);
    put32(out ? 6 : 12, farPtr(segment, 0));
    put16(out ? 10 : 4, s.handle);
    put32(out ? 12 : 6, 0);
    Regs r{};
    r.ah = 0x0B;
    r.ds = psp;
    r.si = StubMove;
    pcCallFar(s.entry, r);
    return r.ax == 1;
}

static bool toXms(uint16_t psp, uint16_t segment, uint32_t bytes, Swap& s) {
    Regs r{};
    r.ax = 0x4300;
    pcInt(0x2F, r);
    if (r.al != 0x80) return false;
    r = Regs{};
    r.ax = 0x4310;
    pcInt(0x2F, r);
    s.entry = farPtr(r.es, r.bx);
    r = Regs{};
    r.ah = 0x09;
    r.dx = uint16_t((bytes + 1023) / 1024);
    pcCallFar(s.entry, r);
    if (r.ax != 1) return false;
    s.handle = r.dx;
    s.xms = true;
    if (xmsMove(psp, s, true, segment, bytes)) return true;
    r = Regs{};
    r.ah = 0x0A;
    r.dx = s.handle;
    pcCallFar(s.entry, r);
    return false;
}

// Moves 'bytes' of memory from 'segment' on through a file handle, 32 KB at a time.
static bool fileTransfer(uint16_t handle, bool write, uint16_t segment, uint32_t bytes) {
    while (bytes > 0) {
        uint16_t n = bytes > 0x8000 ? 0x8000 : uint16_t(bytes);
        Regs r{};
        r.ah = write ? 0x40 : 0x3F;
        r.bx = handle;
        r.cx = n;
        r.ds = segment;
        r.dx = 0;
        r = dos(r);
        if (r.carry || r.ax != n) return false;
        bytes -= n;
        segment = uint16_t(segment + n / 16);
    }
    return true;
}

static void removeFile(uint16_t psp, const std::string& name) {
    memcpy(pcMemory(psp, StubPath), name.c_str(), name.size() + 1);
    Regs r{};
    r.ah = 0x41;
    r.ds = psp;
    r.dx = StubPath;
    dos(r);
}

static bool toFile(uint16_t psp, uint16_t segment, uint32_t bytes, Swap& s) {
    std::string folder = SwapLocation;
    if (folder.back() != '\\' && folder.back() != ':') folder += '\\';
    for (int n = 0; n < 100; n++) {
        char name[16];
        snprintf(name, sizeof name, "SWAP%04X.%02d", psp, n);
        std::string path = folder + name;
        if (path.size() > 120) return false;
        memcpy(pcMemory(psp, StubPath), path.c_str(), path.size() + 1);
        Regs r{};
        r.ah = 0x5B; // a new file: never one that is there
        r.cx = 0x02; // hidden
        r.ds = psp;
        r.dx = StubPath;
        r = dos(r);
        if (r.carry && r.ax == 0x50) continue;
        if (r.carry) return false;
        s.handle = r.ax;
        // its full name: the child may leave another folder or drive current
        Regs t{};
        t.ah = 0x60;
        t.ds = psp;
        t.si = StubPath;
        t.es = psp;
        t.di = StubTail;
        t = dos(t);
        const char* full = reinterpret_cast<const char*>(pcMemory(psp, StubTail));
        s.file = t.carry ? path : std::string(full, strnlen(full, 127));
        if (fileTransfer(s.handle, true, segment, bytes)) return true;
        r = Regs{};
        r.ah = 0x3E;
        r.bx = s.handle;
        dos(r);
        removeFile(psp, path);
        return false;
    }
    return false;
}

static bool swapIn(uint16_t psp, Swap& s, uint16_t segment, uint32_t bytes) {
    bool ok;
    if (s.xms) {
        ok = xmsMove(psp, s, false, segment, bytes);
        Regs r{};
        r.ah = 0x0A;
        r.dx = s.handle;
        pcCallFar(s.entry, r);
        return ok;
    }
    Regs r{};
    r.ax = 0x4200;
    r.bx = s.handle;
    dos(r);
    ok = fileTransfer(s.handle, false, segment, bytes);
    r = Regs{};
    r.ah = 0x3E;
    r.bx = s.handle;
    dos(r);
    removeFile(psp, s.file);
    return ok;
}

// --- the spawn --------------------------------------------------------------------------------

int pcSpawn(const char* program, const char* commandTail, uint16_t environment) {
    if (!program || !*program) return -1;
    std::string path = program, tail = commandTail ? commandTail : "";
    if (path.size() > 127) return -1;
    if (tail.size() > 126) tail.resize(126);
    Regs r{};
    r.ah = 0x62;
    uint16_t psp = dos(r).bx;
    uint16_t size = pcRead16(uint16_t(psp - 1), 3);
    uint32_t keep = StubParagraphs + uint32_t(ResidentKilobytes) * 64;
    if (keep > size) keep = size;
    uint16_t swapped = uint16_t(psp + keep);
    uint32_t bytes = uint32_t(size - keep) * 16;
    if (size < StubParagraphs) return -1; // no room for the stub in the caller's block
    memcpy(StubSaved, pcMemory(psp, 0x100), sizeof StubSaved);

    Swap s;
    if (bytes > 0) {
        bool out = ((SwapKinds & 0x02) && toXms(psp, swapped, bytes, s)) ||
                   ((SwapKinds & 0x01) && toFile(psp, swapped, bytes, s));
        if (!out) {
            memcpy(pcMemory(psp, 0x100), StubSaved, sizeof StubSaved);
            return -1;
        }
    }
    r = Regs{};
    r.ah = 0x4A;
    r.es = psp;
    r.bx = uint16_t(keep);
    r = dos(r);
    int result = -1;
    if (!r.carry) {
        r = Regs{};
        r.ah = 0x48;
        r.bx = 0xFFFF;
        r = dos(r);
        if (uint32_t(r.bx) * 16 >= uint32_t(ChildKilobytes) * 1024) {
            memcpy(pcMemory(psp, StubPath), path.c_str(), path.size() + 1);
            uint8_t* t = pcMemory(psp, StubTail);
            t[0] = uint8_t(tail.size());
            memcpy(t + 1, tail.data(), tail.size());
            t[1 + tail.size()] = 0x0D;
            uint8_t* b = pcMemory(psp, StubBlock);
            memset(b, 0, 14);
            b[0] = uint8_t(environment);
            b[1] = uint8_t(environment >> 8);
            b[2] = uint8_t(StubTail);
            b[3] = uint8_t(StubTail >> 8);
            b[4] = uint8_t(psp);
            b[5] = uint8_t(psp >> 8);
            r = Regs{};
            r.ax = 0x4B00;
            r.ds = psp;
            r.dx = StubPath;
            r.es = psp;
            r.bx = StubBlock;
            r = dos(r);
            if (!r.carry) {
                r = Regs{};
                r.ah = 0x4D;
                result = dos(r).al;
            }
        }
    }
    // the block takes its old size again; a child that left memory of its own behind it would
    // keep it from that, and then there is no caller to go back to
    r = Regs{};
    r.ah = 0x4A;
    r.es = psp;
    r.bx = size;
    r = dos(r);
    if (r.carry || (bytes > 0 && !swapIn(psp, s, swapped, bytes))) {
        static const char message[] = "Not enough memory to restore the program\r\n$";
        memcpy(pcMemory(psp, StubPath), message, sizeof message);
        r = Regs{};
        r.ah = 0x09;
        r.ds = psp;
        r.dx = StubPath;
        dos(r);
        pcTerminate(0xFF);
    }
    memcpy(pcMemory(psp, 0x100), StubSaved, sizeof StubSaved);
    return result;
}
