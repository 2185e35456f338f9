// A drive on a Greaseweazle board as a real drive behind a virtual one, at flux level. A track is
// read as flux (a revolution and the end of the one before) and decoded by the track model,
// revolution by revolution, into the sector records the controller sees (IDs, data, CRC states,
// places from the index); a sector bad in one revolution is taken from another where it reads
// well, and a track with one still bad is read again at the controller's next try, the readings
// merged. A write or a format lays the whole track again: the controller's records encoded to
// cells, the cells to flux, written from the index. So any layout the program makes reaches the
// diskette as it made it.
#include "pc/floppy/backend.h"
#include "pc/floppy/gw_drive.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

namespace {

// A read runs from wherever the disk is to the second index pulse after it: one whole revolution
// and the part of another before it, two revolutions at the most, so that a read and a write
// of a track fit in the second a controller's driver gives a command. Every sector is read once
// or twice; a track with a sector still bad is read again when the controller asks again (its
// driver's retry), and the readings merged.
constexpr int ReadRevolutions = 1;

constexpr uint64_t PresenceInterval = 1'000'000'000;

struct GwUnit {
    FloppyDevice* device = nullptr;
    GwDrive drive;
    uint64_t lastSeen = 0;     // virtual time of the last look at the drive
    uint64_t lastPresence = 0; // when a board without the disk-change line last spun to look
    bool looked = false;
    // What the reads of each track of this medium found so far, merged.
    uint32_t medium = 0;
    Track readings[DisketteMaxCylinders][2];
};
std::vector<std::unique_ptr<GwUnit>> Units;

GwUnit& unitOf(FloppyDevice& device) {
    for (auto& u : Units)
        if (u->device == &device) return *u;
    static GwUnit none;
    return none;
}

uint64_t wallNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000ull + uint64_t(t.tv_nsec);
}

// What an operation cost the drive goes to the virtual clock; the part of it the host did not
// spend waiting for the board (one that answers at once) is not waited for again by the pacing.
void charge(GwUnit& u, uint64_t costNs, uint64_t wallStart) {
    uint64_t wall = wallNs() - wallStart;
    u.device->lastOpNs += costNs;
    if (costNs > wall) u.device->paceExcusedNs += costNs - wall;
    u.lastSeen = pcNow() + costNs;
}

// The disk turned on while nobody asked the board anything.
void catchUp(GwUnit& u) {
    uint64_t now = pcNow();
    if (now > u.lastSeen) gwDriveElapsed(u.drive, now - u.lastSeen);
    u.lastSeen = now;
}

int virtualDrive(const FloppyDevice& device) {
    for (uint8_t d = 0; d < 2; d++)
        if (deviceAttached(d) == &device) return d;
    return -1;
}

// The spindle on. Its start is charged only where the virtual drive's own motor is not on: with
// the motor on, the controller already waits for the spin-up the board waits for.
bool spindle(GwUnit& u, uint64_t& costNs) {
    uint64_t motorNs = 0;
    if (!gwDriveMotor(u.drive, true, motorNs)) return false;
    int d = virtualDrive(*u.device);
    costNs += d >= 0 && driveMotorOn(uint8_t(d)) ? 0 : motorNs;
    return true;
}

bool bad(const SectorRecord& s) {
    return s.idCrcError || s.dataCrcError || s.noData;
}

// The rates a controller reads at (kbit/s); a drive's own speed decides which one a track's
// flux is.
constexpr uint16_t Rates[] = {250, 300, 500, 1000};

// One revolution of flux (the first delta from the index) to the track's records, at the rate
// whose cells the flux has. False when no address mark is found.
bool decodeRevolution(const std::vector<uint32_t>& deltas, uint64_t revolutionNs, uint16_t rpm,
                      Track& t) {
    t = Track();
    t.rpm = rpm;
    if (deltas.size() < 64 || revolutionNs == 0) return false;
    // The shortest common interval is two cells in MFM and one FM cell, which is as long.
    std::vector<uint32_t> sample(deltas.begin() + 1,
                                 deltas.begin() + long(std::min<size_t>(deltas.size(), 4096)));
    std::nth_element(sample.begin(), sample.begin() + long(sample.size() / 10), sample.end());
    double cell = std::max(double(sample[sample.size() / 10]) / 2.0, 1.0);
    double perRevolution = double(revolutionNs) / cell;
    double bestMiss = 1e30;
    for (uint16_t rate : Rates) {
        double miss = std::abs(double(trackBytes(rate, rpm, true)) * 16 - perRevolution);
        if (miss < bestMiss) {
            bestMiss = miss;
            t.rateKbps = rate;
        }
    }
    TrackCells cells;
    for (bool mfm : {true, false}) {
        t.mfm = mfm;
        uint32_t count = trackCellCount(t);
        trackFluxToCells(deltas.data(), deltas.size(), double(revolutionNs) / count, cells);
        if (!trackDecodeCells(cells, mfm, t)) continue;
        // what starts after the index is the next revolution's, read again there
        uint32_t bytes = trackBytes(t.rateKbps, t.rpm, mfm);
        t.sectors.erase(std::remove_if(t.sectors.begin(), t.sectors.end(),
                                       [&](const SectorRecord& s) { return s.position >= bytes; }),
                        t.sectors.end());
        t.formatted = !t.sectors.empty();
        return t.formatted;
    }
    t.mfm = true;
    return false;
}

// The same sector in another revolution: the same ID near the same place (the drive's speed
// moves places by a little; two sectors of one ID lie further apart than that).
int matchOf(const Track& merged, const SectorRecord& s) {
    uint32_t near = trackBytes(merged.rateKbps, merged.rpm, merged.mfm) / 16;
    int best = -1;
    uint32_t bestDistance = UINT32_MAX;
    for (size_t i = 0; i < merged.sectors.size(); i++) {
        const SectorRecord& m = merged.sectors[i];
        uint32_t distance =
            m.position > s.position ? m.position - s.position : s.position - m.position;
        bool sameId = m.c == s.c && m.h == s.h && m.r == s.r && m.n == s.n;
        // an ID read with a CRC error may be any sector's: its place says which
        bool either = m.idCrcError || s.idCrcError;
        if ((sameId || either) && distance <= near && distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

// A revolution into what the reads so far found: each sector kept as first read well, a bad
// one replaced by a good reading, one not seen before added at its place.
void merge(Track& merged, const Track& revolution) {
    if (!merged.formatted) {
        merged = revolution;
        return;
    }
    if (revolution.rateKbps != merged.rateKbps || revolution.mfm != merged.mfm) return;
    for (const SectorRecord& s : revolution.sectors) {
        int m = matchOf(merged, s);
        if (m < 0) {
            auto at =
                std::upper_bound(merged.sectors.begin(), merged.sectors.end(), s.position,
                                 [](uint32_t p, const SectorRecord& r) { return p < r.position; });
            merged.sectors.insert(at, s);
        } else if (bad(merged.sectors[size_t(m)]) && !bad(s)) {
            merged.sectors[size_t(m)] = s;
        }
    }
}

// The flux from the start of the read to its first index, as deltas from the index before it
// (a stretch without flux where the read had not begun).
bool partialRevolution(const GwFluxTrack& flux, uint64_t revolutionNs,
                       std::vector<uint32_t>& deltas) {
    deltas.clear();
    uint64_t origin = revolutionNs - flux.indexNs[0]; // the read's start from the index before
    uint64_t at = 0, last = 0;
    for (uint32_t ns : flux.intervalsNs) {
        at += ns;
        if (at > flux.indexNs[0]) break;
        uint64_t p = origin + at;
        deltas.push_back(uint32_t(p - last));
        last = p;
    }
    return deltas.size() >= 64;
}

DeviceAnswer failure(const GwBoard& board) {
    if (board.error == GwErrAck && board.ack == GwAckWriteProtected) return DeviceWriteProtected;
    if (board.error == GwErrAck && board.ack == GwAckNoIndex) return DeviceNoMedium;
    return DeviceFailed;
}

bool gwPoll(FloppyDevice& device, MediumState& state) {
    GwUnit& u = unitOf(device);
    if (!u.device) return false;
    catchUp(u);
    uint64_t start = wallNs(), cost = 0;
    // The spindle follows the virtual drive's motor line.
    for (uint8_t d = 0; d < 2; d++)
        if (deviceAttached(d) == &device && !driveMotorOn(d)) gwDriveMotor(u.drive, false, cost);
    bool present = false, changed = false;
    uint64_t presentCost = 0;
    // Without the disk-change line every look turns the spindle for a revolution and a half:
    // once a second is enough for a person, and leaves the drive to the program in between.
    GwBoard& board = *u.drive.board;
    if (!board.hasDiskChangePin && u.looked && pcNow() - u.lastPresence < PresenceInterval) {
        state = device.medium;
        state.changed = false;
        charge(u, cost, start);
        return true;
    }
    if (!gwDiskPresent(u.drive, present, changed, presentCost)) return false;
    u.lastPresence = pcNow();
    u.looked = true;
    cost += presentCost;
    GwLine wp = present ? gwWriteProtected(u.drive) : GwLineOff;
    if (wp == GwLineUnknown) return false;
    state.present = present;
    state.changed = changed;
    state.writeProtected = wp == GwLineOn;
    charge(u, cost, start);
    return true;
}

DeviceAnswer gwReadTrackOp(FloppyDevice& device, int cylinder, int head, Track& track) {
    GwUnit& u = unitOf(device);
    track = Track();
    track.rpm = u.drive.rpm;
    if (!u.device || cylinder >= DisketteMaxCylinders) return DeviceFailed;
    if (u.medium != device.mediumCount) {
        for (auto& c : u.readings)
            for (Track& t : c)
                t = Track();
        u.medium = device.mediumCount;
    }
    catchUp(u);
    uint64_t start = wallNs(), total = 0;
    GwFluxTrack flux;
    uint64_t cost = 0;
    bool read =
        spindle(u, total) && gwReadTrack(u.drive, cylinder, head, ReadRevolutions, flux, cost);
    total += cost;
    DeviceAnswer answer = read ? DeviceDone : failure(*u.drive.board);
    // The revolutions of this read merged into what the reads before found.
    Track& merged = u.readings[cylinder][head];
    std::vector<uint32_t> deltas;
    for (size_t k = 0; read && k + 1 < flux.indexNs.size(); k++) {
        Track r;
        if (!gwRevolution(flux, k, u.drive.revolutionNs / 8, deltas)) break;
        if (decodeRevolution(deltas, flux.indexNs[k + 1] - flux.indexNs[k], u.drive.rpm, r))
            merge(merged, r);
    }
    // The part before the first index is the end of the revolution before: its whole fields
    // are a second reading of those sectors.
    if (read && !flux.indexNs.empty() && u.drive.revolutionNs > flux.indexNs[0]) {
        Track r;
        if (partialRevolution(flux, u.drive.revolutionNs, deltas) &&
            decodeRevolution(deltas, u.drive.revolutionNs, u.drive.rpm, r)) {
            // what the read did not see from its start is no reading at all
            uint32_t unseen =
                uint32_t(uint64_t(trackBytes(r.rateKbps, r.rpm, r.mfm)) *
                         (u.drive.revolutionNs - flux.indexNs[0]) / u.drive.revolutionNs);
            r.sectors.erase(
                std::remove_if(r.sectors.begin(), r.sectors.end(),
                               [&](const SectorRecord& s) { return s.position < unseen + 16; }),
                r.sectors.end());
            if (!r.sectors.empty() && merged.formatted) merge(merged, r);
        }
    }
    if (merged.formatted) track = merged;
    charge(u, total, start);
    return answer;
}

// The whole track laid from the index: its records as cells, a transition in the middle of each
// cell that has one, at the nominal cell length of its rate in this drive.
DeviceAnswer writeWhole(GwUnit& u, int cylinder, int head, const Track& t) {
    GwBoard& board = *u.drive.board;
    if (!t.formatted || !gwBoardCarriesRate(board, t.rateKbps)) return DeviceRefused;
    Track laid = t;
    laid.rpm = u.drive.rpm;
    TrackCells cells;
    const uint32_t count = trackCellCount(laid);
    trackEncodeCells(laid, count, cells);
    const uint64_t revolution = 60'000'000'000ull / laid.rpm;
    std::vector<uint32_t> intervals;
    intervals.reserve(cells.count / 2);
    uint64_t previous = 0;
    for (uint32_t i = 0; i < cells.count && i < count; i++) {
        if (!((cells.bits[i >> 3] >> (7 - (i & 7))) & 1)) continue;
        uint64_t at = (uint64_t(2 * i + 1) * revolution) / (2 * uint64_t(count));
        intervals.push_back(uint32_t(at - previous));
        previous = at;
    }
    catchUp(u);
    uint64_t start = wallNs(), cost = 0, motor = 0;
    bool written = spindle(u, motor) && gwWriteTrack(u.drive, cylinder, head, intervals, cost);
    charge(u, cost + motor, start);
    if (cylinder < DisketteMaxCylinders) u.readings[cylinder][head] = Track(); // new flux there
    return written ? DeviceDone : failure(board);
}

DeviceAnswer gwWriteSectors(FloppyDevice& device, int cylinder, int head, const Track& track,
                            const std::vector<int>&) {
    GwUnit& u = unitOf(device);
    if (!u.device) return DeviceFailed;
    // The sectors written are already in the track the controller holds: all of it goes down.
    return writeWhole(u, cylinder, head, track);
}

DeviceAnswer gwFormatTrack(FloppyDevice& device, int cylinder, int head, Track& laid, uint8_t,
                           bool& reread) {
    GwUnit& u = unitOf(device);
    if (!u.device) return DeviceFailed;
    DeviceAnswer a = writeWhole(u, cylinder, head, laid);
    // the verification reads what the diskette holds now
    reread = a == DeviceDone;
    return a;
}

void gwCloseOp(FloppyDevice& device) {
    for (size_t i = 0; i < Units.size(); i++)
        if (Units[i]->device == &device) {
            uint64_t cost = 0;
            gwDriveMotor(Units[i]->drive, false, cost);
            gwBoardRelease(Units[i]->drive.board);
            Units.erase(Units.begin() + long(i));
            return;
        }
}

} // namespace

const FloppyDeviceOps GreaseweazleOps = {
    "Greaseweazle", true, gwPoll, gwReadTrackOp, gwWriteSectors, gwFormatTrack, gwCloseOp,
};

FloppyDevice* gwDeviceOpen(uint8_t drive, const std::string& name, std::string& message) {
    std::string path, why;
    uint8_t bus = 0, unit = 0;
    if (!gwParseDriveName(name, path, bus, unit, why)) {
        message = "gw:" + name + ": " + why;
        return nullptr;
    }
    GwBoard* board = gwBoardAcquire(path, bus, why);
    if (!board) {
        message = "gw:" + name + ": " + why;
        return nullptr;
    }
    // One drive of the board under another name ("drive=a" or none) is the same drive.
    for (size_t i = 0; i < Units.size(); i++) {
        GwUnit& other = *Units[i];
        if (other.drive.board != board || other.drive.unit != unit) continue;
        int d = virtualDrive(*other.device);
        if (d >= 0 && d != drive) {
            message = "gw:" + name + ": already drive " + char('A' + d) + ":";
            gwBoardRelease(board);
            return nullptr;
        }
        if (d >= 0) deviceDetach(uint8_t(d)); // the same drive again for its own: let go first
        break;
    }
    FloppyDevice* device = new FloppyDevice();
    device->ops = &GreaseweazleOps;
    device->path = "gw:" + name;
    auto u = std::make_unique<GwUnit>();
    u->device = device;
    // A 5¼-inch high-density drive turns at 360 rpm, every other at 300.
    gwDriveAttach(u->drive, *board, unit,
                  drive < 2 && Machine.driveKind[drive] == Drive1200K ? 360 : 300);
    // The head to track 0 first, as a PC's BIOS does: from then on the board knows where it is.
    uint64_t cost = 0;
    if (!gwDriveSeek(u->drive, 0, cost)) {
        message = "gw:" + name + ": " + board->why;
        gwBoardRelease(board);
        delete device;
        return nullptr;
    }
    u->lastSeen = pcNow();
    Units.push_back(std::move(u));
    return device;
}
