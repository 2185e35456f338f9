// Which drives the machine has, at which rate a diskette reads, and what the insert-disk prompt
// learns about a diskette for the copy: whether its sectors pass in the order the fast cylinder
// transfer expects, and, for a target, whether it already holds files.
#include "fdc/fdc.h"

// --- the drives -----------------------------------------------------------------------------

static uint8_t driveTypeOfBios(uint8_t biosType) {
    switch (biosType) {
    case 1: return DriveType360K;
    case 2: return DriveType1200K;
    case 3: return DriveType720K;
    case 4: return DriveType1440K;
    case 5: return DriveType2880K;
    }
    return DriveTypeNone;
}

void probeDriveTypes() {
    for (uint8_t drive = 0; drive < 2; drive++) {
        Regs r{};
        // asked three times: some BIOSes answer the first call after a reset with stale values
        for (int i = 0; i < 3; i++) {
            r = Regs{};
            r.ah = 0x08;
            r.dl = drive;
            pcInt(0x13, r);
        }
        // a BIOS that refuses the call knows no such drive; what it leaves in BL means nothing
        uint8_t type = r.carry ? uint8_t(DriveTypeNone) : driveTypeOfBios(r.bl);
        if (!r.carry && r.cl == 36) type = DriveType2880K;
        DriveTypeTable[drive] = type;
    }
    DriveTypeTable[2] = DriveTypeImage;
}

// --- the rate -------------------------------------------------------------------------------

// Trial order from the highest index down: 250, 300, 500 kbit/s, 1 Mbit/s.
static const uint8_t RateTrial[4] = {FdcRate250K, FdcRate300K, FdcRate500K, FdcRate1M};

static int firstTrialIndex(uint8_t type) {
    switch (type) {
    case DriveType360K: return 0;
    case DriveType720K: return 1;
    case DriveType1440K:
    case DriveType2880K: return 3;
    }
    return 2;
}

void detectMediumRate(uint8_t drive) {
    int i = firstTrialIndex(drive < 3 ? DriveTypeTable[drive] : uint8_t(DriveTypeNone));
    do {
        FdcRate = RateTrial[i];
        pcOut8(FdcPortCcr, FdcRate);
        readBootSector(drive);
        i--;
        // a time-out means no diskette: no other rate will find one either
    } while (FdcStatus != FdcOk && FdcStatus != FdcTimeOut && i >= 0);
}

uint8_t targetDataRate(uint8_t drive) {
    bool in12 = drive < 3 && DriveTypeTable[drive] == DriveType1200K;
    switch (FormatParams.mediaByte) {
    case 0xF0: return nominalSectorsPerTrack == 36 ? FdcRate1M : FdcRate500K;
    case 0xF9:
        if (nominalSectorsPerTrack == 15) return FdcRate500K;
        return in12 ? FdcRate300K : FdcRate250K;
    case 0xFB: return in12 ? FdcRate250K : FdcRate300K;
    case 0xFD:
    case 0xFF: return in12 ? FdcRate300K : FdcRate250K;
    }
    return FdcRate;
}

// --- the target's root directory ------------------------------------------------------------

static uint16_t bootWord(uint16_t offset) {
    const uint8_t* p = pcMemory(TransferBuffer, offset);
    return uint16_t(p[0] | p[1] << 8);
}

bool diskHoldsFiles() {
    // Cylinder 0 as the boot sector describes it. A boot sector that lies about its sizes
    // must not lead the search past the bytes that were read.
    uint32_t sectors = *pcMemory(TransferBuffer, BootSectorsPerTrack);
    uint32_t end = 2 * 512 * sectors;
    if (end > CylinderBufferBytes) end = CylinderBufferBytes;
    uint32_t at = 512 + 1024 * uint32_t(bootWord(BootSectorsPerFat));
    uint32_t entries = bootWord(BootRootEntries);
    for (uint32_t i = 0; i < entries && at + 32 <= end; i++, at += 32) {
        const uint8_t* e = pcMemory(TransferBuffer, uint16_t(at));
        // a deleted entry still counts: its data may be wanted back
        if (e[0] != 0x00 && !(e[0x0B] & 0x08)) return true;
    }
    return false;
}

// --- the sector order -----------------------------------------------------------------------

// Equal sector numbers under the two heads, or two IDs in a row on side 1 that are not
// consecutive, mean the fast transfer cannot start at any sector.
bool sectorsSideBySide(uint8_t drive) {
    uint8_t sectors = *pcMemory(TransferBuffer, BootSectorsPerTrack);
    if (!fdcReadId(drive, 0)) return false;
    uint8_t a = FdcResult[5];
    if (!fdcReadId(drive, 1)) return false;
    uint8_t b = FdcResult[5];
    if (!fdcReadId(drive, 1)) return false;
    uint8_t c = FdcResult[5];
    if (a == b) return true;
    b = b >= sectors ? 1 : uint8_t(b + 1);
    return b != c;
}
