// libFuzzer entry: what detection reads from a diskette's boot sector. The input makes cylinder 0
// of a diskette: a byte for the format (drive and rate), one for the sectors a track, one for
// how far side 1's numbering is turned against side 0's, then the sectors' bytes, the boot
// sector first. The insert-disk prompt's steps run on it through the floppy driver: the rate
// found from the boot sector, the cylinder the boot sector describes read into the transfer
// buffer, the root directory looked through for files, the order of the sectors. Nothing may be
// read or written outside the cylinder buffer, whatever the boot sector claims.
#include "tests/fdc/driver_util.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct Format {
    DriveKind kind;
    uint16_t rateKbps, rpm;
};
const Format Formats[] = {{Drive360K, 250, 300},
                          {Drive720K, 250, 300},
                          {Drive1200K, 500, 360},
                          {Drive1440K, 500, 300},
                          {Drive2880K, 1000, 300}};

// The rest of cylinder buffer A's 64 KB page, which no transfer may reach.
constexpr uint32_t GuardStart = uint32_t(drv::BufferA) * 16 + CylinderBufferBytes;
constexpr uint32_t GuardEnd = uint32_t(drv::BufferA) * 16 + 0x10000;
constexpr uint8_t GuardByte = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Format& f = Formats[data[0] % (sizeof Formats / sizeof *Formats)];
    uint8_t sectors = uint8_t(1 + data[1] % 40);
    uint8_t turn = uint8_t(data[2] % sectors);
    Diskette* disk = new Diskette();
    size_t at = 3;
    for (uint8_t h = 0; h < 2; h++) {
        Track& t = disk->tracks[0][h];
        formatStandardTrack(t, 0, h, sectors, f.rateKbps, f.rpm, 0x1B);
        for (SectorRecord& s : t.sectors) {
            if (h == 1) s.r = uint8_t((s.r - 1 + turn) % sectors + 1);
            for (size_t i = 0; i < s.data.size() && at < size; i++)
                s.data[i] = data[at++];
        }
    }
    if (!drv::machine(f.kind, disk)) {
        fprintf(stderr, "%s\n", machineError().c_str());
        abort();
    }
    for (uint32_t a = GuardStart; a < GuardEnd; a++)
        *pcMemory(uint16_t(a >> 4), uint16_t(a & 15)) = GuardByte;
    probeDriveTypes();
    CurrentGap = 0x1B;
    CurrentSectors = 40; // a boot sector of any format
    restorePosition(0, 0, 600);
    detectMediumRate(0);
    if (FdcStatus == FdcOk) {
        // as the prompt for a target does
        uint8_t claimed = *pcMemory(TransferBuffer, BootSectorsPerTrack);
        if (claimed != 0 && 2u * 512 * claimed <= CylinderBufferBytes) {
            StagingDone = true;
            DmaMode = DmaModeRead;
            OverlapWork = false;
            StartSector = 1;
            CurrentSectors = claimed;
            transferCylinder(0, 0);
            if (FdcStatus == FdcOk) diskHoldsFiles();
        }
        sectorsSideBySide(0);
    }
    for (uint32_t a = GuardStart; a < GuardEnd; a++)
        if (*pcMemory(uint16_t(a >> 4), uint16_t(a & 15)) != GuardByte) {
            fprintf(stderr, "written past the cylinder buffer at %05X\n", unsigned(a));
            abort();
        }
    machinePowerOff();
    return 0;
}
