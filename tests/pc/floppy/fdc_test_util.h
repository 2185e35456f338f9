// Drives the floppy controller's ports as a driver does: bytes sent on RQM, the interrupt
// waited for through the poll, results read while RQM and DIO are up; DMA channel 2 programmed
// through its ports. Also builds diskettes for the tests.
#pragma once

#include "pc/floppy/floppy.h"
#include "pc/machine.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fdct {

constexpr uint64_t Ms = 1'000'000;
constexpr uint64_t Second = 1'000'000'000;

inline bool IrqSeen = false;
inline int IrqCount = 0;
inline EventId Deadline = -1;

inline void deadlineEvent(int) {}
inline void irqHandler(Regs&) {
    IrqSeen = true;
    IrqCount++;
    pcSendEoi();
}

inline bool powerOn(DriveKind a = Drive1440K, DriveKind b = Drive1440K) {
    Machine = MachineConfig();
    Machine.driveKind[0] = a;
    Machine.driveKind[1] = b;
    bool ok = machinePowerOn();
    pcSetVector(0x0E, irqHandler);
    Deadline = pcEventCreate(deadlineEvent, 0, "test deadline");
    IrqSeen = false;
    IrqCount = 0;
    return ok;
}

// Polls until cond holds or ns have passed on the machine's clock.
template <class F> bool pollUntil(F cond, uint64_t ns) {
    uint64_t end = pcNow() + ns;
    pcEventSchedule(Deadline, end);
    while (!cond()) {
        if (pcNow() >= end) return false;
        pcPoll();
    }
    pcEventCancel(Deadline);
    return true;
}

inline uint8_t msr() {
    return pcIn8(0x3F4);
}

inline bool sendByte(uint8_t b) {
    if (!pollUntil([] { return (msr() & 0xC0) == 0x80; }, Second)) return false;
    pcOut8(0x3F5, b);
    return true;
}

// Sends a command (clearing the interrupt flag first, as the driver does).
inline bool send(std::initializer_list<uint8_t> bytes) {
    IrqSeen = false;
    for (uint8_t b : bytes)
        if (!sendByte(b)) return false;
    return true;
}

inline bool waitIrq(uint64_t ns = Second) {
    return pollUntil([] { return IrqSeen; }, ns);
}

// Reads result bytes for as long as the controller offers them.
inline std::vector<uint8_t> result() {
    std::vector<uint8_t> r;
    for (;;) {
        if (!pollUntil([] { return (msr() & 0x80) != 0; }, Ms)) break;
        if (!(msr() & 0x40)) break;
        r.push_back(pcIn8(0x3F5));
    }
    return r;
}

inline std::vector<uint8_t> senseInterrupt() {
    send({0x08});
    return result();
}

// Channel 2: mode 46h reads the diskette into memory, 4Ah writes it from memory.
inline void dma(uint8_t mode, uint32_t linear, uint32_t count) {
    pcOut8(0x0A, 0x06);
    pcOut8(0x0B, mode);
    pcOut8(0x0C, 0);
    pcOut8(0x04, uint8_t(linear));
    pcOut8(0x04, uint8_t(linear >> 8));
    pcOut8(0x81, uint8_t(linear >> 16));
    pcOut8(0x0C, 0);
    pcOut8(0x05, uint8_t(count - 1));
    pcOut8(0x05, uint8_t((count - 1) >> 8));
    pcOut8(0x0A, 0x02);
}

// Reset, the four SENSE INTERRUPT STATUS, SPECIFY (3 ms steps at 500 kbit/s), the rate.
inline bool reset(uint8_t rateCode) {
    IrqSeen = false;
    pcOut8(0x3F2, 0x08);
    pcOut8(0x3F2, 0x0C);
    if (!waitIrq()) return false;
    for (int i = 0; i < 4; i++)
        if (senseInterrupt().size() != 2) return false;
    if (!send({0x03, 0xDF, 0x02})) return false;
    pcOut8(0x3F7, rateCode);
    return true;
}

inline void motorOn(uint8_t drive) {
    pcOut8(0x3F2, uint8_t((0x10 << drive) | drive | 0x0C));
}

// SEEK or RECALIBRATE, then SENSE INTERRUPT STATUS: {ST0, PCN}.
inline std::vector<uint8_t> seek(uint8_t drive, uint8_t cylinder, uint8_t head = 0) {
    send({0x0F, uint8_t(drive | (head << 2)), cylinder});
    waitIrq();
    return senseInterrupt();
}

inline std::vector<uint8_t> recalibrate(uint8_t drive) {
    send({0x07, drive});
    waitIrq();
    return senseInterrupt();
}

// A nine-byte data command; returns its seven result bytes (empty without an interrupt).
inline std::vector<uint8_t> dataCommand(uint8_t command, uint8_t drive, uint8_t head, uint8_t c,
                                        uint8_t h, uint8_t r, uint8_t eot, uint8_t n = 2,
                                        uint8_t gpl = 0x1B, uint8_t dtl = 0xFF,
                                        uint64_t timeout = Second) {
    if (!send({command, uint8_t(drive | (head << 2)), c, h, r, n, eot, gpl, dtl})) return {};
    if (!waitIrq(timeout)) return {};
    return result();
}

inline std::vector<uint8_t> readId(uint8_t drive, uint8_t head, uint64_t timeout = Second) {
    if (!send({0x4A, uint8_t(drive | (head << 2))})) return {};
    if (!waitIrq(timeout)) return {};
    return result();
}

// The byte a test diskette holds at offset i of sector (c, h, r).
inline uint8_t pattern(int c, int h, int r, int i) {
    return uint8_t(c * 7 + h * 101 + r * 13 + i * 3 + (i >> 8));
}

// A diskette with every track formatted: count sectors of 512 bytes in order 1..count.
inline Diskette* makeDiskette(int cylinders, uint8_t sectors, uint16_t rate, uint8_t gap) {
    Diskette* d = new Diskette;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < 2; h++) {
            Track& t = d->tracks[c][h];
            formatStandardTrack(t, uint8_t(c), uint8_t(h), sectors, rate, 300, gap);
            for (SectorRecord& s : t.sectors)
                for (int i = 0; i < 512; i++)
                    s.data[i] = pattern(c, h, s.r, i);
        }
    return d;
}

inline Diskette* make144() {
    return makeDiskette(80, 18, 500, 0x6C);
}
inline Diskette* make720() {
    return makeDiskette(80, 9, 250, 0x50);
}
inline Diskette* make360() {
    return makeDiskette(40, 9, 250, 0x50);
}
inline Diskette* make12() {
    Diskette* d = new Diskette;
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++) {
            formatStandardTrack(d->tracks[c][h], uint8_t(c), uint8_t(h), 15, 500, 360, 0x54);
        }
    return d;
}
inline Diskette* make288() {
    return makeDiskette(80, 36, 1000, 0x53);
}

// Power on, a diskette in drive 0, reset, motor on and up to speed, head on track 0.
inline bool ready(DriveKind kind, Diskette* disk, uint8_t rateCode) {
    if (!powerOn(kind, DriveNone)) return false;
    if (disk && !driveInsert(0, disk)) return false;
    if (!reset(rateCode)) return false;
    motorOn(0);
    pcAdvanceTo(pcNow() + 600 * Ms);
    return recalibrate(0).size() == 2;
}

} // namespace fdct
