// A drive on a Greaseweazle board as the virtual drive sees it: tracks of flux in nanoseconds,
// read and written whole from the index, the write-protect and disk-change lines, and what
// each operation costs in time at the board's own pace (its step and settle delays, the
// spindle's start, the revolutions it waits and reads).
//
// Internal to the floppy room; the board is spoken to through gw_protocol.h.
#pragma once

#include "pc/floppy/gw_protocol.h"

#include <cstdint>
#include <vector>

// A read: the flux intervals (each from the transition before; the first from the start of
// the read, which is wherever the disk happened to be), the index pulses as times from the start
// of the read, and the read's whole length. Between the first and the last index lie the
// revolutions asked for.
struct GwFluxTrack {
    std::vector<uint32_t> intervalsNs;
    std::vector<uint64_t> indexNs;
    uint64_t lengthNs = 0;
};

// Revolution k of a read (from index k to index k + 1, and overlapNs beyond it for a field that
// runs over the index) as flux deltas for a PLL: the first from the index to the first
// transition after it. False when the read holds no such revolution.
bool gwRevolution(const GwFluxTrack& track, size_t k, uint64_t overlapNs,
                  std::vector<uint32_t>& deltas);

enum GwLine : uint8_t { GwLineOff, GwLineOn, GwLineUnknown };

struct GwDrive {
    GwBoard* board = nullptr;
    uint8_t unit = 0;          // 0 or 1 on the PC cable
    uint16_t rpm = 300;        // the drive's nominal speed, until a read measures it
    int cylinder = -1;         // the head's cylinder, -1 before the first seek
    int head = -1;             // the head selected on the board, -1 not yet
    uint64_t revolutionNs = 0; // measured index to index by the last read, 0 before one
    // How far the disk has turned past the index since the last read or write ended, so a
    // write knows how long it waits for the index; unknown before the first.
    uint64_t phaseNs = 0;
    bool phaseKnown = false;
    int retries = 5; // flux overflows on a read, underflows on a write, tried again so often
};

// Sample ticks and nanoseconds, exactly rounded (a whole track converts without drift when
// its times are converted from the start, as these do).
uint64_t gwTicksToNs(uint64_t ticks, uint32_t sampleHz);
uint64_t gwNsToTicks(uint64_t ns, uint32_t sampleHz);

// Tie a drive to a unit of an open board. rpm is 300, or 360 for a 5¼-inch high-density drive.
void gwDriveAttach(GwDrive& drive, GwBoard& board, uint8_t unit, uint16_t rpm);

// Can this board carry flux at this data rate (kbit/s)? The F1 boards' full-speed USB and
// small buffers cannot keep up with 1 Mbit/s.
bool gwBoardCarriesRate(const GwBoard& board, uint16_t rateKbps);

// Spindle on or off. costNs: the board's spin-up delay when it starts.
bool gwDriveMotor(GwDrive& drive, bool on, uint64_t& costNs);
// Move the head. costNs: the steps at the board's step time and the settle time after them.
bool gwDriveSeek(GwDrive& drive, int cylinder, uint64_t& costNs);

// Read this many whole revolutions of a track (the drive selected, its spindle started, the
// head moved as needed). costNs: all of that and the read's own length.
bool gwReadTrack(GwDrive& drive, int cylinder, int head, int revolutions, GwFluxTrack& track,
                 uint64_t& costNs);
// Write a track of flux from the index, ending at the next index at the latest (flux beyond
// one revolution is not written; the old track stays after a shorter one). costNs: the wait
// for the index, the write, and the board's rest after it.
bool gwWriteTrack(GwDrive& drive, int cylinder, int head, const std::vector<uint32_t>& intervalsNs,
                  uint64_t& costNs);

// The lines the drive reports. Unknown when the board cannot tell (no disk-change pin on this
// model) or failed to answer (the board's error says why).
GwLine gwWriteProtected(GwDrive& drive);
GwLine gwDiskChanged(GwDrive& drive);
// Clear the disk-change line as a PC does, with a step pulse; with no diskette it stays on.
bool gwClearDiskChange(GwDrive& drive, uint64_t& costNs);

// Is there a diskette in the drive, and did it change? Where the model has the disk-change
// line, as a PC tells: the line off is the same diskette; on, a step clears it when a diskette
// is in (a changed one) and leaves it on when none is (the head ends on cylinder 0 then). Where
// it has not, a diskette is there when index pulses come within one and a half revolutions
// (the spindle started for it), and a change cannot be told (changed stays false). False when
// the board failed.
bool gwDiskPresent(GwDrive& drive, bool& present, bool& changed, uint64_t& costNs);

// Time that passed without the drive doing anything (the disk keeps turning).
void gwDriveElapsed(GwDrive& drive, uint64_t ns);

// A drive named as on the host command line after "gw:": "DEVICE[,drive=a|b|0|1]". a and b (a
// when not named) are the drives of a PC's twisted cable; 0 and 1 the drives jumpered DS0 and
// DS1 on a straight (Shugart) cable. False with the reason.
bool gwParseDriveName(const std::string& text, std::string& device, uint8_t& bus, uint8_t& unit,
                      std::string& why);

// The boards open in this run, one a device (however it is named: a link such as
// /dev/serial/by-id/... is the same board as its ttyACM), shared by the drives on its cable: the
// first acquire opens the board, the last release closes it. The drives of one board must be on
// one bus. Null with the reason.
GwBoard* gwBoardAcquire(const std::string& device, uint8_t bus, std::string& why);
void gwBoardRelease(GwBoard* board);
