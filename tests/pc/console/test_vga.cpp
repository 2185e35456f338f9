// The VGA: plane logic (write modes, latches, bit mask, map mask, set/reset, read map and
// colour compare), the DAC and attribute palette, the video BIOS, the 60 Hz retrace on the
// clock, display refresh off and the text-mode picture.
#include "pc/machine.h"
#include "pc/core/core.h"
#include "pc/console/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <unistd.h>
#include <zlib.h>

#include <vector>

namespace {

struct Vga : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        ASSERT_TRUE(machinePowerOn()) << machineError();
        setMode(0x12);
    }
    static void setMode(uint8_t mode) {
        Regs r{};
        r.ax = mode;
        pcInt(0x10, r);
    }
};

void seq(uint8_t index, uint8_t value) {
    pcOut16(0x3C4, uint16_t(value << 8 | index));
}
void gc(uint8_t index, uint8_t value) {
    pcOut16(0x3CE, uint16_t(value << 8 | index));
}

// One plane's byte, read through Read Map Select in read mode 0.
uint8_t planeByte(int plane, uint16_t offset) {
    gc(5, 0x00);
    gc(4, uint8_t(plane));
    return pcRead8(0xA000, offset);
}

void setPlanes(uint16_t offset, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    gc(5, 0x00);
    gc(1, 0x00);
    gc(3, 0x00);
    gc(8, 0xFF);
    const uint8_t v[4] = {p0, p1, p2, p3};
    for (int k = 0; k < 4; k++) {
        seq(2, uint8_t(1 << k));
        pcWrite8(0xA000, offset, v[k]);
    }
    seq(2, 0x0F);
}

TEST_F(Vga, MapMaskChoosesThePlanesAWriteReaches) {
    gc(8, 0xFF);
    seq(2, 0x05);
    pcWrite8(0xA000, 100, 0xA5);
    EXPECT_EQ(planeByte(0, 100), 0xA5);
    EXPECT_EQ(planeByte(1, 100), 0x00);
    EXPECT_EQ(planeByte(2, 100), 0xA5);
    EXPECT_EQ(planeByte(3, 100), 0x00);
}

TEST_F(Vga, SetResetAndBitMaskKeepTheLatchedBitsOutsideTheMask) {
    setPlanes(10, 0xFF, 0x00, 0xF0, 0x0F);
    gc(0, 0x0A); // colour 1010b
    gc(1, 0x0F);
    gc(8, 0x3C);
    pcWrite8(0xA000, 10, pcRead8(0xA000, 10)); // the read loads the latches
    EXPECT_EQ(planeByte(0, 10), 0xC3);         // bit 0 of the colour is 0: masked bits clear
    EXPECT_EQ(planeByte(1, 10), 0x3C);         // bit 1 is 1: masked bits set
    EXPECT_EQ(planeByte(2, 10), 0xC0);
    EXPECT_EQ(planeByte(3, 10), 0x3F);
    // Enable set/reset for some planes only: the others take the CPU's byte.
    setPlanes(11, 0, 0, 0, 0);
    gc(0, 0x0F);
    gc(1, 0x03);
    gc(8, 0xFF);
    pcRead8(0xA000, 11);
    pcWrite8(0xA000, 11, 0x81);
    EXPECT_EQ(planeByte(0, 11), 0xFF);
    EXPECT_EQ(planeByte(1, 11), 0xFF);
    EXPECT_EQ(planeByte(2, 11), 0x81);
    EXPECT_EQ(planeByte(3, 11), 0x81);
}

TEST_F(Vga, WriteModeOneStoresTheLatchesOfTheLastRead) {
    setPlanes(200, 0x11, 0x22, 0x44, 0x88);
    setPlanes(300, 0, 0, 0, 0);
    gc(5, 0x01);
    gc(8, 0x00); // the bit mask does not apply in write mode 1
    pcRead8(0xA000, 200);
    pcWrite8(0xA000, 300, 0x00);
    EXPECT_EQ(planeByte(0, 300), 0x11);
    EXPECT_EQ(planeByte(1, 300), 0x22);
    EXPECT_EQ(planeByte(2, 300), 0x44);
    EXPECT_EQ(planeByte(3, 300), 0x88);
}

struct FunctionCase {
    uint8_t dataRotate;
    uint8_t cpu;
    uint8_t expected; // against a latch of 0xF0
};

TEST_F(Vga, LogicalFunctionsAndRotationCombineWithTheLatches) {
    const FunctionCase cases[] = {
        {0x00, 0x3C, 0x3C}, // replace
        {0x08, 0x3C, 0x30}, // AND
        {0x10, 0x3C, 0xFC}, // OR
        {0x18, 0x3C, 0xCC}, // XOR
        {0x04, 0x0F, 0xF0}, // rotate right by 4, replace
    };
    for (const FunctionCase& c : cases) {
        setPlanes(50, 0xF0, 0xF0, 0xF0, 0xF0);
        gc(3, c.dataRotate);
        gc(8, 0xFF);
        pcRead8(0xA000, 50);
        pcWrite8(0xA000, 50, c.cpu);
        gc(3, 0x00);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(planeByte(k, 50), c.expected) << "rotate/function " << int(c.dataRotate);
    }
}

TEST_F(Vga, WriteModesTwoAndThree) {
    setPlanes(60, 0x00, 0xFF, 0x00, 0xFF);
    gc(5, 0x02);
    gc(8, 0x0F);
    pcRead8(0xA000, 60);
    pcWrite8(0xA000, 60, 0x05); // colour 0101b into the masked bits
    gc(5, 0x00);
    EXPECT_EQ(planeByte(0, 60), 0x0F);
    EXPECT_EQ(planeByte(1, 60), 0xF0);
    EXPECT_EQ(planeByte(2, 60), 0x0F);
    EXPECT_EQ(planeByte(3, 60), 0xF0);
    // Write mode 3: the CPU byte ANDed with the bit mask picks the bits, set/reset the colour.
    setPlanes(61, 0, 0, 0, 0);
    gc(5, 0x03);
    gc(0, 0x09);
    gc(8, 0xF0);
    pcRead8(0xA000, 61);
    pcWrite8(0xA000, 61, 0x3C);
    gc(5, 0x00);
    EXPECT_EQ(planeByte(0, 61), 0x30);
    EXPECT_EQ(planeByte(1, 61), 0x00);
    EXPECT_EQ(planeByte(2, 61), 0x00);
    EXPECT_EQ(planeByte(3, 61), 0x30);
}

TEST_F(Vga, ReadModeOneComparesColoursWhereTheyCount) {
    // pixels (bit 7 first): colours 5, 5, 7, 0, 5, 13, 5, 5
    setPlanes(70, 0xEF, 0x20, 0xEF, 0x04);
    gc(2, 0x05);
    gc(7, 0x0F);
    gc(5, 0x08);
    EXPECT_EQ(pcRead8(0xA000, 70), 0xCB);
    gc(7, 0x07); // plane 3 does not count: colour 13 matches 5 too
    EXPECT_EQ(pcRead8(0xA000, 70), 0xCF);
    gc(5, 0x00);
}

TEST_F(Vga, RowsPastTheScreenAreMemoryToo) {
    setPlanes(uint16_t(600 * 80 + 5), 0x12, 0x34, 0x56, 0x78);
    EXPECT_EQ(planeByte(3, uint16_t(600 * 80 + 5)), 0x78);
    setPlanes(0xFFFF, 1, 2, 3, 4);
    EXPECT_EQ(planeByte(2, 0xFFFF), 3);
}

TEST_F(Vga, ScreenMemoryAccessIsChargedPerBusCycle) {
    uint64_t t0 = pcNow();
    pcWrite8(0xA000, 0, 1);
    EXPECT_EQ(pcNow() - t0, Profile::VideoMemoryAccess);
    t0 = pcNow();
    pcWrite16(0xA000, 2, 0x1234); // one 16-bit cycle
    EXPECT_EQ(pcNow() - t0, Profile::VideoMemoryAccess);
    t0 = pcNow();
    pcRead16(0xA000, 3); // odd address: two cycles
    EXPECT_EQ(pcNow() - t0, 2 * Profile::VideoMemoryAccess);
}

TEST_F(Vga, SettingAModeClearsMemoryUnlessBitSevenIsSet) {
    setPlanes(5, 1, 2, 3, 4);
    setMode(0x92);
    EXPECT_EQ(planeByte(3, 5), 4);
    setMode(0x12);
    EXPECT_EQ(planeByte(3, 5), 0);
    Regs r{};
    r.ah = 0x0F;
    pcInt(0x10, r);
    EXPECT_EQ(r.al, 0x12);
    EXPECT_EQ(r.ah, 80);
    EXPECT_EQ(vgaMode(), 0x12);

    setMode(0x03);
    EXPECT_EQ(vgaMode(), 0x03);
    EXPECT_EQ(*pcMemory(0xB800, 0), 0x20);
    EXPECT_EQ(*pcMemory(0xB800, 1), 0x07);
    EXPECT_EQ(*pcMemory(0xB800, 2 * 1999 + 1), 0x07);
    EXPECT_EQ(*biosData(0x49), 0x03);
    // In the text mode the planes are not at A0000h: open bus.
    EXPECT_EQ(pcRead8(0xA000, 0), 0xFF);
}

TEST_F(Vga, BiosReportsAVgaAndTheRomFont) {
    Regs r{};
    r.ax = 0x1A00;
    pcInt(0x10, r);
    EXPECT_EQ(r.al, 0x1A);
    EXPECT_EQ(r.bl, 0x08);

    r = Regs{};
    r.ax = 0x1130;
    r.bh = 0x06;
    pcInt(0x10, r);
    EXPECT_EQ(r.es, VgaFontSegment);
    EXPECT_EQ(r.bp, VgaFontOffset);
    EXPECT_EQ(r.cx, 16);
    const uint8_t* rom = pcMemory(r.es, r.bp);
    const uint8_t* font = vgaFont();
    EXPECT_EQ(memcmp(rom, font, 4096), 0);
    // The glyphs are there: a blank is empty, 'A' and the full block are not, and the full
    // block (DBh) fills its whole cell.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(font[' ' * 16 + i], 0) << i;
    int inkA = 0;
    for (int i = 0; i < 16; i++)
        inkA += font['A' * 16 + i] != 0;
    EXPECT_GE(inkA, 8);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(font[0xDB * 16 + i], 0xFF) << i;
    // The underscore sits at the bottom of its cell, nothing at the top.
    EXPECT_EQ(font['_' * 16 + 0], 0);
    EXPECT_NE(font['_' * 16 + 13] | font['_' * 16 + 14], 0);
}

TEST_F(Vga, DacThroughPortsAndBios) {
    pcOut8(0x3C8, 7);
    pcOut8(0x3C9, 10);
    pcOut8(0x3C9, 20);
    pcOut8(0x3C9, 30);
    pcOut8(0x3C9, 0x7F); // entry 8 red; six bits kept
    pcOut8(0x3C7, 7);
    EXPECT_EQ(pcIn8(0x3C7), 0x03);
    EXPECT_EQ(pcIn8(0x3C9), 10);
    EXPECT_EQ(pcIn8(0x3C9), 20);
    EXPECT_EQ(pcIn8(0x3C9), 30);
    EXPECT_EQ(pcIn8(0x3C9), 0x3F);

    Regs r{};
    r.ax = 0x1015;
    r.bx = 7;
    pcInt(0x10, r);
    EXPECT_EQ(r.dh, 10);
    EXPECT_EQ(r.ch, 20);
    EXPECT_EQ(r.cl, 30);

    uint8_t* table = pcMemory(0x2000, 0);
    for (int i = 0; i < 6; i++)
        table[i] = uint8_t(40 + i);
    r = Regs{};
    r.ax = 0x1012;
    r.bx = 2;
    r.cx = 2;
    r.es = 0x2000;
    r.dx = 0;
    pcInt(0x10, r);
    r = Regs{};
    r.ax = 0x1017;
    r.bx = 2;
    r.cx = 2;
    r.es = 0x2000;
    r.dx = 0x100;
    pcInt(0x10, r);
    EXPECT_EQ(memcmp(pcMemory(0x2000, 0x100), table, 6), 0);

    r = Regs{};
    r.ax = 0x1010;
    r.bx = 3;
    r.dh = 1;
    r.ch = 2;
    r.cl = 3;
    pcInt(0x10, r);
    pcOut8(0x3C7, 3);
    EXPECT_EQ(pcIn8(0x3C9), 1);
}

TEST_F(Vga, AttributePaletteAndDacMakeThePicture) {
    // Palette register 1 -> DAC 20, DAC 20 = (63, 0, 21).
    uint8_t* regs = pcMemory(0x2000, 0);
    for (int i = 0; i < 16; i++)
        regs[i] = uint8_t(i);
    regs[1] = 20;
    regs[16] = 0;
    Regs r{};
    r.ax = 0x1002;
    r.es = 0x2000;
    r.dx = 0;
    pcInt(0x10, r);
    r = Regs{};
    r.ax = 0x1010;
    r.bx = 20;
    r.dh = 63;
    r.ch = 0;
    r.cl = 21;
    pcInt(0x10, r);
    r = Regs{};
    r.ax = 0x1009;
    r.es = 0x2000;
    r.dx = 0x40;
    pcInt(0x10, r);
    EXPECT_EQ(*pcMemory(0x2000, 0x41), 20);

    setPlanes(80 * 10 + 2, 0x80, 0, 0, 0); // pixel (16, 10) colour 1
    std::vector<uint32_t> picture(640 * 480);
    vgaRender(picture.data());
    EXPECT_EQ(picture[10 * 640 + 16], 0xFFFF0055u);
    EXPECT_EQ(picture[10 * 640 + 17], 0xFF000000u);
    std::vector<uint8_t> indices(640 * 480);
    ASSERT_TRUE(vgaIndices(indices.data()));
    EXPECT_EQ(indices[10 * 640 + 16], 20 & 0x0F);
}

TEST_F(Vga, DisplayRefreshOffShowsBlackAndKeepsThePicture) {
    gc(0, 0x0F);
    gc(1, 0x0F);
    gc(8, 0xFF);
    for (uint16_t i = 0; i < 80 * 480; i++)
        pcWrite8(0xA000, i, 0);
    std::vector<uint32_t> picture(640 * 480);
    vgaRender(picture.data());
    EXPECT_EQ(picture[0], 0xFFFFFFFFu);
    Regs r{};
    r.ah = 0x12;
    r.bl = 0x36;
    r.al = 1;
    pcInt(0x10, r);
    EXPECT_EQ(r.al, 0x12);
    vgaRender(picture.data());
    for (uint32_t p : picture)
        ASSERT_EQ(p, 0xFF000000u);
    r = Regs{};
    r.ah = 0x12;
    r.bl = 0x36;
    r.al = 0;
    pcInt(0x10, r);
    vgaRender(picture.data());
    EXPECT_EQ(picture[479 * 640 + 639], 0xFFFFFFFFu);
}

// Polls input status 1 until bit 3 is 'set'; returns the clock when it was seen.
uint64_t waitRetrace(bool set) {
    for (int turns = 0; turns < 100000; turns++) {
        if (bool(pcIn8(0x3DA) & 0x08) == set) return pcNow();
        pcPoll();
    }
    ADD_FAILURE() << "no retrace edge";
    return 0;
}

TEST_F(Vga, VerticalRetraceComesSixtyTimesASecondAndLastsTwoLines) {
    waitRetrace(false);
    uint64_t start1 = waitRetrace(true);
    uint64_t end1 = waitRetrace(false);
    uint64_t start2 = waitRetrace(true);
    uint64_t start61 = start2;
    for (int i = 0; i < 59; i++) {
        waitRetrace(false);
        start61 = waitRetrace(true);
    }
    const uint64_t line = 1'000'000'000ull / 31500; // 31.7 us
    // A polling loop sees the edge within one port access of it: the poll jumps to the edge.
    EXPECT_NEAR(double(start2 - start1), 1e9 / 60, 2.0 * Profile::PortAccess);
    EXPECT_NEAR(double(end1 - start1), 2.0 * line, 2.0 * Profile::PortAccess);
    // Sixty frames later it is one second later, to the port access.
    EXPECT_NEAR(double(start61 - start1), 1e9, 2.0 * Profile::PortAccess);
    // The edge lies at line 490 of a 525-line frame that starts at a sixtieth of a second.
    uint64_t inFrame = start1 % 16'666'667;
    EXPECT_NEAR(double(inFrame), 490.0 * 1e9 / 31500, 3.0 * Profile::PortAccess);
}

void nothing(int) {}

TEST_F(Vga, FrameEdgesStopWhenNobodyWatchesTheStatus) {
    pcIn8(0x3DA);
    EventId later = pcEventCreate(nothing, 0, "later");
    uint64_t until = pcNow() + 100'000'000; // six frames, 24 edges
    pcEventSchedule(later, until);
    int polls = 0;
    while (pcNow() < until && polls < 100) {
        pcPoll();
        polls++;
    }
    // One more edge after the last read, and the BIOS's timer ticks: far fewer than 24.
    EXPECT_LT(polls, 8);
}

TEST_F(Vga, DisplayDisabledBitFollowsThePictureLines) {
    // Somewhere in lines 480-524 bit 0 is set without a break; in the picture lines it clears.
    bool sawClear = false, sawSet = false;
    for (int turns = 0; turns < 20; turns++) {
        uint8_t s = pcIn8(0x3DA);
        sawClear |= !(s & 1);
        sawSet |= bool(s & 1);
        pcPoll();
    }
    EXPECT_TRUE(sawClear);
    EXPECT_TRUE(sawSet);
}

TEST_F(Vga, TextModeShowsCharactersWithTheRomFont) {
    setMode(0x03);
    uint8_t* cell = pcMemory(0xB800, uint16_t(2 * (2 * 80 + 3))); // row 2, column 3
    cell[0] = 'A';
    cell[1] = 0x1E; // yellow on blue
    std::vector<uint32_t> picture(640 * 480);
    vgaRender(picture.data());
    const uint8_t* glyph = vgaFont() + 'A' * 16;
    for (int i = 0; i < 16; i++)
        for (int b = 0; b < 8; b++) {
            uint32_t expected = (glyph[i] & (0x80 >> b)) ? 0xFFFFFF55u : 0xFF0000AAu;
            ASSERT_EQ(picture[(2 * 16 + i) * 640 + 3 * 8 + b], expected) << i << "," << b;
        }
    EXPECT_EQ(picture[0], 0xFF000000u); // a blank in grey on black
    // read back as colour indices, the glyph in the cell's colours, the border below the text
    std::vector<uint8_t> indices(640 * 480);
    ASSERT_TRUE(vgaIndices(indices.data()));
    for (int i = 0; i < 16; i++)
        for (int b = 0; b < 8; b++)
            ASSERT_EQ(indices[(2 * 16 + i) * 640 + 3 * 8 + b],
                      (glyph[i] & (0x80 >> b)) ? 0x0E : 0x01)
                << i << "," << b;
    EXPECT_EQ(indices[0], 0x00);
    EXPECT_EQ(indices[450 * 640], 0x00);
}

TEST(VgaFont, AMissingOrBrokenFontFileStopsThePowerOnNamingThePackage) {
    for (const char* path :
         {"/nonexistent/ter-u16b_ibm437.pcf.gz", FLOXBERG_SOURCE_DIR "/CMakeLists.txt"}) {
        Machine = MachineConfig();
        VgaFontFile = path;
        EXPECT_FALSE(machinePowerOn());
        EXPECT_NE(machineError().find("xfonts-terminus-dos"), std::string::npos) << machineError();
    }
    VgaFontFile = "/usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz";
    EXPECT_TRUE(machinePowerOn()) << machineError();
    EXPECT_EQ(vgaFont()[0xDB * 16 + 8], 0xFF);
    VgaFontFile = nullptr;
}

// The installed font with the font ascent of its accelerator tables set to a value, written
// to a file of its own (the reader takes plain files as well as gzip'd ones).
std::string fontWithAscent(int32_t ascent, const std::string& path) {
    std::vector<uint8_t> d;
    gzFile in = gzopen("/usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz", "rb");
    if (!in) return "";
    uint8_t chunk[16384];
    int n;
    while ((n = gzread(in, chunk, sizeof chunk)) > 0)
        d.insert(d.end(), chunk, chunk + n);
    gzclose(in);
    auto le = [&](size_t at) {
        return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24);
    };
    for (uint32_t i = 0; i < le(4); i++) {
        uint32_t type = le(8 + 16 * i), offset = le(8 + 16 * i + 12);
        if (type != 0x02 && type != 0x100) continue; // the accelerator tables
        bool msb = le(offset) & 4;
        for (int b = 0; b < 4; b++)
            d[offset + 12 + size_t(msb ? b : 3 - b)] = uint8_t(uint32_t(ascent) >> (24 - 8 * b));
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fwrite(d.data(), 1, d.size(), f);
    fclose(f);
    return path;
}

TEST(VgaFont, AFontWithMetricsOutOfRangeIsRefusedAsMissing) {
    std::string path = "/tmp/floxberg-font-" + std::to_string(getpid()) + ".pcf";
    for (int32_t ascent : {INT32_MIN, -1, 256, INT32_MAX}) {
        SCOPED_TRACE(ascent);
        ASSERT_FALSE(fontWithAscent(ascent, path).empty());
        Machine = MachineConfig();
        VgaFontFile = path.c_str();
        EXPECT_FALSE(machinePowerOn());
        EXPECT_NE(machineError().find("xfonts-terminus-dos"), std::string::npos) << machineError();
    }
    // the same file with the ascent it had (Terminus 16: 12 rows above the base line)
    ASSERT_FALSE(fontWithAscent(12, path).empty());
    Machine = MachineConfig();
    EXPECT_TRUE(machinePowerOn()) << machineError();
    EXPECT_EQ(vgaFont()[0xDB * 16 + 8], 0xFF);
    VgaFontFile = nullptr;
    unlink(path.c_str());
}

void teletype(const char* text) {
    for (const char* c = text; *c; c++) {
        Regs r{};
        r.ah = 0x0E;
        r.al = uint8_t(*c);
        pcInt(0x10, r);
    }
}

TEST_F(Vga, TeletypeWritesMovesTheCursorAndScrollsAtTheBottom) {
    setMode(0x03);
    teletype("ab\r\nc");
    EXPECT_EQ(*pcMemory(0xB800, 0), 'a');
    EXPECT_EQ(*pcMemory(0xB800, 2), 'b');
    EXPECT_EQ(*pcMemory(0xB800, 160), 'c');
    Regs r{};
    r.ah = 0x03;
    pcInt(0x10, r);
    EXPECT_EQ(r.dh, 1);
    EXPECT_EQ(r.dl, 1);
    // The screen shows the cursor there (lines 13 and 14 of the cell), in its blink phase.
    std::vector<uint32_t> picture(640 * 480);
    vgaRender(picture.data());
    EXPECT_EQ(picture[(16 + 13) * 640 + 8], 0xFFAAAAAAu);
    // Writing past the last row scrolls everything up by one.
    r = Regs{};
    r.ah = 0x02;
    r.dh = 24;
    r.dl = 79;
    pcInt(0x10, r);
    teletype("zy");
    EXPECT_EQ(*pcMemory(0xB800, 0), 'c'); // row 1 moved to row 0
    EXPECT_EQ(*pcMemory(0xB800, 2 * (23 * 80 + 79)), 'z');
    EXPECT_EQ(*pcMemory(0xB800, 2 * (24 * 80)), 'y');
    r = Regs{};
    r.ah = 0x03;
    pcInt(0x10, r);
    EXPECT_EQ(r.dh, 24);
    EXPECT_EQ(r.dl, 1);
    // Scrolling a window with AL = 0 blanks it in the attribute given.
    r = Regs{};
    r.ax = 0x0600;
    r.bh = 0x1F;
    r.cx = 0x0000;
    r.dx = 0x184F;
    pcInt(0x10, r);
    EXPECT_EQ(*pcMemory(0xB800, 2 * (24 * 80)), ' ');
    EXPECT_EQ(*pcMemory(0xB800, 2 * (24 * 80) + 1), 0x1F);
}

} // namespace
