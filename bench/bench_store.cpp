// What one store transfer costs on the virtual PC, per layer: a put and a get of a 1.44 MB
// cylinder (18,432 bytes) through extended memory and through the temporary file. Each must fit
// in the controller's transfer of the neighbouring cylinder that it overlaps: the second side of
// a cylinder takes one revolution, 200 ms at 300 rpm.
#include "store/store.h"

#include "pc/machine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

static const int Cylinders = 80;
static const double RevolutionMs = 200.0;

static double PutMs, GetMs, HostMs;
static bool Ok;

static void run() {
    allocateStoreBlock();
    swapCylinderBuffers();
    initExtendedMemory();
    SourceSectors = 18;
    Ok = prepareStore(uint32_t(Cylinders) * 18432);
    if (!Ok) return;
    auto hostStart = std::chrono::steady_clock::now();
    uint64_t start = pcNow();
    for (int c = 0; c < Cylinders; c++) {
        StagingDone = false;
        Ok = Ok && storePutCylinder();
    }
    PutMs = double(pcNow() - start) / 1e6 / Cylinders;
    closeStore(false);
    Ok = Ok && reopenStoreForReading();
    start = pcNow();
    for (int c = 0; c < Cylinders; c++) {
        StagingDone = false;
        Ok = Ok && storeGetCylinder();
    }
    GetMs = double(pcNow() - start) / 1e6 / Cylinders;
    HostMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - hostStart)
                 .count();
    closeStore(true);
    freeExtendedMemory();
    freeStoreBlock();
}

static bool layer(const char* name, uint32_t xmsKilobytes) {
    char folder[] = "/tmp/floxberg-bench-XXXXXX";
    if (!mkdtemp(folder)) return false;
    Machine = MachineConfig();
    Machine.xmsKilobytes = xmsKilobytes;
    Machine.mounts.push_back({'C', folder});
    if (!machinePowerOn()) {
        printf("power-on failed: %s\n", machineError().c_str());
        return false;
    }
    Ok = false;
    machineRunProgram(run, "");
    machinePowerOff();
    std::filesystem::remove_all(folder);
    if (!Ok) {
        printf("%s: the store failed\n", name);
        return false;
    }
    printf("%-16s put %7.2f ms, get %7.2f ms virtual per cylinder (%s one revolution of %.0f "
           "ms); %d cylinders both ways in %.1f ms host\n",
           name, PutMs, GetMs, PutMs < RevolutionMs && GetMs < RevolutionMs ? "within" : "OVER",
           RevolutionMs, Cylinders, HostMs);
    return true;
}

int main() {
    bool ok = layer("extended memory", 4096);
    ok = layer("temporary file", 0) && ok;
    return ok ? 0 : 1;
}
