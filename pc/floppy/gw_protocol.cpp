// The Greaseweazle client: one command at a time, each answer checked (the command's own byte
// echoed, then an ACK code), every wait bounded. An answer that goes astray leaves the line out
// of step; the next command first throws away what is waiting and clears the board's command
// stream, so one bad answer does not poison the ones after it.
#include "pc/floppy/gw_protocol.h"

#include <cstring>
#include <time.h>

namespace {

int64_t nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool fail(GwBoard& board, GwError error, const std::string& what, uint8_t ack = GwAckOkay) {
    board.error = error;
    board.ack = ack;
    board.why = "Greaseweazle " + board.path + ": " + what;
    if (error == GwErrTimeout || error == GwErrGarbage || error == GwErrIo) board.inStep = false;
    return false;
}

void resynchronise(GwBoard& board) {
    if (board.inStep) return;
    board.serial->drain(board.fd, 50, 2000);
    board.serial->clearComms(board.fd);
    board.serial->drain(board.fd, 20, 500);
    board.inStep = true;
}

// Send a command (its length byte filled in) and take the two-byte answer. The ACK code of a
// refusal is the error; a missing or foreign answer puts the line out of step.
bool command(GwBoard& board, std::vector<uint8_t> bytes, int timeoutMs, const std::string& what) {
    if (board.fd < 0) return fail(board, GwErrIo, "not open");
    resynchronise(board);
    gwWatchdogExpired(board);
    board.lastCommandMs = nowMs();
    bytes[1] = uint8_t(bytes.size());
    std::string why;
    if (!board.serial->write(board.fd, bytes.data(), bytes.size(), timeoutMs, why))
        return fail(board, GwErrIo, what + ": " + why);
    uint8_t answer[2];
    long n = board.serial->readExact(board.fd, answer, 2, timeoutMs, why);
    if (n < 0) return fail(board, GwErrIo, what + ": " + why);
    if (n < 2)
        return fail(board, GwErrTimeout,
                    what + ": no answer within " + std::to_string(timeoutMs) + " ms");
    if (answer[0] != bytes[0])
        return fail(board, GwErrGarbage,
                    what + ": the board answered " + std::to_string(answer[0]) + " to command " +
                        std::to_string(bytes[0]));
    if (answer[1] != GwAckOkay)
        return fail(board, GwErrAck, what + ": " + gwAckText(answer[1]), answer[1]);
    board.error = GwOk;
    board.ack = GwAckOkay;
    return true;
}

bool readAnswer(GwBoard& board, uint8_t* out, size_t size, int timeoutMs, const std::string& what) {
    std::string why;
    long n = board.serial->readExact(board.fd, out, size, timeoutMs, why);
    if (n < 0) return fail(board, GwErrIo, what + ": " + why);
    if (size_t(n) < size)
        return fail(board, GwErrTimeout,
                    what + ": " + std::to_string(n) + " of " + std::to_string(size) +
                        " bytes of its answer came");
    return true;
}

std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

} // namespace

bool gwWatchdogExpired(GwBoard& board) {
    if (board.lastCommandMs == 0 || board.delays.watchdogMs == 0) return false;
    // A little early (a tenth, at most half a second): the board's clock and ours need not
    // agree to the millisecond.
    int64_t margin = board.delays.watchdogMs / 10 < 500 ? board.delays.watchdogMs / 10 : 500;
    if (nowMs() - board.lastCommandMs < int64_t(board.delays.watchdogMs) - margin) return false;
    board.selected = -1;
    for (bool& m : board.motor)
        m = false;
    return true;
}

bool gwGetInfo(GwBoard& board, GwInfo& info) {
    if (!command(board, {GwCmdGetInfo, 0, GwGetInfoFirmware}, board.timeouts.commandMs, "GET_INFO"))
        return false;
    uint8_t bytes[GwInfoBytes];
    if (!readAnswer(board, bytes, sizeof bytes, board.timeouts.commandMs, "GET_INFO")) return false;
    info = gwInfoUnpack(bytes);
    if (info.hwModel == 0) info.hwModel = 1; // firmware older than the model field ran on F1s only
    return true;
}

bool gwGetDelays(GwBoard& board, GwDelays& delays) {
    if (!command(board, {GwCmdGetParams, 0, GwParamsDelays, uint8_t(GwDelaysBytes)},
                 board.timeouts.commandMs, "GET_PARAMS"))
        return false;
    uint8_t bytes[GwDelaysBytes];
    if (!readAnswer(board, bytes, sizeof bytes, board.timeouts.commandMs, "GET_PARAMS"))
        return false;
    delays = gwDelaysUnpack(bytes);
    return true;
}

bool gwSetDelays(GwBoard& board, const GwDelays& delays) {
    std::vector<uint8_t> bytes = {GwCmdSetParams, 0, GwParamsDelays};
    uint8_t packed[GwDelaysBytes];
    gwDelaysPack(delays, packed);
    bytes.insert(bytes.end(), packed, packed + GwDelaysBytes);
    if (!command(board, bytes, board.timeouts.commandMs, "SET_PARAMS")) return false;
    board.delays = delays;
    return true;
}

bool gwSetBusType(GwBoard& board, uint8_t bus) {
    return command(board, {GwCmdSetBusType, 0, bus}, board.timeouts.commandMs, "SET_BUS_TYPE");
}

bool gwSelect(GwBoard& board, uint8_t unit) {
    if (!command(board, {GwCmdSelect, 0, unit}, board.timeouts.commandMs,
                 "SELECT drive " + std::to_string(unit)))
        return false;
    board.selected = unit;
    return true;
}

bool gwDeselect(GwBoard& board) {
    if (!command(board, {GwCmdDeselect, 0}, board.timeouts.commandMs, "DESELECT")) return false;
    board.selected = -1;
    return true;
}

namespace {

// A seek may first step out up to 256 times to find track 0; the spindle's start is the
// board's motor delay. Slower delays set on the board wait longer.
int seekTimeoutMs(const GwBoard& board) {
    int needed = int(256 * int64_t(board.delays.stepUs) / 1000) + board.delays.settleMs + 1000;
    return needed > board.timeouts.seekMs ? needed : board.timeouts.seekMs;
}

int motorTimeoutMs(const GwBoard& board) {
    int needed = board.delays.motorMs + 1000;
    return needed > board.timeouts.motorMs ? needed : board.timeouts.motorMs;
}

} // namespace

bool gwMotor(GwBoard& board, uint8_t unit, bool on) {
    if (!command(board, {GwCmdMotor, 0, unit, uint8_t(on ? 1 : 0)}, motorTimeoutMs(board),
                 std::string("MOTOR ") + (on ? "on" : "off") + " drive " + std::to_string(unit)))
        return false;
    for (int u = 0; u < 4; u++)
        if (u == unit || board.bus == GwBusShugart) board.motor[u] = on;
    return true;
}

bool gwSeek(GwBoard& board, int cylinder) {
    std::string what = "SEEK to cylinder " + std::to_string(cylinder);
    if (cylinder < -0x8000 || cylinder > 0x7FFF)
        return fail(board, GwErrAck, what, GwAckBadCylinder);
    if (cylinder >= -0x80 && cylinder <= 0x7F)
        return command(board, {GwCmdSeek, 0, uint8_t(int8_t(cylinder))}, seekTimeoutMs(board),
                       what);
    return command(board, {GwCmdSeek, 0, uint8_t(cylinder), uint8_t(unsigned(cylinder) >> 8)},
                   seekTimeoutMs(board), what);
}

bool gwHead(GwBoard& board, uint8_t head) {
    return command(board, {GwCmdHead, 0, head}, board.timeouts.commandMs,
                   "HEAD " + std::to_string(head));
}

bool gwGetPin(GwBoard& board, uint8_t pin, uint8_t& level) {
    std::string what = "GET_PIN " + std::to_string(pin);
    if (board.info.maxCmd < GwCmdGetPin)
        return fail(board, GwErrUnsupported, what + ": the firmware has no such command");
    if (!command(board, {GwCmdGetPin, 0, pin}, board.timeouts.commandMs, what)) return false;
    if (!readAnswer(board, &level, 1, board.timeouts.commandMs, what)) return false;
    if (level > 1) return fail(board, GwErrGarbage, what + ": level " + std::to_string(level));
    return true;
}

bool gwNoClickStep(GwBoard& board) {
    if (board.info.maxCmd < GwCmdNoClickStep)
        return fail(board, GwErrUnsupported, "NOCLICK_STEP: the firmware has no such command");
    return command(board, {GwCmdNoClickStep, 0}, seekTimeoutMs(board), "NOCLICK_STEP");
}

bool gwGetFluxStatus(GwBoard& board, uint8_t& status) {
    bool ok = command(board, {GwCmdGetFluxStatus, 0}, board.timeouts.commandMs, "GET_FLUX_STATUS");
    status = ok ? uint8_t(GwAckOkay) : board.ack;
    return ok;
}

bool gwReadFlux(GwBoard& board, uint32_t ticks, uint16_t maxIndex, GwFlux& flux) {
    std::vector<uint8_t> bytes = {GwCmdReadFlux, 0};
    std::vector<uint8_t> t = le32(ticks);
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(uint8_t(maxIndex));
    bytes.push_back(uint8_t(maxIndex >> 8));
    if (!command(board, bytes, board.timeouts.commandMs, "READ_FLUX")) return false;

    // The stream runs until its NUL. It is bounded in size and in time, so a board that talks
    // on and on cannot hold the reader for ever: no revolution is slower than a second, and no
    // revolution of flux comes near 4 MiB.
    uint64_t limitBytes = (uint64_t(maxIndex) + 2) * (4u << 20) + uint64_t(ticks) / 4;
    if (limitBytes > (256u << 20)) limitBytes = 256u << 20;
    int64_t limitMs = board.timeouts.streamMs + int64_t(maxIndex) * 1000;
    if (ticks && board.info.sampleHz) limitMs += int64_t(ticks / board.info.sampleHz + 1) * 1000;
    int64_t deadline = nowMs() + limitMs;
    std::vector<uint8_t> stream;
    uint8_t chunk[16384];
    std::string why;
    for (;;) {
        if (nowMs() > deadline)
            return fail(board, GwErrTimeout,
                        "READ_FLUX: the stream did not end within " + std::to_string(limitMs) +
                            " ms");
        long n = board.serial->readSome(board.fd, chunk, sizeof chunk, board.timeouts.streamMs, why);
        if (n < 0) return fail(board, GwErrIo, "READ_FLUX: " + why);
        if (n == 0)
            return fail(board, GwErrTimeout,
                        "READ_FLUX: the flux stream stopped for " +
                            std::to_string(board.timeouts.streamMs) + " ms after " +
                            std::to_string(stream.size()) + " bytes");
        stream.insert(stream.end(), chunk, chunk + n);
        if (memchr(chunk, 0, size_t(n))) break;
        if (stream.size() > limitBytes)
            return fail(board, GwErrGarbage,
                        "READ_FLUX: the stream did not end after " + std::to_string(stream.size()) +
                            " bytes");
    }
    // Nothing but the end of the stream can be NUL; anything after one is not the board's.
    size_t end = 0;
    while (stream[end] != 0)
        end++;
    if (end != stream.size() - 1)
        return fail(board, GwErrGarbage, "READ_FLUX: bytes after the end of the stream");
    bool decoded = gwDecodeRead(stream.data(), end, flux, why);
    if (!command(board, {GwCmdGetFluxStatus, 0}, board.timeouts.commandMs, "READ_FLUX"))
        return false;
    if (!decoded) return fail(board, GwErrGarbage, "READ_FLUX: " + why);
    return true;
}

bool gwWriteFlux(GwBoard& board, const std::vector<uint32_t>& ticks, bool cueAtIndex,
                 bool terminateAtIndex) {
    if (board.info.sampleHz == 0) return fail(board, GwErrIo, "WRITE_FLUX: the board is not open");
    uint32_t hz = board.info.sampleHz;
    std::vector<uint8_t> stream;
    // Gaps over 150 µs are written as a 1.25 µs astable; the sacrificial last interval is 100 µs.
    gwEncodeWrite(ticks, uint32_t(uint64_t(hz) * 150 / 1000000),
                  uint32_t(uint64_t(hz) * 125 / 100000000), uint32_t(uint64_t(hz) / 10000), stream);
    if (!command(board, {GwCmdWriteFlux, 0, uint8_t(cueAtIndex), uint8_t(terminateAtIndex)},
                 board.timeouts.commandMs, "WRITE_FLUX"))
        return false;
    // The board takes the stream at the pace it writes: allow a revolution's wait for the
    // index, and 32 KB a second at the least.
    int timeoutMs = board.timeouts.streamMs + int(stream.size() / 32);
    std::string why;
    if (!board.serial->write(board.fd, stream.data(), stream.size(), timeoutMs, why))
        return fail(board, why.find("went away") != std::string::npos ? GwErrIo : GwErrTimeout,
                    "WRITE_FLUX: " + why);
    uint8_t status;
    if (!readAnswer(board, &status, 1, board.timeouts.streamMs, "WRITE_FLUX")) return false;
    if (!command(board, {GwCmdGetFluxStatus, 0}, board.timeouts.commandMs, "WRITE_FLUX"))
        return false;
    if (status != GwAckOkay)
        return fail(board, GwErrAck, "WRITE_FLUX: " + gwAckText(status), status);
    return true;
}

namespace {

bool openBoard(GwBoard& board, const std::string& path) {
    board.path = path;
    board.inStep = true;
    board.selected = -1;
    for (bool& m : board.motor)
        m = false;
    board.lastCommandMs = 0;
    std::string why;
    board.fd = board.serial->open(path, why);
    if (board.fd < 0) return fail(board, GwErrIo, why);
    // Whatever an earlier program left half done on the line goes first.
    board.serial->clearComms(board.fd);
    board.serial->drain(board.fd, 20, 500);
    GwInfo info;
    if (!gwGetInfo(board, info)) return false;
    if (!info.isMainFirmware)
        return fail(board, GwErrUnsupported, "the board is in its update loader");
    if (info.fwMajor < GwFirmwareMajorMin ||
        (info.fwMajor == GwFirmwareMajorMin && info.fwMinor < GwFirmwareMinorMin))
        return fail(board, GwErrUnsupported,
                    "firmware " + std::to_string(info.fwMajor) + "." +
                        std::to_string(info.fwMinor) + " is too old (0.31 or later is needed)");
    if (info.maxCmd < GwCmdSetBusType)
        return fail(board, GwErrUnsupported, "the firmware lacks drive selection");
    if (info.sampleHz < 1000000 || info.sampleHz > 1000000000)
        return fail(board, GwErrGarbage,
                    "a sample clock of " + std::to_string(info.sampleHz) + " Hz");
    board.info = info;
    if (!gwGetDelays(board, board.delays)) return false;
    if (!gwSetBusType(board, board.bus)) return false;
    // Only some models wire the disk-change line; the others refuse the pin.
    uint8_t level;
    board.hasDiskChangePin = false;
    if (board.info.maxCmd >= GwCmdGetPin) {
        if (gwGetPin(board, GwPinDiskChange, level))
            board.hasDiskChangePin = true;
        else if (board.error != GwErrAck)
            return false;
    }
    board.error = GwOk;
    board.ack = GwAckOkay;
    board.why.clear();
    return true;
}

} // namespace

bool gwOpen(GwBoard& board, const std::string& path) {
    if (openBoard(board, path)) return true;
    // Nothing half open stays behind: the line is released for the next try.
    if (board.fd >= 0) board.serial->close(board.fd);
    board.fd = -1;
    return false;
}

void gwClose(GwBoard& board) {
    if (board.fd < 0) return;
    if (board.inStep) {
        GwTimeouts saved = board.timeouts;
        board.timeouts.commandMs = board.timeouts.motorMs = 300;
        for (uint8_t unit = 0; unit < 2 && board.inStep; unit++)
            gwMotor(board, unit, false);
        if (board.inStep) gwDeselect(board);
        board.timeouts = saved;
    }
    board.serial->close(board.fd);
    board.fd = -1;
    board.selected = -1;
}
