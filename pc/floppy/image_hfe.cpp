// HFE files, the bit streams a floppy drive emulator plays back: a 512-byte header ("HXCPICFE",
// revision 0, cylinders, sides, encoding, bit rate in kbit/s, rpm, interface mode, the block of
// the track list), the track list (per cylinder the block its data starts at and its length in
// bytes, both sides together), and each cylinder's cells in 512-byte blocks, 256 bytes of side 0
// then 256 of side 1, the first cell in each byte's lowest bit. An FM cell is two cells of the
// bit rate, so the rate is the same number as for MFM at that density.
//
// Version 3 ("HXCHFEV3") adds opcodes in the stream (bytes F0h-F4h, bit-reversed like the
// cells): no-op, the index, a new bit rate, a byte of which only some bits count, and random
// (weak) bits. They are read; files are written as version 1.
#include "pc/floppy/floppy.h"

#include <algorithm>
#include <cstring>

static uint8_t Reversed[256];
static uint16_t Spread[256]; // eight FM cells as sixteen cells of twice the rate
static uint8_t Merged[256];  // eight cells as four FM cells, each with its flux in either half

static void tablesInit() {
    if (Reversed[1]) return;
    for (int v = 0; v < 256; v++) {
        uint8_t r = 0, m = 0;
        uint16_t s = 0;
        for (int b = 0; b < 8; b++) {
            if (v & (1 << b)) r = uint8_t(r | (0x80 >> b));
            if (v & (0x80 >> b)) s = uint16_t(s | (0x8000 >> (2 * b)));
        }
        for (int b = 0; b < 4; b++)
            if (v & (0xC0 >> (2 * b))) m = uint8_t(m | (0x8 >> b));
        Spread[v] = s;
        Merged[v] = m;
        Reversed[v] = r;
    }
}

static uint16_t word(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

enum { HfeMfm = 0, HfeFm = 2 };

// The drive speed of a track whose revolution holds this many cells at this rate.
static uint16_t rpmFor(uint32_t rateKbps, uint32_t cellsPerSide) {
    double rpm =
        double(rateKbps) * 1000.0 * 2.0 * 60.0 / double(std::max<uint32_t>(cellsPerSide, 1));
    return rpm > 330 ? 360 : 300;
}

// The nearest of the data rates the controller knows.
static uint16_t standardRate(uint32_t kbps) {
    static const uint16_t rates[] = {250, 300, 500, 1000};
    uint16_t best = 250;
    for (uint16_t r : rates)
        if (std::abs(int(r) - int(kbps)) < std::abs(int(best) - int(kbps))) best = r;
    return best;
}

// FM cells from cells of twice their rate: each FM cell has its flux in one of its two halves.
static void halveCells(const TrackCells& in, TrackCells& out) {
    out.count = in.count / 2;
    out.bits.assign(out.count / 8 + 1, 0);
    const size_t inBytes = std::min(in.bits.size(), size_t(in.count + 7) / 8);
    for (size_t j = 0; 2 * j < inBytes; j++) {
        uint8_t high = Merged[in.bits[2 * j]];
        uint8_t low = 2 * j + 1 < inBytes ? Merged[in.bits[2 * j + 1]] : 0;
        out.bits[j] = uint8_t(high << 4 | low);
    }
    // nothing past the last cell (the source's last byte may hold more than its cells)
    if (out.count % 8) out.bits[out.count / 8] &= uint8_t(0xFF00 >> (out.count % 8));
    std::fill(out.bits.begin() + (out.count + 7) / 8, out.bits.end(), 0);
}

bool imageReadHfe(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why) {
    tablesInit();
    const size_t size = bytes.size();
    if (size < 512 ||
        (memcmp(bytes.data(), "HXCPICFE", 8) != 0 && memcmp(bytes.data(), "HXCHFEV3", 8) != 0)) {
        why = "no HFE header";
        return false;
    }
    const bool v3 = bytes[7] == '3';
    const uint8_t cylinders = bytes[9], sides = bytes[10];
    const uint16_t bitRate = word(bytes, 12);
    const size_t list = size_t(word(bytes, 18)) * 512;
    if (bytes[8] != 0) {
        why = "header revision " + std::to_string(bytes[8]) + " is not 0";
        return false;
    }
    if (sides < 1 || sides > 2) {
        why = std::to_string(sides) + " sides";
        return false;
    }
    if (cylinders > DisketteMaxCylinders) {
        why = std::to_string(cylinders) + " cylinders are more than a diskette has";
        return false;
    }
    if (list + 4u * cylinders > size) {
        why = "the track list lies beyond the end of the file";
        return false;
    }
    const uint16_t rate = standardRate(bitRate ? bitRate : 250);
    for (int c = 0; c < cylinders; c++) {
        size_t at = size_t(word(bytes, list + 4 * c)) * 512;
        size_t length = word(bytes, list + 4 * c + 2);
        if (at + length > size || at < 512) {
            why = "cylinder " + std::to_string(c) + "'s track lies beyond the end of the file";
            return false;
        }
        for (int h = 0; h < sides; h++) {
            // side h's bytes of this cylinder, reversed into first-cell-high order
            TrackCells cells;
            std::vector<uint8_t> stream(length / 2);
            size_t kept = 0;
            for (size_t k0 = 0; k0 < stream.size(); k0 += 256) {
                // this side's part of one block, as much of it as the file holds
                size_t p = at + (k0 / 256) * 512 + size_t(h) * 256;
                size_t n = std::min<size_t>(256, stream.size() - k0);
                n = p < size ? std::min(n, size - p) : 0;
                for (size_t k = 0; k < n; k++)
                    stream[k0 + k] = Reversed[bytes[p + k]];
                kept = k0 + n;
                if (n < 256) break;
            }
            stream.resize(kept);
            uint32_t indexAt = 0;
            if (v3) {
                // The opcodes out, the cells kept: a byte after SKIPBITS gives only its last n.
                std::vector<uint8_t> bits;
                uint32_t n = 0;
                auto push = [&](uint8_t v, int count) {
                    for (int b = 0; b < count; b++, n++) {
                        if ((n >> 3) >= bits.size()) bits.push_back(0);
                        if (v & (0x80 >> b)) bits[n >> 3] |= uint8_t(0x80 >> (n & 7));
                    }
                };
                for (size_t k = 0; k < stream.size(); k++) {
                    uint8_t v = stream[k];
                    if ((v & 0xF0) != 0xF0) {
                        push(v, 8);
                        continue;
                    }
                    switch (v) {
                    case 0xF0: break;              // no-op
                    case 0xF1: indexAt = n; break; // the index
                    case 0xF2: k++; break;         // a new bit rate for what follows
                    case 0xF3:                     // only the last bits of the next byte
                        if (k + 2 < stream.size()) {
                            int keep = stream[k + 1] & 7;
                            push(uint8_t(stream[k + 2] << (8 - keep)), keep);
                        }
                        k += 2;
                        break;
                    case 0xF4: push(0, 8); break; // weak bits: no flux the PLL could lock on
                    default:
                        why = "unknown HFE opcode " + std::to_string(v) + " on cylinder " +
                              std::to_string(c);
                        return false;
                    }
                }
                cells.count = n;
                cells.bits = bits;
            } else {
                cells.bits = stream;
                cells.count = uint32_t(stream.size() * 8);
            }
            // cells before the index go round to the end
            if (indexAt && indexAt < cells.count) {
                TrackCells turned;
                turned.count = cells.count;
                turned.bits.assign(cells.bits.size() + 1, 0);
                for (uint32_t i = 0; i < cells.count; i++) {
                    uint32_t from = (i + indexAt) % cells.count;
                    if ((cells.bits[from >> 3] >> (7 - (from & 7))) & 1)
                        turned.bits[i >> 3] |= uint8_t(0x80 >> (i & 7));
                }
                cells = turned;
            }
            Track& t = diskette.tracks[c][h];
            t.rateKbps = rate;
            t.rpm = rpmFor(rate, cells.count);
            if (!trackDecodeCells(cells, true, t)) {
                TrackCells fm;
                halveCells(cells, fm);
                trackDecodeCells(fm, false, t);
                t.mfm = !t.formatted ? bytes[11] != HfeFm : false;
            }
        }
    }
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++)
            if (c >= cylinders || h >= sides) {
                diskette.tracks[c][h].rateKbps = rate;
                diskette.tracks[c][h].rpm = diskette.tracks[0][0].rpm;
            }
    diskette.fileFormat = DisketteHfe;
    return true;
}

// The cells of a track in HFE's terms: FM cells doubled, a blank track without flux.
static void hfeCells(const Track& t, uint32_t minCells, TrackCells& out) {
    if (!t.formatted) {
        out.count = minCells;
        out.bits.assign(minCells / 8 + 1, 0);
        return;
    }
    if (t.mfm) {
        trackEncodeCells(t, minCells, out);
        return;
    }
    TrackCells fm;
    trackEncodeCells(t, (minCells + 1) / 2, fm);
    out.count = fm.count * 2;
    out.bits.assign(out.count / 8 + 1, 0);
    const uint32_t whole = fm.count / 8;
    for (uint32_t j = 0; j < whole; j++) {
        uint16_t w = Spread[fm.bits[j]];
        out.bits[2 * j] = uint8_t(w >> 8);
        out.bits[2 * j + 1] = uint8_t(w);
    }
    // the cells of a last byte that is not whole, without what lies past them
    if (fm.count % 8) {
        uint16_t w = Spread[fm.bits[whole] & uint8_t(0xFF00 >> (fm.count % 8))];
        out.bits[2 * whole] = uint8_t(w >> 8);
        if (2 * whole + 1 < out.bits.size()) out.bits[2 * whole + 1] = uint8_t(w);
    }
}

bool imageHfeBytes(const Diskette& d, std::vector<uint8_t>& out, std::string& why) {
    tablesInit();
    int cylinders = 0, sides = 1;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++)
            if (d.tracks[c][h].formatted) {
                cylinders = c + 1;
                if (h == 1) sides = 2;
            }
    if (cylinders == 0) {
        why = "it is not formatted";
        return false;
    }
    const Track& first = d.tracks[0][0].formatted ? d.tracks[0][0] : d.tracks[0][1];
    // One bit rate and speed for the whole file: a track at another is not carried.
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < sides; h++) {
            const Track& t = d.tracks[c][h];
            if (t.formatted && (t.rateKbps != first.rateKbps || t.rpm != first.rpm)) {
                why = "cylinder " + std::to_string(c) + " side " + std::to_string(h) +
                      " is recorded at another rate than the rest";
                return false;
            }
        }
    Track model = first;
    model.mfm = true;
    const uint32_t nominal = trackCellCount(model);
    out.assign(1024, 0xFF);
    memcpy(out.data(), "HXCPICFE", 8);
    out[8] = 0;
    out[9] = uint8_t(cylinders);
    out[10] = uint8_t(sides);
    out[11] = first.mfm ? HfeMfm : HfeFm;
    out[12] = uint8_t(first.rateKbps);
    out[13] = uint8_t(first.rateKbps >> 8);
    out[14] = uint8_t(first.rpm);
    out[15] = uint8_t(first.rpm >> 8);
    out[16] = first.rateKbps >= 1000 ? 8 : first.rateKbps >= 500 ? 1 : 0; // IBM PC ED/HD/DD
    out[17] = 1;
    out[18] = 1; // the track list in block 1
    out[19] = 0;
    // bytes 20 on: write allowed, single step, no other encoding on track 0 (all FFh)
    std::fill(out.begin() + 512, out.end(), 0);
    size_t block = 2;
    for (int c = 0; c < cylinders; c++) {
        TrackCells cells[2];
        uint32_t need = nominal;
        for (int h = 0; h < sides; h++) {
            hfeCells(d.tracks[c][h], nominal, cells[h]);
            need = std::max(need, cells[h].count);
        }
        for (int h = 0; h < sides; h++)
            if (cells[h].count < need) hfeCells(d.tracks[c][h], need, cells[h]);
        const uint32_t sideBytes = (need + 7) / 8;
        const uint32_t length = sideBytes * 2;
        if (length > 0xFFFF) {
            why = "cylinder " + std::to_string(c) + " is longer than an HFE track can be";
            return false;
        }
        out[512 + 4 * c] = uint8_t(block);
        out[512 + 4 * c + 1] = uint8_t(block >> 8);
        out[512 + 4 * c + 2] = uint8_t(length);
        out[512 + 4 * c + 3] = uint8_t(length >> 8);
        size_t blocks = (length + 511) / 512;
        size_t at = block * 512;
        out.resize(at + blocks * 512, 0);
        for (int h = 0; h < 2; h++) {
            // a single-sided file repeats side 0 in side 1's half, as other writers do
            const TrackCells& src = cells[h < sides ? h : 0];
            // past the cells the blocks stay zero, no flux
            const uint32_t have = uint32_t(std::min<size_t>(sideBytes, src.bits.size()));
            for (uint32_t k0 = 0; k0 < have; k0 += 256) {
                const uint32_t n = std::min<uint32_t>(256, have - k0);
                const uint8_t* from = &src.bits[k0];
                uint8_t* to = &out[at + (k0 / 256) * 512 + size_t(h) * 256];
                for (uint32_t k = 0; k < n; k++)
                    to[k] = Reversed[from[k]];
            }
        }
        block += blocks;
        if (block > 0xFFFF) {
            why = "the file grows beyond what HFE's track list can point to";
            return false;
        }
    }
    return true;
}
