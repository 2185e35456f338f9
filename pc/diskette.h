// A diskette as the drives see it: per side and cylinder a track of sector records in the
// physical order they pass the head after the index hole. Image files load into this and are
// saved from it; the controller reads, writes and formats it; DOS reads its files from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

enum DisketteFileFormat : uint8_t { DisketteNoFile, DisketteRaw, DisketteImd };

struct Diskette {
    std::string path; // the image file it came from and goes back to
    DisketteFileFormat fileFormat = DisketteNoFile;
    bool writeProtected = false; // the tab, or ":ro", or a read-only file
    bool changed = false;        // written since it was loaded
    bool fileOurs = false;       // path is the file it came from or one saved for it
    std::string comment;         // an IMD file's comment
    // A 5¼-inch medium written with 48-tpi (40-track) heads: in an 80-track drive its cylinder c
    // lies under physical track 2c, and the odd tracks between hold nothing readable.
    bool wideTracks = false;
    Track tracks[DisketteMaxCylinders][2];
};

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

// Fill a track with n standard sectors 1..count of 512 bytes (zeroed data), placed by gap3.
void formatStandardTrack(Track& track, uint8_t cylinder, uint8_t head, uint8_t count,
                         uint16_t rateKbps, uint16_t rpm, uint8_t gap3);

// The first sector record on a track with this ID (C, H, R; any N), or null.
SectorRecord* findSector(Track& track, uint8_t c, uint8_t h, uint8_t r);

// The drives' diskettes, owned by the drive model: null when a drive is empty. The change count
// goes up each time a diskette leaves or enters a drive, so DOS can tell a changed diskette.
extern Diskette* DriveDiskette[2];
extern uint32_t DriveChangeCount[2];
