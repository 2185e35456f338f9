// The BIOS's services: the timer tick (INT 08h) with its tick count, midnight flag and
// diskette motor-off count; the diskette parameters and reset of INT 13h; the waits of
// INT 15h on the clock chip's periodic interrupt; and the power-on of the BIOS's parts.
#include "pc/bios/bios.h"
#include "pc/bios/biosparts.h"
#include "pc/console/console.h"
#include "pc/core/core.h"

void (*BiosMotorOffHook)() = nullptr;

static uint32_t bdaDword(uint16_t offset) {
    return uint32_t(pcRead16(0x0040, offset)) | uint32_t(pcRead16(0x0040, uint16_t(offset + 2))) << 16;
}

static void setBdaDword(uint16_t offset, uint32_t value) {
    pcWrite16(0x0040, offset, uint16_t(value));
    pcWrite16(0x0040, uint16_t(offset + 2), uint16_t(value >> 16));
}

// --- the timer tick --------------------------------------------------------------------------

// Ticks in a day: 24 hours of 1,193,182 / 65,536 Hz, as every PC BIOS counts them.
static const uint32_t TicksPerDay = 0x1800B0;

static void biosTimerTick(Regs&) {
    uint32_t ticks = bdaDword(0x6C) + 1;
    if (ticks >= TicksPerDay) {
        ticks = 0;
        *biosData(0x70) = 1;
    }
    setBdaDword(0x6C, ticks);
    uint8_t* motorCount = biosData(0x40);
    if (*motorCount && --*motorCount == 0) {
        *biosData(0x3F) &= 0xF0; // no motor runs any more
        if (BiosMotorOffHook) BiosMotorOffHook();
    }
    Regs user{};
    pcInt(0x1C, user);
    pcSendEoi();
}

// --- INT 13h: diskette parameters --------------------------------------------------------------

// The diskette parameter table of each drive type, in ROM, as INT 13h 08h hands it out in
// ES:DI: SPECIFY bytes, motor-off ticks, sector size code, sectors per track, gap, data length,
// format gap, fill byte, head settle ms, motor start in 1/8 s.
static const uint16_t ParameterTables = 0xEF00;
static const uint8_t DisketteParameters[6][11] = {
    {},
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08}, // 360K
    {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08}, // 1.2M
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08}, // 720K
    {0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08}, // 1.44M
    {0xAF, 0x02, 0x25, 0x02, 0x24, 0x1B, 0xFF, 0x53, 0xF6, 0x0F, 0x08}, // 2.88M
};

struct DriveGeometry {
    uint8_t maxCylinder, maxSector, maxHead;
};
static const DriveGeometry Geometry[6] = {
    {0, 0, 0}, {39, 9, 1}, {79, 15, 1}, {79, 9, 1}, {79, 18, 1}, {79, 36, 1},
};

static int installedDrives() {
    return (Machine.driveKind[0] != DriveNone) + (Machine.driveKind[1] != DriveNone);
}

// 00h reset (nothing to undo here: the controller is left as it is), 01h last status,
// 08h drive parameters. Drives 0 and 1 are the diskette drives; a drive that is not fitted
// answers 08h with carry clear and BL = 0 (no type), as AT BIOSes do for a drive whose CMOS
// type is 0; any other drive number, and any other function, is refused with carry and AH 01h.
static void int13(Regs& regs) {
    uint8_t* status = biosData(0x41);
    bool diskette = regs.dl < 2;
    switch (regs.ah) {
    case 0x00:
        if (!diskette) break;
        regs.ah = 0;
        regs.carry = false;
        *status = 0;
        return;
    case 0x01:
        regs.al = *status;
        regs.ah = 0;
        regs.carry = regs.al != 0;
        return;
    case 0x08: {
        if (!diskette) break;
        uint8_t type = cmosDriveType(Machine.driveKind[regs.dl]);
        const DriveGeometry& g = Geometry[type];
        regs.ax = 0;
        regs.bx = type;
        regs.ch = g.maxCylinder;
        regs.cl = g.maxSector;
        regs.dh = g.maxHead;
        regs.dl = uint8_t(installedDrives());
        regs.es = type ? 0xF000 : 0;
        regs.di = type ? uint16_t(ParameterTables + 16 * type) : 0;
        regs.carry = false;
        *status = 0;
        return;
    }
    default: break;
    }
    regs.ah = 0x01; // invalid function or drive
    regs.carry = true;
    *status = 0x01;
}

// --- INT 15h: waits ------------------------------------------------------------------------

// The AT BIOS runs both waits on the clock chip's periodic interrupt at 1024 Hz: every
// 976.5625 us it takes 976 us off the count and ends the wait when the count runs out. So a
// wait ends on one of those interrupts, never sooner than asked and at most one period (about
// 976 us) later; we end it on the first periodic interrupt at or after the asked time, the
// interrupts lying at k * 976.5625 us from power-on.
static uint64_t periodicInterruptAtOrAfter(uint64_t when) {
    uint64_t k = (2 * when + 1953124) / 1953125; // 976.5625 us = 1953125 / 2 ns
    return k * 1953125 / 2;
}

// The event wait's state, mirrored where the BIOS keeps it: its flag pointer at 0040:0098,
// its count at 0040:009C and the "wait active" bit 0 of 0040:00A0.
static EventId RtcEvent = -1;
static uint64_t WaitDue = 0;

static bool eventWaitActive() { return *biosData(0xA0) & 1; }

// The periodic interrupt arrives on IRQ 8 of the second interrupt controller, which reaches
// the first one through its cascade input, IRQ 2.
static void rtcDue(int) { pcRaiseIrq(2); }

static void biosRtcInterrupt(Regs&) {
    pcLowerIrq(2); // reading status register C drops the request
    if (eventWaitActive() && pcNow() >= WaitDue) {
        uint16_t segment = pcRead16(0x0040, 0x9A), offset = pcRead16(0x0040, 0x98);
        pcWrite8(segment, offset, uint8_t(pcRead8(segment, offset) | 0x80));
        *biosData(0xA0) = 0;
    }
    pcSendEoi();
}

static void cascadeInterrupt(Regs& regs) { pcGetVector(0x70)(regs); }

static void startEventWait(uint32_t micros, uint16_t segment, uint16_t offset) {
    pcWrite16(0x0040, 0x98, offset);
    pcWrite16(0x0040, 0x9A, segment);
    setBdaDword(0x9C, micros);
    *biosData(0xA0) = 1;
    WaitDue = periodicInterruptAtOrAfter(pcNow() + uint64_t(micros) * 1000);
    pcEventSchedule(RtcEvent, WaitDue);
}

static void cancelEventWait() {
    *biosData(0xA0) = 0;
    pcEventCancel(RtcEvent);
    pcLowerIrq(2);
}

// AH=86h: wait CX:DX us. The BIOS waits with interrupts enabled, so the clock jumps from one
// scheduled event to the next and every interrupt due on the way is taken at its time.
static void biosWait(uint32_t micros) {
    uint64_t end = periodicInterruptAtOrAfter(pcNow() + uint64_t(micros) * 1000);
    bool wasEnabled = pcInterruptsEnabled();
    *biosData(0xA0) = 1; // the BIOS's own wait is an event wait on a flag of its own
    pcEnableInterrupts();
    while (pcNow() < end) {
        if (pcNextEventTime() <= end) {
            pcPoll();
        } else {
            pcAdvanceTo(end);
            pcEnableInterrupts(); // anything raised at the very end is taken before returning
        }
    }
    *biosData(0xA0) = 0;
    if (!wasEnabled) pcDisableInterrupts();
}

// 83h (AL 00h start an event wait of CX:DX us on the byte at ES:BX, AL 01h cancel it),
// 86h (wait CX:DX us), 88h (extended memory size: none outside the XMS driver's pool).
// A wait asked for while an event wait is pending is refused with carry set and AH = 80h.
static void int15(Regs& regs) {
    uint32_t micros = uint32_t(regs.cx) << 16 | regs.dx;
    switch (regs.ah) {
    case 0x83:
        if (regs.al == 0x01) {
            cancelEventWait();
            regs.carry = false;
            return;
        }
        if (regs.al != 0x00) break;
        if (eventWaitActive()) {
            regs.ah = 0x80;
            regs.carry = true;
            return;
        }
        startEventWait(micros, regs.es, regs.bx);
        regs.carry = false;
        return;
    case 0x86:
        if (eventWaitActive()) {
            regs.ah = 0x80;
            regs.carry = true;
            return;
        }
        biosWait(micros);
        regs.carry = false;
        return;
    case 0x88:
        regs.ax = 0;
        regs.carry = false;
        return;
    default: break;
    }
    regs.ah = 0x86; // function not supported
    regs.carry = true;
}

// --- power-on --------------------------------------------------------------------------------

void biosServicesPowerOn() {
    BiosMotorOffHook = nullptr;
    WaitDue = 0;
    RtcEvent = pcEventCreate(rtcDue, 0, "clock periodic interrupt");
    for (int type = 1; type <= 5; type++)
        for (int i = 0; i < 11; i++)
            *pcMemory(0xF000, uint16_t(ParameterTables + 16 * type + i)) =
                DisketteParameters[type][i];
    // INT 1Eh points at the parameter table of drive A:'s type (1.44M when there is none).
    uint8_t typeA = cmosDriveType(Machine.driveKind[0]);
    uint16_t table = uint16_t(ParameterTables + 16 * (typeA ? typeA : 4));
    pcWrite16(0, 0x1E * 4, table);
    pcWrite16(0, 0x1E * 4 + 2, 0xF000);
    // Equipment word: diskette drives present (bit 0) and their count less one (bits 7-6),
    // the coprocessor (bit 1); bits 5-4 stay 00 for the VGA, which has a BIOS of its own.
    int drives = installedDrives();
    *biosData(0x10) |= uint8_t((drives ? ((drives - 1) << 6) | 1 : 0) | 0x02);
    // The tick count starts from the clock chip's time of day, as the BIOS sets it at POST.
    setBdaDword(0x6C, uint32_t(uint64_t(cmosSecondsSinceMidnight()) * PitHz / 65536));
    pcSetVector(0x08, biosTimerTick);
    pcSetVector(0x0A, cascadeInterrupt);
    pcSetVector(0x70, biosRtcInterrupt);
    pcSetVector(0x13, int13);
    pcSetVector(0x15, int15);
}

void biosPowerOn() {
    cmosPowerOn();
    pitPowerOn();
    speakerPowerOn();
    keyboardPowerOn();
    biosServicesPowerOn();
}

void driversPowerOn() {
    xmsPowerOn();
    multiplexPowerOn();
}
