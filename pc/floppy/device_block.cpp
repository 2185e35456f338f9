// Any block device as a drive (a loop device, a card reader, a USB floppy that does not answer
// UFI's commands): the medium is always there and of the layout its size says; sectors are read
// and written at their LBA; a format lays the standard layout of that size only, as the data
// fill of its sectors.
#include "pc/floppy/backend.h"

#include <algorithm>
#include <cerrno>

static DeviceAnswer answerOf(int error) {
    switch (error) {
    case 0: return DeviceDone;
    case EROFS:
    case EACCES:
    case EPERM: return DeviceWriteProtected;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return DeviceNoMedium;
    }
    return DeviceFailed;
}

// Reads a track of the layout by blocks: the whole track at once, or sector by sector when
// that fails, each sector that cannot be read marked as one with a CRC error.
DeviceAnswer blockReadTrack(FloppyDevice& device, const RawGeometry& g, int cylinder, int head,
                            Track& track) {
    if (cylinder >= g.cylinders || head >= g.heads) return DeviceDone; // unformatted
    standardTrack(g, cylinder, head, track);
    uint64_t at = uint64_t(trackLba(g, cylinder, head)) * 512;
    std::vector<uint8_t> bytes(size_t(g.sectors) * 512);
    uint64_t ns = 0;
    int error =
        device.block.read(device.block.context, at, bytes.data(), uint32_t(bytes.size()), ns);
    device.lastOpNs += ns;
    if (!error) {
        for (SectorRecord& s : track.sectors)
            s.data.assign(bytes.begin() + (s.r - 1) * 512, bytes.begin() + s.r * 512);
        return DeviceDone;
    }
    if (answerOf(error) == DeviceNoMedium) {
        track = Track();
        return DeviceNoMedium;
    }
    for (SectorRecord& s : track.sectors) {
        error =
            device.block.read(device.block.context, at + (s.r - 1) * 512u, s.data.data(), 512, ns);
        device.lastOpNs += ns;
        if (error) s.dataCrcError = true;
    }
    return DeviceDone;
}

// Writes the listed sectors of a track, runs of consecutive sectors at once.
DeviceAnswer blockWriteSectors(FloppyDevice& device, const RawGeometry& g, int cylinder, int head,
                               const Track& track, const std::vector<int>& which) {
    std::vector<uint8_t> bytes(size_t(g.sectors) * 512);
    std::vector<bool> written(g.sectors + 1u, false);
    for (int i : which) {
        if (i < 0 || size_t(i) >= track.sectors.size()) continue;
        const SectorRecord& s = track.sectors[size_t(i)];
        if (s.r < 1 || s.r > g.sectors || s.data.size() != 512) continue;
        std::copy(s.data.begin(), s.data.end(), bytes.begin() + (s.r - 1) * 512);
        written[s.r] = true;
    }
    uint64_t base = uint64_t(trackLba(g, cylinder, head)) * 512;
    for (int r = 1; r <= g.sectors;) {
        if (!written[size_t(r)]) {
            r++;
            continue;
        }
        int end = r;
        while (end + 1 <= g.sectors && written[size_t(end + 1)])
            end++;
        uint64_t ns = 0;
        int error =
            device.block.write(device.block.context, base + uint64_t(r - 1) * 512,
                               bytes.data() + (r - 1) * 512, uint32_t(end - r + 1) * 512, ns);
        device.lastOpNs += ns;
        if (error) return answerOf(error);
        r = end + 1;
    }
    return DeviceDone;
}

static bool blockPoll(FloppyDevice& device, MediumState& state) {
    state.present = true;
    state.changed = false;
    state.writeProtected = device.readOnly;
    return true;
}

static DeviceAnswer blockRead(FloppyDevice& device, int cylinder, int head, Track& track) {
    if (!device.geometry) return DeviceDone;
    return blockReadTrack(device, *device.geometry, cylinder, head, track);
}

static DeviceAnswer blockWrite(FloppyDevice& device, int cylinder, int head, const Track& track,
                               const std::vector<int>& which) {
    if (!device.geometry) return DeviceFailed;
    return blockWriteSectors(device, *device.geometry, cylinder, head, track, which);
}

static DeviceAnswer blockFormat(FloppyDevice& device, int cylinder, int head, Track& laid,
                                uint8_t fill, bool& reread) {
    reread = false;
    const RawGeometry* g = layoutOffered(device, cylinder, head, laid);
    if (!g) return DeviceRefused;
    std::vector<uint8_t> bytes(size_t(g->sectors) * 512, fill);
    uint64_t ns = 0;
    int error =
        device.block.write(device.block.context, uint64_t(trackLba(*g, cylinder, head)) * 512,
                           bytes.data(), uint32_t(bytes.size()), ns);
    device.lastOpNs += ns;
    return answerOf(error);
}

const FloppyDeviceOps BlockDeviceOps = {"block device", false,       blockPoll, blockRead,
                                        blockWrite,     blockFormat, nullptr};

// The layout is the size's; a device of another size (taken with :force) is read as the
// largest layout the virtual drive reads that it holds.
bool blockDeviceStart(FloppyDevice& device, DriveKind virtualKind, std::string& why) {
    uint64_t bytes = device.sizeBytes;
    const RawGeometry* g = geometryOfBytes(bytes);
    if (!g) {
        const char* native = virtualKind == Drive360K    ? "360K"
                             : virtualKind == Drive720K  ? "720K"
                             : virtualKind == Drive1200K ? "1.2M"
                             : virtualKind == Drive1440K ? "1.44M"
                             : virtualKind == Drive2880K ? "2.88M"
                                                         : "";
        const RawGeometry* largest = rawGeometryNamed(native);
        if (largest && bytes >= largest->bytes) g = largest;
    }
    if (!g) {
        why = std::to_string(bytes) + " bytes is not the size of a diskette";
        return false;
    }
    device.ops = &BlockDeviceOps;
    device.geometry = g;
    device.offered = {g};
    device.medium.present = true;
    return true;
}
