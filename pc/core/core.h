// The machine's core, on which every other room of the virtual PC builds: its configuration,
// the 1 MB of memory, the clock and its event queue, the port table, the interrupt controller
// and the vector table, the host's hooks and the cost table. The program never includes it.
#pragma once

#include "pc/pc.h"
#include "pc/core/profile.h"

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Configuration, from the host options.

enum DriveKind : uint8_t {
    DriveNone = 0,
    Drive360K = 3,
    Drive720K = 4,
    Drive1200K = 5,
    Drive1440K = 6,
    Drive2880K = 7,
};

struct MachineConfig {
    DriveKind driveKind[2] = {Drive1440K, Drive1440K};
    // Each drive's diskettes: "PATH", "PATH:ro" or "PATH:new=SIZE", in the order they go in.
    std::vector<std::string> diskettes[2];
    // Drive letters mapped to host folders: "C" -> "/home/me". C: defaults to the current folder.
    std::vector<std::pair<char, std::string>> mounts;
    // The program's own folder (binary, INI, LNG, floxberg.dat); a drive letter of its own.
    std::string programDir;
    std::vector<std::pair<std::string, std::string>> env; // COMSPEC, TEMP, TMP and others
    uint32_t xmsKilobytes = 4096;                          // 0: no XMS driver
    uint32_t dosMemoryKilobytes = 512;                     // free conventional memory at start
    bool fixedClock = false;                               // date and time from clockText
    std::string clockText;                                 // YYYY-MM-DDTHH:MM:SS
    // Country information: date order (0 month-day-year, 1 day-month-year, 2 year-month-day),
    // date and time separators, 24-hour clock.
    uint8_t countryDateOrder = 1;
    char countryDateSep = '-';
    char countryTimeSep = ':';
    bool country24Hour = true;
    bool mousePresent = true;
    // The autoloader serves a drive named with a single diskette too (headless, where nobody
    // else could); otherwise only drives named with several.
    bool autoloadSingleDiskette = false;
    std::vector<char> cdromDrives; // drive letters that INT 2Fh 150Bh reports as CD-ROM
};

extern MachineConfig Machine;

// Conventional memory layout at start: vector table, BIOS data area, DOS's own data below
// 0900h; the environment block at 0901h (its MCB at 0900h); the program's MCB at 0A00h, its
// PSP at 0A01h and its image up to 1A20h (the data segment at 0A11h, see pc.h); the free arena
// from the MCB at 1A20h up to the top of conventional memory, at most A000h.
constexpr uint16_t EnvironmentMcbSegment = 0x0900;
constexpr uint16_t EnvironmentSegment = 0x0901;
constexpr uint16_t ProgramMcbSegment = 0x0A00;
constexpr uint16_t ArenaStartSegment = 0x1A20;
constexpr uint16_t ConventionalTopSegment = 0xA000;

// A one-line message of what the machine lacks (power-on keeps the first one set).
const std::string& machineError();
void machineSetError(const std::string& message);

// A program's entry point, run as a DOS program.
typedef void (*ProgramEntry)();
// Runs it until it returns (exit code 0) or calls pcTerminate (its code); DOS has set up its
// PSP before.
uint8_t coreRunProgram(ProgramEntry entry);
// Was the program ended by pcTerminate (or did it return)?
bool machineProgramTerminated();

// For tests only: the fault a test armed through the environment for this host file operation
// ("create", "write", "commit", "close", "rename", "delete", "mkdir", "read") on hostPath, as an
// errno to fail it with (0: go ahead); a kill ends the process here. Nothing without the variable.
int coreFaultBefore(const char* operation, const std::string& hostPath);
// Power-on reads the plan afresh from the environment, its count from 0.
void coreFaultPlanRead();

// Power-on of the core: memory cleared, no events, no ports, the BIOS's empty handlers in the
// vector table, the interrupt controller as the AT BIOS leaves it; and of the date and time.
void corePowerOn();
void wallClockPowerOn();

// ---------------------------------------------------------------------------------------------
// The clock: nanoseconds since power-on. The design speaks of microseconds; port accesses and
// loop turns cost fractions of one, so the clock counts finer and offers both.

uint64_t pcNow();                 // nanoseconds
inline uint64_t pcNowMicros() { return pcNow() / 1000; }
void pcCharge(uint64_t nanoseconds); // the CPU spends this long (no events run here)
// Run every event that is due now, without delivering interrupts. Port accesses do this first,
// so a device never shows a state older than the clock.
void pcRunDueEvents();
// Jump the clock to a time (not backwards), running events on the way; used by BIOS waits.
void pcAdvanceTo(uint64_t when);

// The date and time: local civil time at power-on in seconds since 1970-01-01 (the fixed
// --clock, or the host's clock read once at power-on), and the calendar arithmetic over it.
int64_t machineStartSeconds();
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
void civilFromDays(int64_t days, int& year, unsigned& month, unsigned& day);

// Events: a device creates its event slots once at power-on and schedules them at absolute
// times. An event's function runs when the clock passes its time (at a poll point, a port
// access or a jump).
typedef void (*EventFunction)(int argument);
typedef int EventId;
EventId pcEventCreate(EventFunction function, int argument, const char* name);
void pcEventSchedule(EventId event, uint64_t when);
void pcEventCancel(EventId event);
bool pcEventPending(EventId event);
uint64_t pcEventTime(EventId event);
uint64_t pcNextEventTime(); // UINT64_MAX when none

// ---------------------------------------------------------------------------------------------
// Ports: each device registers the ports it answers. Unclaimed ports read FFh.

typedef uint8_t (*PortRead)(uint16_t port);
typedef void (*PortWrite)(uint16_t port, uint8_t value);
void pcRegisterPorts(uint16_t first, uint16_t last, PortRead read, PortWrite write);
// Sees every port access as it happens, with the value written or read; for tests. Null: none.
extern void (*PortTrace)(uint16_t port, uint8_t value, bool write);

// Video memory: the VGA claims A000h-AFFFh accesses through pcRead8/pcWrite8.
typedef uint8_t (*MemoryRead)(uint32_t address);
typedef void (*MemoryWrite)(uint32_t address, uint8_t value);
void pcRegisterVideoMemory(MemoryRead read, MemoryWrite write);
// A card on the 16-bit bus takes an aligned word in one bus cycle: it may claim the word
// accesses of pcRead16/pcWrite16 too (otherwise they are two byte accesses).
typedef uint16_t (*MemoryRead16)(uint32_t address);
typedef void (*MemoryWrite16)(uint32_t address, uint16_t value);
void pcRegisterVideoMemory16(MemoryRead16 read, MemoryWrite16 write);

// ---------------------------------------------------------------------------------------------
// Interrupt controller (8259, master only: IRQ 0-7 at vectors 08h-0Fh).

void pcRaiseIrq(uint8_t irq);
void pcLowerIrq(uint8_t irq);
bool pcInterruptsEnabled();
// The BIOS's end-of-interrupt, as its handlers send it (port 20h, value 20h).
void pcSendEoi();

// The handler whose far address in the vector table this is (null when none has it): DOS
// function 25h sets a vector from an address that function 35h gave out.
InterruptHandler pcHandlerAt(FarPtr address);

// Far entry points that pcCallFar reaches (the XMS driver registers its own).
void pcRegisterFarEntry(FarPtr entry, InterruptHandler handler);

// ---------------------------------------------------------------------------------------------
// The host's hooks, called from poll points. Each may be left empty.

struct HostHooks {
    // Called at every poll point after events ran: the window paces the clock to wall time,
    // pumps its events and feeds input; the script robot acts here.
    void (*poll)() = nullptr;
    // Text the program writes to standard output (DOS functions 02h, 09h, 40h on handle 1).
    void (*standardOutput)(const char* text, uint32_t length) = nullptr;
    // Every port access and every software interrupt the program makes (the headless runner
    // tells a program that only waits for input from one that works).
    void (*portAccess)(uint16_t port) = nullptr;
    void (*softwareInterrupt)(uint8_t vector) = nullptr;
    // A part of the machine works for the program while the program itself only waits: the
    // host-program bridge, each turn while its host program runs (it looks at the keyboard for
    // the program's terminal all the while; that look is no wait for input).
    void (*machineBusy)() = nullptr;
    // A diskette's image was saved under another name than the one it was to have (its own
    // file was left as it was: someone else's file of that name, a format that cannot hold
    // it, a signal that cut its work short).
    void (*disketteSavedAs)(const char* wanted, const char* savedAs) = nullptr;
};

extern HostHooks Host;

// Cost of one poll, and a counter of polls for the benchmarks.
uint64_t pcPollCount();

// Byte access to the BIOS data area, for devices and tests.
inline uint8_t* biosData(uint16_t offset) { return pcMemory(0x0040, offset); }
