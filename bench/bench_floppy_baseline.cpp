// How long the virtual PC takes to read a whole 1.44 MB diskette the way a BIOS does it: track
// by track, each read starting at sector 1 (seek, wait for the interrupt, READ DATA of sectors
// 1-18 of one side), against the physical limit for the same work: one revolution per track
// plus the steps and the head settling. All figures are in virtual time.
#include "tests/pc/floppy/fdc_test_util.h"

#include "pc/core/core.h"

#include <chrono>
#include <cstdio>

using namespace fdct;

int main() {
    auto hostStart = std::chrono::steady_clock::now();
    if (!ready(Drive1440K, make144(), 0)) {
        std::fprintf(stderr, "the controller did not come up\n");
        return 1;
    }
    uint64_t t0 = pcNow();
    int failures = 0;
    for (uint8_t c = 0; c < 80; c++) {
        if (c > 0) {
            std::vector<uint8_t> s = seek(0, c);
            if (s.size() != 2 || s[1] != c) failures++;
        }
        for (uint8_t h = 0; h < 2; h++) {
            dma(0x46, 0x20000, 18 * 512);
            std::vector<uint8_t> r = dataCommand(0x46, 0, h, c, h, 1, 18);
            if (r.size() != 7 || (r[0] & 0xC0)) failures++;
        }
    }
    uint64_t took = pcNow() - t0;
    double hostMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - hostStart)
            .count();

    const uint64_t revolution = 60'000'000'000ull / Profile::Rpm300;
    const uint64_t step = 3'000'000; // SPECIFY step rate 0Dh at 500 kbit/s
    const uint64_t stepAndSettle = step > Profile::HeadSettle35 ? step : Profile::HeadSettle35;
    uint64_t limit = 160 * revolution + 79 * stepAndSettle;

    std::printf("reading 160 tracks, each from sector 1:  %8.3f s virtual (%d failed commands)\n",
                took / 1e9, failures);
    std::printf("physical limit (160 turns, 79 steps):    %8.3f s virtual\n", limit / 1e9);
    std::printf("ratio:                                   %8.3f\n", double(took) / double(limit));
    std::printf("host time:                               %8.1f ms\n", hostMs);
    return failures ? 1 : 0;
}
