// The MFM track synthesiser: bytes to cells (a clock cell between two zero data bits, the sync
// marks with their clock left out), cells to flux (a transition at every one-cell).
#include "tests/support/mfm_synth.h"

namespace {

struct Cells {
    std::vector<uint8_t> bits; // one per cell
    bool lastData = false;
};

void putByte(Cells& c, uint8_t b) {
    for (int i = 7; i >= 0; i--) {
        bool d = (b >> i) & 1;
        c.bits.push_back(!c.lastData && !d);
        c.bits.push_back(d);
        c.lastData = d;
    }
}

// A1 with the clock between its bits 4 and 3 missing (4489h); C2 with the one between 3 and 2
// (5224h).
void putMark(Cells& c, uint16_t pattern) {
    for (int i = 15; i >= 0; i--)
        c.bits.push_back((pattern >> i) & 1);
    c.lastData = pattern & 1;
}

void putRun(Cells& c, uint8_t b, int count) {
    for (int i = 0; i < count; i++)
        putByte(c, b);
}

} // namespace

uint16_t synthCrc(const uint8_t* bytes, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; i++) {
        crc ^= uint16_t(bytes[i] << 8);
        for (int k = 0; k < 8; k++)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::vector<uint32_t> synthMfmTrack(const SynthTrack& track) {
    Cells c;
    putRun(c, 0x4E, 80);
    putRun(c, 0x00, 12);
    for (int i = 0; i < 3; i++)
        putMark(c, 0x5224);
    putByte(c, 0xFC);
    putRun(c, 0x4E, 50);
    for (const SynthSector& s : track.sectors) {
        putRun(c, 0x00, 12);
        for (int i = 0; i < 3; i++)
            putMark(c, 0x4489);
        uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, s.c, s.h, s.r, s.n};
        uint16_t crc = synthCrc(id, 8);
        for (int i = 3; i < 8; i++)
            putByte(c, id[i]);
        putByte(c, uint8_t(crc >> 8));
        putByte(c, uint8_t(crc));
        putRun(c, 0x4E, 22);
        putRun(c, 0x00, 12);
        for (int i = 0; i < 3; i++)
            putMark(c, 0x4489);
        uint8_t mark[4] = {0xA1, 0xA1, 0xA1, uint8_t(s.deleted ? 0xF8 : 0xFB)};
        putByte(c, mark[3]);
        crc = synthCrc(mark, 4);
        crc = synthCrc(s.data.data(), s.data.size(), crc);
        if (s.badDataCrc) crc ^= 0x0101;
        for (uint8_t b : s.data)
            putByte(c, b);
        putByte(c, uint8_t(crc >> 8));
        putByte(c, uint8_t(crc));
        putRun(c, 0x4E, track.gap3);
    }
    // Gap 4b to the index: cells in a revolution at the rate (two a data bit).
    uint64_t cellsPerRev = uint64_t(track.rateKbps) * 2000 * 60 / track.rpm;
    while (c.bits.size() + 16 <= cellsPerRev)
        putByte(c, 0x4E);
    if (c.bits.size() > cellsPerRev) c.bits.resize(cellsPerRev);
    // A cell lasts 1 / (2 × rate); the times are worked out from the index so nothing drifts.
    std::vector<uint32_t> flux;
    uint64_t last = 0;
    for (size_t k = 0; k < c.bits.size(); k++) {
        if (!c.bits[k]) continue;
        uint64_t at = (uint64_t(k) * 1000000 + track.rateKbps) / (2 * uint64_t(track.rateKbps));
        if (at == 0) continue;
        flux.push_back(uint32_t(at - last));
        last = at;
    }
    return flux;
}

SynthTrack synthStandardTrack(const std::vector<uint8_t>& image, uint8_t cylinder, uint8_t head,
                              uint8_t heads, uint8_t count, uint8_t first, uint16_t rateKbps,
                              uint16_t rpm, uint8_t gap3) {
    SynthTrack t;
    t.rateKbps = rateKbps;
    t.rpm = rpm;
    t.gap3 = gap3;
    size_t base = (size_t(cylinder) * heads + head) * count * 512;
    for (uint8_t i = 0; i < count; i++) {
        SynthSector s;
        s.c = cylinder;
        s.h = head;
        s.r = uint8_t((first - 1 + i) % count + 1);
        s.n = 2;
        size_t at = base + size_t(s.r - 1) * 512;
        if (at + 512 <= image.size())
            s.data.assign(image.begin() + long(at), image.begin() + long(at) + 512);
        else
            s.data.assign(512, 0xF6);
        t.sectors.push_back(s);
    }
    return t;
}
