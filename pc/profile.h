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

// --- DOS on the hard disk and on the diskettes -------------------------------------------------

namespace Profile {

// One hard-disk access by DOS (open, create, close after writing, delete, rename, a directory
// search, each read or write call): an average seek of 12 ms and half a revolution at 4,500 rpm
// (6.7 ms). IDE drives of 200-500 MB sold in 1993-94 state average seeks of 10-14 ms and
// 3,600-5,400 rpm in their data sheets; we take the middle of both.
constexpr uint64_t HardDiskAccess = 18'700'000;

// Per KB read or written: a sustained 1.5 MB/s. Those drives' data sheets give media rates of
// 2-4 MB/s; DOS moves the data by PIO over the ISA bus and copies it through its buffers, so we
// take about half of that (an estimate).
constexpr uint64_t HardDiskPerKilobyte = 680'000;

// DOS reading a diskette through the BIOS, once per call that needs a sector not in its buffers:
// a seek over a third of 80 cylinders at 3 ms a step (the step rate DOS's diskette parameter
// table gives 3.5-inch drives), 15 ms head settle and half a revolution at 300 rpm (100 ms).
constexpr uint64_t DisketteDosAccess = 195'000'000;

// Per sector read or written: one revolution of 200 ms passes 18 sectors of a 1.44 MB track.
constexpr uint64_t DisketteDosSector = 11'100'000;

} // namespace Profile
