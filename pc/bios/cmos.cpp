// The clock chip's CMOS memory at ports 70h (index, bit 7 masks NMI) and 71h (data): the clock
// in registers 00h-09h and 32h, running with the machine's clock from the fixed date and time or
// the host's at power-on; the status registers; the drive types in 10h; the equipment and
// memory sizes; the checksum over 10h-2Dh at 2Eh-2Fh.
#include "pc/bios/biosparts.h"
#include "pc/core/core.h"

#include <cstdio>
#include <ctime>

static uint8_t Cmos[128];
static uint8_t Index = 0;
static int64_t BaseSeconds = 0; // the clock at power-on, in seconds since 1970-01-01

// The CMOS drive type of each drive kind: 1 360K, 2 1.2M, 3 720K, 4 1.44M, 5 2.88M.
uint8_t cmosDriveType(DriveKind kind) {
    switch (kind) {
    case Drive360K: return 1;
    case Drive1200K: return 2;
    case Drive720K: return 3;
    case Drive1440K: return 4;
    case Drive2880K: return 5;
    default: return 0;
    }
}


static uint8_t bcd(unsigned value) { return uint8_t((value / 10 % 10) << 4 | value % 10); }

static uint8_t clockRegister(uint8_t reg) {
    uint64_t now = pcNow();
    int64_t t = BaseSeconds + int64_t(now / 1000000000u);
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    switch (reg) {
    case 0x00: return bcd(unsigned(secs % 60));
    case 0x02: return bcd(unsigned(secs / 60 % 60));
    case 0x04: return bcd(unsigned(secs / 3600));
    case 0x06: return uint8_t((days + 4) % 7 + 1); // 1970-01-01 was a Thursday; Sunday is 1
    case 0x07: return bcd(d);
    case 0x08: return bcd(m);
    case 0x09: return bcd(unsigned(y % 100));
    case 0x32: return bcd(unsigned(y / 100));
    case 0x0A: {
        // Update in progress during the last 244 us before each second turns over.
        uint64_t fraction = now % 1000000000u;
        return uint8_t(Cmos[0x0A] | (fraction >= 1000000000u - 244000u ? 0x80 : 0));
    }
    default: return Cmos[reg];
    }
}

static bool isClockRegister(uint8_t reg) {
    return reg == 0 || reg == 2 || reg == 4 || (reg >= 6 && reg <= 0x0A) || reg == 0x32;
}

static uint8_t cmosRead(uint16_t port) {
    if (port == 0x70) return 0xFF; // the index register is write-only
    uint8_t reg = Index & 0x7F;
    if (isClockRegister(reg)) return clockRegister(reg);
    uint8_t value = Cmos[reg];
    if (reg == 0x0C) Cmos[reg] = 0; // reading the flags clears them
    return value;
}

static void cmosWrite(uint16_t port, uint8_t value) {
    if (port == 0x70) {
        Index = value;
        return;
    }
    uint8_t reg = Index & 0x7F;
    // Setting the clock through its registers is not offered: the clock keeps its own count.
    // Status register D and the flags in C are read-only.
    if (isClockRegister(reg) && reg != 0x0A) return;
    if (reg == 0x0C || reg == 0x0D) return;
    if (reg == 0x0A) value &= 0x7F;
    Cmos[reg] = value;
}

static void setClockBase() { BaseSeconds = machineStartSeconds(); }

void cmosPowerOn() {
    for (uint8_t& b : Cmos) b = 0;
    Index = 0;
    setClockBase();
    Cmos[0x0A] = 0x26; // 32.768 kHz time base, 1024 Hz periodic rate
    Cmos[0x0B] = 0x02; // 24-hour clock, BCD
    Cmos[0x0D] = 0x80; // battery good
    uint8_t a = cmosDriveType(Machine.driveKind[0]), b = cmosDriveType(Machine.driveKind[1]);
    Cmos[0x10] = uint8_t(a << 4 | b);
    int drives = (a ? 1 : 0) + (b ? 1 : 0);
    // Equipment: diskette drives (count - 1 in bits 7-6, present in bit 0), the 486DX's
    // coprocessor (bit 1); bits 5-4 zero for a VGA with its own BIOS.
    Cmos[0x14] = uint8_t((drives ? ((drives - 1) << 6) | 1 : 0) | 0x02);
    Cmos[0x15] = 640 & 0xFF;
    Cmos[0x16] = 640 >> 8;
    uint32_t extended = Machine.xmsKilobytes > 0xFFFF ? 0xFFFF : Machine.xmsKilobytes;
    Cmos[0x17] = Cmos[0x30] = uint8_t(extended);
    Cmos[0x18] = Cmos[0x31] = uint8_t(extended >> 8);
    uint16_t sum = 0;
    for (int r = 0x10; r <= 0x2D; r++) sum = uint16_t(sum + Cmos[r]);
    Cmos[0x2E] = uint8_t(sum >> 8);
    Cmos[0x2F] = uint8_t(sum);
    pcRegisterPorts(0x70, 0x71, cmosRead, cmosWrite);
}

uint32_t cmosSecondsSinceMidnight() {
    int64_t t = BaseSeconds + int64_t(pcNow() / 1000000000u);
    int64_t secs = t % 86400;
    return uint32_t(secs < 0 ? secs + 86400 : secs);
}
