// The store of whole cylinders: the first XmsCylinders slots in extended memory, the rest in a
// temporary file on a hard disk. The read pass puts cylinders in order, each write pass gets
// them back in order (or assembles target cylinders from source clusters when the files are
// reorganised), and the FAT work reaches any sector by its number.
//
// Every transfer is checked. A failed or short one, or a request that would run outside the
// staging buffer or the store, shows message 33 once and sets StoreFailed: a copy must never
// write a target from a buffer the store did not fill.
#include "store/store.h"

#include "base/base.h"
#include "config/config.h"

#include <cstring>

uint16_t StoreCylinderBytes = 0;
uint8_t XmsCylinders = 0;
uint32_t XmsOffset = 0;
uint8_t StoreCount = 0;
bool StagingDone = false;
uint16_t StagingFill = 0;
bool TempFileInUse = false;
uint16_t TempFile = 0;
bool TempFileOpen = false;
uint8_t TempFileName[80] = {0};
uint8_t StoreMap[86] = {0};
uint16_t StoreCapacity = 0;
uint8_t StoredCylinders = 0;
bool StoreFailed = false;
uint16_t SystemAreaTailPos = 0;
uint16_t ClusterListPos = 0;
uint16_t ClusterListIndex = 0;

uint8_t SourceSectors = 0;
uint8_t TargetSectors = 0;
uint8_t SourceCylinders = 0;
uint8_t TargetCylinders = 0;
uint8_t SourceFirstDataSector = 0;
uint8_t SourceClusterSectors = 0;
uint8_t TargetSystemSectors = 0;
bool ReorganiseFiles = false;

void setStagingDone(bool done) {
    StagingDone = done;
}

void setStagingFill(uint16_t offset) {
    StagingFill = offset;
}

void rewindStore() {
    XmsOffset = 0;
}

void setSystemAreaTail(uint16_t position) {
    SystemAreaTailPos = position;
}

void setClusterListPosition(uint16_t position) {
    ClusterListPos = position;
}

void restartClusterList() {
    ClusterListIndex = 0;
}

void setStoreSlots(const uint8_t* slots) {
    memcpy(StoreMap, slots, 85);
}

void setSourceGeometry(uint8_t sectors, uint8_t cylinders) {
    SourceSectors = sectors;
    SourceCylinders = cylinders;
}

void setTargetGeometry(uint8_t sectors, uint8_t cylinders) {
    TargetSectors = sectors;
    TargetCylinders = cylinders;
}

void setReorganisationLayout(uint8_t firstDataSector, uint8_t clusterSectors,
                             uint8_t targetSystemSectors) {
    SourceFirstDataSector = firstDataSector;
    SourceClusterSectors = clusterSectors;
    TargetSystemSectors = targetSystemSectors;
}

void setReorganiseFiles(bool on) {
    ReorganiseFiles = on;
}

uint8_t StoreLastMessage = 0;
static void noteMessage(uint8_t message) {
    StoreLastMessage = message;
}
void (*StoreErrorBox)(uint8_t message) = noteMessage;

static const uint8_t XmsMostCylinders = 200;
static const uint16_t SectorBytes = 512;

// The first failure is shown; after it the store refuses everything until it is prepared anew.
// The staging buffer counts as done, so that the retries of a disk transfer do not ask again.
static bool storeFail() {
    if (!StoreFailed) {
        StoreFailed = true;
        StoreErrorBox(MessageNoSpace);
    }
    StagingDone = true;
    return false;
}

// --- the temporary file ---------------------------------------------------------------------

static bool fileSeek(uint32_t position) {
    if (!TempFileOpen) return false;
    uint32_t at = 0;
    return dosSeekFile(TempFile, DosFromStart, int32_t(position), at) && at == position;
}

// Reads or writes bytes at the staging buffer's offset; true only when all of them moved. No
// bytes is no call: a write of none would cut the file where it stands.
static bool fileTransfer(bool write, uint16_t stagingOffset, uint16_t bytes) {
    if (!TempFileOpen) return false;
    if (uint32_t(stagingOffset) + bytes > CylinderBufferBytes) return false;
    if (bytes == 0) return true;
    uint16_t moved = write ? dosWriteFile(TempFile, StagingBuffer, stagingOffset, bytes)
                           : dosReadFile(TempFile, StagingBuffer, stagingOffset, bytes);
    return moved == bytes;
}

static void fileClose() {
    if (!TempFileOpen) return;
    dosCloseFile(TempFile);
    TempFileOpen = false;
}

// Created new under a name no other run holds, for reading and writing; or opened again for
// reading.
static bool fileOpen(bool create) {
    bool opened = create ? dosCreateTemporary(TempFileName, TempFileName, TempFile)
                         : dosOpenFile(TempFileName, DosReadOnly, TempFile);
    if (!opened) return false;
    TempFileOpen = true;
    return true;
}

// The first two characters of an environment variable's value (0 where the value is shorter).
static void environmentStart(const char* name, char start[2]) {
    uint8_t value[3];
    dosEnvironmentValue(name, value, 2);
    start[0] = value[0] >= 1 ? char(value[1]) : 0;
    start[1] = value[0] >= 2 ? char(value[2]) : 0;
}

// The root of the drive: the file itself is named when it is made.
static void setTempFileName(char letter) {
    TempFileName[0] = 3;
    TempFileName[1] = uint8_t(letter);
    TempFileName[2] = ':';
    TempFileName[3] = '\\';
}

void sweepStoreLeftovers() {
    char start[2];
    environmentStart("TEMP", start);
    if (start[0] == 0) environmentStart("TMP", start);
    char letter = start[0] != 0 && start[1] == ':' ? start[0] : 'C';
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
    if (letter < 'C' || letter > 'Z') letter = 'C'; // never a diskette
    uint8_t root[4] = {3, uint8_t(letter), ':', '\\'};
    dosSweepTemporaries(root);
}

// --- preparing and closing ------------------------------------------------------------------

bool prepareStore(uint32_t bytesNeeded) {
    if (TempFileInUse) closeStore(true); // a store left from an earlier copy is of no use now
    StoreFailed = false;
    XmsOffset = 0;
    StoreCount = 0;
    StoredCylinders = 0;
    StoreCapacity = 0;

    // A cylinder must fit its buffer.
    if (SourceSectors == 0 || uint32_t(SourceSectors) * 1024 > CylinderBufferBytes) {
        StoreCylinderBytes = 0;
        return storeFail();
    }
    StoreCylinderBytes = uint16_t(SourceSectors * 1024);
    uint32_t xmsCylinders = XmsAvailable ? XmsKilobytes / SourceSectors : 0;
    XmsCylinders = uint8_t(xmsCylinders < XmsMostCylinders ? xmsCylinders : XmsMostCylinders);

    // The store takes whole cylinders, so the file needs every slot beyond extended memory in
    // full: that, not the kilobytes left over, is what a drive must have free.
    uint64_t slots = (uint64_t(bytesNeeded) + StoreCylinderBytes - 1) / StoreCylinderBytes;
    StoreCapacity = uint16_t(slots < 0xFFFF ? slots : 0xFFFF);
    uint64_t fileBytes = slots > XmsCylinders ? (slots - XmsCylinders) * StoreCylinderBytes : 0;

    TempFileInUse = false;
    if (fileBytes > 0) {
        char letter = 0;
        char start[2];
        environmentStart("TEMP", start);
        if (start[0] == 0) environmentStart("TMP", start);
        if (start[0] != 0 && start[1] == ':') {
            char upper = start[0] >= 'a' && start[0] <= 'z' ? char(start[0] - 32) : start[0];
            int drive = int(uint8_t(upper)) - 64;
            // Diskette drives are never used: they are the ones being copied.
            if (drive > 2 && dosFreeBytes(uint8_t(drive)) >= fileBytes) letter = upper;
        }
        for (uint8_t drive = 3; letter == 0 && drive <= 15; drive++)
            if (dosFreeBytes(drive) >= fileBytes) letter = char('a' + drive - 1);
        if (letter == 0) return storeFail();

        setTempFileName(letter);
        if (!fileOpen(true)) return storeFail();
        TempFileInUse = true;
    }
    return true;
}

bool reopenStoreForReading() {
    XmsOffset = 0;
    StoreCount = 0;
    if (StoreFailed) return false;
    if (!TempFileInUse) return true;
    fileClose();
    if (!fileOpen(false)) return storeFail();
    return true;
}

void closeStore(bool deleteFile) {
    if (!TempFileInUse) return;
    fileClose();
    if (!deleteFile) return;
    dosDeleteFile(TempFileName);
    TempFileInUse = false;
}

// --- sequential put and get -----------------------------------------------------------------

static void nothingStored(const uint8_t*, uint32_t) {}
void (*StoreCylinderStored)(const uint8_t*, uint32_t) = nothingStored;

bool storePutCylinder() {
    if (StoreFailed) return false;
    if (StagingDone) return true;
    if (StoreCount >= StoreCapacity) return storeFail(); // more than the space was made for
    StoreCylinderStored(pcMemory(StagingBuffer, 0), StoreCylinderBytes);
    bool moved;
    if (XmsAvailable && StoreCount < XmsCylinders) {
        moved = xmsMoveAt(0, 0, StoreCylinderBytes, XmsOffset);
        XmsOffset += StoreCylinderBytes;
    } else {
        // The read pass only ever appends, so the file is never positioned here.
        moved = fileTransfer(true, 0, StoreCylinderBytes);
    }
    if (!moved) return storeFail();
    StagingDone = true;
    StoreCount++;
    if (StoreCount > StoredCylinders) StoredCylinders = StoreCount;
    return true;
}

static bool assembleTargetCylinder();

bool storeGetCylinder() {
    if (StoreFailed) return false;
    if (StagingDone) return true;
    if (ReorganiseFiles) return assembleTargetCylinder();
    // The write pass fetches one cylinder ahead of the last: there is nothing to fetch.
    if (StoreCount >= StoredCylinders) {
        StagingDone = true;
        StoreCount++;
        return true;
    }
    bool moved;
    if (XmsAvailable && StoreCount < XmsCylinders) {
        moved = xmsMoveAt(1, 0, StoreCylinderBytes, XmsOffset);
        XmsOffset += StoreCylinderBytes;
    } else {
        moved = fileTransfer(false, 0, StoreCylinderBytes);
    }
    if (!moved) return storeFail();
    StagingDone = true;
    StoreCount++;
    return true;
}

// --- random access by sector number ---------------------------------------------------------

static bool storeSectors(bool write, uint16_t position, uint8_t count) {
    if (StoreFailed) return false;
    if (StoreCylinderBytes == 0) return storeFail();
    uint8_t direction = write ? 0 : 1;
    uint16_t spc2 = uint16_t(StoreCylinderBytes / SectorBytes); // as the store was prepared
    uint16_t cylinder = uint16_t(position / spc2);
    uint32_t offset = uint32_t(position % spc2) * SectorBytes;
    uint32_t bytes = uint32_t(count) * SectorBytes;
    if (uint32_t(StagingFill) + bytes > CylinderBufferBytes) return storeFail();

    if (cylinder >= sizeof StoreMap) return storeFail();
    uint32_t slot = 0;
    for (uint16_t c = 0; c < cylinder; c++)
        if (StoreMap[c] != 0) slot++;
    uint32_t start = slot * StoreCylinderBytes + offset;
    if (start + bytes > uint32_t(StoreCapacity) * StoreCylinderBytes) return storeFail();

    bool moved;
    if (XmsAvailable && slot < XmsCylinders) {
        uint32_t limit = uint32_t(XmsCylinders) * StoreCylinderBytes;
        if (start + bytes > limit) {
            // The run leaves extended memory: the rest is at the start of the file.
            uint32_t first = limit - start;
            moved = xmsMoveAt(direction, StagingFill, first, start) && fileSeek(0) &&
                    fileTransfer(write, uint16_t(StagingFill + first), uint16_t(bytes - first));
        } else {
            moved = xmsMoveAt(direction, StagingFill, bytes, start);
        }
    } else {
        uint32_t at = (slot - XmsCylinders) * StoreCylinderBytes + offset;
        moved = fileSeek(at) && fileTransfer(write, StagingFill, uint16_t(bytes));
    }
    return moved ? true : storeFail();
}

bool storeReadSectors(uint16_t position, uint8_t count) {
    return storeSectors(false, position, count);
}

bool storeWriteSectors(uint16_t position, uint8_t count) {
    return storeSectors(true, position, count);
}

// --- assembling a target cylinder from the ClusterList --------------------------------------

static const uint16_t ClusterListEnd = 0xFFFF;
static const uint16_t EndAddSector = 0xFFF1;
static const uint16_t EndDropSector = 0xFFF2;

static uint16_t clusterListEntry(uint16_t index) {
    return pcRead16(WorkArea, uint16_t(ClusterListOffset + 2 * index));
}

// Fills the staging buffer with the next 2 x target-track bytes of the new layout: the new
// system area first, then the source clusters in list order, with the sector that ends each
// file or directory added or taken back as the list says. What runs over the cylinder stays
// behind it in the buffer and is moved to the front of the other buffer by the next call.
static uint16_t AssembledBuffer = 0; // where the previous target cylinder was assembled

static bool assembleTargetCylinder() {
    uint32_t t = 2 * uint32_t(TargetSectors) * SectorBytes;
    if (t == 0 || t > CylinderBufferBytes) return storeFail();

    // The bytes that ran over lie behind the previous cylinder, in the buffer it was assembled
    // in: the transfer buffer after a swap (a diskette target), still the staging buffer when
    // the cylinder was written from where it was made (an image target).
    if (StagingFill > t) {
        StagingFill = uint16_t(StagingFill - t);
        uint16_t from = AssembledBuffer == StagingBuffer ? StagingBuffer : TransferBuffer;
        memmove(pcMemory(StagingBuffer, 0), pcMemory(from, uint16_t(t)), StagingFill);
    }
    AssembledBuffer = StagingBuffer;

    if (ClusterListIndex < ClusterListEntries && clusterListEntry(ClusterListIndex) == 0x0000) {
        if (TargetSystemSectors > SourceFirstDataSector) {
            if (!storeReadSectors(0, SourceFirstDataSector)) return false;
            StagingFill = uint16_t(SourceFirstDataSector * SectorBytes);
            if (!storeReadSectors(SystemAreaTailPos,
                                  uint8_t(TargetSystemSectors - SourceFirstDataSector)))
                return false;
        } else {
            if (!storeReadSectors(0, TargetSystemSectors)) return false;
        }
        StagingFill = uint16_t(TargetSystemSectors * SectorBytes);
        ClusterListIndex++;
    }

    uint16_t clusterBytes = uint16_t(SourceClusterSectors * SectorBytes);
    while (StagingFill < t) {
        // A list must end with FFFFh within its 8,448 entries.
        if (ClusterListIndex >= ClusterListEntries) return storeFail();
        uint16_t c = clusterListEntry(ClusterListIndex);
        if (c == ClusterListEnd) break;
        // Only source cluster numbers are followed; anything else would read outside the data.
        if (c < 2 || c >= 0x0FF8 || SourceClusterSectors == 0) return storeFail();
        uint32_t position = SourceFirstDataSector + uint32_t(SourceClusterSectors) * (c - 2);
        if (position + SourceClusterSectors > 0x10000) return storeFail();
        if (!storeReadSectors(uint16_t(position), SourceClusterSectors)) return false;
        StagingFill = uint16_t(StagingFill + clusterBytes);
        ClusterListIndex++;

        if (ClusterListIndex >= ClusterListEntries) return storeFail();
        uint16_t mark = clusterListEntry(ClusterListIndex);
        if (mark > 0xF000 && mark != ClusterListEnd) {
            if (mark == EndAddSector) {
                if (uint32_t(StagingFill) + SectorBytes > CylinderBufferBytes) return storeFail();
                memset(pcMemory(StagingBuffer, StagingFill), 0, SectorBytes);
                StagingFill = uint16_t(StagingFill + SectorBytes);
            } else if (mark == EndDropSector) {
                if (StagingFill < SectorBytes) return storeFail();
                StagingFill = uint16_t(StagingFill - SectorBytes);
            }
            ClusterListIndex++;
        }
    }
    if (StagingFill == t) StagingFill = 0;
    StagingDone = true;
    StoreCount++;
    return true;
}

void connectStoreErrorBox(void (*errorBox)(uint8_t message)) {
    StoreErrorBox = errorBox;
}
