// DMK files, the bytes of each track as the controller reads them: a 16-byte header (FFh when
// write-protected, the number of tracks, the length of a track including its pointer table,
// flags: 10h one side, 40h single density only, 80h "ignore density"; 12 to 15 zero for an
// image file), then each track side 0, side 1 of cylinder 0, 1, ...: 64 pointers of 16 bits to
// the ID address marks (bit 15 set for a double-density one, offsets from the track's start)
// and the track's bytes. Where double and single density mix, a single-density byte is held
// twice, unless the "ignore density" flag says each byte is held once.
//
// The bytes keep the gaps and the places of the fields, but not the missing clocks of the
// syncs, nor the rate: that comes from the track's length.
#include "pc/floppy/floppy.h"

#include <algorithm>
#include <cstring>

static const uint32_t PointerTable = 128;

static uint16_t word(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Whether a file looks like a DMK image: its header's sizes account for the whole file and the
// first track's first pointer, if any, leads to an ID address mark.
bool imageLooksLikeDmk(const std::vector<uint8_t>& b) {
    if (b.size() < 16 + PointerTable) return false;
    if (b[0] != 0x00 && b[0] != 0xFF) return false;
    for (int i = 5; i < 16; i++)
        if (b[i] != 0) return false;
    uint32_t tracks = b[1], length = word(&b[2]);
    uint32_t sides = (b[4] & 0x10) ? 1 : 2;
    if (tracks == 0 || length <= PointerTable || length > 0x4000 + PointerTable) return false;
    if (16 + uint64_t(tracks) * sides * length != b.size()) return false;
    uint16_t first = word(&b[16]);
    if (first == 0) return true;
    uint32_t at = first & 0x3FFF;
    return at >= PointerTable && at < length && b[16 + at] == 0xFE;
}

// The rate and speed whose revolution the track's bytes fill.
static void densityFor(uint32_t bytes, bool mfm, uint16_t& rate, uint16_t& rpm) {
    static const struct {
        uint16_t rate, rpm;
    } choices[] = {{250, 300}, {500, 360}, {500, 300}, {1000, 300}};
    rate = 250;
    rpm = 300;
    uint32_t best = ~0u;
    for (const auto& c : choices) {
        uint32_t n = trackBytes(c.rate, c.rpm, mfm);
        uint32_t miss = n > bytes ? n - bytes : bytes - n;
        if (miss < best) {
            best = miss;
            rate = c.rate;
            rpm = c.rpm;
        }
    }
}

bool imageReadDmk(const std::vector<uint8_t>& b, Diskette& diskette, std::string& why) {
    if (!imageLooksLikeDmk(b)) {
        why = "no DMK header whose sizes match the file";
        return false;
    }
    const uint32_t tracks = b[1], length = word(&b[2]);
    const uint32_t sides = (b[4] & 0x10) ? 1 : 2;
    const bool singleOnly = b[4] & 0x40, ignoreDensity = b[4] & 0x80;
    if (tracks > DisketteMaxCylinders) {
        why = std::to_string(tracks) + " tracks are more than a diskette has";
        return false;
    }
    const uint32_t bytes = length - PointerTable;
    for (uint32_t c = 0; c < tracks; c++)
        for (uint32_t h = 0; h < sides; h++) {
            const uint8_t* track = &b[16 + (c * sides + h) * length];
            std::vector<uint32_t> mfmMarks, fmMarks;
            for (int k = 0; k < 64; k++) {
                uint16_t p = word(track + 2 * k);
                if (p == 0) break;
                uint32_t at = p & 0x3FFF;
                if (at < PointerTable || at >= length) continue;
                bool mfm = (p & 0x8000) && !singleOnly;
                (mfm ? mfmMarks : fmMarks).push_back(at - PointerTable);
            }
            Track& t = diskette.tracks[c][h];
            bool mfm = !mfmMarks.empty() || (fmMarks.empty() && !singleOnly);
            // FM bytes are held twice beside double density, once in a single-density file
            uint32_t step = mfm || singleOnly || ignoreDensity ? 1 : 2;
            densityFor(bytes / step, mfm, t.rateKbps, t.rpm);
            trackDecodeBytes(track + PointerTable, bytes, step, mfm ? mfmMarks : fmMarks, mfm, t);
        }
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++)
            if (c >= int(tracks) || h >= int(sides)) {
                diskette.tracks[c][h].rateKbps = diskette.tracks[0][0].rateKbps;
                diskette.tracks[c][h].rpm = diskette.tracks[0][0].rpm;
            }
    diskette.writeProtected = diskette.writeProtected || b[0] == 0xFF;
    diskette.fileFormat = DisketteDmk;
    return true;
}

bool imageDmkBytes(const Diskette& d, std::vector<uint8_t>& out, std::string& why) {
    int cylinders = 0, sides = 1;
    bool anyMfm = false, anyFm = false;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track& t = d.tracks[c][h];
            if (!t.formatted) continue;
            cylinders = c + 1;
            if (h == 1) sides = 2;
            (t.mfm ? anyMfm : anyFm) = true;
        }
    if (cylinders == 0) {
        why = "it is not formatted";
        return false;
    }
    const bool singleOnly = !anyMfm;
    std::vector<TrackBytes> encoded(size_t(cylinders) * sides);
    uint32_t length = 0;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < sides; h++) {
            const Track& t = d.tracks[c][h];
            TrackBytes& e = encoded[size_t(c) * sides + h];
            if (!t.formatted) continue;
            trackEncodeBytes(t, 0, e);
            uint32_t step = t.mfm || singleOnly ? 1 : 2;
            if (e.idMarks.size() > 64) {
                why =
                    "cylinder " + std::to_string(c) + " has more than the 64 sectors DMK points to";
                return false;
            }
            length = std::max(length, uint32_t(e.data.size()) * step);
        }
    length = (length + 1) / 2 * 2 + PointerTable; // room for a doubled byte in every place
    if (length > 0x3FFF) {
        why = "its tracks are longer than DMK's pointers reach (a 1 Mbit/s diskette)";
        return false;
    }
    out.assign(16 + size_t(cylinders) * sides * length, 0);
    out[0] = d.writeProtected ? 0xFF : 0x00;
    out[1] = uint8_t(cylinders);
    out[2] = uint8_t(length);
    out[3] = uint8_t(length >> 8);
    out[4] = uint8_t((sides == 1 ? 0x10 : 0) | (singleOnly ? 0x40 : 0));
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < sides; h++) {
            const Track& t = d.tracks[c][h];
            uint8_t* track = &out[16 + (size_t(c) * sides + h) * length];
            const TrackBytes& e = encoded[size_t(c) * sides + h];
            if (!t.formatted) continue;
            uint32_t step = t.mfm || singleOnly ? 1 : 2;
            for (size_t k = 0; k < e.idMarks.size(); k++) {
                uint32_t p = (PointerTable + e.idMarks[k] * step) | (t.mfm ? 0x8000 : 0);
                track[2 * k] = uint8_t(p);
                track[2 * k + 1] = uint8_t(p >> 8);
            }
            uint8_t* data = track + PointerTable;
            uint32_t room = length - PointerTable;
            for (uint32_t i = 0; (i + 1) * step <= room; i++) {
                uint8_t v = i < e.data.size() ? e.data[i] : (t.mfm ? 0x4E : 0xFF);
                for (uint32_t k = 0; k < step; k++)
                    data[i * step + k] = v;
            }
        }
    return true;
}
