// The copy engine's tests on the virtual PC: FAT12 disks built byte by byte (boot sector, both
// FATs, the root directory, a pattern in the data area), put on a diskette track by track or
// into a raw image, and a machine that runs a test's body as the DOS program with the memory
// block, the floppy handler, a C: folder of its own and recording message boxes.
#pragma once

#include "disk/disk.h"
#include "tests/support/scratch.h"

#include "pc/floppy/floppy.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace diskt {

using Bytes = std::vector<uint8_t>;

// --- FAT12 disks -----------------------------------------------------------------------------

struct Fat12 {
    uint8_t sectors;   // per track as the boot sector states it
    uint8_t cylinders; // of the file system
    uint8_t media, clusterSectors, fatSectors;
    uint16_t rootEntries;
    uint16_t rateKbps, rpm;
    uint8_t gap;
    bool pcBackup = false; // one sector more on every track, the marker in the boot sector
};

inline const Fat12 F360 = {9, 40, 0xFD, 2, 2, 112, 250, 300, 0x50};
inline const Fat12 F720 = {9, 80, 0xF9, 2, 3, 112, 250, 300, 0x50};
inline const Fat12 F1200 = {15, 80, 0xF9, 1, 7, 224, 500, 360, 0x54};
inline const Fat12 F1440 = {18, 80, 0xF0, 1, 9, 224, 500, 300, 0x6C};
inline const Fat12 F2880 = {36, 80, 0xF0, 2, 9, 240, 1000, 300, 0x53};
inline const Fat12 F720PcBackup = {9, 80, 0xF9, 2, 3, 112, 250, 300, 0x14, true};

inline uint8_t trackSectors(const Fat12& f) {
    return uint8_t(f.sectors + (f.pcBackup ? 1 : 0));
}
inline size_t imageBytes(const Fat12& f) {
    return size_t(f.cylinders) * 2 * trackSectors(f) * 512;
}
inline uint32_t firstDataSector(const Fat12& f) {
    return 1u + 2u * f.fatSectors + f.rootEntries * 32u / 512;
}

// Where byte i of the file system, as DOS counts its sectors, lies in the image's bytes. The
// PCBACKUP layout's extra sector ends each track, behind the sectors DOS knows.
inline size_t imageOffset(const Fat12& f, size_t i) {
    size_t sector = i / 512;
    size_t track = sector / f.sectors, within = sector % f.sectors;
    return (track * trackSectors(f) + within) * 512 + i % 512;
}

// A byte of the data area at linear offset i, different on every sector.
inline uint8_t dataPattern(size_t i) {
    return uint8_t(i * 7 + (i >> 9) * 31 + (i >> 17));
}

// A disk as DOS would format it: the boot sector with an extended parameter block (serial
// 1234ABCDh, label field "NO NAME"), FATs with the media byte, an empty root directory, and
// the pattern in the data area. The sector count and the sectors per track are the file
// system's; the PCBACKUP layout's extra sector per track lies in the image, not in them, and
// holds zeros.
inline Bytes fatImage(const Fat12& f) {
    Bytes b(imageBytes(f), 0);
    uint8_t* s = b.data();
    s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
    memcpy(s + 3, "TESTDISK", 8);
    s[0x0B] = 0x00, s[0x0C] = 0x02;
    s[0x0D] = f.clusterSectors;
    s[0x0E] = 1;
    s[0x10] = 2;
    s[0x11] = uint8_t(f.rootEntries), s[0x12] = uint8_t(f.rootEntries >> 8);
    uint16_t total = uint16_t(f.cylinders * 2 * f.sectors);
    s[0x13] = uint8_t(total), s[0x14] = uint8_t(total >> 8);
    s[0x15] = f.media;
    s[0x16] = f.fatSectors;
    s[0x18] = f.sectors;
    s[0x1A] = 2;
    s[0x26] = 0x29;
    s[0x27] = 0xCD, s[0x28] = 0xAB, s[0x29] = 0x34, s[0x2A] = 0x12;
    memcpy(s + 0x2B, "NO NAME    FAT12   ", 19);
    s[0x1FE] = 0x55, s[0x1FF] = 0xAA;
    if (f.pcBackup) {
        memcpy(s + 0xF0, "PCBACKUP", 8);
        s[0x1E0] = 0x02;
        s[0x1E9] = 0x00;
    }
    for (int fat = 0; fat < 2; fat++) {
        size_t t = 512 + size_t(fat) * f.fatSectors * 512;
        b[imageOffset(f, t)] = f.media, b[imageOffset(f, t + 1)] = 0xFF;
        b[imageOffset(f, t + 2)] = 0xFF;
    }
    size_t dosBytes = size_t(f.cylinders) * 2 * f.sectors * 512;
    for (size_t i = firstDataSector(f) * 512; i < dosBytes; i++)
        b[imageOffset(f, i)] = dataPattern(i);
    return b;
}

// Entry k of both FATs.
inline void setFatEntry(Bytes& b, const Fat12& f, uint16_t k, uint16_t value) {
    for (int fat = 0; fat < 2; fat++) {
        size_t t = 512 + size_t(fat) * f.fatSectors * 512 + k + k / 2;
        uint8_t& lo = b[imageOffset(f, t)];
        uint8_t& hi = b[imageOffset(f, t + 1)];
        uint16_t w = uint16_t(lo | hi << 8);
        if (k % 2 == 0)
            w = uint16_t((w & 0xF000) | (value & 0x0FFF));
        else
            w = uint16_t((w & 0x000F) | (value << 4));
        lo = uint8_t(w), hi = uint8_t(w >> 8);
    }
}

inline uint8_t* rootEntry(Bytes& b, const Fat12& f, int index) {
    return b.data() + imageOffset(f, size_t(1 + 2 * f.fatSectors) * 512 + index * 32);
}

inline void setRootEntry(Bytes& b, const Fat12& f, int index, const char* name11, uint8_t attr,
                         uint16_t cluster = 0, uint32_t size = 0) {
    uint8_t* e = rootEntry(b, f, index);
    memset(e, 0, 32);
    memcpy(e, name11, 11);
    e[0x0B] = attr;
    e[0x1A] = uint8_t(cluster), e[0x1B] = uint8_t(cluster >> 8);
    for (int i = 0; i < 4; i++)
        e[0x1C + i] = uint8_t(size >> (8 * i));
}

// The image's bytes on a diskette, every track laid as the format gives it (cylinders beyond
// the file system, up to extraCylinders more, are formatted and zero).
inline Diskette* disketteOf(const Bytes& image, const Fat12& f, int extraCylinders = 0) {
    Diskette* d = new Diskette;
    uint8_t n = trackSectors(f);
    for (int c = 0; c < f.cylinders + extraCylinders; c++)
        for (int h = 0; h < 2; h++) {
            Track& t = d->tracks[c][h];
            formatStandardTrack(t, uint8_t(c), uint8_t(h), n, f.rateKbps, f.rpm, f.gap);
            for (SectorRecord& s : t.sectors) {
                size_t at = ((size_t(c) * 2 + h) * n + s.r - 1) * 512;
                if (at + 512 <= image.size()) memcpy(s.data.data(), image.data() + at, 512);
            }
        }
    return d;
}

// The bytes of a diskette, track by track in sector order 1..n.
inline Bytes bytesOf(Diskette& d, int cylinders, uint8_t sectors) {
    Bytes b;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < 2; h++)
            for (uint8_t r = 1; r <= sectors; r++) {
                SectorRecord* s = findSector(d.tracks[c][h], uint8_t(c), uint8_t(h), r);
                if (s && s->data.size() == 512)
                    b.insert(b.end(), s->data.begin(), s->data.end());
                else
                    b.insert(b.end(), 512, 0xEE);
            }
    return b;
}

inline Bytes lp(const std::string& s) {
    Bytes b = {uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
inline std::string str(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
inline void setLp(uint8_t* to, const std::string& s) {
    to[0] = uint8_t(s.size());
    memcpy(to + 1, s.data(), s.size());
}

inline void writeHostFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline Bytes readHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// --- the machine -----------------------------------------------------------------------------

inline std::vector<uint8_t> Boxes; // the messages of the error boxes, in order
inline BoxAnswer recordBox(uint8_t message) {
    Boxes.push_back(message);
    ExitCode = message;
    AbortRequested = true; // nobody to retry: an error box ends the work
    return AnswerCancel;
}
inline std::function<void()> Body;
inline void bodyEntry() {
    fdcSaveVector();
    fdcInstallHandler();
    allocateStoreBlock();
    swapCylinderBuffers();
    AbortRequested = false;
    ExitCode = 0;
    Body();
    fdcRemoveHandler();
}

struct DiskMachine : ::testing::Test {
    std::string dir; // C:
    void SetUp() override {
        dir = makeScratchDir("disk");
        ASSERT_FALSE(dir.empty());
        ::Machine = MachineConfig();
        ::Machine.mounts = {{'C', dir}};
        Boxes.clear();
        Screens.showErrorBox = recordBox;
        FdcShowErrorBox = recordBox;
    }
    void TearDown() override {
        // The handles die with this machine; a later run in the same process (a forked child
        // of the program, say) must not close what were these handles' numbers in its own DOS.
        SourceImageOpen = false;
        TargetImageOpen = false;
        machinePowerOff();
        for (uint8_t d = 0; d < 2; d++)
            delete driveEject(d);
        removeScratchDir(dir);
    }
    // Power on with these drives and a diskette (or none) in A:.
    void powerOn(DriveKind a, Diskette* disk = nullptr, DriveKind b = DriveNone) {
        ::Machine.driveKind[0] = a;
        ::Machine.driveKind[1] = b;
        ASSERT_TRUE(machinePowerOn()) << machineError();
        if (disk) {
            ASSERT_TRUE(driveInsert(0, disk));
        }
        DriveTypeTable[0] = uint8_t(a);
        DriveTypeTable[1] = uint8_t(b);
        DriveTypeTable[2] = DriveTypeImage;
    }
    void run(std::function<void()> body) {
        Body = std::move(body);
        machineRunProgram(bodyEntry, "");
    }
    std::string host(const std::string& name) { return dir + "/" + name; }
};

// What the insert-disk prompt does for a source in drive: the head on cylinder 0, the rate
// found, the boot sector in the transfer buffer.
inline void promptedSource(uint8_t drive) {
    SourceDrive = drive;
    restorePosition(drive, 0, 500);
    detectMediumRate(drive);
    SourceRate = FdcRate;
    SourceSideBySide = false;
}

} // namespace diskt
