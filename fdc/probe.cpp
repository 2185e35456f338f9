// The probe of a diskette that has just been inserted: what the insert-disk prompt needs to know
// before the copy starts. For a source, the rate it was written at; for a target, the rate it
// will be written at and, when asked, whether it already holds files. For both, whether its
// sectors pass in the order the fast cylinder transfer expects.
#include "fdc/fdc.h"

DiskProbe probeInsertedDisk(uint8_t role, uint8_t drive, bool lookForFiles) {
    DiskProbe found{};
    windowsCriticalSection(true);
    CurrentGap = 0x1B;
    CurrentSectors = 40; // a boot sector of any format
    restorePosition(drive, 0, role == 0 ? 10 : 0);
    if (role == 1) {
        FdcRate = targetDataRate(drive);
        TargetRate = FdcRate;
        pcOut8(FdcPortCcr, FdcRate);
        readBootSector(drive);
        if (lookForFiles) {
            if (FdcStatus != FdcOk) detectMediumRate(drive);
            uint8_t sectors = *pcMemory(TransferBuffer, BootSectorsPerTrack);
            // a boot sector that claims more sectors than a cylinder buffer holds is not
            // followed
            if (FdcStatus == FdcOk && sectors != 0 && 2u * 512 * sectors <= CylinderBufferBytes) {
                setStagingDone(true);
                DmaMode = DmaModeRead;
                OverlapWork = false;
                StartSector = 1;
                CurrentSectors = sectors;
                transferCylinder(drive, 0);
                if (FdcStatus == FdcOk) found.holdsFiles = diskHoldsFiles();
            }
        }
    } else {
        detectMediumRate(drive);
        SourceRate = FdcRate;
    }
    // an unreadable diskette answers too: the copy deals with it
    found.answered = FdcStatus != FdcTimeOut;
    found.readable = FdcStatus == FdcOk;
    if (found.readable) found.sideBySide = sectorsSideBySide(drive);
    windowsCriticalSection(false);
    return found;
}
