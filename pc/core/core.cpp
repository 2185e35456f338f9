// The machine's core: memory, the clock and its events, ports, the interrupt controller, the
// vector table, software interrupts, far calls, the poll and the program's run.
#include "pc/core/core.h"

#include <cstring>

MachineConfig Machine;
HostHooks Host;

// --- memory ---------------------------------------------------------------------------------

// 1 MB and the 64 KB minus 16 bytes that FFFF:FFFF reaches with the A20 line on.
static uint8_t Ram[0x110000];

static MemoryRead VideoRead = nullptr;
static MemoryWrite VideoWrite = nullptr;
static MemoryRead16 VideoRead16 = nullptr;
static MemoryWrite16 VideoWrite16 = nullptr;

static inline uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}

uint8_t* pcMemory(uint16_t segment, uint16_t offset) { return &Ram[linear(segment, offset)]; }

static inline bool isVideo(uint32_t address) { return address >= 0xA0000 && address < 0xB0000; }

uint8_t pcRead8(uint16_t segment, uint16_t offset) {
    uint32_t a = linear(segment, offset);
    if (isVideo(a) && VideoRead) return VideoRead(a);
    return Ram[a];
}

void pcWrite8(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t a = linear(segment, offset);
    if (isVideo(a) && VideoWrite) {
        VideoWrite(a, value);
        return;
    }
    // The ROM area does not take writes.
    if (a >= 0xF0000 && a < 0x100000) return;
    Ram[a] = value;
}

uint16_t pcRead16(uint16_t segment, uint16_t offset) {
    uint32_t a = linear(segment, offset);
    if (VideoRead16 && offset != 0xFFFF && isVideo(a) && isVideo(a + 1)) return VideoRead16(a);
    return uint16_t(pcRead8(segment, offset) | (pcRead8(segment, uint16_t(offset + 1)) << 8));
}

void pcWrite16(uint16_t segment, uint16_t offset, uint16_t value) {
    uint32_t a = linear(segment, offset);
    if (VideoWrite16 && offset != 0xFFFF && isVideo(a) && isVideo(a + 1)) {
        VideoWrite16(a, value);
        return;
    }
    pcWrite8(segment, offset, uint8_t(value));
    pcWrite8(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

void pcRegisterVideoMemory(MemoryRead read, MemoryWrite write) {
    VideoRead = read;
    VideoWrite = write;
}

void pcRegisterVideoMemory16(MemoryRead16 read, MemoryWrite16 write) {
    VideoRead16 = read;
    VideoWrite16 = write;
}

// --- clock and events -----------------------------------------------------------------------

struct Event {
    EventFunction function;
    int argument;
    const char* name;
    bool pending;
    uint64_t when;
};

static const int MaxEvents = 64;
static Event Events[MaxEvents];
static int EventCount = 0;
static uint64_t Now = 0;
static uint64_t NextDue = UINT64_MAX; // earliest pending event, kept up to date
static uint64_t Polls = 0;

static void recomputeNextDue() {
    uint64_t next = UINT64_MAX;
    for (int i = 0; i < EventCount; i++)
        if (Events[i].pending && Events[i].when < next) next = Events[i].when;
    NextDue = next;
}

uint64_t pcNow() { return Now; }
uint64_t pcPollCount() { return Polls; }
uint64_t pcNextEventTime() { return NextDue; }

EventId pcEventCreate(EventFunction function, int argument, const char* name) {
    if (EventCount >= MaxEvents) {
        machineSetError("too many device events");
        return -1;
    }
    Events[EventCount] = Event{function, argument, name, false, 0};
    return EventCount++;
}

void pcEventSchedule(EventId event, uint64_t when) {
    if (event < 0 || event >= EventCount) return;
    Events[event].pending = true;
    Events[event].when = when < Now ? Now : when;
    if (Events[event].when < NextDue) NextDue = Events[event].when;
    else recomputeNextDue();
}

void pcEventCancel(EventId event) {
    if (event < 0 || event >= EventCount) return;
    if (!Events[event].pending) return;
    Events[event].pending = false;
    recomputeNextDue();
}

bool pcEventPending(EventId event) {
    return event >= 0 && event < EventCount && Events[event].pending;
}

uint64_t pcEventTime(EventId event) {
    return pcEventPending(event) ? Events[event].when : UINT64_MAX;
}

// Runs the events due at or before 'until', in time order (ties in creation order); the clock
// stands at each event's time while it runs, then ends at 'until' or later.
static void runEventsUntil(uint64_t until) {
    while (NextDue <= until) {
        int first = -1;
        for (int i = 0; i < EventCount; i++)
            if (Events[i].pending && (first < 0 || Events[i].when < Events[first].when))
                first = i;
        if (first < 0) break;
        Event& e = Events[first];
        if (e.when > Now) Now = e.when;
        e.pending = false;
        recomputeNextDue();
        e.function(e.argument);
    }
    if (until > Now && until != UINT64_MAX) Now = until;
}

void pcRunDueEvents() {
    if (NextDue <= Now) runEventsUntil(Now);
}

void pcCharge(uint64_t nanoseconds) { Now += nanoseconds; }

void pcAdvanceTo(uint64_t when) {
    if (when < Now) when = Now;
    runEventsUntil(when);
}

// --- ports ----------------------------------------------------------------------------------

struct PortHandler {
    PortRead read;
    PortWrite write;
};
static PortHandler Ports[0x10000];

void pcRegisterPorts(uint16_t first, uint16_t last, PortRead read, PortWrite write) {
    for (uint32_t p = first; p <= last; p++) Ports[p] = PortHandler{read, write};
}

void (*PortTrace)(uint16_t port, uint8_t value, bool write) = nullptr;

uint8_t pcIn8(uint16_t port) {
    pcCharge(Profile::PortAccess);
    if (Host.portAccess) Host.portAccess(port);
    pcRunDueEvents();
    uint8_t value = Ports[port].read ? Ports[port].read(port) : 0xFF;
    if (PortTrace) PortTrace(port, value, false);
    return value;
}

void pcOut8(uint16_t port, uint8_t value) {
    pcCharge(Profile::PortAccess);
    if (Host.portAccess) Host.portAccess(port);
    pcRunDueEvents();
    if (PortTrace) PortTrace(port, value, true);
    if (Ports[port].write) Ports[port].write(port, value);
}

// A 16-bit OUT on the 8-bit bus is two byte cycles: low byte to the port, high byte to the next.
void pcOut16(uint16_t port, uint16_t value) {
    pcOut8(port, uint8_t(value));
    pcOut8(uint16_t(port + 1), uint8_t(value >> 8));
}

// --- interrupt controller -------------------------------------------------------------------

static bool InterruptFlag = true;
static uint8_t PicIrr = 0;  // requested
static uint8_t PicIsr = 0;  // in service
static uint8_t PicImr = 0;  // masked
static uint8_t PicLines = 0;
static bool PicReadIsr = false; // OCW3: port 20h reads ISR instead of IRR
static bool InHardwareInterrupt = false;

static InterruptHandler Vectors[256];

void pcRaiseIrq(uint8_t irq) {
    uint8_t bit = uint8_t(1u << (irq & 7));
    if (!(PicLines & bit)) PicIrr |= bit; // edge-triggered: a rising edge requests
    PicLines |= bit;
}

void pcLowerIrq(uint8_t irq) {
    uint8_t bit = uint8_t(1u << (irq & 7));
    PicLines &= uint8_t(~bit);
    PicIrr &= uint8_t(~bit); // dropped before it was taken
}

bool pcInterruptsEnabled() { return InterruptFlag; }

void pcSendEoi() {
    // Non-specific EOI: the highest-priority request in service is done.
    for (int i = 0; i < 8; i++)
        if (PicIsr & (1u << i)) {
            PicIsr &= uint8_t(~(1u << i));
            return;
        }
}

static uint8_t picRead(uint16_t port) {
    if (port == 0x21) return PicImr;
    return PicReadIsr ? PicIsr : PicIrr;
}

static void picWrite(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        PicImr = value;
        return;
    }
    if ((value & 0xE0) == 0x20) pcSendEoi();                 // OCW2 non-specific EOI
    else if ((value & 0xE0) == 0x60) PicIsr &= ~(1u << (value & 7)); // specific EOI
    else if ((value & 0x18) == 0x08 && (value & 0x02)) PicReadIsr = value & 1; // OCW3
}

// Takes the highest-priority unmasked request that outranks everything in service.
static void deliverInterrupts() {
    while (InterruptFlag && !InHardwareInterrupt) {
        uint8_t ready = PicIrr & uint8_t(~PicImr);
        if (!ready) return;
        int irq = 0;
        while (!(ready & (1u << irq))) irq++;
        // an IRQ of equal or lower priority waits while one of higher priority is in service
        for (int i = 0; i <= irq; i++)
            if (PicIsr & (1u << i)) return;
        PicIrr &= uint8_t(~(1u << irq));
        PicIsr |= uint8_t(1u << irq);
        pcCharge(Profile::HardwareInterrupt);
        Regs regs{};
        bool saved = InterruptFlag;
        InterruptFlag = false; // an interrupt gate clears IF
        InHardwareInterrupt = true;
        Vectors[0x08 + irq](regs);
        InHardwareInterrupt = false;
        InterruptFlag = saved;
    }
}

void pcDisableInterrupts() { InterruptFlag = false; }

void pcEnableInterrupts() {
    InterruptFlag = true;
    pcRunDueEvents();
    deliverInterrupts();
}

// --- vectors, software interrupts, far calls -----------------------------------------------

// Each handler gets a far address of its own, so that the table at 0000:0000 holds distinct
// pointers as it would on a PC: handlers set by the machine live in the ROM segment F000h.
static const int MaxHandlerAddresses = 512;
static InterruptHandler HandlerAt[MaxHandlerAddresses];
static int HandlerAddressCount = 0;

static FarPtr handlerAddress(InterruptHandler h) {
    for (int i = 0; i < HandlerAddressCount; i++)
        if (HandlerAt[i] == h) return farPtr(0xF000, uint16_t(0x1000 + i * 4));
    if (HandlerAddressCount < MaxHandlerAddresses) {
        HandlerAt[HandlerAddressCount] = h;
        int i = HandlerAddressCount++;
        return farPtr(0xF000, uint16_t(0x1000 + i * 4));
    }
    return farPtr(0xF000, 0xFFF0);
}

InterruptHandler pcGetVector(uint8_t vector) { return Vectors[vector]; }

InterruptHandler pcHandlerAt(FarPtr address) {
    for (int i = 0; i < HandlerAddressCount; i++)
        if (farPtr(0xF000, uint16_t(0x1000 + i * 4)) == address) return HandlerAt[i];
    return nullptr;
}

void pcSetVector(uint8_t vector, InterruptHandler handler) {
    Vectors[vector] = handler;
    FarPtr p = handlerAddress(handler);
    uint8_t* entry = pcMemory(0, uint16_t(vector * 4));
    entry[0] = uint8_t(farOffset(p));
    entry[1] = uint8_t(farOffset(p) >> 8);
    entry[2] = uint8_t(farSegment(p));
    entry[3] = uint8_t(farSegment(p) >> 8);
}

void pcInt(uint8_t vector, Regs& regs) {
    pcCharge(Profile::SoftwareInterrupt);
    if (Host.softwareInterrupt) Host.softwareInterrupt(vector);
    Vectors[vector](regs);
}

struct FarEntry {
    FarPtr address;
    InterruptHandler handler;
};
static const int MaxFarEntries = 8;
static FarEntry FarEntries[MaxFarEntries];
static int FarEntryCount = 0;

void pcRegisterFarEntry(FarPtr entry, InterruptHandler handler) {
    for (int i = 0; i < FarEntryCount; i++)
        if (FarEntries[i].address == entry) {
            FarEntries[i].handler = handler;
            return;
        }
    if (FarEntryCount < MaxFarEntries) FarEntries[FarEntryCount++] = FarEntry{entry, handler};
}

void pcCallFar(FarPtr entry, Regs& regs) {
    pcCharge(Profile::FarCall);
    for (int i = 0; i < FarEntryCount; i++)
        if (FarEntries[i].address == entry) {
            FarEntries[i].handler(regs);
            return;
        }
    // A call to an address where no driver sits: on a PC it would run whatever lies there.
    // Here nothing happens and AX = 0, which every driver protocol reads as failure.
    regs.ax = 0;
    regs.carry = true;
}

// The BIOS's handlers that are there before any device installs its own.
static void unusedInterrupt(Regs&) {}
static void unexpectedIrq(Regs&) { pcSendEoi(); }

// The BIOS diskette interrupt: acknowledge, and note it in the BIOS's seek status byte.
static void biosDisketteIrq(Regs&) {
    *biosData(0x3E) |= 0x80;
    pcSendEoi();
}

// --- the poll -------------------------------------------------------------------------------

void pcPoll() {
    Polls++;
    pcCharge(Profile::PollTurn);
    // Nothing can change before the next event: a waiting loop jumps straight to it.
    if (NextDue > Now && NextDue != UINT64_MAX) Now = NextDue;
    pcRunDueEvents();
    deliverInterrupts();
    if (Host.poll) Host.poll();
}

// --- power ----------------------------------------------------------------------------------

static std::string MachineError;
const std::string& machineError() { return MachineError; }
void machineSetError(const std::string& message) {
    if (MachineError.empty()) MachineError = message;
}

void corePowerOn() {
    MachineError.clear();
    coreFaultPlanRead();
    memset(Ram, 0, sizeof Ram);
    EventCount = 0;
    Now = 0;
    NextDue = UINT64_MAX;
    Polls = 0;
    for (auto& p : Ports) p = PortHandler{nullptr, nullptr};
    VideoRead = nullptr;
    VideoWrite = nullptr;
    VideoRead16 = nullptr;
    VideoWrite16 = nullptr;
    InterruptFlag = true;
    PicIrr = PicIsr = PicLines = 0;
    PicImr = 0xB8; // as the AT BIOS leaves it: IRQ 0, 1, 2 and 6 open
    PicReadIsr = false;
    InHardwareInterrupt = false;
    HandlerAddressCount = 0;
    FarEntryCount = 0;
    for (int v = 0; v < 256; v++) pcSetVector(uint8_t(v), unusedInterrupt);
    for (int v = 0x08; v <= 0x0F; v++) pcSetVector(uint8_t(v), unexpectedIrq);
    pcSetVector(0x0E, biosDisketteIrq);
    pcRegisterPorts(0x20, 0x21, picRead, picWrite);
    // BIOS data area: equipment word, base memory size in KB.
    *biosData(0x13) = uint8_t(640 & 0xFF);
    *biosData(0x14) = uint8_t(640 >> 8);
}

// --- the program's run ----------------------------------------------------------------------

// pcTerminate ends the program from wherever it is, however deep in its calls.
struct ProgramEnded {
    uint8_t code;
};

static bool Terminated = false;

[[noreturn]] void pcTerminate(uint8_t exitCode) { throw ProgramEnded{exitCode}; }

bool machineProgramTerminated() { return Terminated; }

uint8_t coreRunProgram(ProgramEntry entry) {
    Terminated = false;
    try {
        entry();
    } catch (const ProgramEnded& end) {
        Terminated = true;
        return end.code;
    }
    return 0;
}
