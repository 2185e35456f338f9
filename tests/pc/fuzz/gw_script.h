// A Greaseweazle board played from a script of bytes, for the client's fuzz target and the
// generator of its seeds: the client speaks through a stand-in serial line, and for each
// command it sends the script says how the board answers. A control byte: F0h and above, the
// board says nothing; bit 6, a wrong echo (the next byte is the echo); bits 4-5 not zero, the
// ACK code is bits 0-3 (else okay). After an okay answer what the command returns comes from
// the script as it stands: GET_INFO's 32 bytes, GET_PARAMS' 16, GET_PIN's level, READ_FLUX's
// stream up to its NUL, WRITE_FLUX's status byte once the stream went. The script running out
// is a board that fell silent. Then the client's whole round: open, the disk's presence and
// tab, a track read and decoded, a track written, close.
#pragma once

#include "pc/floppy/floppy.h"
#include "pc/floppy/gw_drive.h"
#include "pc/floppy/gw_protocol.h"

#include <cstring>
#include <deque>

namespace gwscript {

// Where the script's bytes come from: the fuzz input, or a generator that makes a sound board's
// answers and records them. take() is 0 and sets ended once nothing is left.
struct Source {
    const uint8_t* data = nullptr;
    size_t left = 0;
    bool ended = false;
    // the generator: answers made on the spot, and every byte taken kept
    bool (*make)(uint8_t command, std::vector<uint8_t>& answer) = nullptr;
    std::vector<uint8_t> made;
    std::vector<uint8_t>* record = nullptr;
};

inline Source Script;
inline std::deque<uint8_t> Waiting; // what the board has sent that the client has not read
inline bool StreamNext = false;     // a WRITE_FLUX was taken: its stream comes next
inline uint8_t StreamStatus = 0;

inline uint8_t take() {
    if (Script.make) {
        if (Script.made.empty()) {
            Script.ended = true;
            return 0;
        }
        uint8_t b = Script.made.front();
        Script.made.erase(Script.made.begin());
        if (Script.record) Script.record->push_back(b);
        return b;
    }
    if (!Script.left) {
        Script.ended = true;
        return 0;
    }
    Script.left--;
    return *Script.data++;
}

inline void queue(size_t count) {
    for (size_t i = 0; i < count && !Script.ended; i++) {
        uint8_t b = take();
        if (!Script.ended) Waiting.push_back(b);
    }
}

inline int open(const std::string&, std::string&) {
    return 3; // any descriptor: nothing is opened
}
inline void close(int) {}

inline bool write(int, const uint8_t* bytes, size_t size, int, std::string& why) {
    if (size == 0) return true;
    if (StreamNext) {
        // the flux stream of a write: the board answers with its status byte
        StreamNext = false;
        if (Script.make) Script.make(0xFF, Script.made);
        queue(1);
        return true;
    }
    uint8_t command = bytes[0];
    if (Script.make) Script.make(command, Script.made);
    uint8_t c = take();
    if (Script.ended) {
        why = "the line went away";
        return true; // written; no answer will come
    }
    if (c >= 0xF0) return true;
    uint8_t echo = command;
    if (c & 0x40) echo = take();
    uint8_t ack = (c & 0x30) ? (c & 0x0F) : 0;
    if (Script.ended) return true;
    Waiting.push_back(echo);
    Waiting.push_back(ack);
    if (ack != 0) return true;
    switch (command) {
    case GwCmdGetInfo: queue(GwInfoBytes); break;
    case GwCmdGetParams: queue(GwDelaysBytes); break;
    case GwCmdGetPin: queue(1); break;
    case GwCmdReadFlux:
        while (!Script.ended) {
            uint8_t b = take();
            if (Script.ended) break;
            Waiting.push_back(b);
            if (b == 0) break;
        }
        break;
    case GwCmdWriteFlux: StreamNext = true; break;
    }
    return true;
}

inline long readSome(int, uint8_t* bytes, size_t size, int, std::string&) {
    size_t n = 0;
    while (n < size && !Waiting.empty()) {
        bytes[n++] = Waiting.front();
        Waiting.pop_front();
    }
    return long(n);
}

inline void drain(int, int, int) {
    Waiting.clear();
}
inline bool clearComms(int) {
    StreamNext = false;
    return true;
}

inline const GwSerialOps Line = {open, close, write, readSome, readSome, drain, clearComms};

// The client's round. Returns the sectors decoded from the track read (for the generator to
// check its seed by).
inline size_t round() {
    Waiting.clear();
    StreamNext = false;
    static GwBoard board;
    board = GwBoard();
    board.serial = &Line;
    // no real waits: the board's delays as the script gives them stay in the costs only
    if (!gwOpen(board, "script")) return 0;
    GwDrive drive;
    gwDriveAttach(drive, board, 0, 300);
    uint64_t cost = 0;
    bool present = false, changed = false;
    gwDiskPresent(drive, present, changed, cost);
    gwWriteProtected(drive);
    size_t sectors = 0;
    GwFluxTrack track;
    if (gwReadTrack(drive, 0, 0, 1, track, cost)) {
        std::vector<uint32_t> deltas;
        for (size_t k = 0; k < 2; k++) {
            if (!gwRevolution(track, k, 0, deltas)) break;
            TrackCells cells;
            trackFluxToCells(deltas.data(), deltas.size(), 2000, cells);
            Track t;
            if (trackDecodeCells(cells, true, t)) sectors += t.sectors.size();
        }
    }
    std::vector<uint32_t> flux(64, 4000);
    gwWriteTrack(drive, 1, 1, flux, cost);
    gwClose(board);
    return sectors;
}

} // namespace gwscript
