// The disk layer: the diskette formats the program knows, the boot sector it writes, and the
// state of the copy and format engines.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Diskette formats and the boot sector.

// What the parameter block of a disk says about its FAT file system: one row of MediaTable,
// and FormatParams, the disk being written.
struct MediaRecord {
    uint8_t mediaByte;         // boot sector 15h and the first byte of each FAT
    uint8_t sectorsPerCluster; // 0Dh
    uint8_t sectorsPerFat;     // 16h
    uint16_t rootEntries;      // 11h, 32 bytes each
};

// Rows 1 to 5 are MediaTable[0] to [4]: 360 KB, 1.2 MB, 720 KB, 1.44 MB, 2.88 MB.
constexpr int MediaTableRows = 5;
extern const MediaRecord MediaTable[MediaTableRows];

// A target format. 9 takes the geometry and the media record from the source disk, or from the
// disk being formatted in the quick modes; 0-2 and 8 are not used.
enum : uint8_t {
    Format360K = 3,
    Format720K = 4,
    Format1200K = 5,
    Format1440K = 6,
    Format2880K = 7,
    FormatAsSource = 9,
};

// The geometry that belongs to each format code 3-7; every format has two heads.
struct FormatGeometry {
    uint8_t formatCode;
    uint8_t sectorsPerTrack; // before the extra sector of the PCBACKUP layout
    uint8_t lastCylinder;
    uint8_t mediaRow; // 1-5, the row of MediaTable
};
constexpr int FormatGeometryRows = 5;
extern const FormatGeometry FormatGeometryTable[FormatGeometryRows]; // codes 3 to 7 in order

// Plain DOS layout, or the PCBACKUP layout with one sector more on every track.
enum : uint8_t {
    LayoutPlain = 1,
    LayoutPcBackup = 2,
};

// The gap length (GPL) of the format-track command for n sectors per track, n counted as laid
// down; entry n - 1. FormatGapTable525 serves the 5.25-inch drives (DriveType 3 and 5),
// FormatGapTable35 every other drive.
constexpr int FormatGapTable35Size = 37;
constexpr int FormatGapTable525Size = 19;
extern const uint8_t FormatGapTable35[FormatGapTable35Size];
extern const uint8_t FormatGapTable525[FormatGapTable525Size];

// Sector 1 of cylinder 0, head 0.
constexpr int BootSectorSize = 512;
enum : uint16_t {
    BootJump = 0x00,
    BootOemName = 0x03,
    BootBytesPerSector = 0x0B,
    BootSectorsPerCluster = 0x0D,
    BootReservedSectors = 0x0E,
    BootFatCount = 0x10,
    BootRootEntries = 0x11,
    BootTotalSectors = 0x13,
    BootMediaByte = 0x15,
    BootSectorsPerFat = 0x16,
    BootSectorsPerTrack = 0x18,
    BootHeads = 0x1A,
    BootHiddenSectors = 0x1C,
    BootTotalSectors32 = 0x20,
    BootDriveNumber = 0x24,
    BootExtendedSignature = 0x26, // 29h: the serial number and label fields are valid
    BootVolumeSerial = 0x27,
    BootVolumeLabel = 0x2B,
    BootFileSystemType = 0x36,
    BootCode = 0x40,
    BootMessages = 0xAB,
    BootSignature = 0x1FE, // 55h AAh
    // The PCBACKUP layout: "PCBACKUP" at F0h-F7h over the end of the messages, 02h at 1E0h,
    // and 0 at 1E9h, which a reader checks together with the name.
    BootLayoutMarker = 0xF0,
    BootLayoutByte = 0x1E0,
    BootLayoutCheck = 0x1E9,
};

constexpr uint8_t ExtendedBootSignature = 0x29;
extern const char FileSystemTypeFat12[8]; // "FAT12   ", no terminator
extern const char LayoutMarker[8];        // "PCBACKUP", no terminator

// Boot sector bytes 00h-AAh: jump, OEM name, the constant fields of the parameter block
// (512 bytes per sector, 1 reserved sector, 2 FATs, extended signature 29h), every variable
// field 0, and the boot code at 40h-AAh. Assembled from disk/bootcode.asm by the build.
constexpr int BootSectorTemplateSize = 0xAB;
extern const uint8_t BootSectorTemplate[BootSectorTemplateSize];

// The two boot messages with their CR LF pairs and terminating zeros, as a length-prefixed
// string: BootMessageBlock[0] is 133, and the 133 bytes after it go to boot sector offset ABh.
constexpr int BootMessageBlockLength = 133;
extern const uint8_t BootMessageBlock[1 + BootMessageBlockLength];

// The format chosen for the target, the layout, and what they lead to.
extern uint8_t FormatCode;             // 3-7 or 9
extern uint8_t LayoutVariant;          // LayoutPlain or LayoutPcBackup
extern MediaRecord FormatParams;       // the disk being written
extern uint8_t nominalSectorsPerTrack; // of the chosen standard format: 9, 15, 18 or 36
extern uint8_t nominalLastCylinder;    // 39 or 79
extern uint8_t formatGap;              // GPL of the next format-track command

// For FormatCode 3-7: nominalSectorsPerTrack, nominalLastCylinder and FormatParams from the
// tables. Any other code leaves all three as they are. The caller then takes
// nominalSectorsPerTrack as the target's sectors per track and nominalLastCylinder + 1 as its
// cylinder count.
void selectFormatGeometry();

// The gap length for a drive of the given DriveType laying sectorsPerTrack sectors (the extra
// sector of the PCBACKUP layout included) on a disk of the given cylinder count. Sector counts
// that the tables do not cover (0, above 19 on a 5.25-inch drive, above 37 on others) get 02h,
// the tightest gap the tables use.
uint8_t formatGapFor(uint8_t driveType, uint8_t sectorsPerTrack, uint8_t cylinders,
                     uint8_t layoutVariant);

// formatGap for the target drive and the target geometry as they stand (TargetDrive,
// DriveTypeTable, TargetSectors, TargetCylinders, LayoutVariant). Also takes DiskSpeed as the
// per-cylinder start-sector advance (SectorAdvance) of the transfers that follow.
void selectFormatGap();

// The formatter's first steps on a fresh boot sector (BootSectorSize bytes, zeroed by the
// caller): BootSectorTemplate at 00h, the messages at ABh, the signature at 1FEh.
void placeBootSectorTemplate(uint8_t* sector);

// The geometry fields of the parameter block from FormatParams and the geometry actually laid
// down: 0Dh, 11h, 13h (sectors per track x cylinders x 2), 15h, 16h, 18h and 1Ah (2 heads).
// 16h, 18h and 1Ah are stored as single bytes over the template's zero high bytes.
void storeBootParameters(uint8_t* sector, uint8_t sectorsPerTrack, uint8_t cylinders);

// ---------------------------------------------------------------------------------------------
// Copy driver state.

// Sectors by which the start sector of a cylinder transfer moves on from one cylinder to the
// next; a copy of DiskSpeed.
extern uint8_t SectorAdvance;
