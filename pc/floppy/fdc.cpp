// The 82077AA floppy controller and its drives, as a state machine of phases and timed events.
//
// The controller: DOR (3F2h), MSR/DSR (3F4h), FIFO (3F5h), DIR/CCR (3F7h). A command is taken
// byte by byte while RQM is up; its execution runs on the clock (the diskette turns, sector
// fields pass under the head at the byte rate of the track, the DMA channel takes or gives the
// data bytes); the result phase hands back its bytes the same way. SEEK and RECALIBRATE run in
// the drive and end with an interrupt that SENSE INTERRUPT STATUS answers.
//
// The drives: each turns while its motor is on and a diskette is inside; index pulses come once
// a revolution; a field can only be read once the spindle is at speed, the head has settled
// after its last step and has been loaded. The head sits on a physical track; the diskette's
// track there is what the head reads.
#include "pc/floppy/floppy.h"
#include "pc/bios/bios.h"
#include "pc/floppy/backend.h"
#include "pc/floppy/dma.h"
#include "pc/core/core.h"

#include <cmath>
#include <cstring>

// --- drive kinds ----------------------------------------------------------------------------

// Rates are a bit set: 1 = 250 kbit/s, 2 = 300, 4 = 500, 8 = 1000.
struct FdcKindInfo {
    uint8_t lastTrack; // the physical stop
    uint16_t rpm;
    uint8_t rates;
    bool fiveInch;
    uint64_t spinUp, settle;
};

static FdcKindInfo kindInfo(DriveKind kind) {
    switch (kind) {
    case Drive360K:
        return {Profile::LastTrack40,    Profile::Rpm300,       1, true,
                Profile::MotorSpinUp525, Profile::HeadSettle525};
    case Drive720K:
        return {Profile::LastTrack80,   Profile::Rpm300,      1, false,
                Profile::MotorSpinUp35, Profile::HeadSettle35};
    case Drive1200K: // DD media at 300 kbit/s (250 at 300 rpm), HD at 500
        return {Profile::LastTrack80,    Profile::Rpm360,       2 | 4, true,
                Profile::MotorSpinUp525, Profile::HeadSettle525};
    case Drive1440K:
        return {Profile::LastTrack80,   Profile::Rpm300,      1 | 4, false,
                Profile::MotorSpinUp35, Profile::HeadSettle35};
    case Drive2880K:
        return {Profile::LastTrack80,   Profile::Rpm300,      1 | 4 | 8, false,
                Profile::MotorSpinUp35, Profile::HeadSettle35};
    default: return {0, Profile::Rpm300, 0, false, Profile::MotorSpinUp35, Profile::HeadSettle35};
    }
}

static uint16_t rateOfCode(uint8_t code) {
    static const uint16_t rates[4] = {500, 300, 250, 1000};
    return rates[code & 3];
}

static uint8_t rateBit(uint32_t kbps) {
    switch (kbps) {
    case 250: return 1;
    case 300: return 2;
    case 500: return 4;
    case 1000: return 8;
    }
    return 0;
}

// --- state ----------------------------------------------------------------------------------

struct FdcDrive {
    DriveKind kind;
    FdcKindInfo info;
    uint8_t track;        // the head's physical track
    bool diskChanged;     // the disk-change line
    bool turning;         // motor on with a diskette inside
    uint64_t spinStart;   // when it began to turn (as if from rest)
    uint64_t stopTime;    // when it last stopped being driven
    double stopSpeed;     // its speed then, a fraction of full speed
    uint32_t generation;  // counts every start and stop of the turning
    uint64_t settleEnd;   // the head has settled after its last step
    uint64_t headLoadEnd; // the head stays loaded until then
    bool seeking, recalibrating;
    uint8_t target;
    int steps;
    EventId stepEvent;
};

enum FdcPhase : uint8_t { FdcPhaseReset, FdcPhaseCommand, FdcPhaseExecution, FdcPhaseResult };
enum FdcPending : uint8_t { FdcPendingNone, FdcPendingByte, FdcPendingStart, FdcPendingExec };
enum FdcOp : uint8_t {
    FdcOpRead,
    FdcOpVerify,
    FdcOpReadTrack,
    FdcOpWrite,
    FdcOpReadId,
    FdcOpFormat,
};
enum FdcStep : uint8_t {
    FdcStepSearch,       // next index pulse or next ID field
    FdcStepData,         // the end of a data field being transferred
    FdcStepPioByte,      // non-DMA mode: the next data byte is due
    FdcStepFormatPioId,  // non-DMA mode: the next ID byte of a format is due
    FdcStepFormatIndex,  // the index pulse a format starts at
    FdcStepTrackIndex,   // the index pulse READ TRACK starts at
    FdcStepFormatSector, // the ID field of the next sector to lay
    FdcStepFormatEnd,    // the index pulse after the last sector
    FdcStepEnd,          // the result phase begins
    FdcStepDeviceDone,   // a real drive has done what the command gave it: the result follows
};

static FdcDrive Drives[4];
static FdcPhase Phase;
static FdcPending Pending;
static bool RqmWait; // the microengine is still taking the last byte
static uint8_t Dor;
static uint8_t RateCode;
static uint8_t Cmd[9];
static int CmdCount, CmdLength;
static uint8_t Res[10];
static int ResCount, ResLength;
static uint8_t LastData;
static uint8_t Pcn[4];
static bool SeekDone[4];
static uint8_t SeekSt0[4];
static int ResetPolls; // SENSE INTERRUPT STATUS answers left after a reset
static bool ResultInterrupt;
static bool IrqLine;
static uint8_t Srt, Hut, Hlt;
static bool NonDma;
static uint8_t Config; // EIS, EFIFO, POLL, FIFOTHR as CONFIGURE has them
static uint8_t PreTrack;
static bool Locked;
static uint8_t Perpendicular; // D3-D0 in bits 5-2, GAP bit 1, WGATE bit 0
static uint8_t LastEot;
static EventId ControllerEvent = -1;
static EventId ResetEvent = -1;

// The command in execution.
struct FdcExec {
    FdcOp op;
    FdcStep step;
    bool deleted; // READ/WRITE DELETED DATA
    bool mt, mfm, sk;
    uint8_t drive, head;
    uint8_t c, h, r, n, eot, gpl, dtl;
    uint8_t st0, st1, st2;
    bool waiting;        // nothing turns: no index pulses, no fields
    uint32_t generation; // the drive's turning when the next step was planned
    uint64_t scanFrom;   // head loaded and settled
    uint64_t indexSeenUpTo;
    int indexCount;
    bool sawId, sawWrongCylinder, sawBadCylinder;
    int sector; // the record whose ID comes next (search) or is transferred
    uint64_t idStart;
    bool endAfterSector; // a deleted mark read without SK
    // the data field in transfer
    bool transferring;
    uint64_t dataStart;
    uint64_t byteNumer, byteDenom; // ns for k bytes = k * numer / denom
    uint32_t size, dmaBytes, done;
    bool tc, overrun;
    // non-DMA mode (SPECIFY's ND when the command began): each byte goes through the FIFO, with
    // an interrupt; pio while a transfer runs that way
    bool nonDma, pio, pioPending;
    uint8_t pioByte;
    // VERIFY: EC set counts sectors instead of ending at EOT
    bool ec;
    uint8_t verifyLeft;
    bool trackStarted; // READ TRACK: the index has passed
    uint8_t trackRead; // READ TRACK: sectors read
    bool impliedSeek;  // CONFIGURE EIS: the head is on its way to C
    bool seekEnded;    // an implied seek ended: SE in ST0
    // format
    uint8_t fmtN, fmtSc, fmtD;
    uint64_t fmtIndex;
    uint32_t fmtPos;
    bool fmtEarly;                // started before the spindle was at speed
    uint8_t fmtId[4], fmtIdCount; // non-DMA mode: the ID bytes given so far
    uint8_t deviceIc;             // the ending waiting for a real drive
};

static FdcExec X;
static uint8_t WriteBuffer[128u << 7];
static std::vector<SectorRecord> FormatSectors;

static Diskette* disketteIn(int d) {
    return d < 2 ? DriveDiskette[d] : nullptr;
}
static bool motorBit(int d) {
    return Dor & (0x10 << d);
}

static uint16_t ccrRate() {
    return rateOfCode(RateCode);
}

// --- the interrupt line ---------------------------------------------------------------------

static void updateIrq() {
    bool pending =
        ResultInterrupt || ResetPolls > 0 || (Phase == FdcPhaseExecution && X.pio && X.pioPending);
    for (bool s : SeekDone)
        pending = pending || s;
    // The INT pin reaches IRQ 6 only through the DOR's DMA/IRQ gate.
    bool line = pending && (Dor & 0x08) && Phase != FdcPhaseReset;
    if (line && !IrqLine) pcRaiseIrq(6);
    if (!line && IrqLine) pcLowerIrq(6);
    IrqLine = line;
}

// --- rotation -------------------------------------------------------------------------------

static uint64_t revolution(int d) {
    return 60'000'000'000ull / Drives[d].info.rpm;
}
static uint64_t atSpeed(int d) {
    return Drives[d].spinStart + Drives[d].info.spinUp;
}

// The spindle accelerates evenly from rest to its speed in spinUp; from then on index pulses
// come once a revolution, at spinStart + spinUp / 2 + k revolutions (the turn lost to the
// start is half the start time).
static uint64_t nextIndexAfter(int d, uint64_t t) {
    const FdcDrive& dr = Drives[d];
    uint64_t s = dr.spinStart, spin = dr.info.spinUp, rev = revolution(d);
    for (int k = 1;; k++) {
        double tau = std::sqrt(2.0 * k * double(spin) * double(rev));
        if (tau >= double(spin)) break;
        uint64_t at = s + uint64_t(tau);
        if (at > t) return at;
    }
    uint64_t origin = s + spin / 2;
    uint64_t lower = t + 1 > s + spin ? t + 1 : s + spin;
    uint64_t k = (lower - origin + rev - 1) / rev;
    return origin + k * rev;
}

// The first pass of a field at 'offset' ns after the index that begins at or after 'lower',
// with the spindle at speed.
static uint64_t nextFieldAt(int d, uint64_t offset, uint64_t lower) {
    uint64_t rev = revolution(d);
    uint64_t origin = Drives[d].spinStart + Drives[d].info.spinUp / 2;
    if (lower < atSpeed(d)) lower = atSpeed(d);
    int64_t span = int64_t(lower) - int64_t(origin) - int64_t(offset);
    int64_t k = span <= 0 ? 0 : (span + int64_t(rev) - 1) / int64_t(rev);
    uint64_t at = origin + uint64_t(k) * rev + offset;
    while (at < lower)
        at += rev;
    return at;
}

static void execResume();

static void updateRotation(int d) {
    FdcDrive& dr = Drives[d];
    bool should = dr.kind != DriveNone && disketteIn(d) && motorBit(d);
    if (should == dr.turning) return;
    if (!should && Phase == FdcPhaseExecution && X.drive == d && X.transferring) {
        // The data stop coming: what was due has moved, the rest of the sector is lost.
        if (DmaCatchUp) DmaCatchUp();
        X.transferring = false;
        X.pioPending = false;
    }
    uint64_t now = pcNow();
    if (!should) {
        // The spindle runs down from whatever speed it had; without a diskette nothing turns.
        double speed = double(now - dr.spinStart) / double(dr.info.spinUp);
        dr.stopSpeed = disketteIn(d) ? (speed > 1 ? 1 : speed) : 0;
        dr.stopTime = now;
    } else {
        double speed = dr.stopSpeed - double(now - dr.stopTime) / double(Profile::MotorRunDown);
        if (speed < 0) speed = 0;
        // Driven again: it reaches full speed as if it had been starting for speed * spinUp.
        // A diskette that kept turning keeps its angle: the index stays where it was.
        uint64_t start = now - uint64_t(speed * double(dr.info.spinUp));
        if (speed > 0) {
            uint64_t rev = revolution(d);
            uint64_t shift = (start - dr.spinStart) % rev; // > 0 moves the index later
            start = start >= shift ? start - shift : start + (rev - shift);
        }
        dr.spinStart = start;
    }
    dr.turning = should;
    dr.generation++;
    if (Phase == FdcPhaseExecution && X.drive == d && X.step != FdcStepEnd && !X.impliedSeek) {
        // What was planned for the old turning will not come: stop, or start afresh.
        if (Pending == FdcPendingExec) {
            pcEventCancel(ControllerEvent);
            Pending = FdcPendingNone;
        }
        X.waiting = true;
        if (should) execResume();
    }
}

// --- tracks under the head ------------------------------------------------------------------

// The medium's cylinder under the head of drive d, or -1 where there is none: past the
// medium's last cylinder, or between two tracks of a 48-tpi medium in an 80-track drive.
static int cylinderAt(int d) {
    Diskette* disk = disketteIn(d);
    if (!disk) return -1;
    const FdcDrive& dr = Drives[d];
    int cylinder = dr.track;
    if (dr.info.fiveInch && dr.info.lastTrack > 50 && disk->wideTracks) {
        if (cylinder & 1) return -1;
        cylinder /= 2;
    }
    return cylinder < DisketteMaxCylinders ? cylinder : -1;
}

// The diskette's track under the head of drive d, or null where there is none. A diskette on a
// real drive has its track read from the drive when it is first looked at.
static Track* trackAt(int d, int head) {
    int cylinder = cylinderAt(d);
    if (cylinder < 0) return nullptr;
    return &disketteTrack(*disketteIn(d), cylinder, head & 1);
}

// ns that k bytes of this track take to pass in drive d.
static void byteTiming(int d, const Track& t, uint64_t* numer, uint64_t* denom) {
    *numer = uint64_t(t.mfm ? 8 : 16) * 1'000'000ull * t.rpm;
    *denom = uint64_t(t.rateKbps) * Drives[d].info.rpm;
}

static uint64_t bytesNs(uint64_t bytes, uint64_t numer, uint64_t denom) {
    return bytes * numer / denom;
}

// The track can be read now: formatted in the command's density, its bit cells passing at the
// rate the CCR selects, and that rate one the drive can read.
static bool readable(int d, const Track* t) {
    if (!t || !t->formatted || t->mfm != X.mfm || !t->rpm) return false;
    uint32_t rate = ccrRate();
    if (!(Drives[d].info.rates & rateBit(rate))) return false;
    return uint64_t(t->rateKbps) * Drives[d].info.rpm == uint64_t(rate) * t->rpm;
}

// --- timing from SPECIFY --------------------------------------------------------------------

// SPECIFY's times are given at 500 kbit/s and scale with the data rate.
static uint64_t scaled(uint64_t nsAt500) {
    return nsAt500 * 500 / ccrRate();
}
static uint64_t stepTime() {
    return scaled(uint64_t(16 - Srt) * 1'000'000);
}
static uint64_t headLoadTime() {
    return scaled(uint64_t(Hlt ? Hlt : 128) * 2'000'000);
}
static uint64_t headUnloadTime() {
    return scaled(uint64_t(Hut ? Hut : 16) * 16'000'000);
}

// --- phases ---------------------------------------------------------------------------------

static void scheduleController(FdcPending what, uint64_t when) {
    Pending = what;
    pcEventSchedule(ControllerEvent, when);
}

static void startResult(int length) {
    ResLength = length;
    ResCount = 0;
    Phase = FdcPhaseResult;
    RqmWait = false;
}

static void backToCommand() {
    Phase = FdcPhaseCommand;
    CmdCount = 0;
    RqmWait = false;
}

static void invalidCommand() {
    Res[0] = 0x80;
    startResult(1);
}

// --- the command set ------------------------------------------------------------------------

// Each command once, as the data sheet's command table gives it: its code, the option bits of
// its first byte, the bits the chip does not decode for it, how many bytes it takes and gives
// back, and whether it ends with an interrupt. The first byte is decoded once, into one of
// these, when it arrives.
enum FdcCommandName : uint8_t {
    FdcCmdInvalid,
    FdcCmdReadData,
    FdcCmdReadDeleted,
    FdcCmdWriteData,
    FdcCmdWriteDeleted,
    FdcCmdReadTrack,
    FdcCmdVerify,
    FdcCmdReadId,
    FdcCmdFormatTrack,
    FdcCmdRecalibrate,
    FdcCmdSeek,
    FdcCmdRelativeSeek,
    FdcCmdSenseInterrupt,
    FdcCmdSpecify,
    FdcCmdSenseDrive,
    FdcCmdVersion,
    FdcCmdDumpreg,
    FdcCmdPerpendicular,
    FdcCmdConfigure,
    FdcCmdLock,
};

// Option bits of a first byte.
enum : uint8_t {
    FdcOptMt = 0x80,   // multi-track
    FdcOptMfm = 0x40,  // MFM rather than FM
    FdcOptSk = 0x20,   // skip sectors with the other data mark
    FdcOptDir = 0x40,  // RELATIVE SEEK: step in
    FdcOptLock = 0x80, // LOCK: on
};

struct FdcCommandInfo {
    FdcCommandName name;
    uint8_t code;     // the first byte with its options clear
    uint8_t options;  // option bits the command takes
    uint8_t ignored;  // bits the chip does not decode for this command
    uint8_t sent;     // command bytes, the first included
    uint8_t returned; // result bytes
    bool interrupt;   // ends with an interrupt (a seek's is answered by SENSE INTERRUPT STATUS)
};

// The chip decodes MT, MFM and SK only for the commands that use them: FORMAT TRACK sent as
// CDh (as some versions of DOS's FORMAT do), WRITE DATA with SK or READ ID with MT set run as
// if the bit were clear.
static const FdcCommandInfo FdcCommands[] = {
    {FdcCmdReadData, 0x06, FdcOptMt | FdcOptMfm | FdcOptSk, 0, 9, 7, true},
    {FdcCmdReadDeleted, 0x0C, FdcOptMt | FdcOptMfm | FdcOptSk, 0, 9, 7, true},
    {FdcCmdWriteData, 0x05, FdcOptMt | FdcOptMfm, FdcOptSk, 9, 7, true},
    {FdcCmdWriteDeleted, 0x09, FdcOptMt | FdcOptMfm, FdcOptSk, 9, 7, true},
    {FdcCmdReadTrack, 0x02, FdcOptMfm, FdcOptMt | FdcOptSk, 9, 7, true},
    {FdcCmdVerify, 0x16, FdcOptMt | FdcOptMfm | FdcOptSk, 0, 9, 7, true},
    {FdcCmdReadId, 0x0A, FdcOptMfm, FdcOptMt | FdcOptSk, 2, 7, true},
    {FdcCmdFormatTrack, 0x0D, FdcOptMfm, FdcOptMt | FdcOptSk, 6, 7, true},
    {FdcCmdRecalibrate, 0x07, 0, 0, 2, 0, true},
    {FdcCmdSeek, 0x0F, 0, 0, 3, 0, true},
    {FdcCmdRelativeSeek, 0x8F, FdcOptDir, 0, 3, 0, true},
    {FdcCmdSenseInterrupt, 0x08, 0, 0, 1, 2, false},
    {FdcCmdSpecify, 0x03, 0, 0, 3, 0, false},
    {FdcCmdSenseDrive, 0x04, 0, 0, 2, 1, false},
    {FdcCmdVersion, 0x10, 0, 0, 1, 1, false},
    {FdcCmdDumpreg, 0x0E, 0, 0, 1, 10, false},
    {FdcCmdPerpendicular, 0x12, 0, 0, 2, 0, false},
    {FdcCmdConfigure, 0x13, 0, 0, 4, 0, false},
    {FdcCmdLock, 0x14, FdcOptLock, 0, 1, 1, false},
};

// Anything else (the SCAN commands among them) is answered at once with ST0 = 80h.
static const FdcCommandInfo FdcInvalid = {FdcCmdInvalid, 0x00, 0, 0, 1, 1, false};

static const FdcCommandInfo* fdcDecode(uint8_t first) {
    for (const FdcCommandInfo& c : FdcCommands)
        if ((first & uint8_t(~(c.options | c.ignored))) == c.code) return &c;
    return &FdcInvalid;
}

// The command being taken, run or answered.
static const FdcCommandInfo* Current = &FdcInvalid;

static bool option(uint8_t bit) {
    return Cmd[0] & Current->options & bit;
}

// --- seeks ----------------------------------------------------------------------------------

// The drive on the cable's select line. The drive-select bits of a command are the
// controller's own bookkeeping (its PCN, ST0); the select lines come from the DOR (the note to
// the command table of Intel's 82077AA data sheet, order number 290166). The AT's wiring, and
// the "normal" DOR decode of the compatible controllers (SMSC's FDC37B72x data sheet, table
// "Internal 2 drive decode - normal"), drive a select line only while the DOR names that drive
// and its motor-enable bit is set: with the motor off, nothing is selected. Step pulses, the
// track-0 line and the disk-change line are those of the selected drive only.
static int selectedDrive() {
    int d = Dor & 3;
    return (Dor & (0x10 << d)) && Drives[d].kind != DriveNone ? d : -1;
}

static void stepPulse(int d, int direction) {
    FdcDrive& dr = Drives[d];
    int t = dr.track + direction;
    if (t < 0) t = 0;
    if (t > dr.info.lastTrack) t = dr.info.lastTrack; // the head meets its stop
    dr.track = uint8_t(t);
    dr.settleEnd = pcNow() + dr.info.settle;
    // A step with a diskette inside clears the disk-change line.
    if (disketteIn(d)) dr.diskChanged = false;
}

static bool trackZero(int d) {
    return Drives[d].kind != DriveNone && Drives[d].track == 0;
}

static void beginScan();

static void finishSeek(int d, uint8_t st0) {
    FdcDrive& dr = Drives[d];
    dr.seeking = false;
    if (Phase == FdcPhaseExecution && X.impliedSeek && X.drive == d) {
        X.impliedSeek = false;
        X.seekEnded = true;
        Pcn[d] = dr.target;
        beginScan();
        return;
    }
    SeekDone[d] = true;
    // The head address in ST0 reads 0 after a seek (the data sheet's SEEK section).
    SeekSt0[d] = uint8_t(st0 | d);
    Pcn[d] = dr.recalibrating ? 0 : dr.target;
    updateIrq();
}

// One step of a seek of drive d as the controller counts it: a pulse at each step time to
// whichever drive is selected then, and the end one step time after the last.
static void stepEvent(int d) {
    FdcDrive& dr = Drives[d];
    if (!dr.seeking) return;
    int unit = selectedDrive();
    if (dr.recalibrating) {
        if (unit >= 0 && trackZero(unit)) return finishSeek(d, 0x20);
        if (dr.steps >= Profile::FdcRecalibrateSteps) return finishSeek(d, 0x70); // SE, EC
        if (unit >= 0) stepPulse(unit, -1);
    } else {
        if (Pcn[d] == dr.target) return finishSeek(d, 0x20);
        int direction = dr.target > Pcn[d] ? 1 : -1;
        if (unit >= 0) stepPulse(unit, direction);
        Pcn[d] = uint8_t(Pcn[d] + direction);
    }
    dr.steps++;
    pcEventSchedule(dr.stepEvent, pcNow() + stepTime());
}

static void startSeek(int d, uint8_t target, bool recalibrate) {
    FdcDrive& dr = Drives[d];
    dr.seeking = true;
    dr.recalibrating = recalibrate;
    dr.target = target;
    dr.steps = 0;
    SeekDone[d] = false;
    if (recalibrate) Pcn[d] = 0;
    updateIrq();
    pcEventSchedule(dr.stepEvent, pcNow());
}

// --- execution ------------------------------------------------------------------------------

static void endExec(uint8_t ic) {
    Diskette* disk = disketteIn(X.drive);
    if (disk && disk->device) {
        // The sectors written go to the real drive now, and the result waits for it.
        DeviceAnswer a = deviceFlushWrites(*disk);
        if (a == DeviceWriteProtected) {
            disk->writeProtected = true;
            X.st1 |= 0x02; // NW
            ic = 0x40;
        } else if (a != DeviceDone) {
            X.st1 |= 0x04; // ND: the sector is not where it was written
            ic = 0x40;
        }
        if (deviceBusyUntil(disk) > pcNow()) {
            X.transferring = false;
            X.deviceIc = ic;
            X.step = FdcStepDeviceDone;
            scheduleController(FdcPendingExec, deviceBusyUntil(disk));
            return;
        }
    }
    X.transferring = false;
    X.st0 = uint8_t(ic | (X.seekEnded ? 0x20 : 0) | (X.head << 2) | X.drive);
    Drives[X.drive].headLoadEnd = pcNow() + headUnloadTime();
    Res[0] = X.st0;
    Res[1] = X.st1;
    Res[2] = X.st2;
    Res[3] = X.c;
    Res[4] = X.h;
    Res[5] = X.r;
    Res[6] = X.n;
    startResult(Current->returned);
    ResultInterrupt = Current->interrupt;
    updateIrq();
}

static void abnormal() {
    endExec(0x40);
}

// The address after the sector just done, as the result phase reports it.
static void advanceForResult() {
    if (X.r == X.eot) {
        if (X.mt && X.head == 0) {
            X.h ^= 1;
        } else {
            X.c++;
            if (X.mt) X.h ^= 1;
        }
        X.r = 1;
    } else {
        X.r++;
    }
}

static void plan();

// On to the next sector: past EOT the multi-track command goes on with head 1, anything
// else ends with end of cylinder.
static void nextSector() {
    X.indexCount = 0;
    X.indexSeenUpTo = pcNow();
    if (X.r == X.eot) {
        if (X.mt && X.head == 0) {
            X.head = 1;
            X.h ^= 1;
            X.r = 1;
            plan();
            return;
        }
        X.c++;
        if (X.mt) X.h ^= 1;
        X.r = 1;
        X.st1 |= 0x80; // EN
        abnormal();
        return;
    }
    X.r++;
    plan();
}

static bool turningAsPlanned() {
    const FdcDrive& dr = Drives[X.drive];
    return dr.turning && dr.generation == X.generation;
}

static uint32_t sectorBytes(uint8_t n) {
    return 128u << (n > 7 ? 7 : n);
}

static uint64_t ceilDiv(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

// The sector of track t whose ID field comes under the head first at or after 'lower' (the
// first of them where two lie at one place), or -1 where the track has none; *at is when that
// ID field begins. The place the diskette has turned to is worked out once, in bytes of the
// track; then the first ID still to come this turn is the one at the smallest place not yet
// passed, or else the first place of all in the next turn.
static int nextIdField(int d, const Track& t, uint64_t numer, uint64_t denom, uint64_t lower,
                       uint64_t* at) {
    uint64_t rev = revolution(d);
    uint64_t origin = Drives[d].spinStart + Drives[d].info.spinUp / 2;
    if (lower < atSpeed(d)) lower = atSpeed(d);
    uint64_t turned = (lower - origin) % rev;
    uint64_t index = lower - turned;
    // The places whose ns reach 'turned' and those that still lie inside one turn.
    uint64_t ahead = ceilDiv(turned * denom, numer), oneTurn = ceilDiv(rev * denom, numer);
    int next = -1, first = -1;
    for (size_t i = 0; i < t.sectors.size(); i++) {
        uint32_t p = t.sectors[i].position;
        if (p >= oneTurn) { // a place past one turn from the index: nothing laid out so
            int found = -1;
            *at = UINT64_MAX;
            for (size_t k = 0; k < t.sectors.size(); k++) {
                uint64_t a = nextFieldAt(d, bytesNs(t.sectors[k].position, numer, denom), lower);
                if (a < *at) {
                    *at = a;
                    found = int(k);
                }
            }
            return found;
        }
        if (p >= ahead) {
            if (next < 0 || p < t.sectors[size_t(next)].position) next = int(i);
        } else if (first < 0 || p < t.sectors[size_t(first)].position) {
            first = int(i);
        }
    }
    if (next >= 0) {
        *at = index + bytesNs(t.sectors[size_t(next)].position, numer, denom);
        return next;
    }
    if (first >= 0) *at = index + rev + bytesNs(t.sectors[size_t(first)].position, numer, denom);
    return first;
}

// A sector a real drive read badly is read from the drive again at the next look, as a
// controller's retry reads the diskette again.
static void readAgainFromDrive() {
    Diskette* disk = disketteIn(X.drive);
    int cylinder = cylinderAt(X.drive);
    if (disk && disk->device && cylinder >= 0)
        disk->deviceLoaded[cylinder][X.head & 1] = DeviceTrackNotLoaded;
}

// Searching: the next thing to happen is an index pulse or the end of an ID field.
static void planSearch() {
    int d = X.drive;
    uint64_t now = pcNow();
    Diskette* disk = disketteIn(d);
    if (disk && disk->device && X.op != FdcOpWrite) {
        int cylinder = cylinderAt(d);
        if (cylinder >= 0 && disk->deviceLoaded[cylinder][X.head & 1] == DeviceTrackWritten)
            disk->deviceLoaded[cylinder][X.head & 1] = DeviceTrackNotLoaded; // read it back
    }
    Track* t = trackAt(d, X.head);
    // While a real drive reads the track, its index pulses are the drive's, not the search's.
    uint64_t busy = deviceBusyUntil(disk);
    if (busy > X.indexSeenUpTo) {
        X.indexSeenUpTo = busy;
        X.indexCount = 0;
    }
    uint64_t index = nextIndexAfter(d, X.indexSeenUpTo);
    X.sector = -1;
    uint64_t best = UINT64_MAX;
    if (readable(d, t)) {
        uint64_t numer, denom;
        byteTiming(d, *t, &numer, &denom);
        uint64_t lower = now > X.scanFrom ? now : X.scanFrom;
        if (busy > lower) lower = busy;
        X.sector = nextIdField(d, *t, numer, denom, lower, &best);
        if (X.sector >= 0) {
            X.idStart = best;
            best += bytesNs(sectorIdBytes(t->mfm), numer, denom);
        }
    }
    if (X.sector >= 0 && best > index) X.sector = -1; // the index pulse comes first
    X.step = FdcStepSearch;
    scheduleController(FdcPendingExec, X.sector >= 0 ? best : index);
}

static void planFormat() {
    uint64_t now = pcNow();
    uint64_t from = now > X.scanFrom ? now : X.scanFrom;
    X.step = X.op == FdcOpFormat ? FdcStepFormatIndex : FdcStepTrackIndex;
    scheduleController(FdcPendingExec, nextIndexAfter(X.drive, from));
}

static void plan() {
    if (!Drives[X.drive].turning) {
        X.waiting = true; // no index pulses: wait for a diskette and the motor
        return;
    }
    X.waiting = false;
    X.generation = Drives[X.drive].generation;
    if (X.op == FdcOpFormat || (X.op == FdcOpReadTrack && !X.trackStarted))
        planFormat();
    else
        planSearch();
}

static void execResume() {
    X.indexSeenUpTo = pcNow();
    X.indexCount = 0;
    plan();
}

static void notFound() {
    if (X.op == FdcOpReadId || !X.sawId) {
        X.st1 |= 0x01; // MA: no ID address mark in two turns
    } else {
        X.st1 |= 0x04;                         // ND
        if (X.sawWrongCylinder) X.st2 |= 0x10; // WC
        if (X.sawBadCylinder) X.st2 |= 0x02;   // BC
    }
    abnormal();
}

static void startTransfer(Track& t) {
    uint64_t numer, denom;
    byteTiming(X.drive, t, &numer, &denom);
    X.byteNumer = numer;
    X.byteDenom = denom;
    X.size = sectorBytes(X.n);
    X.dmaBytes = X.n == 0 ? (X.dtl < 128 ? X.dtl : 128) : X.size;
    X.done = 0;
    X.tc = false;
    X.overrun = false;
    X.dataStart =
        X.idStart + bytesNs(sectorIdBytes(t.mfm) + sectorDataLeadBytes(t.mfm), numer, denom);
    X.transferring = true;
    memset(WriteBuffer, 0, X.size);
    X.pio = X.nonDma && X.op != FdcOpVerify;
    X.pioPending = false;
    if (X.pio && X.dmaBytes > 0) {
        X.step = FdcStepPioByte;
        scheduleController(FdcPendingExec, X.dataStart + bytesNs(1, numer, denom));
        return;
    }
    X.step = FdcStepData;
    scheduleController(FdcPendingExec,
                       X.dataStart + bytesNs(X.size + SectorCrcBytes, numer, denom));
}

// Non-DMA mode: byte done-1 is due now. A byte not taken (or given) before the next one falls
// due is an overrun.
static void pioByte() {
    if (X.pioPending) {
        X.overrun = true;
        X.pioPending = false;
    } else if (X.done < X.dmaBytes) {
        uint32_t i = X.done;
        if (X.op == FdcOpRead || X.op == FdcOpReadTrack) {
            Track* t = trackAt(X.drive, X.head);
            const SectorRecord* s = t && X.sector >= 0 && size_t(X.sector) < t->sectors.size()
                                        ? &t->sectors[size_t(X.sector)]
                                        : nullptr;
            X.pioByte = s && i < s->data.size() ? s->data[i] : 0;
        }
        X.pioPending = true;
        X.done++;
    }
    updateIrq();
    uint64_t next = X.dataStart + bytesNs(X.done + 1, X.byteNumer, X.byteDenom);
    if (X.overrun || X.done >= X.dmaBytes) {
        X.step = FdcStepData;
        next = X.dataStart + bytesNs(X.size + SectorCrcBytes, X.byteNumer, X.byteDenom);
    }
    scheduleController(FdcPendingExec, next);
}

// Moves the data bytes that have passed the head by 'upTo' through the DMA channel.
static void moveBytes(uint64_t upTo) {
    if (!X.transferring || X.pio) return;
    uint32_t due = 0;
    if (upTo > X.dataStart) {
        uint64_t k = (upTo - X.dataStart) * X.byteDenom / X.byteNumer;
        due = k > X.size ? X.size : uint32_t(k);
    }
    Track* t = trackAt(X.drive, X.head);
    SectorRecord* s = t && X.sector >= 0 && size_t(X.sector) < t->sectors.size()
                          ? &t->sectors[size_t(X.sector)]
                          : nullptr;
    bool toMemory = X.op == FdcOpRead || X.op == FdcOpReadTrack;
    if (X.op == FdcOpVerify) { // compared inside the controller: no DMA
        X.done = due;
        return;
    }
    if (due <= X.done) return;
    uint32_t from = X.done;
    X.done = due;
    if (!toMemory) memset(WriteBuffer + from, 0, due - from); // past the terminal count: 00h
    uint32_t end = due < X.dmaBytes ? due : X.dmaBytes;
    if (X.tc || X.overrun || from >= end) return;
    uint32_t want = end - from;
    uint8_t* data = WriteBuffer + from;
    if (toMemory) {
        if (s && end <= s->data.size()) {
            data = s->data.data() + from;
        } else {
            // a sector shorter than its size gives 00h for the rest
            static uint8_t Missing[sizeof WriteBuffer];
            size_t have = s && from < s->data.size() ? s->data.size() - from : 0;
            if (have > want) have = want;
            if (have) memcpy(Missing, s->data.data() + from, have);
            memset(Missing + have, 0, want - have);
            data = Missing;
        }
    }
    // DRQ reaches the DMA controller only through the DOR's gate; a request that nobody
    // answers before the next byte arrives is an overrun.
    bool tc = false;
    uint32_t moved = (Dor & 0x08) ? dmaTransfer(2, toMemory, data, want, &tc) : 0;
    if (tc)
        X.tc = true;
    else if (moved < want)
        X.overrun = true;
}

static void fdcCatchUp() {
    if (Phase == FdcPhaseExecution && X.transferring) moveBytes(pcNow());
}

static bool perpendicularFor(int d) {
    return (Perpendicular & 0x03) == 0x03 || (Perpendicular & (0x04 << d));
}

// A data field written at 1 Mbit/s outside perpendicular mode: the write gate opens too late
// for the drive's erase head, and the field's sync is lost.
static bool writeSpoiled(int d) {
    return ccrRate() == 1000 && !perpendicularFor(d);
}

static void dataDone() {
    moveBytes(pcNow());
    if (X.pio && X.pioPending) X.overrun = true; // the last byte was not taken in time
    X.pioPending = false;
    X.transferring = false;
    updateIrq();
    Track* t = trackAt(X.drive, X.head);
    if (!t || X.sector < 0 || size_t(X.sector) >= t->sectors.size()) return abnormal();
    SectorRecord& s = t->sectors[size_t(X.sector)];
    if (X.op == FdcOpWrite) {
        s.data.assign(WriteBuffer, WriteBuffer + X.size);
        s.deleted = X.deleted;
        s.noData = false;
        s.dataCrcError = X.overrun || writeSpoiled(X.drive);
        disketteIn(X.drive)->changed = disketteIn(X.drive)->writtenThisSpin = true;
        deviceNoteWrite(*disketteIn(X.drive), cylinderAt(X.drive), X.head & 1, X.sector);
    }
    if (X.overrun) {
        X.st1 |= 0x10; // OR
        return abnormal();
    }
    if (X.op == FdcOpReadTrack) {
        if (s.dataCrcError) {
            X.st1 |= 0x20;
            X.st2 |= 0x20;
        }
        uint8_t ic = (X.st1 | X.st2) ? 0x40 : 0x00;
        if (X.tc) {
            X.r++;
            return endExec(ic);
        }
        if (++X.trackRead >= X.eot) {
            X.r++;
            X.st1 |= 0x80; // EN: EOT sectors read without terminal count
            return abnormal();
        }
        X.r++;
        return plan();
    }
    if ((X.op == FdcOpRead || X.op == FdcOpVerify) && s.dataCrcError) {
        X.st1 |= 0x20; // DE
        X.st2 |= 0x20; // DD
        readAgainFromDrive();
        return abnormal();
    }
    if (X.endAfterSector) return abnormal(); // the deleted sector is read, the address stays
    if (X.tc) {
        advanceForResult();
        return endExec(0x00);
    }
    if (X.op == FdcOpVerify) {
        // With EC the sector count ends it; without, EOT of the last side does, normally.
        bool last = X.ec ? --X.verifyLeft == 0 : X.r == X.eot && (!X.mt || X.head == 1);
        if (last) {
            advanceForResult();
            return endExec(0x00);
        }
    }
    nextSector();
}

static void idPassed() {
    Track* t = trackAt(X.drive, X.head);
    if (!t || X.sector < 0 || size_t(X.sector) >= t->sectors.size()) return plan();
    SectorRecord& s = t->sectors[size_t(X.sector)];
    X.sawId = true;
    if (X.op == FdcOpReadTrack) {
        // Every sector in turn from the index, whatever its ID says; mismatches and errors
        // are noted and the reading goes on.
        if (s.c != X.c || s.h != X.h || s.r != X.r || s.n != X.n) X.st1 |= 0x04;
        if (s.idCrcError) X.st1 |= 0x20;
        if (s.noData) {
            X.st1 |= 0x01;
            X.st2 |= 0x01;
            return plan();
        }
        return startTransfer(*t);
    }
    if (X.op == FdcOpReadId) {
        X.c = s.c;
        X.h = s.h;
        X.r = s.r;
        X.n = s.n;
        if (s.idCrcError) {
            X.st1 |= 0x20;
            return abnormal();
        }
        return endExec(0x00);
    }
    if (s.c != X.c) {
        X.sawWrongCylinder = true;
        if (s.c == 0xFF) X.sawBadCylinder = true;
        return plan();
    }
    if (s.h != X.h || s.r != X.r || s.n != X.n) return plan();
    if (s.idCrcError) {
        X.st1 |= 0x20; // DE with DD clear: the error is in the ID field
        readAgainFromDrive();
        return abnormal();
    }
    if (X.op == FdcOpRead || X.op == FdcOpVerify) {
        if (s.noData) {
            X.st1 |= 0x01; // MA
            X.st2 |= 0x01; // MD
            return abnormal();
        }
        if (s.deleted != X.deleted) {
            X.st2 |= 0x40;                 // CM
            if (X.sk) return nextSector(); // skipped: not read, not transferred
            X.endAfterSector = true;
        }
    }
    startTransfer(*t);
}

// --- formatting -----------------------------------------------------------------------------

static void formatTiming(uint64_t* numer, uint64_t* denom) {
    *numer = uint64_t(X.mfm ? 8 : 16) * 1'000'000ull;
    *denom = ccrRate();
}

// Puts the sectors laid so far on the track under the head as a new track.
// The highest density a drive is made for.
static DisketteMedium driveDensity(DriveKind kind) {
    switch (kind) {
    case Drive1200K:
    case Drive1440K: return MediumHigh;
    case Drive2880K: return MediumExtra;
    default: return MediumDouble;
    }
}

static void layFormattedTrack() {
    int d = X.drive;
    Diskette* disk = disketteIn(d);
    if (!disk) return;
    FdcDrive& dr = Drives[d];
    uint16_t rate = ccrRate();
    bool eightyTrackFiveInch = dr.info.fiveInch && dr.info.lastTrack > 50;
    if (eightyTrackFiveInch) {
        // A DD layout at 300 kbit/s in this drive may be a 360 KB one, double-stepped, whose
        // cylinders a 40-track drive must find, or an 80-track one (720 KB). At track 0 the
        // two agree; the next track laid tells them apart: two tracks on, with IDs one
        // cylinder on, is the 40-track layout.
        bool onlyCylinderZero = true;
        for (int c = 1; c < DisketteMaxCylinders; c++)
            for (auto& side : disk->tracks[c])
                onlyCylinderZero = onlyCylinderZero && !side.formatted;
        for (auto& side : disk->tracks[0])
            onlyCylinderZero = onlyCylinderZero && (!side.formatted || side.rateKbps == 300);
        if (rate == 300 && onlyCylinderZero && !disk->wideTracks && dr.track == 2 &&
            !FormatSectors.empty() && FormatSectors[0].c == 1) {
            disk->wideTracks = true;
        } else if (rate != 300 && disk->wideTracks) {
            // An HD format over a 48-tpi layout: the old wide tracks go as the new ones sweep
            // over them.
            for (auto& cylinder : disk->tracks)
                for (auto& side : cylinder)
                    side = Track();
            disk->wideTracks = false;
        }
        if (disk->wideTracks && (dr.track & 1)) {
            // Between two wide tracks: the narrow track spoils both.
            int c = dr.track / 2;
            for (int k = c; k <= c + 1 && k < DisketteMaxCylinders; k++) {
                disk->tracks[k][X.head & 1] = Track();
            }
            disk->changed = disk->writtenThisSpin = true;
            return;
        }
    }
    int cylinder = cylinderAt(d);
    if (cylinder < 0) return;
    Track* t = &disk->tracks[cylinder][X.head & 1]; // what was there is laid over
    Track fresh;
    fresh.mfm = X.mfm;
    fresh.rateKbps = rate;
    fresh.rpm = dr.info.rpm;
    fresh.sectors = FormatSectors;
    // A drive cannot write a rate it was not made for, and a track begun before the spindle
    // was at speed holds nothing a controller can lock on to. The medium senses its density:
    // flux denser than it holds does not stay, and a drive for lower densities cannot write a
    // medium above them.
    DisketteMedium track = densityOf(rate, dr.info.rpm);
    DisketteMedium drive = driveDensity(dr.kind);
    bool mediumTakes =
        disk->medium == MediumAny || (track <= disk->medium && disk->medium <= drive);
    fresh.formatted = (dr.info.rates & rateBit(rate)) && !X.fmtEarly && mediumTakes;
    if (!fresh.formatted) fresh.sectors.clear();
    if (writeSpoiled(d))
        for (SectorRecord& s : fresh.sectors)
            s.dataCrcError = true;
    layoutTrack(fresh, X.gpl);
    if (disk->device) {
        // A real drive lays what it can; a track it cannot lay is one the controller could not
        // write, and the reading after the format says so.
        DeviceAnswer a = fresh.formatted
                             ? deviceFormatTrack(*disk, cylinder, X.head & 1, fresh, X.fmtD)
                             : DeviceRefused;
        if (a == DeviceWriteProtected) {
            disk->writeProtected = true;
            X.st1 |= 0x02; // NW
            return;
        }
        if (a != DeviceDone) {
            fresh.formatted = false;
            fresh.sectors.clear();
        }
    }
    *t = std::move(fresh);
    disk->changed = disk->writtenThisSpin = true;
}

// Lays the sector whose ID bytes have come, and plans the next one.
static void laySector(const uint8_t id[4]) {
    SectorRecord s;
    s.c = id[0];
    s.h = id[1];
    s.r = id[2];
    s.n = id[3];
    s.data.assign(sectorBytes(s.n), X.fmtD);
    // The data field is as long as the command's N says; an ID that names another size
    // cannot be read back without a data CRC error.
    s.dataCrcError = s.n != X.fmtN;
    FormatSectors.push_back(std::move(s));
    X.c = id[0];
    X.h = id[1];
    X.r = id[2];
    X.n = id[3];
    X.fmtPos += sectorIdBytes(X.mfm) + sectorDataLeadBytes(X.mfm) + sectorBytes(X.fmtN) +
                SectorCrcBytes + X.gpl;
    uint64_t numer, denom;
    formatTiming(&numer, &denom);
    uint64_t at = X.fmtIndex + bytesNs(X.fmtPos, numer, denom);
    if (FormatSectors.size() < X.fmtSc) {
        X.step = FdcStepFormatSector;
        scheduleController(FdcPendingExec, at);
    } else {
        // Gap 4b to the next index pulse: a format that did not fit runs on over its start.
        X.step = FdcStepFormatEnd;
        scheduleController(FdcPendingExec, nextIndexAfter(X.drive, at));
    }
}

static void formatOverrun() {
    X.st1 |= 0x10; // OR: the ID bytes did not come
    layFormattedTrack();
    abnormal();
}

// Non-DMA mode: the host gives the ID bytes one at a time through the FIFO, each asked for
// with RQM and an interrupt; a byte not given before the next falls due is an overrun.
static void formatPioId() {
    if (X.pioPending) {
        X.pioPending = false;
        updateIrq();
        return formatOverrun();
    }
    if (X.fmtIdCount == 4) return laySector(X.fmtId);
    X.pioPending = true;
    updateIrq();
    uint64_t numer, denom;
    formatTiming(&numer, &denom);
    X.step = FdcStepFormatPioId;
    scheduleController(FdcPendingExec, pcNow() + bytesNs(1, numer, denom));
}

static void formatSector() {
    if (X.nonDma) {
        X.pio = true;
        X.fmtIdCount = 0;
        return formatPioId();
    }
    uint8_t id[4];
    for (int i = 0; i < 4; i++) {
        bool tc = false;
        if (!((Dor & 0x08) && dmaTransferByte(2, false, &id[i], &tc))) return formatOverrun();
    }
    laySector(id);
}

// --- the execution event --------------------------------------------------------------------

static void execEvent() {
    if (X.step == FdcStepEnd) return abnormal();
    if (X.step == FdcStepDeviceDone) return endExec(X.deviceIc);
    if (!turningAsPlanned()) {
        X.waiting = true;
        if (Drives[X.drive].turning) execResume();
        return;
    }
    uint64_t now = pcNow();
    switch (X.step) {
    case FdcStepSearch:
        for (;;) {
            uint64_t index = nextIndexAfter(X.drive, X.indexSeenUpTo);
            if (index > now) break;
            X.indexSeenUpTo = index;
            X.indexCount++;
        }
        if (X.op == FdcOpReadTrack) {
            if (X.indexCount >= 1 && !X.sawId) return notFound(); // a turn without an ID
        } else if (X.indexCount >= 2) {
            return notFound();
        }
        if (X.sector >= 0) return idPassed();
        return plan();
    case FdcStepData: return dataDone();
    case FdcStepPioByte: return pioByte();
    case FdcStepFormatIndex: {
        X.pioPending = false; // a format begun afresh asks for its bytes afresh
        X.fmtIndex = now;
        X.fmtEarly = now < atSpeed(X.drive);
        X.fmtPos = trackPreambleBytes(X.mfm);
        FormatSectors.clear();
        if (X.fmtSc == 0) {
            X.step = FdcStepFormatEnd;
            scheduleController(FdcPendingExec, nextIndexAfter(X.drive, now));
            return;
        }
        uint64_t numer, denom;
        formatTiming(&numer, &denom);
        X.step = FdcStepFormatSector;
        scheduleController(FdcPendingExec, now + bytesNs(X.fmtPos, numer, denom));
        return;
    }
    case FdcStepFormatSector: return formatSector();
    case FdcStepFormatPioId: return formatPioId();
    case FdcStepTrackIndex:
        X.trackStarted = true;
        X.indexSeenUpTo = now;
        X.indexCount = 0;
        return plan();
    case FdcStepFormatEnd: layFormattedTrack(); return endExec(X.st1 ? 0x40 : 0x00);
    default: return;
    }
}

// The head is where it will read: wait for it to load and settle, then look for the fields.
static void beginScan() {
    FdcDrive& dr = Drives[X.drive];
    uint64_t now = pcNow();
    X.scanFrom = now;
    if (dr.headLoadEnd <= now) X.scanFrom = now + headLoadTime();
    if (dr.settleEnd > X.scanFrom) X.scanFrom = dr.settleEnd;
    X.indexSeenUpTo = now;
    plan();
}

static void startExec(FdcOp op) {
    memset(&X, 0, sizeof X);
    X.op = op;
    X.drive = Cmd[1] & 3;
    X.head = (Cmd[1] >> 2) & 1;
    X.mt = option(FdcOptMt);
    X.mfm = option(FdcOptMfm);
    X.sk = option(FdcOptSk);
    X.nonDma = NonDma;
    X.sector = -1;
    if (op == FdcOpRead || op == FdcOpWrite || op == FdcOpVerify || op == FdcOpReadTrack) {
        X.ec = Cmd[1] & 0x80;
        X.verifyLeft = Cmd[8];
        X.deleted = Current->name == FdcCmdReadDeleted || Current->name == FdcCmdWriteDeleted;
        X.c = Cmd[2];
        X.h = Cmd[3];
        X.r = Cmd[4];
        X.n = Cmd[5];
        X.eot = Cmd[6];
        X.gpl = Cmd[7];
        X.dtl = Cmd[8];
        LastEot = X.eot;
    } else if (op == FdcOpFormat) {
        X.fmtN = Cmd[2];
        X.fmtSc = Cmd[3];
        X.gpl = Cmd[4];
        X.fmtD = Cmd[5];
        X.n = X.fmtN;
        LastEot = X.fmtSc; // one register holds EOT and the sector count of a format
    } else {
        X.c = Pcn[X.drive];
        X.h = X.head;
    }
    Phase = FdcPhaseExecution;
    FdcDrive& dr = Drives[X.drive];
    Diskette* disk = disketteIn(X.drive);
    if ((op == FdcOpWrite || op == FdcOpFormat) && disk && disk->writeProtected &&
        dr.kind != DriveNone) {
        X.st1 |= 0x02; // NW: the write-protect sensor is checked before anything moves
        X.step = FdcStepEnd;
        scheduleController(FdcPendingExec, pcNow());
        return;
    }
    if ((Config & 0x40) && op != FdcOpReadId && op != FdcOpFormat && Pcn[X.drive] != X.c) {
        // Implied seek: the head goes to C first, without an interrupt of its own.
        X.impliedSeek = true;
        startSeek(X.drive, X.c, false);
        return;
    }
    beginScan();
}

// --- commands without execution phase -------------------------------------------------------

static uint8_t st3(int d, int head) {
    Diskette* disk = disketteIn(d);
    uint8_t v = uint8_t(0x28 | (head << 2) | d); // ready and two-sided always read 1
    if (disk && disk->writeProtected && Drives[d].kind != DriveNone) v |= 0x40;
    if (trackZero(d)) v |= 0x10;
    return v;
}

static void senseInterrupt() {
    if (ResetPolls > 0) {
        int d = 4 - ResetPolls;
        ResetPolls--;
        Res[0] = uint8_t(0xC0 | d); // ready line changed state, as the polling after a reset sees
        Res[1] = Pcn[d];
        startResult(Current->returned);
        updateIrq();
        return;
    }
    for (int d = 0; d < 4; d++)
        if (SeekDone[d]) {
            SeekDone[d] = false;
            Res[0] = SeekSt0[d];
            Res[1] = Pcn[d];
            startResult(Current->returned);
            updateIrq();
            return;
        }
    invalidCommand();
}

static void startCommand() {
    ResultInterrupt = false;
    updateIrq();
    switch (Current->name) {
    case FdcCmdSpecify:
        Srt = Cmd[1] >> 4;
        Hut = Cmd[1] & 0x0F;
        Hlt = Cmd[2] >> 1;
        NonDma = Cmd[2] & 1;
        return backToCommand();
    case FdcCmdSenseDrive:
        Res[0] = st3(Cmd[1] & 3, (Cmd[1] >> 2) & 1);
        return startResult(Current->returned);
    case FdcCmdWriteData:
    case FdcCmdWriteDeleted: return startExec(FdcOpWrite);
    case FdcCmdReadData:
    case FdcCmdReadDeleted: return startExec(FdcOpRead);
    case FdcCmdRecalibrate: startSeek(Cmd[1] & 3, 0, true); return backToCommand();
    case FdcCmdSenseInterrupt: return senseInterrupt();
    case FdcCmdReadId: return startExec(FdcOpReadId);
    case FdcCmdVerify: return startExec(FdcOpVerify);
    case FdcCmdReadTrack: return startExec(FdcOpReadTrack);
    case FdcCmdFormatTrack: return startExec(FdcOpFormat);
    case FdcCmdDumpreg:
        for (int d = 0; d < 4; d++)
            Res[d] = Pcn[d];
        Res[4] = uint8_t(Srt << 4 | Hut);
        Res[5] = uint8_t(Hlt << 1 | (NonDma ? 1 : 0));
        Res[6] = LastEot;
        Res[7] = uint8_t((Locked ? 0x80 : 0) | (Perpendicular & 0x3F));
        Res[8] = Config;
        Res[9] = PreTrack;
        return startResult(Current->returned);
    case FdcCmdSeek: startSeek(Cmd[1] & 3, Cmd[2], false); return backToCommand();
    case FdcCmdRelativeSeek: {
        int d = Cmd[1] & 3;
        int target = option(FdcOptDir) ? Pcn[d] + Cmd[2] : Pcn[d] - Cmd[2];
        if (target < 0) target = 0;
        if (target > 255) target = 255;
        startSeek(d, uint8_t(target), false);
        return backToCommand();
    }
    case FdcCmdVersion:
        Res[0] = 0x90; // the 82077AA's enhanced controller
        return startResult(Current->returned);
    case FdcCmdPerpendicular:
        if (Cmd[1] & 0x80) Perpendicular = uint8_t((Perpendicular & 0x03) | (Cmd[1] & 0x3C));
        Perpendicular = uint8_t((Perpendicular & 0x3C) | (Cmd[1] & 0x03));
        return backToCommand();
    case FdcCmdConfigure:
        Config = Cmd[2] & 0x7F;
        PreTrack = Cmd[3];
        return backToCommand();
    case FdcCmdLock:
        Locked = option(FdcOptLock);
        Res[0] = Locked ? 0x10 : 0x00;
        return startResult(Current->returned);
    case FdcCmdInvalid: return invalidCommand();
    }
}

static void controllerEvent(int) {
    FdcPending what = Pending;
    Pending = FdcPendingNone;
    switch (what) {
    case FdcPendingByte: RqmWait = false; return;
    case FdcPendingStart: RqmWait = false; return startCommand();
    case FdcPendingExec: return execEvent();
    default: return;
    }
}

// --- reset ----------------------------------------------------------------------------------

static void enterReset() {
    if (Phase == FdcPhaseExecution && X.transferring) moveBytes(pcNow());
    X.transferring = false;
    Phase = FdcPhaseReset;
    Pending = FdcPendingNone;
    pcEventCancel(ControllerEvent);
    pcEventCancel(ResetEvent);
    for (int d = 0; d < 4; d++) {
        Drives[d].seeking = false;
        pcEventCancel(Drives[d].stepEvent);
        SeekDone[d] = false;
        Pcn[d] = 0;
    }
    ResetPolls = 0;
    ResultInterrupt = false;
    CmdCount = 0;
    // A software reset leaves SPECIFY, the data rate and the drive bits of PERPENDICULAR MODE;
    // CONFIGURE goes back to its defaults unless LOCK holds it.
    Perpendicular &= 0x3C;
    if (!Locked) {
        Config = 0x20;
        PreTrack = 0;
    }
    updateIrq();
}

static void leaveReset() {
    backToCommand();
    RqmWait = true;
    scheduleController(FdcPendingByte, pcNow() + Profile::FdcByteDelay);
    // With polling on (CONFIGURE POLL = 0), the drive polling after a reset interrupts.
    if (!(Config & 0x10)) pcEventSchedule(ResetEvent, pcNow() + Profile::FdcResetInterrupt);
}

static void resetEvent(int) {
    if (Phase == FdcPhaseReset) return;
    ResetPolls = 4;
    updateIrq();
}

// --- ports ----------------------------------------------------------------------------------

static void writeDor(uint8_t value) {
    uint8_t old = Dor;
    Dor = value;
    for (int d = 0; d < 2; d++)
        if ((value & ~old & (0x10 << d)) && disketteIn(d)) disketteIn(d)->writtenThisSpin = false;
    if (!(value & 0x04) && (old & 0x04)) enterReset();
    if ((value & 0x04) && !(old & 0x04)) leaveReset();
    for (int d = 0; d < 4; d++)
        updateRotation(d);
    if ((value ^ old) & 0x08) {
        if (Phase == FdcPhaseExecution && X.transferring) moveBytes(pcNow());
        updateIrq();
    }
}

// Non-DMA mode: whether the byte in the FIFO goes to the host (DIO set).
static bool pioToHost() {
    return X.op == FdcOpRead || X.op == FdcOpReadTrack;
}

static uint8_t msr() {
    if (Phase == FdcPhaseReset) return 0x00;
    uint8_t v = 0;
    for (int d = 0; d < 4; d++)
        if (Drives[d].seeking) v |= uint8_t(1u << d);
    switch (Phase) {
    case FdcPhaseCommand:
        if (!RqmWait) v |= 0x80;
        if (CmdCount > 0) v |= 0x10;
        break;
    case FdcPhaseExecution:
        v |= 0x10;
        if (X.nonDma) v |= 0x20; // NDMA, for the whole execution phase
        if (X.pio && X.pioPending) v |= uint8_t(0x80 | (pioToHost() ? 0x40 : 0));
        break;
    case FdcPhaseResult:
        v |= 0x50;
        if (!RqmWait) v |= 0x80;
        break;
    default: break;
    }
    return v;
}

static void writeFifo(uint8_t value) {
    if (Phase == FdcPhaseExecution && X.pio && X.pioPending && !pioToHost()) {
        if (X.op == FdcOpFormat)
            X.fmtId[X.fmtIdCount++ & 3] = value;
        else
            WriteBuffer[X.done - 1] = value;
        X.pioPending = false;
        updateIrq();
        return;
    }
    if (Phase != FdcPhaseCommand || RqmWait) return; // no byte is wanted: it is lost
    if (CmdCount == 0) {
        Current = fdcDecode(value);
        CmdLength = Current->sent;
    }
    Cmd[CmdCount++] = value;
    RqmWait = true;
    if (CmdCount < CmdLength)
        scheduleController(FdcPendingByte, pcNow() + Profile::FdcByteDelay);
    else
        scheduleController(FdcPendingStart, pcNow() + Profile::FdcCommandStart);
}

static uint8_t readFifo() {
    if (Phase == FdcPhaseExecution && X.pio && X.pioPending && pioToHost()) {
        X.pioPending = false;
        updateIrq();
        return LastData = X.pioByte;
    }
    if (Phase != FdcPhaseResult || RqmWait) return LastData;
    LastData = Res[ResCount++];
    if (ResCount == 1 && ResultInterrupt) {
        ResultInterrupt = false; // the first result byte acknowledges the interrupt
        updateIrq();
    }
    if (ResCount >= ResLength) backToCommand();
    RqmWait = true;
    scheduleController(FdcPendingByte, pcNow() + Profile::FdcByteDelay);
    return LastData;
}

static uint8_t fdcRead(uint16_t port) {
    switch (port) {
    case 0x3F2: return Dor;
    case 0x3F4: return msr();
    case 0x3F5: return readFifo();
    case 0x3F7: {
        // Only bit 7 is the controller's, the selected drive's disk-change line; the rest of
        // the bus floats high.
        int d = selectedDrive();
        bool changed = d >= 0 && Drives[d].diskChanged;
        return uint8_t(0x7F | (changed ? 0x80 : 0));
    }
    }
    return 0xFF;
}

static void fdcWrite(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3F2: return writeDor(value);
    case 0x3F4: // DSR: data rate, and a reset that clears itself
        RateCode = value & 3;
        if ((value & 0x80) && Phase != FdcPhaseReset) {
            enterReset();
            leaveReset();
        }
        return;
    case 0x3F5: return writeFifo(value);
    case 0x3F7: RateCode = value & 3; return;
    }
}

// --- the BIOS's motor-off count -------------------------------------------------------------

static void motorOffFromBios() {
    writeDor(Dor & 0x0F);
    *biosData(0x3F) &= 0xF0;
}

// --- power-on and the drives' interface -----------------------------------------------------

void fdcPowerOn() {
    for (int d = 0; d < 2; d++) {
        delete DriveDiskette[d];
        DriveDiskette[d] = nullptr;
        DriveChangeCount[d] = 0;
    }
    for (int d = 0; d < 4; d++) {
        FdcDrive& dr = Drives[d];
        dr = FdcDrive{};
        dr.kind = d < 2 ? Machine.driveKind[d] : DriveNone;
        dr.info = kindInfo(dr.kind);
        dr.diskChanged = true; // as after power-on, until a step with a diskette inside
        dr.stepEvent = pcEventCreate(stepEvent, d, "fdc step");
        SeekDone[d] = false;
        Pcn[d] = 0;
    }
    ControllerEvent = pcEventCreate(controllerEvent, 0, "fdc");
    ResetEvent = pcEventCreate(resetEvent, 0, "fdc reset");
    memset(&X, 0, sizeof X);
    FormatSectors.clear();
    Dor = 0x0C;
    RateCode = 2;
    Srt = Hut = Hlt = 0;
    NonDma = false;
    Config = 0x20;
    PreTrack = 0;
    Locked = false;
    Perpendicular = 0;
    LastEot = 0;
    LastData = 0;
    ResetPolls = 0;
    ResultInterrupt = false;
    IrqLine = false;
    Pending = FdcPendingNone;
    backToCommand();
    pcRegisterPorts(0x3F2, 0x3F2, fdcRead, fdcWrite);
    pcRegisterPorts(0x3F4, 0x3F5, fdcRead, fdcWrite);
    pcRegisterPorts(0x3F7, 0x3F7, fdcRead, fdcWrite);
    DmaCatchUp = fdcCatchUp;
    BiosMotorOffHook = motorOffFromBios;
}

// A diskette from a 40-track drive, seen by the 1.2 MB drive: DD tracks only, none past the
// few cylinders a 40-track head reaches.
static bool looksWide(const Diskette& disk) {
    bool any = false;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track& t = disk.tracks[c][h];
            if (!t.formatted) continue;
            any = true;
            bool dd = (t.rateKbps == 250 && t.rpm == 300) || (t.rateKbps == 300 && t.rpm == 360);
            if (!dd || c > Profile::LastTrack40) return false;
        }
    return any;
}

bool driveInsert(uint8_t drive, Diskette* diskette) {
    if (drive > 1 || !diskette || DriveDiskette[drive] || Drives[drive].kind == DriveNone)
        return false;
    pcRunDueEvents();
    if (Drives[drive].kind == Drive1200K && !diskette->wideTracks && looksWide(*diskette))
        diskette->wideTracks = true;
    DriveDiskette[drive] = diskette;
    DriveChangeCount[drive]++;
    Drives[drive].stopSpeed = 0; // a diskette put in starts from rest
    updateRotation(drive);
    return true;
}

Diskette* driveEject(uint8_t drive) {
    if (drive > 1 || !DriveDiskette[drive]) return nullptr;
    pcRunDueEvents();
    if (Phase == FdcPhaseExecution && X.drive == drive && X.transferring) moveBytes(pcNow());
    Diskette* disk = DriveDiskette[drive];
    // Stop the turning first, while the diskette is still there for what was due.
    Drives[drive].diskChanged = true;
    DriveDiskette[drive] = nullptr;
    updateRotation(drive);
    DriveChangeCount[drive]++;
    return disk;
}

bool driveMotorOn(uint8_t drive) {
    return drive < 2 && Drives[drive].kind != DriveNone && motorBit(drive);
}

bool driveWorkUnfinished(uint8_t drive) {
    return driveMotorOn(drive) && disketteIn(drive) && disketteIn(drive)->writtenThisSpin;
}

bool driveBusy(uint8_t drive) {
    if (drive > 1) return false;
    return Drives[drive].seeking || (Phase == FdcPhaseExecution && X.drive == drive);
}

uint8_t driveCylinder(uint8_t drive) {
    return drive < 2 ? Drives[drive].track : 0;
}
