// The XMS driver through INT 2Fh and its far entry, and the other INT 2Fh answers.
#include "pc/machine.h"
#include "pc/core/core.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

FarPtr Entry = 0;

struct Xms : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        Machine.xmsKilobytes = 1024;
        ASSERT_TRUE(machinePowerOn());
        Regs r{};
        r.ax = 0x4300;
        pcInt(0x2F, r);
        ASSERT_EQ(r.al, 0x80);
        r.ax = 0x4310;
        pcInt(0x2F, r);
        Entry = farPtr(r.es, r.bx);
    }
};

Regs call(uint8_t function, uint16_t dx = 0) {
    Regs r{};
    r.ah = function;
    r.dx = dx;
    pcCallFar(Entry, r);
    return r;
}

uint16_t allocate(uint16_t kb) {
    Regs r = call(0x09, kb);
    EXPECT_EQ(r.ax, 1);
    return r.dx;
}

// The move record in the program's data segment at offset 0.
const uint16_t Record = 0x0000;
Regs move(uint32_t length, uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle,
          uint32_t destOffset) {
    const uint16_t ds = ProgramDataSegment;
    pcWrite16(ds, Record + 0, uint16_t(length));
    pcWrite16(ds, Record + 2, uint16_t(length >> 16));
    pcWrite16(ds, Record + 4, sourceHandle);
    pcWrite16(ds, Record + 6, uint16_t(sourceOffset));
    pcWrite16(ds, Record + 8, uint16_t(sourceOffset >> 16));
    pcWrite16(ds, Record + 10, destHandle);
    pcWrite16(ds, Record + 12, uint16_t(destOffset));
    pcWrite16(ds, Record + 14, uint16_t(destOffset >> 16));
    Regs r{};
    r.ah = 0x0B;
    r.ds = ds;
    r.si = Record;
    pcCallFar(Entry, r);
    return r;
}

// Two conventional buffers, as the store's cylinder buffers would be.
const uint16_t BufferA = 0x2000, BufferB = 0x3000;
void fill(uint16_t segment, uint32_t length, uint8_t seed) {
    for (uint32_t i = 0; i < length; i++) *pcMemory(segment, uint16_t(i)) = uint8_t(seed + i * 7);
}

TEST_F(Xms, QueryAllocateAndFreeKeepTheFreeSpaceRight) {
    Regs q = call(0x08);
    EXPECT_EQ(q.ax, 1024);
    EXPECT_EQ(q.dx, 1024);
    uint16_t a = allocate(400), b = allocate(200);
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0);
    q = call(0x08);
    EXPECT_EQ(q.ax, 424);
    EXPECT_EQ(q.dx, 424);
    // Freeing the first block leaves two free stretches: 400 and 424 KB.
    EXPECT_EQ(call(0x0A, a).ax, 1);
    q = call(0x08);
    EXPECT_EQ(q.ax, 424);
    EXPECT_EQ(q.dx, 824);
    // Too much for any stretch: refused, nothing taken.
    Regs big = call(0x09, 500);
    EXPECT_EQ(big.ax, 0);
    EXPECT_EQ(big.bl, 0xA0);
    EXPECT_EQ(call(0x08).dx, 824);
    // A freed handle is no handle any more.
    Regs again = call(0x0A, a);
    EXPECT_EQ(again.ax, 0);
    EXPECT_EQ(again.bl, 0xA2);
    EXPECT_EQ(call(0x0A, b).ax, 1);
    EXPECT_EQ(call(0x08).ax, 1024);
}

TEST_F(Xms, HandlesRunOutAfterThirtyTwo) {
    for (int i = 0; i < 32; i++) ASSERT_EQ(call(0x09, 1).ax, 1) << i;
    Regs r = call(0x09, 1);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl, 0xA1);
}

TEST_F(Xms, MovesBothWaysAreByteIdentical) {
    uint16_t h = allocate(100);
    const uint32_t cylinder = 18432;
    fill(BufferA, cylinder, 3);
    memset(pcMemory(BufferB, 0), 0, cylinder);
    uint64_t t0 = pcNow();
    Regs out = move(cylinder, 0, farPtr(BufferA, 0), h, 5 * 1024);
    EXPECT_EQ(out.ax, 1);
    // The move costs its call and its kilobytes.
    EXPECT_EQ(pcNow() - t0, Profile::FarCall + Profile::XmsMoveCall +
                                18 * Profile::XmsMovePerKilobyte);
    Regs back = move(cylinder, h, 5 * 1024, 0, farPtr(BufferB, 0));
    EXPECT_EQ(back.ax, 1);
    EXPECT_EQ(memcmp(pcMemory(BufferA, 0), pcMemory(BufferB, 0), cylinder), 0);
    // Within the block too, and a zero-length move that does nothing.
    EXPECT_EQ(move(cylinder, h, 5 * 1024, h, 50 * 1024).ax, 1);
    memset(pcMemory(BufferB, 0), 0, cylinder);
    EXPECT_EQ(move(cylinder, h, 50 * 1024, 0, farPtr(BufferB, 0)).ax, 1);
    EXPECT_EQ(memcmp(pcMemory(BufferA, 0), pcMemory(BufferB, 0), cylinder), 0);
    EXPECT_EQ(move(0, h, 0, 0, farPtr(BufferB, 0)).ax, 1);
}

TEST_F(Xms, BadMovesFailWithTheirCodeAndWriteNothing) {
    uint16_t h = allocate(64); // 65536 bytes
    fill(BufferA, 4096, 9);
    EXPECT_EQ(move(4096, 0, farPtr(BufferA, 0), h, 0).ax, 1);
    struct Case {
        const char* what;
        uint32_t length;
        uint16_t sourceHandle;
        uint32_t sourceOffset;
        uint16_t destHandle;
        uint32_t destOffset;
        uint8_t error;
    } cases[] = {
        {"bad source handle", 512, 0x1234, 0, 0, farPtr(BufferB, 0), 0xA3},
        {"bad destination handle", 512, 0, farPtr(BufferA, 0), 0x1234, 0, 0xA5},
        {"odd length", 511, 0, farPtr(BufferA, 0), h, 0, 0xA7},
        {"source offset past the block", 512, h, 65538, 0, farPtr(BufferB, 0), 0xA4},
        {"destination offset past the block", 512, 0, farPtr(BufferA, 0), h, 70000, 0xA6},
        {"run past the block's end", 1024, 0, farPtr(BufferA, 0), h, 65536 - 512, 0xA7},
        {"run past the block's end, reading", 1024, h, 65536 - 512, 0, farPtr(BufferB, 0),
         0xA7},
        {"run past the high memory area", 512, 0, farPtr(0xFFFF, 0xFF00), h, 0, 0xA7},
    };
    for (const Case& c : cases) {
        memset(pcMemory(BufferB, 0), 0x5A, 1024);
        // What the block holds before: the 4096 bytes put there above, then zeros or whatever.
        uint8_t before[1024];
        EXPECT_EQ(move(1024, h, 65536 - 1024, 0, farPtr(0x4000, 0)).ax, 1);
        memcpy(before, pcMemory(0x4000, 0), 1024);
        Regs r = move(c.length, c.sourceHandle, c.sourceOffset, c.destHandle, c.destOffset);
        EXPECT_EQ(r.ax, 0) << c.what;
        EXPECT_EQ(r.bl, c.error) << c.what;
        // Nothing written: not the conventional buffer, not the block's end, not its start.
        for (int i = 0; i < 1024; i++) ASSERT_EQ(*pcMemory(BufferB, uint16_t(i)), 0x5A) << c.what;
        EXPECT_EQ(move(1024, h, 65536 - 1024, 0, farPtr(0x4000, 0)).ax, 1);
        EXPECT_EQ(memcmp(before, pcMemory(0x4000, 0), 1024), 0) << c.what;
        EXPECT_EQ(move(4096, h, 0, 0, farPtr(0x5000, 0)).ax, 1);
        EXPECT_EQ(memcmp(pcMemory(BufferA, 0), pcMemory(0x5000, 0), 4096), 0) << c.what;
    }
    // The very last bytes of the block can be moved.
    EXPECT_EQ(move(512, 0, farPtr(BufferA, 0), h, 65536 - 512).ax, 1);
}

TEST_F(Xms, WithoutAPoolThereIsNoDriver) {
    Machine = MachineConfig();
    Machine.xmsKilobytes = 0;
    ASSERT_TRUE(machinePowerOn());
    Regs r{};
    r.ax = 0x4300;
    pcInt(0x2F, r);
    EXPECT_NE(r.al, 0x80);
    // Nothing answers at the entry where the driver would be.
    Regs q{};
    q.ah = 0x08;
    q.ax = 0x0800;
    pcCallFar(Entry, q);
    EXPECT_EQ(q.ax, 0);
}

TEST_F(Xms, UnknownFunctionsSayNotImplemented) {
    Regs r = call(0x0C, 0);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl, 0x80);
    Regs v = call(0x00);
    EXPECT_EQ(v.ax, 0x0300);
}

// --- the other multiplex answers ---------------------------------------------------------------

TEST_F(Xms, TheCriticalSectionCallsChangeNothing) {
    for (uint16_t ax : {0x1681, 0x1682}) {
        Regs r{};
        r.ax = ax;
        r.bx = 0x1111;
        r.cx = 0x2222;
        pcInt(0x2F, r);
        EXPECT_EQ(r.ax, ax);
        EXPECT_EQ(r.bx, 0x1111);
        EXPECT_EQ(r.cx, 0x2222);
    }
}

TEST_F(Xms, TheCdromCheckNamesOnlyConfiguredDrives) {
    struct Case {
        std::vector<char> drives;
        uint16_t drive; // 0 = A:
        bool cdrom;
        bool extensions;
    } cases[] = {
        {{}, 3, false, false},
        {{'E'}, 4, true, true},
        {{'e'}, 4, true, true},
        {{'E'}, 3, false, true},
        {{'E', 'F'}, 5, true, true},
        {{'E'}, 400, false, true},
    };
    for (const Case& c : cases) {
        Machine = MachineConfig();
        Machine.cdromDrives = c.drives;
        ASSERT_TRUE(machinePowerOn());
        Regs r{};
        r.ax = 0x150B;
        r.cx = c.drive;
        r.bx = 0;
        pcInt(0x2F, r);
        EXPECT_EQ(r.bx == 0xADAD, c.extensions) << c.drive;
        EXPECT_EQ(r.bx == 0xADAD && r.ax != 0, c.cdrom) << c.drive;
        if (!c.cdrom) {
            EXPECT_EQ(r.ax, 0);
        }
    }
}

} // namespace
