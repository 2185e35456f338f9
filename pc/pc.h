// The program's view of the machine. Everything the DOS program needs from the PC it runs on
// goes through here: software interrupts, far calls into drivers, port I/O, real-mode memory,
// interrupt vectors and the busy-wait poll. Nothing in here knows about the program.
#pragma once

#include <cstdint>

// Registers as the BIOS, DOS, XMS and mouse services define them.
struct Regs {
    union {
        uint16_t ax;
        struct {
            uint8_t al, ah;
        };
    };
    union {
        uint16_t bx;
        struct {
            uint8_t bl, bh;
        };
    };
    union {
        uint16_t cx;
        struct {
            uint8_t cl, ch;
        };
    };
    union {
        uint16_t dx;
        struct {
            uint8_t dl, dh;
        };
    };
    uint16_t si, di, bp, ds, es;
    bool carry, zero;
};

// A far pointer as the machine keeps it: segment in the high word, offset in the low word.
typedef uint32_t FarPtr;
inline FarPtr farPtr(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 16) | offset;
}
inline uint16_t farSegment(FarPtr p) {
    return uint16_t(p >> 16);
}
inline uint16_t farOffset(FarPtr p) {
    return uint16_t(p);
}

// An interrupt handler or driver entry point is a plain function over the registers.
typedef void (*InterruptHandler)(Regs& regs);

// A software interrupt: INT vector with the registers as the service defines them.
void pcInt(uint8_t vector, Regs& regs);
// A far call into a driver entry point (the XMS driver's, from INT 2Fh 4310h).
void pcCallFar(FarPtr entry, Regs& regs);

// Port I/O.
uint8_t pcIn8(uint16_t port);
void pcOut8(uint16_t port, uint8_t value);
void pcOut16(uint16_t port, uint16_t value);

// A pointer into the 1 MB real-mode address space (plus the 64 KB that FFFF:FFFF reaches).
// Plain memory only: the video memory at A000h goes through pcRead8/pcWrite8, because the
// VGA's latches and plane logic sit between the CPU and its planes.
uint8_t* pcMemory(uint16_t segment, uint16_t offset);
inline uint8_t* pcMemory(FarPtr p) {
    return pcMemory(farSegment(p), farOffset(p));
}

// Byte and word access to any address, video memory included.
uint8_t pcRead8(uint16_t segment, uint16_t offset);
void pcWrite8(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t pcRead16(uint16_t segment, uint16_t offset);
void pcWrite16(uint16_t segment, uint16_t offset, uint16_t value);

// Interrupt vectors. Setting one also writes a far pointer for it into the vector table at
// 0000:0000, so the table in memory agrees with the handlers. Chaining to a previous handler
// is calling the function pcGetVector returned before.
InterruptHandler pcGetVector(uint8_t vector);
void pcSetVector(uint8_t vector, InterruptHandler handler);

// CLI and STI. While interrupts are disabled, raised IRQs wait in the interrupt controller.
void pcDisableInterrupts();
void pcEnableInterrupts();

// One turn of a busy-wait loop: the clock moves on by the cost of the turn, or to the next
// scheduled event when nothing can happen sooner, and due interrupts run.
void pcPoll();

// The end of the program, as DOS function 4Ch: never returns.
[[noreturn]] void pcTerminate(uint8_t exitCode);

// The program's own data segment: 64 KB of its load image right after its PSP, for the few
// variables that the BIOS or DOS must reach by a far pointer (an event-wait flag, a DTA, a move
// record). The program lays out its offsets in it itself.
constexpr uint16_t ProgramDataSegment = 0x0A11;
// The program's PSP (the command tail at offset 80h, the environment segment at 2Ch).
constexpr uint16_t ProgramPspSegment = 0x0A01;

// The autoloader hook: the program calls this at each insert-disk prompt for drive 0 or 1.
// Where a queue of diskettes is set up for the drive, the one inside is taken out and the next
// put in after a short mechanical delay, and the call returns true; with no queue it returns
// false and nothing happens; with the queue used up an Esc is put into the keyboard buffer.
// pressEnter: the prompt waits for a key, not for a diskette to arrive; the autoloader presses
// Enter once the diskette is in.
bool pcPromptDiskette(uint8_t drive, bool pressEnter = false);

// The swapping runner, the child-program library. It runs a program as a child while the
// caller's memory is swapped out, so the child gets nearly all of conventional memory: what
// the caller freed before is free in the DOS arena, and the caller's own block shrinks to its
// PSP and the runner's stub while the child runs.
//
// pcSpawnInit(swapLocation, swapKinds, childKilobytes, residentKilobytes), once at start:
//   swapLocation      the DOS folder for a swap file ("." the current directory at the spawn);
//   swapKinds         where the caller's memory may go, tried fastest first: bit 1 extended
//                     memory through the XMS driver, bit 0 a swap file in swapLocation (bit 2,
//                     expanded memory, is taken and finds nothing: the machine has no EMS);
//   childKilobytes    the conventional memory the child must find free, in KB: with less,
//                     nothing runs and pcSpawn gives -1 (0: no least);
//   residentKilobytes the caller's memory kept in place beyond its PSP, in KB (0: none).
// pcSpawn(program, commandTail, environment): runs the DOS program at that path (for the
//   command processor, COMSPEC's value) with the command tail (the text after the name, at
//   most 126 characters) and an environment segment (0: a copy of the caller's). The screen
//   and the keyboard are the child's meanwhile. Gives the child's result (0-255), or -1 when
//   it could not be run: no such file, not a program this machine runs, no room to swap to,
//   too little memory; the caller's memory is as it was afterwards either way.
void pcSpawnInit(const char* swapLocation, uint8_t swapKinds, uint16_t childKilobytes,
                 uint16_t residentKilobytes);
int pcSpawn(const char* program, const char* commandTail, uint16_t environment);
