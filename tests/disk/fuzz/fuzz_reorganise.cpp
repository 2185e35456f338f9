// libFuzzer entry: the file reorganisation. The input describes a source disk compactly:
//   byte 0     the source diskette: 360K, 720K, 1.2M, 1.44M or 2.88M (modulo 5)
//   byte 1     bits 0-2 the target format (as the source, 360K ... 2.88M; modulo 6), bit 3 a
//              diskette target (the buffers swap before each cylinder is written), bit 4 two
//              targets from one read, bit 5 a small extended memory block (the rest of the
//              store in the temporary file on C:)
//   then       the system area of the source format, as many sectors as its boot sector, FATs
//              and root directory take there (shorter input: zeros)
//   then       sectors anywhere on the diskette: a sector number (16 bits, modulo the
//              diskette's sectors) and up to 512 bytes each, for the directories' clusters
// Everything else on the diskette is zero. The source is an image file on C: whose header
// names every cylinder; the source analysis reads its cylinder 0 with "used tracks only" and
// "reorganise files" on, the read pass puts the cylinders it planned into the track store,
// the reorganisation and its capacity check run, and when they accept, every write pass
// assembles each target cylinder it writes.
//
// Nothing may be written outside the cylinder buffers and the ClusterList's entries, and no
// file but the source may be left on C: (the store's temporary file is removed). A target
// the reorganisation accepted must hold a sound file system: a parameter block of the target
// format, both FATs alike, every chain in range and ending, every cluster of the new layout
// taken and none beyond it, and every file and directory starting at a cluster the new FAT
// allocates, on a chain of its size that no other entry shares.
#include "disk_fuzz.h"

#include <set>

using namespace diskfuzz;

namespace {

struct Source {
    uint8_t sectors, cylinders, systemSectors;
};
// Per track, cylinders, and boot sector + 2 FATs + root directory of each format.
const Source Sources[5] = {
    {9, 40, 1 + 2 * 2 + 7},   {9, 80, 1 + 2 * 3 + 7},   {15, 80, 1 + 2 * 7 + 14},
    {18, 80, 1 + 2 * 9 + 14}, {36, 80, 1 + 2 * 9 + 15},
};
const uint8_t Targets[6] = {FormatAsSource, Format360K,     Format360K + 1,
                            Format360K + 2, Format360K + 3, Format360K + 4};

// The largest diskette the analysis plans for: 85 cylinders of 40 sectors a track. A boot
// sector may claim any geometry up to it; what lies beyond the source diskette reads as zeros.
constexpr size_t DiskBytes = size_t(85) * 2 * 40 * 512;
std::vector<uint8_t> Disk(DiskBytes, 0);
std::vector<std::pair<size_t, size_t>> Written; // what the last input put on the disk

const uint8_t* Input = nullptr;
size_t InputSize = 0;
uint8_t Settings = 0;

void placeSource() {
    for (auto [at, n] : Written)
        memset(Disk.data() + at, 0, n);
    Written.clear();
    const Source& s = Sources[Input[0] % 5];
    size_t i = 2;
    size_t system = std::min<size_t>(size_t(s.systemSectors) * 512, InputSize - i);
    memcpy(Disk.data(), Input + i, system);
    Written.push_back({0, system});
    i += system;
    uint32_t diskSectors = uint32_t(s.sectors) * 2 * s.cylinders;
    while (i + 2 <= InputSize) {
        size_t sector = size_t(Input[i] | Input[i + 1] << 8) % diskSectors;
        i += 2;
        size_t n = std::min<size_t>(512, InputSize - i);
        memcpy(Disk.data() + sector * 512, Input + i, n);
        Written.push_back({sector * 512, n});
        i += n;
    }
}

// The image file: a header naming every cylinder, in the plain form without length words, and
// the disk from its start on for as long as any cylinder 0 can be.
void writeSourceImage() {
    std::vector<uint8_t> file(ImageHeaderBytes, ImageCylinderPlain);
    file[ImageFlagsOffset] = 0;
    file.insert(file.end(), Disk.begin(), Disk.begin() + CylinderBufferBytes);
    writeHostFile("SRC.IMG", file.data(), file.size());
}

// --- the target, checked as a file system ------------------------------------------------

const std::vector<uint8_t>* Target = nullptr;

uint16_t word(size_t at) {
    return uint16_t((*Target)[at] | (*Target)[at + 1] << 8);
}

uint16_t fatEntry(size_t fat, uint16_t k) {
    uint16_t w = word(fat + 3 * (k / 2) + (k & 1));
    return (k & 1) ? uint16_t(w >> 4) : uint16_t(w & 0x0FFF);
}

struct Layout {
    unsigned clusterSectors, fatSectors, rootEntries, firstData, clusters;
};
Layout L;
std::set<uint16_t> Owned; // clusters some entry's chain has taken

// The chain from start, every cluster taken once; its length.
size_t chain(uint16_t start, const std::string& what) {
    size_t n = 0;
    for (uint16_t k = start;; n++) {
        if (k < 2 || k >= NextTargetCluster) fail(what + ": a chain leaves the new layout");
        if (!Owned.insert(k).second) fail(what + ": a cluster on two chains");
        uint16_t next = fatEntry(512, k);
        if (next >= 0xFF8) return n + 1;
        k = next;
    }
}

uint32_t entrySize(const uint8_t* e) {
    return uint32_t(e[0x1C]) | uint32_t(e[0x1D]) << 8 | uint32_t(e[0x1E]) << 16 |
           uint32_t(e[0x1F]) << 24;
}

void checkDirectory(const std::vector<size_t>& entries, uint16_t self, uint16_t parent, int depth);

// A directory's entries at their places in the target: the root's, or those of the clusters
// of a subdirectory's chain.
std::vector<size_t> directoryAt(uint16_t start) {
    std::vector<size_t> at;
    if (start == 0) {
        size_t root = size_t(1 + 2 * L.fatSectors) * 512;
        for (unsigned i = 0; i < L.rootEntries; i++)
            at.push_back(root + 32 * i);
        return at;
    }
    for (uint16_t k = start; k >= 2 && k < NextTargetCluster; k = fatEntry(512, k)) {
        size_t first = (L.firstData + size_t(L.clusterSectors) * (k - 2)) * 512;
        for (unsigned i = 0; i < L.clusterSectors * 16; i++)
            at.push_back(first + 32 * i);
        if (fatEntry(512, k) >= 0xFF8) break;
    }
    return at;
}

void checkEntry(const uint8_t* e, uint16_t self, int depth) {
    std::string name(reinterpret_cast<const char*>(e), 11);
    uint16_t start = uint16_t(e[0x1A] | e[0x1B] << 8);
    uint32_t size = entrySize(e);
    if (e[0x0B] & 0x10) {
        if (start == 0) fail(name + ": a directory starting at the root");
        chain(start, name);
        if (depth < 40) checkDirectory(directoryAt(start), start, self, depth + 1);
        return;
    }
    uint32_t clusterBytes = L.clusterSectors * 512;
    size_t wanted = size / clusterBytes + (size % clusterBytes ? 1 : 0);
    if (wanted == 0) {
        if (start != 0) fail(name + ": an empty file owning a cluster");
        return;
    }
    if (chain(start, name) != wanted) fail(name + ": a chain not of the file's size");
}

void checkDirectory(const std::vector<size_t>& entries, uint16_t self, uint16_t parent, int depth) {
    for (size_t i = 0; i < entries.size(); i++) {
        const uint8_t* e = Target->data() + entries[i];
        uint16_t start = uint16_t(e[0x1A] | e[0x1B] << 8);
        if (self != 0 && i < 2) {
            // "." and "..": the directory itself and its parent (0 for the root)
            if (start != (i == 0 ? self : parent)) fail("a subdirectory's . or .. is wrong");
            continue;
        }
        if (e[0] == 0x00 || e[0] == 0xE5) continue;
        // labels and the pieces of long names own no clusters
        if ((e[0x0B] & 0x08) && !(e[0x0B] & 0x10)) continue;
        checkEntry(e, self, depth);
    }
}

void checkTarget(const std::vector<uint8_t>& target) {
    Target = &target;
    const uint8_t* boot = target.data();
    L.clusterSectors = boot[BootSectorsPerCluster];
    L.fatSectors = word(BootSectorsPerFat);
    L.rootEntries = word(BootRootEntries);
    unsigned total = word(BootTotalSectors);
    if (L.clusterSectors != FormatParams.sectorsPerCluster ||
        L.fatSectors != FormatParams.sectorsPerFat || L.rootEntries != FormatParams.rootEntries ||
        boot[BootMediaByte] != FormatParams.mediaByte ||
        word(BootSectorsPerTrack) != TargetSectors || total != 2u * TargetSectors * TargetCylinders)
        fail("the parameter block is not the target format's");
    L.firstData = 1 + 2 * L.fatSectors + L.rootEntries * 32 / 512;
    if (L.firstData != TargetSystemSectors) fail("the system area is not where the format has it");
    L.clusters = (total - L.firstData) / L.clusterSectors;
    size_t fat = 512, fatBytes = size_t(L.fatSectors) * 512;
    if (memcmp(boot + fat, boot + fat + fatBytes, fatBytes) != 0) fail("the two FATs differ");
    if (fatEntry(fat, 0) != (0xF00 | FormatParams.mediaByte) || fatEntry(fat, 1) != 0xFFF)
        fail("the FAT's first entries are not the media byte's");
    unsigned entries = unsigned(fatBytes * 2 / 3);
    if (NextTargetCluster - 2u > L.clusters || NextTargetCluster > entries)
        fail("the new layout does not fit the target");
    for (unsigned k = 2; k < entries; k++) {
        uint16_t v = fatEntry(fat, uint16_t(k));
        if (k >= NextTargetCluster) {
            if (v != 0) fail("a cluster beyond the new layout is taken");
            continue;
        }
        if (v < 0xFF8 && (v < 2 || v >= NextTargetCluster))
            fail("FAT entry " + std::to_string(k) + " is out of range");
    }
    Owned.clear();
    checkDirectory(directoryAt(0), 0, 0, 0);
    if (Owned.size() != NextTargetCluster - 2u)
        fail("clusters the new FAT takes that no entry owns");
}

// --- the copy ----------------------------------------------------------------------------

SourcePlan Plan;

bool writePasses() {
    bool swaps = Settings & 0x08;
    int targets = Settings & 0x10 ? 2 : 1;
    uint32_t t = 2u * TargetSectors * 512;
    for (int n = 0; n < targets; n++) {
        // kept from input to input: a fresh one of megabytes each time would cost more than
        // the rest of the run
        static std::vector<uint8_t> target;
        target.reserve(DiskBytes);
        target.assign(size_t(t) * TargetCylinders, 0xF6);
        StagingFill = 0;
        if (!reopenStoreForReading()) fail("the store does not open for the write pass");
        memset(pcMemory(WorkArea, ClusterListOffset), 0xAA, ClusterListEntries * 2);
        if (!loadClusterList()) fail("the ClusterList does not load");
        ReorganiseFiles = true;
        XmsOffset = 0;
        StagingDone = false;
        if (!storeGetCylinder()) fail("target cylinder 0 is not assembled");
        for (unsigned c = 0; c < TargetCylinders; c++) {
            if (!Plan.copyMap[c]) continue;
            if (swaps) swapCylinderBuffers();
            memcpy(target.data() + size_t(c) * t,
                   pcMemory(swaps ? TransferBuffer : StagingBuffer, 0), t);
            StagingDone = false;
            if (!storeGetCylinder())
                fail("the cylinder after " + std::to_string(c) + " is not assembled");
        }
        ReorganiseFiles = false;
        checkTarget(target);
        if (TempFileInUse) closeStore(false);
    }
    return true;
}

void body() {
    allocateStoreBlock();
    swapCylinderBuffers();
    initExtendedMemory();
    std::vector<Guard> guards = blockGuards();
    // the work area but for the extended memory move's record, and behind the ClusterList
    guards.push_back({linear(WorkArea, XmsMoveRecordOffset + 16),
                      linear(WorkArea, ClusterListOffset),
                      "in the work area below the ClusterList"});
    guards.push_back({linear(WorkArea, ClusterListOffset + 2u * ClusterListEntries),
                      linear(WorkArea, WorkAreaBytes), "behind the ClusterList"});
    fillGuards(guards);
    AbortRequested = false;
    FdcLastErrorMessage = 0;
    StoreLastMessage = 0;
    CopiesThisCommand = 0;
    UsedCylindersOnly = true;
    ReorganiseFiles = true;
    FormatCode = Targets[(Settings & 7) % 6];
    LayoutVariant = LayoutPlain;
    SkewedFormat = false;
    SourceDrive = 2;
    DriveTypeTable[2] = DriveTypeImage;
    std::vector<uint8_t> name = lp("C:\\SRC.IMG");
    memcpy(SourceImageTemplate, name.data(), name.size());

    bool analysed = analyseSource(Plan);
    if (SourceImageOpen) {
        dosCloseFile(SourceImageFile);
        SourceImageOpen = false;
    }
    if (analysed && ReorganiseFiles) {
        if (Settings & 0x20) XmsKilobytes = std::min<uint16_t>(XmsKilobytes, 100);
        if (prepareStore(Plan.bytesNeeded)) {
            // the read pass: each planned cylinder through the staging buffer into the store
            uint32_t cylinderBytes = 2u * SourceSectors * 512;
            bool stored = true;
            for (unsigned c = 0; c < SourceCylinders && stored; c++) {
                if (!Plan.copyMap[c]) continue;
                memcpy(pcMemory(StagingBuffer, 0), Disk.data() + size_t(c) * cylinderBytes,
                       cylinderBytes);
                StagingDone = false;
                stored = storePutCylinder();
            }
            if (!stored) fail("the read pass does not fit the store prepared for it");
            // The store was prepared for what the analysis planned: a transfer it refuses
            // (message 33) means the plan and the reorganisation disagree.
            bool reorganised = reorganiseFiles(Plan);
            if (StoreFailed) fail("the store failed in the reorganisation");
            if (reorganised && reorganisedFilesFit()) writePasses();
        }
        closeStore(true);
    }
    checkGuards(guards, "the reorganisation");
    ReorganiseFiles = false;
    freeExtendedMemory();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    powerOn("fuzz-reorganise");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Input = data;
    InputSize = size;
    Settings = data[1];
    placeSource();
    writeSourceImage();
    machineRunProgram(body, "");
    // the store's temporary file is gone once the store is closed, whatever happened
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        if (entry.path().filename() != "SRC.IMG")
            fail("left behind on C: " + entry.path().filename().string());
    return 0;
}
