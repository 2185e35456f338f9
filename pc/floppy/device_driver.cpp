// The PC's own drive through the Linux floppy driver (/dev/fd0): its block interface for the
// sectors, the geometry set for the layout in use (FDSETPRM), a track formatted by the driver
// (FDFMTBEG, FDFMTTRK, FDFMTEND), the disk change and the tab from the driver's drive status
// (FDPOLLDRVSTAT), and the drive's kind from its parameters (FDGETDRVPRM). The driver lays the
// sectors 1..n of a track in its own order with its own fill byte.
#include "pc/floppy/backend.h"

#include <cerrno>
#include <cstring>
#include <linux/fd.h>

namespace {

int driverIoctl(FloppyDevice& device, unsigned long request, void* argument) {
    uint64_t ns = 0;
    int error = device.ioctls.ioctl(device.ioctls.context, request, argument, ns);
    device.lastOpNs += ns;
    return error;
}

// The layouts a drive of each CMOS type can lay.
std::vector<const RawGeometry*> layoutsOfCmos(int cmos) {
    std::vector<const char*> names;
    switch (cmos) {
    case 1: names = {"360K"}; break;
    case 2: names = {"1.2M", "360K"}; break;
    case 3: names = {"720K"}; break;
    case 4: names = {"1.44M", "720K"}; break;
    case 5:
    case 6: names = {"2.88M", "1.44M", "720K"}; break;
    }
    std::vector<const RawGeometry*> out;
    for (const char* n : names)
        out.push_back(rawGeometryNamed(n));
    return out;
}

// The driver's parameters for a standard layout (the values of its own format table).
floppy_struct paramsOf(const RawGeometry& g, int cmos) {
    floppy_struct p;
    memset(&p, 0, sizeof p);
    p.size = g.bytes / 512;
    p.sect = g.sectors;
    p.head = g.heads;
    p.track = g.cylinders;
    p.spec1 = 0xDF;
    p.fmt_gap = g.gap3;
    if (g.sectors == 9 && g.cylinders == 40 && cmos == 2) { // 360K in a 1.2M drive
        p.stretch = FD_STRETCH;
        p.gap = 0x23;
        p.rate = 0x01;
    } else if (g.sectors == 9) {
        p.gap = 0x2A;
        p.rate = 0x02;
    } else if (g.sectors == 15) {
        p.gap = 0x1B;
        p.rate = 0x00;
    } else if (g.sectors == 18) {
        p.gap = 0x1B;
        p.rate = 0x00;
        p.spec1 = 0xCF;
    } else { // 36
        p.gap = 0x1B;
        p.rate = 0x43;
        p.spec1 = 0xAF;
    }
    return p;
}

bool driverStatus(FloppyDevice& device, floppy_drive_struct& status) {
    memset(&status, 0, sizeof status);
    return driverIoctl(device, FDPOLLDRVSTAT, &status) == 0;
}

// After a change: a read of the first sector makes the driver find the layout (FDGETPRM tells
// which) and step the head, which clears the disk-change line if a diskette is in.
void probeMedium(FloppyDevice& device, MediumState& state) {
    driverIoctl(device, FDFLUSH, nullptr); // nothing of the old medium is kept
    uint8_t sector[512];
    uint64_t ns = 0;
    int error = device.block.read(device.block.context, 0, sector, 512, ns);
    device.lastOpNs += ns;
    device.geometry = nullptr;
    floppy_drive_struct status;
    bool known = driverStatus(device, status);
    if (!error) {
        floppy_struct p;
        memset(&p, 0, sizeof p);
        if (driverIoctl(device, FDGETPRM, &p) == 0) {
            const RawGeometry* g = geometryOfBytes(uint64_t(p.size) * 512);
            if (g && g->sectors == p.sect) device.geometry = g;
        }
        state.present = true;
    } else {
        // unreadable: a blank diskette leaves the line cleared, an empty drive does not
        state.present = known && !(status.flags & FD_DISK_CHANGED);
    }
    if (known) {
        state.writeProtected = state.present && !(status.flags & FD_DISK_WRITABLE);
        device.driverGeneration = status.generation;
    }
}

bool driverPoll(FloppyDevice& device, MediumState& state) {
    floppy_drive_struct status;
    if (!driverStatus(device, status)) return false;
    state = device.medium;
    state.changed = false;
    bool line = status.generation != device.driverGeneration || (status.flags & FD_DISK_CHANGED);
    if (!line && device.medium.present) return true;
    // An empty drive keeps its line set; it is looked into once a second, since every look
    // steps the head.
    if (!device.medium.present && (device.quietPolls++ & 3)) return true;
    int generation = device.driverGeneration;
    MediumState was = device.medium;
    probeMedium(device, state);
    // the driver counts the changes it has seen; a diskette where there was none is one too
    state.changed = state.present && (!was.present || device.driverGeneration != generation);
    return true;
}

DeviceAnswer driverReadTrack(FloppyDevice& device, int cylinder, int head, Track& track) {
    if (!device.geometry) return DeviceDone;
    return blockReadTrack(device, *device.geometry, cylinder, head, track);
}

DeviceAnswer driverWriteSectors(FloppyDevice& device, int cylinder, int head, const Track& track,
                                const std::vector<int>& which) {
    if (!device.geometry) return DeviceFailed;
    return blockWriteSectors(device, *device.geometry, cylinder, head, track, which);
}

DeviceAnswer answerOf(int error) {
    switch (error) {
    case 0: return DeviceDone;
    case EROFS:
    case EPERM:
    case EACCES: return DeviceWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return DeviceNoMedium;
    case EINVAL: return DeviceRefused;
    }
    return DeviceFailed;
}

DeviceAnswer driverFormatTrack(FloppyDevice& device, int cylinder, int head, Track& laid, uint8_t,
                               bool& reread) {
    reread = true;
    const RawGeometry* g = layoutOffered(device, cylinder, head, laid);
    if (!g) return DeviceRefused;
    // The driver is told the layout once for each medium, and again when it changes.
    if (device.driverParams != g || device.driverParamsMedium != device.mediumCount) {
        floppy_struct p = paramsOf(*g, device.cmosType);
        int error = driverIoctl(device, FDSETPRM, &p);
        if (error) return answerOf(error);
        device.driverParams = g;
        device.driverParamsMedium = device.mediumCount;
        device.geometry = g;
    }
    int error = driverIoctl(device, FDFMTBEG, nullptr);
    if (!error) {
        format_descr track;
        memset(&track, 0, sizeof track);
        track.head = unsigned(head);
        track.track = unsigned(cylinder);
        error = driverIoctl(device, FDFMTTRK, &track);
        int end = driverIoctl(device, FDFMTEND, nullptr);
        if (!error) error = end;
        // the blocks the kernel kept of the track are not what is on it now
        driverIoctl(device, FDFLUSH, nullptr);
    }
    return answerOf(error);
}

} // namespace

const FloppyDeviceOps DriverDeviceOps = {
    "floppy driver",   true,   driverPoll, driverReadTrack, driverWriteSectors,
    driverFormatTrack, nullptr};

bool driverDeviceStart(FloppyDevice& device, std::string& why) {
    floppy_drive_params params;
    memset(&params, 0, sizeof params);
    if (int error = driverIoctl(device, FDGETDRVPRM, &params)) {
        why = std::string("the floppy driver gives no drive parameters (") + strerror(error) + ")";
        return false;
    }
    device.cmosType = params.cmos;
    device.offered = layoutsOfCmos(params.cmos);
    if (device.offered.empty()) {
        why = "the floppy driver knows no drive there (CMOS type " + std::to_string(params.cmos) +
              ")";
        return false;
    }
    device.ops = &DriverDeviceOps;
    device.driverGeneration = -1; // the first poll probes the medium
    device.medium = MediumState();
    return true;
}
