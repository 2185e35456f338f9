// Which drives the machine has, at which rate a diskette reads, and the insert-disk prompt
// that waits for a diskette and learns what the copy needs to know about it: its rate, whether
// its sectors pass in the order the fast cylinder transfer expects, and, for a target, whether
// it already holds files.
#include "app/app.h"
#include "config/config.h"
#include "disk/disk.h"
#include "fdc/fdc.h"
#include "store/store.h"
#include "ui/graphics.h"
#include "ui/screen.h"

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
        pcOut8(0x3F7, FdcRate);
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

static uint16_t word(uint16_t offset) {
    const uint8_t* p = pcMemory(TransferBuffer, offset);
    return uint16_t(p[0] | p[1] << 8);
}

bool diskHoldsFiles() {
    // Cylinder 0 as the boot sector describes it. A boot sector that lies about its sizes
    // must not lead the search past the bytes that were read.
    uint32_t sectors = *pcMemory(TransferBuffer, 0x18);
    uint32_t end = 2 * 512 * sectors;
    if (end > CylinderBufferBytes) end = CylinderBufferBytes;
    uint32_t at = 512 + 1024 * uint32_t(word(0x16));
    uint32_t entries = word(0x11);
    for (uint32_t i = 0; i < entries && at + 32 <= end; i++, at += 32) {
        const uint8_t* e = pcMemory(TransferBuffer, uint16_t(at));
        // a deleted entry still counts: its data may be wanted back
        if (e[0] != 0x00 && !(e[0x0B] & 0x08)) return true;
    }
    return false;
}

// --- the prompt -----------------------------------------------------------------------------

// READ ID on both sides: equal sector numbers under the two heads, or two IDs in a row on
// side 1 that are not consecutive, mean the fast transfer cannot start at any sector.
static bool sectorsSideBySide(uint8_t drive) {
    uint8_t sectors = *pcMemory(TransferBuffer, 0x18);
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

bool promptForDisk(uint8_t role) {
    ExitCode = 255;
    bool sideBySide = false, holdsFiles = false;
    hideMouse();
    openDialogBox();
    drawImage(16, 23, 195);
    uint8_t message = role == 0 ? 21 : 22;
    if (CopiesThisCommand != 0) message = uint8_t(message + 2);
    uint8_t drive = role == 0 ? SourceDrive : TargetDrive;
    uint16_t spinUp = role == 0 ? 10 : 0;
    const uint8_t* text = messageText(message);
    drawText(centeredTextX(168, text[0], 304), 240, 0, 9, text);
    showMouse();

    uint8_t set = PollForDisk
                      ? uint8_t(BoxConfirm | BoxCancel | (drive == 0 ? BoxWatchA : BoxWatchB))
                      : uint8_t(BoxConfirm | BoxCancel);
    uint8_t result = 0;
    bool first = true;
    do {
        // the first wait tells an autoloader that a diskette is asked for
        result = first ? waitForInsertedDisk(set, drive) : waitForButton(set);
        first = false;
        if (result != 1) break;
        result = 0;
        windowsCriticalSection(true);
        CurrentGap = 0x1B;
        CurrentSectors = 40; // a boot sector of any format
        restorePosition(drive, 0, spinUp);
        if (role == 1) {
            FdcRate = targetDataRate(drive);
            TargetRate = FdcRate;
            pcOut8(0x3F7, FdcRate);
            readBootSector(drive);
            if (CheckTargetData) {
                if (FdcStatus != FdcOk) detectMediumRate(drive);
                uint8_t sectors = *pcMemory(TransferBuffer, 0x18);
                // a boot sector that claims more sectors than a cylinder buffer holds is not followed
                if (FdcStatus == FdcOk && sectors != 0 &&
                    2u * 512 * sectors <= CylinderBufferBytes) {
                    StagingDone = true;
                    DmaMode = DmaModeRead;
                    OverlapWork = false;
                    StartSector = 1;
                    CurrentSectors = sectors;
                    transferCylinder(drive, 0);
                    if (FdcStatus == FdcOk) holdsFiles = diskHoldsFiles();
                }
            }
        } else {
            detectMediumRate(drive);
            SourceRate = FdcRate;
        }
        // an unreadable diskette answers too: the copy deals with it
        if (FdcStatus != FdcTimeOut) result = 1;
        if (FdcStatus == FdcOk) sideBySide = sectorsSideBySide(drive);
        windowsCriticalSection(false);
    } while (result == 0);
    closeDialogBox();

    if (role == 0)
        SourceSideBySide = sideBySide;
    else
        TargetSideBySide = sideBySide;
    if (holdsFiles && askQuestion(BoxConfirm | BoxCancel, messageText(71)) != 1) result = 2;
    if (FormatTarget) TargetSideBySide = true;
    return result != 2 && result != BoxEscape;
}
