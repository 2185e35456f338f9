// Reset and configuration of the controller, the parameters of the current drive and medium,
// and head movement: SEEK, RECALIBRATE and the recovery that puts the head back where the work
// stopped.
#include "fdc/fdc.h"

uint8_t CurrentSectors = 18;
uint8_t CurrentGap = 0x1B;
bool DoubleStep = false;

static bool senseInterrupt() {
    FdcCommand[0] = FdcCmdSenseInterrupt.opcode;
    fdcSend(FdcCmdSenseInterrupt.sent);
    if (FdcStatus == FdcTimeOut) return false;
    fdcReadResult(FdcCmdSenseInterrupt.returned);
    return FdcStatus != FdcTimeOut;
}

bool fdcReset(uint8_t stepRateCode) {
    FdcIrqSeen = 0;
    fdcResetPulse();
    if (!fdcWaitInterrupt()) return false;
    // one answer for each of the four drives the controller polled after the reset
    for (int i = 0; i < 4; i++)
        if (!senseInterrupt()) return false;
    // step rate, head unload 0Fh; head load 01h, DMA mode
    FdcCommand[0] = FdcCmdSpecify.opcode;
    FdcCommand[1] = uint8_t((stepRateCode << 4) | 0x0F);
    FdcCommand[2] = 0x02;
    fdcSend(FdcCmdSpecify.sent);
    if (FdcStatus == FdcTimeOut) return false;
    pcOut8(FdcPortCcr, FdcRate);
    return true;
}

bool fdcResetUntilAnswered() {
    for (int i = 0; i < FdcResetAttempts; i++)
        if (fdcReset(0x0D)) return true;
    FdcStatus = FdcTimeOut;
    return false;
}

void selectDriveParameters(uint8_t role) {
    uint8_t drive = role == 0 ? SourceDrive : TargetDrive;
    uint8_t sectors = role == 0 ? SourceSectors : TargetSectors;
    uint8_t cylinders = role == 0 ? SourceCylinders : TargetCylinders;
    FdcRate = role == 0 ? SourceRate : TargetRate;
    // a 40-cylinder medium under the 80-track head of the 1.2 MB drive: every other track
    DoubleStep = cylinders < 43 && drive < 3 && DriveTypeTable[drive] == DriveType1200K;
    CurrentGap = sectors >= 15 ? 0x1B : 0x2A;
    // switched off again for every other rate, so a 2.88 MB run does not leave it on
    FdcCommand[0] = FdcCmdPerpendicular.opcode;
    FdcCommand[1] = FdcRate == FdcRate1M ? 0x03 : 0x00;
    fdcSend(FdcCmdPerpendicular.sent);
    pcOut8(FdcPortCcr, FdcRate);
    CurrentSectors = sectors;
}

void fdcSeek(uint8_t drive, uint8_t cylinder) {
    fdcSetMotorOffCount();
    FdcCommand[0] = FdcCmdSeek.opcode;
    FdcCommand[1] = drive;
    FdcCommand[2] = DoubleStep ? uint8_t(cylinder * 2) : cylinder;
    FdcIrqSeen = 0;
    fdcSend(FdcCmdSeek.sent);
    if (FdcStatus == FdcTimeOut) return;
    fdcWaitInterrupt();
    // a seek is judged by the transfer that follows, never by its status bytes
    senseInterrupt();
    *pcMemory(0x0040, uint16_t(0x0094 + drive)) = cylinder;
}

bool fdcRecalibrate(uint8_t drive) {
    fdcSetMotorOffCount();
    FdcCommand[0] = FdcCmdRecalibrate.opcode;
    FdcCommand[1] = drive;
    FdcIrqSeen = 0;
    fdcSend(FdcCmdRecalibrate.sent);
    if (FdcStatus == FdcTimeOut) return false;
    fdcWaitInterrupt();
    if (!senseInterrupt()) return false;
    // normal termination with seek end: the head found track 0
    return FdcStatus == FdcOk &&
           (FdcResult[0] & (FdcSt0InterruptCode | FdcSt0SeekEnd)) == FdcSt0SeekEnd;
}

void restorePosition(uint8_t drive, uint8_t cylinder, uint16_t spinUpMilliseconds) {
    if (!fdcResetUntilAnswered()) return; // FdcStatus 80h: reported as a time-out
    fdcMotorOn(drive);
    timerWait(uint32_t(spinUpMilliseconds) * 1000);
    // An 80-track head beyond the 79 steps of one RECALIBRATE needs a second; two successes
    // prove the head is on track 0.
    int good = 0;
    for (int attempt = 0; attempt < 5 && good < 2; attempt++)
        if (fdcRecalibrate(drive)) good++;
    if (good < 2) {
        if (FdcStatus == FdcOk) FdcStatus = FdcAbnormal; // the head is lost: say so
        return;
    }
    for (int attempt = 0; attempt < 4; attempt++) {
        fdcSeek(drive, cylinder);
        if (FdcStatus == FdcOk) break;
    }
}

bool fdcReadId(uint8_t drive, uint8_t head) {
    fdcSetMotorOffCount();
    FdcCommand[0] = FdcCmdReadId.opcode;
    FdcCommand[1] = uint8_t((head << 2) | drive);
    FdcIrqSeen = 0;
    fdcSend(FdcCmdReadId.sent);
    if (FdcStatus == FdcTimeOut) return false;
    if (!fdcWaitInterrupt()) return false;
    fdcReadResult(FdcCmdReadId.returned);
    if (FdcStatus == FdcTimeOut) return false;
    if (FdcResult[0] & FdcSt0InterruptCode) FdcStatus = FdcAbnormal;
    return FdcStatus == FdcOk;
}
