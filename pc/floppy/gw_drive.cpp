// A Greaseweazle drive at flux level: tracks in nanoseconds, and the time each step takes on the
// board, from the delays it reports and the revolutions it measures.
#include "pc/floppy/gw_drive.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint64_t NsPerMs = 1000000, NsPerUs = 1000;

// Before the first seek nobody knows where the head is; the board steps out until track 0,
// which from the far end of an 80-track drive takes 80 steps.
constexpr int UncalibratedSteps = 80;

uint64_t revolution(const GwDrive& drive) {
    return drive.revolutionNs ? drive.revolutionNs : 60000000000ull / (drive.rpm ? drive.rpm : 300);
}

bool select(GwDrive& drive, uint64_t& costNs) {
    GwBoard& board = *drive.board;
    gwWatchdogExpired(board);
    if (board.selected == drive.unit) return true;
    if (!gwSelect(board, drive.unit)) return false;
    costNs += board.delays.selectUs * NsPerUs;
    return true;
}

bool prepare(GwDrive& drive, int cylinder, int head, uint64_t& costNs, bool& headChanged) {
    uint64_t motorNs = 0, seekNs = 0;
    if (!select(drive, costNs)) return false;
    if (!gwDriveMotor(drive, true, motorNs)) return false;
    // The head moves while the spindle comes up to speed.
    if (!gwDriveSeek(drive, cylinder, seekNs)) return false;
    costNs += motorNs > seekNs ? motorNs : seekNs;
    headChanged = false;
    if (drive.head != head) {
        if (!gwHead(*drive.board, uint8_t(head))) {
            drive.head = -1;
            return false;
        }
        drive.head = head;
        headChanged = true;
    }
    return true;
}

struct OpenBoard {
    std::string device; // the name the links resolve to
    std::unique_ptr<GwBoard> board;
    int users = 0;
};
std::vector<OpenBoard> OpenBoards;

} // namespace

uint64_t gwTicksToNs(uint64_t ticks, uint32_t sampleHz) {
    if (sampleHz == 0) return 0;
    return ticks / sampleHz * 1000000000ull +
           ((ticks % sampleHz) * 1000000000ull + sampleHz / 2) / sampleHz;
}

uint64_t gwNsToTicks(uint64_t ns, uint32_t sampleHz) {
    constexpr uint64_t G = 1000000000ull;
    return ns / G * sampleHz + ((ns % G) * sampleHz + G / 2) / G;
}

bool gwRevolution(const GwFluxTrack& track, size_t k, uint64_t overlapNs,
                  std::vector<uint32_t>& deltas) {
    deltas.clear();
    if (k + 1 >= track.indexNs.size()) return false;
    uint64_t from = track.indexNs[k], to = track.indexNs[k + 1] + overlapNs;
    uint64_t at = 0, last = from;
    for (uint32_t ns : track.intervalsNs) {
        at += ns;
        if (at <= from) continue;
        if (at > to) break;
        deltas.push_back(uint32_t(at - last));
        last = at;
    }
    return true;
}

void gwDriveAttach(GwDrive& drive, GwBoard& board, uint8_t unit, uint16_t rpm) {
    drive = GwDrive();
    drive.board = &board;
    drive.unit = unit;
    drive.rpm = rpm;
}

bool gwBoardCarriesRate(const GwBoard& board, uint16_t rateKbps) {
    if (board.info.hwModel == 1) return rateKbps <= 500;
    return rateKbps <= 1000;
}

bool gwDriveMotor(GwDrive& drive, bool on, uint64_t& costNs) {
    costNs = 0;
    // The board knows which spindles turn: on a straight cable one line starts them all, and
    // its watchdog stops them all.
    gwWatchdogExpired(*drive.board);
    bool turning = drive.unit < 4 && drive.board->motor[drive.unit];
    if (turning == on) return true;
    if (!gwMotor(*drive.board, drive.unit, on)) return false;
    if (on) {
        costNs = drive.board->delays.motorMs * NsPerMs;
        drive.phaseKnown = false; // the disk stood still; where it stopped nobody knows
    }
    return true;
}

bool gwDriveSeek(GwDrive& drive, int cylinder, uint64_t& costNs) {
    costNs = 0;
    if (drive.cylinder == cylinder) return true;
    if (!select(drive, costNs)) return false;
    int from = drive.cylinder;
    if (!gwSeek(*drive.board, cylinder)) {
        drive.cylinder = -1;
        return false;
    }
    int steps = from < 0 ? UncalibratedSteps + cylinder
                         : (cylinder > from ? cylinder - from : from - cylinder);
    costNs += uint64_t(steps) * drive.board->delays.stepUs * NsPerUs +
              drive.board->delays.settleMs * NsPerMs;
    drive.cylinder = cylinder;
    return true;
}

void gwDriveElapsed(GwDrive& drive, uint64_t ns) {
    if (drive.phaseKnown) drive.phaseNs = (drive.phaseNs + ns) % revolution(drive);
}

bool gwReadTrack(GwDrive& drive, int cylinder, int head, int revolutions, GwFluxTrack& track,
                 uint64_t& costNs) {
    costNs = 0;
    track = GwFluxTrack();
    GwBoard& board = *drive.board;
    if (revolutions < 1) revolutions = 1;
    if (revolutions > 20) revolutions = 20;
    bool headChanged;
    if (!prepare(drive, cylinder, head, costNs, headChanged)) return false;
    GwFlux flux;
    for (int attempt = 0;; attempt++) {
        // The read starts wherever the disk is, so one pulse more than revolutions.
        if (gwReadFlux(board, 0, uint16_t(revolutions + 1), flux)) break;
        if (board.error != GwErrAck || board.ack != GwAckFluxOverflow || attempt >= drive.retries)
            return false;
        costNs += revolution(drive) * uint64_t(revolutions + 1);
    }
    uint32_t hz = board.info.sampleHz;
    track.intervalsNs.reserve(flux.ticks.size());
    uint64_t atTicks = 0, atNs = 0;
    for (uint32_t t : flux.ticks) {
        atTicks += t;
        uint64_t ns = gwTicksToNs(atTicks, hz);
        track.intervalsNs.push_back(uint32_t(ns - atNs));
        atNs = ns;
    }
    for (uint64_t i : flux.index)
        track.indexNs.push_back(gwTicksToNs(i, hz));
    track.lengthNs = gwTicksToNs(flux.totalTicks, hz);
    if (track.indexNs.size() >= 2) {
        drive.revolutionNs =
            (track.indexNs.back() - track.indexNs.front()) / (track.indexNs.size() - 1);
    }
    if (!track.indexNs.empty() && track.lengthNs >= track.indexNs.back()) {
        drive.phaseNs = (track.lengthNs - track.indexNs.back()) % revolution(drive);
        drive.phaseKnown = true;
    }
    costNs += track.lengthNs;
    return true;
}

bool gwWriteTrack(GwDrive& drive, int cylinder, int head, const std::vector<uint32_t>& intervalsNs,
                  uint64_t& costNs) {
    costNs = 0;
    GwBoard& board = *drive.board;
    bool headChanged;
    if (!prepare(drive, cylinder, head, costNs, headChanged)) return false;
    uint32_t hz = board.info.sampleHz;
    std::vector<uint32_t> ticks;
    ticks.reserve(intervalsNs.size());
    uint64_t atNs = 0, atTicks = 0;
    for (uint32_t ns : intervalsNs) {
        atNs += ns;
        uint64_t t = gwNsToTicks(atNs, hz);
        ticks.push_back(uint32_t(t - atTicks));
        atTicks = t;
    }
    uint64_t rev = revolution(drive);
    gwDriveElapsed(drive, costNs);
    for (int attempt = 0;; attempt++) {
        uint64_t waitNs = drive.phaseKnown ? (rev - drive.phaseNs) % rev : rev / 2;
        if (headChanged && waitNs < board.delays.preWriteUs * NsPerUs)
            waitNs += rev; // the board lets the head settle and takes the next index
        if (gwWriteFlux(board, ticks, true, true)) {
            uint64_t writtenNs = atNs < rev ? atNs : rev;
            uint64_t afterNs = board.delays.postWriteUs * NsPerUs;
            costNs += waitNs + writtenNs + afterNs;
            drive.phaseNs = (writtenNs + afterNs) % rev;
            drive.phaseKnown = true;
            return true;
        }
        if (board.error != GwErrAck || board.ack != GwAckFluxUnderflow || attempt >= drive.retries)
            return false;
        costNs += waitNs + rev;
        drive.phaseKnown = false;
    }
}

GwLine gwWriteProtected(GwDrive& drive) {
    uint64_t cost = 0;
    uint8_t level;
    if (!select(drive, cost) || !gwGetPin(*drive.board, GwPinWriteProtect, level))
        return GwLineUnknown;
    return level == 0 ? GwLineOn : GwLineOff;
}

GwLine gwDiskChanged(GwDrive& drive) {
    if (!drive.board->hasDiskChangePin) return GwLineUnknown;
    uint64_t cost = 0;
    uint8_t level;
    if (!select(drive, cost) || !gwGetPin(*drive.board, GwPinDiskChange, level))
        return GwLineUnknown;
    return level == 0 ? GwLineOn : GwLineOff;
}

bool gwClearDiskChange(GwDrive& drive, uint64_t& costNs) {
    costNs = 0;
    GwBoard& board = *drive.board;
    if (!select(drive, costNs)) return false;
    const uint64_t stepNs = board.delays.stepUs * NsPerUs,
                   settleNs = board.delays.settleMs * NsPerMs;
    if (board.info.maxCmd >= GwCmdNoClickStep) {
        // Back to track 0, then a step outward that the drive ignores but counts as a step.
        int from = drive.cylinder;
        bool ok = gwNoClickStep(board);
        // A drive that did step out was brought back by the board, and its line was cleared.
        bool steppedBack = !ok && board.error == GwErrAck && board.ack == GwAckBadCylinder;
        if (!ok && !steppedBack) {
            drive.cylinder = -1;
            return false;
        }
        int steps = (from < 0 ? UncalibratedSteps : from) + (steppedBack ? 2 : 1);
        costNs += uint64_t(steps) * stepNs + settleNs * (steppedBack ? 2 : 1);
        drive.cylinder = 0;
        board.error = GwOk;
        return true;
    }
    // Older firmware: a real step in and back.
    uint64_t a = 0, b = 0;
    int back = drive.cylinder > 0 ? drive.cylinder : 0;
    if (!gwDriveSeek(drive, back + 1, a) || !gwDriveSeek(drive, back, b)) return false;
    costNs += a + b;
    return true;
}

bool gwParseDriveName(const std::string& text, std::string& device, uint8_t& bus, uint8_t& unit,
                      std::string& why) {
    size_t comma = text.find(',');
    device = text.substr(0, comma);
    bus = GwBusIbmPc;
    unit = 0;
    if (device.empty()) {
        why = "no device named (gw:/dev/ttyACM0)";
        return false;
    }
    while (comma != std::string::npos) {
        size_t next = text.find(',', comma + 1);
        std::string option =
            text.substr(comma + 1, next == std::string::npos ? next : next - comma - 1);
        comma = next;
        if (option.rfind("drive=", 0) != 0) {
            why = "unknown option \"" + option + "\" (drive=a, b, 0 or 1)";
            return false;
        }
        std::string v = option.substr(6);
        if (v == "a" || v == "A")
            bus = GwBusIbmPc, unit = 0;
        else if (v == "b" || v == "B")
            bus = GwBusIbmPc, unit = 1;
        else if (v == "0")
            bus = GwBusShugart, unit = 0;
        else if (v == "1")
            bus = GwBusShugart, unit = 1;
        else {
            why = "drive=" + v + " is none of a, b, 0 and 1";
            return false;
        }
    }
    return true;
}

GwBoard* gwBoardAcquire(const std::string& device, uint8_t bus, std::string& why) {
    char resolved[PATH_MAX];
    std::string name = realpath(device.c_str(), resolved) ? std::string(resolved) : device;
    for (OpenBoard& o : OpenBoards)
        if (o.device == name) {
            if (o.board->bus != bus) {
                why = "Greaseweazle " + device +
                      ": its drives are on one cable, a/b (PC) or 0/1 (straight), not both";
                return nullptr;
            }
            o.users++;
            return o.board.get();
        }
    OpenBoard o;
    o.device = name;
    o.board = std::make_unique<GwBoard>();
    o.board->bus = bus;
    if (!gwOpen(*o.board, device)) {
        why = o.board->why;
        gwClose(*o.board);
        return nullptr;
    }
    o.users = 1;
    OpenBoards.push_back(std::move(o));
    return OpenBoards.back().board.get();
}

void gwBoardRelease(GwBoard* board) {
    for (size_t i = 0; i < OpenBoards.size(); i++)
        if (OpenBoards[i].board.get() == board) {
            if (--OpenBoards[i].users > 0) return;
            gwClose(*board);
            OpenBoards.erase(OpenBoards.begin() + long(i));
            return;
        }
}

bool gwDiskPresent(GwDrive& drive, bool& present, bool& changed, uint64_t& costNs) {
    costNs = 0;
    present = changed = false;
    GwBoard& board = *drive.board;
    if (board.hasDiskChangePin) {
        GwLine line = gwDiskChanged(drive);
        if (line == GwLineUnknown) return false;
        if (line == GwLineOff) {
            present = true;
            return true;
        }
        if (!gwClearDiskChange(drive, costNs)) return false;
        line = gwDiskChanged(drive);
        if (line == GwLineUnknown) return false;
        present = line == GwLineOff;
        changed = true; // the one that was there went out
        return true;
    }
    uint64_t motorNs = 0;
    if (!select(drive, costNs) || !gwDriveMotor(drive, true, motorNs)) return false;
    costNs += motorNs;
    uint64_t rev = revolution(drive);
    uint64_t ticks = gwNsToTicks(rev * 3 / 2, board.info.sampleHz);
    GwFlux flux;
    if (!gwReadFlux(board, uint32_t(ticks), 0, flux)) return false;
    costNs += gwTicksToNs(flux.totalTicks, board.info.sampleHz);
    present = !flux.index.empty();
    return true;
}
