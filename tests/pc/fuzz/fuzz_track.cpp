// libFuzzer entry: the track decoders as the image readers use them, fed directly. The first
// byte chooses the way in: bit cells (HFE's), a track's bytes with its ID mark offsets (DMK's),
// or flux intervals through the PLL (MFI's and the Greaseweazle's), the rest is the track.
// Whatever they find must hold together: each data field of its ID's size, every sector placed
// inside the stretch it was read from.
#include "pc/floppy/floppy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "track check: %s\n", what);
    abort();
}

void check(const Track& t, bool found, uint32_t lengthBytes) {
    if (found != t.formatted && !(found && t.sectors.empty()))
        fail("formatted does not say whether sectors were found");
    for (const SectorRecord& s : t.sectors) {
        if (!s.noData && s.data.size() != (128u << (s.n & 7))) fail("a data field of another size");
        if (s.noData && !s.data.empty()) fail("an ID without data has data");
        if (s.position > lengthBytes) fail("a sector placed past its track");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t how = data[0];
    data++;
    size--;
    static Track t;
    bool mfm = how & 1;
    switch ((how >> 1) % 3) {
    case 0: { // cells
        TrackCells cells;
        cells.bits.assign(data, data + size);
        cells.count = uint32_t(size * 8);
        bool found = trackDecodeCells(cells, mfm, t);
        check(t, found, cells.count / 16);
        break;
    }
    case 1: { // bytes: a count of ID offsets (16-bit each), then the track
        uint32_t step = (how & 4) ? 2 : 1;
        size_t ids = data[0] % 64;
        data++;
        size--;
        std::vector<uint32_t> idMarks;
        for (size_t i = 0; i < ids && size >= 2; i++) {
            idMarks.push_back(uint32_t(data[0] | data[1] << 8));
            data += 2;
            size -= 2;
        }
        if (size == 0) return 0;
        bool found = trackDecodeBytes(data, uint32_t(size), step, idMarks, mfm, t);
        check(t, found, uint32_t(size) / step);
        break;
    }
    case 2: { // flux: the nominal cell in ticks, then 16-bit intervals
        double cellTime = 8 + data[0];
        data++;
        size--;
        // at most a few revolutions' worth of cells, as a flux file's tracks hold: a longer
        // stretch only makes the target slow
        const double most = double(1u << 18) * cellTime;
        double total = 0;
        std::vector<uint32_t> deltas;
        for (size_t i = 0; i + 1 < size && total < most; i += 2) {
            deltas.push_back(uint32_t(data[i] | data[i + 1] << 8));
            total += deltas.back();
        }
        TrackCells cells;
        trackFluxToCells(deltas.data(), deltas.size(), cellTime, cells);
        if (cells.bits.size() * 8 < cells.count) fail("the PLL counts more cells than it holds");
        bool found = trackDecodeCells(cells, mfm, t);
        check(t, found, cells.count / 16);
        break;
    }
    }
    return 0;
}
