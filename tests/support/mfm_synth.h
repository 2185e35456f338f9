// An MFM track synthesiser for the tests: sector IDs and data laid out as FORMAT TRACK lays
// them (gap 4a, sync, index mark, gap 1, then per sector sync, ID mark, C H R N, CRC, gap 2,
// sync, data mark, data, CRC, gap 3; gap 4b to the end), encoded to MFM cells and turned into
// the flux of one revolution from the index: at 500 kbit/s intervals of 2, 3 and 4 µs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SynthSector {
    uint8_t c = 0, h = 0, r = 1, n = 2;
    std::vector<uint8_t> data; // 128 << n bytes
    bool deleted = false;      // the deleted data mark (F8) instead of FB
    bool badDataCrc = false;   // the data CRC laid down wrong
};

struct SynthTrack {
    uint16_t rateKbps = 500;
    uint16_t rpm = 300;
    uint8_t gap3 = 0x6C;
    std::vector<SynthSector> sectors; // in the order they pass the head after the index
};

// CRC-CCITT as the controller computes it (polynomial 1021h, from FFFFh, over the marks too).
uint16_t synthCrc(const uint8_t* bytes, size_t size, uint16_t crc = 0xFFFF);

// One revolution of flux, intervals in nanoseconds, the first from the index. A layout longer
// than the revolution is cut at the index.
std::vector<uint32_t> synthMfmTrack(const SynthTrack& track);

// A standard track of 512-byte sectors numbered 1..count, taking its data from image at the
// track's place in a raw image (cylinder by cylinder, side 0 then 1), the first sector to pass
// the head being number first (a skewed format starts each track further round).
SynthTrack synthStandardTrack(const std::vector<uint8_t>& image, uint8_t cylinder, uint8_t head,
                              uint8_t heads, uint8_t count, uint8_t first, uint16_t rateKbps,
                              uint16_t rpm, uint8_t gap3);
