// A USB floppy drive through its own command set (UFI, twelve-byte command blocks): TEST UNIT
// READY and its sense codes for the medium and its changes, MODE SENSE's write-protect bit,
// READ FORMAT CAPACITIES for the layouts the drive can lay, READ(10) and WRITE(10) at the LBA,
// and FORMAT UNIT of a single track for a standard layout (sectors 1..n of 512 bytes).
#include "pc/floppy/backend.h"

#include <cstring>

namespace {

// Sense keys and additional sense codes the drive answers with.
enum : uint8_t {
    SenseNotReady = 0x02,
    SenseMediumError = 0x03,
    SenseIllegalRequest = 0x05,
    SenseUnitAttention = 0x06,
    SenseDataProtect = 0x07,
    AscWriteProtected = 0x27,
    AscMediumChanged = 0x28,
    AscPowerOnReset = 0x29,
    AscIncompatibleMedium = 0x30,
    AscFormatCorrupted = 0x31,
    AscNoMedium = 0x3A,
};

struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
};

// Opcodes.
enum : uint8_t {
    UfiTestUnitReady = 0x00,
    UfiRequestSense = 0x03,
    UfiFormatUnit = 0x04,
    UfiReadFormatCapacities = 0x23,
    UfiRead10 = 0x28,
    UfiWrite10 = 0x2A,
    UfiModeSense10 = 0x5A,
};

constexpr uint8_t CdbLength = 12;

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t get24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// One command; on CHECK CONDITION the sense comes from the transport where it fetched it, or
// from REQUEST SENSE (a UFI drive on a CBI link gives it only so).
ScsiStatus command(FloppyDevice& device, const uint8_t* cdb, ScsiDirection direction, uint8_t* data,
                   uint32_t length, Sense& sense) {
    uint8_t bytes[32] = {};
    uint32_t senseLength = sizeof bytes;
    uint64_t ns = 0;
    ScsiStatus status = device.scsi.command(device.scsi.context, cdb, CdbLength, direction, data,
                                            length, bytes, senseLength, ns);
    device.lastOpNs += ns;
    sense = Sense();
    if (status != ScsiCheckCondition) return status;
    if (senseLength < 14) {
        uint8_t request[CdbLength] = {UfiRequestSense};
        request[4] = 18; // allocation length
        memset(bytes, 0, sizeof bytes);
        uint32_t none = 0;
        ScsiStatus asked = device.scsi.command(device.scsi.context, request, CdbLength,
                                               ScsiFromDevice, bytes, 18, nullptr, none, ns);
        device.lastOpNs += ns;
        if (asked != ScsiGood) return ScsiLost;
    }
    sense.key = bytes[2] & 0x0F;
    sense.asc = bytes[12];
    sense.ascq = bytes[13];
    return ScsiCheckCondition;
}

ScsiStatus testUnitReady(FloppyDevice& device, Sense& sense) {
    uint8_t cdb[CdbLength] = {UfiTestUnitReady};
    return command(device, cdb, ScsiNone, nullptr, 0, sense);
}

// The medium's capacity and the layouts the drive offers for it. False when the drive does not
// answer as a floppy drive does.
bool readCapacities(FloppyDevice& device, bool& present) {
    uint8_t cdb[CdbLength] = {UfiReadFormatCapacities};
    uint8_t list[252] = {};
    put16(cdb + 7, sizeof list); // allocation length
    Sense sense;
    ScsiStatus status = command(device, cdb, ScsiFromDevice, list, sizeof list, sense);
    if (status != ScsiGood) {
        // no medium: the drive may answer with NOT READY rather than with a descriptor
        present = false;
        return status == ScsiCheckCondition && sense.key == SenseNotReady;
    }
    uint32_t listLength = list[3];
    if (listLength < 8 || listLength % 8) return false;
    // The current or maximum capacity: blocks, descriptor code (1 unformatted, 2 formatted,
    // 3 no medium), block length.
    uint32_t blocks = get32(list + 4), blockLength = get24(list + 9);
    uint8_t code = list[8] & 3;
    present = code != 3;
    device.geometry =
        code == 2 && blockLength == 512 ? geometryOfBytes(uint64_t(blocks) * 512) : nullptr;
    // The formattable capacities follow.
    device.offered.clear();
    for (uint32_t at = 12; at + 8 <= 4 + listLength && at + 8 <= sizeof list; at += 8) {
        uint32_t n = get32(list + at), length = get24(list + at + 5);
        const RawGeometry* g = length == 512 ? geometryOfBytes(uint64_t(n) * 512) : nullptr;
        if (standardGeometry(g)) device.offered.push_back(g);
    }
    if (device.offered.empty() && standardGeometry(device.geometry))
        device.offered.push_back(device.geometry);
    return true;
}

// MODE SENSE(10) of all pages: the write-protect bit is bit 7 of the header's fourth byte.
bool writeProtected(FloppyDevice& device) {
    uint8_t cdb[CdbLength] = {UfiModeSense10};
    cdb[2] = 0x3F; // current values, all pages
    uint8_t data[192] = {};
    put16(cdb + 7, sizeof data);
    Sense sense;
    if (command(device, cdb, ScsiFromDevice, data, sizeof data, sense) != ScsiGood) return false;
    return data[3] & 0x80;
}

DeviceAnswer answerOf(ScsiStatus status, const Sense& sense) {
    if (status == ScsiGood) return DeviceDone;
    if (status == ScsiLost) return DeviceFailed;
    if (sense.key == SenseDataProtect || sense.asc == AscWriteProtected)
        return DeviceWriteProtected;
    if (sense.asc == AscNoMedium || sense.asc == AscMediumChanged) return DeviceNoMedium;
    return DeviceFailed;
}

ScsiStatus transfer(FloppyDevice& device, uint8_t opcode, uint32_t lba, uint16_t blocks,
                    uint8_t* data, Sense& sense) {
    uint8_t cdb[CdbLength] = {opcode};
    put32(cdb + 2, lba);
    put16(cdb + 7, blocks);
    return command(device, cdb, opcode == UfiWrite10 ? ScsiToDevice : ScsiFromDevice, data,
                   uint32_t(blocks) * 512, sense);
}

// The medium came in: its capacity, its layouts, its tab.
void learnMedium(FloppyDevice& device, MediumState& state) {
    bool present = true;
    if (!readCapacities(device, present)) present = true;
    state.present = present;
    state.writeProtected = present && writeProtected(device);
}

bool ufiPoll(FloppyDevice& device, MediumState& state) {
    Sense sense;
    ScsiStatus status = testUnitReady(device, sense);
    state = device.medium;
    state.changed = false;
    if (status == ScsiLost) return false;
    if (status == ScsiGood) {
        if (device.medium.present)
            state.present = true;
        else
            learnMedium(device, state);
        return true;
    }
    if (sense.asc == AscNoMedium) {
        state.present = false;
        return true;
    }
    if (sense.key == SenseUnitAttention &&
        (sense.asc == AscMediumChanged || sense.asc == AscPowerOnReset)) {
        // Not ready to ready: another medium (or the same one put in again).
        state.changed = true;
        status = testUnitReady(device, sense);
        if (status == ScsiGood) {
            learnMedium(device, state);
        } else {
            state.present = false;
        }
        return true;
    }
    // becoming ready, or some other trouble: no medium to work with for now
    state.present = false;
    return true;
}

DeviceAnswer ufiReadTrack(FloppyDevice& device, int cylinder, int head, Track& track) {
    const RawGeometry* g = device.geometry;
    if (!g || cylinder >= g->cylinders || head >= g->heads) return DeviceDone;
    standardTrack(*g, cylinder, head, track);
    uint32_t lba = trackLba(*g, cylinder, head);
    std::vector<uint8_t> bytes(size_t(g->sectors) * 512);
    Sense sense;
    ScsiStatus status = transfer(device, UfiRead10, lba, g->sectors, bytes.data(), sense);
    if (status == ScsiGood) {
        for (SectorRecord& s : track.sectors)
            s.data.assign(bytes.begin() + (s.r - 1) * 512, bytes.begin() + s.r * 512);
        return DeviceDone;
    }
    if (answerOf(status, sense) == DeviceNoMedium) {
        track = Track();
        return DeviceNoMedium;
    }
    // Sector by sector: one the drive cannot read has a CRC error; one the medium does not
    // have (an unformatted stretch) is not on the track.
    std::vector<SectorRecord> kept;
    for (SectorRecord& s : track.sectors) {
        status = transfer(device, UfiRead10, lba + s.r - 1u, 1, s.data.data(), sense);
        if (status != ScsiGood &&
            (sense.asc == AscIncompatibleMedium || sense.asc == AscFormatCorrupted))
            continue;
        if (status != ScsiGood) s.dataCrcError = true;
        kept.push_back(s);
    }
    track.sectors.swap(kept);
    if (track.sectors.empty()) track = Track();
    return DeviceDone;
}

DeviceAnswer ufiWriteSectors(FloppyDevice& device, int cylinder, int head, const Track& track,
                             const std::vector<int>& which) {
    const RawGeometry* g = device.geometry;
    if (!g) return DeviceFailed;
    // Sector numbers written, each at its place in the track's data: runs go at once.
    std::vector<uint8_t> bytes(size_t(g->sectors) * 512);
    std::vector<bool> written(g->sectors + 1u, false);
    for (int i : which) {
        if (i < 0 || size_t(i) >= track.sectors.size()) continue;
        const SectorRecord& s = track.sectors[size_t(i)];
        if (s.r < 1 || s.r > g->sectors || s.data.size() != 512) continue;
        memcpy(bytes.data() + (s.r - 1) * 512, s.data.data(), 512);
        written[s.r] = true;
    }
    uint32_t lba = trackLba(*g, cylinder, head);
    for (int r = 1; r <= g->sectors;) {
        if (!written[size_t(r)]) {
            r++;
            continue;
        }
        int end = r;
        while (end + 1 <= g->sectors && written[size_t(end + 1)])
            end++;
        Sense sense;
        ScsiStatus status = transfer(device, UfiWrite10, lba + uint32_t(r - 1),
                                     uint16_t(end - r + 1), bytes.data() + (r - 1) * 512, sense);
        if (status != ScsiGood) return answerOf(status, sense);
        r = end + 1;
    }
    return DeviceDone;
}

// FORMAT UNIT of one track: the parameter list is the defect list header with FOV, DCRT and
// single track set and the side, then one format descriptor (blocks, block length) naming the
// layout.
DeviceAnswer ufiFormatTrack(FloppyDevice& device, int cylinder, int head, Track& laid, uint8_t,
                            bool& reread) {
    reread = true; // the drive lays sectors 1..n in its own order, with its own fill
    const RawGeometry* g = layoutOffered(device, cylinder, head, laid);
    if (!g) return DeviceRefused;
    uint8_t cdb[CdbLength] = {UfiFormatUnit};
    cdb[1] = 0x17; // format data follow, defect list format 111b
    cdb[2] = uint8_t(cylinder);
    put16(cdb + 3, 0); // interleave: the drive's own
    uint8_t list[12] = {};
    list[1] = uint8_t(0xB0 | (head & 1)); // FOV, DCRT, single track; side
    put16(list + 2, 8);
    put32(list + 4, g->bytes / 512);
    list[9] = 0x00;
    list[10] = 0x02; // 512-byte blocks
    list[11] = 0x00;
    put16(cdb + 7, sizeof list);
    Sense sense;
    ScsiStatus status = command(device, cdb, ScsiToDevice, list, sizeof list, sense);
    if (status == ScsiGood) {
        device.geometry = g;
        return DeviceDone;
    }
    DeviceAnswer a = answerOf(status, sense);
    return a == DeviceFailed && status == ScsiCheckCondition ? DeviceRefused : a;
}

} // namespace

const FloppyDeviceOps UfiDeviceOps = {"USB floppy",    true,           ufiPoll, ufiReadTrack,
                                      ufiWriteSectors, ufiFormatTrack, nullptr};

bool ufiDeviceStart(FloppyDevice& device, std::string& why) {
    Sense sense;
    ScsiStatus status = testUnitReady(device, sense);
    if (status == ScsiLost || !device.scsi.command) {
        why = "the device does not take UFI commands";
        return false;
    }
    bool present = false;
    if (!readCapacities(device, present)) {
        why = "the device does not report a diskette's capacities";
        return false;
    }
    device.ops = &UfiDeviceOps;
    // the first poll learns the medium
    device.medium = MediumState();
    return true;
}
