// ImageDisk files: an ASCII header line "IMD v.vv: dd/mm/yyyy hh:mm:ss", a comment ended by 1Ah,
// then one record per track: mode (data rate and FM/MFM), cylinder, head (bit 7: a cylinder map
// follows, bit 6: a head map follows), sector count, sector size code (FFh: a table of sizes
// follows), the sector numbers in the order they pass the head, the optional maps and size
// table, then each sector's data record.
//
// Modes 0 to 5 are FM and MFM at 500, 300 and 250 kbit/s; libdsk adds 6 and 9 for FM and MFM at
// 1000 kbit/s (the 2.88 MB diskettes), and we write those too.
//
// The file keeps neither the drive's speed nor the gaps, so both are inferred: a 500 kbit/s
// track that fits a revolution at 360 rpm was written in a 1.2 MB (or 8-inch) drive; one that
// only fits at 300 rpm in a 1.44 MB drive; one that fits at neither was an ED track at
// 1000 kbit/s written as mode 3 (as files from before mode 9 have them). The sectors are then
// placed with the gap the track has room for.
#include "pc/floppy/floppy.h"

#include <cstring>

static uint32_t sectorSize(uint8_t n) {
    return 128u << (n & 7);
}

static bool fits(const Track& t, uint16_t rateKbps, uint16_t rpm) {
    return trackUse(t) <= trackBytes(rateKbps, rpm, t.mfm);
}

static const uint16_t ModeRate[10] = {500, 300, 250, 500, 300, 250, 1000, 0, 0, 1000};

static bool modeKnown(uint8_t mode) {
    return mode < 10 && ModeRate[mode] != 0;
}

static bool modeIsMfm(uint8_t mode) {
    return (mode >= 3 && mode <= 5) || mode == 9;
}

static std::string at(size_t offset) {
    return " at byte " + std::to_string(offset);
}

bool imageReadImd(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why) {
    bool unsupported;
    return imageReadImd(bytes, diskette, why, unsupported);
}

bool imageReadImd(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why,
                  bool& unsupported) {
    unsupported = false;
    const size_t size = bytes.size();
    if (size < 4 || memcmp(bytes.data(), "IMD ", 4) != 0) {
        why = "no ImageDisk header";
        return false;
    }
    size_t end = 0;
    while (end < size && bytes[end] != 0x1A)
        end++;
    if (end == size) {
        why = "the comment has no end mark (the file is cut short)";
        return false;
    }
    // The comment is what follows the header line.
    size_t lineEnd = 0;
    while (lineEnd < end && bytes[lineEnd] != '\n')
        lineEnd++;
    diskette.comment.clear();
    if (lineEnd < end)
        diskette.comment.assign(bytes.begin() + long(lineEnd) + 1, bytes.begin() + long(end));

    bool seen[DisketteMaxCylinders][2] = {};
    size_t p = end + 1;
    auto need = [&](size_t n, const char* what) {
        if (size - p >= n) return true;
        why = std::string("the file is cut short in ") + what + at(p);
        return false;
    };
    while (p < size) {
        const size_t start = p;
        if (!need(5, "a track header")) return false;
        uint8_t mode = bytes[p], cylinder = bytes[p + 1], headByte = bytes[p + 2],
                count = bytes[p + 3], sizeCode = bytes[p + 4];
        p += 5;
        uint8_t head = headByte & 0x3F;
        if (!modeKnown(mode)) {
            why = "track mode " + std::to_string(mode) + at(start) +
                  " is none of 0 to 5, 6 and 9 that this program reads";
            unsupported = true;
            return false;
        }
        if (cylinder >= DisketteMaxCylinders) {
            why = "cylinder " + std::to_string(cylinder) + " is beyond the " +
                  std::to_string(DisketteMaxCylinders) + " a diskette can have" + at(start);
            return false;
        }
        if (head > 1) {
            why = "head " + std::to_string(head) + " is not 0 or 1" + at(start);
            return false;
        }
        if (sizeCode > 6 && sizeCode != 0xFF) {
            why = "sector size code " + std::to_string(sizeCode) + " is out of range" + at(start);
            return false;
        }
        if (seen[cylinder][head]) {
            why = "cylinder " + std::to_string(cylinder) + " side " + std::to_string(head) +
                  " appears twice" + at(start);
            return false;
        }
        seen[cylinder][head] = true;
        Track& t = diskette.tracks[cylinder][head];
        t.formatted = true;
        t.mfm = modeIsMfm(mode);
        t.rateKbps = ModeRate[mode];
        t.rpm = t.rateKbps == 300 ? 360 : 300;
        t.sectors.assign(count, SectorRecord());
        if (!need(count, "a sector numbering map")) return false;
        for (int i = 0; i < count; i++) {
            SectorRecord& s = t.sectors[i];
            s.r = bytes[p++];
            s.c = cylinder;
            s.h = head;
            s.n = sizeCode == 0xFF ? 0 : sizeCode;
        }
        if (headByte & 0x80) {
            if (!need(count, "a cylinder map")) return false;
            for (SectorRecord& s : t.sectors)
                s.c = bytes[p++];
        }
        if (headByte & 0x40) {
            if (!need(count, "a head map")) return false;
            for (SectorRecord& s : t.sectors)
                s.h = bytes[p++];
        }
        if (sizeCode == 0xFF) {
            if (!need(2u * count, "a sector size table")) return false;
            for (SectorRecord& s : t.sectors) {
                uint32_t bytesIn = bytes[p] | (bytes[p + 1] << 8);
                p += 2;
                uint8_t n = 0;
                while (n < 7 && sectorSize(n) < bytesIn)
                    n++;
                if (sectorSize(n) != bytesIn) {
                    why = "sector size " + std::to_string(bytesIn) + " is not 128 to 16384 bytes" +
                          at(p - 2);
                    return false;
                }
                s.n = n;
            }
        }
        for (SectorRecord& s : t.sectors) {
            if (!need(1, "a sector data record")) return false;
            uint8_t type = bytes[p++];
            if (type > 8) {
                why = "sector data record type " + std::to_string(type) + " is not 0 to 8" +
                      at(p - 1);
                return false;
            }
            if (type == 0) {
                s.noData = true;
                continue;
            }
            s.deleted = type == 3 || type == 4 || type == 7 || type == 8;
            s.dataCrcError = type >= 5;
            bool compressed = type % 2 == 0;
            uint32_t length = sectorSize(s.n);
            if (compressed) {
                if (!need(1, "a sector's data")) return false;
                s.data.assign(length, bytes[p++]);
            } else {
                if (!need(length, "a sector's data")) return false;
                s.data.assign(bytes.begin() + long(p), bytes.begin() + long(p + length));
                p += length;
            }
        }
    }

    // The drive speed and the ED density, decided for the whole diskette so that its tracks
    // stay alike.
    bool all360 = true, beyond300 = false;
    for (auto& cylinder : diskette.tracks)
        for (const Track& t : cylinder)
            if (t.formatted && t.rateKbps == 500) {
                if (!fits(t, 500, 360)) all360 = false;
                if (!fits(t, 500, 300)) beyond300 = true;
            }
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            Track& t = diskette.tracks[c][h];
            if (!t.formatted) continue;
            if (t.rateKbps == 500) {
                if (beyond300) t.rateKbps = 1000;
                t.rpm = all360 && !beyond300 ? 360 : 300;
            }
            if (!placeSectorsInRevolution(t, c, h, why)) return false;
        }
    diskette.fileFormat = DisketteImd;
    return true;
}

static uint8_t modeOf(const Track& t) {
    if (t.rateKbps >= 750) return t.mfm ? 9 : 6;
    uint8_t rate = t.rateKbps >= 400 ? 0 : t.rateKbps >= 275 ? 1 : 2;
    return uint8_t((t.mfm ? 3 : 0) + rate);
}

void imageImdBytes(const Diskette& diskette, const std::string& stamp, std::vector<uint8_t>& out) {
    out.clear();
    std::string header = "IMD 1.18: " + stamp + "\r\n";
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), diskette.comment.begin(), diskette.comment.end());
    out.push_back(0x1A);
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track& t = diskette.tracks[c][h];
            if (!t.formatted) continue;
            bool cylinderMap = false, headMap = false, sameSize = true;
            for (const SectorRecord& s : t.sectors) {
                if (s.c != c) cylinderMap = true;
                if (s.h != h) headMap = true;
                if ((s.n & 7) != (t.sectors[0].n & 7)) sameSize = false;
            }
            uint8_t sizeCode = 2;
            if (!t.sectors.empty())
                sizeCode = sameSize && (t.sectors[0].n & 7) <= 6 ? t.sectors[0].n & 7 : 0xFF;
            out.push_back(modeOf(t));
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(h | (cylinderMap ? 0x80 : 0) | (headMap ? 0x40 : 0)));
            out.push_back(uint8_t(t.sectors.size()));
            out.push_back(sizeCode);
            for (const SectorRecord& s : t.sectors)
                out.push_back(s.r);
            if (cylinderMap)
                for (const SectorRecord& s : t.sectors)
                    out.push_back(s.c);
            if (headMap)
                for (const SectorRecord& s : t.sectors)
                    out.push_back(s.h);
            if (sizeCode == 0xFF)
                for (const SectorRecord& s : t.sectors) {
                    out.push_back(uint8_t(sectorSize(s.n)));
                    out.push_back(uint8_t(sectorSize(s.n) >> 8));
                }
            for (const SectorRecord& s : t.sectors) {
                if (s.noData) {
                    out.push_back(0);
                    continue;
                }
                // The format has no ID CRC error: such a sector keeps its data, marked bad.
                bool error = s.dataCrcError || s.idCrcError;
                // a sector's data as long as its size code says, padded with zeros (copied
                // only when it is not: a whole diskette goes through here on each save)
                uint32_t length = sectorSize(s.n);
                std::vector<uint8_t> padded;
                const std::vector<uint8_t>* data = &s.data;
                if (s.data.size() != length) {
                    padded = s.data;
                    padded.resize(length, 0);
                    data = &padded;
                }
                const uint8_t* d = data->data();
                bool uniform = memcmp(d, d + 1, length - 1) == 0; // every byte as the one before
                uint8_t type =
                    uint8_t(1 + (s.deleted ? 2 : 0) + (error ? 4 : 0) + (uniform ? 1 : 0));
                out.push_back(type);
                if (uniform)
                    out.push_back(d[0]);
                else
                    out.insert(out.end(), d, d + length);
            }
        }
}
