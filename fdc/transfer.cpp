// Track transfer: READ DATA and WRITE DATA through DMA channel 2 into and out of the transfer
// buffer, whole cylinders from any start sector, single sides and single sectors, and the copy
// driver's read of a source cylinder and write of a target cylinder with their error handling.
// While the controller works, the CPU draws the panels and moves the neighbouring cylinder
// between the staging buffer and the store.
#include "fdc/fdc.h"

uint8_t StartSector = 1;
uint8_t DmaMode = DmaModeRead;
bool OverlapWork = false;
bool SourceSideBySide = false;
bool TargetSideBySide = false;
bool AbortRequested = false;

// --- the hooks and their defaults -----------------------------------------------------------

static void noProgress(uint8_t, uint8_t, uint8_t, uint8_t) {}
static void noTrackCounter(uint8_t, uint8_t, uint8_t) {}

uint8_t FdcLastErrorMessage = 0;

// Without a screen to ask, an error is noted and the work ends: nobody is there to retry.
BoxAnswer noteErrorAndAbort(uint8_t message) {
    FdcLastErrorMessage = message;
    return AnswerCancel;
}
static bool noUserAbort(uint8_t, uint8_t) {
    return false;
}

// A failing store says so itself (StoreFailed, message 33); the copy driver stops on it. Its
// box waits until the transfer is over: inside the controller's wait, a box that waits for the
// user would let the drive's motor run down under the transfer, which then never ends.
static uint8_t PendingStoreMessage = 0;
static void (*PendingStoreBox)(uint8_t) = nullptr;

static void notePendingStoreMessage(uint8_t message) {
    PendingStoreMessage = message;
}

static void storeStep(bool reading) {
    void (*box)(uint8_t) = StoreErrorBox;
    connectStoreErrorBox(notePendingStoreMessage);
    if (reading)
        storePutCylinder();
    else
        storeGetCylinder();
    connectStoreErrorBox(box);
    if (PendingStoreMessage) PendingStoreBox = box;
}

static void showPendingStoreBox() {
    if (!PendingStoreMessage || !PendingStoreBox) return;
    uint8_t message = PendingStoreMessage;
    PendingStoreMessage = 0;
    PendingStoreBox(message);
}

void (*FdcDrawProgress)(uint8_t, uint8_t, uint8_t, uint8_t) = noProgress;
void (*FdcDrawTrackCounter)(uint8_t, uint8_t, uint8_t) = noTrackCounter;
BoxAnswer (*FdcShowErrorBox)(uint8_t) = noteErrorAndAbort;
bool (*FdcCheckUserAbort)(uint8_t, uint8_t) = noUserAbort;
void (*FdcStoreStep)(bool) = storeStep;

// --- DMA ------------------------------------------------------------------------------------

void programDma(uint16_t offset, uint16_t count) {
    // The buffer starts a 64 KB page, so the page is its segment's top four bits and the
    // address the offset; computed in full all the same.
    uint32_t linear = (uint32_t(TransferBuffer) << 4) + offset;
    uint16_t last = uint16_t(count - 1);
    pcDisableInterrupts();
    pcOut8(0x0A, 0x06); // mask channel 2
    pcOut8(0x0B, DmaMode);
    pcOut8(0x0C, 0x00); // byte pointer flip-flop
    pcOut8(0x04, uint8_t(linear));
    pcOut8(0x04, uint8_t(linear >> 8));
    pcOut8(0x81, uint8_t(linear >> 16));
    pcOut8(0x0C, 0x00);
    pcOut8(0x05, uint8_t(last));
    pcOut8(0x05, uint8_t(last >> 8));
    pcEnableInterrupts();
    pcOut8(0x0A, 0x02); // unmask
}

// --- one phase ------------------------------------------------------------------------------

struct FdcPhase {
    uint8_t command;
    uint8_t drive, cylinder, head, sector;
    uint16_t offset, count;
    int attempts;
    // work while the controller is busy (with OverlapWork)
    bool progress;
    int8_t counterHead; // -1: none
    bool store;
};

static FdcPhase Running;

static uint8_t rolePanel() {
    return DmaMode == DmaModeRead ? 0 : 1;
}

static void phaseWork() {
    uint8_t panel = rolePanel();
    if (Running.progress)
        FdcDrawProgress(panel, Running.cylinder, panel == 0 ? SourceCylinders : TargetCylinders,
                        14);
    if (Running.counterHead >= 0)
        FdcDrawTrackCounter(panel, Running.cylinder, uint8_t(Running.counterHead));
    if (Running.store) FdcStoreStep(DmaMode == DmaModeRead);
}

// Time-outs end the operation at once; abnormal ends are tried again up to the attempts.
static bool runPhase(const FdcPhase& p) {
    for (int attempt = 0; attempt < p.attempts; attempt++) {
        fdcSetMotorOffCount();
        programDma(p.offset, p.count);
        FdcCommand[0] = p.command;
        FdcCommand[1] = uint8_t((p.head << 2) | p.drive);
        FdcCommand[2] = p.cylinder; // the IDs carry the logical cylinder, double-stepped or not
        FdcCommand[3] = p.head;
        FdcCommand[4] = p.sector;
        FdcCommand[5] = 0x02;
        FdcCommand[6] = CurrentSectors;
        FdcCommand[7] = CurrentGap;
        FdcCommand[8] = 0xFF;
        FdcIrqSeen = 0;
        fdcSend(FdcCmdReadData.sent); // a write sends as many
        if (FdcStatus == FdcTimeOut) return false;
        Running = p;
        if (!fdcWaitInterrupt(OverlapWork ? phaseWork : nullptr)) return false;
        fdcReadResult(FdcCmdReadData.returned);
        if (FdcStatus == FdcTimeOut) return false;
        if (!(FdcResult[0] & FdcSt0InterruptCode)) return true;
        FdcStatus = FdcAbnormal;
    }
    return false;
}

static FdcPhase phase(uint8_t command, uint8_t drive, uint8_t cylinder, uint8_t head,
                      uint8_t sector, uint16_t offset, uint16_t count) {
    return FdcPhase{command, drive, cylinder, head, sector, offset, count, 4, false, -1, false};
}

// A start sector outside the track would make the DMA count run past the buffer.
static uint8_t startSectorInRange() {
    if (StartSector < 1 || StartSector > CurrentSectors) StartSector = 1;
    return StartSector;
}

// --- transfers ------------------------------------------------------------------------------

void transferCylinder(uint8_t drive, uint8_t cylinder) {
    uint8_t s = startSectorInRange(), n = CurrentSectors;
    uint8_t command = uint8_t(
        FdcMultiTrack | (DmaMode == DmaModeRead ? FdcCmdReadData.opcode : FdcCmdWriteData.opcode));
    FdcPhase p1 =
        phase(command, drive, cylinder, 0, s, uint16_t((s - 1) * 512), uint16_t((n - s + 1) * 512));
    p1.progress = true;
    p1.counterHead = 0;
    if (!runPhase(p1)) return;
    // the longest phase: the store step fits in it
    FdcPhase p2 = phase(command, drive, cylinder, 1, 1, uint16_t(n * 512), uint16_t(n * 512));
    p2.counterHead = 1;
    p2.store = true;
    if (!runPhase(p2)) return;
    if (s > 1) {
        FdcPhase p3 = phase(command, drive, cylinder, 0, 1, 0, uint16_t((s - 1) * 512));
        p3.counterHead = 0;
        if (!runPhase(p3)) return;
    }
    FdcStatus = FdcOk;
}

void transferSide(uint8_t drive, uint8_t cylinder, uint8_t head) {
    uint8_t s = startSectorInRange(), n = CurrentSectors;
    uint8_t command = DmaMode == DmaModeRead ? FdcCmdReadData.opcode : FdcCmdWriteData.opcode;
    bool longFirst = n - (s - 1) > n / 2;
    FdcPhase p1 = phase(command, drive, cylinder, head, s, uint16_t((head * n + s - 1) * 512),
                        uint16_t((n - s + 1) * 512));
    p1.progress = head == 0;
    p1.counterHead = int8_t(head);
    p1.store = head == 0 && longFirst;
    if (!runPhase(p1)) return;
    if (s > 1) {
        FdcPhase p2 = phase(command, drive, cylinder, head, 1, uint16_t(head * n * 512),
                            uint16_t((s - 1) * 512));
        p2.store = head == 0 && !longFirst;
        if (!runPhase(p2)) return;
    }
    FdcStatus = FdcOk;
}

void readSector(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector) {
    bool overlap = OverlapWork;
    OverlapWork = false;
    uint8_t mode = DmaMode;
    DmaMode = DmaModeRead;
    FdcPhase p = phase(FdcCmdReadData.opcode, drive, cylinder, head, sector,
                       uint16_t((head * CurrentSectors + sector - 1) * 512), 512);
    if (runPhase(p)) FdcStatus = FdcOk;
    DmaMode = mode;
    OverlapWork = overlap;
}

void readBootSector(uint8_t drive) {
    for (int i = 0; i < 512; i++)
        *pcMemory(TransferBuffer, uint16_t(i)) = 0;
    DmaMode = DmaModeRead;
    bool overlap = OverlapWork;
    OverlapWork = false;
    FdcPhase p = phase(FdcCmdReadData.opcode, drive, 0, 0, 1, 0, 512);
    p.attempts = 1; // the rate detection tries the next rate instead
    if (runPhase(p)) FdcStatus = FdcOk;
    OverlapWork = overlap;
}

void readBootSectorAtRate(uint8_t drive, uint8_t rate) {
    CurrentSectors = 40;
    CurrentGap = 0x1B;
    FdcRate = rate;
    pcOut8(FdcPortCcr, FdcRate);
    readBootSector(drive);
}

// --- errors ---------------------------------------------------------------------------------

uint8_t diskErrorCode() {
    if (FdcStatus == FdcTimeOut) return 0x80;
    uint8_t st1 = FdcResult[1], st2 = FdcResult[2];
    if (st1 & 0x01) return 0x02; // missing address mark
    if (st1 & 0x02) return 0x03; // not writable
    if (st1 & 0x04) return 0x04; // no data
    if (st1 & 0x10) return 0x08; // overrun
    if (st1 & 0x20) return 0x10; // data error
    // ST1 shows nothing: the data field's own bits in ST2 still tell what went wrong
    if (st2 & 0x20) return 0x10; // CRC error in the data field
    if (st2 & 0x01) return 0x02; // missing data address mark
    if (st2 & 0x12) return 0x40; // wrong or bad cylinder: the head is not where it should be
    return 0x20;                 // a failed format, or nothing the status explains
}

uint8_t diskErrorMessage(uint8_t code) {
    switch (code) {
    case 0x01: return MessageBadCommand;
    case 0x02: return MessageNoAddressMark;
    case 0x03: return MessageWriteProtected;
    case 0x04: return MessageSectorNotFound;
    case 0x08: return MessageDmaOverrun;
    case 0x09: return MessageDmaBoundary;
    case 0x10: return MessageCrcError;
    case 0x20: return MessageControllerFailed;
    case 0x40: return MessageSeekFailed;
    case 0x80: return MessageTimeOut;
    }
    return MessageControllerFailed;
}

static void mousePointer(bool show) {
    Regs r{};
    r.ax = show ? 0x0001 : 0x0002;
    pcInt(0x33, r);
}

static void noDisk(uint8_t, uint8_t, const uint8_t*) {}
static void noFind(uint8_t, uint8_t, uint8_t, const uint8_t*, uint32_t, bool, const uint8_t*) {}
static void noCylinder(uint8_t, uint8_t, uint8_t, const uint8_t*, uint32_t) {}
static void noTrouble(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, BoxAnswer) {}
static void noEnd(uint8_t, uint8_t) {}
RunRecordCalls RunRecord = {
    .diskBegins = noDisk,
    .diskFound = noFind,
    .cylinderDone = noCylinder,
    .sectorTrouble = noTrouble,
    .diskEnds = noEnd,
};

void applyErrorAnswer(BoxAnswer answer) {
    if (answer == AnswerCancel || answer == AnswerEscape)
        AbortRequested = true;
    else if (answer == AnswerIgnore)
        FdcStatus = FdcOk;
}

void reportDiskError(uint8_t drive, uint8_t cylinder, uint8_t role) {
    mousePointer(true);
    uint8_t message = diskErrorMessage(diskErrorCode());
    // where the controller stopped: the sector it could not deal with
    uint8_t head = FdcResult[4], sector = FdcResult[5];
    BoxAnswer answer = FdcShowErrorBox(message);
    RunRecord.sectorTrouble(role, cylinder, head, sector, message, answer);
    applyErrorAnswer(answer);
    uint8_t status = FdcStatus;
    if (!AbortRequested) restorePosition(drive, cylinder, 500);
    selectDriveParameters(role);
    FdcStatus = status; // the recovery overwrote it
    mousePointer(false);
}

// --- the copy driver's cylinders ------------------------------------------------------------

void readSourceCylinder(uint8_t drive, uint8_t cylinder) {
    for (;;) {
        DmaMode = DmaModeRead;
        windowsCriticalSection(true);
        if (!SourceSideBySide) {
            transferCylinder(drive, cylinder);
        } else {
            StartSector = 1;
            transferSide(drive, cylinder, 0);
            if (FdcStatus == FdcOk) transferSide(drive, cylinder, 1);
        }
        windowsCriticalSection(false);
        showPendingStoreBox();
        if (FdcStatus == FdcOk) return;
        // the failed transfer may have ended before the phase that stores the previous one
        FdcStoreStep(true);
        showPendingStoreBox();
        if (FdcStatus != FdcTimeOut) break;
        reportDiskError(drive, cylinder, 0);
        if (FdcStatus == FdcOk || AbortRequested) return; // ignore takes the buffer as it is
    }
    // Sector by sector, so that one bad sector costs only itself. An ignored sector stays as
    // it came; the sectors after it are still read, since the failed cylinder transfer never
    // reached them and the buffer holds another cylinder's data there.
    for (uint8_t i = 1; i <= SourceSectors; i++) {
        if (FdcCheckUserAbort(0, cylinder)) return;
        for (uint8_t head = 0; head < 2; head++) {
            for (;;) {
                readSector(drive, cylinder, head, i);
                if (FdcStatus == FdcOk) break;
                reportDiskError(drive, cylinder, 0);
                if (AbortRequested) return;
                if (FdcStatus == FdcOk) break; // ignore: on with the next sector
            }
        }
    }
    FdcStatus = FdcOk;
}

static uint8_t nextSector(uint8_t s) {
    return s >= TargetSectors ? 1 : uint8_t(s + 1);
}

bool writeTargetCylinder(uint8_t drive, uint8_t cylinder, bool planned) {
    for (bool first = true;; first = false) {
        if (!first) windowsCriticalSection(true); // the caller entered it for the first attempt
        DmaMode = DmaModeWrite;
        OverlapWork = true;
        FdcStatus = FdcOk;
        if (!TargetSideBySide) {
            if (planned) {
                transferCylinder(drive, cylinder);
                if (VerifyWrites && FdcStatus == FdcOk) {
                    // read back from the next sector: the one now coming under the head
                    StartSector = nextSector(StartSector);
                    OverlapWork = false;
                    DmaMode = DmaModeRead;
                    transferCylinder(drive, cylinder);
                }
            }
        } else {
            StartSector = 1;
            for (uint8_t head = 0; head < 2 && FdcStatus == FdcOk; head++) {
                if (FormatTarget) {
                    formatSide(drive, cylinder, head);
                    if (FdcStatus != FdcOk) break;
                }
                if (planned) {
                    transferSide(drive, cylinder, head);
                    if (FdcStatus != FdcOk) break;
                }
                if (VerifyWrites && (FormatTarget || planned)) {
                    OverlapWork = false;
                    DmaMode = DmaModeRead;
                    transferSide(drive, cylinder, head);
                    OverlapWork = true;
                    DmaMode = DmaModeWrite;
                }
            }
        }
        windowsCriticalSection(false);
        showPendingStoreBox();
        if (!planned && !FormatTarget) {
            FdcDrawProgress(1, cylinder, TargetCylinders, 14);
            FdcDrawTrackCounter(1, cylinder, 0);
        }
        if (FdcStatus == FdcOk) return true;
        if (planned) FdcStoreStep(false);
        showPendingStoreBox();
        uint8_t code = diskErrorCode();
        if (!TargetSideBySide && code != 0x80 && code != 0x03) {
            // a plain write that fails on a readable diskette: format from here on, silently
            FormatTarget = true;
            TargetSideBySide = true;
        } else {
            reportDiskError(drive, cylinder, 1);
            // ignored: on with the next cylinder, this one not written
            if (FdcStatus == FdcOk || AbortRequested) return false;
        }
    }
}
