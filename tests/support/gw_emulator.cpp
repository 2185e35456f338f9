// The test board: the master side of a pseudo-terminal served by a thread that answers the
// board's commands as its firmware does, with the drives and diskettes behind it.
#include "tests/support/gw_emulator.h"
#include "tests/support/mfm_synth.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

namespace {

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
}

uint32_t nextRandom(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Send all of an answer, giving up when the board is stopped.
void send(GwEmulator& emu, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !emu.stop) {
        pollfd p = {emu.master, POLLOUT, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = write(emu.master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

bool faultNow(GwEmulator& emu, GwEmuFault fault) {
    if (emu.fault != fault || emu.faultTimes == 0) return false;
    if (emu.faultTimes > 0) emu.faultTimes--;
    return true;
}

GwEmuDrive* selectedDrive(GwEmulator& emu) {
    if (emu.selected < 0 || emu.selected > 1 || !emu.drive[emu.selected].connected) return nullptr;
    return &emu.drive[emu.selected];
}

bool turning(GwEmuDrive* d) {
    return d && d->diskIn && d->motor;
}

// A track's transitions as positions in ticks from the index.
std::vector<uint64_t> positions(const GwEmuTrack& t) {
    std::vector<uint64_t> at;
    at.reserve(t.flux.size());
    uint64_t p = 0;
    for (uint32_t f : t.flux)
        at.push_back(p += f);
    return at;
}

// Positions round the track back into intervals from the index; one on the index itself is
// the same place as the end of the revolution.
void setPositions(GwEmuTrack& t, std::vector<uint64_t>& at, uint64_t rev) {
    for (uint64_t& p : at)
        if (p == 0) p = rev;
    if (!std::is_sorted(at.begin(), at.end())) std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    t.flux.clear();
    uint64_t prev = 0;
    for (uint64_t p : at) {
        t.flux.push_back(uint32_t(p - prev));
        prev = p;
    }
}

void step(GwEmuDrive& d, int toward) {
    d.steps++;
    if (d.diskIn) d.diskChanged = false; // a step pulse with a diskette in clears the line
    d.headCylinder = std::clamp(toward, 0, GwEmuCylinders - 1);
}

uint8_t seek(GwEmulator& emu, int cylinder) {
    if (emu.selected < 0) return GwAckNoUnit;
    GwEmuDrive* d = selectedDrive(emu);
    if (!d) return GwAckNoTrack0; // nothing on the cable answers with track 0
    if (!d->calibrated) {
        while (d->headCylinder > 0)
            step(*d, d->headCylinder - 1);
        d->cylinder = 0;
        d->calibrated = true;
    }
    if (cylinder < 0) return GwAckBadCylinder;
    while (d->cylinder != cylinder) {
        d->cylinder += cylinder > d->cylinder ? 1 : -1;
        step(*d, d->cylinder);
    }
    return GwAckOkay;
}

// READ_FLUX: from where the disk is, transitions and index pulses until the index count is
// reached and the linger is over, or the ticks run out.
void readFlux(GwEmulator& emu, uint32_t ticks, uint32_t maxIndex, uint32_t linger,
              std::vector<uint8_t>& out) {
    emu.reads++;
    GwEmuDrive* d = selectedDrive(emu);
    if (maxIndex == 0 && ticks == 0) maxIndex = 20; // a real board reads on for ever
    if (!turning(d)) {
        if (maxIndex > 0) {
            emu.fluxStatus = GwAckNoIndex; // no index in two seconds: the board sends nothing
        } else {
            for (uint32_t left = ticks; left > 0;) { // no flux at all for the ticks asked
                uint32_t s = std::min(left, emu.info.sampleHz / 5000);
                gwPutOp(out, GwFluxOpSpace, s);
                left -= s;
            }
            emu.fluxStatus = GwAckOkay;
        }
        out.push_back(0);
        return;
    }
    uint64_t rev = gwEmuRevolutionTicks(emu, emu.selected);
    bool overflow = faultNow(emu, GwEmuOverflow);
    const GwEmuTrack& track = d->tracks[d->headCylinder][emu.head];
    const std::vector<uint64_t> laid = positions(track);
    std::vector<uint64_t> at;
    // Without jitter anywhere every revolution is the same: the track's own places, once each.
    bool quiet = emu.jitterTicks == 0 && (track.weakJitter == 0 || track.weakFrom >= track.weakTo);
    if (quiet) {
        at = laid;
        at.erase(std::unique(at.begin(), at.end()), at.end());
    }
    // The noise of one revolution: each transition moves, and a weak spot moves more, differently
    // every time round.
    auto noisy = [&]() {
        if (quiet) return;
        at = laid;
        for (uint64_t& p : at) {
            uint32_t j = emu.jitterTicks;
            if (p >= track.weakFrom && p < track.weakTo) j = std::max(j, track.weakJitter);
            if (j) {
                int64_t move = int64_t(nextRandom(emu.seed) % (2 * j + 1)) - int64_t(j);
                int64_t q = int64_t(p) + move;
                p = uint64_t(std::clamp<int64_t>(q, 1, int64_t(rev) - 1));
            }
        }
        if (!std::is_sorted(at.begin(), at.end())) std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
    };
    uint64_t start = d->phase % rev;
    uint64_t end = ticks ? ticks : UINT64_MAX;
    uint64_t cursor = 0;
    uint32_t indexes = 0;
    bool badOp = faultNow(emu, GwEmuBadFluxOp);
    // Long quiet stretches go as SPACE, as the board keeps its counter in range.
    auto spaceTo = [&](uint64_t t) {
        while (t - cursor > uint64_t(emu.info.sampleHz) / 2500) {
            uint32_t s = emu.info.sampleHz / 5000;
            gwPutOp(out, GwFluxOpSpace, s);
            cursor += s;
        }
    };
    for (uint64_t k = 0;; k++) {
        uint64_t base = k * rev; // the k-th index, counted from the revolution the read began in
        noisy();
        auto from = std::lower_bound(at.begin(), at.end(), k == 0 ? start + 1 : 0);
        for (auto it = from; it != at.end(); ++it) {
            uint64_t t = base + *it - start;
            if (t >= end) break;
            spaceTo(t);
            gwPutInterval(out, uint32_t(t - cursor));
            cursor = t;
        }
        uint64_t indexAt = base + rev - start;
        if (indexAt >= end || (overflow && k == 1)) break;
        spaceTo(indexAt);
        gwPutOp(out, GwFluxOpIndex, uint32_t(indexAt - cursor));
        if (badOp && k == 0) gwPutOp(out, 7, 1);
        if (++indexes == maxIndex) end = std::min(end, indexAt + linger);
    }
    if (end != UINT64_MAX && end > cursor && !overflow) {
        spaceTo(end);
        if (end > cursor) gwPutOp(out, GwFluxOpSpace, uint32_t(end - cursor));
        cursor = end;
    }
    d->phase = (start + cursor) % rev;
    emu.fluxStatus = overflow ? GwAckFluxOverflow : GwAckOkay;
    if (faultNow(emu, GwEmuStreamStops)) {
        out.resize(out.size() / 2);
        if (!out.empty() && out.back() == 0xFF) out.pop_back();
        return;
    }
    out.push_back(0);
}

struct PendingWrite {
    bool active = false;
    bool cue = false, terminate = false;
};

// The end of a WRITE_FLUX stream: lay its transitions down from where the write starts.
uint8_t finishWrite(GwEmulator& emu, const PendingWrite& w, const std::vector<uint8_t>& stream) {
    emu.writes++;
    std::vector<uint64_t> written;
    uint64_t length;
    std::string why;
    uint32_t minPulse = uint32_t(uint64_t(emu.info.sampleHz) * 8 / 10000000); // 800 ns
    if (!gwDecodeWrite(stream.data(), stream.size(), minPulse, written, length, why))
        return GwAckBadCommand;
    if (faultNow(emu, GwEmuUnderflow)) return GwAckFluxUnderflow;
    GwEmuDrive* d = selectedDrive(emu);
    if (!turning(d)) return w.cue ? GwAckNoIndex : GwAckOkay;
    uint64_t rev = gwEmuRevolutionTicks(emu, emu.selected);
    uint64_t start = w.cue ? 0 : d->phase % rev;
    if (w.terminate) {
        uint64_t limit = rev - start;
        while (!written.empty() && written.back() >= limit)
            written.pop_back();
        length = std::min(length, limit);
    }
    GwEmuTrack& t = d->tracks[d->headCylinder][emu.head];
    std::vector<uint64_t> kept, laid;
    if (length < rev) {
        // The old flux outside the stretch the head wrote stays.
        for (uint64_t p : positions(t)) {
            uint64_t from = (p + rev - start) % rev;
            if (from >= length) kept.push_back(p);
        }
    }
    for (uint64_t p : written)
        if (length < rev || p + rev > length) laid.push_back((start + p) % rev);
    // The new flux rises round the track from the start and may wrap past the index once.
    auto wrap = std::is_sorted_until(laid.begin(), laid.end());
    std::rotate(laid.begin(), wrap, laid.end());
    std::vector<uint64_t> at(kept.size() + laid.size());
    std::merge(kept.begin(), kept.end(), laid.begin(), laid.end(), at.begin());
    setPositions(t, at, rev);
    d->phase = (start + length) % rev;
    return GwAckOkay;
}

uint8_t pin(GwEmulator& emu, uint8_t number, uint8_t& level) {
    GwEmuDrive* d = selectedDrive(emu);
    level = 1; // the bus is pulled up where nothing drives it
    switch (number) {
    case 8: return GwAckOkay;
    case GwPinTrack0:
        if (d && d->headCylinder == 0) level = 0;
        return GwAckOkay;
    case GwPinWriteProtect:
        if (d && (!d->diskIn || d->writeProtected)) level = 0;
        return GwAckOkay;
    case GwPinDiskChange:
        if (!emu.hasDiskChangePin) return GwAckBadPin;
        if (d && d->diskChanged) level = 0;
        return GwAckOkay;
    }
    return GwAckBadPin;
}

// One command; its answer in out, and perhaps the start of a write stream to take.
void command(GwEmulator& emu, const std::vector<uint8_t>& c, std::vector<uint8_t>& out,
             PendingWrite& w) {
    emu.commands++;
    uint8_t cmd = c[0], len = c[1];
    uint8_t ack = GwAckOkay;
    std::vector<uint8_t> extra;
    std::vector<uint8_t> stream;
    switch (cmd) {
    case GwCmdGetInfo:
        if (len != 3 || c[2] != GwGetInfoFirmware) {
            ack = GwAckBadCommand;
            break;
        }
        extra.resize(GwInfoBytes);
        gwInfoPack(emu.info, extra.data());
        if (faultNow(emu, GwEmuShortAnswer)) extra.resize(10);
        break;
    case GwCmdSeek:
        if (len == 3)
            ack = seek(emu, int8_t(c[2]));
        else if (len == 4)
            ack = seek(emu, int16_t(c[2] | c[3] << 8));
        else
            ack = GwAckBadCommand;
        break;
    case GwCmdHead:
        if (len != 3 || c[2] > 1)
            ack = GwAckBadCommand;
        else
            emu.head = c[2];
        break;
    case GwCmdSetParams:
        if (len < 3 || c[2] != GwParamsDelays || len > 3 + GwDelaysBytes) {
            ack = GwAckBadCommand;
        } else {
            uint8_t packed[GwDelaysBytes];
            gwDelaysPack(emu.delays, packed);
            memcpy(packed, &c[3], len - 3u);
            emu.delays = gwDelaysUnpack(packed);
        }
        break;
    case GwCmdGetParams:
        if (len != 4 || c[2] != GwParamsDelays || c[3] > GwDelaysBytes) {
            ack = GwAckBadCommand;
        } else {
            uint8_t packed[GwDelaysBytes];
            gwDelaysPack(emu.delays, packed);
            extra.assign(packed, packed + c[3]);
        }
        break;
    case GwCmdMotor:
        if (len != 4 || (c[3] & ~1))
            ack = GwAckBadCommand;
        else if (emu.bus == GwBusIbmPc && c[2] <= 1)
            emu.drive[c[2]].motor = c[3] != 0;
        else if (emu.bus == GwBusShugart && c[2] <= 3)
            for (GwEmuDrive& d : emu.drive) // one motor line for every drive on the cable
                d.motor = c[3] != 0;
        else
            ack = emu.bus == GwBusIbmPc || emu.bus == GwBusShugart ? GwAckBadUnit : GwAckNoBus;
        break;
    case GwCmdReadFlux:
        if (len < 8 || len > 12) {
            ack = GwAckBadCommand;
        } else {
            uint32_t linger = len >= 12 ? get32(&c[8]) : emu.info.sampleHz / 2000; // 500 µs
            readFlux(emu, get32(&c[2]), uint32_t(c[6] | c[7] << 8), linger, stream);
        }
        break;
    case GwCmdWriteFlux: {
        if (len < 4 || len > 8) {
            ack = GwAckBadCommand;
            break;
        }
        GwEmuDrive* d = selectedDrive(emu);
        uint8_t level;
        pin(emu, GwPinWriteProtect, level);
        if (d && level == 0) {
            ack = GwAckWriteProtected;
            break;
        }
        w.active = true;
        w.cue = c[2] != 0;
        w.terminate = c[3] != 0;
        break;
    }
    case GwCmdGetFluxStatus:
        if (len != 2)
            ack = GwAckBadCommand;
        else
            ack = emu.fluxStatus;
        break;
    case GwCmdSelect:
        if (len != 3)
            ack = GwAckBadCommand;
        else if (emu.bus != GwBusIbmPc && emu.bus != GwBusShugart)
            ack = GwAckNoBus;
        else if (c[2] > (emu.bus == GwBusIbmPc ? 1 : 3))
            ack = GwAckBadUnit;
        else
            emu.selected = c[2];
        break;
    case GwCmdDeselect:
        if (len != 2)
            ack = GwAckBadCommand;
        else
            emu.selected = -1;
        break;
    case GwCmdSetBusType:
        if (len != 3 || c[2] > 2) {
            ack = GwAckBadCommand;
        } else if (c[2] != emu.bus) {
            emu.bus = c[2];
            emu.selected = -1;
            for (GwEmuDrive& d : emu.drive) {
                d.motor = false;
                d.calibrated = false;
            }
        }
        break;
    case GwCmdGetPin: {
        uint8_t level;
        if (len != 3) {
            ack = GwAckBadCommand;
            break;
        }
        ack = pin(emu, c[2], level);
        if (ack == GwAckOkay && !faultNow(emu, GwEmuShortAnswer)) extra.push_back(level);
        break;
    }
    case GwCmdNoClickStep: {
        if (len != 2) {
            ack = GwAckBadCommand;
            break;
        }
        ack = seek(emu, 0);
        GwEmuDrive* d = selectedDrive(emu);
        if (ack == GwAckOkay && d) step(*d, -1); // the drive stays at its stop
        break;
    }
    default: ack = GwAckBadCommand;
    }
    out.push_back(faultNow(emu, GwEmuWrongEcho) ? uint8_t(cmd ^ 0x55) : cmd);
    out.push_back(ack);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), stream.begin(), stream.end());
}

// A stream that does not end: flux at 200 KB a second for three seconds, then nothing.
void sendEndless(GwEmulator& emu) {
    std::vector<uint8_t> flux(1000, 144);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!emu.stop && std::chrono::steady_clock::now() < until) {
        send(emu, flux);
        usleep(5000);
    }
}

void serve(GwEmulator* emu) {
    std::vector<uint8_t> in, out;
    PendingWrite w;
    bool endless = false;
    size_t scanned = 0;
    uint8_t chunk[16384];
    auto lastCommand = std::chrono::steady_clock::now();
    bool watching = false;
    while (!emu->stop) {
        {
            // The watchdog: no command for its time, and the drives are quiesced.
            std::lock_guard<std::mutex> g(emu->lock);
            auto quiet = std::chrono::steady_clock::now() - lastCommand;
            if (watching && emu->delays.watchdogMs &&
                quiet >= std::chrono::milliseconds(emu->delays.watchdogMs)) {
                for (GwEmuDrive& d : emu->drive)
                    d.motor = false;
                emu->selected = -1;
                watching = false;
            }
        }
        pollfd p = {emu->master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(emu->master, chunk, sizeof chunk);
        if (n <= 0) {
            usleep(1000);
            continue;
        }
        in.insert(in.end(), chunk, chunk + n);
        for (;;) {
            out.clear();
            {
                std::lock_guard<std::mutex> g(emu->lock);
                if (w.active) {
                    // Only what came since the last look can hold the stream's end.
                    auto nul = std::find(in.begin() + long(std::min(scanned, in.size())), in.end(),
                                         uint8_t(0));
                    scanned = in.size();
                    if (nul == in.end()) break;
                    scanned = 0;
                    std::vector<uint8_t> stream(in.begin(), nul);
                    in.erase(in.begin(), nul + 1);
                    w.active = false;
                    emu->fluxStatus = finishWrite(*emu, w, stream);
                    out.push_back(emu->fluxStatus);
                } else {
                    if (in.size() < 2 || in.size() < in[1]) break;
                    size_t len = std::max<size_t>(in[1], 2);
                    std::vector<uint8_t> c(in.begin(), in.begin() + len);
                    in.erase(in.begin(), in.begin() + len);
                    lastCommand = std::chrono::steady_clock::now();
                    watching = true;
                    if (faultNow(*emu, GwEmuSilent)) continue;
                    if (c[0] == GwCmdReadFlux && faultNow(*emu, GwEmuEndless)) {
                        endless = true;
                        out = {c[0], GwAckOkay};
                    } else {
                        command(*emu, c, out, w);
                    }
                }
            }
            send(*emu, out);
            if (endless) sendEndless(*emu);
            endless = false;
        }
    }
}

} // namespace

void gwEmuDefaults(GwEmulator& emu) {
    emu.info = GwInfo();
    emu.info.fwMajor = 1;
    emu.info.fwMinor = 6;
    emu.info.isMainFirmware = 1;
    emu.info.maxCmd = GwCmdNoClickStep;
    emu.info.sampleHz = 72000000;
    emu.info.hwModel = 4;
    emu.info.hwSubmodel = 0;
    emu.info.usbSpeed = 0;
    emu.info.mcuId = 7;
    emu.info.mcuMhz = 216;
    emu.info.mcuSramKb = 224;
    emu.info.usbBufKb = 128;
    emu.delays = GwDelays();
}

uint32_t gwEmuRevolutionTicks(const GwEmulator& emu, int unit) {
    return uint32_t(uint64_t(emu.info.sampleHz) * 60 / emu.drive[unit].rpm);
}

bool gwEmuStart(GwEmulator& emu, std::string& why) {
    if (emu.info.sampleHz == 0) gwEmuDefaults(emu);
    emu.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (emu.master < 0 || grantpt(emu.master) != 0 || unlockpt(emu.master) != 0) {
        why = std::string("no pseudo-terminal: ") + strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(emu.master, name, sizeof name) != 0) {
        why = "no name for the pseudo-terminal";
        return false;
    }
    emu.path = name;
    // The board keeps a slave open itself, so the line stays up between clients, and puts it
    // in raw mode before anyone talks on it.
    emu.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t;
    if (emu.slave < 0 || tcgetattr(emu.slave, &t) != 0) {
        why = "cannot open " + emu.path;
        return false;
    }
    cfmakeraw(&t);
    tcsetattr(emu.slave, TCSANOW, &t);
    emu.stop = false;
    emu.thread = std::thread(serve, &emu);
    return true;
}

void gwEmuStop(GwEmulator& emu) {
    emu.stop = true;
    if (emu.thread.joinable()) emu.thread.join();
    if (emu.slave >= 0) close(emu.slave);
    if (emu.master >= 0) close(emu.master);
    emu.slave = emu.master = -1;
}

void gwEmuEject(GwEmulator& emu, int unit) {
    std::lock_guard<std::mutex> g(emu.lock);
    emu.drive[unit].diskIn = false;
    emu.drive[unit].diskChanged = true;
}

void gwEmuInsert(GwEmulator& emu, int unit) {
    std::lock_guard<std::mutex> g(emu.lock);
    emu.drive[unit].diskIn = true;
    emu.drive[unit].diskChanged = true;
}

GwEmuTrack gwEmuTrack(GwEmulator& emu, int unit, int cylinder, int head) {
    std::lock_guard<std::mutex> g(emu.lock);
    return emu.drive[unit].tracks[cylinder][head];
}

void gwEmuSetTrack(GwEmulator& emu, int unit, int cylinder, int head, const GwEmuTrack& track) {
    std::lock_guard<std::mutex> g(emu.lock);
    emu.drive[unit].tracks[cylinder][head] = track;
}

bool gwEmuWriteMfi(GwEmulator& emu, int unit, int cylinders, int heads, const char* formFactor,
                   const char* variant, const std::string& path, std::string& why) {
    auto put32 = [](std::vector<uint8_t>& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    size_t header = 32, table = size_t(cylinders) * heads * 16;
    std::vector<uint8_t> file(header + table, 0);
    memcpy(file.data(), "MAMEFLOPPYIMAGE", 16);
    put32(file, 16, uint32_t(cylinders));
    put32(file, 20, uint32_t(heads));
    memcpy(&file[24], formFactor, 4);
    memcpy(&file[28], variant, 4);
    uint64_t rev = gwEmuRevolutionTicks(emu, unit);
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++) {
            std::vector<uint64_t> at = positions(gwEmuTrack(emu, unit, c, h));
            size_t entry = header + (size_t(c) * heads + h) * 16;
            if (at.empty()) continue; // unformatted: sizes 0
            std::vector<uint8_t> cells;
            uint64_t first = at[0];
            std::vector<uint32_t> units;
            for (uint64_t p : at)
                units.push_back(uint32_t((p - first) * 200000000ull / rev));
            units.push_back(200000000);
            for (size_t i = 0; i + 1 < units.size(); i++) {
                uint32_t length = units[i + 1] - units[i]; // a flux-change cell (type 0)
                for (int k = 0; k < 4; k++)
                    cells.push_back(uint8_t(length >> (8 * k)));
            }
            uLongf packedSize = compressBound(uLong(cells.size()));
            std::vector<uint8_t> packed(packedSize);
            // Any zlib level reads back the same; the fastest keeps a whole diskette quick.
            if (compress2(packed.data(), &packedSize, cells.data(), uLong(cells.size()),
                          Z_BEST_SPEED) != Z_OK) {
                why = "zlib failed";
                return false;
            }
            put32(file, entry, uint32_t(file.size()));
            put32(file, entry + 4, uint32_t(packedSize));
            put32(file, entry + 8, uint32_t(cells.size()));
            put32(file, entry + 12, 0);
            file.insert(file.end(), packed.begin(), packed.begin() + long(packedSize));
        }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size()) {
        if (f) fclose(f);
        why = "cannot write " + path;
        return false;
    }
    return fclose(f) == 0;
}

GwEmuTrack gwEmuTrackOfNs(const GwEmulator& emu, const std::vector<uint32_t>& intervalsNs) {
    GwEmuTrack t;
    uint64_t atNs = 0, atTicks = 0;
    for (uint32_t ns : intervalsNs) {
        atNs += ns;
        uint64_t ticks = atNs * emu.info.sampleHz / 1000000000ull;
        t.flux.push_back(uint32_t(ticks - atTicks));
        atTicks = ticks;
    }
    return t;
}

std::vector<uint32_t> gwEmuTrackNs(const GwEmulator& emu, const GwEmuTrack& track) {
    std::vector<uint32_t> ns;
    uint64_t atTicks = 0, atNs = 0;
    for (uint32_t t : track.flux) {
        atTicks += t;
        uint64_t n = atTicks * 1000000000ull / emu.info.sampleHz;
        ns.push_back(uint32_t(n - atNs));
        atNs = n;
    }
    return ns;
}

void gwEmuLoadImage(GwEmulator& emu, int unit, const std::vector<uint8_t>& image, int cylinders,
                    uint8_t sectors, uint16_t rateKbps, uint16_t rpm, uint8_t gap3) {
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < 2; h++) {
            SynthTrack t = synthStandardTrack(image, uint8_t(c), uint8_t(h), 2, sectors, 1,
                                              rateKbps, rpm, gap3);
            gwEmuSetTrack(emu, unit, c, h, gwEmuTrackOfNs(emu, synthMfmTrack(t)));
        }
}
