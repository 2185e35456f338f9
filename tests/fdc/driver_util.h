// The driver on the virtual PC: a machine with diskettes, the cylinder buffers placed at 64 KB
// boundaries, the driver's interrupt handler installed, a record of every port access, and the
// screen and message-box hooks replaced by recording ones.
#pragma once

#include "tests/pc/floppy/fdc_test_util.h"

#include "disk/disk.h"
#include "fdc/fdc.h"
#include "store/store.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace drv {

using fdct::Ms;
using fdct::Second;

struct PortAccess {
    uint16_t port;
    uint8_t value;
    bool write;
    uint64_t when;
};

inline std::vector<PortAccess> Trace;
inline bool Tracing = false;
inline void tracePort(uint16_t port, uint8_t value, bool write) {
    if (Tracing) Trace.push_back({port, value, write, pcNow()});
}

// The bytes written to the data register, cut into commands by their first byte.
inline int commandLength(uint8_t b) {
    switch (b & 0x1F) {
    case 0x08: return 1;
    case 0x03: return 3;
    case 0x12: return 2;
    case 0x0F: return 3;
    case 0x07: return 2;
    case 0x0A: return 2; // READ ID
    case 0x0D: return 6; // FORMAT TRACK
    case 0x06:
    case 0x05: return 9;
    }
    return 1;
}

inline std::vector<std::vector<uint8_t>> commands() {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> cur;
    int want = 0;
    for (const PortAccess& a : Trace) {
        if (a.port != 0x3F5 || !a.write) continue;
        if (cur.empty()) want = commandLength(a.value);
        cur.push_back(a.value);
        if (int(cur.size()) == want) {
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Only the commands whose first byte is one of these.
inline std::vector<std::vector<uint8_t>> commandsOf(std::initializer_list<uint8_t> firsts) {
    std::vector<std::vector<uint8_t>> out;
    for (auto& c : commands())
        for (uint8_t f : firsts)
            if (c[0] == f) out.push_back(c);
    return out;
}

// --- the hooks ------------------------------------------------------------------------------

enum Answer : char { Retry = 'r', Ignore = 'i', Abort = 'a' };
inline std::deque<char> Answers; // answers of the next error boxes; abort when none is left
inline std::vector<uint8_t> Boxes;
inline std::vector<std::string> Work; // what the overlapped work did, in order

inline BoxAnswer recordingErrorBox(uint8_t message) {
    fdcMotorOff();
    Boxes.push_back(message);
    char a = Abort;
    if (!Answers.empty()) {
        a = Answers.front();
        Answers.pop_front();
    }
    return a == Abort ? AnswerCancel : a == Ignore ? AnswerIgnore : AnswerRetry;
}
inline void recordProgress(uint8_t panel, uint8_t done, uint8_t total, uint8_t colour) {
    Work.push_back("progress " + std::to_string(panel) + " " + std::to_string(done) + "/" +
                   std::to_string(total) + " c" + std::to_string(colour));
}
inline void recordCounter(uint8_t panel, uint8_t cylinder, uint8_t head) {
    Work.push_back("counter " + std::to_string(panel) + " " + std::to_string(cylinder) + "." +
                   std::to_string(head));
}
inline std::vector<size_t> StoreAt; // commands sent when each store step ran
inline void recordStore(bool reading) {
    Work.push_back(reading ? "put" : "get");
    StoreAt.push_back(commands().size());
}
inline bool noAbort(uint8_t, uint8_t) {
    return false;
}

// --- the machine ----------------------------------------------------------------------------

constexpr uint16_t BufferA = 0x2000, BufferB = 0x3000, Work0 = 0x5000;

// Power on with the drive kinds, a diskette (or none) in A:, the driver's handler in place,
// and the driver's state as a copy would find it.
inline bool machine(DriveKind a, Diskette* disk, DriveKind b = DriveNone) {
    if (!fdct::powerOn(a, b)) return false;
    if (disk && !driveInsert(0, disk)) return false;
    fdcSaveVector();
    fdcInstallHandler();
    TransferBuffer = BufferA;
    StagingBuffer = BufferB;
    WorkArea = Work0;
    Trace.clear();
    Tracing = true;
    PortTrace = tracePort;
    Answers.clear();
    Boxes.clear();
    Work.clear();
    FdcShowErrorBox = recordingErrorBox;
    FdcDrawProgress = recordProgress;
    FdcDrawTrackCounter = recordCounter;
    FdcStoreStep = recordStore;
    FdcCheckUserAbort = noAbort;
    AbortRequested = false;
    FormatTarget = VerifyWrites = SkewedFormat = false;
    SourceSideBySide = TargetSideBySide = false;
    OverlapWork = false;
    StagingDone = true;
    DriveTypeTable[0] = uint8_t(a);
    DriveTypeTable[1] = uint8_t(b);
    SourceDrive = 0;
    TargetDrive = 0;
    return true;
}

// Source and target both drive A:, with this geometry and rate.
inline void geometry(uint8_t sectors, uint8_t cylinders, uint8_t rate) {
    SourceSectors = TargetSectors = sectors;
    SourceCylinders = TargetCylinders = cylinders;
    SourceRate = TargetRate = rate;
    FdcRate = rate;
}

// Reset, parameters, motor up to speed, head on cylinder 0.
inline bool ready(uint8_t role = 0) {
    restorePosition(0, 0, 600);
    if (FdcStatus != FdcOk) return false;
    selectDriveParameters(role);
    return true;
}

inline void clearTrace() {
    Trace.clear();
    Work.clear();
    StoreAt.clear();
}

inline uint8_t* buffer(uint16_t offset = 0) {
    return pcMemory(TransferBuffer, offset);
}

// Does the transfer buffer hold sector (c, h, r) of the test pattern at its place?
inline bool holds(int c, int h, int r, uint8_t sectors) {
    const uint8_t* p = buffer(uint16_t((h * sectors + r - 1) * 512));
    for (int i = 0; i < 512; i++)
        if (p[i] != fdct::pattern(c, h, r, i)) return false;
    return true;
}

inline void fillBuffer(uint8_t value, uint32_t bytes = 40000) {
    memset(buffer(), value, bytes);
}

} // namespace drv
