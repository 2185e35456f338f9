// The file reorganisation. The read pass has put every cylinder that holds allocated clusters
// into the store; from there we build a new FAT12 file system for the target format:
//
//   - a boot sector whose parameter block describes the target format,
//   - two new FATs in which every file and directory is one run of consecutive clusters,
//   - the root directory with its start clusters rewritten and its deleted entries dropped,
//   - every subdirectory rewritten in the store where it lies ("." and ".." included),
//   - the ClusterList: the source clusters in the new order, each file closed with a mark that
//     says whether its last target cluster needs a sector more or less than the source gave.
//
// The write pass then assembles the target cylinders from that list (the track store does it)
// and never looks at the source's FAT again. So a chain that is wrong here is wrong on every
// target: before the first byte goes into the store the whole tree is walked once, read-only,
// and a source whose chains cannot be trusted is refused.
//
// Work areas: the source FAT's copy at offset 0 of the transfer buffer, the new FAT at 10,000;
// the directory being walked in the staging buffer from offset 0; the ClusterList in the work
// area. The transfer buffer is free here: no controller transfer runs during the reorganisation.
#include "disk/disk.h"

#include <cstring>

uint16_t NextTargetCluster = 2;
uint8_t ReorganiseFault = ReorganiseSound;

static const uint16_t SectorBytes = 512;
static const uint16_t EntryBytes = 32;
static const uint16_t SourceFatCopyOffset = 0;
static const uint16_t NewFatOffset = 10000;
static const uint8_t ClusterListSectors = 33; // 16,896 bytes

// ClusterList entries (the track store reads them the same way).
static const uint16_t ListSystemArea = 0x0000;
static const uint16_t ListEndExact = 0xFFF0;
static const uint16_t ListEndAddSector = 0xFFF1;
static const uint16_t ListEndDropSector = 0xFFF2;
static const uint16_t ListEnd = 0xFFFF;

static const uint16_t FatEndOfChain = 0x0FF8; // this and above end a chain
static const uint16_t FatBadCluster = 0x0FF7;
static const uint16_t FatLastDataCluster = 0x0FEF; // FF0h-FF6h are reserved

// Directory entries.
static const uint16_t EntryAttributes = 0x0B;
static const uint16_t EntryStartCluster = 0x1A;
static const uint16_t EntrySize = 0x1C;
static const uint8_t EntryDeleted = 0xE5;
static const uint8_t AttributeVolumeLabel = 0x08;
static const uint8_t AttributeDirectory = 0x10;

// --- the walk's state -------------------------------------------------------------------------

static uint16_t Depth = 0;         // 0 while the root directory is processed
static uint16_t ListPosition = 0;  // next free ClusterList entry
static uint16_t ParentCluster = 0; // the new first cluster of the directory being entered
// The source cluster of the subdirectory relocateDirectory is about to process; its "." entry
// says the same on a sound disk, but the walk does not take the disk's word for it.
static uint16_t EnteredCluster = 0;
// The highest cluster a chain may use: the plan's highestCluster, limited to what the FAT copy
// holds and to the numbers FAT12 gives to data.
static uint16_t LastCluster = 0;
static uint16_t SourceFatEntries = 0; // entries the source FAT's copy holds
static uint16_t NewFatEntries = 0;    // entries the new FAT holds
static uint16_t SourceRootPosition = 0;
// The source's layout from the plan.
static uint16_t SourceFatSectors = 0;
static uint16_t SourceRootSectors = 0;
// The cylinders the read pass stored: the plan as the analysis left it.
static uint8_t Stored[PlanCylinders];

// The clusters the checking walk has met, one bit each, to find loops and cross-links.
static uint8_t ClusterSeen[4096 / 8];

static bool seen(uint16_t k) {
    return ClusterSeen[k >> 3] & (1 << (k & 7));
}
static void markSeen(uint16_t k) {
    ClusterSeen[k >> 3] = uint8_t(ClusterSeen[k >> 3] | (1 << (k & 7)));
}

// --- FAT12 entries ----------------------------------------------------------------------------

static uint16_t fatEntry(uint16_t base, uint16_t k) {
    uint16_t word = pcRead16(TransferBuffer, uint16_t(base + 3 * (k / 2) + (k & 1)));
    return (k & 1) ? uint16_t(word >> 4) : uint16_t(word & 0x0FFF);
}

uint16_t sourceFatEntry(uint16_t k) {
    if (k >= SourceFatEntries) return FatBadCluster;
    return fatEntry(SourceFatCopyOffset, k);
}

void setNewFatEntry(uint16_t k, uint16_t value) {
    if (k >= NewFatEntries) return; // the capacity check refuses such a layout afterwards
    uint16_t at = uint16_t(NewFatOffset + 3 * (k / 2) + (k & 1));
    uint16_t word = pcRead16(TransferBuffer, at);
    if (k & 1)
        word = uint16_t((word & 0x000F) | ((value & 0x0FFF) << 4));
    else
        word = uint16_t((word & 0xF000) | (value & 0x0FFF));
    pcWrite16(TransferBuffer, at, word);
}

static uint16_t fatEntriesOf(uint16_t sectors) {
    return uint16_t(uint32_t(sectors) * SectorBytes * 2 / 3);
}

// --- directory entries ------------------------------------------------------------------------

enum EntryKind : uint8_t { EntryNone, EntrySubdirectory, EntryFile, EntryEmptyFile, EntryOther };

static uint8_t* stagingAt(uint16_t offset) {
    return pcMemory(StagingBuffer, offset);
}

static uint16_t startCluster(const uint8_t* e) {
    return uint16_t(e[EntryStartCluster] | (e[EntryStartCluster + 1] << 8));
}

static void setStartCluster(uint8_t* e, uint16_t cluster) {
    e[EntryStartCluster] = uint8_t(cluster);
    e[EntryStartCluster + 1] = uint8_t(cluster >> 8);
}

static uint32_t fileSize(const uint8_t* e) {
    return uint32_t(e[EntrySize]) | uint32_t(e[EntrySize + 1]) << 8 |
           uint32_t(e[EntrySize + 2]) << 16 | uint32_t(e[EntrySize + 3]) << 24;
}

// Free and deleted entries are passed over; "." and "..", volume labels and the pieces of long
// names (their attribute byte is 0Fh) are left as they are.
static EntryKind entryKind(const uint8_t* e) {
    if (e[0] == EntryDeleted || e[0] == 0x00) return EntryNone;
    uint8_t attributes = e[EntryAttributes];
    if (attributes & AttributeDirectory) return e[0] == '.' ? EntryOther : EntrySubdirectory;
    if (attributes & AttributeVolumeLabel) return EntryOther;
    return fileSize(e) != 0 ? EntryFile : EntryEmptyFile;
}

// A directory entry named as "." and ".." are, which the walk leaves as it is. It is sound only
// as the first two entries of a subdirectory, where they name the directory and its parent;
// anywhere else it would keep pointing at a source cluster that is someone else's on the target.
static bool isDotName(const uint8_t* e) {
    return e[0] == '.' && (e[EntryAttributes] & AttributeDirectory);
}

static bool isDotEntry(const uint8_t* e, int dots) {
    if (!(e[EntryAttributes] & AttributeDirectory)) return false;
    for (int i = 0; i < 11; i++)
        if (e[i] != (i < dots ? '.' : ' ')) return false;
    return true;
}

// --- the store --------------------------------------------------------------------------------

static uint16_t clusterPosition(uint16_t k) {
    return uint16_t(SourceFirstDataSector + SourceClusterSectors * (k - 2));
}

static bool storeFailed() {
    ReorganiseFault = ReorganiseStoreFailed; // the store has shown message 33
    return false;
}

static bool readCluster(uint16_t k) {
    setStagingFill(0);
    return storeReadSectors(clusterPosition(k), SourceClusterSectors) || storeFailed();
}

static bool writeCluster(uint16_t k) {
    setStagingFill(0);
    return storeWriteSectors(clusterPosition(k), SourceClusterSectors) || storeFailed();
}

static bool readRoot() {
    setStagingFill(0);
    return storeReadSectors(SourceRootPosition, uint8_t(SourceRootSectors)) || storeFailed();
}

static bool writeRoot() {
    setStagingFill(0);
    return storeWriteSectors(SourceRootPosition, uint8_t(SourceRootSectors)) || storeFailed();
}

// Every sector of cluster k lies on a cylinder the read pass stored.
static bool clusterStored(uint16_t k) {
    uint16_t perCylinder = uint16_t(2 * SourceSectors);
    uint16_t first = clusterPosition(k);
    uint16_t last = uint16_t(first + SourceClusterSectors - 1);
    for (uint16_t c = uint16_t(first / perCylinder); c <= last / perCylinder; c++)
        if (c >= PlanCylinders || Stored[c] == 0) return false;
    return true;
}

// --- the checking walk ------------------------------------------------------------------------
//
// Reads the whole tree as relocateDirectory will walk it, and changes nothing. It accepts a
// source only when every chain the new layout is built from is sound: each cluster of it a
// data cluster the store holds, met by no other chain and not twice by its own, every file's
// chain exactly as long as its size, every subdirectory starting with "." and "..", and the
// difference between source and target clusters one the ClusterList's marks can express. It
// also counts the entries the ClusterList will take.

static uint32_t ListEntriesNeeded = 0;

static bool fault(uint8_t why) {
    ReorganiseFault = why;
    return false;
}

// Walks a chain from its start, marking its clusters; n: how many it has.
static bool checkChain(uint16_t start, uint16_t& n) {
    n = 0;
    uint16_t k = start;
    for (;;) {
        if (k < 2 || k > LastCluster) return fault(ReorganiseChainLeavesDisk);
        if (seen(k)) {
            // Met before: by this chain (a loop) or by another one (a cross-link).
            uint16_t j = start;
            for (uint16_t i = 0; i < n; i++, j = sourceFatEntry(j))
                if (j == k) return fault(ReorganiseChainLoops);
            return fault(ReorganiseCrossLinked);
        }
        markSeen(k);
        n++;
        // A free cluster is no part of a chain, whatever leads to it.
        uint16_t next = sourceFatEntry(k);
        if (next < 2) return fault(ReorganiseChainLeavesDisk);
        if (!clusterStored(k)) return fault(ReorganiseClusterNotStored);
        if (next >= FatEndOfChain) return true;
        k = next;
    }
}

static bool checkDirectoryEntries(uint16_t chunkCluster, uint16_t entries, uint16_t dotSlots);

static bool checkSubdirectory(uint16_t s) {
    uint16_t n;
    if (!checkChain(s, n)) return false;
    uint32_t sectors = uint32_t(n) * SourceClusterSectors;
    uint8_t perCluster = FormatParams.sectorsPerCluster;
    // The mark can add one sector to round the directory up to whole target clusters.
    uint32_t missing = (perCluster - sectors % perCluster) % perCluster;
    if (missing > 1) return fault(ReorganiseClusterMismatch);
    ListEntriesNeeded += n + 1u;

    if (!readCluster(s)) return false;
    if (!isDotEntry(stagingAt(0), 1) || !isDotEntry(stagingAt(EntryBytes), 2))
        return fault(ReorganiseNotADirectory);
    uint16_t k = s;
    for (;;) {
        // "." and ".." only where they belong: the first two entries of the first cluster
        if (!checkDirectoryEntries(k, uint16_t(SourceClusterSectors * 16), k == s ? 2 : 0))
            return false;
        uint16_t next = sourceFatEntry(k);
        if (next >= FatEndOfChain) return true;
        k = next; // checkChain has been along this chain: it ends
        if (!readCluster(k)) return false;
    }
}

static bool checkFile(const uint8_t* e) {
    uint16_t s = startCluster(e);
    uint32_t size = fileSize(e);
    if (s == 0) return fault(ReorganiseStartZero);
    uint16_t n;
    if (!checkChain(s, n)) return false;
    uint32_t sourceClusterBytes = uint32_t(SourceClusterSectors) * SectorBytes;
    uint32_t needed = size / sourceClusterBytes + (size % sourceClusterBytes ? 1 : 0);
    if (n != needed) return fault(ReorganiseSizeMismatch);
    uint32_t targetClusterBytes = uint32_t(FormatParams.sectorsPerCluster) * SectorBytes;
    uint32_t t = size / targetClusterBytes + (size % targetClusterBytes ? 1 : 0);
    int32_t difference =
        int32_t(n * SourceClusterSectors) - int32_t(t * FormatParams.sectorsPerCluster);
    if (difference < -1 || difference > 1) return fault(ReorganiseClusterMismatch);
    ListEntriesNeeded += n + 1u;
    return true;
}

// The entries of the chunk in the staging buffer, of which the first dotSlots may be "." and
// ".."; a subdirectory's walk overwrites the buffer, so the chunk is read again after it.
static bool checkDirectoryEntries(uint16_t chunkCluster, uint16_t entries, uint16_t dotSlots) {
    for (uint16_t i = 0; i < entries; i++) {
        const uint8_t* e = stagingAt(uint16_t(i * EntryBytes));
        if (i >= dotSlots && isDotName(e)) return fault(ReorganiseStrayDotEntry);
        switch (entryKind(e)) {
        case EntrySubdirectory: {
            uint16_t s = startCluster(e);
            if (s == 0) return fault(ReorganiseChainLeavesDisk); // that would be the root
            if (!checkSubdirectory(s)) return false;
            if (!(chunkCluster == 0 ? readRoot() : readCluster(chunkCluster))) return false;
            break;
        }
        case EntryFile:
            if (!checkFile(e)) return false;
            break;
        default: break;
        }
    }
    return true;
}

// The parameter block as the reorganisation reads and rewrites it. The patch writes the root
// entries, FAT sectors and sectors per track as low bytes over the source's high bytes, so
// those high bytes must already be the target's.
static bool checkLayout() {
    setStagingFill(0);
    if (!storeReadSectors(0, 1)) return storeFailed();
    const uint8_t* boot = stagingAt(0);
    uint16_t bytesPerSector =
        uint16_t(boot[BootBytesPerSector] | boot[BootBytesPerSector + 1] << 8);
    uint16_t reserved = uint16_t(boot[BootReservedSectors] | boot[BootReservedSectors + 1] << 8);
    if (bytesPerSector != SectorBytes || reserved != 1 || boot[BootFatCount] != 2)
        return fault(ReorganiseLayoutUnknown);
    if (SourceClusterSectors == 0 || FormatParams.sectorsPerCluster == 0 || SourceSectors == 0 ||
        TargetSectors == 0)
        return fault(ReorganiseLayoutUnknown);
    if (uint32_t(SourceFirstDataSector) != 1u + 2u * SourceFatSectors + SourceRootSectors)
        return fault(ReorganiseLayoutUnknown);
    uint16_t targetRootSectors = uint16_t(uint16_t(FormatParams.rootEntries << 5) >> 9);
    if (uint32_t(TargetSystemSectors) != 1u + 2u * FormatParams.sectorsPerFat + targetRootSectors)
        return fault(ReorganiseLayoutUnknown);
    // The root directories in whole sectors: DOS rounds a part sector up, the layout here counts
    // only whole ones, and the two would have the data area start a sector apart.
    uint16_t rootEntries = uint16_t(boot[BootRootEntries] | boot[BootRootEntries + 1] << 8);
    if (uint32_t(rootEntries) * EntryBytes != uint32_t(SourceRootSectors) * SectorBytes ||
        uint32_t(FormatParams.rootEntries) * EntryBytes !=
            uint32_t(targetRootSectors) * SectorBytes)
        return fault(ReorganiseLayoutUnknown);

    // Everything must fit the buffers it is built in: the source FAT below the new one, the new
    // FAT in the transfer buffer, the new system area with the source root directory read
    // behind its FATs in the staging buffer, a cluster of a directory likewise. A target
    // cylinder is assembled with a whole source cluster (and a sector added behind it) read
    // from up to its last sector on.
    uint32_t newFatBytes = uint32_t(FormatParams.sectorsPerFat) * SectorBytes;
    uint32_t assembledBytes =
        2u * TargetSectors * SectorBytes + uint32_t(SourceClusterSectors) * SectorBytes;
    uint32_t rootAt = SectorBytes + 2 * newFatBytes;
    uint32_t rootBytes = uint32_t(SourceRootSectors) * SectorBytes;
    uint32_t newRootBytes = uint32_t(FormatParams.rootEntries) * EntryBytes;
    if (SourceFatSectors == 0 || uint32_t(SourceFatSectors) * SectorBytes > NewFatOffset ||
        NewFatOffset + newFatBytes > CylinderBufferBytes ||
        rootAt + (rootBytes > newRootBytes ? rootBytes : newRootBytes) > CylinderBufferBytes ||
        uint32_t(TargetSystemSectors) * SectorBytes > CylinderBufferBytes ||
        uint32_t(SourceClusterSectors) * SectorBytes > CylinderBufferBytes ||
        assembledBytes > CylinderBufferBytes || FormatParams.sectorsPerFat == 0)
        return fault(ReorganiseLayoutUnknown);
    // An image file's record of a target cylinder is coded in the work area from its start,
    // two bytes more than the cylinder at most behind its length word; it must stay below the
    // ClusterList the write pass keeps there.
    if (TargetDrive == 2 && 2u * TargetSectors * SectorBytes + 4 > ClusterListOffset)
        return fault(ReorganiseLayoutUnknown);

    if (boot[BootRootEntries + 1] != uint8_t(FormatParams.rootEntries >> 8) ||
        boot[BootSectorsPerFat + 1] != 0 || boot[BootSectorsPerTrack + 1] != 0)
        return fault(ReorganiseFieldTooWide);
    return true;
}

// The walk over the whole tree, after the FAT's copy is in place. Entries that lie behind the
// root directory's end after the deleted ones are dropped would be lost on the target.
static bool checkSourceTree() {
    memset(ClusterSeen, 0, sizeof ClusterSeen);
    ListEntriesNeeded = 2; // 0000h and FFFFh
    if (!readRoot()) return false;
    uint16_t rootEntries = uint16_t(SourceRootSectors * 16);
    uint16_t kept = 0;
    for (uint16_t i = 0; i < rootEntries; i++) {
        const uint8_t* e = stagingAt(uint16_t(i * EntryBytes));
        if (e[0] == EntryDeleted) continue;
        kept++;
        if (e[0] != 0x00 && kept > FormatParams.rootEntries) return fault(ReorganiseRootDoesNotFit);
    }
    if (!checkDirectoryEntries(0, rootEntries, 0)) return false;
    // A sound FAT12 disk cannot need more (each chain has a cluster of its own besides its
    // mark), but the list is never let past its end.
    if (ListEntriesNeeded > ClusterListEntries) return fault(ReorganiseListFull);
    return true;
}

// --- building the new layout ------------------------------------------------------------------

static bool appendToList(uint16_t entry) {
    if (ListPosition >= ClusterListEntries) return fault(ReorganiseListFull);
    pcWrite16(WorkArea, uint16_t(ClusterListOffset + 2 * ListPosition), entry);
    ListPosition++;
    return true;
}

// The source chain from s into the ClusterList; n: its length. The checking walk has proved
// every chain sound; the bound only keeps a broken promise from running away.
static bool appendChain(uint16_t s, uint16_t& n) {
    n = 0;
    for (uint16_t k = s;; k = sourceFatEntry(k)) {
        if (k < 2 || k > LastCluster || n >= ClusterListEntries) return fault(ReorganiseChainLoops);
        if (!appendToList(k)) return false;
        n++;
        if (sourceFatEntry(k) >= FatEndOfChain) return true;
    }
}

// count new clusters from NextTargetCluster, each pointing to the next, the last ending it.
static void chainNewClusters(uint16_t count) {
    for (uint16_t i = 0; i < count; i++) {
        uint16_t k = uint16_t(NextTargetCluster + i);
        setNewFatEntry(k, i + 1 < count ? uint16_t(k + 1) : FatEndOfChain);
    }
    NextTargetCluster = uint16_t(NextTargetCluster + count);
}

// The chunk in the staging buffer back to where it came from (cluster 0: the root directory).
static bool writeChunk(uint16_t cluster) {
    return cluster == 0 ? writeRoot() : writeCluster(cluster);
}
static bool readChunk(uint16_t cluster) {
    return cluster == 0 ? readRoot() : readCluster(cluster);
}

static bool relocateSubdirectory(uint8_t* e, uint16_t chunkCluster, uint16_t parent) {
    uint16_t s = startCluster(e);
    setStartCluster(e, NextTargetCluster);
    if (!writeChunk(chunkCluster)) return false;
    if (!readCluster(s)) return false;
    // ".." of a directory in the root names the root, cluster 0.
    setStartCluster(stagingAt(EntryBytes), Depth == 0 ? 0 : parent);
    Depth++;

    uint16_t n;
    if (!appendChain(s, n)) return false;
    uint32_t sectors = uint32_t(n) * SourceClusterSectors;
    if (sectors % FormatParams.sectorsPerCluster) {
        if (!appendToList(ListEndAddSector)) return false;
        sectors++;
    } else {
        if (!appendToList(ListEndExact)) return false;
    }
    ParentCluster = NextTargetCluster;
    chainNewClusters(uint16_t(sectors / FormatParams.sectorsPerCluster));

    EnteredCluster = s;
    if (!relocateDirectory()) return false;
    Depth--;
    return readChunk(chunkCluster);
}

static bool relocateFile(uint8_t* e) {
    uint16_t n;
    if (!appendChain(startCluster(e), n)) return false;
    uint32_t size = fileSize(e);
    uint32_t targetClusterBytes = uint32_t(FormatParams.sectorsPerCluster) * SectorBytes;
    uint32_t t = size / targetClusterBytes + (size % targetClusterBytes ? 1 : 0);
    uint32_t targetSectors = t * FormatParams.sectorsPerCluster;
    uint32_t sourceSectors = uint32_t(n) * SourceClusterSectors;
    uint16_t mark = targetSectors > sourceSectors   ? ListEndAddSector
                    : targetSectors < sourceSectors ? ListEndDropSector
                                                    : ListEndExact;
    if (!appendToList(mark)) return false;
    setStartCluster(e, NextTargetCluster);
    chainNewClusters(uint16_t(t));
    return true;
}

bool relocateDirectory() {
    uint16_t cluster = Depth == 0 ? 0 : EnteredCluster; // the chunk in the staging buffer
    uint16_t parent = ParentCluster;                    // this directory's new first cluster
    uint16_t entries = uint16_t(Depth == 0 ? SourceRootSectors * 16 : SourceClusterSectors * 16);
    if (Depth > 0) setStartCluster(stagingAt(0), parent); // "."

    for (;;) {
        for (uint16_t i = 0; i < entries; i++) {
            uint8_t* e = stagingAt(uint16_t(i * EntryBytes));
            switch (entryKind(e)) {
            case EntrySubdirectory:
                if (!relocateSubdirectory(e, cluster, parent)) return false;
                break;
            case EntryFile:
                if (!relocateFile(e)) return false;
                break;
            case EntryEmptyFile:
                // An empty file owns no cluster on the target; a start cluster left from the
                // source would point into someone else's.
                setStartCluster(e, 0);
                break;
            default: break;
            }
        }
        if (!writeChunk(cluster)) return false;
        if (Depth == 0) return true;
        uint16_t next = sourceFatEntry(cluster);
        if (next >= FatEndOfChain) return true;
        cluster = next;
        if (!readCluster(cluster)) return false;
    }
}

bool reorganiseFiles(SourcePlan& plan) {
    ReorganiseFault = ReorganiseSound;
    NextTargetCluster = 2;
    SourceFatSectors = plan.sourceFatSectors;
    SourceRootSectors = plan.sourceRootSectors;

    // 1. The store's slots are those of the cylinders the read pass put.
    memcpy(Stored, plan.copyMap, sizeof Stored);
    setStoreSlots(Stored);

    if (!checkLayout()) {
        if (ReorganiseFault != ReorganiseStoreFailed) Screens.showErrorBox(MessageSourceUnusable);
        return false;
    }
    SourceFatEntries = fatEntriesOf(SourceFatSectors);
    NewFatEntries = fatEntriesOf(FormatParams.sectorsPerFat);
    LastCluster = plan.highestCluster;
    if (LastCluster >= SourceFatEntries) LastCluster = uint16_t(SourceFatEntries - 1);
    if (LastCluster > FatLastDataCluster) LastCluster = FatLastDataCluster;
    SourceRootPosition = uint16_t(2 * SourceFatSectors + 1);

    // 2. The source FAT's copy.
    setStagingFill(0);
    if (!storeReadSectors(1, uint8_t(SourceFatSectors))) return storeFailed();
    memcpy(pcMemory(TransferBuffer, SourceFatCopyOffset), stagingAt(0),
           SourceFatSectors * SectorBytes);

    // Nothing is written into the store before the whole tree has been found sound.
    if (!checkSourceTree()) {
        if (ReorganiseFault == ReorganiseRootDoesNotFit)
            Screens.showErrorBox(MessageFilesDoNotFit);
        else if (ReorganiseFault != ReorganiseStoreFailed)
            Screens.showErrorBox(MessageSourceUnusable);
        return false;
    }

    // 3. The new FAT.
    uint16_t newFatBytes = uint16_t(FormatParams.sectorsPerFat * SectorBytes);
    uint8_t* newFat = pcMemory(TransferBuffer, NewFatOffset);
    memset(newFat, 0, newFatBytes);
    newFat[0] = FormatParams.mediaByte;
    newFat[1] = 0xFF;
    newFat[2] = 0xFF;

    // 4.-7. The walk, from the root directory.
    if (!readRoot()) return false;
    pcWrite16(WorkArea, ClusterListOffset, ListSystemArea);
    ListPosition = 1;
    Depth = 0;
    ParentCluster = 0;
    if (!relocateDirectory()) {
        if (ReorganiseFault != ReorganiseStoreFailed) Screens.showErrorBox(MessageSourceUnusable);
        return false;
    }
    if (!appendToList(ListEnd)) {
        Screens.showErrorBox(MessageSourceUnusable);
        return false;
    }

    // 8. The new system area's tail and the saved list go behind the last used source cluster
    // (every cylinder it touches was read), or behind the source's system area when no cluster
    // is used: an unused cluster's cylinders beyond the first were not, and a large one would
    // put the list past the store the analysis asked for. The cylinders from there on get
    // store slots.
    uint16_t p = 0, tail = SourceFirstDataSector;
    for (uint16_t k = LastCluster; k >= 2; k--)
        if (sourceFatEntry(k) != 0) {
            p = clusterPosition(k);
            tail = uint16_t(p + SourceClusterSectors);
            break;
        }
    uint8_t slots[PlanCylinders];
    memcpy(slots, Stored, sizeof slots);
    for (uint16_t c = uint16_t(p / (2 * SourceSectors) + 1); c < PlanCylinders; c++)
        slots[c] = 1;
    setStoreSlots(slots);
    setSystemAreaTail(tail);

    // 9. The target cylinders to write: up to the one holding the last sector of the last
    // cluster (or the system area alone).
    uint32_t lastSector = uint32_t(TargetSystemSectors) - 1;
    if (NextTargetCluster > 2)
        lastSector += uint32_t(FormatParams.sectorsPerCluster) * (NextTargetCluster - 2);
    uint32_t lastCylinder = lastSector / (2u * TargetSectors);
    for (uint32_t c = 0; c < PlanCylinders; c++)
        plan.copyMap[c] = c <= lastCylinder ? 1 : 0;

    // 10. The boot sector with the target's parameter block.
    setStagingFill(0);
    if (!storeReadSectors(0, 1)) return storeFailed();
    uint8_t* boot = stagingAt(0);
    uint16_t totalSectors = uint16_t(TargetSectors * TargetCylinders * 2);
    boot[BootSectorsPerCluster] = FormatParams.sectorsPerCluster;
    boot[BootRootEntries] = uint8_t(FormatParams.rootEntries);
    boot[BootTotalSectors] = uint8_t(totalSectors);
    boot[BootTotalSectors + 1] = uint8_t(totalSectors >> 8);
    boot[BootMediaByte] = FormatParams.mediaByte;
    boot[BootSectorsPerFat] = FormatParams.sectorsPerFat;
    boot[BootSectorsPerTrack] = TargetSectors;

    // 11. Both FATs.
    memcpy(stagingAt(SectorBytes), newFat, newFatBytes);
    memcpy(stagingAt(uint16_t(SectorBytes + newFatBytes)), newFat, newFatBytes);

    // 12. The root directory as the walk rewrote it, behind the FATs.
    uint16_t d = uint16_t(SectorBytes + 2 * newFatBytes);
    memset(stagingAt(d), 0, FormatParams.rootEntries * EntryBytes);
    setStagingFill(d);
    if (!storeReadSectors(SourceRootPosition, uint8_t(SourceRootSectors))) return storeFailed();

    // 13. Deleted entries leave the root directory; the live ones close up.
    uint16_t rootBytes = uint16_t(SourceRootSectors * SectorBytes);
    uint8_t* root = stagingAt(d);
    for (uint16_t at = 0; at < rootBytes;) {
        if (root[at] == EntryDeleted) {
            memmove(root + at, root + at + EntryBytes, rootBytes - at - EntryBytes);
            memset(root + rootBytes - EntryBytes, 0, EntryBytes);
        } else {
            at = uint16_t(at + EntryBytes);
        }
    }

    // 14.-15. The new system area: as far as the source's reached, over it; the rest behind
    // the data, where the assembly of cylinder 0 fetches it.
    setStagingFill(0);
    setClusterListPosition(SystemAreaTailPos);
    if (SourceFirstDataSector < TargetSystemSectors) {
        if (!storeWriteSectors(0, SourceFirstDataSector)) return storeFailed();
        setStagingFill(uint16_t(SourceFirstDataSector * SectorBytes));
        uint8_t tail = uint8_t(TargetSystemSectors - SourceFirstDataSector);
        if (!storeWriteSectors(SystemAreaTailPos, tail)) return storeFailed();
        setClusterListPosition(uint16_t(ClusterListPos + tail));
        setStagingFill(0);
    } else {
        if (!storeWriteSectors(0, TargetSystemSectors)) return storeFailed();
    }

    // 16. The list itself, which the work area does not keep across a post-copy command.
    memcpy(stagingAt(0), pcMemory(WorkArea, ClusterListOffset), ClusterListEntries * 2);
    if (!storeWriteSectors(ClusterListPos, ClusterListSectors)) return storeFailed();
    return true;
}

bool reorganisedFilesFit() {
    uint32_t sectors = uint32_t(TargetCylinders) * 2 * TargetSectors;
    uint32_t capacity = sectors > TargetSystemSectors && FormatParams.sectorsPerCluster
                            ? (sectors - TargetSystemSectors) / FormatParams.sectorsPerCluster
                            : 0;
    uint32_t taken = uint32_t(NextTargetCluster) - 2;
    // The highest cluster must also have its entry in the new FAT.
    if (taken <= capacity && NextTargetCluster <= NewFatEntries) return true;
    Screens.showErrorBox(MessageFilesDoNotFit);
    return false;
}

bool loadClusterList() {
    setStagingFill(0);
    if (!storeReadSectors(ClusterListPos, ClusterListSectors)) return false;
    memcpy(pcMemory(WorkArea, ClusterListOffset), stagingAt(0), ClusterListEntries * 2);
    restartClusterList();
    return true;
}
