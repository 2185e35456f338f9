// Real drives played from a script of bytes, for the UFI and floppy-driver fuzz targets and the
// generator of their seeds. Each call through a transport takes its answer from the script:
//   SCSI: a status byte (0 good, 1 check condition, 2 lost, others good); good with data from
//     the drive: a length byte and that many bytes of the data; check condition: a length byte
//     and that many sense bytes (under 14: the backend asks with REQUEST SENSE).
//   ioctl and block transfer: an error byte (0 done, else an errno of the table); done for an
//     ioctl that returns a record (FDGETDRVPRM, FDPOLLDRVSTAT, FDGETPRM): its bytes in full.
// The script running out is a drive that no longer answers. When Record is set, the answers
// come from a test double instead and are written down as a script (the seeds).
#pragma once

#include "pc/floppy/backend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/fd.h>
#include <vector>

namespace devicescript {

inline const uint8_t* Data = nullptr;
inline size_t Left = 0;
inline bool Ended = false;
// the generator: the double's transports, and the script being written
inline std::vector<uint8_t>* Record = nullptr;
inline ScsiTransport RealScsi;
inline IoctlTransport RealIoctls;
inline BlockTransport RealBlock;

inline void start(const uint8_t* data, size_t size) {
    Data = data;
    Left = size;
    Ended = false;
}

inline uint8_t take() {
    if (!Left) {
        Ended = true;
        return 0;
    }
    Left--;
    return *Data++;
}

inline size_t takeInto(uint8_t* out, size_t room) {
    size_t n = std::min(room, Left);
    if (out && n) memcpy(out, Data, n);
    Data += n;
    Left -= n;
    if (n < room) Ended = true;
    return n;
}

constexpr int Errors[] = {EIO, EINVAL, ENODEV, ENXIO, ENOMEDIUM, EROFS, EPERM, EACCES, ENOTTY};
constexpr int ErrorCount = int(sizeof Errors / sizeof Errors[0]);

inline uint8_t errorCode(int error) {
    if (error == 0) return 0;
    for (int i = 0; i < ErrorCount; i++)
        if (Errors[i] == error) return uint8_t(i + 1);
    return 1;
}

inline ScsiStatus scsi(void*, const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction,
                       uint8_t* data, uint32_t length, uint8_t* sense, uint32_t& senseLength,
                       uint64_t& ns) {
    ns = 1000000;
    uint32_t room = senseLength;
    if (Record) {
        ScsiStatus status = RealScsi.command(RealScsi.context, cdb, cdbLength, direction, data,
                                             length, sense, senseLength, ns);
        Record->push_back(status == ScsiGood ? 0 : status == ScsiCheckCondition ? 1 : 2);
        if (status == ScsiGood && direction == ScsiFromDevice) {
            // what the backend reads of it: at most a length byte's worth
            uint32_t n = std::min<uint32_t>(length, 255);
            Record->push_back(uint8_t(n));
            Record->insert(Record->end(), data, data + n);
        }
        if (status == ScsiCheckCondition) {
            uint32_t n = sense ? std::min<uint32_t>(senseLength, 255) : 0;
            Record->push_back(uint8_t(n));
            if (n) Record->insert(Record->end(), sense, sense + n);
        }
        return status;
    }
    senseLength = 0;
    uint8_t s = take();
    if (Ended) return ScsiLost;
    if (s == 2) return ScsiLost;
    if (s == 1) {
        size_t n = take();
        if (Ended) return ScsiLost;
        uint8_t scrap[255];
        n = takeInto(scrap, n);
        if (sense) {
            senseLength = uint32_t(std::min<size_t>(n, room));
            memcpy(sense, scrap, senseLength);
        }
        return ScsiCheckCondition;
    }
    if (direction == ScsiFromDevice && data) {
        size_t n = take();
        takeInto(data, std::min<size_t>(n, length));
    }
    return ScsiGood;
}

inline bool returnsRecord(unsigned long request) {
    return request == FDGETDRVPRM || request == FDPOLLDRVSTAT || request == FDGETPRM;
}

inline int ioctl(void*, unsigned long request, void* argument, uint64_t& ns) {
    ns = 1000000;
    size_t size = _IOC_SIZE(request);
    if (Record) {
        int error = RealIoctls.ioctl(RealIoctls.context, request, argument, ns);
        Record->push_back(errorCode(error));
        if (!error && returnsRecord(request) && argument) {
            const uint8_t* p = static_cast<const uint8_t*>(argument);
            Record->insert(Record->end(), p, p + size);
        }
        return error;
    }
    uint8_t e = take();
    if (Ended) return EIO;
    int error = e == 0 ? 0 : Errors[(e - 1) % ErrorCount];
    if (!error && returnsRecord(request) && argument)
        takeInto(static_cast<uint8_t*>(argument), size);
    return error;
}

inline int blockRead(void*, uint64_t offset, uint8_t* data, uint32_t bytes, uint64_t& ns) {
    ns = 1000000;
    if (Record) {
        int error = RealBlock.read(RealBlock.context, offset, data, bytes, ns);
        Record->push_back(errorCode(error));
        return error;
    }
    uint8_t e = take();
    if (Ended) return EIO;
    if (e == 0) memset(data, 0xF6, bytes);
    return e == 0 ? 0 : Errors[(e - 1) % ErrorCount];
}

inline int blockWrite(void*, uint64_t offset, const uint8_t* data, uint32_t bytes, uint64_t& ns) {
    ns = 1000000;
    if (Record) {
        int error = RealBlock.write(RealBlock.context, offset, data, bytes, ns);
        Record->push_back(errorCode(error));
        return error;
    }
    uint8_t e = take();
    if (Ended) return EIO;
    return e == 0 ? 0 : Errors[(e - 1) % ErrorCount];
}

[[noreturn]] inline void fail(const char* what) {
    fprintf(stderr, "device check: %s\n", what);
    abort();
}

// What the backend learnt must hold together whatever the drive said.
inline void checkDevice(const FloppyDevice& device) {
    auto known = [](const RawGeometry* g) {
        for (const RawGeometry& r : RawGeometries)
            if (g == &r) return true;
        return false;
    };
    if (device.geometry && !known(device.geometry)) fail("a layout that is not one of the table");
    for (const RawGeometry* g : device.offered)
        if (!g || !known(g)) fail("an offered layout that is not one of the table");
}

inline void checkTrack(const Track& t) {
    for (const SectorRecord& s : t.sectors)
        if (s.data.size() != 512) fail("a sector read of another size than 512 bytes");
}

// The backend's round once started: polls, track reads, writes and formats as a copy does them,
// each at a place the script picks. Returns the sectors read (for the generator's check).
inline size_t round(FloppyDevice& device, bool (*start)(FloppyDevice&, std::string&)) {
    std::string why;
    if (!start(device, why)) {
        if (why.empty()) fail("refused without a reason");
        return 0;
    }
    checkDevice(device);
    size_t sectors = 0;
    for (int step = 0; step < 6 && !Ended; step++) {
        MediumState state;
        if (!device.ops->poll(device, state)) break;
        if (state.changed) device.mediumCount++;
        device.medium = state;
        checkDevice(device);
        if (!state.present) continue;
        int cylinder = step % 3, head = step & 1;
        Track t;
        DeviceAnswer a = device.ops->readTrack(device, cylinder, head, t);
        checkTrack(t);
        sectors += t.sectors.size();
        if (a != DeviceDone) continue;
        if (!t.sectors.empty()) device.ops->writeSectors(device, cylinder, head, t, {0, 1});
        const RawGeometry* g = device.offered.empty() ? device.geometry : device.offered[0];
        if (!g) continue;
        Track laid;
        standardTrack(*g, cylinder, head, laid);
        bool reread = false;
        device.ops->formatTrack(device, cylinder, head, laid, 0xF6, reread);
        checkDevice(device);
    }
    return sectors;
}

} // namespace devicescript
