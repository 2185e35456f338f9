// The track store: the program's one large DOS memory block with its two cylinder buffers and
// the areas other subsystems borrow, the extended memory block, and the temporary file that
// holds the cylinders extended memory cannot. A copy puts the source's cylinders in, in order,
// and gets them back in order for every target; the FAT work and the file reorganisation reach
// it by sector number.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// The memory block. Every segment below may change when the block is given back for a child
// program and taken again, so nobody keeps a far pointer into it across one.

constexpr uint16_t StoreBlockParagraphs = 0x46F3; // asked of DOS: the layout at any alignment
constexpr uint16_t CylinderBufferBytes = 40000;   // each buffer, from its 64 KB boundary
constexpr uint16_t WorkAreaBytes = 54000;
constexpr uint16_t SheetTailBytes = 20576; // of the picture sheet's 76,800 bytes
constexpr uint16_t SheetHeadBytes = 65280;

extern uint16_t StoreBlock;      // the segment DOS gave us (0 while no block is held)
extern uint16_t CylinderBufferA; // at the first 64 KB boundary of the block
extern uint16_t CylinderBufferB; // 64 KB further on
extern uint16_t SheetTail;       // behind buffer A: the picture sheet's last 20,576 bytes
extern uint16_t TextPool;        // the language file's texts, up to buffer B's boundary
extern uint16_t SheetHead;       // behind buffer B: the picture sheet's first 65,280 bytes
extern uint16_t WorkArea;        // 54,000 bytes of scratch, shared in turns (see below)

// The roles of the two cylinder buffers. The controller's DMA runs into or out of the transfer
// buffer; the staging buffer is the one moved to or from the store. The configuration and
// language readers use the 64 KB page that begins at the transfer buffer as their text buffer.
extern uint16_t TransferBuffer;
extern uint16_t StagingBuffer;

// WorkArea offsets: the extended memory move record at 0; the ClusterList of the file
// reorganisation at 37,000 (8,448 entries of 16 bits).
constexpr uint16_t XmsMoveRecordOffset = 0;
constexpr uint16_t ClusterListOffset = 37000;
constexpr uint16_t ClusterListEntries = 8448;

// Takes the block from DOS and lays it out; when DOS refuses, the program ends with its line on
// standard output and exit code 0.
void allocateStoreBlock();
void freeStoreBlock();
void swapCylinderBuffers();

// ---------------------------------------------------------------------------------------------
// Extended memory, through the XMS driver.

extern bool XmsAvailable;     // an extended memory block is held
extern uint32_t XmsEntry;     // the driver's far entry point (segment high, offset low)
extern uint16_t XmsKilobytes; // size of the held block, at most 3200; 0 while none is held
extern uint16_t XmsHandle;

void initExtendedMemory();
void freeExtendedMemory();
// direction 0: length bytes from the staging buffer at StagingFill to the extended block at
// offset; direction 1 the other way. False when the move is out of bounds or the driver fails.
bool xmsMove(uint8_t direction, uint32_t length, uint32_t offset);
// The same from or to stagingOffset in the staging buffer instead of StagingFill.
bool xmsMoveAt(uint8_t direction, uint16_t stagingOffset, uint32_t length, uint32_t offset);

// ---------------------------------------------------------------------------------------------
// The store of cylinders.

extern uint16_t StoreCylinderBytes; // source sectors per track x 1024: one cylinder, both sides
extern uint8_t XmsCylinders;        // cylinders extended memory holds, at most 200
extern uint32_t XmsOffset;          // byte offset in the extended block of the next put or get
extern uint8_t StoreCount;          // cylinders put (read pass) or got (write pass) so far
extern bool StagingDone;            // the staging buffer needs no store transfer now
extern uint16_t StagingFill;        // where random transfers start; the assembly's fill level
extern bool TempFileInUse;          // the temporary file holds (part of) the store
extern uint16_t TempFile;           // its DOS handle while it is open
extern bool TempFileOpen;
// Start-up: the store's files that killed runs left in the root of the drive TEMP or TMP
// names (or C:) are removed, where no live run holds them.
void sweepStoreLeftovers();
extern uint8_t TempFileName[80]; // length-prefixed: drive letter + ":\FLOX????.$$$"
// One byte per cylinder 0-84 and a spare: non-zero when the cylinder holds a store slot. The
// slot of cylinder c is the number of cylinders below c whose entry is non-zero.
extern uint8_t StoreMap[86];
// The slots as a plan gives them: one byte per cylinder 0-84, non-zero for a slot.
void setStoreSlots(const uint8_t* slots);

// What the store was prepared for and what it holds: slots the tested space covers, cylinders
// the read pass put. Nothing is transferred beyond them.
extern uint16_t StoreCapacity;
extern uint8_t StoredCylinders;
// Set when a transfer to or from the store failed or a request would leave the staging buffer
// or the store. Message 33 has been shown; every later store transfer refuses until the next
// prepareStore, and the copy must stop rather than write what the buffer holds.
extern bool StoreFailed;

// The file reorganisation's inputs, read when a target cylinder is assembled.
extern uint16_t SystemAreaTailPos; // store sector position of the new system area's tail
extern uint16_t ClusterListPos;    // store sector position of the saved ClusterList
extern uint16_t ClusterListIndex;  // next ClusterList entry to consume

// What the engines set for the store's next transfers: whether the staging buffer needs one
// now, where random transfers start in it, the write pass's first get from the store's start,
// and where the reorganisation put the new system area's tail and the saved ClusterList (and
// that the list is consumed from its start again).
void setStagingDone(bool done);
void setStagingFill(uint16_t offset);
void rewindStore();
void setSystemAreaTail(uint16_t position);
void setClusterListPosition(uint16_t position);
void restartClusterList();

bool prepareStore(uint32_t bytesNeeded);
bool reopenStoreForReading();
bool storePutCylinder();
bool storeGetCylinder();
bool storeReadSectors(uint16_t position, uint8_t count);
bool storeWriteSectors(uint16_t position, uint8_t count);
void closeStore(bool deleteFile);

// ---------------------------------------------------------------------------------------------
// The geometry of the current copy. The source analysis sets it; one cylinder of the store is
// one source cylinder, and a reorganised target cylinder is assembled to the target's size. The
// floppy driver and the engines read it from here.

extern uint8_t SourceSectors;   // sectors per track of the source medium, at most 40
extern uint8_t TargetSectors;   // of the target medium
extern uint8_t SourceCylinders; // cylinders of the source medium
extern uint8_t TargetCylinders; // of the target medium

// The file reorganisation's layout, read when a target cylinder is assembled: where the
// source's data area starts (counted from sector 0 of cylinder 0), its cluster size, and the
// size of the target's system area (boot sector, both FATs and root directory).
extern uint8_t SourceFirstDataSector;
extern uint8_t SourceClusterSectors;
extern uint8_t TargetSystemSectors;
// Copy option 5, "reorganise files": the write pass assembles every target cylinder from the
// system area and the source clusters the ClusterList names, instead of getting it whole.
extern bool ReorganiseFiles;

// The geometry and the reorganisation's layout as the source analysis planned them, handed
// over before the copy reads (the source's as soon as it is known: the driver reads cylinder 0
// with it), and option 5 as the plan leaves it.
void setSourceGeometry(uint8_t sectors, uint8_t cylinders);
void setTargetGeometry(uint8_t sectors, uint8_t cylinders);
void setReorganisationLayout(uint8_t firstDataSector, uint8_t clusterSectors,
                             uint8_t targetSystemSectors);
void setReorganiseFiles(bool on);

// The error box the store shows its failures in (message 33). The frame points it at its
// showErrorBox; until then it notes the message number in StoreLastMessage.
extern void (*StoreErrorBox)(uint8_t message);
void connectStoreErrorBox(void (*errorBox)(uint8_t message));
// Each cylinder of the read pass as it goes into the store, in the order read (for the record
// of the run); by default nothing.
extern void (*StoreCylinderStored)(const uint8_t* cylinder, uint32_t bytes);
extern uint8_t StoreLastMessage;
