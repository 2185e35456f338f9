// libFuzzer entry: what detection reads from a diskette's boot sector. The input makes cylinder 0
// of a diskette: a byte for the format (drive and rate), one for the sectors a track, one for
// how far side 1's numbering is turned against side 0's, then the sectors' bytes, the boot
// sector first. The insert-disk prompt's steps run on it through the floppy driver: the rate
// found from the boot sector, the cylinder the boot sector describes read into the transfer
// buffer, the root directory looked through for files, side 1 read again from another sector,
// the order of the sectors; each failure gets the message its error box would show. Nothing may
// be read or written outside the cylinder buffer, whatever the boot sector claims.
//
// Each input powers on only the rooms the floppy driver uses (the core, the BIOS with its
// timer and CMOS, DMA and the controller with its drives, the resident drivers' INT 2Fh): the
// screen's font, DOS and the rest took more time than the detection itself.
#include "tests/fdc/driver_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Whatever a step's status, the code and message an error box would show for it are ones the
// program has.
void checkMessage() {
    if (FdcStatus == FdcOk) return;
    uint8_t message = diskErrorMessage(diskErrorCode());
    if (message < 40 || message > 49) {
        fprintf(stderr, "no message for a failed read: %u\n", message);
        abort();
    }
}

// The machine as drv::machine makes it, from a power-on of the floppy's rooms alone, and
// without the record of every port access.
bool floppyMachine(DriveKind kind, Diskette* disk) {
    Machine = MachineConfig();
    Machine.driveKind[0] = kind;
    Machine.driveKind[1] = DriveNone;
    corePowerOn();
    wallClockPowerOn();
    biosPowerOn();
    dmaPowerOn();
    fdcPowerOn();
    driversPowerOn(); // INT 2Fh, which the driver calls around its transfers
    imagesPowerOn();
    if (!machineError().empty()) return false;
    pcSetVector(0x0E, fdct::irqHandler);
    fdct::Deadline = pcEventCreate(fdct::deadlineEvent, 0, "test deadline");
    if (!driveInsert(0, disk)) return false;
    fdcSaveVector();
    fdcInstallHandler();
    TransferBuffer = drv::BufferA;
    StagingBuffer = drv::BufferB;
    WorkArea = drv::Work0;
    drv::Answers.clear();
    drv::Boxes.clear();
    FdcShowErrorBox = drv::recordingErrorBox;
    FdcDrawProgress = [](uint8_t, uint8_t, uint8_t, uint8_t) {};
    FdcDrawTrackCounter = [](uint8_t, uint8_t, uint8_t) {};
    FdcStoreStep = [](bool) {};
    FdcCheckUserAbort = drv::noAbort;
    AbortRequested = false;
    FormatTarget = VerifyWrites = SkewedFormat = false;
    SourceSideBySide = TargetSideBySide = false;
    OverlapWork = false;
    StagingDone = true;
    DriveTypeTable[0] = uint8_t(kind);
    DriveTypeTable[1] = uint8_t(DriveNone);
    SourceDrive = 0;
    TargetDrive = 0;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Format& f = Formats[data[0] % (sizeof Formats / sizeof *Formats)];
    uint8_t sectors = uint8_t(1 + data[1] % 40);
    uint8_t turn = uint8_t(data[2] % sectors);
    // one diskette, taken out again after each input (a power-on frees what a drive holds)
    static Diskette* disk = new Diskette();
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
    if (!floppyMachine(f.kind, disk)) {
        fprintf(stderr, "%s\n", machineError().c_str());
        abort();
    }
    // the guard is one stretch of memory: filled and compared at once
    uint8_t* guard = pcMemory(drv::BufferA, CylinderBufferBytes);
    memset(guard, GuardByte, GuardEnd - GuardStart);
    probeDriveTypes();
    CurrentGap = 0x1B;
    CurrentSectors = 40; // a boot sector of any format
    restorePosition(0, 0, 600);
    detectMediumRate(0);
    checkMessage();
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
            checkMessage();
            if (FdcStatus == FdcOk) diskHoldsFiles();
            // side 1 again from another sector, as a copy starts at whichever comes first
            StartSector = uint8_t(1 + data[2] % claimed);
            transferSide(0, 0, 1);
            checkMessage();
        }
        sectorsSideBySide(0);
    }
    static uint8_t untouched[GuardEnd - GuardStart];
    if (untouched[0] != GuardByte) memset(untouched, GuardByte, sizeof untouched);
    if (memcmp(guard, untouched, sizeof untouched) != 0)
        for (uint32_t a = GuardStart; a < GuardEnd; a++)
            if (guard[a - GuardStart] != GuardByte) {
                fprintf(stderr, "written past the cylinder buffer at %05X\n", unsigned(a));
                abort();
            }
    imagesPowerOff(); // the floppy's own power-off
    driveEject(0);
    return 0;
}
