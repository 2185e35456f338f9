// What the machine's CPU, buses and disks cost, in nanoseconds. One plain 486-class PC: a
// 486DX2-66 on an 8.33 MHz ISA bus, a 16-bit ISA VGA card and an IDE hard disk of 1993-94.
// Every figure says where it comes from. Devices add their own figures below the core's.
#pragma once

#include <cstdint>

namespace Profile {

// One turn of a busy-wait loop: a call, a port or memory test and a branch, about 25
// instructions at roughly one per clock on a 486 at 66 MHz (486 timing tables: 1-3 clocks for
// register, memory and branch instructions).
constexpr uint64_t PollTurn = 400;

// An IN or OUT to an ISA port: the 486 spends about 16-30 clocks on the instruction (486
// programmer's reference, IN/OUT in real mode) and the ISA bus an 8-bit I/O cycle of six bus
// clocks with one wait state at 8.33 MHz (ISA timing: 4 clocks plus default wait states).
constexpr uint64_t PortAccess = 1000;

// INT n plus IRET in real mode (486: 30 + 15 clocks) and the dispatch code of a BIOS or DOS
// service, about 40 instructions.
constexpr uint64_t SoftwareInterrupt = 1500;

// A hardware interrupt taken by the CPU (acknowledge cycles on the bus, INT and IRET) plus the
// handler's register saves: about 120 clocks.
constexpr uint64_t HardwareInterrupt = 2000;

// A far call into a driver and back (486: CALL FAR 18 clocks, RET FAR 13) plus its dispatch.
constexpr uint64_t FarCall = 800;

} // namespace Profile

// --- VGA ---------------------------------------------------------------------------------

namespace Profile {

// One byte or aligned word access to video memory on a 16-bit ISA VGA card: the ISA 16-bit
// memory cycle is three bus clocks (two plus the default wait state, 360 ns at 8.33 MHz), and
// the card holds IOCHRDY for about three more while its sequencer serves the display refresh
// (ISA VGA cards of 1993 move some 2.5-3 MB/s in word writes): six clocks of 120 ns. The 486's
// MOV itself (1-3 clocks) is lost in that.
constexpr uint64_t VideoMemoryAccess = 720;

} // namespace Profile

// --- the BIOS's and the drivers' figures ------------------------------------------------------
namespace Profile {

// The XMS driver's move: entering and leaving the driver with its checks and the switch to
// protected mode and back that a 386-class driver makes for each move (LMSW, a far jump, the
// segment loads: some 300 clocks on a 486), about 15 us in all with the dispatch.
constexpr uint64_t XmsMoveCall = 15000;

// Per kilobyte moved: REP MOVSD between conventional and extended memory on a 486DX2-66 with
// its write-through cache and 70 ns DRAM on a 33 MHz memory bus runs at about 20 MB/s
// (memory-copy figures of 486 boards of 1993: 15-25 MB/s), so 256 doublewords take ~50 us.
constexpr uint64_t XmsMovePerKilobyte = 50000;

} // namespace Profile
