// Real drives as the virtual A: and B:: opening a block device safely (never a disk by a typo),
// choosing its kind, attaching it to a virtual drive, polling it for its medium, and the cache
// of the medium's tracks that the controller and DOS read.
//
// While a drive is attached, the diskette in the virtual drive mirrors the drive's medium: a
// medium that comes in is a new Diskette put into the drive, one that goes out is taken out,
// so that the controller's disk-change line, its index pulses and DOS's change count behave as
// with images. A pass lasts as long as the drive takes: every operation's time is charged to
// the virtual clock, and with a drive on the host the clock does not run ahead of the wall.
#include "pc/floppy/backend.h"
#include "pc/core/core.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

FloppyDevice* (*DeviceOpenHook)(const std::string& path, bool force,
                                std::string& message) = nullptr;

// How often an attached drive is asked about its medium: a diskette put in is seen within a
// quarter of a second, as a person expects.
constexpr uint64_t DevicePollInterval = 250'000'000;

static FloppyDevice* Attached[2];
static EventId PollEvents[2] = {-1, -1};
// Where the virtual clock and the host's clock stood when the drive was attached.
static uint64_t PaceVirtual[2], PaceWall[2];

void autoloaderForget(Diskette* diskette);
void autoloaderDrivePut(uint8_t drive);

// --- layouts ---------------------------------------------------------------------------------

bool standardGeometry(const RawGeometry* g) {
    return g && g->heads == 2 &&
           (g->sectors == 9 || g->sectors == 15 || g->sectors == 18 || g->sectors == 36);
}

const RawGeometry* geometryOfBytes(uint64_t bytes) {
    for (const RawGeometry& g : RawGeometries)
        if (g.bytes == bytes) return &g;
    return nullptr;
}

void standardTrack(const RawGeometry& g, int cylinder, int head, Track& track) {
    formatStandardTrack(track, uint8_t(cylinder), uint8_t(head), g.sectors, g.rateKbps, g.rpm,
                        g.gap3);
}

// The laid track's bit cells are those of the layout: the same rate at the same speed, or a
// 40-track layout (written at 250 kbit/s, 300 rpm) laid at 300 kbit/s in a 360 rpm drive.
static bool rateOfLayout(const Track& laid, const RawGeometry& g) {
    if (laid.rateKbps == g.rateKbps && laid.rpm == g.rpm) return true;
    return g.cylinders <= 42 && uint32_t(laid.rateKbps) * g.rpm == uint32_t(g.rateKbps) * laid.rpm;
}

const RawGeometry* layoutOffered(const FloppyDevice& device, int cylinder, int head,
                                 const Track& laid) {
    size_t n = laid.sectors.size();
    if (!laid.formatted || !laid.mfm || n == 0) return nullptr;
    uint8_t first = laid.sectors[0].r;
    if (first < 1 || first > n) return nullptr;
    for (size_t i = 0; i < n; i++) {
        const SectorRecord& s = laid.sectors[i];
        if (s.n != 2 || s.c != cylinder || s.h != head || s.dataCrcError) return nullptr;
        // in order from the first sector, round to sector 1 after the last
        if (s.r != uint8_t((first - 1 + i) % n + 1)) return nullptr;
    }
    const RawGeometry* found = nullptr;
    for (const RawGeometry* g : device.offered) {
        if (!standardGeometry(g) || g->sectors != n || cylinder >= g->cylinders ||
            head >= g->heads || !rateOfLayout(laid, *g))
            continue;
        if (g == device.geometry) return g; // the medium's own layout first
        if (!found) found = g;
    }
    return found;
}

// --- time -------------------------------------------------------------------------------------

static uint64_t wallNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000ull + uint64_t(t.tv_nsec);
}

// The drive's time for what it was just given runs from now, or from when it finishes what it
// had before.
static void charge(FloppyDevice& device) {
    uint64_t now = pcNow();
    if (device.busyUntil < now) device.busyUntil = now;
    device.busyUntil += device.lastOpNs;
    device.lastOpNs = 0;
}

// With a drive on the host, virtual time may not run ahead of the wall clock (headless runs
// jump from event to event): the host waits until the drive's time has come.
static void pace(uint8_t drive) {
    FloppyDevice* device = Attached[drive];
    if (!device || !device->realTime || !device->ops->removable) return;
    uint64_t virtualSpan = pcNow() - PaceVirtual[drive];
    virtualSpan -= std::min(virtualSpan, device->paceExcusedNs);
    uint64_t wallSpan = wallNs() - PaceWall[drive];
    if (virtualSpan <= wallSpan) return;
    uint64_t ahead = virtualSpan - wallSpan;
    if (ahead > DevicePollInterval) ahead = DevicePollInterval;
    timespec t = {time_t(ahead / 1'000'000'000ull), long(ahead % 1'000'000'000ull)};
    nanosleep(&t, nullptr);
}

// --- the real transports ----------------------------------------------------------------------

static int realRead(void* context, uint64_t offset, uint8_t* data, uint32_t bytes, uint64_t& ns) {
    FloppyDevice& device = *static_cast<FloppyDevice*>(context);
    uint64_t start = wallNs();
    int error = 0;
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t n = pread(device.fd, data + done, bytes - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += uint32_t(n);
    }
    ns = wallNs() - start;
    return error;
}

static int realWrite(void* context, uint64_t offset, const uint8_t* data, uint32_t bytes,
                     uint64_t& ns) {
    FloppyDevice& device = *static_cast<FloppyDevice*>(context);
    uint64_t start = wallNs();
    int error = 0;
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t n = pwrite(device.fd, data + done, bytes - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += uint32_t(n);
    }
    // on the medium before the command ends, so that an error reaches the program
    if (!error && fdatasync(device.fd) != 0) error = errno;
    ns = wallNs() - start;
    return error;
}

static ScsiStatus realScsi(void* context, const uint8_t* cdb, uint8_t cdbLength,
                           ScsiDirection direction, uint8_t* data, uint32_t length, uint8_t* sense,
                           uint32_t& senseLength, uint64_t& ns) {
    FloppyDevice& device = *static_cast<FloppyDevice*>(context);
    sg_io_hdr_t io;
    memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmd_len = cdbLength;
    io.cmdp = const_cast<uint8_t*>(cdb);
    io.dxfer_direction = direction == ScsiFromDevice ? SG_DXFER_FROM_DEV
                         : direction == ScsiToDevice ? SG_DXFER_TO_DEV
                                                     : SG_DXFER_NONE;
    io.dxferp = data;
    io.dxfer_len = length;
    io.sbp = sense;
    io.mx_sb_len = uint8_t(senseLength > 255 ? 255 : senseLength);
    // a format of a track takes a few revolutions; a drive that spins up and retries, more
    io.timeout = cdb[0] == 0x04 ? 120000 : 30000;
    uint64_t start = wallNs();
    int r = ioctl(device.fd, SG_IO, &io);
    ns = wallNs() - start;
    senseLength = 0;
    if (r != 0 || io.host_status != 0 || (io.driver_status & ~0x08) != 0) return ScsiLost;
    if (io.status == 0) return ScsiGood;
    if ((io.status & 0x7E) == 0x02) { // CHECK CONDITION
        senseLength = io.sb_len_wr;
        return ScsiCheckCondition;
    }
    return ScsiLost;
}

static int realIoctl(void* context, unsigned long request, void* argument, uint64_t& ns) {
    FloppyDevice& device = *static_cast<FloppyDevice*>(context);
    uint64_t start = wallNs();
    int r = ioctl(device.fd, request, argument);
    ns = wallNs() - start;
    return r == 0 ? 0 : errno;
}

void realTransports(FloppyDevice& device) {
    device.block = {&device, realRead, realWrite};
    device.scsi = {&device, realScsi};
    device.ioctls = {&device, realIoctl};
}

// --- opening ----------------------------------------------------------------------------------

// "PATH", "PATH:ro", "PATH:force", "PATH:ro:force" (either order).
static void parseDeviceOption(const std::string& option, std::string& path, bool& readOnly,
                              bool& force) {
    path = option;
    readOnly = force = false;
    for (;;) {
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ":ro") == 0) {
            readOnly = true;
            path.resize(path.size() - 3);
        } else if (path.size() > 6 && path.compare(path.size() - 6, 6, ":force") == 0) {
            force = true;
            path.resize(path.size() - 6);
        } else {
            return;
        }
    }
}

bool deviceNamed(const std::string& option) {
    if (option.compare(0, 3, "gw:") == 0) return true; // a Greaseweazle's drive
    if (option.find(":new=") != std::string::npos) return false; // a new image file
    std::string path;
    bool readOnly, force;
    parseDeviceOption(option, path, readOnly, force);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISBLK(st.st_mode);
    // a drive not plugged in is still a drive (and says so when it cannot be opened)
    return path.compare(0, 5, "/dev/") == 0;
}

static std::string majorMinor(dev_t dev) {
    return std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

static std::string firstLine(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

static bool dirHasEntries(const std::string& path, std::string& first) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        first = e->d_name;
        any = true;
        break;
    }
    closedir(dir);
    return any;
}

// Whether the device, or a partition of it, is mounted or held by another device (a device
// mapper, a RAID set); what uses it goes into why.
static bool deviceInUse(dev_t dev, std::string& why) {
    std::string sys = "/sys/dev/block/" + majorMinor(dev);
    std::vector<std::string> ids = {majorMinor(dev)};
    std::vector<std::string> dirs = {sys};
    DIR* dir = opendir(sys.c_str());
    if (dir) {
        while (dirent* e = readdir(dir)) {
            std::string sub = sys + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] == '.' || stat((sub + "/partition").c_str(), &st) != 0) continue;
            std::string id = firstLine(sub + "/dev");
            if (!id.empty()) ids.push_back(id);
            dirs.push_back(sub);
        }
        closedir(dir);
    }
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        // id parent major:minor root mount-point ...
        char id[32], where[4096];
        int a, b;
        if (sscanf(line.c_str(), "%d %d %31s %*s %4095s", &a, &b, id, where) != 4) continue;
        for (const std::string& mine : ids)
            if (mine == id) {
                why = std::string("mounted at ") + where;
                return true;
            }
    }
    for (const std::string& d : dirs) {
        std::string holder;
        if (dirHasEntries(d + "/holders", holder)) {
            why = "in use by " + holder;
            return true;
        }
    }
    return false;
}

static FloppyDevice* openRealDevice(const std::string& path, bool readOnly, bool force,
                                    DriveKind virtualKind, std::string& message) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        message = path + ": " + strerror(errno);
        return nullptr;
    }
    if (!S_ISBLK(st.st_mode)) {
        message = path + ": not a block device";
        return nullptr;
    }
    std::string why;
    if (!force && deviceInUse(st.st_rdev, why)) {
        message =
            path + ": " + why + "; refused (name it " + path + ":force to use it all the same)";
        return nullptr;
    }
    int flags = O_EXCL | O_NONBLOCK | O_CLOEXEC;
    bool asked = readOnly; // ":ro"
    int fd = readOnly ? -1 : open(path.c_str(), O_RDWR | flags);
    bool opened = fd >= 0;
    bool tabAtOpen = false; // a USB drive refuses to open for writing while the tab is set
    if (!opened && (readOnly || errno == EROFS || errno == EACCES)) {
        tabAtOpen = !readOnly;
        fd = open(path.c_str(), O_RDONLY | flags);
        readOnly = true;
    }
    if (fd < 0) {
        int e = errno;
        message = path + ": " +
                  (e == EBUSY ? std::string("in use (mounted, or opened by another program)")
                              : std::string(strerror(e)));
        return nullptr;
    }
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
    if (!force && bytes > LargestDisketteBytes) {
        close(fd);
        message = path + ": " + std::to_string(bytes) +
                  " bytes is larger than any diskette; refused (name it " + path +
                  ":force to use it all the same)";
        return nullptr;
    }
    int ro = 0;
    if (ioctl(fd, BLKROGET, &ro) == 0 && ro) readOnly = true;
    FloppyDevice* device = new FloppyDevice();
    device->path = path;
    device->fd = fd;
    device->readOnly = readOnly;
    device->sizeBytes = bytes;
    realTransports(*device);
    bool started;
    if (major(st.st_rdev) == 2) { // the floppy driver's own devices
        started = driverDeviceStart(*device, why);
    } else {
        // A USB floppy answers UFI's commands; anything else is read and written as blocks.
        started = ufiDeviceStart(*device, why);
        if (!started) started = blockDeviceStart(*device, virtualKind, why);
    }
    if (!started) {
        close(fd);
        delete device;
        message = path + ": " + why;
        return nullptr;
    }
    if (device->ops->removable) {
        // The tab is the medium's, which the drive reports for each diskette: only ":ro" holds
        // for the drive; opened for reading because of the diskette inside, it is opened for
        // writing again when another diskette comes.
        device->readOnly = asked;
        device->reopenForWriting = tabAtOpen || (ro && !asked);
    }
    return device;
}

// A drive opened for reading only because of the diskette that was in it: once another one
// is in, for writing again (where that fails, for reading as before).
static void reopenForWriting(FloppyDevice& device) {
    if (!device.reopenForWriting || device.fd < 0) return;
    int flags = O_EXCL | O_NONBLOCK | O_CLOEXEC;
    close(device.fd); // the exclusive hold goes with it, for a moment
    device.fd = open(device.path.c_str(), O_RDWR | flags);
    if (device.fd >= 0)
        device.reopenForWriting = false;
    else
        device.fd = open(device.path.c_str(), O_RDONLY | flags);
}

// --- the medium in the virtual drive ----------------------------------------------------------

static Diskette* newMirror(FloppyDevice& device, uint8_t drive) {
    Diskette* d = new Diskette();
    d->path = device.path;
    d->device = &device;
    d->deviceMedium = device.mediumCount;
    d->writeProtected = device.medium.writeProtected || device.readOnly;
    d->fileOurs = false;
    d->wideTracks = device.geometry && device.geometry->cylinders <= 42 &&
                    Machine.driveKind[drive] == Drive1200K;
    return d;
}

static void removeMirror(uint8_t drive) {
    Diskette* in = DriveDiskette[drive];
    if (!in || !in->device) return;
    in->device->pending.clear();
    driveEject(drive);
    autoloaderForget(in);
    delete in;
}

static void pollDrive(uint8_t drive) {
    FloppyDevice* device = Attached[drive];
    if (!device) return;
    MediumState state;
    bool answers = device->ops->poll(*device, state);
    charge(*device);
    if (!answers) state = MediumState();
    if (device->readOnly) state.writeProtected = true;
    bool newMedium = state.changed || state.present != device->medium.present;
    if (newMedium) device->mediumCount++;
    if (newMedium && state.present && device->realTime) reopenForWriting(*device);
    device->medium = state;
    Diskette* in = DriveDiskette[drive];
    bool ours = in && in->device == device;
    if (ours && in->deviceMedium != device->mediumCount) {
        removeMirror(drive); // the medium it mirrored is gone
        in = nullptr;
        ours = false;
        newMedium = true;
    }
    if (ours) {
        in->writeProtected = state.writeProtected;
    } else if (!in && newMedium && state.present) {
        Diskette* d = newMirror(*device, drive);
        if (driveInsert(drive, d))
            autoloaderDrivePut(drive);
        else
            delete d;
    }
}

static void pollEvent(int drive) {
    if (!Attached[drive]) return;
    pace(uint8_t(drive));
    pollDrive(uint8_t(drive));
    pcEventSchedule(PollEvents[drive], pcNow() + DevicePollInterval);
}

FloppyDevice* deviceOpen(uint8_t drive, const std::string& option, std::string& message) {
    if (drive > 1) {
        message = "no such drive";
        return nullptr;
    }
    std::string path;
    bool readOnly, force;
    parseDeviceOption(option, path, readOnly, force);
    // The same device again for its drive is let go first (it is held exclusively); the other
    // drive's is refused.
    for (uint8_t d = 0; d < 2; d++) {
        if (!Attached[d] || Attached[d]->path != path) continue;
        if (d != drive) {
            message = path + ": already drive " + char('A' + d) + ":";
            return nullptr;
        }
        deviceDetach(d);
    }
    FloppyDevice* device = nullptr;
    message.clear();
    if (DeviceOpenHook) device = DeviceOpenHook(path, force, message);
    if (!device && !message.empty()) return nullptr;
    if (!device && path.compare(0, 3, "gw:") == 0)
        device = gwDeviceOpen(drive, path.substr(3), message);
    else if (!device)
        device = openRealDevice(path, readOnly, force, Machine.driveKind[drive], message);
    if (device && readOnly) device->readOnly = true;
    return device;
}

bool deviceAttach(uint8_t drive, const std::string& option, std::string& message) {
    FloppyDevice* device = deviceOpen(drive, option, message);
    if (!device) return false;
    deviceAttachOpened(drive, device);
    return true;
}

void deviceAttachOpened(uint8_t drive, FloppyDevice* device) {
    deviceDetach(drive);
    Attached[drive] = device;
    PaceVirtual[drive] = pcNow();
    PaceWall[drive] = wallNs();
    // The medium inside at the start is the drive's first: it goes in as the drive's diskette.
    device->medium = MediumState();
    pollDrive(drive);
    pcEventSchedule(PollEvents[drive], pcNow() + DevicePollInterval);
}

void deviceDetach(uint8_t drive) {
    if (drive > 1 || !Attached[drive]) return;
    FloppyDevice* device = Attached[drive];
    pcEventCancel(PollEvents[drive]);
    removeMirror(drive);
    Attached[drive] = nullptr;
    if (device->ops && device->ops->close) device->ops->close(*device);
    if (device->fd >= 0) {
        // what the run wrote past the block layer (SCSI commands, track formats) is not hidden
        // from the next reader by the blocks the kernel kept
        ioctl(device->fd, BLKFLSBUF, 0);
        close(device->fd);
    }
    delete device;
}

bool deviceDriveKind(const std::string& option, DriveKind& kind) {
    std::string path, message;
    bool readOnly, force;
    parseDeviceOption(option, path, readOnly, force);
    if (path.compare(0, 3, "gw:") == 0) return false; // the board cannot tell its drive's kind
    FloppyDevice* device = DeviceOpenHook ? DeviceOpenHook(path, force, message) : nullptr;
    if (!device && message.empty()) device = openRealDevice(path, true, force, Drive1440K, message);
    if (!device) return false;
    bool known = true;
    if (device->ops == &DriverDeviceOps) {
        switch (device->cmosType) {
        case 1: kind = Drive360K; break;
        case 2: kind = Drive1200K; break;
        case 3: kind = Drive720K; break;
        case 4: kind = Drive1440K; break;
        default: kind = Drive2880K; break;
        }
    } else if (device->ops == &UfiDeviceOps) {
        kind = Drive1440K;
        for (const RawGeometry* g : device->offered)
            if (g->sectors == 36) kind = Drive2880K;
    } else {
        known = false; // a block device reads in whatever drive it is given
    }
    if (device->fd >= 0) close(device->fd);
    delete device;
    return known;
}

FloppyDevice* deviceAttached(uint8_t drive) {
    return drive < 2 ? Attached[drive] : nullptr;
}

const char* driveDeviceKind(uint8_t drive) {
    FloppyDevice* device = deviceAttached(drive);
    return device ? device->ops->kindName : nullptr;
}

const char* driveDevicePath(uint8_t drive) {
    FloppyDevice* device = deviceAttached(drive);
    return device ? device->path.c_str() : nullptr;
}

void devicePrompted(uint8_t drive) {
    FloppyDevice* device = deviceAttached(drive);
    if (device && device->atPrompt) device->atPrompt(*device);
}

void devicesPowerOn() {
    for (int d = 0; d < 2; d++) {
        // a machine powered on again (the tests) starts with no drive attached
        Attached[d] = nullptr;
        PollEvents[d] = pcEventCreate(pollEvent, d, d ? "drive poll B:" : "drive poll A:");
    }
}

void devicesPowerOff() {
    for (uint8_t d = 0; d < 2; d++)
        deviceDetach(d);
}

// --- the cache and the controller's writes and formats ----------------------------------------

void deviceLoadTrack(Diskette& disk, int cylinder, int head) {
    disk.deviceLoaded[cylinder][head] = DeviceTrackLoaded;
    Track& t = disk.tracks[cylinder][head];
    t = Track();
    FloppyDevice* device = disk.device;
    if (!device || disk.deviceMedium != device->mediumCount || !device->medium.present) return;
    device->ops->readTrack(*device, cylinder, head, t);
    charge(*device);
}

void deviceNoteWrite(Diskette& disk, int cylinder, int head, int sector) {
    if (disk.device && cylinder >= 0) disk.device->pending.push_back({cylinder, head, sector});
}

DeviceAnswer deviceFlushWrites(Diskette& disk) {
    FloppyDevice* device = disk.device;
    if (!device || device->pending.empty()) return DeviceDone;
    DeviceAnswer result = DeviceDone;
    if (disk.deviceMedium != device->mediumCount) result = DeviceNoMedium;
    std::vector<FloppyDevice::PendingWrite> pending;
    pending.swap(device->pending);
    size_t i = 0;
    while (result == DeviceDone && i < pending.size()) {
        int c = pending[i].cylinder, h = pending[i].head;
        std::vector<int> which;
        for (; i < pending.size() && pending[i].cylinder == c && pending[i].head == h; i++)
            which.push_back(pending[i].sector);
        DeviceAnswer a = device->readOnly
                             ? DeviceWriteProtected
                             : device->ops->writeSectors(*device, c, h, disk.tracks[c][h], which);
        charge(*device);
        if (a != DeviceDone) {
            // what the medium holds now is the drive's to say: read the track again
            disk.deviceLoaded[c][h] = DeviceTrackNotLoaded;
            result = a;
        } else {
            // a read that follows (a verification) reads what the drive wrote
            disk.deviceLoaded[c][h] = DeviceTrackWritten;
        }
    }
    return result;
}

DeviceAnswer deviceFormatTrack(Diskette& disk, int cylinder, int head, Track& laid, uint8_t fill) {
    FloppyDevice* device = disk.device;
    if (!device) return DeviceDone;
    if (disk.deviceMedium != device->mediumCount || !device->medium.present) return DeviceNoMedium;
    if (device->readOnly || device->medium.writeProtected) return DeviceWriteProtected;
    const RawGeometry* before = device->geometry;
    bool reread = false;
    DeviceAnswer a = device->ops->formatTrack(*device, cylinder, head, laid, fill, reread);
    charge(*device);
    if (a != DeviceDone) {
        // nothing was laid: the track stays what the controller makes of a track it could not
        // write, until another medium comes
        disk.deviceLoaded[cylinder][head] = DeviceTrackLoaded;
        return a;
    }
    if (device->geometry != before) {
        // The medium has another layout now: every other track is read afresh.
        for (auto& c : disk.deviceLoaded)
            for (uint8_t& h : c)
                h = DeviceTrackNotLoaded;
    }
    disk.deviceLoaded[cylinder][head] = reread ? DeviceTrackNotLoaded : DeviceTrackLoaded;
    return a;
}
