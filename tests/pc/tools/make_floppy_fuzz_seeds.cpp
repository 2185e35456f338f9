// Makes the seeds of the floppy room's fuzz targets for the track decoders, the Greaseweazle
// client and the real-drive backends, from the project's own writers (the track encoder, the
// flux stream writer, the board's records) and the test doubles' answers, recorded as the
// targets' scripts. Run by hand when the targets' input forms change:
//   build-test/make_floppy_fuzz_seeds SOURCE-DIR
#include "tests/pc/floppy/device_doubles.h"
#include "../fuzz/device_script.h"
#include "../fuzz/gw_script.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Root;

void save(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = Root + "/tests/pc/fuzz/" + target + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "%s: cannot write\n", path.c_str());
        exit(1);
    }
    printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

// A short track: a few small sectors, enough for every field kind without making a seed large.
Track smallTrack(bool mfm) {
    Track t;
    t.mfm = mfm;
    t.rateKbps = mfm ? 250 : 125;
    t.rpm = 300;
    for (uint8_t r = 1; r <= 3; r++) {
        SectorRecord s;
        s.c = 1;
        s.h = 0;
        s.r = r;
        s.n = 0;
        s.data.assign(128, uint8_t(0xE5 + r));
        if (r == 2) s.deleted = true;
        t.sectors.push_back(s);
    }
    SectorRecord bad;
    bad.r = 4;
    bad.n = 0;
    bad.data.assign(128, 0x55);
    bad.dataCrcError = true;
    t.sectors.push_back(bad);
    t.formatted = true;
    layoutTrack(t, mfm ? 0x1B : 0x0E);
    return t;
}

// The stretch of a track's cells from the index to a little past its last sector: the rest of
// the revolution is gap, which would only make the seeds large.
void trimCells(const Track& t, TrackCells& cells) {
    const SectorRecord& last = t.sectors.back();
    uint32_t bytes = last.position + (128u << last.n) + 100;
    if (bytes * 16 < cells.count) cells.count = bytes * 16;
    cells.bits.resize((cells.count + 7) / 8);
}

size_t cellsBytes(const Track& t) {
    const SectorRecord& last = t.sectors.back();
    return last.position + (128u << last.n) + 100;
}

// The transitions of cells as intervals in whole cells.
std::vector<uint32_t> cellIntervals(const TrackCells& cells) {
    std::vector<uint32_t> out;
    uint32_t run = 0;
    for (uint32_t i = 0; i < cells.count; i++) {
        run++;
        if ((cells.bits[i >> 3] >> (7 - (i & 7))) & 1) {
            out.push_back(run);
            run = 0;
        }
    }
    return out;
}

void trackSeeds() {
    for (bool mfm : {true, false}) {
        Track t = smallTrack(mfm);
        TrackCells cells;
        trackEncodeCells(t, 0, cells);
        trimCells(t, cells);
        Track back;
        if (!trackDecodeCells(cells, mfm, back) || back.sectors.size() != t.sectors.size()) {
            fprintf(stderr, "the track's cells do not decode\n");
            exit(1);
        }
        std::vector<uint8_t> seed = {uint8_t(mfm ? 1 : 0)};
        seed.insert(seed.end(), cells.bits.begin(), cells.bits.begin() + (cells.count + 7) / 8);
        save("fuzz_track", mfm ? "mfm-cells" : "fm-cells", seed);

        // the bytes as DMK keeps them; FM each byte twice, as in a double-density file
        TrackBytes b;
        trackEncodeBytes(t, 0, b);
        b.data.resize(std::min<size_t>(b.data.size(), cellsBytes(t)));
        uint32_t step = mfm ? 1 : 2;
        seed = {uint8_t(2 | (mfm ? 1 : 0) | (step == 2 ? 4 : 0)), uint8_t(b.idMarks.size())};
        for (uint32_t at : b.idMarks) {
            seed.push_back(uint8_t(at * step));
            seed.push_back(uint8_t((at * step) >> 8));
        }
        for (uint8_t v : b.data)
            for (uint32_t k = 0; k < step; k++)
                seed.push_back(v);
        save("fuzz_track", mfm ? "mfm-bytes" : "fm-bytes-doubled", seed);

        // flux at 40 ticks a cell, each transition a little early or late
        seed = {uint8_t(4 | (mfm ? 1 : 0)), 32};
        int wobble[] = {0, 2, -1, -2, 1, 3, -3};
        size_t k = 0;
        for (uint32_t n : cellIntervals(cells)) {
            uint32_t ticks = uint32_t(int(n * 40) + wobble[k++ % 7]);
            seed.push_back(uint8_t(ticks));
            seed.push_back(uint8_t(ticks >> 8));
        }
        save("fuzz_track", mfm ? "mfm-flux" : "fm-flux", seed);
    }
}

// --- the Greaseweazle board -------------------------------------------------------------------

bool PinWired = true;
uint8_t Model = 4;

// One revolution of the small MFM track at 72 MHz (a cell of 2 us is 144 ticks), read from a
// little before the index round to it again.
void readStream(std::vector<uint8_t>& out) {
    Track t = smallTrack(true);
    TrackCells cells;
    trackEncodeCells(t, 0, cells);
    trimCells(t, cells);
    std::vector<uint32_t> n = cellIntervals(cells);
    for (size_t i = n.size() - 8; i < n.size(); i++)
        gwPutInterval(out, n[i] * 144);
    gwPutOp(out, GwFluxOpIndex, 100);
    for (uint32_t v : n)
        gwPutInterval(out, v * 144);
    gwPutOp(out, GwFluxOpIndex, 0);
    for (size_t i = 0; i < 8; i++)
        gwPutInterval(out, n[i] * 144);
    out.push_back(0);
}

bool board(uint8_t command, std::vector<uint8_t>& answer) {
    if (command == 0xFF) { // a write's status
        answer.push_back(GwAckOkay);
        return true;
    }
    if (command == GwCmdGetPin && !PinWired) {
        answer.push_back(0x10 | GwAckBadPin);
        return true;
    }
    answer.push_back(0); // okay, the right echo
    if (command == GwCmdGetInfo) {
        GwInfo info;
        info.fwMajor = 1;
        info.fwMinor = 4;
        info.isMainFirmware = 1;
        info.maxCmd = GwCmdNoClickStep;
        info.sampleHz = 72000000;
        info.hwModel = Model;
        info.hwSubmodel = 0;
        info.usbSpeed = Model == 1 ? 0 : 1;
        uint8_t packed[GwInfoBytes];
        gwInfoPack(info, packed);
        answer.insert(answer.end(), packed, packed + GwInfoBytes);
    } else if (command == GwCmdGetParams) {
        uint8_t packed[GwDelaysBytes];
        gwDelaysPack(GwDelays(), packed);
        answer.insert(answer.end(), packed, packed + GwDelaysBytes);
    } else if (command == GwCmdGetPin) {
        answer.push_back(1); // not asserted: no change, not protected
    } else if (command == GwCmdReadFlux) {
        readStream(answer);
    }
    return true;
}

void gwSeeds() {
    for (int kind = 0; kind < 2; kind++) {
        PinWired = kind == 0;
        Model = kind == 0 ? 4 : 1;
        std::vector<uint8_t> seed;
        gwscript::Script = gwscript::Source();
        gwscript::Script.make = board;
        gwscript::Script.record = &seed;
        size_t sectors = gwscript::round();
        if (sectors == 0) {
            fprintf(stderr, "the board's track does not decode\n");
            exit(1);
        }
        save("fuzz_gw", kind == 0 ? "v4-pin-34" : "f1-no-change-pin", seed);
    }
}

// --- the real drives --------------------------------------------------------------------------

std::string mediumFile(uint32_t bytes) {
    char name[] = "/tmp/floppy-seed-XXXXXX";
    int fd = mkstemp(name);
    std::vector<uint8_t> zero(bytes, 0);
    for (uint32_t i = 0; i < bytes; i++)
        zero[i] = uint8_t(i * 7);
    if (fd < 0 || write(fd, zero.data(), zero.size()) != ssize_t(zero.size())) exit(1);
    close(fd);
    return name;
}

void deviceSeeds() {
    std::string hd = mediumFile(1474560), dd = mediumFile(737280);
    struct Case {
        const char* name;
        std::string file;
        bool highDensity;
        uint32_t layout;
        bool protect, empty;
    } cases[] = {{"144", hd, true, 1474560, false, false},
                 {"720-write-protected", dd, false, 737280, true, false},
                 {"blank-144", hd, true, 0, false, false},
                 {"empty", hd, true, 1474560, false, true}};
    for (const Case& c : cases) {
        doubles::Medium m{c.file, c.highDensity, c.layout, c.protect};
        for (int kind = 0; kind < 2; kind++) {
            std::vector<uint8_t> seed;
            devicescript::Record = &seed;
            std::string message;
            FloppyDevice device;
            device.realTime = false;
            size_t sectors;
            if (kind == 0) {
                doubles::Ufi = doubles::UfiDrive();
                doubles::Ufi.media = {m};
                doubles::Ufi.startEmpty = c.empty;
                if (c.empty)
                    doubles::Ufi.present = false;
                else
                    doubles::ufiLoad(0);
                doubles::Ufi.unitAttention = false;
                devicescript::RealScsi = {nullptr, doubles::ufiCommand};
                device.scsi = {nullptr, devicescript::scsi};
                sectors = devicescript::round(device, ufiDeviceStart);
            } else {
                doubles::Fd = doubles::DriverDrive();
                doubles::Fd.media = {m};
                if (c.empty)
                    doubles::Fd.present = false;
                else
                    doubles::fdLoad(0);
                devicescript::RealIoctls = {nullptr, doubles::fdIoctl};
                devicescript::RealBlock = {nullptr, doubles::fdRead, doubles::fdWrite};
                device.ioctls = {nullptr, devicescript::ioctl};
                device.block = {nullptr, devicescript::blockRead, devicescript::blockWrite};
                sectors = devicescript::round(device, driverDeviceStart);
            }
            devicescript::Record = nullptr;
            printf("%s %s: %zu sectors read\n", kind == 0 ? "UFI" : "driver", c.name, sectors);
            save(kind == 0 ? "fuzz_ufi" : "fuzz_floppy_driver", c.name, seed);
        }
    }
    unlink(hd.c_str());
    unlink(dd.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_floppy_fuzz_seeds SOURCE-DIR\n");
        return 2;
    }
    Root = argv[1];
    for (const char* t : {"fuzz_track", "fuzz_gw", "fuzz_ufi", "fuzz_floppy_driver"})
        mkdir((Root + "/tests/pc/fuzz/" + t).c_str(), 0755);
    trackSeeds();
    gwSeeds();
    deviceSeeds();
    return 0;
}
