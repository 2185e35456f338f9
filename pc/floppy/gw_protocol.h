// A Greaseweazle board on a serial line (/dev/ttyACMn): its command set, the flux stream it
// reads and writes, the raw serial transport, and a client that speaks one command at a time.
// The board answers every command with the command byte and an ACK code, then whatever the
// command returns; flux goes as a byte stream ended by a NUL. Times on the wire are ticks of
// the board's sample clock (GwInfo.sampleHz, 72 MHz on the boards made so far).
//
// Internal to the floppy room: the drive layer (gw_drive.h) turns this into tracks of flux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// The command set and its answers.

enum GwCommand : uint8_t {
    GwCmdGetInfo = 0,
    GwCmdSeek = 2,
    GwCmdHead = 3,
    GwCmdSetParams = 4,
    GwCmdGetParams = 5,
    GwCmdMotor = 6,
    GwCmdReadFlux = 7,
    GwCmdWriteFlux = 8,
    GwCmdGetFluxStatus = 9,
    GwCmdSelect = 12,
    GwCmdDeselect = 13,
    GwCmdSetBusType = 14,
    GwCmdReset = 16,
    GwCmdGetPin = 20,
    GwCmdNoClickStep = 22,
};

enum GwAck : uint8_t {
    GwAckOkay = 0,
    GwAckBadCommand = 1,
    GwAckNoIndex = 2,
    GwAckNoTrack0 = 3,
    GwAckFluxOverflow = 4,
    GwAckFluxUnderflow = 5,
    GwAckWriteProtected = 6,
    GwAckNoUnit = 7,
    GwAckNoBus = 8,
    GwAckBadUnit = 9,
    GwAckBadPin = 10,
    GwAckBadCylinder = 11,
    GwAckOutOfSram = 12,
    GwAckOutOfFlash = 13,
};

// What an ACK code means, for messages ("Disk is write-protected"); unknown codes get a number.
std::string gwAckText(uint8_t ack);

constexpr uint8_t GwBusIbmPc =
    1; // SET_BUS_TYPE: drives A and B (units 0, 1) on a PC's twisted cable
constexpr uint8_t GwBusShugart = 2;      // units 0-3 by their select jumpers on a straight cable
constexpr uint8_t GwGetInfoFirmware = 0; // GET_INFO index of the board's description
constexpr uint8_t GwParamsDelays = 0;    // GET_PARAMS/SET_PARAMS index of the delays

// Floppy-bus pins GET_PIN reads; the bus is active low (level 0 = asserted).
constexpr uint8_t GwPinTrack0 = 26;
constexpr uint8_t GwPinWriteProtect = 28;
constexpr uint8_t GwPinDiskChange = 34; // only some models wire it; others answer BAD_PIN

// The oldest firmware whose command set is the one spoken here.
constexpr uint8_t GwFirmwareMajorMin = 0, GwFirmwareMinorMin = 31;

// GET_INFO's 32 bytes (little-endian on the wire).
struct GwInfo {
    uint8_t fwMajor = 0, fwMinor = 0;
    uint8_t isMainFirmware = 0; // 0: the board sits in its update loader
    uint8_t maxCmd = 0;         // the highest command number it knows
    uint32_t sampleHz = 0;      // its sample clock: the unit of every time in the flux
    uint8_t hwModel = 0, hwSubmodel = 0;
    uint8_t usbSpeed = 0; // 0 full speed (12 Mbit/s), 1 high speed
    uint8_t mcuId = 0;
    uint16_t mcuMhz = 0, mcuSramKb = 0, usbBufKb = 0;
};
constexpr size_t GwInfoBytes = 32;
void gwInfoPack(const GwInfo& info, uint8_t out[GwInfoBytes]);
GwInfo gwInfoUnpack(const uint8_t in[GwInfoBytes]);

// The model's name as its makers call it ("F7 v1", "V4.1"), or "model M.S".
std::string gwModelName(uint8_t model, uint8_t submodel);

// The board's delays (GET_PARAMS index 0), which set its pace on the drive.
struct GwDelays {
    uint16_t selectUs = 10;      // after asserting a drive select
    uint16_t stepUs = 10000;     // after each head-step pulse
    uint16_t settleMs = 15;      // after a seek
    uint16_t motorMs = 750;      // after turning a spindle on
    uint16_t watchdogMs = 10000; // the board quiesces the drives after this long without a command
    uint16_t preWriteUs = 100;   // from a head change to a write
    uint16_t postWriteUs = 1000; // from a write to the next write, step or head change
    uint16_t indexMaskUs = 200;  // index pulses closer than this after one are ignored
};
constexpr size_t GwDelaysBytes = 16;
void gwDelaysPack(const GwDelays& delays, uint8_t out[GwDelaysBytes]);
GwDelays gwDelaysUnpack(const uint8_t in[GwDelaysBytes]);

// ---------------------------------------------------------------------------------------------
// The flux stream. A value 1-249 is a flux interval of that many ticks; 250-254 and the byte
// after it an interval of 250 + (b0 - 250) * 255 + b1 - 1 ticks (up to 1524); 0xFF, an opcode
// and a 28-bit number (4 bytes, each with bit 0 set) are INDEX (an index pulse so many ticks
// after the cursor), SPACE (the cursor moves on with no transition) and, when writing only,
// ASTABLE (transitions at that period through the SPACE before it). NUL ends the stream.

constexpr uint8_t GwFluxOpIndex = 1, GwFluxOpSpace = 2, GwFluxOpAstable = 3;
constexpr uint32_t GwN28Max = (1u << 28) - 1;

// A decoded read: the flux intervals in ticks (each from the transition before, the first from
// the start of the stream), the index pulses as ticks from the start of the stream, and the
// whole stream's length in ticks (to its last transition or the space after it).
struct GwFlux {
    std::vector<uint32_t> ticks;
    std::vector<uint64_t> index;
    uint64_t totalTicks = 0;
};

void gwPutN28(std::vector<uint8_t>& out, uint32_t value);
void gwPutOp(std::vector<uint8_t>& out, uint8_t op, uint32_t value);
// One interval as the board sends it when reading: one or two bytes, or SPACE and 249 for a
// long one. Zero is nothing.
void gwPutInterval(std::vector<uint8_t>& out, uint32_t ticks);

// The stream a WRITE_FLUX sends for these intervals, ended by NUL: gaps longer than
// noFluxTicks go as a SPACE with ASTABLE at astableTicks (a stretch the drive reads as no
// flux), and a sacrificial dummy interval goes last, since the board stops writing the moment
// it loads the last one.
void gwEncodeWrite(const std::vector<uint32_t>& ticks, uint32_t noFluxTicks, uint32_t astableTicks,
                   uint32_t dummyTicks, std::vector<uint8_t>& out);

// Decode a read stream (NUL and anything after it excluded). False with the reason for a bad
// opcode, a truncated sequence or an ASTABLE, which a read never sends.
bool gwDecodeRead(const uint8_t* bytes, size_t size, GwFlux& flux, std::string& why);

// Decode a write stream into the transitions the board would lay down, as ticks from the start
// of the write: ASTABLE stretches expanded, intervals shorter than minPulseTicks merged into the
// next, the last (sacrificial) interval not written. False with the reason for a bad opcode, a
// bad astable period or a truncated sequence.
bool gwDecodeWrite(const uint8_t* bytes, size_t size, uint32_t minPulseTicks,
                   std::vector<uint64_t>& transitions, uint64_t& endTicks, std::string& why);

// ---------------------------------------------------------------------------------------------
// The serial transport: a tty opened raw (no echo, no line editing, no flow control, no CR/LF
// changes), exclusively, with every read and write bounded by a timeout.

// Open a serial device; -1 with the reason. It is locked (flock and TIOCEXCL) so a second
// program, or a second drive of this one, cannot talk to the board at the same time.
int gwSerialOpen(const std::string& path, std::string& why);
void gwSerialClose(int fd);
// Write all bytes within timeoutMs; false with the reason.
bool gwSerialWrite(int fd, const uint8_t* bytes, size_t size, int timeoutMs, std::string& why);
// Read up to size bytes, waiting at most timeoutMs for the first; the count read (0 when
// nothing came in time), or -1 with the reason (an error, or the device went away).
long gwSerialReadSome(int fd, uint8_t* bytes, size_t size, int timeoutMs, std::string& why);
// Read exactly size bytes within timeoutMs all told; the count read, -1 on an error.
long gwSerialReadExact(int fd, uint8_t* bytes, size_t size, int timeoutMs, std::string& why);
// Throw away whatever is waiting until the line has been quiet for quietMs (at most maxMs).
void gwSerialDrain(int fd, int quietMs, int maxMs);
// The board's out-of-band reset of its command stream: the line's speed set to 10000 baud and
// back to 9600. False where the device takes no such speed (a pseudo-terminal may not).
bool gwSerialClearComms(int fd);

// The line a board is spoken to on: the serial port above, or a test's stand-in that answers
// from memory (a fuzz target's bytes), with no device and no waiting.
struct GwSerialOps {
    int (*open)(const std::string& path, std::string& why);
    void (*close)(int fd);
    bool (*write)(int fd, const uint8_t* bytes, size_t size, int timeoutMs, std::string& why);
    long (*readSome)(int fd, uint8_t* bytes, size_t size, int timeoutMs, std::string& why);
    long (*readExact)(int fd, uint8_t* bytes, size_t size, int timeoutMs, std::string& why);
    void (*drain)(int fd, int quietMs, int maxMs);
    bool (*clearComms)(int fd);
};
extern const GwSerialOps GwSerialPort;

// ---------------------------------------------------------------------------------------------
// The client: one board, one command at a time.

enum GwError : uint8_t {
    GwOk,
    GwErrAck,         // the board refused: ack holds its code
    GwErrTimeout,     // no (complete) answer in time
    GwErrGarbage,     // an answer that is not one: wrong echo, bad stream, impossible values
    GwErrIo,          // the device failed or went away
    GwErrUnsupported, // the board is in its loader, too old, or lacks the command
};

struct GwTimeouts {
    int commandMs = 1000; // an ordinary command's answer
    int seekMs = 6000;    // a seek may recalibrate first: up to 256 steps at the board's step time
    int motorMs = 3000;   // the board waits for the spindle before it answers
    int streamMs = 3000;  // the longest quiet spell inside a flux stream (no index: 2 s)
};

struct GwBoard {
    const GwSerialOps* serial = &GwSerialPort;
    int fd = -1;
    std::string path;
    GwInfo info;
    GwDelays delays;
    GwTimeouts timeouts;
    uint8_t bus = GwBusIbmPc;      // the bus gwOpen sets
    bool hasDiskChangePin = false; // GET_PIN 34 answers on this model
    bool inStep = true;            // false after an answer went astray: resynchronise first
    int selected = -1;             // the unit selected last, -1 none
    bool motor[4] = {};            // the spindles turned on (on a straight cable all or none)
    int64_t lastCommandMs = 0;     // when the last command went, on the monotonic clock
    // The last failure: its kind, the board's ACK code, and a sentence for the user.
    GwError error = GwOk;
    uint8_t ack = GwAckOkay;
    std::string why;
};

// Open the board: the serial line, a clear of its command stream, GET_INFO (refusing a board in
// its update loader or with older firmware), its delays, the bus (board.bus), and whether its
// model has the disk-change pin. False with board.why.
bool gwOpen(GwBoard& board, const std::string& path);
// Deselect, motors off, close. Best effort: the line may already be gone.
void gwClose(GwBoard& board);

// The board's watchdog turns the motors off and deselects the drive once no command came for
// its watchdog time; true when that has happened, and then the board's record says so.
bool gwWatchdogExpired(GwBoard& board);

bool gwGetInfo(GwBoard& board, GwInfo& info);
bool gwGetDelays(GwBoard& board, GwDelays& delays);
bool gwSetDelays(GwBoard& board, const GwDelays& delays);
bool gwSetBusType(GwBoard& board, uint8_t bus);
bool gwSelect(GwBoard& board, uint8_t unit);
bool gwDeselect(GwBoard& board);
bool gwMotor(GwBoard& board, uint8_t unit, bool on);
bool gwSeek(GwBoard& board, int cylinder);
bool gwHead(GwBoard& board, uint8_t head);
// A pin's level (1 high, 0 low). False with ack GwAckBadPin where the model has no such pin.
bool gwGetPin(GwBoard& board, uint8_t pin, uint8_t& level);
// A step outward from cylinder 0, which the drive ignores but which clears its disk-change line.
bool gwNoClickStep(GwBoard& board);
bool gwGetFluxStatus(GwBoard& board, uint8_t& status);

// READ_FLUX for at most ticks (0: no limit) or maxIndex index pulses (0: no limit), then the
// read's status; the decoded flux. An ACK other than okay in the status is an error too.
bool gwReadFlux(GwBoard& board, uint32_t ticks, uint16_t maxIndex, GwFlux& flux);
// WRITE_FLUX of these intervals, starting at the index when cueAtIndex, stopping at the next
// index when terminateAtIndex; then the status byte and GET_FLUX_STATUS.
bool gwWriteFlux(GwBoard& board, const std::vector<uint32_t>& ticks, bool cueAtIndex,
                 bool terminateAtIndex);
