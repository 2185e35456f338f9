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

// --- Diskette drives and the floppy controller ------------------------------------------------

// Rotation: 300 rpm for the 3½-inch drives and the 360 KB drive, 360 rpm for the 1.2 MB drive
// (typical 3½-inch and 5¼-inch drive data sheets: "rotational speed 300 rpm", "360 rpm").
constexpr uint16_t Rpm300 = 300;
constexpr uint16_t Rpm360 = 360;

// Spindle start: from rest to rated speed. Typical drive data sheets give a start time of
// 400 to 500 ms (3½-inch) and up to 500 ms (5¼-inch); we take 500 ms for both. The spindle
// accelerates evenly; fields cannot be read until it is at speed.
constexpr uint64_t MotorSpinUp35 = 500'000'000;
constexpr uint64_t MotorSpinUp525 = 500'000'000;

// An unpowered spindle runs down: we take it to lose full speed in 500 ms (an estimate; drive
// data sheets give no figure). A motor switched off for a moment, as a reset through the DOR
// does, finds its diskette still turning at nearly full speed and regains it at once.
constexpr uint64_t MotorRunDown = 500'000'000;

// Head settling time after the last step pulse: 15 ms in typical 3½-inch and 5¼-inch drive
// data sheets ("settling time 15 ms").
constexpr uint64_t HeadSettle35 = 15'000'000;
constexpr uint64_t HeadSettle525 = 15'000'000;

// Physical stops: an 80-track head steps out to physical track 85 before it meets its stop, a
// 40-track head to 43 (drive data sheets give the usable tracks; the few beyond are what
// diskette duplicators use for 82- to 85-cylinder formats).
constexpr uint8_t LastTrack80 = 85;
constexpr uint8_t LastTrack40 = 43;

// The 82077AA's microengine takes a byte of a command or result phase, then raises RQM again.
// The data sheet gives RQM delays of a few microseconds (12 µs at most after the last command
// byte before the execution begins); we take 2 µs per byte and 12 µs to start a command.
constexpr uint64_t FdcByteDelay = 2'000;
constexpr uint64_t FdcCommandStart = 12'000;

// After a reset is released, the 82077AA polls the four drives and interrupts: the data sheet
// places the polling interrupt within 250 µs of the end of reset.
constexpr uint64_t FdcResetInterrupt = 250'000;

// RECALIBRATE gives up after this many step pulses (82077AA data sheet, RECALIBRATE: "if the
// TRK0 pin is still low after 79 step pulses have been issued, the 82077AA sets the SE and EC
// bits of ST0").
constexpr int FdcRecalibrateSteps = 79;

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

// --- DOS on the hard disk and on the diskettes -------------------------------------------------

namespace Profile {

// One hard-disk access by DOS (open, create, close after writing, delete, rename, a directory
// search, a read or write that does not go on where the last one on its file ended): an average seek of 12 ms and half a revolution at 4,500 rpm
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

// --- VGA ---------------------------------------------------------------------------------

namespace Profile {

// One byte or aligned word access to video memory on a 16-bit ISA VGA card: the ISA 16-bit
// memory cycle is three bus clocks (two plus the default wait state, 360 ns at 8.33 MHz), and
// the card holds IOCHRDY for about three more while its sequencer serves the display refresh
// (ISA VGA cards of 1993 move some 2.5-3 MB/s in word writes): six clocks of 120 ns. The 486's
// MOV itself (1-3 clocks) is lost in that.
constexpr uint64_t VideoMemoryAccess = 720;

} // namespace Profile
