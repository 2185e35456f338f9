// The VGA: four 64 KB planes behind the sequencer's map mask and the graphics controller's
// latches, set/reset, logical functions and bit mask; the DAC and the attribute palette; input
// status 1 with the 60 Hz frame of mode 12h; the video BIOS (INT 10h) for modes 03h and 12h.
// Text mode 3 keeps its characters in plain memory at B800h, as the CPU sees them.
#include "pc/console/console.h"
#include "pc/core/core.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

// --- state ----------------------------------------------------------------------------------

static uint8_t Plane[4][0x10000];
static uint8_t Latch[4];

static uint8_t SeqIndex;
static uint8_t Seq[5];
static uint8_t GcIndex;
static uint8_t Gc[9];
static uint8_t CrtcIndex;
static uint8_t Crtc[0x19];
static uint8_t AttrIndex; // bit 5: palette address source (clear: the screen shows the border)
static bool AttrFlipFlop; // false: the next write to 3C0h is an index
static uint8_t Attr[0x15];
static uint8_t MiscOutput;

static uint8_t Dac[256][3]; // 6-bit components
static uint8_t DacWriteIndex, DacReadIndex, DacComponent, DacMask;
static bool DacReading;

static uint8_t Font[256 * 16];
static uint8_t Mode = 0x03;
static uint64_t MemoryWrites;
static EventId FrameEvent = -1;

// Register names used below.
enum : uint8_t {
    SeqClocking = 1, // bit 5: screen off
    SeqMapMask = 2,
    GcSetReset = 0,
    GcEnableSetReset = 1,
    GcColorCompare = 2,
    GcDataRotate = 3,
    GcReadMap = 4,
    GcMode = 5,
    GcMisc = 6,
    GcColorDontCare = 7,
    GcBitMask = 8,
    AttrModeControl = 0x10,
    AttrOverscan = 0x11,
    AttrPlaneEnable = 0x12,
    AttrColorSelect = 0x14,
};

// --- the frame: 525 lines of 31.5 kHz, 60 frames a second ------------------------------------
// Lines 0-479 show the picture; the vertical retrace takes lines 490 and 491. Input status 1
// is worked out from the clock; while a program watches it, an event at every edge (display
// end and start, retrace start and end) keeps a waiting loop's jump from stepping over one.
// Once nobody has read it for a whole edge the events stop, so long waits elsewhere do not
// step through sixty frames a second.

static const uint64_t LinesPerSecond = 31500;
static const uint64_t LinesPerFrame = 525;
static const uint64_t DisplayLines = 480;
static const uint64_t RetraceFirstLine = 490;
static const uint64_t RetraceEndLine = 492;

// The first nanosecond of line 'line' (counted from power-on), rounded up so that the line
// number worked out back from that time is the line itself.
static uint64_t lineStart(uint64_t line) {
    unsigned __int128 ns = (unsigned __int128)line * 1000000000u;
    return uint64_t((ns + LinesPerSecond - 1) / LinesPerSecond);
}

static uint64_t lineAt(uint64_t now) {
    return uint64_t((unsigned __int128)now * LinesPerSecond / 1000000000u);
}

static void scheduleNextEdge() {
    uint64_t line = lineAt(pcNow());
    uint64_t frame = line / LinesPerFrame, inFrame = line % LinesPerFrame;
    uint64_t next;
    if (inFrame < DisplayLines)
        next = frame * LinesPerFrame + DisplayLines;
    else if (inFrame < RetraceFirstLine)
        next = frame * LinesPerFrame + RetraceFirstLine;
    else if (inFrame < RetraceEndLine)
        next = frame * LinesPerFrame + RetraceEndLine;
    else
        next = (frame + 1) * LinesPerFrame;
    pcEventSchedule(FrameEvent, lineStart(next));
}

static bool StatusWatched = false; // input status 1 read since the last edge

static void frameEdge(int) {
    if (!StatusWatched) return;
    StatusWatched = false;
    scheduleNextEdge();
}

static uint8_t inputStatus1() {
    StatusWatched = true;
    if (!pcEventPending(FrameEvent)) scheduleNextEdge();
    uint64_t now = pcNow();
    uint64_t line = lineAt(now);
    uint64_t inFrame = line % LinesPerFrame;
    uint8_t status = 0;
    if (inFrame >= RetraceFirstLine && inFrame < RetraceEndLine) status |= 0x08;
    // Display disabled: outside the picture lines, or in the last 160 of a line's 800 dots.
    uint64_t dot = (now - lineStart(line)) * 800 * LinesPerSecond / 1000000000u;
    if (inFrame >= DisplayLines || dot >= 640) status |= 0x01;
    return status;
}

// --- registers and ports --------------------------------------------------------------------

static uint8_t vgaPortRead(uint16_t port) {
    switch (port) {
    case 0x3C0: return AttrIndex;
    case 0x3C1: return (AttrIndex & 0x1F) < sizeof Attr ? Attr[AttrIndex & 0x1F] : 0;
    case 0x3C4: return SeqIndex;
    case 0x3C5: return SeqIndex < sizeof Seq ? Seq[SeqIndex] : 0;
    case 0x3C6: return DacMask;
    case 0x3C7: return DacReading ? 0x03 : 0x00;
    case 0x3C8: return DacWriteIndex;
    case 0x3C9: {
        uint8_t v = Dac[DacReadIndex][DacComponent];
        if (++DacComponent == 3) {
            DacComponent = 0;
            DacReadIndex++;
        }
        return v;
    }
    case 0x3CC: return MiscOutput;
    case 0x3CE: return GcIndex;
    case 0x3CF: return GcIndex < sizeof Gc ? Gc[GcIndex] : 0;
    case 0x3D4: return CrtcIndex;
    case 0x3D5: return CrtcIndex < sizeof Crtc ? Crtc[CrtcIndex] : 0;
    case 0x3DA:
        AttrFlipFlop = false; // reading input status 1 points 3C0h at the index again
        return inputStatus1();
    default: return 0xFF;
    }
}

static void vgaPortWrite(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C0:
        if (!AttrFlipFlop)
            AttrIndex = value & 0x3F;
        else if ((AttrIndex & 0x1F) < sizeof Attr)
            Attr[AttrIndex & 0x1F] = value;
        AttrFlipFlop = !AttrFlipFlop;
        break;
    case 0x3C2: MiscOutput = value; break;
    case 0x3C4: SeqIndex = value; break;
    case 0x3C5:
        if (SeqIndex < sizeof Seq) Seq[SeqIndex] = value;
        break;
    case 0x3C6: DacMask = value; break;
    case 0x3C7:
        DacReadIndex = value;
        DacComponent = 0;
        DacReading = true;
        break;
    case 0x3C8:
        DacWriteIndex = value;
        DacComponent = 0;
        DacReading = false;
        break;
    case 0x3C9:
        Dac[DacWriteIndex][DacComponent] = value & 0x3F;
        if (++DacComponent == 3) {
            DacComponent = 0;
            DacWriteIndex++;
        }
        break;
    case 0x3CE: GcIndex = value; break;
    case 0x3CF:
        if (GcIndex < sizeof Gc) Gc[GcIndex] = value;
        break;
    case 0x3D4: CrtcIndex = value; break;
    case 0x3D5:
        if (CrtcIndex < sizeof Crtc) Crtc[CrtcIndex] = value;
        break;
    default: break;
    }
}

// --- video memory ---------------------------------------------------------------------------

// Memory map select: 0 and 1 put the planes at A0000h; 2 and 3 (the text modes) elsewhere, so
// that A0000h is open bus.
static bool planesAtA000() {
    return ((Gc[GcMisc] >> 2) & 3) < 2;
}

static uint8_t readPlanes(uint16_t offset) {
    for (int k = 0; k < 4; k++)
        Latch[k] = Plane[k][offset];
    if (Gc[GcMode] & 0x08) {
        // Read mode 1: a bit is set where every plane that counts matches the compare colour.
        uint8_t result = 0xFF;
        for (int k = 0; k < 4; k++) {
            if (!(Gc[GcColorDontCare] & (1 << k))) continue;
            uint8_t want = (Gc[GcColorCompare] & (1 << k)) ? 0xFF : 0x00;
            result &= uint8_t(~(Latch[k] ^ want));
        }
        return result;
    }
    return Latch[Gc[GcReadMap] & 3];
}

void (*VgaWriteWatch)(uint16_t offset) = nullptr;

static void writePlanes(uint16_t offset, uint8_t value) {
    MemoryWrites++;
    if (VgaWriteWatch) VgaWriteWatch(offset);
    uint8_t mapMask = Seq[SeqMapMask] & 0x0F;
    uint8_t writeMode = Gc[GcMode] & 3;
    if (writeMode == 1) {
        for (int k = 0; k < 4; k++)
            if (mapMask & (1 << k)) Plane[k][offset] = Latch[k];
        return;
    }
    uint8_t rotate = Gc[GcDataRotate] & 7;
    uint8_t rotated = uint8_t((value >> rotate) | (value << ((8 - rotate) & 7)));
    uint8_t bitMask = Gc[GcBitMask];
    uint8_t function = (Gc[GcDataRotate] >> 3) & 3;
    for (int k = 0; k < 4; k++) {
        if (!(mapMask & (1 << k))) continue;
        uint8_t setReset = (Gc[GcSetReset] & (1 << k)) ? 0xFF : 0x00;
        uint8_t data, mask = bitMask;
        switch (writeMode) {
        case 0: data = (Gc[GcEnableSetReset] & (1 << k)) ? setReset : rotated; break;
        case 2: data = (value & (1 << k)) ? 0xFF : 0x00; break;
        default: // 3: the rotated value narrows the bit mask, set/reset gives the colour
            data = setReset;
            mask = uint8_t(bitMask & rotated);
            break;
        }
        switch (function) {
        case 1: data &= Latch[k]; break;
        case 2: data |= Latch[k]; break;
        case 3: data ^= Latch[k]; break;
        default: break;
        }
        Plane[k][offset] = uint8_t((data & mask) | (Latch[k] & ~mask));
    }
}

static uint8_t videoRead(uint32_t address) {
    pcCharge(Profile::VideoMemoryAccess);
    if (!planesAtA000()) return 0xFF;
    return readPlanes(uint16_t(address - 0xA0000));
}

static void videoWrite(uint32_t address, uint8_t value) {
    pcCharge(Profile::VideoMemoryAccess);
    if (!planesAtA000()) return;
    writePlanes(uint16_t(address - 0xA0000), value);
}

// A word at an even address is one 16-bit bus cycle; at an odd one the bus makes two.
static uint16_t videoRead16(uint32_t address) {
    pcCharge(Profile::VideoMemoryAccess * ((address & 1) ? 2 : 1));
    if (!planesAtA000()) return 0xFFFF;
    uint8_t low = readPlanes(uint16_t(address - 0xA0000));
    uint8_t high = readPlanes(uint16_t(address + 1 - 0xA0000));
    return uint16_t(low | (high << 8));
}

static void videoWrite16(uint32_t address, uint16_t value) {
    pcCharge(Profile::VideoMemoryAccess * ((address & 1) ? 2 : 1));
    if (!planesAtA000()) return;
    writePlanes(uint16_t(address - 0xA0000), uint8_t(value));
    writePlanes(uint16_t(address + 1 - 0xA0000), uint8_t(value >> 8));
}

// --- the ROM font ---------------------------------------------------------------------------

static const char* const FontPackage = "xfonts-terminus-dos";
static const char* const FontFiles[] = {
    "/usr/share/fonts/X11/misc/ter-u16b_ibm437.pcf.gz",
    "/usr/share/fonts/X11/misc/ter-u16b_ibm437.pcf",
    "/usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz",
};

static bool readGzipFile(const char* path, std::vector<uint8_t>& data) {
    gzFile f = gzopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[16384];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    bool ok = n == 0;
    gzclose(f);
    return ok && !data.empty();
}

// The PCF container: a table of contents, then tables that each begin with their own format
// word, whose bit 2 says the table's numbers are stored most significant byte first.
struct PcfReader {
    const std::vector<uint8_t>& d;
    bool ok = true;
    uint32_t u32(size_t at, bool msb) {
        if (at + 4 > d.size()) return ok = false, 0;
        return msb ? (uint32_t(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3])
                   : (uint32_t(d[at + 3]) << 24 | d[at + 2] << 16 | d[at + 1] << 8 | d[at]);
    }
    int32_t i32(size_t at, bool msb) { return int32_t(u32(at, msb)); }
    int16_t i16(size_t at, bool msb) {
        if (at + 2 > d.size()) return ok = false, 0;
        return int16_t(msb ? (d[at] << 8 | d[at + 1]) : (d[at + 1] << 8 | d[at]));
    }
    uint8_t u8(size_t at) {
        if (at >= d.size()) return ok = false, 0;
        return d[at];
    }
};

struct PcfMetric {
    int lsb, rsb, ascent, descent;
};

static bool parsePcf(const std::vector<uint8_t>& data, uint8_t* font) {
    PcfReader r{data};
    if (data.size() < 8 || memcmp(data.data(), "\1fcp", 4) != 0) return false;
    // Table types are single bits: 1 accelerators, 2 metrics, 3 bitmaps, 5 encodings,
    // 8 the BDF accelerators (preferred where present); at[b] is the table of type 1 << b.
    uint32_t tables = r.u32(4, false);
    uint32_t at[9] = {};
    bool have[9] = {};
    for (uint32_t i = 0; i < tables && i < 64 && r.ok; i++) {
        uint32_t type = r.u32(8 + 16 * i, false);
        uint32_t offset = r.u32(8 + 16 * i + 12, false);
        for (int b = 0; b < 9; b++)
            if (type == (1u << b)) at[b] = offset, have[b] = true;
    }
    int accel = have[8] ? 8 : 1;
    if (!r.ok || !have[accel] || !have[2] || !have[3] || !have[5]) return false;

    uint32_t af = r.u32(at[accel], false);
    int32_t fontAscent = r.i32(at[accel] + 12, af & 4);
    // Metrics no font of character cells has are a damaged or crafted file: refused, rather
    // than reckoned with (rows from them would overflow).
    const int MetricLimit = 255;
    if (fontAscent < 0 || fontAscent > MetricLimit) return false;

    uint32_t mf = r.u32(at[2], false);
    bool mm = mf & 4;
    std::vector<PcfMetric> metrics;
    if (mf & 0x100) {
        int count = r.i16(at[2] + 4, mm);
        for (int i = 0; i < count && r.ok; i++) {
            size_t e = at[2] + 6 + 5 * size_t(i);
            metrics.push_back(PcfMetric{r.u8(e) - 0x80, r.u8(e + 1) - 0x80, r.u8(e + 3) - 0x80,
                                        r.u8(e + 4) - 0x80});
        }
    } else {
        int count = r.i32(at[2] + 4, mm);
        for (int i = 0; i < count && i < 65536 && r.ok; i++) {
            size_t e = at[2] + 8 + 12 * size_t(i);
            metrics.push_back(
                PcfMetric{r.i16(e, mm), r.i16(e + 2, mm), r.i16(e + 6, mm), r.i16(e + 8, mm)});
        }
    }

    uint32_t bf = r.u32(at[3], false);
    bool bm = bf & 4, bitMsb = bf & 8;
    uint32_t pad = 1u << (bf & 3), unit = 1u << ((bf >> 4) & 3);
    int32_t glyphs = r.i32(at[3] + 4, bm);
    if (glyphs < 0 || glyphs > 65536) return false;
    size_t bitmapData = at[3] + 8 + 4 * size_t(glyphs) + 16;

    uint32_t ef = r.u32(at[5], false);
    bool em = ef & 4;
    int min2 = r.i16(at[5] + 4, em), max2 = r.i16(at[5] + 6, em);
    int min1 = r.i16(at[5] + 8, em);
    if (!r.ok) return false;

    memset(font, 0, 256 * 16);
    int found = 0;
    for (int c = 0; c < 256; c++) {
        if (min1 > 0 || c < min2 || c > max2) continue;
        size_t index = size_t(0 - min1) * size_t(max2 - min2 + 1) + size_t(c - min2);
        uint16_t g = uint16_t(r.i16(at[5] + 14 + 2 * index, em));
        if (!r.ok) return false;
        if (g == 0xFFFF || g >= metrics.size() || int32_t(g) >= glyphs) continue;
        const PcfMetric& m = metrics[g];
        for (int v : {m.lsb, m.rsb, m.ascent, m.descent})
            if (v < -MetricLimit || v > MetricLimit) return false;
        int width = m.rsb - m.lsb, height = m.ascent + m.descent;
        if (width <= 0 || height <= 0) continue;
        uint32_t stride = (uint32_t(width) + 8 * pad - 1) / (8 * pad) * pad;
        size_t start = bitmapData + r.u32(at[3] + 8 + 4 * size_t(g), bm);
        for (int y = 0; y < height; y++) {
            int row = fontAscent - m.ascent + y;
            if (row < 0 || row >= 16) continue;
            for (int x = 0; x < width; x++) {
                int col = m.lsb + x;
                uint32_t j = uint32_t(x) / 8;
                // bytes within a scan unit are swapped where byte and bit order differ
                uint32_t physical = j;
                if (bool(bf & 4) != bitMsb) physical = j / unit * unit + (unit - 1 - j % unit);
                uint8_t byte = r.u8(start + size_t(y) * stride + physical);
                int bit = bitMsb ? 7 - (x & 7) : (x & 7);
                if ((byte >> bit) & 1 && col >= 0 && col < 8)
                    font[c * 16 + row] |= uint8_t(0x80 >> col);
            }
        }
        if (!r.ok) return false;
        found++;
    }
    return found > 0;
}

const char* VgaFontFile = nullptr;

static bool loadFont() {
    if (VgaFontFile) {
        std::vector<uint8_t> data;
        return readGzipFile(VgaFontFile, data) && parsePcf(data, Font);
    }
    for (const char* path : FontFiles) {
        std::vector<uint8_t> data;
        if (readGzipFile(path, data) && parsePcf(data, Font)) return true;
    }
    return false;
}

// --- the video BIOS -------------------------------------------------------------------------

static void defaultDac() {
    memset(Dac, 0, sizeof Dac);
    // The first 64 entries as an EGA's rgbRGB colours: the capital bit gives 2/3, the small 1/3.
    for (int i = 0; i < 64; i++) {
        Dac[i][0] = uint8_t(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        Dac[i][1] = uint8_t(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        Dac[i][2] = uint8_t(((i >> 0) & 1) * 42 + ((i >> 3) & 1) * 21);
    }
    DacMask = 0xFF;
    DacWriteIndex = DacReadIndex = DacComponent = 0;
    DacReading = false;
}

static void setMode(uint8_t request) {
    uint8_t mode = request & 0x7F;
    bool keepMemory = request & 0x80;
    if (mode != 0x03 && mode != 0x12) return; // the modes this adapter's BIOS is asked for
    Mode = mode;
    bool graphics = mode == 0x12;
    static const uint8_t seq3[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
    static const uint8_t seq12[5] = {0x03, 0x01, 0x0F, 0x00, 0x06};
    static const uint8_t gc3[9] = {0, 0, 0, 0, 0, 0x10, 0x0E, 0x00, 0xFF};
    static const uint8_t gc12[9] = {0, 0, 0, 0, 0, 0x00, 0x05, 0x0F, 0xFF};
    memcpy(Seq, graphics ? seq12 : seq3, sizeof Seq);
    memcpy(Gc, graphics ? gc12 : gc3, sizeof Gc);
    SeqIndex = GcIndex = CrtcIndex = 0;
    memset(Crtc, 0, sizeof Crtc);
    Crtc[0x0A] = 0x0D; // cursor lines 13-14 of the 16-line cell
    Crtc[0x0B] = 0x0E;
    Crtc[0x13] = 0x28; // 80 bytes a row
    static const uint8_t palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    memcpy(Attr, palette, 16);
    Attr[AttrModeControl] = graphics ? 0x01 : 0x0C;
    Attr[AttrOverscan] = 0x00;
    Attr[AttrPlaneEnable] = 0x0F;
    Attr[0x13] = graphics ? 0x00 : 0x08;
    Attr[AttrColorSelect] = 0x00;
    AttrIndex = 0x20;
    AttrFlipFlop = false;
    MiscOutput = graphics ? 0xE3 : 0x67;
    defaultDac();
    if (!keepMemory) {
        if (graphics)
            memset(Plane, 0, sizeof Plane);
        else
            for (uint32_t i = 0; i < 0x4000; i++) {
                uint8_t* cell = pcMemory(0xB800, uint16_t(2 * i));
                cell[0] = 0x20;
                cell[1] = 0x07;
            }
    }
    // The BIOS data area's video fields.
    *biosData(0x49) = mode;
    *biosData(0x4A) = 80;
    *biosData(0x4B) = 0;
    uint16_t pageSize = graphics ? 0xA000 : 0x1000;
    *biosData(0x4C) = uint8_t(pageSize);
    *biosData(0x4D) = uint8_t(pageSize >> 8);
    *biosData(0x4E) = *biosData(0x4F) = 0;
    memset(biosData(0x50), 0, 16); // cursor positions of the eight pages
    *biosData(0x60) = 0x07;        // cursor end and start lines, CGA style
    *biosData(0x61) = 0x06;
    *biosData(0x62) = 0;
    *biosData(0x63) = 0xD4;
    *biosData(0x64) = 0x03;
    *biosData(0x84) = graphics ? 29 : 24;
    *biosData(0x85) = 16;
    *biosData(0x86) = 0;
    *biosData(0x87) = uint8_t((*biosData(0x87) & 0x7F) | (keepMemory ? 0x80 : 0));
}

// --- text mode services: cursor, scrolling, characters and the teletype -----------------------
// One page (0) of 80 x 25 at B800h. The cursor position lives in the BIOS data area and in the
// CRT controller's cursor location, which is what the screen shows.

static void setCursor(uint8_t row, uint8_t column) {
    *biosData(0x50) = column;
    *biosData(0x51) = row;
    uint16_t location = uint16_t(row * 80 + column);
    Crtc[0x0E] = uint8_t(location >> 8);
    Crtc[0x0F] = uint8_t(location);
}

static uint8_t* textCell(int row, int column) {
    return pcMemory(0xB800, uint16_t(2 * (row * 80 + column)));
}

// Scrolls the window (top, left)-(bottom, right) up (or down) by 'lines', 0 meaning blank it
// all; new lines take blanks of 'attribute'.
static void scrollWindow(bool up, uint8_t lines, uint8_t attribute, int top, int left, int bottom,
                         int right) {
    if (bottom > 24) bottom = 24;
    if (right > 79) right = 79;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = uint8_t(height);
    for (int i = 0; i < height; i++) {
        int row = up ? top + i : bottom - i;
        int from = up ? row + lines : row - lines;
        for (int c = left; c <= right; c++) {
            uint8_t* cell = textCell(row, c);
            if (from >= top && from <= bottom) {
                cell[0] = textCell(from, c)[0];
                cell[1] = textCell(from, c)[1];
            } else {
                cell[0] = ' ';
                cell[1] = attribute;
            }
        }
    }
}

static void teletype(uint8_t ch) {
    int column = *biosData(0x50), row = *biosData(0x51);
    switch (ch) {
    case 0x07: return; // the bell is the speaker's business
    case 0x08:
        if (column > 0) column--;
        break;
    case 0x0D: column = 0; break;
    case 0x0A: row++; break;
    default:
        textCell(row, column)[0] = ch;
        if (++column == 80) {
            column = 0;
            row++;
        }
        break;
    }
    if (row > 24) {
        // the new line takes the attribute of the cell under the cursor, as the BIOS does
        scrollWindow(true, 1, textCell(24, column)[1], 0, 0, 24, 79);
        row = 24;
    }
    setCursor(uint8_t(row), uint8_t(column));
}

static void textService(Regs& r) {
    if (Mode != 0x03) return; // graphics-mode text output is not offered
    switch (r.ah) {
    case 0x01:
        Crtc[0x0A] = r.ch;
        Crtc[0x0B] = r.cl;
        *biosData(0x60) = r.cl;
        *biosData(0x61) = r.ch;
        break;
    case 0x02:
        if (r.bh == 0 && r.dh < 25 && r.dl < 80) setCursor(r.dh, r.dl);
        break;
    case 0x03:
        r.dl = *biosData(0x50);
        r.dh = *biosData(0x51);
        r.cl = *biosData(0x60);
        r.ch = *biosData(0x61);
        break;
    case 0x06:
    case 0x07: scrollWindow(r.ah == 0x06, r.al, r.bh, r.ch, r.cl, r.dh, r.dl); break;
    case 0x08: {
        const uint8_t* cell = textCell(*biosData(0x51), *biosData(0x50));
        r.al = cell[0];
        r.ah = cell[1];
        break;
    }
    case 0x09:
    case 0x0A: {
        int at = *biosData(0x51) * 80 + *biosData(0x50);
        for (uint32_t i = 0; i < r.cx && at + int(i) < 2000; i++) {
            uint8_t* cell = textCell(0, at + int(i));
            cell[0] = r.al;
            if (r.ah == 0x09) cell[1] = r.bl;
        }
        break;
    }
    case 0x0E: teletype(r.al); break;
    default: break;
    }
}

static void vgaInterrupt(Regs& r) {
    switch (r.ah) {
    case 0x00: setMode(r.al); break;
    case 0x0F:
        r.al = uint8_t(Mode | (*biosData(0x87) & 0x80));
        r.ah = 80;
        r.bh = 0;
        break;
    case 0x10:
        switch (r.al) {
        case 0x00:
            if (r.bl < 16) Attr[r.bl] = r.bh & 0x3F;
            break;
        case 0x01: Attr[AttrOverscan] = r.bh; break;
        case 0x02: {
            const uint8_t* table = pcMemory(r.es, r.dx);
            for (int i = 0; i < 16; i++)
                Attr[i] = table[i] & 0x3F;
            Attr[AttrOverscan] = table[16];
            break;
        }
        case 0x03:
            Attr[AttrModeControl] = uint8_t((Attr[AttrModeControl] & ~0x08) | (r.bl ? 0x08 : 0));
            break;
        case 0x07:
            if (r.bl < 16) r.bh = Attr[r.bl];
            break;
        case 0x08: r.bh = Attr[AttrOverscan]; break;
        case 0x09: {
            uint8_t* table = pcMemory(r.es, r.dx);
            for (int i = 0; i < 16; i++)
                table[i] = Attr[i];
            table[16] = Attr[AttrOverscan];
            break;
        }
        case 0x10:
            Dac[r.bl][0] = r.dh & 0x3F;
            Dac[r.bl][1] = r.ch & 0x3F;
            Dac[r.bl][2] = r.cl & 0x3F;
            break;
        case 0x12:
            for (uint32_t i = 0; i < r.cx && r.bx + i < 256; i++) {
                const uint8_t* rgb = pcMemory(r.es, uint16_t(r.dx + 3 * i));
                for (int c = 0; c < 3; c++)
                    Dac[r.bx + i][c] = rgb[c] & 0x3F;
            }
            break;
        case 0x15:
            r.dh = Dac[r.bl][0];
            r.ch = Dac[r.bl][1];
            r.cl = Dac[r.bl][2];
            break;
        case 0x17:
            for (uint32_t i = 0; i < r.cx && r.bx + i < 256; i++) {
                uint8_t* rgb = pcMemory(r.es, uint16_t(r.dx + 3 * i));
                for (int c = 0; c < 3; c++)
                    rgb[c] = Dac[r.bx + i][c];
            }
            break;
        default: break;
        }
        break;
    case 0x11:
        if (r.al == 0x30 && r.bh == 0x06) {
            r.es = VgaFontSegment;
            r.bp = VgaFontOffset;
            r.cx = 16;
            r.dl = *biosData(0x84);
        }
        break;
    case 0x12:
        if (r.bl == 0x36) {
            // display refresh: AL 0 on, 1 off, through the sequencer's screen-off bit
            Seq[SeqClocking] = uint8_t((Seq[SeqClocking] & ~0x20) | (r.al & 1 ? 0x20 : 0));
            r.al = 0x12;
        } else if (r.bl == 0x10) {
            r.bh = 0x00; // colour
            r.bl = 0x03; // 256 KB
            r.cx = 0x0009;
        }
        break;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0E: textService(r); break;
    case 0x1A:
        if (r.al == 0x00) {
            r.al = 0x1A;
            r.bl = 0x08; // VGA with analogue colour display
            r.bh = 0x00;
        }
        break;
    default: break;
    }
}

// --- power-on and the host's view -----------------------------------------------------------

void vgaPowerOn() {
    memset(Plane, 0, sizeof Plane);
    memset(Latch, 0, sizeof Latch);
    MemoryWrites = 0;
    if (!loadFont()) {
        memset(Font, 0, sizeof Font);
        machineSetError(std::string("the ROM font is missing: install the Debian package ") +
                        FontPackage + " (" + (VgaFontFile ? VgaFontFile : FontFiles[0]) + ")");
    }
    memcpy(pcMemory(VgaFontSegment, VgaFontOffset), Font, sizeof Font);
    pcRegisterPorts(0x3C0, 0x3CF, vgaPortRead, vgaPortWrite);
    pcRegisterPorts(0x3D4, 0x3D5, vgaPortRead, vgaPortWrite);
    pcRegisterPorts(0x3DA, 0x3DA, vgaPortRead, vgaPortWrite);
    pcRegisterVideoMemory(videoRead, videoWrite);
    pcRegisterVideoMemory16(videoRead16, videoWrite16);
    pcSetVector(0x10, vgaInterrupt);
    // INT 43h points at the graphics-mode characters, as the BIOS leaves it.
    uint8_t* vector43 = pcMemory(0, 0x43 * 4);
    vector43[0] = uint8_t(VgaFontOffset);
    vector43[1] = uint8_t(VgaFontOffset >> 8);
    vector43[2] = uint8_t(VgaFontSegment);
    vector43[3] = uint8_t(VgaFontSegment >> 8);
    *biosData(0x10) = uint8_t((*biosData(0x10) & ~0x30) | 0x20); // 80 x 25 colour
    setMode(0x03);
    FrameEvent = pcEventCreate(frameEdge, 0, "vga frame");
    StatusWatched = false;
}

uint64_t vgaMemoryWrites() {
    return MemoryWrites;
}

uint8_t vgaMode() {
    return Mode;
}

const uint8_t* vgaFont() {
    return Font;
}

static uint32_t dacColour(uint8_t index) {
    index &= DacMask;
    auto expand = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
    return 0xFF000000u | expand(Dac[index][0]) << 16 | expand(Dac[index][1]) << 8 |
           expand(Dac[index][2]);
}

// The DAC entry the attribute controller picks for a 4-bit pixel value.
static uint8_t attributeOutput(uint8_t pixel) {
    uint8_t p = Attr[pixel & Attr[AttrPlaneEnable] & 0x0F];
    uint8_t high = uint8_t((Attr[AttrColorSelect] & 0x0C) << 4);
    if (Attr[AttrModeControl] & 0x80)
        return uint8_t(high | (Attr[AttrColorSelect] & 0x03) << 4 | (p & 0x0F));
    return uint8_t(high | (p & 0x3F));
}

static bool displayOn() {
    return !(Seq[SeqClocking] & 0x20) && (AttrIndex & 0x20);
}

static uint16_t displayStart() {
    return uint16_t(Crtc[0x0C] << 8 | Crtc[0x0D]);
}

static uint8_t pixelAt(uint16_t offset, int bit) {
    return uint8_t(((Plane[0][offset] >> bit) & 1) | ((Plane[1][offset] >> bit) & 1) << 1 |
                   ((Plane[2][offset] >> bit) & 1) << 2 | ((Plane[3][offset] >> bit) & 1) << 3);
}

// Text mode 3 as colour indices: each cell's glyph in its foreground colour over its
// background (blinking characters shown, no cursor), the border below the 400 lines.
static void textIndices(uint8_t* indices) {
    bool blink = Attr[AttrModeControl] & 0x08;
    uint16_t start = displayStart();
    for (int row = 0; row < 25; row++)
        for (int col = 0; col < 80; col++) {
            const uint8_t* c = pcMemory(0xB800, uint16_t(2 * (start + row * 80 + col)));
            uint8_t fg = c[1] & 0x0F, bg = c[1] >> 4;
            if (blink) bg &= 7;
            for (int i = 0; i < 16; i++) {
                uint8_t bits = Font[c[0] * 16 + i];
                uint8_t* out = indices + (row * 16 + i) * 640 + col * 8;
                for (int b = 0; b < 8; b++)
                    out[b] = (bits & (0x80 >> b)) ? fg : bg;
            }
        }
    memset(indices + 400 * 640, Attr[AttrOverscan] & 0x0F, 80 * 640);
}

bool vgaIndices(uint8_t* indices) {
    if (Mode == 0x03) {
        textIndices(indices);
        return true;
    }
    if (Mode != 0x12) return false;
    uint16_t start = displayStart();
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint16_t offset = uint16_t(start + y * 80 + x / 8);
            indices[y * 640 + x] = attributeOutput(pixelAt(offset, 7 - (x & 7))) & 0x0F;
        }
    return true;
}

static void renderText(uint32_t* argb) {
    uint32_t colour[16];
    for (int i = 0; i < 16; i++)
        colour[i] = dacColour(attributeOutput(uint8_t(i)));
    uint32_t border = dacColour(Attr[AttrOverscan]);
    uint64_t frame = pcNow() * 60 / 1000000000u;
    bool blinkShown = (frame / 16) % 2 == 0; // characters blink at 32 frames a cycle
    bool cursorShown = (frame / 8) % 2 == 0; // the cursor at 16
    bool blink = Attr[AttrModeControl] & 0x08;
    uint16_t start = displayStart();
    uint16_t cursor = uint16_t((Crtc[0x0E] << 8 | Crtc[0x0F]) - start);
    int cursorFirst = Crtc[0x0A] & 0x1F, cursorLast = Crtc[0x0B] & 0x1F;
    bool cursorOn = !(Crtc[0x0A] & 0x20);
    for (int row = 0; row < 25; row++)
        for (int col = 0; col < 80; col++) {
            uint16_t cell = uint16_t(row * 80 + col);
            const uint8_t* c = pcMemory(0xB800, uint16_t(2 * (start + cell)));
            uint8_t ch = c[0], at = c[1];
            uint8_t fg = at & 0x0F, bg = at >> 4;
            if (blink) {
                bg &= 7;
                if ((at & 0x80) && !blinkShown) fg = bg;
            }
            for (int i = 0; i < 16; i++) {
                uint8_t bits = Font[ch * 16 + i];
                if (cursorOn && cursorShown && cell == cursor && i >= cursorFirst &&
                    i <= cursorLast)
                    bits = 0xFF;
                uint32_t* out = argb + (row * 16 + i) * 640 + col * 8;
                for (int b = 0; b < 8; b++)
                    out[b] = (bits & (0x80 >> b)) ? colour[fg] : colour[bg];
            }
        }
    for (int i = 400 * 640; i < 480 * 640; i++)
        argb[i] = border;
}

void vgaRender(uint32_t* argb) {
    if (!displayOn()) {
        for (int i = 0; i < 640 * 480; i++)
            argb[i] = 0xFF000000u;
        return;
    }
    if (Mode != 0x12) {
        renderText(argb);
        return;
    }
    uint32_t colour[16];
    for (int i = 0; i < 16; i++)
        colour[i] = dacColour(attributeOutput(uint8_t(i)));
    uint16_t start = displayStart();
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            uint16_t offset = uint16_t(start + y * 80 + x / 8);
            argb[y * 640 + x] = colour[pixelAt(offset, 7 - (x & 7))];
        }
}
