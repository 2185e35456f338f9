// Controller access: the DOR, MSR and FIFO handshakes, timed by the BIOS's event wait (base),
// the interrupt handler, the beep, and the bookkeeping that keeps DOS and the BIOS honest
// while we drive the hardware behind their backs.
#include "fdc/fdc.h"

enum : uint16_t {
    PortSpeaker = 0x61,
    PortTimer2 = 0x42,
    PortTimerMode = 0x43,
};

enum : uint8_t {
    MsrRqm = 0x80,
    MsrDio = 0x40,
};

uint8_t FdcCommand[9];
uint8_t FdcResult[9];
uint8_t FdcStatus = FdcOk;
volatile uint8_t FdcIrqSeen = 0;
uint8_t FdcRate = FdcRate500K;
uint8_t SoundOn = 0;

static InterruptHandler SavedIrqVector = nullptr;
static FarPtr AccessFlagA = 0; // access-flag bytes of the DOS drive parameter blocks
static FarPtr AccessFlagB = 0;

// Two short jumps between port accesses, so the bus does not see them back to back. A jump
// costs a few CPU clocks, well below the microsecond an ISA access takes, which the machine's
// clock already charges for the access itself.
static inline void fdcPace() {}

static void outPaced(uint16_t port, uint8_t value) {
    pcOut8(port, value);
    fdcPace();
}

static uint8_t inPaced(uint16_t port) {
    uint8_t v = pcIn8(port);
    fdcPace();
    return v;
}

static void writeDor(uint8_t value) {
    pcDisableInterrupts(); // the BIOS tick must not write the DOR between our reads and writes
    outPaced(FdcPortDor, value);
    pcEnableInterrupts();
}

void fdcSetMotorOffCount() {
    *pcMemory(0x0040, 0x0040) = 0xFE;
}

void fdcMotorOn(uint8_t drive) {
    writeDor(uint8_t((0x10 << drive) | drive | 0x0C));
    fdcSetMotorOffCount();
}

void fdcMotorOff() {
    writeDor(0x00);
}

void fdcResetPulse() {
    writeDor(0x08);
    writeDor(0x0C);
}

void fdcWriteByte(uint8_t value) {
    FdcStatus = FdcOk;
    for (;;) {
        if (inPaced(FdcPortMsr) & MsrRqm) break;
        if (timerExpired()) {
            FdcStatus = FdcTimeOut;
            return;
        }
        pcPoll();
    }
    outPaced(FdcPortFifo, value);
}

uint8_t fdcReadByte() {
    FdcStatus = FdcOk;
    uint8_t msr;
    for (;;) {
        msr = inPaced(FdcPortMsr);
        if ((msr & (MsrRqm | MsrDio)) == (MsrRqm | MsrDio)) break;
        if (timerExpired()) {
            FdcStatus = FdcTimeOut;
            return msr;
        }
        pcPoll();
    }
    return inPaced(FdcPortFifo);
}

void fdcSend(int count) {
    timerArm(FdcInterval); // once for the whole command
    for (int i = 0; i < count; i++) {
        fdcWriteByte(FdcCommand[i]);
        if (FdcStatus == FdcTimeOut) return;
    }
}

void fdcReadResult(int count) {
    for (uint8_t& b : FdcResult)
        b = 0; // no stale status survives a short or failed result phase
    timerArm(FdcInterval);
    for (int i = 0; i < count; i++) {
        FdcResult[i] = fdcReadByte();
        if (FdcStatus == FdcTimeOut) return;
    }
}

bool fdcWaitInterrupt(void (*work)()) {
    timerArm(FdcInterval);
    if (work && !FdcIrqSeen) work(); // the controller is busy: the CPU is ours meanwhile
    while (!FdcIrqSeen && !timerExpired())
        pcPoll();
    if (FdcIrqSeen) return true;
    FdcStatus = FdcTimeOut;
    return false;
}

// --- the interrupt --------------------------------------------------------------------------

// The previous handler (normally the BIOS's) acknowledges the interrupt controller; we only
// note that the interrupt came.
void fdcInterruptHandler(Regs& regs) {
    Regs saved = regs;
    FdcIrqSeen = 1;
    if (SavedIrqVector) SavedIrqVector(regs);
    regs = saved;
}

void fdcSaveVector() {
    InterruptHandler current = pcGetVector(0x0E);
    if (current != fdcInterruptHandler) SavedIrqVector = current; // never chain to ourselves
}

void fdcInstallHandler() {
    if (!SavedIrqVector) fdcSaveVector();
    pcSetVector(0x0E, fdcInterruptHandler);
}

void fdcRemoveHandler() {
    if (SavedIrqVector) pcSetVector(0x0E, SavedIrqVector);
}

// --- the multitasking host, the speaker -----------------------------------------------------

void windowsCriticalSection(bool enter) {
    Regs r{};
    r.ax = enter ? 0x1681 : 0x1682;
    pcInt(0x2F, r);
}

void beep() {
    if (SoundOn != 1) return;
    uint8_t gate = inPaced(PortSpeaker);
    if (!(gate & 0x03)) {
        outPaced(PortSpeaker, uint8_t(gate | 0x03));
        outPaced(PortTimerMode, 0xB6); // counter 2, low then high byte, square wave
    }
    outPaced(PortTimer2, 0x89); // 3977: about 300 Hz
    outPaced(PortTimer2, 0x0F);
    timerWait(150000);
    outPaced(PortSpeaker, uint8_t(inPaced(PortSpeaker) & ~0x03));
}

// --- handing the drives back ----------------------------------------------------------------

void fdcFindDriveParameterBlocks() {
    AccessFlagA = AccessFlagB = 0;
    Regs r{};
    r.ah = 0x30;
    pcInt(0x21, r);
    uint8_t major = r.al;
    if (major >= 10 || r.bh == 0xEE) major = 3;
    uint16_t flagAt = major < 4 ? 0x17 : 0x18;
    uint16_t nextAt = major < 4 ? 0x18 : 0x19;

    r = Regs{};
    r.ah = 0x52;
    pcInt(0x21, r);
    if (r.es == 0 && r.bx == 0) return; // nobody answered: there is no list to walk
    uint16_t dpbOff = pcRead16(r.es, r.bx), dpbSeg = pcRead16(r.es, uint16_t(r.bx + 2));
    if (dpbSeg == 0 && dpbOff == 0) return;
    AccessFlagA = farPtr(dpbSeg, uint16_t(dpbOff + flagAt));
    uint16_t nextOff = pcRead16(dpbSeg, uint16_t(dpbOff + nextAt));
    uint16_t nextSeg = pcRead16(dpbSeg, uint16_t(dpbOff + nextAt + 2));
    if (nextOff == 0xFFFF || (nextSeg == 0 && nextOff == 0)) return; // the chain ends at A:
    AccessFlagB = farPtr(nextSeg, uint16_t(nextOff + flagAt));
}

void handDrivesBackToDos() {
    if (AccessFlagA) *pcMemory(AccessFlagA) = 0xFF; // rebuild the parameters from the boot sector
    if (AccessFlagB) *pcMemory(AccessFlagB) = 0xFF;
    Regs r{};
    r.ah = 0x0D; // disk reset: flush the buffers
    pcInt(0x21, r);
    *pcMemory(0x0040, 0x0090) &= uint8_t(~0x10); // media no longer established
    *pcMemory(0x0040, 0x0091) &= uint8_t(~0x10);
}
