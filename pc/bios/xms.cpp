// The XMS driver: INT 2Fh 4300h (installed?) and 4310h (entry point), and behind the entry
// the functions 00h (version), 08h (query free), 09h (allocate), 0Ah (free) and 0Bh (move).
// Its pool is Machine.xmsKilobytes of extended memory above the high memory area, handed out
// in whole kilobytes, first fit. A failed call returns AX = 0 with the error code in BL.
#include "pc/bios/biosparts.h"
#include "pc/core/core.h"

#include <cstring>
#include <vector>

// Where the driver's entry point answers. Nothing is stored there: pcCallFar finds the driver
// by this address.
static const FarPtr XmsEntry = farPtr(0xF000, 0xFE00);

// The handle table: 32 handles, as HIMEM gives by default. Handles are the table slots'
// numbers offset by a base, so that 0 (conventional memory) and small numbers are never handles.
static const int HandleSlots = 32;
static const uint16_t HandleBase = 0x1C00;
static const uint16_t HandleStep = 0x0A;

struct XmsBlock {
    bool used;
    uint32_t startKb;
    uint32_t sizeKb;
};

static XmsBlock Blocks[HandleSlots];
static std::vector<uint8_t> Pool; // the extended memory itself
static uint32_t PoolKb = 0;

enum : uint8_t {
    XmsNotImplemented = 0x80,
    XmsOutOfMemory = 0xA0,
    XmsOutOfHandles = 0xA1,
    XmsInvalidHandle = 0xA2,
    XmsInvalidSourceHandle = 0xA3,
    XmsInvalidSourceOffset = 0xA4,
    XmsInvalidDestHandle = 0xA5,
    XmsInvalidDestOffset = 0xA6,
    XmsInvalidLength = 0xA7,
};

static XmsBlock* blockOf(uint16_t handle) {
    if (handle < HandleBase || (handle - HandleBase) % HandleStep) return nullptr;
    int slot = (handle - HandleBase) / HandleStep;
    if (slot >= HandleSlots || !Blocks[slot].used) return nullptr;
    return &Blocks[slot];
}

// The free stretch that starts at 'at' KB (or the next used block's start).
static uint32_t freeRunFrom(uint32_t at) {
    uint32_t end = PoolKb;
    for (const XmsBlock& b : Blocks)
        if (b.used && b.sizeKb && b.startKb >= at && b.startKb < end) end = b.startKb;
    return end - at;
}

// Walks the pool's free stretches in address order: each starts at 0 or at a block's end.
// Zero-sized blocks take no room and never split a stretch.
static bool nextFreeRun(uint32_t& at, uint32_t& size) {
    for (;;) {
        if (at >= PoolKb) return false;
        bool inside = false;
        for (const XmsBlock& b : Blocks)
            if (b.used && b.sizeKb && at >= b.startKb && at < b.startKb + b.sizeKb) {
                at = b.startKb + b.sizeKb;
                inside = true;
            }
        if (inside) continue;
        size = freeRunFrom(at);
        return true;
    }
}

static void queryFree(Regs& regs) {
    uint32_t largest = 0, total = 0, at = 0, size = 0;
    while (nextFreeRun(at, size)) {
        if (size > largest) largest = size;
        total += size;
        at += size;
    }
    regs.ax = uint16_t(largest > 0xFFFF ? 0xFFFF : largest);
    regs.dx = uint16_t(total > 0xFFFF ? 0xFFFF : total);
    regs.bl = total ? 0 : XmsOutOfMemory;
}

static void allocate(Regs& regs) {
    int slot = 0;
    while (slot < HandleSlots && Blocks[slot].used) slot++;
    if (slot == HandleSlots) {
        regs.ax = 0;
        regs.bl = XmsOutOfHandles;
        return;
    }
    uint32_t want = regs.dx, at = 0, size = 0;
    bool found = want == 0; // a block of no kilobytes takes a handle and no memory
    while (!found && nextFreeRun(at, size)) {
        if (size >= want) found = true;
        else at += size;
    }
    if (!found) {
        regs.ax = 0;
        regs.bl = XmsOutOfMemory;
        return;
    }
    // The block holds whatever its memory held before, as on a PC.
    Blocks[slot] = XmsBlock{true, want ? at : 0, want};
    regs.ax = 1;
    regs.dx = uint16_t(HandleBase + slot * HandleStep);
    regs.bl = 0;
}

static void release(Regs& regs) {
    XmsBlock* b = blockOf(regs.dx);
    if (!b) {
        regs.ax = 0;
        regs.bl = XmsInvalidHandle;
        return;
    }
    b->used = false;
    regs.ax = 1;
    regs.bl = 0;
}

// One side of a move: a block's bytes, or conventional memory (handle 0, the offset a
// segment:offset far pointer) up to the end of the high memory area.
struct MoveSide {
    uint8_t* base;      // extended memory, or null for conventional memory
    uint32_t address;   // byte offset in the block, or the linear address
    uint32_t limit;     // the block's size, or the end of the first megabyte plus the HMA
};

static const uint32_t ConventionalLimit = 0x10FFF0;

static uint8_t resolveSide(uint16_t handle, uint32_t offset, uint32_t length, MoveSide& side,
                           uint8_t badHandle, uint8_t badOffset) {
    if (handle == 0) {
        side.base = nullptr;
        side.address = (offset >> 16) * 16 + (offset & 0xFFFF);
        side.limit = ConventionalLimit;
    } else {
        XmsBlock* b = blockOf(handle);
        if (!b) return badHandle;
        side.base = Pool.data() + size_t(b->startKb) * 1024;
        side.address = offset;
        side.limit = b->sizeKb * 1024;
    }
    if (side.address > side.limit) return badOffset;
    if (length > side.limit - side.address) return XmsInvalidLength;
    return 0;
}

// Conventional memory goes through the bus where the video memory or the ROM might sit in
// the way; plain RAM is copied directly.
static bool plainRam(uint32_t address, uint32_t length) {
    return address + length <= 0xA0000 || address >= 0x100000;
}

static uint8_t* conventional(uint32_t address) {
    return pcMemory(uint16_t(address >> 4), uint16_t(address & 15));
}

static void copyBytes(const MoveSide& from, const MoveSide& to, uint32_t length) {
    if (from.base && to.base) {
        memmove(to.base + to.address, from.base + from.address, length);
    } else if (from.base) {
        if (plainRam(to.address, length)) memmove(conventional(to.address), from.base + from.address, length);
        else
            for (uint32_t i = 0; i < length; i++) {
                uint32_t a = to.address + i;
                pcWrite8(uint16_t(a >> 4), uint16_t(a & 15), from.base[from.address + i]);
            }
    } else if (to.base) {
        if (plainRam(from.address, length)) memmove(to.base + to.address, conventional(from.address), length);
        else
            for (uint32_t i = 0; i < length; i++) {
                uint32_t a = from.address + i;
                to.base[to.address + i] = pcRead8(uint16_t(a >> 4), uint16_t(a & 15));
            }
    } else {
        if (plainRam(from.address, length) && plainRam(to.address, length)) {
            memmove(conventional(to.address), conventional(from.address), length);
            return;
        }
        // Overlapping stretches copy from the end when the destination lies above.
        bool backwards = to.address > from.address;
        for (uint32_t n = 0; n < length; n++) {
            uint32_t i = backwards ? length - 1 - n : n;
            uint32_t s = from.address + i, d = to.address + i;
            pcWrite8(uint16_t(d >> 4), uint16_t(d & 15), pcRead8(uint16_t(s >> 4), uint16_t(s & 15)));
        }
    }
}

// The move record at DS:SI: length (32 bits), source handle, source offset (32 bits),
// destination handle, destination offset (32 bits). Nothing is written unless every check
// passes. Overlapping moves are done as if through a buffer, whichever way they overlap.
static void move(Regs& regs) {
    const uint16_t ds = regs.ds, si = regs.si;
    auto word = [&](int at) { return pcRead16(ds, uint16_t(si + at)); };
    auto dword = [&](int at) { return uint32_t(word(at)) | uint32_t(word(at + 2)) << 16; };
    uint32_t length = dword(0);
    uint16_t sourceHandle = word(4), destHandle = word(10);
    uint32_t sourceOffset = dword(6), destOffset = dword(12);
    MoveSide from{}, to{};
    uint8_t error = 0;
    if (sourceHandle && !blockOf(sourceHandle)) error = XmsInvalidSourceHandle;
    else if (destHandle && !blockOf(destHandle)) error = XmsInvalidDestHandle;
    else if (length & 1) error = XmsInvalidLength;
    else error = resolveSide(sourceHandle, sourceOffset, length, from, XmsInvalidSourceHandle,
                             XmsInvalidSourceOffset);
    if (!error)
        error = resolveSide(destHandle, destOffset, length, to, XmsInvalidDestHandle,
                            XmsInvalidDestOffset);
    if (error) {
        regs.ax = 0;
        regs.bl = error;
        return;
    }
    pcCharge(Profile::XmsMoveCall + uint64_t(length) * Profile::XmsMovePerKilobyte / 1024);
    if (length) copyBytes(from, to, length);
    regs.ax = 1;
    regs.bl = 0;
}

static void xmsDriver(Regs& regs) {
    switch (regs.ah) {
    case 0x00:
        regs.ax = 0x0300; // XMS version 3.00
        regs.bx = 0x0300; // driver revision
        regs.dx = 0;      // no high memory area is offered
        return;
    case 0x08: queryFree(regs); return;
    case 0x09: allocate(regs); return;
    case 0x0A: release(regs); return;
    case 0x0B: move(regs); return;
    default:
        regs.ax = 0;
        regs.bl = XmsNotImplemented;
        return;
    }
}

bool xmsMultiplex(Regs& regs) {
    if (!PoolKb) return false;
    if (regs.ax == 0x4300) {
        regs.al = 0x80;
        return true;
    }
    if (regs.ax == 0x4310) {
        regs.es = farSegment(XmsEntry);
        regs.bx = farOffset(XmsEntry);
        return true;
    }
    return false;
}

void xmsPowerOn() {
    for (XmsBlock& b : Blocks) b = XmsBlock{};
    // 64 MB is as much as the driver's 16-bit kilobyte counts can say.
    PoolKb = Machine.xmsKilobytes > 0xFFFF ? 0xFFFF : Machine.xmsKilobytes;
    Pool.assign(size_t(PoolKb) * 1024, 0);
    if (PoolKb) pcRegisterFarEntry(XmsEntry, xmsDriver);
}
