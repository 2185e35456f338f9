// Raw sector images: the sectors of every track in order 1..n, side 0 then side 1, cylinder by
// cylinder. The file's size is all it tells of the geometry, so only the standard sizes load,
// and only a diskette laid out exactly like one of them is saved this way.
#include "pc/floppy/floppy.h"

#include <cstring>

// Gap 3 as FORMAT lays these tracks down (the usual values for each format; the 21-sector
// formats squeeze the gap to fit).
const RawGeometry RawGeometries[RawGeometryCount] = {
    {"160K", 163840, 40, 1, 8, 250, 300, 0x50},    {"180K", 184320, 40, 1, 9, 250, 300, 0x50},
    {"320K", 327680, 40, 2, 8, 250, 300, 0x50},    {"360K", 368640, 40, 2, 9, 250, 300, 0x50},
    {"720K", 737280, 80, 2, 9, 250, 300, 0x50},    {"1.2M", 1228800, 80, 2, 15, 500, 360, 0x54},
    {"1.44M", 1474560, 80, 2, 18, 500, 300, 0x6C}, {"1.68M", 1720320, 80, 2, 21, 500, 300, 0x0C},
    {"1.72M", 1763328, 82, 2, 21, 500, 300, 0x0C}, {"2.88M", 2949120, 80, 2, 36, 1000, 300, 0x53},
};

const RawGeometry* rawGeometryNamed(const std::string& name) {
    for (const RawGeometry& g : RawGeometries)
        if (name == g.name) return &g;
    return nullptr;
}

bool imageReadRaw(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why) {
    const RawGeometry* geometry = nullptr;
    for (const RawGeometry& g : RawGeometries)
        if (g.bytes == bytes.size()) geometry = &g;
    if (!geometry) {
        why = std::to_string(bytes.size()) + " bytes is no raw diskette size";
        return false;
    }
    size_t offset = 0;
    for (uint8_t c = 0; c < geometry->cylinders; c++)
        for (uint8_t h = 0; h < geometry->heads; h++) {
            Track& t = diskette.tracks[c][h];
            formatStandardTrack(t, c, h, geometry->sectors, geometry->rateKbps, geometry->rpm,
                                geometry->gap3);
            for (SectorRecord& s : t.sectors) {
                memcpy(s.data.data(), &bytes[offset], 512);
                offset += 512;
            }
        }
    // The other side of a one-sided diskette and the cylinders past its last are blank, but
    // at the density the diskette was made for.
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            Track& t = diskette.tracks[c][h];
            if (t.formatted) continue;
            t.rateKbps = geometry->rateKbps;
            t.rpm = geometry->rpm;
        }
    diskette.fileFormat = DisketteRaw;
    return true;
}

static std::string trackName(int c, int h) {
    return "cylinder " + std::to_string(c) + " side " + std::to_string(h);
}

// The bit-cell length of a track, as the data rate it reads at in a 300 rpm drive: a 250 kbit/s
// track written at 300 rpm and a 300 kbit/s one written at 360 rpm are the same on the disk.
static uint32_t rateAt300(const Track& t) {
    return uint32_t(t.rateKbps) * 300u / t.rpm;
}

bool imageRawBytes(const Diskette& diskette, std::vector<uint8_t>& bytes, std::string& why) {
    int cylinders = 0, heads = 0;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++)
            if (diskette.tracks[c][h].formatted) {
                cylinders = c + 1;
                if (h + 1 > heads) heads = h + 1;
            }
    if (cylinders == 0) {
        why = "it is not formatted";
        return false;
    }
    const Track& first = diskette.tracks[0][0];
    size_t sectors = first.sectors.size();
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++) {
            const Track& t = diskette.tracks[c][h];
            if (!t.formatted) {
                why = trackName(c, h) + " is not formatted";
                return false;
            }
            if (!t.mfm || rateAt300(t) != rateAt300(first)) {
                why = trackName(c, h) + " is recorded at another density";
                return false;
            }
            if (t.sectors.size() != sectors) {
                why = trackName(c, h) + " has " + std::to_string(t.sectors.size()) +
                      " sectors, cylinder 0 side 0 " + std::to_string(sectors);
                return false;
            }
            bool seen[256] = {}; // sector numbers 1..n, each once
            for (const SectorRecord& s : t.sectors) {
                // named only when it is refused: a whole diskette passes here on each save
                auto where = [&] {
                    return "sector " + std::to_string(s.r) + " of " + trackName(c, h);
                };
                if (s.n != 2 || s.data.size() != 512) {
                    why = where() + " is not 512 bytes";
                    return false;
                }
                if (s.r < 1 || s.r > sectors || seen[s.r]) {
                    why = trackName(c, h) + " has sector numbers other than 1 to " +
                          std::to_string(sectors);
                    return false;
                }
                seen[s.r] = true;
                if (s.c != c || s.h != h) {
                    why = where() + " carries the ID of cylinder " + std::to_string(s.c) +
                          " head " + std::to_string(s.h);
                    return false;
                }
                if (s.deleted || s.idCrcError || s.dataCrcError || s.noData) {
                    why = where() + (s.deleted ? " has a deleted data mark" : " has an error");
                    return false;
                }
            }
        }
    const RawGeometry* geometry = nullptr;
    for (const RawGeometry& g : RawGeometries) {
        Track model;
        model.rateKbps = g.rateKbps;
        model.rpm = g.rpm;
        if (g.cylinders == cylinders && g.heads == heads && g.sectors == sectors &&
            rateAt300(model) == rateAt300(first))
            geometry = &g;
    }
    if (!geometry) {
        why = std::to_string(cylinders) + " cylinders, " + std::to_string(heads) + " side" +
              (heads > 1 ? "s" : "") + " and " + std::to_string(sectors) +
              " sectors at this density are no raw image size";
        return false;
    }
    bytes.assign(geometry->bytes, 0);
    size_t offset = 0;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++) {
            for (const SectorRecord& s : diskette.tracks[c][h].sectors)
                memcpy(&bytes[offset + (s.r - 1) * 512u], s.data.data(), 512);
            offset += sectors * 512;
        }
    return true;
}
