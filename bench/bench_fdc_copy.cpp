// How long the driver's own read and write passes take over a whole diskette on the virtual PC:
// READ ID for the first start sector, then for every cylinder a seek and one cylinder transfer
// (readSourceCylinder, writeTargetCylinder) from a start sector advanced by the sector advance,
// for advances 1 to 6. Beside each pass: the physical limit (one revolution per track, the
// steps and the head settling) and a BIOS-style pass over the same diskette (track by track,
// each from sector 1, as bench_floppy_baseline does it). All figures are virtual time.
#include "../tests/fdc/driver_util.h"

#include "pc/core/core.h"

#include <chrono>
#include <cstdio>

using namespace drv;

struct Medium {
    const char* name;
    DriveKind kind;
    Diskette* (*make)();
    uint8_t sectors, rate;
    uint8_t formatGapFor; // the gap the test diskettes were laid with
    uint64_t stepNs;      // SPECIFY 0Dh: 3 ms at 500 kbit/s, scaled by the rate
};

static void quietWork(uint8_t, uint8_t, uint8_t, uint8_t) {}
static void quietCounter(uint8_t, uint8_t, uint8_t) {}
static void quietStore(bool) {}

static bool setUp(const Medium& m) {
    if (!machine(m.kind, m.make())) return false;
    PortTrace = nullptr;
    Tracing = false;
    FdcDrawProgress = quietWork;
    FdcDrawTrackCounter = quietCounter;
    FdcStoreStep = quietStore;
    geometry(m.sectors, 80, m.rate);
    return ready(0);
}

static uint8_t advanced(uint8_t s, uint8_t by, uint8_t n) {
    s = uint8_t(s + by);
    return s > n ? uint8_t(s - n) : s;
}

// One pass of the driver; false when a cylinder failed.
static bool driverPass(const Medium& m, uint8_t advance, bool writing, uint64_t* took) {
    if (!setUp(m)) return false;
    uint8_t role = writing ? 1 : 0;
    selectDriveParameters(role);
    if (writing) {
        for (uint16_t i = 0; i < 40000; i++)
            *buffer(i) = uint8_t(i * 7);
    }
    uint64_t t0 = pcNow();
    // the sector after the one READ ID sees comes next under the head
    StartSector = fdcReadId(0, 0) ? advanced(FdcResult[5], 1, m.sectors) : 2;
    for (uint8_t c = 0; c < 80; c++) {
        if (c > 0) {
            StartSector = advanced(StartSector, advance, m.sectors);
            fdcSeek(0, c);
        }
        if (writing) {
            windowsCriticalSection(true);
            writeTargetCylinder(0, c, true);
        } else {
            OverlapWork = true;
            readSourceCylinder(0, c);
        }
        if (FdcStatus != FdcOk || AbortRequested) return false;
    }
    *took = pcNow() - t0;
    return true;
}

// The BIOS way: every track from sector 1, and, as a BIOS does, up to three attempts at a track
// (a read issued while the head still settles after its step can miss sector 1 twice and end
// with no data: on the 9- and 36-sector tracks sector 1 comes right after the index).
static int BaselineRetries = 0;
static bool baselinePass(const Medium& m, uint64_t* took) {
    BaselineRetries = 0;
    if (!setUp(m)) return false;
    uint64_t t0 = pcNow();
    for (uint8_t c = 0; c < 80; c++) {
        if (c > 0) {
            std::vector<uint8_t> s = fdct::seek(0, c);
            if (s.size() != 2 || s[1] != c) return false;
        }
        for (uint8_t h = 0; h < 2; h++) {
            *biosData(0x40) = 0xFE; // the BIOS renews its motor-off count for every request
            for (int attempt = 0;; attempt++) {
                fdct::dma(0x46, 0x20000, m.sectors * 512u);
                std::vector<uint8_t> r = fdct::dataCommand(0x46, 0, h, c, h, 1, m.sectors);
                if (r.size() == 7 && !(r[0] & 0xC0)) break;
                if (attempt == 2) return false;
                BaselineRetries++;
            }
        }
    }
    *took = pcNow() - t0;
    return true;
}

int main() {
    auto hostStart = std::chrono::steady_clock::now();
    const Medium media[] = {
        {"1.44 MB", Drive1440K, fdct::make144, 18, FdcRate500K, 0x6C, 3'000'000},
        {"720 KB", Drive720K, fdct::make720, 9, FdcRate250K, 0x50, 6'000'000},
        {"2.88 MB", Drive2880K, fdct::make288, 36, FdcRate1M, 0x53, 1'500'000},
    };
    const uint64_t revolution = 60'000'000'000ull / Profile::Rpm300;
    bool targetMet = true, failed = false;

    for (const Medium& m : media) {
        uint64_t settle = Profile::HeadSettle35;
        uint64_t limit = 160 * revolution + 79 * (m.stepNs > settle ? m.stepNs : settle);
        uint64_t baseline = 0;
        if (!baselinePass(m, &baseline)) {
            std::printf("%s: the baseline pass failed\n", m.name);
            failed = true;
            if (m.kind == Drive1440K) targetMet = false;
            continue;
        }
        std::printf("%s, 80 cylinders of %d sectors a side\n", m.name, m.sectors);
        std::printf("  physical limit (160 turns, 79 steps):  %8.3f s\n", limit / 1e9);
        std::printf("  BIOS-style, each track from sector 1:  %8.3f s  (%.3f of the limit, %d"
                    " tracks read again)\n",
                    baseline / 1e9, double(baseline) / double(limit), BaselineRetries);
        std::printf("  advance   read pass           write pass          read vs baseline\n");
        for (uint8_t advance = 1; advance <= 6; advance++) {
            uint64_t r = 0, w = 0;
            bool okR = driverPass(m, advance, false, &r);
            bool okW = driverPass(m, advance, true, &w);
            if (!okR || !okW) failed = true;
            std::printf("  %d        ", advance);
            if (okR)
                std::printf("%7.3f s (%.3f)   ", r / 1e9, double(r) / double(limit));
            else
                std::printf("failed (%02Xh)        ", FdcStatus);
            if (okW)
                std::printf("%7.3f s (%.3f)   ", w / 1e9, double(w) / double(limit));
            else
                std::printf("failed (%02Xh)        ", FdcStatus);
            if (okR) std::printf("%+.1f%%", 100.0 * (double(r) / double(baseline) - 1.0));
            std::printf("\n");
            if (m.kind == Drive1440K && advance == 3) {
                bool within = okR && okW && double(r) <= 1.10 * double(limit) &&
                              double(w) <= 1.10 * double(limit);
                bool beats = okR && okW && double(r) <= 0.75 * double(baseline) &&
                             double(w) <= 0.75 * double(baseline);
                if (!within || !beats) targetMet = false;
            }
        }
    }
    double hostMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - hostStart)
            .count();
    std::printf("target (1.44 MB, advance 3: within 1.10 of the limit, 25%% under the baseline):"
                " %s\n",
                targetMet ? "met" : "MISSED");
    std::printf("host time: %.1f ms\n", hostMs);
    return failed || !targetMet ? 1 : 0;
}
