// The track model: a track's sector records laid out as the controller writes a formatted
// track (gap 4a, the index mark, gap 1, then per sector the ID field, gap 2, the data field and
// gap 3, each field behind its sync and address mark and closed by its CRC), encoded in MFM or
// FM bit cells, and read back from cells or flux transitions by a software PLL.
#include "pc/floppy/floppy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static uint16_t CrcTable[256];

static void crcInit() {
    if (CrcTable[1]) return;
    for (int i = 0; i < 256; i++) {
        uint16_t c = uint16_t(i << 8);
        for (int k = 0; k < 8; k++)
            c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        CrcTable[i] = c;
    }
}

uint16_t crcCcitt(uint16_t crc, const uint8_t* data, size_t size) {
    crcInit();
    for (size_t i = 0; i < size; i++)
        crc = uint16_t((crc << 8) ^ CrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

uint32_t trackCellCount(const Track& track) {
    return trackBytes(track.rateKbps, track.rpm, track.mfm) * 16;
}

// --- encoding --------------------------------------------------------------------------------

static void put(TrackBytes& out, uint8_t value, uint32_t count, uint8_t mark = 0) {
    out.data.insert(out.data.end(), count, value);
    out.mark.insert(out.mark.end(), count, mark);
}

static void putCrc(TrackBytes& out, uint16_t crc) {
    put(out, uint8_t(crc >> 8), 1);
    put(out, uint8_t(crc), 1);
}

static const uint8_t A1[3] = {0xA1, 0xA1, 0xA1};

// An address mark with its sync and the CRC preset the mark leaves: MFM counts the three A1s.
static uint16_t putMark(TrackBytes& out, bool mfm, uint8_t mark) {
    put(out, 0x00, mfm ? 12 : 6);
    uint16_t crc = 0xFFFF;
    if (mfm) {
        put(out, 0xA1, 3, 1);
        crc = crcCcitt(crc, A1, 3);
        put(out, mark, 1);
    } else {
        put(out, mark, 1, 1);
    }
    return crcCcitt(crc, &mark, 1);
}

void trackEncodeBytes(const Track& t, uint32_t minBytes, TrackBytes& out) {
    out.data.clear();
    out.mark.clear();
    out.idMarks.clear();
    const bool mfm = t.mfm;
    const uint8_t gap = mfm ? 0x4E : 0xFF;
    const uint32_t length = std::max(minBytes, trackBytes(t.rateKbps, t.rpm, mfm));
    out.data.reserve(length);
    out.mark.reserve(length);
    // gap 4a, the index mark, gap 1
    put(out, gap, mfm ? 80 : 40);
    put(out, 0x00, mfm ? 12 : 6);
    if (mfm) {
        put(out, 0xC2, 3, 1);
        put(out, 0xFC, 1);
    } else {
        put(out, 0xFC, 1, 1);
    }
    put(out, gap, mfm ? 50 : 26);
    for (const SectorRecord& s : t.sectors) {
        // gap 3 of the sector before, up to where this one was laid
        if (out.data.size() < s.position) put(out, gap, uint32_t(s.position - out.data.size()));
        uint16_t crc = putMark(out, mfm, 0xFE);
        out.idMarks.push_back(uint32_t(out.data.size() - 1));
        const uint8_t id[4] = {s.c, s.h, s.r, s.n};
        for (uint8_t b : id)
            put(out, b, 1);
        crc = crcCcitt(crc, id, 4);
        putCrc(out, s.idCrcError ? uint16_t(crc ^ 0xFFFF) : crc);
        if (s.noData) continue;
        put(out, gap, mfm ? 22 : 11);
        crc = putMark(out, mfm, s.deleted ? 0xF8 : 0xFB);
        const uint32_t size = 128u << (s.n & 7);
        size_t at = out.data.size();
        put(out, 0, size);
        memcpy(&out.data[at], s.data.data(), std::min<size_t>(size, s.data.size()));
        crc = crcCcitt(crc, &out.data[at], size);
        putCrc(out, s.dataCrcError ? uint16_t(crc ^ 0xFFFF) : crc);
    }
    if (out.data.size() < length) put(out, gap, uint32_t(length - out.data.size()));
}

// MFM cells of a byte after a given last data bit: a clock cell is set between two zeros.
static uint16_t MfmCells[2][256];
static uint16_t FmCells[256];
static uint8_t OddCells[256]; // the four data cells of eight cells

static void cellTablesInit() {
    if (MfmCells[0][1]) return;
    for (int prev = 0; prev < 2; prev++)
        for (int v = 0; v < 256; v++) {
            uint16_t w = 0;
            int last = prev;
            for (int b = 7; b >= 0; b--) {
                int bit = (v >> b) & 1;
                int clock = !last && !bit;
                w = uint16_t((w << 2) | (clock << 1) | bit);
                last = bit;
            }
            MfmCells[prev][v] = w;
        }
    for (int v = 0; v < 256; v++) {
        uint16_t w = 0;
        for (int b = 7; b >= 0; b--)
            w = uint16_t((w << 2) | 2 | ((v >> b) & 1));
        FmCells[v] = w;
        uint8_t d = 0;
        for (int b = 3; b >= 0; b--)
            d = uint8_t((d << 1) | ((v >> (2 * b)) & 1));
        OddCells[v] = d;
    }
}

static uint16_t fmMarkCells(uint8_t clock, uint8_t data) {
    uint16_t w = 0;
    for (int b = 7; b >= 0; b--)
        w = uint16_t((w << 2) | (((clock >> b) & 1) << 1) | ((data >> b) & 1));
    return w;
}

void trackEncodeCells(const Track& t, uint32_t minCells, TrackCells& out) {
    cellTablesInit();
    TrackBytes bytes;
    trackEncodeBytes(t, (minCells + 15) / 16, bytes);
    const size_t n = bytes.data.size();
    out.count = uint32_t(n * 16);
    out.bits.assign(n * 2, 0);
    int last = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t v = bytes.data[i];
        uint16_t w;
        if (t.mfm) {
            if (bytes.mark[i])
                w = v == 0xC2 ? 0x5224 : 0x4489; // the missing clock of the sync
            else
                w = MfmCells[last][v];
            last = v & 1;
        } else {
            w = bytes.mark[i] ? fmMarkCells(v == 0xFC ? 0xD7 : 0xC7, v) : FmCells[v];
        }
        out.bits[2 * i] = uint8_t(w >> 8);
        out.bits[2 * i + 1] = uint8_t(w);
    }
}

// --- decoding --------------------------------------------------------------------------------

struct MarkAt {
    uint32_t at;  // where the mark byte starts, in cells (or bytes)
    uint8_t type; // FEh an ID, FBh/FAh data, F8h/F9h deleted data
};

static bool isDataMark(uint8_t m) {
    return m == 0xFB || m == 0xFA || m == 0xF8 || m == 0xF9;
}

// Pairs each ID with the data field that follows it closely enough for the controller to take
// it, reads their fields through read(mark, k) (the k-th byte after the mark) and places the
// sectors. byteOf turns a mark's place into bytes from the index.
template <class Read, class ByteOf>
static void assemble(const std::vector<MarkAt>& marks, bool mfm, Read read, ByteOf byteOf,
                     uint32_t trackLength, Track& t) {
    t.sectors.clear();
    t.mfm = mfm;
    const uint16_t preset = mfm ? crcCcitt(0xFFFF, A1, 3) : 0xFFFF;
    // from the ID mark to its data mark: the ID's rest, gap 2 and the sync, with some slack
    const uint32_t reach = mfm ? 7 + 22 + 15 + 20 : 7 + 11 + 6 + 12;
    std::vector<uint8_t> buffer;
    for (size_t k = 0; k < marks.size(); k++) {
        if (marks[k].type != 0xFE) continue;
        SectorRecord s;
        uint8_t field[7] = {0xFE};
        for (int i = 1; i < 7; i++)
            field[i] = read(marks[k], i);
        s.c = field[1];
        s.h = field[2];
        s.r = field[3];
        s.n = field[4];
        uint16_t crc = crcCcitt(preset, field, 5);
        s.idCrcError = crc != uint16_t(field[5] << 8 | field[6]);
        uint32_t idByte = byteOf(marks[k]);
        uint32_t lead = mfm ? 15 : 6;
        s.position = idByte >= lead ? idByte - lead : 0;
        s.noData = true;
        // a data field longer than the whole track cannot have been written on it
        if (k + 1 < marks.size() && isDataMark(marks[k + 1].type) &&
            byteOf(marks[k + 1]) - idByte <= reach && (128u << (s.n & 7)) + 3 <= trackLength) {
            const MarkAt& d = marks[k + 1];
            const uint32_t size = 128u << (s.n & 7);
            buffer.resize(size + 3);
            buffer[0] = d.type;
            for (uint32_t i = 1; i < size + 3; i++)
                buffer[i] = read(d, i);
            uint16_t dataCrc = crcCcitt(preset, buffer.data(), size + 1);
            s.noData = false;
            s.deleted = d.type == 0xF8 || d.type == 0xF9;
            s.dataCrcError = dataCrc != uint16_t(buffer[size + 1] << 8 | buffer[size + 2]);
            s.data.assign(buffer.begin() + 1, buffer.begin() + 1 + size);
        }
        t.sectors.push_back(std::move(s));
    }
    // The gap the track was formatted with, from the spacing of its first two sectors.
    if (t.sectors.size() >= 2) {
        const SectorRecord& a = t.sectors[0];
        uint32_t span =
            sectorIdBytes(mfm) + sectorDataLeadBytes(mfm) + (128u << (a.n & 7)) + SectorCrcBytes;
        uint32_t step = t.sectors[1].position - a.position;
        if (t.sectors[1].position > a.position && step > span && step - span < 256)
            t.gap3 = uint8_t(step - span);
    }
    t.formatted = !t.sectors.empty();
}

static inline uint32_t cellAt(const uint8_t* bits, uint32_t i) {
    return (bits[i >> 3] >> (7 - (i & 7))) & 1;
}

// Sixteen cells from cell i on, round the track past the index.
static inline uint16_t cellWord(const TrackCells& c, uint32_t i) {
    uint32_t w = 0;
    if (i + 16 <= c.count && (i >> 3) + 3 <= c.bits.size()) {
        const uint8_t* p = &c.bits[i >> 3];
        w = (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) >> (8 - (i & 7));
        return uint16_t(w);
    }
    for (int k = 0; k < 16; k++)
        w = (w << 1) | cellAt(c.bits.data(), (i + uint32_t(k)) % c.count);
    return uint16_t(w);
}

static inline uint8_t dataOf(uint16_t w) {
    return uint8_t(OddCells[w >> 8] << 4 | OddCells[w & 0xFF]);
}

static inline uint8_t clockOf(uint16_t w) {
    return dataOf(uint16_t(w >> 1));
}

// The bytes that some window of sixteen cells a mark starts with holds whole, at any of its
// eight places: MFM's sync word, FM's mark bytes with their missing clocks. A byte of the
// track that is none of them cannot be inside a mark's first sixteen cells.
static bool MarkBytes[2][256];

static void markBytesInit() {
    if (MarkBytes[1][0x44]) return;
    for (uint32_t w = 0; w < 0x10000; w++) {
        for (int mfm = 0; mfm < 2; mfm++) {
            bool mark;
            if (mfm) {
                mark = w == 0x4489;
            } else {
                uint8_t m = dataOf(uint16_t(w));
                mark = (w & 0xF000) == 0xF000 && clockOf(uint16_t(w)) == 0xC7 &&
                       (m == 0xFE || isDataMark(m));
            }
            if (!mark) continue;
            for (int place = 0; place < 8; place++)
                MarkBytes[mfm][(w >> (8 - place)) & 0xFF] = true;
        }
    }
}

bool trackDecodeCells(const TrackCells& cells, bool mfm, Track& t) {
    cellTablesInit();
    markBytesInit();
    std::vector<MarkAt> marks;
    t.sectors.clear();
    t.formatted = false;
    t.mfm = mfm;
    if (cells.count < 64 || cells.bits.size() * 8 < cells.count) return false;
    uint32_t w = 0;
    const uint8_t* bits = cells.bits.data();
    const bool* markByte = MarkBytes[mfm ? 1 : 0];
    uint32_t realFrom = 0; // w holds the track's cells from here on (after syncs it starts again)
    for (uint32_t i = 0; i < cells.count; i++) {
        // At a byte's start: each window that ends in the next eight cells holds the byte just
        // passed whole, so where that byte is no part of a mark, none of them is one; take the
        // eight cells at once.
        if ((i & 7) == 0 && i >= realFrom + 8 && i + 8 <= cells.count &&
            !markByte[bits[(i >> 3) - 1]]) {
            w = (w << 8 | bits[i >> 3]) & 0xFFFF;
            i += 7;
            continue;
        }
        w = (w << 1 | cellAt(bits, i)) & 0xFFFF;
        if (i < 15) continue;
        uint32_t start = i - 15;
        if (mfm) {
            if (w != 0x4489) continue;
            uint32_t p = start + 16;
            int syncs = 1;
            while (syncs < 64 && cellWord(cells, p) == 0x4489) {
                p += 16;
                syncs++;
            }
            uint8_t m = dataOf(cellWord(cells, p));
            if (syncs >= 3 && (m == 0xFE || isDataMark(m))) marks.push_back({p, m});
            // go on after the syncs (the mark may be where the next field's syncs begin)
            if (p - 1 > i) {
                i = p - 1;
                w = 0;
                realFrom = p;
            }
        } else {
            if ((w & 0xF000) != 0xF000 || clockOf(uint16_t(w)) != 0xC7) continue;
            uint8_t m = dataOf(uint16_t(w));
            if (m == 0xFE || isDataMark(m)) marks.push_back({start, m});
        }
    }
    auto read = [&](const MarkAt& m, int k) {
        return dataOf(cellWord(cells, m.at + 16u * uint32_t(k)));
    };
    auto byteOf = [](const MarkAt& m) { return (m.at + 8) / 16; };
    assemble(marks, mfm, read, byteOf, cells.count / 16, t);
    return !marks.empty();
}

bool trackDecodeBytes(const uint8_t* data, uint32_t size, uint32_t step,
                      const std::vector<uint32_t>& idMarks, bool mfm, Track& t) {
    std::vector<MarkAt> marks;
    t.sectors.clear();
    t.formatted = false;
    t.mfm = mfm;
    if (size == 0 || step == 0) return false;
    auto byteAt = [&](uint32_t at) { return data[at % size]; };
    std::vector<uint32_t> ids = idMarks;
    std::sort(ids.begin(), ids.end());
    for (size_t k = 0; k < ids.size(); k++) {
        uint32_t at = ids[k];
        if (at >= size || data[at] != 0xFE) continue;
        marks.push_back({at, 0xFE});
        // its data mark: after the ID's rest and the gap, behind a sync (MFM: A1 A1 A1)
        uint32_t end = at + step * (mfm ? 7 + 22 + 15 + 20 : 7 + 11 + 6 + 12);
        if (k + 1 < ids.size()) end = std::min(end, ids[k + 1]);
        for (uint32_t p = at + 7 * step; p < end && p < size; p += step) {
            if (!isDataMark(data[p])) continue;
            bool synced = mfm ? p >= 3 * step && byteAt(p - step) == 0xA1 &&
                                    byteAt(p - 2 * step) == 0xA1 && byteAt(p - 3 * step) == 0xA1
                              : p >= step && byteAt(p - step) == 0x00;
            if (!synced) continue;
            marks.push_back({p, data[p]});
            break;
        }
    }
    auto read = [&](const MarkAt& m, int k) { return byteAt(m.at + step * uint32_t(k)); };
    auto byteOf = [&](const MarkAt& m) { return m.at / step; };
    assemble(marks, mfm, read, byteOf, size / step, t);
    return !marks.empty();
}

// --- the PLL ---------------------------------------------------------------------------------

void trackFluxToCells(const uint32_t* deltas, size_t count, double cellTime, TrackCells& out) {
    double total = 0;
    for (size_t i = 0; i < count; i++)
        total += deltas[i];
    // room for the drive running slow by a good margin, but no more than a few revolutions
    // of the fastest track hold (a flux file's times may claim anything)
    size_t room = size_t(std::min(total / cellTime * 1.25, double(1u << 23))) + 64;
    out.bits.assign(room / 8 + 1, 0);
    out.count = 0;
    double period = cellTime, carry = 0;
    const double low = cellTime * 0.85, high = cellTime * 1.15;
    // the frequency follows slowly (by 6 % of the error a cell), the phase by about two thirds
    static const double Follow[17] = {0,     0.06,      0.03,      0.02,     0.015,  0.012,
                                      0.01,  0.06 / 7,  0.0075,    0.06 / 9, 0.006,  0.06 / 11,
                                      0.005, 0.06 / 13, 0.06 / 14, 0.004,    0.00375};
    uint64_t at = 0;
    for (size_t i = 0; i < count; i++) {
        double x = double(deltas[i]) + carry;
        // the number of cells to this transition: x rounded to whole periods (no division,
        // as it is nearly always two to four)
        uint64_t n = 1;
        double edge = period * 1.5;
        while (x >= edge && n <= 16) {
            edge += period;
            n++;
        }
        // a long stretch without flux (unformatted, or damaged) says nothing about the clock
        if (n > 16) {
            n = uint64_t(x / period + 0.5);
            at += n;
            carry = 0;
            if (at > room) break;
            out.bits[(at - 1) >> 3] |= uint8_t(0x80 >> ((at - 1) & 7));
            continue;
        }
        double error = x - double(n) * period;
        period += error * Follow[n];
        if (period < low) period = low;
        if (period > high) period = high;
        carry = error * 0.35;
        at += n;
        if (at > room) break;
        out.bits[(at - 1) >> 3] |= uint8_t(0x80 >> ((at - 1) & 7));
    }
    out.count = uint32_t(std::min<uint64_t>(at, room));
}
