// A Greaseweazle board for the tests: it speaks the board's serial protocol on the master side
// of a pseudo-terminal, whose slave (GwEmulator.path) the client opens like /dev/ttyACM0, with
// two drives on its cable and a flux diskette in each. A track is flux in the board's sample
// clock from the index round one revolution; reads start wherever the disk has turned to and
// may jitter (each revolution differently), writes lay flux down from the index as a real head would (the old track stays
// after a short write). Faults make it fall silent or answer wrongly.
#pragma once

#include "pc/floppy/gw_protocol.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One side of one cylinder: transition intervals in ticks, the first from the index; what is
// left of the revolution after the last is the gap round to the index. A weak spot moves the
// transitions between weakFrom and weakTo ticks after the index by up to weakJitter ticks each
// way, differently every revolution.
struct GwEmuTrack {
    std::vector<uint32_t> flux;
    uint32_t weakFrom = 0, weakTo = 0, weakJitter = 0;
};

constexpr int GwEmuCylinders = 84; // where the drive's head stops

struct GwEmuDrive {
    bool connected = true; // on the cable at all
    bool diskIn = true;
    bool writeProtected = false;
    bool diskChanged = true; // the line after power-on, until a step with a diskette in
    uint16_t rpm = 300;
    GwEmuTrack tracks[GwEmuCylinders][2];
    // The mechanism.
    int headCylinder = 5; // where the head was left
    bool calibrated = false;
    int cylinder = 0; // where the board thinks it is
    bool motor = false;
    uint64_t phase = 0; // ticks past the index the disk has turned to
    int steps = 0;      // step pulses so far
};

enum GwEmuFault : uint8_t {
    GwEmuFine,
    GwEmuSilent,      // takes commands and answers nothing
    GwEmuWrongEcho,   // answers with another command's byte
    GwEmuShortAnswer, // GET_INFO and GET_PIN answer only part of what follows the ACK
    GwEmuBadFluxOp,   // a read stream carries an opcode no board sends
    GwEmuOverflow,    // a read stops short and its status is a flux overflow
    GwEmuUnderflow,   // a write's status is a flux underflow, nothing written
    GwEmuStreamStops, // a read stream stops halfway, without its end
    GwEmuEndless,     // a read stream runs on without an end for three seconds
};

struct GwEmulator {
    GwInfo info;                  // what GET_INFO says; a V4 at 72 MHz unless changed
    bool hasDiskChangePin = true; // the model wires pin 34
    GwDelays delays;
    GwEmuDrive drive[2];
    uint32_t jitterTicks = 0; // every transition of every read moves by up to this much
    uint32_t seed = 12345;
    GwEmuFault fault = GwEmuFine;
    int faultTimes = -1; // how many commands the fault hits (-1: all of them)

    // The line and the thread that serves it; everything above is read and changed by the
    // thread under lock, so a test holds the lock to change it while the board runs.
    std::mutex lock;
    std::string path; // the slave side, for the client to open
    int master = -1, slave = -1;
    std::thread thread;
    std::atomic<bool> stop{false};

    // The board's state.
    uint8_t bus = 0;
    int selected = -1;
    uint8_t head = 0;
    uint8_t fluxStatus = GwAckOkay;
    // What it was asked, for the tests.
    int commands = 0, reads = 0, writes = 0;
};

// The defaults of a V4 board with firmware 1.6.
void gwEmuDefaults(GwEmulator& emu);
// Open the pseudo-terminal and start serving it; false with the reason.
bool gwEmuStart(GwEmulator& emu, std::string& why);
void gwEmuStop(GwEmulator& emu);

// Ticks in one revolution of a drive.
uint32_t gwEmuRevolutionTicks(const GwEmulator& emu, int unit);
// A diskette out of the drive or into it: the disk-change line goes on either way.
void gwEmuEject(GwEmulator& emu, int unit);
void gwEmuInsert(GwEmulator& emu, int unit);
// A track's flux, copied out under the lock (what the board's diskette now holds).
GwEmuTrack gwEmuTrack(GwEmulator& emu, int unit, int cylinder, int head);
void gwEmuSetTrack(GwEmulator& emu, int unit, int cylinder, int head, const GwEmuTrack& track);

// The diskette in a drive as a MAME floppy image (.mfi), for outside tools to decode: a header
// (the signature, cylinders, heads, form factor and variant as four characters each, "35  "
// and "DSHD" for a 3½-inch high-density diskette), one entry a track (offset, zlib-compressed
// size, size, write splice), then per track its transitions as cell lengths in 1/200,000,000 of
// a revolution. The first transition is moved onto the index (the track turned back by that
// little), since a cell of the format begins at a transition.
bool gwEmuWriteMfi(GwEmulator& emu, int unit, int cylinders, int heads, const char* formFactor,
                   const char* variant, const std::string& path, std::string& why);

// A track of flux given in nanoseconds (the first interval from the index), in the board's
// sample clock, converted from the index so that nothing drifts.
GwEmuTrack gwEmuTrackOfNs(const GwEmulator& emu, const std::vector<uint32_t>& intervalsNs);
// The track back in nanoseconds, for the track model's PLL.
std::vector<uint32_t> gwEmuTrackNs(const GwEmulator& emu, const GwEmuTrack& track);
// A raw image laid on the drive's diskette as standard MFM tracks of 512-byte sectors.
void gwEmuLoadImage(GwEmulator& emu, int unit, const std::vector<uint8_t>& image, int cylinders,
                    uint8_t sectors, uint16_t rateKbps, uint16_t rpm, uint8_t gap3);
