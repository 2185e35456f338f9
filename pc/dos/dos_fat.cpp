// DOS on drives A: and B:: the FAT12 volume on the diskette in the drive, read from its tracks'
// sector records by cylinder, head and sector number. DOS keeps the boot sector's parameters
// and the FAT once it has read them; it reads them afresh when the drive parameter block's
// access flag is FFh or the diskette has changed. Files are listed, read, renamed, deleted and
// given attributes; new data is not written onto the diskettes. A damaged FAT (a chain that
// loops or leaves the disk) ends a walk with an error, never a hang; a directory whose chain
// comes back on itself ends where it would repeat. A file's long-name entries go with it when
// it is deleted or renamed, as Windows does it.
#include "pc/floppy/floppy.h"
#include "pc/dos/dos_internal.h"
#include "pc/core/core.h"

#include <cstring>

struct FatVolume {
    bool valid = false;
    Diskette* diskette = nullptr;
    uint32_t changeCount = 0;
    uint16_t bytesPerSector = 512, reserved = 1, rootEntries = 0, sectorsPerFat = 0;
    uint16_t sectorsPerTrack = 0, heads = 0;
    uint8_t sectorsPerCluster = 1, fats = 2, media = 0;
    uint32_t totalSectors = 0, rootStart = 0, rootSectors = 0, dataStart = 0;
    uint16_t clusters = 0; // data clusters 2 .. clusters + 1
    uint8_t boot[512];
    std::vector<uint8_t> fat;
};

static FatVolume Volumes[2];

// Counts every change of what DOS knows of a FAT, so that what was worked out from one is
// known to be stale.
static uint32_t FatGeneration = 0;

// The sectors DOS holds in its buffers: reading them again costs no disk time.
static const int BufferCount = 16;
static uint32_t Buffered[2][BufferCount];
static int BufferedCount[2];
static bool CallTouchedDisk = false;

static void startCall() {
    CallTouchedDisk = false;
}

static void charge(uint8_t drive, uint32_t lba) {
    for (int i = 0; i < BufferedCount[drive]; i++)
        if (Buffered[drive][i] == lba) return;
    if (!CallTouchedDisk) dosSpend(Profile::DisketteDosAccess);
    CallTouchedDisk = true;
    dosSpend(Profile::DisketteDosSector);
    if (BufferedCount[drive] < BufferCount)
        Buffered[drive][BufferedCount[drive]++] = lba;
    else {
        memmove(&Buffered[drive][0], &Buffered[drive][1], sizeof(uint32_t) * (BufferCount - 1));
        Buffered[drive][BufferCount - 1] = lba;
    }
}

// --- the drives' standard formats -------------------------------------------------------------

struct StandardFormat {
    uint8_t deviceType;
    uint16_t cylinders;
    uint16_t rpm;
    uint8_t spc;
    uint16_t rootEntries, totalSectors;
    uint8_t media;
    uint16_t sectorsPerFat, sectorsPerTrack;
};

static const StandardFormat* standardFormat(uint8_t drive) {
    static const StandardFormat f360 = {0, 40, 300, 2, 112, 720, 0xFD, 2, 9};
    static const StandardFormat f1200 = {1, 80, 360, 1, 224, 2400, 0xF9, 7, 15};
    static const StandardFormat f720 = {2, 80, 300, 2, 112, 1440, 0xF9, 3, 9};
    static const StandardFormat f1440 = {7, 80, 300, 1, 224, 2880, 0xF0, 9, 18};
    static const StandardFormat f2880 = {9, 80, 300, 2, 240, 5760, 0xF0, 9, 36};
    switch (Machine.driveKind[drive]) {
    case Drive360K: return &f360;
    case Drive1200K: return &f1200;
    case Drive720K: return &f720;
    case Drive2880K: return &f2880;
    default: return &f1440;
    }
}

// Whether the drive reads a track: MFM at a data rate it knows, as it turns.
static bool readable(uint8_t drive, const Track& t) {
    if (!t.formatted || !t.mfm || t.rpm == 0) return false;
    uint32_t rate = uint32_t(t.rateKbps) * standardFormat(drive)->rpm / t.rpm;
    switch (Machine.driveKind[drive]) {
    case Drive360K:
    case Drive720K: return rate == 250;
    case Drive1200K: return rate == 300 || rate == 500;
    case Drive1440K: return rate == 250 || rate == 500;
    case Drive2880K: return rate == 250 || rate == 500 || rate == 1000;
    default: return false;
    }
}

// --- sectors ----------------------------------------------------------------------------------

static SectorRecord* findRecord(uint8_t drive, Diskette* d, uint8_t c, uint8_t h, uint8_t r,
                                uint16_t& error) {
    if (c >= DisketteMaxCylinders || h > 1) {
        error = DosSectorNotFound;
        return nullptr;
    }
    Track& t = disketteTrack(*d, c, h); // a real drive's track is read when first asked for
    if (!readable(drive, t)) {
        error = DosSectorNotFound;
        return nullptr;
    }
    for (SectorRecord& s : t.sectors) {
        if (s.c != c || s.h != h || s.r != r || s.idCrcError) continue;
        if (s.noData || s.n != 2 || s.data.size() < 512) break;
        if (s.dataCrcError) {
            error = DosCrcError;
            return nullptr;
        }
        error = DosOk;
        return &s;
    }
    error = DosSectorNotFound;
    return nullptr;
}

static SectorRecord* sectorAt(uint8_t drive, uint32_t lba, uint16_t& error) {
    const FatVolume& v = Volumes[drive];
    uint32_t perCylinder = uint32_t(v.sectorsPerTrack) * v.heads;
    uint32_t c = lba / perCylinder;
    uint32_t h = lba / v.sectorsPerTrack % v.heads;
    uint32_t r = lba % v.sectorsPerTrack + 1;
    if (c > 255) {
        error = DosSectorNotFound;
        return nullptr;
    }
    return findRecord(drive, v.diskette, uint8_t(c), uint8_t(h), uint8_t(r), error);
}

static uint16_t readSector(uint8_t drive, uint32_t lba, uint8_t* out) {
    uint16_t e;
    SectorRecord* s = sectorAt(drive, lba, e);
    charge(drive, lba);
    if (!s) return e;
    memcpy(out, s->data.data(), 512);
    return DosOk;
}

// --- the volume -------------------------------------------------------------------------------

static uint8_t* dpb(uint8_t drive) {
    return pcMemory(DosDataSegment, uint16_t(DosDpbOffset + drive * DosDpbSize));
}

static uint16_t word(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

static void writeDpb(uint8_t drive, uint8_t accessFlag) {
    uint8_t* p = dpb(drive);
    memset(p, 0, DosDpbSize);
    const FatVolume& v = Volumes[drive];
    const StandardFormat* f = standardFormat(drive);
    uint8_t spc = v.valid ? v.sectorsPerCluster : f->spc;
    uint16_t reserved = v.valid ? v.reserved : 1;
    uint8_t fats = v.valid ? v.fats : 2;
    uint16_t root = v.valid ? v.rootEntries : f->rootEntries;
    uint16_t spf = v.valid ? v.sectorsPerFat : f->sectorsPerFat;
    uint32_t rootStart = reserved + uint32_t(fats) * spf;
    uint32_t dataStart = rootStart + (uint32_t(root) * 32 + 511) / 512;
    uint32_t total = v.valid ? v.totalSectors : f->totalSectors;
    uint16_t clusters = v.valid ? v.clusters : uint16_t((total - dataStart) / spc);
    p[0x00] = drive;
    p[0x01] = drive;
    putWord(p + 0x02, 512);
    p[0x04] = uint8_t(spc - 1);
    uint8_t shift = 0;
    while ((1u << shift) < spc)
        shift++;
    p[0x05] = shift;
    putWord(p + 0x06, reserved);
    p[0x08] = fats;
    putWord(p + 0x09, root);
    putWord(p + 0x0B, uint16_t(dataStart));
    putWord(p + 0x0D, uint16_t(clusters + 1));
    putWord(p + 0x0F, spf);
    putWord(p + 0x11, uint16_t(rootStart));
    putWord(p + 0x13, 0x0220); // the diskette driver's header in DOS's data
    putWord(p + 0x15, DosDataSegment);
    p[0x17] = v.valid ? v.media : f->media;
    p[0x18] = accessFlag;
    if (drive == 0) {
        putWord(p + 0x19, uint16_t(DosDpbOffset + DosDpbSize));
        putWord(p + 0x1B, DosDataSegment);
    } else {
        putWord(p + 0x19, 0xFFFF);
        putWord(p + 0x1B, 0xFFFF);
    }
    putWord(p + 0x1D, 2);
    putWord(p + 0x1F, 0xFFFF); // free clusters not counted yet
}

void fatWriteDpb(uint8_t drive) {
    writeDpb(drive, 0xFF);
}

void fatFlushBuffers() {
    BufferedCount[0] = BufferedCount[1] = 0;
}

void fatReset() {
    for (auto& v : Volumes)
        v = FatVolume();
    BufferedCount[0] = BufferedCount[1] = 0;
    FatGeneration++;
}

static uint16_t fatEntry(const FatVolume& v, uint32_t n) {
    uint32_t at = n * 3 / 2;
    if (at + 1 >= v.fat.size()) return 0xFF7;
    uint16_t pair = uint16_t(v.fat[at] | v.fat[at + 1] << 8);
    return n & 1 ? uint16_t(pair >> 4) : uint16_t(pair & 0xFFF);
}

static void setFatEntry(FatVolume& v, uint32_t n, uint16_t value) {
    FatGeneration++;
    uint32_t at = n * 3 / 2;
    if (at + 1 >= v.fat.size()) return;
    if (n & 1) {
        v.fat[at] = uint8_t((v.fat[at] & 0x0F) | (value << 4));
        v.fat[at + 1] = uint8_t(value >> 4);
    } else {
        v.fat[at] = uint8_t(value);
        v.fat[at + 1] = uint8_t((v.fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

static bool inRange(const FatVolume& v, uint32_t cluster) {
    return cluster >= 2 && cluster <= uint32_t(v.clusters) + 1;
}

// Moves a position in a cluster chain (cluster, and its ordinal from the chain's start) to the
// ordinal-th cluster, from where it stands or from the start. A chain that ends first gives
// atEnd; one that leaves the disk or runs longer than the disk has clusters (a loop) gives
// invalid data, so a damaged FAT never keeps the walk going.
static uint16_t walkChain(const FatVolume& v, uint16_t start, uint16_t& cluster, uint16_t& at,
                          uint32_t ordinal, uint16_t atEnd) {
    if (!inRange(v, start)) return DosInvalidData;
    if (!inRange(v, cluster) || ordinal < at) {
        cluster = start;
        at = 0;
    }
    while (at < ordinal) {
        uint16_t next = fatEntry(v, cluster);
        if (next >= 0xFF8) return atEnd;
        if (!inRange(v, next) || at + 1u >= v.clusters) return DosInvalidData;
        cluster = next;
        at++;
    }
    return DosOk;
}

// Takes the boot sector's parameter block, or refuses a disk DOS could not use.
static bool takeParameters(FatVolume& v, const uint8_t* b) {
    v.bytesPerSector = word(b + 0x0B);
    v.sectorsPerCluster = b[0x0D];
    v.reserved = word(b + 0x0E);
    v.fats = b[0x10];
    v.rootEntries = word(b + 0x11);
    v.totalSectors = word(b + 0x13);
    if (v.totalSectors == 0)
        v.totalSectors = uint32_t(word(b + 0x20)) | uint32_t(word(b + 0x22)) << 16;
    v.media = b[0x15];
    v.sectorsPerFat = word(b + 0x16);
    v.sectorsPerTrack = word(b + 0x18);
    v.heads = word(b + 0x1A);
    uint8_t spc = v.sectorsPerCluster;
    if (v.bytesPerSector != 512 || spc == 0 || (spc & (spc - 1)) != 0) return false;
    if (v.reserved == 0 || v.fats == 0 || v.fats > 4 || v.rootEntries == 0) return false;
    if (v.sectorsPerFat == 0 || v.sectorsPerTrack == 0 || v.sectorsPerTrack > 63) return false;
    if (v.heads == 0 || v.heads > 2) return false;
    v.rootStart = v.reserved + uint32_t(v.fats) * v.sectorsPerFat;
    v.rootSectors = (uint32_t(v.rootEntries) * 32 + 511) / 512;
    v.dataStart = v.rootStart + v.rootSectors;
    if (v.dataStart >= v.totalSectors) return false;
    uint32_t clusters = (v.totalSectors - v.dataStart) / spc;
    if (clusters == 0 || clusters >= 4085) return false; // FAT12 only
    if ((clusters + 2) * 3 / 2 + 1 > uint32_t(v.sectorsPerFat) * 512) return false;
    v.clusters = uint16_t(clusters);
    return true;
}

// Makes sure DOS knows the diskette in the drive: reads its boot sector and FAT when the access
// flag asks for it or the diskette changed.
static uint16_t mount(uint8_t drive) {
    if (drive > 1 || DosDrives[drive].kind != DosDriveDiskette) return DosInvalidDrive;
    FatVolume& v = Volumes[drive];
    Diskette* d = DriveDiskette[drive];
    if (!d) {
        v.valid = false;
        v.diskette = nullptr;
        return DosNotReady;
    }
    bool same = v.diskette == d && v.changeCount == DriveChangeCount[drive];
    if (v.valid && same && dpb(drive)[0x18] != 0xFF) return DosOk;
    v.valid = false;
    v.diskette = d;
    v.changeCount = DriveChangeCount[drive];
    BufferedCount[drive] = 0;
    if (!same) DosDrives[drive].cwd.clear(); // a new diskette starts at its root
    uint16_t e;
    SectorRecord* boot = findRecord(drive, d, 0, 0, 1, e);
    charge(drive, 0);
    if (!boot) return e == DosCrcError ? e : DosGeneralFailure;
    memcpy(v.boot, boot->data.data(), 512);
    if (!takeParameters(v, v.boot)) return DosGeneralFailure;
    // the first FAT; the next copy when a sector of it cannot be read
    v.fat.assign(uint32_t(v.sectorsPerFat) * 512, 0);
    uint16_t last = DosOk;
    for (uint8_t copy = 0; copy < v.fats; copy++) {
        last = DosOk;
        for (uint16_t s = 0; s < v.sectorsPerFat && !last; s++)
            last = readSector(drive, v.reserved + uint32_t(copy) * v.sectorsPerFat + s,
                              v.fat.data() + uint32_t(s) * 512);
        if (!last) break;
    }
    if (last) return last;
    v.valid = true;
    FatGeneration++;
    writeDpb(drive, 0x00);
    return DosOk;
}

// --- directories ------------------------------------------------------------------------------

struct DirCursor {
    uint16_t start;   // the directory's first cluster; 0 for the root
    uint16_t cluster; // the cluster reached and its place in the chain
    uint16_t ordinal;
};

// The most entries a directory shows: the search keeps the next entry's number in 16 bits.
constexpr uint32_t DirMaxEntries = 0xFFFF;

// How far a directory's chain goes before it comes back on itself (each cluster once), and
// whether it then leaves the disk rather than ending or looping. The answer for the last
// directory asked about is kept until the FAT changes.
struct DirChain {
    uint32_t generation = 0;
    uint8_t drive = 0;
    uint16_t start = 0;
    uint16_t length = 0;
    bool leaves = false;
};
static DirChain LastDirChain;

static const DirChain& dirChain(uint8_t drive, uint16_t start) {
    DirChain& k = LastDirChain;
    if (k.generation == FatGeneration && k.drive == drive && k.start == start) return k;
    const FatVolume& v = Volumes[drive];
    static uint8_t seen[(4096 + 7) / 8];
    memset(seen, 0, sizeof seen);
    k = DirChain{FatGeneration, drive, start, 0, false};
    uint32_t c = start;
    for (;;) {
        if (!inRange(v, c)) {
            k.leaves = true;
            break;
        }
        if (seen[c / 8] & (1 << (c % 8))) break; // back on itself: the directory ends here
        seen[c / 8] |= uint8_t(1 << (c % 8));
        k.length++;
        uint16_t next = fatEntry(v, c);
        if (next >= 0xFF8) break;
        c = next;
    }
    return k;
}

// Entry `index` of a directory. DosNoMoreFiles past its end (a chain that loops ends before its
// first repeat); DosInvalidData for a chain that leaves the disk.
static uint16_t dirEntry(uint8_t drive, DirCursor& c, uint32_t index, uint8_t entry[32],
                         uint32_t& lba) {
    const FatVolume& v = Volumes[drive];
    if (index >= DirMaxEntries) return DosNoMoreFiles;
    if (c.start == 0) {
        uint32_t sector = index / 16;
        if (sector >= v.rootSectors || index >= v.rootEntries) return DosNoMoreFiles;
        lba = v.rootStart + sector;
    } else {
        uint32_t perCluster = uint32_t(v.sectorsPerCluster) * 16;
        uint32_t ordinal = index / perCluster;
        const DirChain& chain = dirChain(drive, c.start);
        if (ordinal >= chain.length) return chain.leaves ? DosInvalidData : DosNoMoreFiles;
        uint16_t e = walkChain(v, c.start, c.cluster, c.ordinal, ordinal, DosNoMoreFiles);
        if (e) return e;
        lba = v.dataStart + uint32_t(c.cluster - 2) * v.sectorsPerCluster + index % perCluster / 16;
    }
    uint8_t sector[512];
    uint16_t e = readSector(drive, lba, sector);
    if (e) return e;
    memcpy(entry, sector + index % 16 * 32, 32);
    return DosOk;
}

// A long name is at most 20 entries of 13 characters, just before the entry it names.
constexpr int LongNameParts = 20;

struct DirSlot {
    uint32_t index = 0, lba = 0;
};

struct FatRef {
    bool exists = false;
    uint16_t dir = 0;   // the directory holding it
    uint32_t index = 0; // its entry there
    uint32_t lba = 0;
    uint8_t raw[32];
    DirSlot longName[LongNameParts]; // its long-name entries, nearest first
    int longNameParts = 0;
};

// The checksum of an 8.3 name that each of its long-name entries carries.
static uint8_t shortNameSum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

static void fcbOfEntry(const uint8_t* raw, char fcb[11]) {
    memcpy(fcb, raw, 11);
    if ((uint8_t)fcb[0] == 0x05) fcb[0] = char(0xE5); // a name that begins with E5h
}

// A long-name entry met on the way, with what ties it to the entry it names.
struct LongNamePart {
    DirSlot slot;
    uint8_t order, sum;
};

static uint16_t findInDirectory(uint8_t drive, uint16_t dir, const std::string& name, FatRef& out) {
    char want[11];
    if (!dosFcbName(name, want)) return DosFileNotFound;
    DirCursor c{dir, 0, 0};
    out = FatRef();
    out.dir = dir;
    LongNamePart run[LongNameParts]; // the long-name entries just before this one
    int runLength = 0;
    for (uint32_t i = 0; i < DirMaxEntries; i++) {
        uint8_t raw[32];
        uint32_t lba;
        uint16_t e = dirEntry(drive, c, i, raw, lba);
        if (e == DosNoMoreFiles) return DosFileNotFound;
        if (e) return e;
        if (raw[0] == 0) return DosFileNotFound;
        if (raw[0] != 0xE5 && raw[11] == 0x0F) {
            if (runLength == LongNameParts) {
                memmove(&run[0], &run[1], sizeof run[0] * (LongNameParts - 1));
                runLength--;
            }
            run[runLength++] = LongNamePart{DirSlot{i, lba}, raw[0], raw[13]};
            continue;
        }
        int before = runLength;
        runLength = 0;
        if (raw[0] == 0xE5 || raw[11] == 0x0F || (raw[11] & AttrVolume)) continue;
        char fcb[11];
        fcbOfEntry(raw, fcb);
        if (memcmp(fcb, want, 11) != 0) continue;
        out.exists = true;
        out.index = i;
        out.lba = lba;
        memcpy(out.raw, raw, 32);
        // Its long name: the entries right before it numbered 1, 2, ... back to the one marked
        // last, each with this name's checksum.
        uint8_t sum = shortNameSum(raw);
        for (int k = 1; k <= before; k++) {
            const LongNamePart& part = run[before - k];
            if (part.sum != sum || (part.order & 0x3F) != k) break;
            out.longName[out.longNameParts++] = part.slot;
            if (part.order & 0x40) break;
        }
        return DosOk;
    }
    return DosFileNotFound;
}

// Walks the first `count` parts of a path. The last may be missing (exists false, dir the
// folder it would be in); the others must be directories.
static uint16_t resolve(const DosPath& path, size_t count, FatRef& out) {
    uint16_t dir = 0;
    out = FatRef();
    if (count == 0) {
        out.exists = true;
        out.raw[11] = AttrDirectory;
        return DosOk;
    }
    for (size_t i = 0; i < count; i++) {
        bool last = i + 1 == count;
        uint16_t e = findInDirectory(path.drive, dir, path.parts[i], out);
        if (e == DosFileNotFound) {
            if (!last) return DosPathNotFound;
            out.exists = false;
            out.dir = dir;
            return DosOk;
        }
        if (e) return e;
        if (last) return DosOk;
        if (!(out.raw[11] & AttrDirectory)) return DosPathNotFound;
        dir = word(out.raw + 26);
        if (dir != 0 && !inRange(Volumes[path.drive], dir)) return DosInvalidData;
    }
    return DosOk;
}

// --- writing back -----------------------------------------------------------------------------

// Every sector a change will write must be there before anything is written, so that a change
// is made whole or not at all.
static uint16_t writable(uint8_t drive, const std::vector<uint32_t>& lbas) {
    if (Volumes[drive].diskette->writeProtected) return DosWriteProtected;
    for (uint32_t lba : lbas) {
        uint16_t e;
        if (!sectorAt(drive, lba, e)) return e;
    }
    return DosOk;
}

static void writeSector(uint8_t drive, uint32_t lba, const uint8_t* data) {
    uint16_t e;
    SectorRecord* s = sectorAt(drive, lba, e);
    charge(drive, lba);
    if (!s) return;
    memcpy(s->data.data(), data, 512);
    Volumes[drive].diskette->changed = true;
}

// Writes the entry back, with the FAT when asked; with dropLongName its long-name entries are
// marked deleted too (the name they spell is gone, or is no longer this entry's).
static uint16_t writeEntry(uint8_t drive, const FatRef& ref, bool withFat,
                           bool dropLongName = false) {
    FatVolume& v = Volumes[drive];
    std::vector<uint32_t> lbas{ref.lba};
    int parts = dropLongName ? ref.longNameParts : 0;
    for (int i = 0; i < parts; i++)
        lbas.push_back(ref.longName[i].lba);
    if (withFat)
        for (uint32_t s = 0; s < uint32_t(v.fats) * v.sectorsPerFat; s++)
            lbas.push_back(v.reserved + s);
    uint16_t e = writable(drive, lbas);
    if (e) return e;
    uint8_t sector[512];
    for (int i = 0; i < parts; i++) {
        const DirSlot& part = ref.longName[i];
        e = readSector(drive, part.lba, sector);
        if (e) return e;
        sector[part.index % 16 * 32] = 0xE5;
        writeSector(drive, part.lba, sector);
    }
    e = readSector(drive, ref.lba, sector);
    if (e) return e;
    memcpy(sector + ref.index % 16 * 32, ref.raw, 32);
    writeSector(drive, ref.lba, sector);
    if (withFat) {
        for (uint8_t copy = 0; copy < v.fats; copy++)
            for (uint16_t s = 0; s < v.sectorsPerFat; s++)
                writeSector(drive, v.reserved + uint32_t(copy) * v.sectorsPerFat + s,
                            v.fat.data() + uint32_t(s) * 512);
        putWord(dpb(drive) + 0x1F, 0xFFFF);
    }
    return DosOk;
}

// --- files ------------------------------------------------------------------------------------

// The start of every call on a named entry: the diskette mounted, the path's first parts found.
static uint16_t lookUp(const DosPath& path, size_t parts, FatRef& r) {
    startCall();
    uint16_t e = mount(path.drive);
    if (e) return e;
    return resolve(path, parts, r);
}

uint16_t fatOpen(const DosPath& path, uint8_t access, DosHandle& handle) {
    FatRef r;
    uint16_t e = lookUp(path, path.parts.size(), r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    if (r.raw[11] & (AttrDirectory | AttrVolume)) return DosAccessDenied;
    if (access != 0) return DosAccessDenied; // nothing is written onto the diskettes
    handle.kind = HandleFat;
    handle.drive = path.drive;
    handle.startCluster = word(r.raw + 26);
    handle.size = uint32_t(word(r.raw + 28)) | uint32_t(word(r.raw + 30)) << 16;
    handle.time = word(r.raw + 22);
    handle.date = word(r.raw + 24);
    handle.position = 0;
    handle.atCluster = 0;
    handle.atOrdinal = 0;
    handle.changeCount = DriveChangeCount[path.drive];
    return DosOk;
}

uint16_t fatRead(DosHandle& h, uint16_t segment, uint16_t offset, uint16_t count, uint16_t& done) {
    startCall();
    done = 0;
    uint16_t e = mount(h.drive);
    if (e) return e;
    if (DriveChangeCount[h.drive] != h.changeCount) return DosInvalidDiskChange;
    const FatVolume& v = Volumes[h.drive];
    if (h.position >= h.size || count == 0) return DosOk;
    uint32_t want = h.size - h.position < count ? h.size - h.position : count;
    uint32_t clusterBytes = uint32_t(v.sectorsPerCluster) * 512;
    uint8_t sector[512];
    while (done < want) {
        uint32_t ordinal = h.position / clusterBytes;
        // a file's chain that ends before its size does is as damaged as one that loops
        e = walkChain(v, h.startCluster, h.atCluster, h.atOrdinal, ordinal, DosInvalidData);
        if (e) return e;
        uint32_t within = h.position % clusterBytes;
        uint32_t lba = v.dataStart + uint32_t(h.atCluster - 2) * v.sectorsPerCluster + within / 512;
        e = readSector(h.drive, lba, sector);
        if (e) return e;
        uint32_t from = within % 512;
        uint32_t n = 512 - from;
        if (n > want - done) n = want - done;
        dosWriteBytes(segment, uint16_t(offset + done), sector + from, n);
        done = uint16_t(done + n);
        h.position += n;
    }
    return DosOk;
}

// The clusters of a chain in order, or DosInvalidData when it is damaged.
static uint16_t chainOf(const FatVolume& v, uint16_t start, std::vector<uint16_t>& chain) {
    chain.clear();
    if (start == 0) return DosOk;
    uint16_t c = start;
    while (true) {
        if (!inRange(v, c) || chain.size() >= v.clusters) return DosInvalidData;
        chain.push_back(c);
        uint16_t next = fatEntry(v, c);
        if (next >= 0xFF8) return DosOk;
        c = next;
    }
}

uint16_t fatDelete(const DosPath& path) {
    FatRef r;
    uint16_t e = lookUp(path, path.parts.size(), r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    if (r.raw[11] & (AttrDirectory | AttrVolume | AttrReadOnly)) return DosAccessDenied;
    FatVolume& v = Volumes[path.drive];
    std::vector<uint16_t> chain;
    // a damaged chain is left as it is, for a repair tool to look at
    e = chainOf(v, word(r.raw + 26), chain);
    if (e) return e;
    e = writable(path.drive, {r.lba});
    if (e) return e;
    std::vector<uint8_t> kept = v.fat;
    for (uint16_t c : chain)
        setFatEntry(v, c, 0);
    r.raw[0] = 0xE5;
    e = writeEntry(path.drive, r, true, true);
    if (e) v.fat = kept;
    return e;
}

uint16_t fatRename(const DosPath& from, const DosPath& to) {
    FatRef a, b;
    uint16_t e = lookUp(from, from.parts.size(), a);
    if (e) return e;
    if (!a.exists) return DosFileNotFound;
    if (a.raw[11] & AttrVolume || a.raw[0] == '.') return DosAccessDenied;
    e = resolve(to, to.parts.size(), b);
    if (e) return e;
    if (b.exists) return DosAccessDenied;
    // a name changes within its directory; nothing moves between directories on a diskette
    if (b.dir != a.dir) return DosAccessDenied;
    char fcb[11];
    if (!dosFcbName(to.parts.back(), fcb)) return DosAccessDenied;
    memcpy(a.raw, fcb, 11);
    if ((uint8_t)a.raw[0] == 0xE5) a.raw[0] = 0x05;
    return writeEntry(from.drive, a, false, true);
}

uint16_t fatGetAttributes(const DosPath& path, uint8_t& attributes) {
    FatRef r;
    uint16_t e = lookUp(path, path.parts.size(), r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    attributes = r.raw[11];
    return DosOk;
}

uint16_t fatSetAttributes(const DosPath& path, uint8_t attributes) {
    FatRef r;
    uint16_t e = lookUp(path, path.parts.size(), r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    if (attributes & (AttrVolume | AttrDirectory | 0xC0)) return DosAccessDenied;
    r.raw[11] = uint8_t((r.raw[11] & (AttrVolume | AttrDirectory)) | attributes);
    return writeEntry(path.drive, r, false);
}

uint16_t fatIsDirectory(const DosPath& path) {
    FatRef r;
    uint16_t e = lookUp(path, path.parts.size(), r);
    if (e) return e;
    return r.exists && (r.raw[11] & AttrDirectory) ? DosOk : DosPathNotFound;
}

// --- searches ---------------------------------------------------------------------------------

static uint16_t search(DosSearch& s, DosFound& found) {
    DirCursor c{s.dir, s.cluster, s.ordinal};
    for (uint32_t i = s.index; i < DirMaxEntries; i++) {
        uint8_t raw[32];
        uint32_t lba;
        uint16_t e = dirEntry(s.drive, c, i, raw, lba);
        if (e) return e;
        if (raw[0] == 0) return DosNoMoreFiles;
        if (raw[0] == 0xE5 || raw[11] == 0x0F) continue;
        DosFound f{};
        fcbOfEntry(raw, f.fcb);
        f.attributes = raw[11];
        f.time = word(raw + 22);
        f.date = word(raw + 24);
        f.size = uint32_t(word(raw + 28)) | uint32_t(word(raw + 30)) << 16;
        if (!dosAttributeMatch(s.mask, f.attributes)) continue;
        // a label's name is all eleven characters, blanks and all
        if (!dosFcbMatch(s.pattern, f.fcb)) continue;
        s.index = uint16_t(i + 1);
        s.cluster = c.cluster;
        s.ordinal = c.ordinal;
        found = f;
        return DosOk;
    }
    return DosNoMoreFiles;
}

uint16_t fatFindFirst(const DosPath& path, uint8_t mask, DosSearch& s, DosFound& found) {
    FatRef r;
    uint16_t e = lookUp(path, path.parts.size() - 1, r);
    if (e) return e;
    if (!r.exists || !(r.raw[11] & AttrDirectory)) return DosPathNotFound;
    char pattern[11];
    if (!dosFcbName(path.parts.back(), pattern)) return DosNoMoreFiles;
    s = DosSearch{};
    s.drive = path.drive;
    memcpy(s.pattern, pattern, 11);
    s.mask = mask;
    s.dir = path.parts.size() == 1 ? 0 : word(r.raw + 26);
    if (s.dir != 0 && !inRange(Volumes[path.drive], s.dir)) return DosInvalidData;
    return search(s, found);
}

uint16_t fatFindNext(DosSearch& s, DosFound& found) {
    startCall();
    uint16_t e = mount(s.drive);
    if (e) return e;
    return search(s, found);
}

uint16_t fatSpace(uint8_t drive, DosSpace& space) {
    startCall();
    uint16_t e = mount(drive);
    if (e) return e;
    const FatVolume& v = Volumes[drive];
    uint16_t freeClusters = 0;
    for (uint32_t c = 2; c <= uint32_t(v.clusters) + 1; c++)
        if (fatEntry(v, c) == 0) freeClusters++;
    putWord(dpb(drive) + 0x1F, freeClusters);
    space.sectorsPerCluster = v.sectorsPerCluster;
    space.bytesPerSector = 512;
    space.freeClusters = freeClusters;
    space.totalClusters = v.clusters;
    space.media = v.media;
    return DosOk;
}

// --- INT 25h and IOCTL ------------------------------------------------------------------------

// INT 25h's AX for a DOS error: AH as the BIOS reports, AL the driver's error code.
static uint16_t absoluteError(uint16_t e) {
    switch (e) {
    case DosNotReady: return 0x8002;
    case DosCrcError: return 0x1004;
    case DosSectorNotFound: return 0x0408;
    case DosWriteProtected: return 0x0300;
    default: return 0x020C;
    }
}

uint16_t fatAbsoluteRead(uint8_t drive, uint32_t sector, uint16_t count, uint16_t segment,
                         uint16_t offset) {
    startCall();
    uint16_t e = mount(drive);
    if (e) return absoluteError(e);
    const FatVolume& v = Volumes[drive];
    uint8_t data[512];
    for (uint32_t i = 0; i < count; i++) {
        if (sector + i >= v.totalSectors) return absoluteError(DosSectorNotFound);
        e = readSector(drive, sector + i, data);
        if (e) return absoluteError(e);
        dosWriteBytes(segment, uint16_t(offset + i * 512), data, 512);
    }
    return DosOk;
}

uint16_t fatDeviceParameters(uint8_t drive, uint8_t* block, bool current) {
    const StandardFormat* f = standardFormat(drive);
    memset(block, 0, 7 + 31);
    block[1] = f->deviceType;
    putWord(block + 2, 0x0002); // removable, with a change line
    putWord(block + 4, f->cylinders);
    uint8_t* bpb = block + 7;
    if (current) {
        startCall();
        uint16_t e = mount(drive);
        if (e) return e;
        memcpy(bpb, Volumes[drive].boot + 0x0B, 25);
        return DosOk;
    }
    putWord(bpb + 0, 512);
    bpb[2] = f->spc;
    putWord(bpb + 3, 1);
    bpb[5] = 2;
    putWord(bpb + 6, f->rootEntries);
    putWord(bpb + 8, f->totalSectors);
    bpb[10] = f->media;
    putWord(bpb + 11, f->sectorsPerFat);
    putWord(bpb + 13, f->sectorsPerTrack);
    putWord(bpb + 15, 2);
    return DosOk;
}

uint16_t fatMediaId(uint8_t drive, uint8_t* block) {
    startCall();
    uint16_t e = mount(drive);
    if (e) return e;
    const uint8_t* b = Volumes[drive].boot;
    if (b[0x26] != 0x29) return DosAccessDenied; // no extended parameter block
    memset(block, 0, 25);
    memcpy(block + 2, b + 0x27, 4 + 11 + 8);
    return DosOk;
}
