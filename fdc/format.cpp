// Formatting one side of a cylinder: the sector IDs in the physical order we want, skewed from
// cylinder to cylinder and side to side so that the next transfer finds its first sector just
// arriving, and interleaved 2:1 where the drive cannot take the sectors back to back.
#include "fdc/fdc.h"

// The first sector after the index hole. With skew, sector 1 of each cylinder lies k positions
// later than on the cylinder before, and side 1 one position later than side 0.
static uint8_t firstSector(uint8_t cylinder, uint8_t head) {
    if (!SkewedFormat) return 1;
    int k = CurrentSectors >= 36 ? 5 : 4;
    int s = TargetSectors - k + 1 - head;
    for (int c = 1; c <= cylinder; c++)
        s = s > k ? s - k : CurrentSectors - (k - s);
    if (s < 1 || s > TargetSectors) s = 1; // a track too short to skew
    return uint8_t(s);
}

// The target panel while the track is laid; whatever OverlapWork says.
static uint8_t FormatCylinder, FormatHead;
static void formatWork() {
    if (FormatHead == 0) FdcDrawProgress(1, FormatCylinder, TargetCylinders, 14);
    FdcDrawTrackCounter(1, FormatCylinder, FormatHead);
}

static uint8_t* idEntry(int i) {
    return pcMemory(TransferBuffer, uint16_t(FormatIdListOffset + 4 * i));
}

void formatSide(uint8_t drive, uint8_t cylinder, uint8_t head) {
    DmaMode = DmaModeWrite;
    fdcSetMotorOffCount();
    uint8_t n = CurrentSectors;
    uint8_t s = firstSector(cylinder, head);
    StartSector = s;

    int count = 0;
    for (int r = s; r <= TargetSectors && count < n; r++) {
        uint8_t* e = idEntry(count++);
        e[0] = cylinder, e[1] = head, e[2] = uint8_t(r), e[3] = 0x02;
    }
    for (int r = 1; r < s && count < n; r++) {
        uint8_t* e = idEntry(count++);
        e[0] = cylinder, e[1] = head, e[2] = uint8_t(r), e[3] = 0x02;
    }

    bool interleave = nominalSectorsPerTrack == 18 &&
                      (n == 21 || (drive < 3 && DriveTypeTable[drive] == DriveType1200K));
    if (interleave) {
        // first half of the logical order on every other position, the second half between
        uint8_t* scratch = pcMemory(WorkArea, 0);
        for (int i = 0; i < n; i++)
            scratch[i] = idEntry(i)[2];
        int h = (n & 1) ? (n + 1) / 2 : n / 2;
        StartSector = (n & 1) ? scratch[0] : scratch[n / 2];
        for (int i = 0; 2 * i < n; i++) {
            idEntry(2 * i)[2] = scratch[i];
            if (2 * i + 1 < n) idEntry(2 * i + 1)[2] = scratch[h + i];
        }
    }

    for (int attempt = 0; attempt < 4; attempt++) {
        programDma(FormatIdListOffset, uint16_t(4 * n));
        FdcCommand[0] = FdcCmdFormatTrack.opcode;
        FdcCommand[1] = uint8_t((head << 2) | drive);
        FdcCommand[2] = 0x02;
        FdcCommand[3] = n;
        FdcCommand[4] = formatGap;
        FdcCommand[5] = 0xF6;
        FdcIrqSeen = 0;
        fdcSend(FdcCmdFormatTrack.sent);
        if (FdcStatus == FdcTimeOut) return;
        FormatCylinder = cylinder;
        FormatHead = head;
        if (!fdcWaitInterrupt(formatWork)) return;
        fdcReadResult(FdcCmdFormatTrack.returned);
        if (FdcStatus == FdcTimeOut) return;
        if (!(FdcResult[0] & FdcSt0InterruptCode)) {
            FdcStatus = FdcOk;
            return;
        }
        FdcStatus = FdcFormatFailed;
    }
}
