// What the track-format fuzz targets check: whatever a reader accepts, its writer writes, and
// after that one pass the diskette is settled: read back it is the same diskette, and written
// again the same bytes (load, save, load, save). What a reader refuses it says why.
#pragma once

#include "image_check.h"

namespace formatcheck {

// Whether every track fits one revolution when laid out (a flux file holds no more).
inline bool fitsRevolutions(const Diskette& d) {
    for (auto& cylinder : d.tracks)
        for (const Track& t : cylinder) {
            if (!t.formatted) continue;
            TrackBytes b;
            trackEncodeBytes(t, 0, b);
            if (b.data.size() > trackBytes(t.rateKbps, t.rpm, t.mfm)) return false;
        }
    return true;
}

template <class Read, class Write>
void roundTrip(const uint8_t* data, size_t size, Read read, Write write) {
    std::vector<uint8_t> input(data, data + size);
    static Diskette first, second, third;
    first = Diskette();
    std::string why;
    if (!read(input, first, why)) {
        if (why.empty()) imagecheck::fail("refused without a reason");
        return;
    }
    std::vector<uint8_t> saved, again, thrice;
    if (!write(first, saved, why)) {
        if (why.empty()) imagecheck::fail("not written, without a reason");
        return;
    }
    second = Diskette();
    if (!read(saved, second, why)) imagecheck::fail("its own file is refused: " + why);
    if (!write(second, again, why)) imagecheck::fail("read back, it is not written: " + why);
    third = Diskette();
    if (!read(again, third, why))
        imagecheck::fail("its own file is refused the second time: " + why);
    // a track squeezed into one revolution of flux may not come back: nothing to hold it to
    if (!fitsRevolutions(second)) return;
    imagecheck::same(second, third);
    if (!write(third, thrice, why)) imagecheck::fail("not written the third time: " + why);
    if (thrice != again) imagecheck::fail("written twice, the files differ");
    imagecheck::rawRoundTrip(third);
}

} // namespace formatcheck
