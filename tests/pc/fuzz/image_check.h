// What the image fuzz targets check: two diskettes are the same sector for sector, and a
// diskette a raw image holds goes through the raw image and back unchanged.
#pragma once

#include "pc/floppy/floppy.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace imagecheck {

[[noreturn]] inline void fail(const std::string& what) {
    fprintf(stderr, "image check: %s\n", what.c_str());
    abort();
}

inline void same(const Diskette& a, const Diskette& b) {
    if (a.comment != b.comment) fail("the comment changed");
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track &s = a.tracks[c][h], &t = b.tracks[c][h];
            std::string where = "cylinder " + std::to_string(c) + " side " + std::to_string(h);
            if (s.formatted != t.formatted) fail(where + ": formatted changed");
            if (!s.formatted) continue;
            if (s.mfm != t.mfm || s.rateKbps != t.rateKbps || s.rpm != t.rpm)
                fail(where + ": density changed");
            if (s.sectors.size() != t.sectors.size()) fail(where + ": sector count changed");
            for (size_t i = 0; i < s.sectors.size(); i++) {
                const SectorRecord &x = s.sectors[i], &y = t.sectors[i];
                if (x.c != y.c || x.h != y.h || x.r != y.r || x.n != y.n)
                    fail(where + ": an ID changed");
                if (x.deleted != y.deleted || x.dataCrcError != y.dataCrcError ||
                    x.noData != y.noData || x.data != y.data || x.position != y.position)
                    fail(where + ": a sector changed");
            }
        }
}

inline void rawRoundTrip(const Diskette& d) {
    std::vector<uint8_t> raw, back;
    std::string why;
    if (!imageRawBytes(d, raw, why)) {
        if (why.empty()) fail("no raw image, without a reason");
        return;
    }
    static Diskette e;
    e = Diskette();
    if (!imageReadRaw(raw, e, why)) fail("its own raw image is refused: " + why);
    if (!imageRawBytes(e, back, why)) fail("read from a raw image, it has none: " + why);
    if (back != raw) fail("the raw image changed on its way round");
}

} // namespace imagecheck
