// Diskettes for the track model and image format tests: the standard sizes, a PCBACKUP
// diskette (one sector more a track), a skewed one, one with a CRC error, a deleted-data sector,
// an ID without data and a sector of another size, and FM tracks; and their comparison.
#pragma once

#include "pc/floppy/floppy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fixtures {

enum Kind { Plain, PcBackup, Skewed, Marked, Fm };

struct Case {
    const char* name;
    const char* size; // a raw geometry
    Kind kind;
};

inline void fillSector(SectorRecord& s, int c, int h) {
    s.data.resize(128u << (s.n & 7));
    for (size_t i = 0; i < s.data.size(); i++)
        s.data[i] = uint8_t(i * 7 + s.r * 13 + c * 3 + h * 101 + (i >> 9));
}

// A diskette of the geometry named, formatted and filled with data that differs every sector.
inline std::unique_ptr<Diskette> make(const Case& k) {
    auto d = std::make_unique<Diskette>();
    const RawGeometry* g = rawGeometryNamed(k.size);
    EXPECT_TRUE(g) << k.size;
    if (!g) return d;
    uint8_t count = uint8_t(g->sectors + (k.kind == PcBackup ? 1 : 0));
    uint8_t gap = k.kind == PcBackup ? 0x1B : g->gap3;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            Track& t = d->tracks[c][h];
            t.rateKbps = g->rateKbps;
            t.rpm = g->rpm;
            if (c >= g->cylinders || h >= g->heads) continue;
            formatStandardTrack(t, uint8_t(c), uint8_t(h), count, g->rateKbps, g->rpm, gap);
            if (k.kind == Skewed) {
                // each track starts two sectors on from the one before, and every other
                // sector follows (interleave 2)
                std::vector<SectorRecord> order(t.sectors.size());
                size_t slot = size_t(c * 2 + h) % order.size();
                for (SectorRecord& s : t.sectors) {
                    while (order[slot].data.size())
                        slot = (slot + 1) % order.size();
                    order[slot] = s;
                    slot = (slot + 2) % order.size();
                }
                t.sectors = order;
                layoutTrack(t, gap);
            }
            if (k.kind == Fm) {
                // single density: 8 sectors of 256 bytes at the rate's half
                t.mfm = false;
                t.sectors.resize(8);
                for (SectorRecord& s : t.sectors)
                    s.n = 1;
                layoutTrack(t, 0x1B);
            }
            for (SectorRecord& s : t.sectors)
                fillSector(s, c, h);
        }
    if (k.kind == Marked) {
        Track& t = d->tracks[1][0];
        t.sectors[2].dataCrcError = true;
        t.sectors[4].deleted = true;
        Track& u = d->tracks[2][1];
        u.sectors[0].deleted = true;
        u.sectors[0].dataCrcError = true;
        // an ID whose data field was never written, and a sector of 1024 bytes
        Track& v = d->tracks[3][0];
        v.sectors[1].noData = true;
        v.sectors[1].data.clear();
        v.sectors[3].n = 3;
        fillSector(v.sectors[3], 3, 0);
        v.sectors.pop_back();
        v.sectors.pop_back();
        layoutTrack(v, v.gap3);
    }
    return d;
}

inline const Case Cases[] = {
    {"d360", "360K", Plain},    {"d720", "720K", Plain},     {"d1200", "1.2M", Plain},
    {"d1440", "1.44M", Plain},  {"d2880", "2.88M", Plain},   {"pcbackup", "1.44M", PcBackup},
    {"skewed", "720K", Skewed}, {"marked", "1.44M", Marked}, {"marked360", "360K", Marked},
    {"fm", "360K", Fm},
};

// The sector records of two diskettes are the same: IDs, order, sizes, data and marks; with
// places, where the format keeps them.
inline void expectSame(const Diskette& a, const Diskette& b, bool places, bool rates = true) {
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track &s = a.tracks[c][h], &t = b.tracks[c][h];
            std::string where = "cylinder " + std::to_string(c) + " side " + std::to_string(h);
            ASSERT_EQ(s.formatted, t.formatted) << where;
            if (!s.formatted) continue;
            ASSERT_EQ(s.mfm, t.mfm) << where;
            if (rates) {
                ASSERT_EQ(s.rateKbps * 300 / s.rpm, t.rateKbps * 300 / t.rpm) << where;
            }
            ASSERT_EQ(s.sectors.size(), t.sectors.size()) << where;
            for (size_t i = 0; i < s.sectors.size(); i++) {
                const SectorRecord &x = s.sectors[i], &y = t.sectors[i];
                std::string at = where + " sector " + std::to_string(i);
                ASSERT_EQ(x.c, y.c) << at;
                ASSERT_EQ(x.h, y.h) << at;
                ASSERT_EQ(x.r, y.r) << at;
                ASSERT_EQ(x.n, y.n) << at;
                ASSERT_EQ(x.deleted, y.deleted) << at;
                ASSERT_EQ(x.dataCrcError, y.dataCrcError) << at;
                ASSERT_EQ(x.noData, y.noData) << at;
                if (!x.noData) {
                    ASSERT_TRUE(x.data == y.data) << at;
                }
                if (places) {
                    ASSERT_EQ(x.position, y.position) << at;
                }
            }
            if (places) {
                ASSERT_EQ(s.gap3, t.gap3) << where;
            }
        }
}

} // namespace fixtures
