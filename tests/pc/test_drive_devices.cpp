// The real drives' backends behind their transports: a USB floppy drive answering UFI's command
// blocks and a floppy-driver double. The command blocks checked against UFI's tables, the
// capacities, the sense codes of TEST UNIT READY bringing and taking the diskette, the
// write-protect bit, FORMAT UNIT of one track and the layouts refused before anything is sent;
// the floppy driver's parameters, track format, drive status and drive kind.
#include "tests/pc/device_doubles.h"
#include "tests/pc/fdc_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace {

using doubles::Fd;
using doubles::Medium;
using doubles::Ufi;
using fdct::Ms;

std::string scratchFile(const std::string& name, size_t bytes, uint8_t pattern) {
    std::string path = "/tmp/floxberg-devices-" + std::to_string(getpid()) + "-" + name;
    FILE* f = fopen(path.c_str(), "wb");
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; i++)
        data[i] = uint8_t(pattern + i / 512);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
}

std::vector<uint8_t> fileBytes(const std::string& path, size_t offset, size_t count) {
    std::vector<uint8_t> out(count);
    FILE* f = fopen(path.c_str(), "rb");
    fseek(f, long(offset), SEEK_SET);
    size_t got = fread(out.data(), 1, count, f);
    fclose(f);
    out.resize(got);
    return out;
}

struct Devices : ::testing::Test {
    std::vector<std::string> files;
    void SetUp() override {
        DeviceOpenHook = doubles::openDouble;
        Ufi = doubles::UfiDrive();
        Fd = doubles::DriverDrive();
        ASSERT_TRUE(fdct::powerOn());
    }
    void TearDown() override {
        machinePowerOff();
        DeviceOpenHook = nullptr;
        for (const std::string& f : files)
            remove(f.c_str());
    }
    Medium medium(const std::string& name, bool hd, uint32_t layout, bool wp = false,
                  uint8_t pattern = 1) {
        std::string file = scratchFile(name, hd ? 1474560 : 737280, pattern);
        files.push_back(file);
        return Medium{file, hd, layout, wp};
    }
    // Attaches the double as B: and lets its first poll run.
    void attach(const char* path) {
        std::string message;
        ASSERT_TRUE(imageInsert(1, path, message)) << message;
    }
    void run(uint64_t ns) {
        uint64_t end = pcNow() + ns;
        fdct::pollUntil([&] { return pcNow() >= end; }, ns + Ms);
    }
};

// --- UFI --------------------------------------------------------------------------------------

uint32_t be32(const std::vector<uint8_t>& c, size_t at) {
    return uint32_t(c[at]) << 24 | uint32_t(c[at + 1]) << 16 | uint32_t(c[at + 2]) << 8 | c[at + 3];
}
uint32_t be16(const std::vector<uint8_t>& c, size_t at) {
    return uint32_t(c[at]) << 8 | c[at + 1];
}

// The bytes of a command block that its table gives a value; every other byte is reserved and 0.
bool onlyTheseBytesSet(const std::vector<uint8_t>& cdb, std::set<size_t> used) {
    for (size_t i = 1; i < cdb.size(); i++)
        if (!used.count(i) && cdb[i] != 0) return false;
    return true;
}

TEST_F(Devices, EveryUfiCommandBlockIsTwelveBytesLaidOutAsItsTableSays) {
    Ufi.media = {medium("hd", true, 1474560)};
    attach("/dev/test-ufi");
    ASSERT_NE(DriveDiskette[1], nullptr);
    Diskette& disk = *DriveDiskette[1];
    // read a track, write two sectors of it, format another track
    Track& t = disketteTrack(disk, 3, 1);
    ASSERT_EQ(t.sectors.size(), 18u);
    t.sectors[4].data.assign(512, 0xAB);
    t.sectors[5].data.assign(512, 0xCD);
    deviceNoteWrite(disk, 3, 1, 4);
    deviceNoteWrite(disk, 3, 1, 5);
    EXPECT_EQ(deviceFlushWrites(disk), DeviceDone);
    Track laid;
    formatStandardTrack(laid, 7, 1, 18, 500, 300, 0x6C);
    EXPECT_EQ(deviceFormatTrack(disk, 7, 1, laid, 0xF6), DeviceDone);
    // the diskette goes: TEST UNIT READY fails, REQUEST SENSE tells why
    close(Ufi.fd);
    Ufi.fd = -1;
    Ufi.present = false;
    run(600 * Ms);

    std::map<uint8_t, int> seen;
    const uint32_t track31 = (3 * 2 + 1) * 18;
    for (const std::vector<uint8_t>& c : Ufi.cdbs) {
        SCOPED_TRACE("opcode " + std::to_string(c[0]));
        ASSERT_EQ(c.size(), 12u);
        seen[c[0]]++;
        switch (c[0]) {
        case 0x00: EXPECT_TRUE(onlyTheseBytesSet(c, {})); break;
        case 0x03:
            EXPECT_EQ(c[4], 18); // allocation length: the 18 bytes of the sense data
            EXPECT_TRUE(onlyTheseBytesSet(c, {4}));
            break;
        case 0x23:
            EXPECT_GE(be16(c, 7), 12u); // allocation length: header and a descriptor at least
            EXPECT_TRUE(onlyTheseBytesSet(c, {7, 8}));
            break;
        case 0x5A:
            EXPECT_EQ(c[2], 0x3F); // current values of all pages
            EXPECT_GE(be16(c, 7), 8u);
            EXPECT_TRUE(onlyTheseBytesSet(c, {2, 7, 8}));
            break;
        case 0x28:
            EXPECT_EQ(be32(c, 2), track31); // the track's first LBA
            EXPECT_EQ(be16(c, 7), 18u);     // blocks
            EXPECT_TRUE(onlyTheseBytesSet(c, {2, 3, 4, 5, 7, 8}));
            break;
        case 0x2A:
            EXPECT_EQ(be32(c, 2), track31 + 4); // sectors 5 and 6, at once
            EXPECT_EQ(be16(c, 7), 2u);
            EXPECT_TRUE(onlyTheseBytesSet(c, {2, 3, 4, 5, 7, 8}));
            break;
        case 0x04:
            EXPECT_EQ(c[1], 0x17);      // FmtData, defect list format 111b
            EXPECT_EQ(c[2], 7);         // track
            EXPECT_EQ(be16(c, 3), 0u);  // interleave: the drive's
            EXPECT_EQ(be16(c, 7), 12u); // parameter list length
            EXPECT_TRUE(onlyTheseBytesSet(c, {1, 2, 7, 8}));
            break;
        default: ADD_FAILURE() << "a command outside UFI's set";
        }
    }
    for (uint8_t op : {0x00, 0x03, 0x04, 0x23, 0x28, 0x2A, 0x5A})
        EXPECT_GT(seen[op], 0) << "opcode " << int(op) << " never sent";
    // FORMAT UNIT's list: the defect list header (FOV, DCRT, single track, side 1, 8 bytes
    // of descriptor) and the format descriptor (2880 blocks of 512 bytes)
    ASSERT_EQ(Ufi.formatLists.size(), 1u);
    std::vector<uint8_t> list = Ufi.formatLists[0];
    EXPECT_EQ(list, (std::vector<uint8_t>{0x00, 0xB1, 0x00, 0x08, 0x00, 0x00, 0x0B, 0x40, 0x00,
                                          0x00, 0x02, 0x00}));
    // what was written and formatted is on the medium
    std::vector<uint8_t> written(1024, 0xAB);
    std::fill(written.begin() + 512, written.end(), 0xCD);
    EXPECT_EQ(fileBytes(Ufi.media[0].file, (track31 + 4) * 512, 1024), written);
    std::vector<uint8_t> formatted = fileBytes(Ufi.media[0].file, (7 * 2 + 1) * 18 * 512, 18 * 512);
    EXPECT_TRUE(
        std::all_of(formatted.begin(), formatted.end(), [](uint8_t b) { return b == 0xF6; }));
}

TEST_F(Devices, TheCapacitiesAUfiDriveReportsAreTheLayoutsItLays) {
    struct Case {
        const char* what;
        bool hd;
        uint32_t layout;
        const char* geometry; // "" for none
        const char* offered;
    } cases[] = {
        {"a formatted HD diskette", true, 1474560, "1.44M", "1.44M"},
        {"a formatted DD diskette", false, 737280, "720K", "720K"},
        {"a blank HD diskette", true, 0, "", "1.44M"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Ufi = doubles::UfiDrive();
        Ufi.media = {medium("m", k.hd, k.layout)};
        attach("/dev/test-ufi");
        FloppyDevice* d = deviceAttached(1);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->medium.present);
        EXPECT_STREQ(d->geometry ? d->geometry->name : "", k.geometry);
        ASSERT_EQ(d->offered.size(), 1u);
        EXPECT_STREQ(d->offered[0]->name, k.offered);
        ASSERT_NE(DriveDiskette[1], nullptr);
        // a blank diskette's tracks are unformatted to the controller
        EXPECT_EQ(disketteTrack(*DriveDiskette[1], 0, 0).formatted, k.layout != 0);
        imageEject(1);
    }
}

TEST_F(Devices, TestUnitReadySenseCodesTakeTheDisketteOutAndPutTheNextOneIn) {
    Ufi.media = {medium("one", true, 1474560, false, 1), medium("two", true, 1474560, false, 9)};
    attach("/dev/test-ufi");
    Diskette* first = DriveDiskette[1];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(disketteTrack(*first, 0, 0).sectors[0].data[0], 1);
    uint32_t changes = DriveChangeCount[1];

    // out: NOT READY, medium not present (3Ah)
    close(Ufi.fd);
    Ufi.fd = -1;
    Ufi.present = false;
    run(400 * Ms);
    EXPECT_EQ(DriveDiskette[1], nullptr);
    EXPECT_GT(DriveChangeCount[1], changes);
    EXPECT_EQ(Ufi.asc, 0); // the sense was asked for, and the drive's cleared it
    bool askedAfterTur = false;
    for (size_t i = 1; i < Ufi.cdbs.size(); i++)
        askedAfterTur = askedAfterTur || (Ufi.cdbs[i - 1][0] == 0x00 && Ufi.cdbs[i][0] == 0x03);
    EXPECT_TRUE(askedAfterTur);

    // in: UNIT ATTENTION, not ready to ready (28h), then ready
    doubles::ufiLoad(1);
    run(400 * Ms);
    ASSERT_NE(DriveDiskette[1], nullptr);
    EXPECT_EQ(disketteTrack(*DriveDiskette[1], 0, 0).sectors[0].data[0], 9) << "the new medium";

    // a change while the drive still holds a diskette (out and in between two polls)
    uint32_t secondMedium = DriveDiskette[1]->deviceMedium;
    uint32_t before = DriveChangeCount[1];
    doubles::ufiLoad(0);
    run(400 * Ms);
    ASSERT_NE(DriveDiskette[1], nullptr);
    EXPECT_GE(DriveChangeCount[1], before + 2) << "out and in again";
    EXPECT_GT(DriveDiskette[1]->deviceMedium, secondMedium);
    EXPECT_EQ(disketteTrack(*DriveDiskette[1], 0, 0).sectors[0].data[0], 1);
}

TEST_F(Devices, ModeSensesWriteProtectBitIsTheDiskettesTab) {
    for (bool wp : {false, true}) {
        SCOPED_TRACE(wp);
        Ufi = doubles::UfiDrive();
        Ufi.media = {medium("m", true, 1474560, wp)};
        attach("/dev/test-ufi");
        ASSERT_NE(DriveDiskette[1], nullptr);
        EXPECT_EQ(DriveDiskette[1]->writeProtected, wp);
        imageEject(1);
    }
}

// A laid track, changed by edit, and whether a drive lays it.
struct LaidCase {
    const char* what;
    int sectors;
    uint16_t rate;
    std::function<void(Track&)> edit;
    bool laid;
};

std::vector<LaidCase> laidCases() {
    return {
        {"18 sectors 1..18", 18, 500, [](Track&) {}, true},
        {"skewed: 15..18, 1..14", 18, 500,
         [](Track& t) {
             for (size_t i = 0; i < t.sectors.size(); i++)
                 t.sectors[i].r = uint8_t((i + 14) % 18 + 1);
         },
         true},
        {"PCBACKUP's 19 sectors", 19, 500, [](Track&) {}, false},
        {"numbered from 0", 18, 500,
         [](Track& t) {
             for (SectorRecord& s : t.sectors)
                 s.r--;
         },
         false},
        {"1024-byte sectors", 18, 500,
         [](Track& t) {
             for (SectorRecord& s : t.sectors)
                 s.n = 3;
         },
         false},
        {"2:1 interleave", 18, 500,
         [](Track& t) {
             for (size_t i = 0; i < t.sectors.size(); i++)
                 t.sectors[i].r = uint8_t(i % 2 == 0 ? i / 2 + 1 : 10 + i / 2);
         },
         false},
        {"another cylinder's IDs", 18, 500,
         [](Track& t) {
             for (SectorRecord& s : t.sectors)
                 s.c++;
         },
         false},
        {"2.88 MB where the drive has no such media", 36, 1000, [](Track&) {}, false},
        {"720 KB on an HD diskette the drive lays only as 1.44 MB", 9, 250, [](Track&) {}, false},
    };
}

TEST_F(Devices, AUfiDriveFormatsOneTrackWithFormatUnitAndALayoutItCannotLayIsNeverSent) {
    for (const LaidCase& k : laidCases()) {
        SCOPED_TRACE(k.what);
        Ufi = doubles::UfiDrive();
        Ufi.media = {medium("m", true, 1474560)};
        attach("/dev/test-ufi");
        Diskette& disk = *DriveDiskette[1];
        Track laid;
        formatStandardTrack(laid, 5, 0, uint8_t(k.sectors), k.rate, 300, 0x54);
        k.edit(laid);
        size_t before = Ufi.formatLists.size();
        DeviceAnswer a = deviceFormatTrack(disk, 5, 0, laid, 0xF6);
        EXPECT_EQ(a, k.laid ? DeviceDone : DeviceRefused);
        EXPECT_EQ(Ufi.formatLists.size(), before + (k.laid ? 1 : 0));
        std::vector<uint8_t> bytes = fileBytes(Ufi.media[0].file, 10 * 18 * 512, 512);
        EXPECT_EQ(bytes[0] == 0xF6, k.laid) << "the track's first sector";
        imageEject(1);
    }
}

TEST_F(Devices, AFormatTheUfiDriveItselfRefusesLeavesTheTrackAsItWas) {
    // A DD diskette: the drive offers 720 KB only; a drive list that claimed 1.44 MB all the
    // same gets ILLEGAL REQUEST for the format descriptor.
    Ufi.media = {medium("dd", false, 737280)};
    attach("/dev/test-ufi");
    FloppyDevice* d = deviceAttached(1);
    d->offered.push_back(rawGeometryNamed("1.44M"));
    Track laid;
    formatStandardTrack(laid, 2, 0, 18, 500, 300, 0x6C);
    EXPECT_EQ(deviceFormatTrack(*DriveDiskette[1], 2, 0, laid, 0xF6), DeviceRefused);
    ASSERT_EQ(Ufi.formatLists.size(), 1u);
    EXPECT_EQ(Ufi.asc, 0); // asked and answered
    std::vector<uint8_t> bytes = fileBytes(Ufi.media[0].file, 4 * 9 * 512, 512);
    EXPECT_NE(bytes[0], 0xF6);
}

TEST_F(Devices, AWriteToAWriteProtectedUfiDisketteIsAnsweredAsWriteProtected) {
    Ufi.media = {medium("m", true, 1474560, false)};
    attach("/dev/test-ufi");
    Diskette& disk = *DriveDiskette[1];
    disketteTrack(disk, 0, 0);
    Ufi.media[0].writeProtected = true; // the tab moved under the drive's nose
    deviceNoteWrite(disk, 0, 0, 0);
    EXPECT_EQ(deviceFlushWrites(disk), DeviceWriteProtected);
    EXPECT_EQ(disk.deviceLoaded[0][0], DeviceTrackNotLoaded) << "read again from the drive";
}

// --- the floppy driver ------------------------------------------------------------------------

TEST_F(Devices, TheFloppyDriversDriveKindGivesTheLayoutsItLays) {
    struct Case {
        int cmos;
        std::vector<std::string> offered;
    } cases[] = {{1, {"360K"}},
                 {2, {"1.2M", "360K"}},
                 {3, {"720K"}},
                 {4, {"1.44M", "720K"}},
                 {6, {"2.88M", "1.44M", "720K"}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cmos);
        Fd = doubles::DriverDrive();
        Fd.cmos = k.cmos;
        Fd.startEmpty = true;
        attach("/dev/test-fd");
        FloppyDevice* d = deviceAttached(1);
        ASSERT_NE(d, nullptr);
        std::vector<std::string> got;
        for (const RawGeometry* g : d->offered)
            got.push_back(g->name);
        EXPECT_EQ(got, k.offered);
        EXPECT_EQ(Fd.requests.front(), FDGETDRVPRM);
        imageEject(1);
    }
}

TEST_F(Devices, TheFloppyDriverIsToldTheLayoutAndFormatsTheTrackItIsGiven) {
    Fd.media = {medium("blank", true, 0)};
    attach("/dev/test-fd");
    ASSERT_NE(DriveDiskette[1], nullptr) << "a blank diskette is a diskette";
    EXPECT_FALSE(disketteTrack(*DriveDiskette[1], 0, 0).formatted);
    Track laid;
    formatStandardTrack(laid, 4, 1, 18, 500, 300, 0x6C);
    EXPECT_EQ(deviceFormatTrack(*DriveDiskette[1], 4, 1, laid, 0xF6), DeviceDone);
    ASSERT_EQ(Fd.setParams.size(), 1u);
    const floppy_struct& p = Fd.setParams[0];
    EXPECT_EQ(p.size, 2880u);
    EXPECT_EQ(p.sect, 18u);
    EXPECT_EQ(p.head, 2u);
    EXPECT_EQ(p.track, 80u);
    EXPECT_EQ(p.stretch, 0u);
    EXPECT_EQ(p.rate, 0x00); // 500 kbit/s
    EXPECT_EQ(p.fmt_gap, 0x6C);
    ASSERT_EQ(Fd.formatted.size(), 1u);
    EXPECT_EQ(Fd.formatted[0].track, 4u);
    EXPECT_EQ(Fd.formatted[0].head, 1u);
    // FDSETPRM, FDFMTBEG, FDFMTTRK, FDFMTEND in this order, and the kernel's blocks dropped
    std::vector<unsigned long> tail(Fd.requests.end() - 5, Fd.requests.end());
    EXPECT_EQ(tail, (std::vector<unsigned long>{FDSETPRM, FDFMTBEG, FDFMTTRK, FDFMTEND, FDFLUSH}));
    // the next track of the same layout: no new parameters
    formatStandardTrack(laid, 5, 0, 18, 500, 300, 0x6C);
    EXPECT_EQ(deviceFormatTrack(*DriveDiskette[1], 5, 0, laid, 0xF6), DeviceDone);
    EXPECT_EQ(Fd.setParams.size(), 1u);
    // read back as the driver laid it
    Track& t = disketteTrack(*DriveDiskette[1], 4, 1);
    ASSERT_TRUE(t.formatted);
    EXPECT_EQ(t.sectors.size(), 18u);
    EXPECT_EQ(t.sectors[17].data[511], FD_FILL_BYTE);
}

TEST_F(Devices, TheFloppyDriverRefusesTheLayoutsItCannotLayBeforeAnythingIsSent) {
    for (const LaidCase& k : laidCases()) {
        if (k.rate == 250) continue; // a 1.44 MB drive lays 720 KB
        SCOPED_TRACE(k.what);
        Fd = doubles::DriverDrive();
        Fd.media = {medium("m", true, 1474560)};
        attach("/dev/test-fd");
        Track laid;
        formatStandardTrack(laid, 5, 0, uint8_t(k.sectors), k.rate, 300, 0x54);
        k.edit(laid);
        EXPECT_EQ(deviceFormatTrack(*DriveDiskette[1], 5, 0, laid, 0xF6),
                  k.laid ? DeviceDone : DeviceRefused);
        EXPECT_EQ(Fd.formatted.size(), k.laid ? 1u : 0u);
        imageEject(1);
    }
}

TEST_F(Devices, TheDriversDriveStatusBringsTheChangeAndTheTab) {
    Fd.media = {medium("one", true, 1474560, false, 1), medium("two", true, 1474560, true, 9)};
    attach("/dev/test-fd");
    ASSERT_NE(DriveDiskette[1], nullptr);
    EXPECT_FALSE(DriveDiskette[1]->writeProtected);
    EXPECT_EQ(disketteTrack(*DriveDiskette[1], 0, 0).sectors[0].data[0], 1);
    // out: the line stays set, nothing reads
    close(Fd.fd);
    Fd.fd = -1;
    Fd.present = false;
    Fd.changeLine = true;
    run(1500 * Ms);
    EXPECT_EQ(DriveDiskette[1], nullptr);
    // in, write-protected
    doubles::fdLoad(1);
    run(1500 * Ms);
    ASSERT_NE(DriveDiskette[1], nullptr);
    EXPECT_TRUE(DriveDiskette[1]->writeProtected);
    EXPECT_EQ(disketteTrack(*DriveDiskette[1], 0, 0).sectors[0].data[0], 9);
    // a write is refused by the driver as the tab says
    deviceNoteWrite(*DriveDiskette[1], 0, 0, 0);
    EXPECT_EQ(deviceFlushWrites(*DriveDiskette[1]), DeviceWriteProtected);
}

} // namespace

namespace {

// The kind a real drive tells is the virtual drive's when the options name none.
TEST_F(Devices, ARealDriveTellsItsKind) {
    struct Case {
        const char* path;
        int cmos;
        bool known;
        DriveKind kind;
    } cases[] = {{"/dev/test-fd", 2, true, Drive1200K},
                 {"/dev/test-fd", 3, true, Drive720K},
                 {"/dev/test-fd", 6, true, Drive2880K},
                 {"/dev/test-ufi", 0, true, Drive1440K}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.path) + " " + std::to_string(k.cmos));
        Fd = doubles::DriverDrive();
        Fd.cmos = k.cmos;
        Fd.startEmpty = true;
        Ufi = doubles::UfiDrive();
        Ufi.startEmpty = true;
        DriveKind kind = DriveNone;
        EXPECT_EQ(deviceDriveKind(k.path, kind), k.known);
        EXPECT_EQ(kind, k.kind);
        EXPECT_EQ(deviceAttached(0), nullptr) << "asked, not attached";
    }
    EXPECT_TRUE(deviceNamed("/dev/test-ufi:ro:force"));
    EXPECT_FALSE(deviceNamed("/tmp"));
}

} // namespace

namespace {

// Through the controller's ports: a READ DATA of a track the drive has not been asked for yet
// ends only after the drive's read (the double takes 298 ms for 18 blocks); a WRITE DATA's
// sectors are on the medium when its result comes, after the drive's write; and the reading
// after the write is the drive's again.
TEST_F(Devices, TheControllersResultsWaitForTheDrive) {
    Ufi.media = {medium("m", true, 1474560)};
    std::string message;
    ASSERT_TRUE(imageInsert(0, "/dev/test-ufi", message)) << message;
    ASSERT_TRUE(fdct::reset(0));
    fdct::motorOn(0);
    pcAdvanceTo(pcNow() + 600 * Ms);
    ASSERT_EQ(fdct::recalibrate(0).size(), 2u);
    ASSERT_EQ(fdct::seek(0, 5).size(), 2u);
    const uint32_t lba = 5 * 2 * 18;

    fdct::dma(0x46, 0x20000, 18 * 512);
    uint64_t t0 = pcNow();
    std::vector<uint8_t> r = fdct::dataCommand(0x46, 0, 0, 5, 0, 1, 18);
    uint64_t took = pcNow() - t0;
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0] & 0xC0, 0) << "ST0";
    EXPECT_GE(took, 298 * Ms);
    EXPECT_LT(took, 298 * Ms + 2 * 200 * Ms) << "the drive's time and at most two turns";
    std::vector<uint8_t> medium = fileBytes(Ufi.media[0].file, lba * 512, 18 * 512);
    EXPECT_TRUE(std::equal(medium.begin(), medium.end(), pcMemory(0x2000, 0)));

    // the same track again: the cache, no command to the drive
    size_t commands = Ufi.cdbs.size();
    fdct::dma(0x46, 0x20000, 18 * 512);
    r = fdct::dataCommand(0x46, 0, 0, 5, 0, 1, 18);
    ASSERT_EQ(r.size(), 7u);
    size_t reads = 0;
    for (size_t i = commands; i < Ufi.cdbs.size(); i++)
        reads += Ufi.cdbs[i][0] == 0x28;
    EXPECT_EQ(reads, 0u);

    // a write of sectors 3 and 4: one WRITE(10), done before the result
    memset(pcMemory(0x2000, 0), 0x5A, 1024);
    fdct::dma(0x4A, 0x20000, 1024);
    t0 = pcNow();
    r = fdct::dataCommand(0x45, 0, 0, 5, 0, 3, 18);
    took = pcNow() - t0;
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0] & 0xC0, 0) << "ST0";
    EXPECT_GE(took, (100 + 2 * 11) * Ms);
    std::vector<uint8_t> written = fileBytes(Ufi.media[0].file, (lba + 2) * 512, 1024);
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](uint8_t b) { return b == 0x5A; }));

    // reading it back asks the drive
    commands = Ufi.cdbs.size();
    fdct::dma(0x46, 0x20000, 18 * 512);
    r = fdct::dataCommand(0x46, 0, 0, 5, 0, 1, 18);
    ASSERT_EQ(r.size(), 7u);
    reads = 0;
    for (size_t i = commands; i < Ufi.cdbs.size(); i++)
        reads += Ufi.cdbs[i][0] == 0x28;
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(pcMemory(0x2000, 0)[2 * 512], 0x5A);

    // the tab set behind the drive's back: the write ends abnormally with NW, and the diskette
    // shows write-protected from then on
    Ufi.media[0].writeProtected = true;
    memset(pcMemory(0x2000, 0), 0x77, 512);
    fdct::dma(0x4A, 0x20000, 512);
    r = fdct::dataCommand(0x45, 0, 0, 5, 0, 7, 18);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0] & 0xC0, 0x40) << "ST0";
    EXPECT_EQ(r[1] & 0x02, 0x02) << "ST1 NW";
    EXPECT_TRUE(DriveDiskette[0]->writeProtected);
    EXPECT_NE(fileBytes(Ufi.media[0].file, (lba + 6) * 512, 1)[0], 0x77);
}

} // namespace
