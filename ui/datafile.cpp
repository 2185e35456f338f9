// floxberg.dat: the palette, the background picture and the image sheet, each picture a
// byte-run stream of 320-byte rows (the four 80-byte plane lines of one screen row). The
// background is staged in the sheet's first block and written to the screen 203 rows at a
// time; the sheet then overwrites the staging area for good.
#include "ui/graphics.h"

uint16_t SheetHeadSegment = 0;
uint16_t SheetTailSegment = 0;
uint16_t DataFileBufferSegment = 0;
const uint8_t* DataFileDirectory = nullptr;
void (*ReleaseBeforeDataFileExit)() = nullptr;

static const uint16_t Screen = 0xA000;
static const uint16_t ScreenRows = 480;
static const uint16_t BlockRows = SheetHeadUsedBytes / SheetRowBytes; // 203
static const uint16_t PaletteBytes = 48;

// The byte-run scheme: a control byte c <= 128 is followed by c + 1 literal bytes; c > 128 by
// one byte that stands 257 - c times.
struct RunInput {
    const uint8_t* data;
    uint32_t length; // bytes actually read; beyond them the stream reads as zeros
    uint32_t position;
    uint8_t next() {
        uint8_t b = position < length ? data[position] : 0;
        position++;
        return b;
    }
};

template <typename Put> static void decodeRun(RunInput& in, Put put) {
    uint8_t c = in.next();
    if (c <= 128) {
        for (int i = 0; i <= c; i++)
            put(in.next());
    } else {
        uint8_t b = in.next();
        for (int i = 0; i < 257 - c; i++)
            put(b);
    }
}

// Rows of the staging block onto the screen from firstRow on, plane k of every row through map
// mask 1 << k. Nothing goes below the last screen row, whatever the stream held.
static void writeRows(uint16_t firstRow, uint16_t rows) {
    if (firstRow >= ScreenRows) return;
    if (rows > ScreenRows - firstRow) rows = uint16_t(ScreenRows - firstRow);
    if (rows == 0) return;
    resetGraphicsState();
    for (int k = 0; k < 4; k++) {
        pcOut16(0x3C4, uint16_t((1 << k) << 8 | 0x02));
        for (uint16_t r = 0; r < rows; r++) {
            uint16_t source = uint16_t(r * SheetRowBytes + k * 80);
            uint16_t destination = uint16_t((firstRow + r) * 80);
            for (uint16_t j = 0; j < 80; j += 2)
                pcWrite16(Screen, uint16_t(destination + j),
                          pcRead16(SheetHeadSegment, uint16_t(source + j)));
        }
    }
    pcOut16(0x3C4, 0x0F02);
}

void decodeBackground(uint16_t bytesRead) {
    RunInput in{pcMemory(DataFileBufferSegment, 0), bytesRead, PaletteBytes};
    uint8_t* staging = pcMemory(SheetHeadSegment, 0);
    uint16_t output = 0;
    uint16_t screenRow = 0;
    auto put = [&](uint8_t b) {
        if (screenRow >= ScreenRows) return; // the screen is full: the rest is not drawn
        staging[output++] = b;
        if (output == SheetHeadUsedBytes) {
            writeRows(screenRow, BlockRows);
            screenRow = uint16_t(screenRow + BlockRows);
            output = 0;
        }
    };
    while (in.position < bytesRead)
        decodeRun(in, put);
    writeRows(screenRow, uint16_t((output + SheetRowBytes - 1) / SheetRowBytes));
}

void decodeImageSheet(uint16_t bytesRead) {
    RunInput in{pcMemory(DataFileBufferSegment, 0), bytesRead, 0};
    uint8_t* head = pcMemory(SheetHeadSegment, 0);
    uint8_t* tail = pcMemory(SheetTailSegment, 0);
    bool inTail = false;
    uint16_t output = 0;
    auto put = [&](uint8_t b) {
        if (!inTail) {
            head[output++] = b;
            if (output == SheetHeadUsedBytes) {
                inTail = true;
                output = 0;
            }
        } else {
            // A run that overshoots the sheet's end loses its excess instead of running into
            // what lies after the tail block.
            if (output < SheetTailUsedBytes) tail[output] = b;
            output++;
        }
    };
    // Ends with the sheet complete, or when the stream read from the file is used up.
    while (in.position < bytesRead) {
        decodeRun(in, put);
        if (inTail && output >= SheetTailUsedBytes) break;
    }
}

static uint16_t readFile(uint16_t handle, uint16_t count) {
    return dosReadFile(handle, DataFileBufferSegment, 0, count);
}

[[noreturn]] static void dataFileMissing() {
    if (ReleaseBeforeDataFileExit) ReleaseBeforeDataFileExit();
    dosWriteLine("Data-File not found !");
    pcTerminate(0);
}

void loadDataFile() {
    // The path goes into the read buffer, which the first read then overwrites.
    static const char Name[] = "floxberg.dat";
    uint8_t* path = pcMemory(DataFileBufferSegment, 0);
    int n = 0;
    if (DataFileDirectory)
        for (int i = 1; i <= DataFileDirectory[0] && n < 79; i++)
            path[n++] = DataFileDirectory[i];
    for (unsigned i = 0; i < sizeof Name - 1; i++)
        path[n++] = uint8_t(Name[i]);
    path[n] = 0;
    Regs r{};
    r.ax = 0x3D00; // open for reading
    r.ds = DataFileBufferSegment;
    r.dx = 0;
    pcInt(0x21, r);
    if (r.carry) dataFileMissing();
    uint16_t handle = r.ax;

    uint16_t bytesRead = readFile(handle, BackgroundEnd);
    biosSetVideoMode(0x12);
    setPalette(pcMemory(DataFileBufferSegment, 0));
    setDisplayRefresh(1);
    decodeBackground(bytesRead);

    decodeImageSheet(readFile(handle, DataFileBufferBytes));

    dosCloseFile(handle);
}

void setDataFileSegments(uint16_t sheetHead, uint16_t sheetTail, uint16_t buffer) {
    SheetHeadSegment = sheetHead;
    SheetTailSegment = sheetTail;
    DataFileBufferSegment = buffer;
}

void connectDataFile(const uint8_t* directory, void (*releaseBeforeExit)()) {
    DataFileDirectory = directory;
    ReleaseBeforeDataFileExit = releaseBeforeExit;
}
