#include "pc/floppy/floppy.h"

Diskette* DriveDiskette[2] = {nullptr, nullptr};
uint32_t DriveChangeCount[2] = {0, 0};

// IBM System 34 track layout, in bytes. MFM: gap 4a 80, sync 12, index mark 4, gap 1 50;
// ID field sync 12, mark 4, C H R N 4, CRC 2; gap 2 22; data field sync 12, mark 4, data, CRC 2.
// FM halves the sync and gap 4a/1/2 sizes and uses single-byte marks.
static const uint32_t MfmPreamble = 80 + 12 + 4 + 50;
static const uint32_t MfmIdField = 12 + 4 + 4 + 2;
static const uint32_t MfmGap2 = 22;
static const uint32_t MfmDataOverhead = 12 + 4 + 2;
static const uint32_t FmPreamble = 40 + 6 + 1 + 26;
static const uint32_t FmIdField = 6 + 1 + 4 + 2;
static const uint32_t FmGap2 = 11;
static const uint32_t FmDataOverhead = 6 + 1 + 2;

uint32_t trackPreambleBytes(bool mfm) { return mfm ? MfmPreamble : FmPreamble; }
uint32_t sectorIdBytes(bool mfm) { return mfm ? MfmIdField : FmIdField; }
uint32_t sectorDataLeadBytes(bool mfm) {
    return mfm ? MfmGap2 + MfmDataOverhead - 2 : FmGap2 + FmDataOverhead - 2;
}

uint32_t trackBytes(uint16_t rateKbps, uint16_t rpm, bool mfm) {
    // bits per revolution = rate * 60 / rpm; MFM carries one data bit per bit cell pair
    uint32_t bits = uint32_t(rateKbps) * 1000u * 60u / rpm;
    return mfm ? bits / 8 : bits / 16;
}

void layoutTrack(Track& track, uint8_t gap3) {
    track.gap3 = gap3;
    uint32_t pos = track.mfm ? MfmPreamble : FmPreamble;
    const uint32_t idField = track.mfm ? MfmIdField : FmIdField;
    const uint32_t gap2 = track.mfm ? MfmGap2 : FmGap2;
    const uint32_t dataOverhead = track.mfm ? MfmDataOverhead : FmDataOverhead;
    const uint32_t length = trackBytes(track.rateKbps, track.rpm, track.mfm);
    for (SectorRecord& s : track.sectors) {
        s.position = pos % length;
        pos += idField + gap2 + dataOverhead + (128u << (s.n & 7)) + gap3;
    }
    // A format that ran past the index kept writing over the track's start: every sector whose
    // ID field lies in the overwritten stretch is gone.
    if (pos > length && !track.sectors.empty()) {
        uint32_t overrun = pos - length;
        std::vector<SectorRecord> kept;
        // Sectors laid in the first revolution whose ID lies before the overrun's end were
        // overwritten by the ones laid after the index came round again.
        uint32_t firstPassEnd = length;
        uint32_t p = track.mfm ? MfmPreamble : FmPreamble;
        for (SectorRecord& s : track.sectors) {
            uint32_t start = p;
            p += idField + gap2 + dataOverhead + (128u << (s.n & 7)) + gap3;
            bool secondPass = start >= firstPassEnd;
            bool overwritten = !secondPass && start < overrun;
            if (!overwritten) kept.push_back(s);
        }
        track.sectors.swap(kept);
    }
}

void formatStandardTrack(Track& track, uint8_t cylinder, uint8_t head, uint8_t count,
                         uint16_t rateKbps, uint16_t rpm, uint8_t gap3) {
    track.formatted = true;
    track.mfm = true;
    track.rateKbps = rateKbps;
    track.rpm = rpm;
    track.sectors.clear();
    track.sectors.resize(count);
    for (uint8_t i = 0; i < count; i++) {
        SectorRecord& s = track.sectors[i];
        s.c = cylinder;
        s.h = head;
        s.r = uint8_t(i + 1);
        s.n = 2;
        s.data.assign(512, 0);
    }
    layoutTrack(track, gap3);
}

SectorRecord* findSector(Track& track, uint8_t c, uint8_t h, uint8_t r) {
    for (SectorRecord& s : track.sectors)
        if (s.c == c && s.h == h && s.r == r) return &s;
    return nullptr;
}

DisketteMedium densityOf(uint16_t rateKbps, uint16_t rpm) {
    uint32_t atThreeHundred = rpm ? uint32_t(rateKbps) * 300u / rpm : rateKbps;
    if (atThreeHundred <= 300) return MediumDouble;
    if (atThreeHundred <= 500) return MediumHigh;
    return MediumExtra;
}

uint32_t trackUse(const Track& track) {
    uint32_t use = trackPreambleBytes(track.mfm);
    for (const SectorRecord& s : track.sectors)
        use += sectorIdBytes(track.mfm) + sectorDataLeadBytes(track.mfm) + (128u << (s.n & 7)) +
               SectorCrcBytes;
    return use;
}

bool placeSectorsInRevolution(Track& track, int c, int h, std::string& why) {
    std::string where = "cylinder " + std::to_string(c) + " side " + std::to_string(h);
    uint32_t length = trackBytes(track.rateKbps, track.rpm, track.mfm);
    uint32_t use = trackUse(track);
    if (use > length) {
        why = where + " holds more than one revolution";
        return false;
    }
    uint32_t gap = track.mfm ? 0x54 : 0x1B;
    for (const RawGeometry& g : RawGeometries)
        if (g.rateKbps == track.rateKbps && g.rpm == track.rpm && g.sectors == track.sectors.size())
            gap = g.gap3;
    if (!track.sectors.empty()) {
        uint32_t room = (length - use) / uint32_t(track.sectors.size());
        if (gap > room) gap = room;
    }
    if (gap > 255) gap = 255;
    size_t kept = track.sectors.size();
    layoutTrack(track, uint8_t(gap));
    if (track.sectors.size() != kept) { // cannot happen with the room measured above
        why = where + " does not fit its track";
        return false;
    }
    return true;
}
