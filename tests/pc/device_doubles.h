// Stand-ins for real drives behind the backends' transports: a USB floppy drive answering UFI's
// command blocks as UFI's command set describes them, and the Linux floppy
// driver's ioctls and block interface over a drive. Each holds its medium in a file (so a test
// whose program ran in a child process can read it with the outside tools afterwards), logs
// what it was sent, and can play the person at the drive who, at an insert-disk prompt, takes
// the diskette out and puts the next one in.
#pragma once

#include "pc/floppy/backend.h"
#include "pc/floppy/floppy.h"

#include <linux/fd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace doubles {

constexpr uint64_t Ms = 1'000'000;

// A diskette for a double: its file (1.44 MB or 720 KB of bytes), what it can be formatted to,
// the layout it has (0 bytes: blank), its tab.
struct Medium {
    std::string file;
    bool highDensity = true;
    uint32_t layoutBytes = 1474560; // 0: never formatted
    bool writeProtected = false;
};

// --- the USB floppy drive (UFI) ---------------------------------------------------------------

struct UfiDrive {
    std::vector<Medium> media; // the first is in at the start (unless startEmpty), the rest wait
    bool startEmpty = false;
    size_t current = 0;
    bool present = false;
    bool unitAttention = false;
    uint8_t senseKey = 0, asc = 0, ascq = 0; // for REQUEST SENSE
    uint32_t layoutBytes = 0;
    std::vector<bool> trackFormatted; // per cylinder and side, for a blank medium
    int fd = -1;
    uint64_t swapOutAt = 0, swapInAt = 0;          // the person's hands, in virtual time
    std::vector<std::vector<uint8_t>> cdbs;        // every command block, in order
    std::vector<std::vector<uint8_t>> formatLists; // FORMAT UNIT's parameter lists
};

inline UfiDrive Ufi;

inline void ufiLoad(size_t index) {
    if (Ufi.fd >= 0) close(Ufi.fd);
    Ufi.fd = -1;
    Ufi.current = index;
    Ufi.present = index < Ufi.media.size();
    if (!Ufi.present) return;
    const Medium& m = Ufi.media[index];
    Ufi.fd = open(m.file.c_str(), O_RDWR);
    Ufi.layoutBytes = m.layoutBytes;
    Ufi.trackFormatted.assign(160, m.layoutBytes != 0);
    Ufi.unitAttention = true; // not ready to ready: the medium may have changed
}

inline uint32_t ufiMaxBlocks() {
    return Ufi.present && !Ufi.media[Ufi.current].highDensity ? 1440 : 2880;
}

// The person: the diskette inside goes out now and the next one comes in a second later.
inline void ufiPersonAtPrompt(FloppyDevice&) {
    if (Ufi.swapOutAt || Ufi.current + 1 >= Ufi.media.size()) return;
    Ufi.swapOutAt = pcNow() + 300 * Ms;
    Ufi.swapInAt = pcNow() + 1300 * Ms;
}

inline void ufiPerson() {
    uint64_t now = pcNow();
    if (Ufi.swapOutAt && now >= Ufi.swapOutAt) {
        Ufi.swapOutAt = 0;
        if (Ufi.fd >= 0) close(Ufi.fd);
        Ufi.fd = -1;
        Ufi.present = false;
    }
    if (Ufi.swapInAt && now >= Ufi.swapInAt) {
        Ufi.swapInAt = 0;
        ufiLoad(Ufi.current + 1);
    }
}

inline ScsiStatus ufiCheck(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    Ufi.senseKey = key;
    Ufi.asc = asc;
    Ufi.ascq = ascq;
    return ScsiCheckCondition;
}

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// Medium checks shared by the commands that need a medium: not present (3Ah), and the unit
// attention after a change (28h), which the drive reports once.
inline bool ufiMediumReady(ScsiStatus& status) {
    if (!Ufi.present) {
        status = ufiCheck(0x02, 0x3A);
        return false;
    }
    if (Ufi.unitAttention) {
        Ufi.unitAttention = false;
        status = ufiCheck(0x06, 0x28);
        return false;
    }
    return true;
}

inline const RawGeometry* ufiLayout() {
    return Ufi.layoutBytes ? geometryOfBytes(Ufi.layoutBytes) : nullptr;
}

inline ScsiStatus ufiCommand(void*, const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction,
                             uint8_t* data, uint32_t length, uint8_t*, uint32_t& senseLength,
                             uint64_t& ns) {
    ufiPerson();
    senseLength = 0; // a CBI drive: the sense only through REQUEST SENSE
    Ufi.cdbs.emplace_back(cdb, cdb + cdbLength);
    ns = 1 * Ms;
    if (cdbLength != 12) return ufiCheck(0x05, 0x24); // UFI's blocks are twelve bytes long
    ScsiStatus status = ScsiGood;
    uint8_t op = cdb[0];
    if (op != 0x03) ufiCheck(0, 0); // a new command clears the sense
    switch (op) {
    case 0x00: // TEST UNIT READY
        if (direction != ScsiNone) return ufiCheck(0x05, 0x24);
        ufiMediumReady(status);
        return status;
    case 0x03: { // REQUEST SENSE
        uint8_t sense[18] = {0x70, 0, Ufi.senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, Ufi.asc, Ufi.ascq};
        memcpy(data, sense, length < 18 ? length : 18);
        ufiCheck(0, 0);
        return ScsiGood;
    }
    case 0x23: { // READ FORMAT CAPACITIES
        uint16_t allocation = be16(cdb + 7);
        uint8_t list[4 + 8 * 3] = {};
        int n = 1;
        uint32_t blocks = ufiMaxBlocks();
        uint8_t code = 3; // no cartridge
        if (Ufi.present) {
            code = Ufi.layoutBytes ? 2 : 1;
            if (Ufi.layoutBytes) blocks = Ufi.layoutBytes / 512;
        }
        auto put = [&](int at, uint32_t count, uint8_t c) {
            list[at] = uint8_t(count >> 24);
            list[at + 1] = uint8_t(count >> 16);
            list[at + 2] = uint8_t(count >> 8);
            list[at + 3] = uint8_t(count);
            list[at + 4] = c;
            list[at + 6] = 0x02; // 512-byte blocks
        };
        put(4, blocks, code);
        if (Ufi.present) {
            put(4 + 8 * n++, ufiMaxBlocks(), 0); // the formattable capacity of this medium
        }
        list[3] = uint8_t(8 * n);
        uint32_t size = uint32_t(4 + 8 * n);
        memcpy(data, list, std::min<uint32_t>({size, length, allocation}));
        return ScsiGood;
    }
    case 0x5A: { // MODE SENSE(10)
        if (!ufiMediumReady(status)) return status;
        uint8_t header[8] = {0, 6, uint8_t(Ufi.layoutBytes == 737280 ? 0x1E : 0x94),
                             uint8_t(Ufi.media[Ufi.current].writeProtected ? 0x80 : 0)};
        memcpy(data, header, length < 8 ? length : 8);
        return ScsiGood;
    }
    case 0x28:   // READ(10)
    case 0x2A: { // WRITE(10)
        if (!ufiMediumReady(status)) return status;
        uint32_t lba = be32(cdb + 2);
        uint16_t blocks = be16(cdb + 7);
        if (cdb[1] || cdb[6] || cdb[9] || cdb[10] || cdb[11] || length != blocks * 512u)
            return ufiCheck(0x05, 0x24);
        const RawGeometry* g = ufiLayout();
        if (op == 0x2A && Ufi.media[Ufi.current].writeProtected) return ufiCheck(0x07, 0x27);
        if (!g) return ufiCheck(0x03, 0x30); // incompatible medium: not formatted
        if (lba + blocks > g->bytes / 512) return ufiCheck(0x05, 0x21);
        for (uint32_t b = lba; b < lba + blocks; b++)
            if (!Ufi.trackFormatted[b / g->sectors]) return ufiCheck(0x03, 0x31);
        ns = 100 * Ms + blocks * 11 * Ms; // half a turn, then the sectors
        ssize_t done = op == 0x28 ? pread(Ufi.fd, data, blocks * 512u, off_t(lba) * 512)
                                  : pwrite(Ufi.fd, data, blocks * 512u, off_t(lba) * 512);
        if (done != ssize_t(blocks * 512u)) return ufiCheck(0x03, 0x11);
        return ScsiGood;
    }
    case 0x04: { // FORMAT UNIT of one track
        if (!ufiMediumReady(status)) return status;
        Ufi.formatLists.emplace_back(data, data + length);
        if (cdb[1] != 0x17 || be16(cdb + 7) != 12 || length != 12) return ufiCheck(0x05, 0x24);
        if (Ufi.media[Ufi.current].writeProtected) return ufiCheck(0x07, 0x27);
        uint8_t flags = data[1];
        uint32_t blocks = be32(data + 4);
        uint32_t blockLength = uint32_t(data[9]) << 16 | uint32_t(data[10]) << 8 | data[11];
        if ((flags & 0xB0) != 0xB0 || be16(data + 2) != 8) return ufiCheck(0x05, 0x26);
        if (blocks != ufiMaxBlocks() || blockLength != 512) return ufiCheck(0x05, 0x26);
        const RawGeometry* g = geometryOfBytes(uint64_t(blocks) * 512);
        int track = cdb[2], side = flags & 1;
        if (!g || track >= g->cylinders) return ufiCheck(0x05, 0x24);
        if (Ufi.layoutBytes != blocks * 512) {
            Ufi.layoutBytes = blocks * 512;
            Ufi.media[Ufi.current].layoutBytes = Ufi.layoutBytes;
            Ufi.trackFormatted.assign(160, false);
        }
        std::vector<uint8_t> fill(size_t(g->sectors) * 512, 0xF6);
        if (pwrite(Ufi.fd, fill.data(), fill.size(), off_t(trackLba(*g, track, side)) * 512) !=
            ssize_t(fill.size()))
            return ufiCheck(0x03, 0x0C);
        Ufi.trackFormatted[size_t(track * 2 + side)] = true;
        ns = 400 * Ms; // two turns
        return ScsiGood;
    }
    }
    return ufiCheck(0x05, 0x20); // invalid command operation code
}

// Makes the drive: the first medium in (unless it starts empty), the backend's own start.
inline FloppyDevice* ufiOpen(const std::string& path, std::string& message) {
    FloppyDevice* device = new FloppyDevice();
    device->path = path;
    device->realTime = false;
    device->scsi = {nullptr, ufiCommand};
    device->atPrompt = ufiPersonAtPrompt;
    Ufi.cdbs.clear();
    Ufi.formatLists.clear();
    Ufi.swapOutAt = Ufi.swapInAt = 0;
    Ufi.unitAttention = false;
    if (Ufi.startEmpty)
        Ufi.present = false, Ufi.current = 0, Ufi.fd = -1;
    else
        ufiLoad(0);
    // a drive just plugged in does not hold back the first command with a change
    Ufi.unitAttention = false;
    std::string why;
    if (!ufiDeviceStart(*device, why)) {
        message = path + ": " + why;
        delete device;
        return nullptr;
    }
    if (Ufi.startEmpty) Ufi.current = size_t(-1); // the person's next diskette is the first
    return device;
}

// --- the floppy driver ------------------------------------------------------------------------

struct DriverDrive {
    std::vector<Medium> media;
    bool startEmpty = false;
    size_t current = 0;
    bool present = false;
    bool changeLine = true; // the disk-change line: set until a step with a diskette inside
    int generation = 0;
    int cmos = 4;
    uint32_t layoutBytes = 0;
    std::vector<bool> trackFormatted;
    floppy_struct params = {};
    bool paramsSet = false;
    int fd = -1;
    uint64_t swapOutAt = 0, swapInAt = 0;
    std::vector<unsigned long> requests;  // every ioctl
    std::vector<floppy_struct> setParams; // what FDSETPRM was given
    std::vector<format_descr> formatted;  // what FDFMTTRK was given
};

inline DriverDrive Fd;

inline void fdLoad(size_t index) {
    if (Fd.fd >= 0) close(Fd.fd);
    Fd.fd = -1;
    Fd.current = index;
    Fd.present = index < Fd.media.size();
    Fd.changeLine = true;
    if (!Fd.present) return;
    const Medium& m = Fd.media[index];
    Fd.fd = open(m.file.c_str(), O_RDWR);
    Fd.layoutBytes = m.layoutBytes;
    Fd.trackFormatted.assign(160, m.layoutBytes != 0);
    Fd.paramsSet = false;
}

inline void fdPersonAtPrompt(FloppyDevice&) {
    if (Fd.swapOutAt || Fd.current + 1 >= Fd.media.size()) return;
    Fd.swapOutAt = pcNow() + 300 * Ms;
    Fd.swapInAt = pcNow() + 1300 * Ms;
}

inline void fdPerson() {
    uint64_t now = pcNow();
    if (Fd.swapOutAt && now >= Fd.swapOutAt) {
        Fd.swapOutAt = 0;
        if (Fd.fd >= 0) close(Fd.fd);
        Fd.fd = -1;
        Fd.present = false;
        Fd.changeLine = true;
    }
    if (Fd.swapInAt && now >= Fd.swapInAt) {
        Fd.swapInAt = 0;
        fdLoad(Fd.current + 1);
    }
}

// The driver's head steps before it reads: with a diskette inside the change line clears, and
// the driver counts the change it saw.
inline void fdStep() {
    if (Fd.present && Fd.changeLine) {
        Fd.changeLine = false;
        Fd.generation++;
        Fd.paramsSet = false; // the user's geometry goes with the diskette it was set for
    }
}

inline const RawGeometry* fdLayoutInUse() {
    if (Fd.paramsSet) return geometryOfBytes(uint64_t(Fd.params.size) * 512);
    return Fd.layoutBytes ? geometryOfBytes(Fd.layoutBytes) : nullptr; // found by probing
}

inline int fdIoctl(void*, unsigned long request, void* argument, uint64_t& ns) {
    fdPerson();
    Fd.requests.push_back(request);
    ns = 1 * Ms;
    if (request == FDGETDRVPRM) {
        floppy_drive_params* p = static_cast<floppy_drive_params*>(argument);
        memset(p, 0, sizeof *p);
        p->cmos = char(Fd.cmos);
        return 0;
    }
    if (request == FDPOLLDRVSTAT) {
        floppy_drive_struct* s = static_cast<floppy_drive_struct*>(argument);
        memset(s, 0, sizeof *s);
        if (Fd.changeLine) s->flags |= FD_DISK_CHANGED;
        if (Fd.present && !Fd.media[Fd.current].writeProtected) s->flags |= FD_DISK_WRITABLE;
        s->generation = Fd.generation;
        return 0;
    }
    if (request == FDFLUSH) return 0;
    if (request == FDGETPRM) {
        const RawGeometry* g = fdLayoutInUse();
        if (!Fd.present || !g) return ENODEV;
        floppy_struct* p = static_cast<floppy_struct*>(argument);
        memset(p, 0, sizeof *p);
        p->size = g->bytes / 512;
        p->sect = g->sectors;
        p->head = g->heads;
        p->track = g->cylinders;
        return 0;
    }
    if (request == FDSETPRM) {
        const floppy_struct* p = static_cast<const floppy_struct*>(argument);
        Fd.setParams.push_back(*p);
        if (p->size != p->sect * p->head * p->track || p->head != 2 || !p->fmt_gap) return EINVAL;
        Fd.params = *p;
        Fd.paramsSet = true;
        return 0;
    }
    if (request == FDFMTBEG || request == FDFMTEND) return Fd.present ? 0 : ENXIO;
    if (request == FDFMTTRK) {
        const format_descr* d = static_cast<const format_descr*>(argument);
        Fd.formatted.push_back(*d);
        if (!Fd.present) return ENXIO;
        fdStep();
        if (!Fd.paramsSet || d->track >= Fd.params.track || d->head >= Fd.params.head)
            return EINVAL;
        if (Fd.media[Fd.current].writeProtected) return EROFS;
        const RawGeometry* g = fdLayoutInUse();
        if (!g) return EINVAL;
        // a DD diskette takes no HD layout: the controller's format never reads back
        bool hd = g->rateKbps >= 500;
        if (hd && !Fd.media[Fd.current].highDensity) return EIO;
        if (Fd.layoutBytes != g->bytes) {
            Fd.layoutBytes = g->bytes;
            Fd.media[Fd.current].layoutBytes = g->bytes;
            Fd.trackFormatted.assign(160, false);
        }
        std::vector<uint8_t> fill(size_t(g->sectors) * 512, FD_FILL_BYTE);
        if (pwrite(Fd.fd, fill.data(), fill.size(),
                   off_t(trackLba(*g, int(d->track), int(d->head))) * 512) != ssize_t(fill.size()))
            return EIO;
        Fd.trackFormatted[d->track * 2 + d->head] = true;
        ns = 400 * Ms;
        return 0;
    }
    return ENOTTY;
}

inline int fdTransfer(bool write, uint64_t offset, uint8_t* data, uint32_t bytes, uint64_t& ns) {
    fdPerson();
    ns = 100 * Ms + bytes / 512 * 11 * Ms;
    if (!Fd.present) return ENXIO;
    fdStep();
    if (write && Fd.media[Fd.current].writeProtected) return EROFS;
    const RawGeometry* g = fdLayoutInUse();
    if (!g || Fd.layoutBytes != g->bytes) return EIO; // blank, or another layout set
    for (uint64_t b = offset / 512; b < (offset + bytes + 511) / 512; b++)
        if (b >= g->bytes / 512 || !Fd.trackFormatted[b / g->sectors]) return EIO;
    ssize_t done = write ? pwrite(Fd.fd, data, bytes, off_t(offset))
                         : pread(Fd.fd, data, bytes, off_t(offset));
    return done == ssize_t(bytes) ? 0 : EIO;
}
inline int fdRead(void*, uint64_t offset, uint8_t* data, uint32_t bytes, uint64_t& ns) {
    return fdTransfer(false, offset, data, bytes, ns);
}
inline int fdWrite(void*, uint64_t offset, const uint8_t* data, uint32_t bytes, uint64_t& ns) {
    return fdTransfer(true, offset, const_cast<uint8_t*>(data), bytes, ns);
}

inline FloppyDevice* fdOpen(const std::string& path, std::string& message) {
    FloppyDevice* device = new FloppyDevice();
    device->path = path;
    device->realTime = false;
    device->ioctls = {nullptr, fdIoctl};
    device->block = {nullptr, fdRead, fdWrite};
    device->atPrompt = fdPersonAtPrompt;
    Fd.requests.clear();
    Fd.setParams.clear();
    Fd.formatted.clear();
    Fd.swapOutAt = Fd.swapInAt = 0;
    Fd.generation = 0;
    if (Fd.startEmpty) {
        Fd.present = false;
        Fd.fd = -1;
        Fd.changeLine = true;
    } else {
        fdLoad(0);
    }
    std::string why;
    if (!driverDeviceStart(*device, why)) {
        message = path + ": " + why;
        delete device;
        return nullptr;
    }
    if (Fd.startEmpty) Fd.current = size_t(-1);
    return device;
}

// The hook: /dev/test-ufi and /dev/test-fd are the doubles.
inline FloppyDevice* openDouble(const std::string& path, bool, std::string& message) {
    if (path == "/dev/test-ufi") return ufiOpen(path, message);
    if (path == "/dev/test-fd") return fdOpen(path, message);
    return nullptr;
}

} // namespace doubles
