// The picture data file: the byte-run scheme, the background in blocks of 203 rows, the sheet
// in its two blocks, damaged files that stay inside their blocks, and the missing file. The
// file comes from a small stand-in for DOS's file functions; the fixtures from an encoder of
// the test's own.
#include "pc/dos/dos.h"
#include "tests/support/scratch.h"
#include "pc/machine.h"
#include "pc/console/console.h"
#include "ui/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// The memory block as the store lays it out, with P = 2000h.
const uint16_t BlockP = 0x2000;
const uint16_t SheetTail = BlockP + 0x9C4;
const uint16_t TextPool = BlockP + 0x1000 - 0x136;
const uint16_t BufferB = BlockP + 0x1000;
const uint16_t SheetHead = BlockP + 0x1000 + 0x9C4;
const uint16_t WorkArea = SheetHead + 0xFF0;

// --- the encoder ------------------------------------------------------------------------------

struct Run {
    bool literal;
    Bytes bytes; // literal: the bytes; repeat: one byte
    int count;
};

std::vector<Run> runsOf(const Bytes& data) {
    std::vector<Run> runs;
    size_t i = 0;
    while (i < data.size()) {
        size_t same = 1;
        while (i + same < data.size() && data[i + same] == data[i] && same < 128)
            same++;
        if (same >= 2) {
            runs.push_back(Run{false, {data[i]}, int(same)});
            i += same;
            continue;
        }
        if (runs.empty() || !runs.back().literal || runs.back().count == 129)
            runs.push_back(Run{true, {}, 0});
        runs.back().bytes.push_back(data[i]);
        runs.back().count++;
        i++;
    }
    return runs;
}

size_t sizeOf(const std::vector<Run>& runs) {
    size_t n = 0;
    for (const Run& r : runs)
        n += r.literal ? 1 + r.bytes.size() : 2;
    return n;
}

// Grows the stream to exactly 'target' bytes without changing what it decodes to: repeat runs
// become literal ones, then literal runs are split.
std::vector<Run> growTo(std::vector<Run> runs, size_t target) {
    size_t size = sizeOf(runs);
    for (Run& r : runs) {
        if (size >= target) break;
        if (!r.literal && size_t(r.count - 1) <= target - size) {
            size += size_t(r.count - 1);
            r = Run{true, Bytes(size_t(r.count), r.bytes[0]), r.count};
        }
    }
    std::vector<Run> out;
    for (const Run& r : runs) {
        if (size < target && r.literal && r.bytes.size() >= 2) {
            size_t pieces = std::min(r.bytes.size(), target - size + 1);
            size += pieces - 1;
            size_t at = 0;
            for (size_t p = 0; p < pieces; p++) {
                size_t take = p + 1 == pieces ? r.bytes.size() - at : 1;
                out.push_back(
                    Run{true, Bytes(r.bytes.begin() + long(at), r.bytes.begin() + long(at + take)),
                        int(take)});
                at += take;
            }
        } else
            out.push_back(r);
    }
    EXPECT_EQ(sizeOf(out), target);
    return out;
}

Bytes streamOf(const std::vector<Run>& runs) {
    Bytes s;
    for (const Run& r : runs) {
        if (r.literal) {
            s.push_back(uint8_t(r.bytes.size() - 1));
            s.insert(s.end(), r.bytes.begin(), r.bytes.end());
        } else {
            s.push_back(uint8_t(257 - r.count));
            s.push_back(r.bytes[0]);
        }
    }
    return s;
}

// Pictures as the file holds them: rows of 320 bytes, plane 0 to 3.
Bytes backgroundPicture() {
    Bytes p(480 * 320);
    for (int y = 0; y < 480; y++)
        for (int k = 0; k < 4; k++)
            for (int b = 0; b < 80; b++) {
                uint8_t v = uint8_t(y * 7 + k * 31 + b / 16);
                if (y % 16 == 3) v = uint8_t(v ^ (b * 37) ^ (k * 11)); // a few rows of detail
                p[y * 320 + k * 80 + b] = v;
            }
    return p;
}

Bytes sheetPicture() {
    Bytes p(240 * 320);
    for (int r = 0; r < 240; r++)
        for (int k = 0; k < 4; k++)
            for (int b = 0; b < 80; b++)
                p[r * 320 + k * 80 + b] =
                    uint8_t((r * 3 + k * 17 + b / 16) ^ (b % 16 == 1 ? r : 0));
    return p;
}

Bytes dataFile(const Bytes& palette, const Bytes& background, const Bytes& sheet) {
    Bytes f = palette;
    Bytes b = streamOf(growTo(runsOf(background), BackgroundEnd - 48));
    f.insert(f.end(), b.begin(), b.end());
    Bytes s = streamOf(runsOf(sheet));
    EXPECT_LE(s.size(), 40000u);
    f.insert(f.end(), s.begin(), s.end());
    return f;
}

// --- DOS's file functions, for this test ------------------------------------------------------

Bytes File;
bool FilePresent = true;
size_t FilePosition = 0;
std::string OpenedPath;
bool Closed = false;
std::string Output;
int Releases = 0;

void fakeDos(Regs& r) {
    switch (r.ah) {
    case 0x3D: {
        OpenedPath = reinterpret_cast<const char*>(pcMemory(r.ds, r.dx));
        if (!FilePresent) {
            r.carry = true;
            r.ax = 2;
            return;
        }
        FilePosition = 0;
        r.carry = false;
        r.ax = 5;
        return;
    }
    case 0x3F: {
        size_t n = std::min<size_t>(r.cx, File.size() - FilePosition);
        memcpy(pcMemory(r.ds, r.dx), File.data() + FilePosition, n);
        FilePosition += n;
        r.ax = uint16_t(n);
        r.carry = false;
        return;
    }
    case 0x3E:
        Closed = true;
        r.carry = false;
        return;
    case 0x40:
        if (r.bx == 1) Output.append(reinterpret_cast<const char*>(pcMemory(r.ds, r.dx)), r.cx);
        r.ax = r.cx;
        r.carry = false;
        return;
    default: return;
    }
}

const uint8_t Directory[] = "\x0C"
                            "C:\\FLOXBERG\\";

struct DataFile : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        ASSERT_TRUE(machinePowerOn()) << machineError();
        pcSetVector(0x21, fakeDos);
        SheetHeadSegment = SheetHead;
        SheetTailSegment = SheetTail;
        DataFileBufferSegment = BufferB;
        DataFileDirectory = Directory;
        ReleaseBeforeDataFileExit = nullptr;
        PaletteOption = 0;
        FilePresent = true;
        OpenedPath.clear();
        Output.clear();
        Closed = false;
        Releases = 0;
        // Marks in the neighbours of every block, to see that nothing runs into them.
        memset(pcMemory(BlockP, 0), 0xA5, 40000);
        memset(pcMemory(SheetTail, 0), 0x5A, 20576);
        memset(pcMemory(TextPool, 0), 0x77, 4960);
        memset(pcMemory(SheetHead, 0), 0x3C, 65280);
        memset(pcMemory(WorkArea, 0), 0x99, 54000);
    }
};

// What the screen shows, as 320-byte rows of plane lines, read back through the planes.
Bytes screenRows(int first, int rows) {
    Bytes out(size_t(rows) * 320);
    pcOut16(0x3CE, 0x0005);
    for (int k = 0; k < 4; k++) {
        pcOut16(0x3CE, uint16_t(k << 8 | 4));
        for (int r = 0; r < rows; r++)
            for (int b = 0; b < 80; b++)
                out[size_t(r) * 320 + k * 80 + b] = pcRead8(0xA000, uint16_t((first + r) * 80 + b));
    }
    return out;
}

bool allBytes(uint16_t segment, uint32_t from, uint32_t to, uint8_t value) {
    for (uint32_t i = from; i < to; i++)
        if (*pcMemory(segment, uint16_t(i)) != value) return false;
    return true;
}

TEST_F(DataFile, LoadingPaintsTheBackgroundSetsThePaletteAndKeepsTheSheet) {
    Bytes palette(48);
    for (int i = 0; i < 48; i++)
        palette[i] = uint8_t(i * 5 + 3);
    Bytes background = backgroundPicture(), sheet = sheetPicture();
    File = dataFile(palette, background, sheet);
    loadDataFile();
    EXPECT_EQ(OpenedPath, "C:\\FLOXBERG\\floxberg.dat");
    EXPECT_TRUE(Closed);
    EXPECT_EQ(vgaMode(), 0x12);
    EXPECT_TRUE(screenRows(0, 480) == background);
    // Nothing below the screen: the rows past 480 are as the mode switch left them.
    Bytes below = screenRows(480, 339);
    EXPECT_EQ(std::count(below.begin(), below.end(), 0), long(below.size()));
    EXPECT_EQ(memcmp(pcMemory(SheetHead, 0), sheet.data(), 64960), 0);
    EXPECT_EQ(memcmp(pcMemory(SheetTail, 0), sheet.data() + 64960, 11840), 0);
    EXPECT_TRUE(allBytes(SheetTail, 11840, 20576, 0x5A));
    EXPECT_TRUE(allBytes(TextPool, 0, 4960, 0x77));
    EXPECT_TRUE(allBytes(WorkArea, 0, 54000, 0x99));
    // The palette, and the display left off for the caller to switch on.
    Regs r{};
    r.ax = 0x1015;
    r.bx = 9;
    pcInt(0x10, r);
    EXPECT_EQ(r.dh, palette[27] >> 2);
    EXPECT_EQ(r.cl, palette[29] >> 2);
    std::vector<uint32_t> picture(640 * 480);
    vgaRender(picture.data());
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 0xFF000000u), 640 * 480);
    setDisplayRefresh(0);
    vgaRender(picture.data());
    EXPECT_NE(std::count(picture.begin(), picture.end(), 0xFF000000u), 640 * 480);
}

TEST_F(DataFile, ControlBytesOf128And129And255) {
    Bytes stream = {128};
    for (int i = 0; i <= 128; i++)
        stream.push_back(uint8_t(i)); // 129 literal bytes
    Bytes tail = {129, 0xAB, 255, 0xCD, 0, 0xEF};
    stream.insert(stream.end(), tail.begin(), tail.end());
    memcpy(pcMemory(BufferB, 0), stream.data(), stream.size());
    decodeImageSheet(uint16_t(stream.size()));
    const uint8_t* head = pcMemory(SheetHead, 0);
    for (int i = 0; i <= 128; i++)
        ASSERT_EQ(head[i], i);
    for (int i = 129; i < 129 + 128; i++)
        ASSERT_EQ(head[i], 0xAB) << i;
    EXPECT_EQ(head[257], 0xCD);
    EXPECT_EQ(head[258], 0xCD);
    EXPECT_EQ(head[259], 0xEF);
    EXPECT_EQ(head[260], 0x3C); // the stream ended: the sheet is not touched further
}

TEST_F(DataFile, ABackgroundOf480RowsGoesOutIn203And203And74Rows) {
    Regs r{};
    r.ax = 0x0012;
    pcInt(0x10, r);
    Bytes background = backgroundPicture();
    Bytes stream = streamOf(runsOf(background));
    Bytes buffer(48, 0);
    buffer.insert(buffer.end(), stream.begin(), stream.end());
    memcpy(pcMemory(BufferB, 0), buffer.data(), buffer.size());
    decodeBackground(uint16_t(buffer.size()));
    EXPECT_TRUE(screenRows(0, 480) == background);
    // The staging block shows the blocks: it holds the last 74 rows at its start, and the
    // second block's rows 277-405 after them.
    const uint8_t* staging = pcMemory(SheetHead, 0);
    EXPECT_EQ(memcmp(staging, background.data() + 406 * 320, 74 * 320), 0);
    EXPECT_EQ(memcmp(staging + 74 * 320, background.data() + 277 * 320, 129 * 320), 0);
}

TEST_F(DataFile, ABackgroundThatDecodesPastTheScreenStopsAtItsLastRow) {
    Regs r{};
    r.ax = 0x0012;
    pcInt(0x10, r);
    // Rows past 480 are memory the program may use: mark them.
    pcOut16(0x3CE, 0x0F00);
    pcOut16(0x3CE, 0x0F01);
    for (uint32_t a = 480 * 80; a < 0x10000; a++)
        pcWrite8(0xA000, uint16_t(a), 0);
    // 1000 rows' worth of runs of 128, each row a colour of its own.
    Bytes background(1000 * 320);
    for (size_t i = 0; i < background.size(); i++)
        background[i] = uint8_t(i / 320);
    Bytes stream = streamOf(runsOf(background));
    ASSERT_LE(stream.size(), size_t(BackgroundEnd - 48));
    Bytes buffer(48, 0);
    buffer.insert(buffer.end(), stream.begin(), stream.end());
    memcpy(pcMemory(BufferB, 0), buffer.data(), buffer.size());
    decodeBackground(uint16_t(buffer.size()));
    EXPECT_TRUE(screenRows(0, 480) == Bytes(background.begin(), background.begin() + 480 * 320));
    Bytes below = screenRows(480, 339);
    EXPECT_EQ(std::count(below.begin(), below.end(), 0xFF), long(below.size()));
    EXPECT_TRUE(allBytes(WorkArea, 0, 54000, 0x99));
}

TEST_F(DataFile, ASheetStreamThatOvershootsLosesTheExcess) {
    // Runs of 127: the 605th ends 35 bytes past the sheet's 76,800.
    Bytes stream;
    for (int i = 0; i < 700; i++) {
        stream.push_back(130);
        stream.push_back(uint8_t(i));
    }
    memcpy(pcMemory(BufferB, 0), stream.data(), stream.size());
    decodeImageSheet(uint16_t(stream.size()));
    EXPECT_EQ(*pcMemory(SheetTail, 11839), uint8_t(604));
    EXPECT_EQ(*pcMemory(SheetHead, 64959), uint8_t(64959 / 127));
    EXPECT_TRUE(allBytes(SheetTail, 11840, 20576, 0x5A));
    EXPECT_TRUE(allBytes(TextPool, 0, 4960, 0x77));

    // A literal run that crosses the end does not reach past it either.
    memset(pcMemory(SheetTail, 0), 0x5A, 20576);
    stream.clear();
    for (int i = 0; i < 599; i++) {
        stream.push_back(129);
        stream.push_back(1);
    }
    stream.push_back(128); // 129 literal bytes, 128 of them wanted
    for (int i = 0; i < 129; i++)
        stream.push_back(2);
    memcpy(pcMemory(BufferB, 0), stream.data(), stream.size());
    decodeImageSheet(uint16_t(stream.size()));
    EXPECT_EQ(*pcMemory(SheetTail, 11839), 2);
    EXPECT_TRUE(allBytes(SheetTail, 11840, 20576, 0x5A));
}

TEST_F(DataFile, AShortOrDamagedFileIsDrawnAsItDecodesAndStaysInItsBlocks) {
    Bytes palette(48, 100);
    Bytes full = dataFile(palette, backgroundPicture(), sheetPicture());
    struct {
        size_t length;
        bool garbage;
    } cases[] = {{1000, false},
                 {BackgroundEnd, false},
                 {BackgroundEnd + 5, false},
                 {40, false},
                 {full.size(), true}};
    for (auto& c : cases) {
        SetUp();
        File.assign(full.begin(), full.begin() + long(std::min(c.length, full.size())));
        if (c.garbage) // every control byte and run length a crafted file could hold
            for (size_t i = 48; i < File.size(); i++)
                File[i] = uint8_t(i * 131 + (i >> 7));
        loadDataFile();
        SCOPED_TRACE(testing::Message() << c.length << (c.garbage ? " garbage" : ""));
        EXPECT_TRUE(Closed);
        EXPECT_EQ(vgaMode(), 0x12);
        EXPECT_TRUE(allBytes(SheetTail, 11840, 20576, 0x5A));
        EXPECT_TRUE(allBytes(TextPool, 0, 4960, 0x77));
        EXPECT_TRUE(allBytes(SheetHead, 64960, 65280, 0x3C));
        EXPECT_TRUE(allBytes(WorkArea, 0, 54000, 0x99));
        Bytes below = screenRows(480, 339);
        EXPECT_EQ(std::count(below.begin(), below.end(), 0), long(below.size()));
    }
}

TEST_F(DataFile, ASheetStreamCutShortEndsWhereTheFileEnds) {
    Bytes stream = {129, 0x11};               // 128 bytes, then nothing
    memset(pcMemory(BufferB, 2), 0x81, 1000); // whatever the buffer held before
    memcpy(pcMemory(BufferB, 0), stream.data(), stream.size());
    decodeImageSheet(2);
    EXPECT_TRUE(allBytes(SheetHead, 0, 128, 0x11));
    EXPECT_TRUE(allBytes(SheetHead, 128, 65280, 0x3C));
}

void startAndLoad() {
    ReleaseBeforeDataFileExit = [] { Releases++; };
    loadDataFile();
}

TEST_F(DataFile, AMissingFileEndsTheProgramWithItsMessageAndExitCodeZero) {
    FilePresent = false;
    ASSERT_EQ(vgaMode(), 0x03); // the mode before start-up
    uint8_t code = machineRunProgram(startAndLoad, "");
    EXPECT_TRUE(machineProgramTerminated());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Output, "Data-File not found !\r\n");
    EXPECT_EQ(Releases, 1);
    EXPECT_EQ(vgaMode(), 0x03);
}

// The same through the machine's DOS, from the program's own folder.
struct DataFileOnDos : ::testing::Test {
    std::filesystem::path folder;
    uint8_t directory[8];
    void SetUp() override {
        folder = makeScratchDir("datafile");
        ASSERT_FALSE(folder.empty());
        Machine = MachineConfig();
        Machine.programDir = folder.string();
        Machine.mounts = {{'C', folder.string()}};
        Host = HostHooks();
        Host.standardOutput = [](const char* text, uint32_t length) {
            Output.append(text, length);
        };
        Output.clear();
        Releases = 0;
    }
    void TearDown() override {
        Host = HostHooks();
        removeScratchDir(folder.string());
    }
    void powerOn() {
        ASSERT_TRUE(machinePowerOn()) << machineError();
        directory[0] = 3;
        directory[1] = uint8_t(dosProgramDrive());
        directory[2] = ':';
        directory[3] = '\\';
        DataFileDirectory = directory;
        SheetHeadSegment = SheetHead;
        SheetTailSegment = SheetTail;
        DataFileBufferSegment = BufferB;
        ReleaseBeforeDataFileExit = nullptr;
        PaletteOption = 0;
    }
};

void loadOnly() {
    loadDataFile();
}

TEST_F(DataFileOnDos, TheFileInTheProgramsFolderIsLoaded) {
    Bytes palette(48, 200), background = backgroundPicture(), sheet = sheetPicture();
    Bytes file = dataFile(palette, background, sheet);
    std::ofstream(folder / "floxberg.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    powerOn();
    uint8_t code = machineRunProgram(loadOnly, "");
    EXPECT_FALSE(machineProgramTerminated());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Output, "");
    EXPECT_EQ(vgaMode(), 0x12);
    EXPECT_TRUE(screenRows(0, 480) == background);
    EXPECT_EQ(memcmp(pcMemory(SheetHead, 0), sheet.data(), 64960), 0);
    EXPECT_EQ(memcmp(pcMemory(SheetTail, 0), sheet.data() + 64960, 11840), 0);
}

TEST_F(DataFileOnDos, WithoutTheFileTheProgramEndsWithTheMessageAndExitCodeZero) {
    powerOn();
    uint8_t code = machineRunProgram(startAndLoad, "");
    EXPECT_TRUE(machineProgramTerminated());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Output, "Data-File not found !\r\n");
    EXPECT_EQ(Releases, 1);
    EXPECT_EQ(vgaMode(), 0x03); // the screen is left in the mode of before the start
}

} // namespace
