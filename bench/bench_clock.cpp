// How fast the machine's clock runs headless: a one-minute BIOS wait (INT 15h 86h), which must
// take well under 10 ms of host time, and the host cost of one busy-wait poll.
#include "pc/machine.h"

#include <chrono>
#include <cstdio>

static uint32_t tickCount() {
    return uint32_t(pcRead16(0x40, 0x6C)) | uint32_t(pcRead16(0x40, 0x6E)) << 16;
}

static double hostMillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int main() {
    Machine = MachineConfig();
    if (!machinePowerOn()) {
        printf("power-on failed: %s\n", machineError().c_str());
        return 1;
    }

    const uint32_t micros = 60'000'000;
    uint32_t ticksBefore = tickCount();
    Regs r{};
    r.ah = 0x86;
    r.cx = uint16_t(micros >> 16);
    r.dx = uint16_t(micros);
    uint64_t virtualStart = pcNow();
    auto start = std::chrono::steady_clock::now();
    pcInt(0x15, r);
    double waitMs = hostMillisSince(start);
    uint32_t ticks = tickCount() - ticksBefore;
    printf("INT 15h 86h wait of 60 s: %.6f s virtual, %u timer ticks taken, %.3f ms host%s\n",
           double(pcNow() - virtualStart) / 1e9, ticks, waitMs,
           waitMs < 10.0 ? "" : "  (over the 10 ms target)");

    const int polls = 1'000'000;
    uint64_t pollVirtualStart = pcNow();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < polls; i++) pcPoll();
    double pollMs = hostMillisSince(start);
    printf("pcPoll: %d calls, %.1f ns host per call, %.3f s virtual\n", polls,
           pollMs * 1e6 / polls, double(pcNow() - pollVirtualStart) / 1e9);
    return 0;
}
