// Real drives behind the virtual ones (internal to the floppy room). The controller keeps its
// phases, its timing and its answers; a diskette that lives on a real drive is a Diskette whose
// tracks are a cache of the medium, filled from the drive when the head (or DOS) first looks at
// a track, and whose writes and formats go on to the drive. What a kind of drive can do is one
// record of operations; how it reaches the hardware (block reads and writes, SCSI commands, the
// floppy driver's ioctls) is a transport of plain function pointers, so that a test can put a
// simulated drive in its place.
//
// A kind that sees the medium below the sectors (flux, say) fills readTrack's records with all
// the track has: IDs in physical order with their positions, deleted marks, CRC errors, an ID
// without data, its gap; writeSectors gets the whole track after the write (to lay it again);
// formatTrack gets the track as the controller laid it, with its gap and fill.
#pragma once

#include "pc/floppy/floppy.h"

#include <cstdint>
#include <string>
#include <vector>

enum DeviceAnswer : uint8_t {
    DeviceDone,
    DeviceRefused,        // the drive cannot lay or do this; nothing on the medium changed
    DeviceWriteProtected, // the medium's tab
    DeviceNoMedium,
    DeviceFailed, // an error of the medium or the drive
};

struct FloppyDevice;

// What a poll learns about the medium.
struct MediumState {
    bool present = false;
    bool changed = false; // a medium went out or came in since the last poll
    bool writeProtected = false;
};

// One kind of drive. Cylinder and head are those of the medium (the cache's indices); the
// tracks handed in and out are sector records in physical order as the controller sees them.
// Each operation leaves in lastOpNs how long the drive took.
struct FloppyDeviceOps {
    const char* kindName; // for the window and the messages: "USB floppy"
    // Media come and go (a person at the drive): headless, virtual time keeps to the wall
    // clock so that the person has the time the program gives.
    bool removable;
    // Medium present, changed, write-protected; false when the drive no longer answers.
    bool (*poll)(FloppyDevice& device, MediumState& state);
    // Fill the track from the medium: unformatted where the medium has nothing there, sectors
    // the drive cannot read marked with a data CRC error.
    DeviceAnswer (*readTrack)(FloppyDevice& device, int cylinder, int head, Track& track);
    // Write the data of the track's sectors listed by index.
    DeviceAnswer (*writeSectors)(FloppyDevice& device, int cylinder, int head, const Track& track,
                                 const std::vector<int>& which);
    // Lay the track as FORMAT TRACK gave it (IDs, size code, fill byte, rate, density), or
    // refuse it when the drive cannot lay that layout. On DeviceDone the track may be left
    // unloaded (formatted false) for the cache to read back what the drive laid.
    DeviceAnswer (*formatTrack)(FloppyDevice& device, int cylinder, int head, Track& laid,
                                uint8_t fill, bool& reread);
    void (*close)(FloppyDevice& device);
};

// Transports. Each call reports in ns how long it took (a real one measures the host's clock,
// a double tells its own model's time). Error values are errno codes, 0 for success.
struct BlockTransport {
    void* context = nullptr;
    int (*read)(void* context, uint64_t offset, uint8_t* data, uint32_t bytes,
                uint64_t& ns) = nullptr;
    int (*write)(void* context, uint64_t offset, const uint8_t* data, uint32_t bytes,
                 uint64_t& ns) = nullptr;
};

enum ScsiDirection : uint8_t { ScsiNone, ScsiFromDevice, ScsiToDevice };
// Status of a SCSI command: good, check condition (sense data follow, from the transport's own
// request or from REQUEST SENSE), or the command did not reach the drive.
enum ScsiStatus : int { ScsiGood = 0, ScsiCheckCondition = 2, ScsiLost = -1 };

struct ScsiTransport {
    void* context = nullptr;
    // senseLength in: room; out: the sense bytes the transport fetched itself (0 for none).
    ScsiStatus (*command)(void* context, const uint8_t* cdb, uint8_t cdbLength,
                          ScsiDirection direction, uint8_t* data, uint32_t length, uint8_t* sense,
                          uint32_t& senseLength, uint64_t& ns) = nullptr;
};

struct IoctlTransport {
    void* context = nullptr;
    int (*ioctl)(void* context, unsigned long request, void* argument, uint64_t& ns) = nullptr;
};

// The largest diskette: a block device larger than this is a disk, not a diskette.
constexpr uint64_t LargestDisketteBytes = 2949120;

struct FloppyDevice {
    const FloppyDeviceOps* ops = nullptr;
    std::string path;     // as named, without its options
    bool realTime = true; // a drive on the host: virtual time must not run ahead of it
    int fd = -1;
    BlockTransport block;
    ScsiTransport scsi;
    IoctlTransport ioctls;
    // The medium now.
    MediumState medium;
    uint32_t mediumCount = 0;              // counts media: a Diskette belongs to one of them
    const RawGeometry* geometry = nullptr; // its layout, for the kinds that address by LBA
    // The standard layouts the drive can lay (the capacities it offers).
    std::vector<const RawGeometry*> offered;
    bool readOnly = false;  // for reading only (":ro", or a read-only device)
    bool reopenForWriting = false; // opened for reading because of the diskette inside
    uint64_t sizeBytes = 0; // what a plain block device holds
    uint64_t lastOpNs = 0;
    uint64_t busyUntil = 0; // virtual time by which the drive has done what it was given
    // Drive time the host did not spend waiting (a board that answered at once): not waited
    // for again by the pacing.
    uint64_t paceExcusedNs = 0;
    // Kind-specific state.
    int driverGeneration = -1;                 // the floppy driver's disk-change count
    int cmosType = 0;                          // the floppy driver's drive type
    const RawGeometry* driverParams = nullptr; // the layout the floppy driver was last told
    uint32_t driverParamsMedium = 0;           // for which medium
    int quietPolls = 0; // polls of an empty drive since it was last looked into
    // A test's double may act at an insert-disk prompt as the person at the drive would.
    void (*atPrompt)(FloppyDevice& device) = nullptr;
    // Writes of the command in execution, flushed when it ends.
    struct PendingWrite {
        int cylinder, head, sector;
    };
    std::vector<PendingWrite> pending;
};

// The kinds.
extern const FloppyDeviceOps BlockDeviceOps;  // any block device: sector reads and writes
extern const FloppyDeviceOps UfiDeviceOps;    // a USB floppy drive through SCSI (UFI) commands
extern const FloppyDeviceOps DriverDeviceOps; // the board's drive through the floppy driver
extern const FloppyDeviceOps GreaseweazleOps; // a drive on a Greaseweazle board, at flux level

// Starting a kind on an opened device: learns the drive and its medium; false with why.
bool blockDeviceStart(FloppyDevice& device, DriveKind virtualKind, std::string& why);
bool ufiDeviceStart(FloppyDevice& device, std::string& why);
bool driverDeviceStart(FloppyDevice& device, std::string& why);
// A Greaseweazle drive named "DEVICE[,drive=a|b|0|1]" (after "gw:") for a virtual drive; null
// with the message.
FloppyDevice* gwDeviceOpen(uint8_t drive, const std::string& name, std::string& message);

// The standard layouts (9, 15, 18 or 36 sectors of 512 bytes).
bool standardGeometry(const RawGeometry* g);
// The standard layout among those the drive offers that this laid track belongs to: sectors
// 1..n of 512 bytes in order (or in order from another first sector: a skewed track), of the
// cylinder and head it is laid on, at a rate the layout has; null when the drive cannot lay it.
const RawGeometry* layoutOffered(const FloppyDevice& device, int cylinder, int head,
                                 const Track& laid);
// The standard layout of a medium of this many bytes, or null.
const RawGeometry* geometryOfBytes(uint64_t bytes);
// A track of the layout with the sectors' data to come (standard positions, zeroed data).
void standardTrack(const RawGeometry& g, int cylinder, int head, Track& track);
// The LBA of sector 1 of a track of the layout.
inline uint32_t trackLba(const RawGeometry& g, int cylinder, int head) {
    return uint32_t((cylinder * g.heads + head) * g.sectors);
}

// Whole tracks of a layout read and written by blocks (the block and the floppy driver kinds).
DeviceAnswer blockReadTrack(FloppyDevice& device, const RawGeometry& g, int cylinder, int head,
                            Track& track);
DeviceAnswer blockWriteSectors(FloppyDevice& device, const RawGeometry& g, int cylinder, int head,
                               const Track& track, const std::vector<int>& which);

// The real transports over an open file descriptor (context is the device record).
void realTransports(FloppyDevice& device);

// Tests: a stand-in for opening a device path. Returns a device it made (with its transports
// and ops) or null for a path it does not know, which is then opened as a real device.
extern FloppyDevice* (*DeviceOpenHook)(const std::string& path, bool force, std::string& message);

// Opening and attaching, as imageLoad and the autoloader use them.
bool deviceAttach(uint8_t drive, const std::string& option, std::string& message);
// The same in two steps: open (nothing in the drive changes yet), then attach to an empty drive.
FloppyDevice* deviceOpen(uint8_t drive, const std::string& option, std::string& message);
void deviceAttachOpened(uint8_t drive, FloppyDevice* device);
void deviceDetach(uint8_t drive);
FloppyDevice* deviceAttached(uint8_t drive);
void devicesPowerOn();
void devicesPowerOff();
// An insert-disk prompt for the drive: a double may act as the person at the drive.
void devicePrompted(uint8_t drive);

// The controller's side.
void deviceNoteWrite(Diskette& disk, int cylinder, int head, int sector);
DeviceAnswer deviceFlushWrites(Diskette& disk);
DeviceAnswer deviceFormatTrack(Diskette& disk, int cylinder, int head, Track& laid, uint8_t fill);
inline uint64_t deviceBusyUntil(const Diskette* disk) {
    return disk && disk->device ? disk->device->busyUntil : 0;
}
