// The 8254 interval timer at 40h-43h: counter 0 raises IRQ 0 (the BIOS's 18.2 Hz tick),
// counter 1 is the refresh counter, counter 2 drives the speaker through port 61h. A counter is
// not stepped cycle by cycle: it remembers when its count was loaded, and its value and output
// are worked out from the clock when someone looks.
#include "pc/bios/biosparts.h"
#include "pc/core/core.h"

struct PitCounter {
    uint8_t mode;          // 0-5
    uint8_t access;        // 1 low byte, 2 high byte, 3 low then high
    bool bcd;              // kept for the status byte; counts are taken as binary
    bool counting;         // a count has been loaded since the last control word
    bool nullCount;        // a count was written and is not yet in the counter
    uint32_t reload;       // 1..65536 (a written 0 is 65536)
    uint64_t start;        // ns: when the running count was loaded (its period's origin)
    uint32_t pending;      // a count written while a periodic mode runs, for the next period
    bool hasPending;
    bool writeHigh;        // low/high access: the next byte written is the high byte
    uint8_t writeLow;
    bool readHigh;         // low/high access: the next byte read is the high byte
    bool latched;
    uint16_t latch;
    bool statusLatched;
    uint8_t status;
    bool gate;
    uint64_t gateFell;     // ns: when the gate went low (the count stands still from there)
};

static PitCounter Counter[3];
static EventId Counter0Event = -1;

static uint64_t cyclesSince(const PitCounter& c, uint64_t now) {
    if (!c.gate && c.gateFell < now) now = c.gateFell;
    if (now <= c.start) return 0;
    return uint64_t((unsigned __int128)(now - c.start) * PitHz / 1000000000u);
}

// The time at which 'cycles' input clocks have passed since the counter's start (rounded up,
// so that at that time the count has really got there).
static uint64_t timeAfterCycles(const PitCounter& c, uint64_t cycles) {
    unsigned __int128 ns = ((unsigned __int128)cycles * 1000000000u + PitHz - 1) / PitHz;
    return c.start + uint64_t(ns);
}

static bool periodic(const PitCounter& c) { return c.mode == 2 || c.mode == 3; }

static uint16_t currentCount(const PitCounter& c) {
    if (!c.counting) return uint16_t(c.reload);
    uint64_t n = cyclesSince(c, pcNow());
    uint64_t phase = n % c.reload;
    switch (c.mode) {
    case 2: return uint16_t(c.reload - phase);
    case 3: {
        // Square wave: the count goes down by two, twice per period.
        uint64_t half = (c.reload + 1) / 2;
        uint64_t inHalf = phase < half ? phase : phase - half;
        return uint16_t((c.reload & ~1u) - 2 * inHalf);
    }
    default: return uint16_t(uint64_t(c.reload) - n); // wraps through 0 as the chip does
    }
}

static bool currentOutput(const PitCounter& c) {
    if (!c.counting) return c.mode != 0; // mode 0 waits low for its count; the others high
    if (!c.gate && periodic(c)) return true;
    uint64_t n = cyclesSince(c, pcNow());
    switch (c.mode) {
    case 0: return n >= c.reload;
    case 2: return n % c.reload != c.reload - 1;
    case 3: return n % c.reload < (c.reload + 1) / 2;
    default: return true;
    }
}

// Counter 0 drives IRQ 0. In the periodic modes its output rises once a period; the request
// that edge latches stays until the CPU takes it, so only the edges are modelled. In mode 0
// the output goes high at the terminal count and stays there until the counter is programmed.
static void scheduleCounter0() {
    PitCounter& c = Counter[0];
    pcEventCancel(Counter0Event);
    if (!c.counting || !c.gate) return;
    uint64_t n = cyclesSince(c, pcNow());
    if (periodic(c)) {
        uint64_t k = n / c.reload + 1;
        pcEventSchedule(Counter0Event, timeAfterCycles(c, k * c.reload));
    } else if (c.mode == 0 && n < c.reload) {
        pcEventSchedule(Counter0Event, timeAfterCycles(c, c.reload));
    }
}

static void counter0Terminal(int) {
    PitCounter& c = Counter[0];
    if (periodic(c)) {
        uint64_t now = pcNow();
        if (c.hasPending) {
            // A count written during the period takes over at its end.
            c.reload = c.pending;
            c.hasPending = false;
            c.nullCount = false;
            c.start = now;
        }
        pcLowerIrq(0);
        pcRaiseIrq(0);
    } else if (c.mode == 0) {
        pcRaiseIrq(0);
    }
    scheduleCounter0();
}

static void counterChanged(int index) {
    if (index == 0) scheduleCounter0();
    if (index == 2) speakerUpdate();
}

static void loadCount(int index, uint16_t value) {
    PitCounter& c = Counter[index];
    uint32_t count = value ? value : 65536;
    if (c.counting && periodic(c) && index == 0) {
        c.pending = count;
        c.hasPending = true;
        c.nullCount = true;
        return;
    }
    // A first count after the control word starts the counter; in mode 0 any new count
    // restarts it. Counters 1 and 2 take a new periodic count at once: nothing times their
    // periods, and the speaker's pitch changes within one cycle of its tone either way.
    c.reload = count;
    c.start = pcNow();
    c.counting = true;
    c.nullCount = false;
    c.hasPending = false;
    if (index == 0 && c.mode == 0) pcLowerIrq(0);
    counterChanged(index);
}

static uint8_t statusByte(const PitCounter& c) {
    return uint8_t((currentOutput(c) ? 0x80 : 0) | (c.nullCount ? 0x40 : 0) | (c.access << 4) |
                   (c.mode << 1) | (c.bcd ? 1 : 0));
}

static void latchCount(PitCounter& c) {
    if (c.latched) return; // a second latch before the first is read is ignored
    c.latch = currentCount(c);
    c.latched = true;
    c.readHigh = false;
}

static void controlWord(uint8_t value) {
    int select = value >> 6;
    if (select == 3) {
        // Read-back: bit 5 low latches the counts, bit 4 low the status, bits 1-3 pick counters.
        for (int i = 0; i < 3; i++) {
            if (!(value & (2 << i))) continue;
            PitCounter& c = Counter[i];
            if (!(value & 0x10) && !c.statusLatched) {
                c.status = statusByte(c);
                c.statusLatched = true;
            }
            if (!(value & 0x20)) latchCount(c);
        }
        return;
    }
    PitCounter& c = Counter[select];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {
        latchCount(c);
        return;
    }
    uint8_t mode = (value >> 1) & 7;
    if (mode >= 6) mode -= 4; // 6 and 7 are aliases of 2 and 3
    c.mode = mode;
    c.access = access;
    c.bcd = value & 1;
    c.counting = false;
    c.nullCount = true;
    c.hasPending = false;
    c.writeHigh = false;
    c.readHigh = false;
    c.latched = false;
    c.statusLatched = false;
    if (select == 0) pcLowerIrq(0);
    counterChanged(select);
}

static void pitWrite(uint16_t port, uint8_t value) {
    int index = port - 0x40;
    if (index == 3) {
        controlWord(value);
        return;
    }
    PitCounter& c = Counter[index];
    switch (c.access) {
    case 1: loadCount(index, value); break;
    case 2: loadCount(index, uint16_t(value << 8)); break;
    default:
        if (!c.writeHigh) {
            c.writeLow = value;
            c.writeHigh = true;
            // In mode 0 the first byte stops the count until the second arrives.
            if (c.mode == 0 && c.counting) {
                c.counting = false;
                if (index == 0) {
                    pcLowerIrq(0);
                    pcEventCancel(Counter0Event);
                }
            }
        } else {
            c.writeHigh = false;
            loadCount(index, uint16_t(c.writeLow | (value << 8)));
        }
    }
}

static uint8_t pitRead(uint16_t port) {
    int index = port - 0x40;
    if (index == 3) return 0xFF; // the mode register cannot be read
    PitCounter& c = Counter[index];
    if (c.statusLatched) {
        c.statusLatched = false;
        return c.status;
    }
    uint16_t value = c.latched ? c.latch : currentCount(c);
    uint8_t byte;
    switch (c.access) {
    case 1: byte = uint8_t(value); c.latched = false; break;
    case 2: byte = uint8_t(value >> 8); c.latched = false; break;
    default:
        byte = c.readHigh ? uint8_t(value >> 8) : uint8_t(value);
        if (c.readHigh) c.latched = false;
        c.readHigh = !c.readHigh;
    }
    return byte;
}

void pitSetGate2(bool high) {
    PitCounter& c = Counter[2];
    if (high == c.gate) return;
    c.gate = high;
    // While the gate is low the count stands still; a rising gate restarts it from the full
    // count. That is what modes 1, 2, 3 and 5 do; modes 0 and 4 would go on from where they
    // stood, which nothing here relies on.
    if (high && c.counting) c.start = pcNow();
    if (!high) c.gateFell = pcNow();
    speakerUpdate();
}

bool pitChannel2Periodic(uint32_t& divisor) {
    const PitCounter& c = Counter[2];
    if (!c.counting || !c.gate || !periodic(c)) return false;
    divisor = c.reload;
    return true;
}

bool pitChannel2Output() { return currentOutput(Counter[2]); }

void pitPowerOn() {
    for (PitCounter& c : Counter) c = PitCounter{};
    Counter[0].gate = Counter[1].gate = true;
    Counter0Event = pcEventCreate(counter0Terminal, 0, "timer counter 0");
    pcRegisterPorts(0x40, 0x43, pitRead, pitWrite);
    // As the BIOS leaves them: counter 0 square wave with count 0 (65536: 18.2 Hz), counter 1
    // rate generator with 18 (15 us memory refresh). Counter 2 waits for the first beep.
    Counter[0].mode = 3;
    Counter[0].access = 3;
    Counter[1].mode = 2;
    Counter[1].access = 1;
    loadCount(0, 0);
    loadCount(1, 18);
}
