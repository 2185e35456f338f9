// The floppy hardware: the 82077AA controller at 3F0h-3F7h (IRQ 6) with its two drives, the
// 8237 DMA channel 2, the diskettes as tracks of sector records, the image files they load from
// and save to, and the autoloader. The host and the tests reach it here; the program only
// through the ports.
#pragma once

#include "pc/core/core.h"

#include <cstdint>
#include <string>
#include <vector>

// The floppy controller (an 82077AA at 3F0h-3F7h, IRQ 6, DMA channel 2) and its two drives.
// The program reaches it only through the ports.

// Power on: drives of the kinds in Machine.driveKind, heads on track 0, no diskette, the
// controller as the BIOS leaves it (reset released, DMA/IRQ gate on, motors off, 250 kbit/s).
void fdcPowerOn();

// =============================================================================================
// A diskette as the drives see it: per side and cylinder a track of sector records in the
// physical order they pass the head after the index hole. Image files load into this and are
// saved from it; the controller reads, writes and formats it; DOS reads its files from it.


// The most cylinders a medium can carry (an 80-cylinder diskette formatted out to 85, with room).
constexpr int DisketteMaxCylinders = 86;

struct SectorRecord {
    uint8_t c = 0, h = 0, r = 0, n = 2; // the ID field; data size is 128 << n
    bool deleted = false;               // deleted data address mark
    bool idCrcError = false;            // CRC error in the ID field
    bool dataCrcError = false;          // CRC error in the data field
    bool noData = false;                // an ID field with no data field after it
    uint32_t position = 0;              // byte offset of the ID field from the index hole
    std::vector<uint8_t> data;          // 128 << n bytes (empty when noData)
};

struct Track {
    bool formatted = false;
    bool mfm = true;
    // The data rate the track was written at (kbit/s) in a drive turning at rpm. Another drive
    // sees its bit cells at rateKbps * its rpm / rpm: a 250 kbit/s track written at 300 rpm
    // reads at 300 kbit/s in a 360 rpm drive.
    uint16_t rateKbps = 500;
    uint16_t rpm = 300;
    uint8_t gap3 = 0x54; // the gap it was formatted with, which places its sectors
    std::vector<SectorRecord> sectors;
};

enum DisketteFileFormat : uint8_t {
    DisketteNoFile,
    DisketteRaw,
    DisketteImd,
    DisketteTd0,
    DisketteDmk,
    DisketteHfe,
    DisketteMfi
};

struct FloppyDevice; // a real drive (pc/floppy/backend.h)
// The medium, as the drive senses it by its density hole: double density (250 kbit/s at 300
// rpm), high density (500) or extra density (1 Mbit/s). A track at a density above its medium
// does not hold, and a drive made for a lower density cannot write a medium above it (its
// write current is too weak); an HD medium takes a DD format in an HD drive. MediumAny is a
// diskette of no known kind, which takes everything.
enum DisketteMedium : uint8_t { MediumAny, MediumDouble, MediumHigh, MediumExtra };
// The density class of a track written at rateKbps in a drive turning at rpm.
DisketteMedium densityOf(uint16_t rateKbps, uint16_t rpm);

// A file as a diskette last read or wrote it: which file it was, its size and when it was
// written. A save replaces only that file, and only while it is still so.
struct FileSeen {
    std::string path;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = -1;
};

struct Diskette {
    std::string path; // the image file it came from and goes back to
    DisketteFileFormat fileFormat = DisketteNoFile;
    bool writeProtected = false; // the tab, or ":ro", or a read-only file
    bool changed = false;        // written since it was loaded
    bool fileOurs = false;       // path is the file it came from or one saved for it
    FileSeen seen;
    bool writtenThisSpin = false; // written since its drive's motor last started
    DisketteMedium medium = MediumAny;
    std::string comment;         // an IMD or TeleDisk file's comment
    bool compressed = false;     // a TeleDisk file with the advanced compression
    // A 5¼-inch medium written with 48-tpi (40-track) heads: in an 80-track drive its cylinder c
    // lies under physical track 2c, and the odd tracks between hold nothing readable.
    bool wideTracks = false;
    Track tracks[DisketteMaxCylinders][2];
    // A medium in a real drive: the tracks are a cache of it, each read from the drive when it
    // is first looked at; writes and formats go on to the drive. Null for an image.
    FloppyDevice* device = nullptr;
    uint32_t deviceMedium = 0;                          // which of the drive's media this is
    uint8_t deviceLoaded[DisketteMaxCylinders][2] = {}; // DeviceTrack...
};
enum : uint8_t { DeviceTrackNotLoaded, DeviceTrackLoaded, DeviceTrackWritten };

// Bring a track of a diskette on a real drive into the cache (nothing for an image).
void deviceLoadTrack(Diskette& disk, int cylinder, int head);
inline Track& disketteTrack(Diskette& disk, int cylinder, int head) {
    if (disk.device && disk.deviceLoaded[cylinder][head] == DeviceTrackNotLoaded)
        deviceLoadTrack(disk, cylinder, head);
    return disk.tracks[cylinder][head];
}

// The fixed parts of the track format (MFM, or FM when mfm is false), in bytes: from the index
// to the first ID field; the ID field itself (sync, mark, C H R N, CRC); from the end of the ID
// field to the first data byte (gap 2, sync, mark); the data CRC.
uint32_t trackPreambleBytes(bool mfm);
uint32_t sectorIdBytes(bool mfm);
uint32_t sectorDataLeadBytes(bool mfm);
constexpr uint32_t SectorCrcBytes = 2;

// Bytes in one revolution of a track at a data rate and rotation speed (MFM; FM holds half).
uint32_t trackBytes(uint16_t rateKbps, uint16_t rpm, bool mfm);

// Give each sector its place round the track as a FORMAT TRACK with this gap would have laid it:
// gap 4a, sync and index mark, gap 1, then per sector the ID field, gap 2, the data field and
// gap 3. A format that runs past one revolution wraps and overwrites the start of the track:
// the sectors whose fields are overwritten are lost, as on a real diskette.
void layoutTrack(Track& track, uint8_t gap3);

// Bytes a track's sectors take with gap 3 zero.
uint32_t trackUse(const Track& track);
// Places the sectors of a track read from a file that keeps no gaps (ImageDisk, TeleDisk): with
// the gap a standard layout of it has, else as wide as the revolution allows. False, with the
// reason naming cylinder c side h, where the sectors need more than one revolution.
bool placeSectorsInRevolution(Track& track, int c, int h, std::string& why);

// Fill a track with n standard sectors 1..count of 512 bytes (zeroed data), placed by gap3.
void formatStandardTrack(Track& track, uint8_t cylinder, uint8_t head, uint8_t count,
                         uint16_t rateKbps, uint16_t rpm, uint8_t gap3);

// The first sector record on a track with this ID (C, H, R; any N), or null.
SectorRecord* findSector(Track& track, uint8_t c, uint8_t h, uint8_t r);

// ---------------------------------------------------------------------------------------------
// The track as the head sees it: the bytes the controller writes for a track (gaps, syncs,
// address marks, fields and their CRCs) and their MFM or FM bit cells, and the way back from
// cells or flux transitions to the sector records.

// CRC-16 CCITT (x^16 + x^12 + x^5 + 1, preset FFFFh) as the controller computes it.
uint16_t crcCcitt(uint16_t crc, const uint8_t* data, size_t size);

// A track's bytes. mark[i] is 1 where byte i is written with missing clocks (MFM A1 and C2
// syncs) or, in FM, an address mark with its own clock pattern (C7h, D7h for the index mark).
struct TrackBytes {
    std::vector<uint8_t> data;
    std::vector<uint8_t> mark;
    std::vector<uint32_t> idMarks; // offset of each ID field's address mark (FEh)
};

// Bit cells packed first cell in the high bit. The cell is half a data bit in MFM and in FM
// (an FM data bit is a clock cell and a data cell); FM cells are therefore twice as long.
struct TrackCells {
    std::vector<uint8_t> bits;
    uint32_t count = 0;
};

// Cells in one revolution of the track at its rate and rotation (16 a byte).
uint32_t trackCellCount(const Track& track);
// The track's bytes from the index, at least minBytes long (filled with gap bytes); a track
// whose fields reach past one revolution comes out longer.
void trackEncodeBytes(const Track& track, uint32_t minBytes, TrackBytes& out);
void trackEncodeCells(const Track& track, uint32_t minCells, TrackCells& out);
// The sector records found in one revolution of cells, in the order they pass the head, with
// their places (bytes from the index) and CRC states; the gap is taken from their spacing.
// Rate and rotation stay as the caller set them. False when not one address mark is found.
bool trackDecodeCells(const TrackCells& cells, bool mfm, Track& track);
// The same from a track's bytes (as DMK keeps them): byteStep is 2 where every byte is held
// twice (FM in a double-density file); idMarks are the offsets of the ID address marks.
bool trackDecodeBytes(const uint8_t* data, uint32_t size, uint32_t byteStep,
                      const std::vector<uint32_t>& idMarks, bool mfm, Track& track);
// A software PLL: flux transitions (the time from each to the next, in any unit) to cells of
// the nominal length cellTime, following a drive whose speed drifts by some percent.
void trackFluxToCells(const uint32_t* deltas, size_t count, double cellTime, TrackCells& out);

// The drives' diskettes, owned by the drive model: null when a drive is empty. The change count
// goes up each time a diskette leaves or enters a drive, so DOS can tell a changed diskette.
extern Diskette* DriveDiskette[2];
extern uint32_t DriveChangeCount[2];

// =============================================================================================
// The diskette drives, as the host, the autoloader and the tests see them.



// Put a diskette into an empty drive (the drive takes ownership) or take one out (the caller
// takes ownership; null when the drive was empty). Taking one out sets the disk-change line.
bool driveInsert(uint8_t drive, Diskette* diskette);
Diskette* driveEject(uint8_t drive);

// For the window's status strip: is the drive's motor on, is its head moving or transferring.
bool driveMotorOn(uint8_t drive);
bool driveBusy(uint8_t drive);
uint8_t driveCylinder(uint8_t drive); // the head's physical cylinder
// A real drive behind the virtual one: its kind ("USB floppy", "block device", "floppy
// driver") and its path, or null when the drive holds images.
const char* driveDeviceKind(uint8_t drive);
const char* driveDevicePath(uint8_t drive);
// Whether a diskette option names a block device; and the kind of drive a real drive is, as
// it tells (false for a plain block device, which has no kind of its own).
bool deviceNamed(const std::string& option);
bool deviceDriveKind(const std::string& option, DriveKind& kind);
// Whether the work on the drive's diskette stands unfinished: its motor runs, and it was
// written since the motor started (a copy or format goes on until the motor stops).
bool driveWorkUnfinished(uint8_t drive);

// =============================================================================================
// Diskette image files: raw sector images and ImageDisk (.IMD) files, loaded into a Diskette and
// written back to them; and the autoloader that feeds each drive its queue of diskettes.
//
// A diskette is named as on the host command line: "PATH", "PATH:ro" (write-protected) or
// "PATH:new=SIZE" (a new unformatted diskette that is saved to PATH once something is written on
// it). A changed diskette goes back to its file when it leaves the drive and at power-off, by way
// of a temporary file in the same folder that is renamed over the old one; the file keeps its
// owner and permissions, and the folder is synced after the rename. A diskette that a raw image
// cannot hold without loss is saved as an ImageDisk file named PATH.IMD (".IMD" appended) and
// the user is told on standard error. No file is replaced that the diskette was not loaded from
// and this run did not make: where the name is taken, the first free one of PATH-2.IMD,
// PATH-3.IMD ... is used instead, and named. A file without write bits is write-protected, for
// root too.
//
// A block device ("/dev/sdb", a /dev/disk/by-id/ link, "/dev/fd0"; ":ro", and ":force" for one
// larger than a diskette or mounted) is a real drive: whatever medium it holds is the drive's
// diskette, never saved, since its writes go to the drive at once.

// The raw image sizes, with the geometry and the format a standard FORMAT gives them.
struct RawGeometry {
    const char* name; // as the new=SIZE option names it: "1.44M"
    uint32_t bytes;
    uint8_t cylinders, heads, sectors;
    uint16_t rateKbps, rpm;
    uint8_t gap3;
};
constexpr int RawGeometryCount = 10;
extern const RawGeometry RawGeometries[RawGeometryCount];
const RawGeometry* rawGeometryNamed(const std::string& name);

// Parsing and building the file contents. The readers fill a cleared diskette and return false
// with what is wrong (without the file's name) when the bytes are no image of this kind.
bool imageReadRaw(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
bool imageReadImd(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
// The same, saying whether the file is sound but of a kind this program does not read (a track
// mode it does not know) rather than damaged.
bool imageReadImd(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why,
                  bool& unsupported);
// The raw image of a diskette, or false with the reason a raw image would lose something.
bool imageRawBytes(const Diskette& diskette, std::vector<uint8_t>& bytes, std::string& why);
// The ImageDisk file of a diskette; its header carries this date and time ("dd/mm/yyyy hh:mm:ss").
void imageImdBytes(const Diskette& diskette, const std::string& stamp, std::vector<uint8_t>& bytes);

// TeleDisk, DMK, HFE and MFI files, read and written the same way. The writers return false
// with the reason where the format cannot hold the diskette at all; what a file holds of a
// diskette otherwise: TeleDisk and DMK the sector records (DMK the gaps as well, TeleDisk not
// the gaps nor 1 Mbit/s tracks), HFE and MFI the whole track as cells or flux.
bool imageReadTd0(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
bool imageReadDmk(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
bool imageReadHfe(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
bool imageReadMfi(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
bool imageLooksLikeDmk(const std::vector<uint8_t>& bytes); // DMK has no signature of its own
bool imageTd0Bytes(const Diskette& diskette, bool compressed, const std::string& stamp,
                   std::vector<uint8_t>& bytes, std::string& why);
bool imageDmkBytes(const Diskette& diskette, std::vector<uint8_t>& bytes, std::string& why);
bool imageHfeBytes(const Diskette& diskette, std::vector<uint8_t>& bytes, std::string& why);
bool imageMfiBytes(const Diskette& diskette, std::vector<uint8_t>& bytes, std::string& why);

// Any image file's contents, by their signature (a raw image by its size): the diskette, or
// false with what is wrong.
bool imageReadAny(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
// The file of a diskette in a given format, or false with why that format cannot hold it.
// The stamp is the date and time IMD and TeleDisk files carry ("dd/mm/yyyy hh:mm:ss").
bool imageBytesAs(const Diskette& diskette, DisketteFileFormat format, const std::string& stamp,
                  std::vector<uint8_t>& bytes, std::string& why);
// The format a file name's extension asks for (raw for anything unknown), and the name of one.
DisketteFileFormat imageFormatOfName(const std::string& path);
const char* imageFormatName(DisketteFileFormat format);
// Read a whole file (a regular file of no more than an image's size).
bool imageReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);
// Write a file that does not exist yet, through a temporary file; false with a message when
// the name is taken or anything fails.
bool imageWriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& message);

// Load a diskette from its option text. Null with a one-line message naming the file when it
// cannot be had. The caller owns the diskette.
Diskette* imageLoad(const std::string& option, std::string& message);
// Write a changed diskette back to its file (never one that is write-protected). Returns false
// when it could not be saved; what went wrong, or where it went instead, is told on standard
// error.
bool imageSave(Diskette& diskette);
// Write a file through a temporary file in its folder and a rename; false with a message when
// anything fails, leaving the old file as it was.
bool imageWriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                              std::string& message);

// A diskette whose copy or format was cut short (by a signal, the window closed, the run ended
// by the host where it stood; by says which): it is saved not over its file but under
// "NAME-interrupted.EXT" beside it (or the first free name after that), and the user told.
void imageSaveAsInterrupted(Diskette& diskette, const char* by);
// Removes the save temporary files ("NAME.~floxberg-PID-N") in the folder of path that runs
// left which ended before they finished (the run gone and nobody holding the file).
void imageSweepLeftovers(const std::string& path);

// The host's hand on the drives (window, script robot): put the diskette named by an option
// text into the drive, taking out and saving whatever was inside; take the diskette out and
// save it.
bool imageInsert(uint8_t drive, const std::string& option, std::string& message);
bool imageEject(uint8_t drive);

// The autoloader's delay between taking a diskette out and the next one being in: more than
// the second by which the insert-disk prompt tells a new diskette from one left in the drive.
constexpr uint64_t AutoloaderSwapTime = 1'500'000'000; // ns

// From the power-on and power-off lists: load the first diskette of each drive and set up the
// queues; write back the diskettes in the drives, false when a diskette of this run, at
// power-off or before, could not be saved.
void imagesPowerOn();
bool imagesPowerOff();
// How many saves of changed diskettes failed since power-on.
extern uint32_t ImagesNotSaved;

// Power-on of DMA channel 2 (masked, as the BIOS leaves it).
void dmaPowerOn();
