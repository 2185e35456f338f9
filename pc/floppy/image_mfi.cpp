// MFI files, flux as it lies on the disk: a header ("MAMEFLOPPYIMAGE\0", or "MESSFLOPPYIMAGE\0"
// for the first version; cylinders, with the track resolution in the top bits; heads; form
// factor "35  " or "525 "; variant "DSHD" ...), one entry a track (offset, compressed size,
// uncompressed size, write splice), and each track a zlib stream of 32-bit words: the top four
// bits a kind, the rest a time in 1/200,000,000 of a revolution. In the second version the
// time is the distance from the word before and kind 0 a flux transition; in the first it is
// where a stretch of one magnetic level (A or B) begins, and a flux transition is where the
// level changes. Both also mark stretches without flux (N) and damaged ones (D).
//
// Reading runs the PLL over each track's flux; writing places a transition in the middle of
// each cell that has one, at the track's own rate and rotation.
#include "pc/floppy/floppy.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

static const uint32_t Revolution = 200000000;
static const uint32_t TimeMask = 0x0FFFFFFF;

static uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}

// What the variant says of the drive: the rate of its tracks and its speed.
static void variantRate(const uint8_t* formFactor, const uint8_t* variant, uint16_t& rate,
                        uint16_t& rpm) {
    bool fiveInch = memcmp(formFactor, "525 ", 4) == 0 || memcmp(formFactor, "8   ", 4) == 0;
    rate = 250;
    rpm = 300;
    if (memcmp(variant + 2, "HD", 2) == 0) {
        rate = 500;
        rpm = fiveInch ? 360 : 300;
    } else if (memcmp(variant + 2, "ED", 2) == 0) {
        rate = 1000;
    }
}

// Cells per revolution of the standard rates and speeds, to match a track's flux against.
struct Density {
    uint16_t rate, rpm;
};
static const Density Densities[] = {{250, 300}, {300, 360}, {250, 360},
                                    {500, 360}, {500, 300}, {1000, 300}};

static uint32_t cellsOf(uint16_t rate, uint16_t rpm) {
    return uint32_t(uint64_t(rate) * 1000u * 60u * 2u / rpm);
}

bool imageReadMfi(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why) {
    const size_t size = bytes.size();
    bool v2 = size >= 16 && memcmp(bytes.data(), "MAMEFLOPPYIMAGE", 16) == 0;
    bool v1 = size >= 16 && memcmp(bytes.data(), "MESSFLOPPYIMAGE", 16) == 0;
    if (!v1 && !v2) {
        why = "no MFI header";
        return false;
    }
    if (size < 32) {
        why = "the header is cut short";
        return false;
    }
    uint32_t cylinderWord = get32(bytes, 16), heads = get32(bytes, 20);
    uint32_t resolution = cylinderWord >> 30, cylinders = cylinderWord & 0x3FFFFFFF;
    if (cylinders > DisketteMaxCylinders || heads < 1 || heads > 2) {
        why = std::to_string(cylinders) + " cylinders and " + std::to_string(heads) +
              " heads are no diskette";
        return false;
    }
    uint16_t variantKbps, variantRpm;
    variantRate(&bytes[24], &bytes[28], variantKbps, variantRpm);
    const size_t entries = size_t(cylinders << resolution) * heads;
    if (32 + 16 * entries > size) {
        why = "the track table is cut short";
        return false;
    }
    std::vector<uint8_t> raw;
    std::vector<uint32_t> deltas;
    for (uint32_t c = 0; c < cylinders; c++)
        for (uint32_t h = 0; h < heads; h++) {
            Track& t = diskette.tracks[c][h];
            t.rateKbps = variantKbps;
            t.rpm = variantRpm;
            size_t e = 32 + 16 * (size_t(c << resolution) * heads + h);
            uint32_t offset = get32(bytes, e), packed = get32(bytes, e + 4),
                     unpacked = get32(bytes, e + 8);
            if (packed == 0 || unpacked == 0) continue; // unformatted
            std::string where = "cylinder " + std::to_string(c) + " side " + std::to_string(h);
            if (offset > size || packed > size - offset || unpacked % 4 || unpacked > (64u << 20)) {
                why = where + ": its entry points outside the file";
                return false;
            }
            raw.resize(unpacked);
            uLongf got = unpacked;
            if (uncompress(raw.data(), &got, &bytes[offset], packed) != Z_OK || got != unpacked) {
                why = where + ": its flux does not decompress";
                return false;
            }
            // the flux as the time from each transition to the next
            const size_t n = unpacked / 4;
            deltas.resize(n); // at most one a word
            size_t taken = 0;
            uint64_t sinceLast = 0;
            int level = -1;
            uint32_t previousStart = 0;
            for (size_t i = 0; i < n; i++) {
                uint32_t w = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 |
                             uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24;
                uint32_t kind = w >> 28, time = w & TimeMask;
                if (v2) {
                    sinceLast += time;
                    if (kind == 0) {
                        deltas[taken++] = uint32_t(std::min<uint64_t>(sinceLast, TimeMask));
                        sinceLast = 0;
                    }
                } else {
                    // time is where this stretch begins; a change of level is a transition
                    if (time < previousStart) {
                        why = where + ": its flux runs backwards";
                        return false;
                    }
                    sinceLast += time - previousStart;
                    previousStart = time;
                    if (kind <= 1) {
                        if (level >= 0 && int(kind) != level) {
                            deltas[taken++] = uint32_t(std::min<uint64_t>(sinceLast, TimeMask));
                            sinceLast = 0;
                        }
                        level = int(kind);
                    } else {
                        level = -1;
                    }
                }
            }
            deltas.resize(taken);
            if (deltas.size() < 16) continue;
            // The rate from the flux: the shortest common interval is two cells in MFM and in
            // FM (one FM cell). The variant's rate decides between near ones.
            std::vector<uint32_t> sample(
                deltas.begin(), deltas.begin() + long(std::min<size_t>(deltas.size(), 2048)));
            std::nth_element(sample.begin(), sample.begin() + long(sample.size() / 10),
                             sample.end());
            double cell = double(sample[sample.size() / 10]) / 2.0;
            double perRevolution = double(Revolution) / std::max(cell, 1.0);
            Density best = {variantKbps, variantRpm};
            double bestMiss = 1e30;
            for (const Density& d : Densities) {
                double miss = std::abs(double(cellsOf(d.rate, d.rpm)) - perRevolution);
                bool preferred = d.rate == variantKbps || (d.rpm == variantRpm && d.rate == 300);
                if (miss < bestMiss * 0.98 || (miss <= bestMiss * 1.02 && preferred)) {
                    best = d;
                    bestMiss = miss;
                }
            }
            t.rateKbps = best.rate;
            t.rpm = best.rpm;
            TrackCells cells;
            t.mfm = true;
            uint32_t count = trackCellCount(t);
            trackFluxToCells(deltas.data(), deltas.size(), double(Revolution) / count, cells);
            if (!trackDecodeCells(cells, true, t)) {
                t.mfm = false;
                count = trackCellCount(t);
                trackFluxToCells(deltas.data(), deltas.size(), double(Revolution) / count, cells);
                if (!trackDecodeCells(cells, false, t)) t.mfm = true;
            }
        }
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++)
            if (c >= int(cylinders) || h >= int(heads)) {
                diskette.tracks[c][h].rateKbps = variantKbps;
                diskette.tracks[c][h].rpm = variantRpm;
            }
    diskette.fileFormat = DisketteMfi;
    return true;
}

bool imageMfiBytes(const Diskette& d, std::vector<uint8_t>& out, std::string& why) {
    int cylinders = 0, heads = 1;
    uint16_t topRate = 0;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++)
            if (d.tracks[c][h].formatted) {
                cylinders = c + 1;
                if (h == 1) heads = 2;
                topRate = std::max(topRate, d.tracks[c][h].rateKbps);
            }
    if (cylinders == 0) {
        why = "it is not formatted";
        return false;
    }
    const Track& first = d.tracks[0][0];
    if (cylinders < 40) cylinders = 40;
    if (cylinders > 42 && cylinders < 80) cylinders = 80;
    bool fiveInch = first.rpm == 360 || (cylinders <= 42 && !d.wideTracks);
    out.assign(32 + 16 * size_t(cylinders) * heads, 0);
    memcpy(out.data(), "MAMEFLOPPYIMAGE", 16);
    put32(out, 16, uint32_t(cylinders));
    put32(out, 20, uint32_t(heads));
    memcpy(&out[24], fiveInch ? "525 " : "35  ", 4);
    const char* density = topRate >= 1000                ? "ED"
                          : topRate >= 500               ? "HD"
                          : (fiveInch && cylinders > 42) ? "QD"
                                                         : "DD";
    std::string variant = std::string(heads == 2 ? "DS" : "SS") + density;
    memcpy(&out[28], variant.data(), 4);
    std::vector<uint8_t> flux;
    std::vector<uint8_t> packed;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++) {
            const Track& t = d.tracks[c][h];
            if (!t.formatted) continue;
            TrackCells cells;
            trackEncodeCells(t, trackCellCount(t), cells);
            // a transition in the middle of each cell that has one, the revolution as 200 M
            // at most a transition a cell; the buffer only grows, so it is cleared once
            if (flux.size() < size_t(cells.count) * 4) flux.resize(size_t(cells.count) * 4);
            size_t used = 0;
            const uint64_t n = cells.count;
            uint32_t previous = 0;
            // the cells with flux, a byte at a time (no cell past the last counts)
            const uint32_t bytesOfCells =
                std::min<uint32_t>(uint32_t(cells.bits.size()), (cells.count + 7) / 8);
            for (uint32_t j = 0; j < bytesOfCells; j++) {
                unsigned v = cells.bits[j];
                if (j == cells.count / 8) v &= 0xFF00u >> (cells.count % 8);
                while (v) {
                    const unsigned first = unsigned(__builtin_clz(v)) - 24; // the earliest cell
                    v &= ~(0x80u >> first);
                    uint32_t i = 8 * j + first;
                    uint32_t at = uint32_t((uint64_t(2 * i + 1) * Revolution) / (2 * n));
                    uint32_t delta = at - previous;
                    previous = at;
                    flux[used] = uint8_t(delta);
                    flux[used + 1] = uint8_t(delta >> 8);
                    flux[used + 2] = uint8_t(delta >> 16);
                    flux[used + 3] = uint8_t(delta >> 24);
                    used += 4;
                }
            }
            uLongf room = compressBound(uLong(used));
            packed.resize(room);
            if (compress2(packed.data(), &room, flux.data(), uLong(used), Z_BEST_SPEED) != Z_OK) {
                why = "the flux of cylinder " + std::to_string(c) + " would not compress";
                return false;
            }
            size_t e = 32 + 16 * (size_t(c) * heads + h);
            put32(out, e, uint32_t(out.size()));
            put32(out, e + 4, uint32_t(room));
            put32(out, e + 8, uint32_t(used));
            // where a write may start and end: just past the index, as MAME's own files have it
            put32(out, e + 12, 1000);
            out.insert(out.end(), packed.begin(), packed.begin() + long(room));
        }
    return true;
}
