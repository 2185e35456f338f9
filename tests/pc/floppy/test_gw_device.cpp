// A Greaseweazle drive as drive A: through the controller's ports, with the test board on a
// pseudo-terminal: the track model's view of the board's flux (the order from the index, the
// sectors' data), a weak spot that reads badly in some revolutions recovered by reading again,
// a CRC error as the controller reports it, and a rate the board cannot carry refused.
#include "pc/floppy/backend.h"
#include "pc/floppy/gw_drive.h"
#include "tests/pc/floppy/fdc_test_util.h"
#include "tests/support/gw_emulator.h"
#include "tests/support/mfm_synth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using fdct::Ms;

std::vector<uint8_t> sectorData(uint8_t c, uint8_t h, uint8_t r) {
    std::vector<uint8_t> d(512);
    for (int i = 0; i < 512; i++)
        d[size_t(i)] = fdct::pattern(c, h, r, i);
    return d;
}

// A 1.44 MB track of the test pattern whose first sector after the index is `first`.
SynthTrack patternTrack(uint8_t c, uint8_t h, uint8_t first) {
    SynthTrack t;
    t.rateKbps = 500;
    t.rpm = 300;
    t.gap3 = 0x6C;
    for (uint8_t i = 0; i < 18; i++) {
        SynthSector s;
        s.c = c;
        s.h = h;
        s.r = uint8_t((first - 1 + i) % 18 + 1);
        s.data = sectorData(c, h, s.r);
        t.sectors.push_back(s);
    }
    return t;
}

// Where a sector's data field lies on a synthesised track, in ticks from the index.
uint32_t dataTicks(const GwEmulator& emu, const SynthTrack& t, size_t index) {
    // gap 4a, sync, index mark, gap 1; each sector 12+4+4+2+22+12+4+512+2 bytes and gap 3
    uint32_t bytes =
        80 + 12 + 4 + 50 + uint32_t(index) * (574 + t.gap3) + 12 + 4 + 4 + 2 + 22 + 12 + 4;
    return uint32_t(uint64_t(bytes) * 16 * 1000 * emu.info.sampleHz / 1000000000ull);
}

struct GwDevice : ::testing::Test {
    std::unique_ptr<GwEmulator> emu = std::make_unique<GwEmulator>();
    void SetUp() override {
        gwEmuDefaults(*emu);
        std::string why;
        ASSERT_TRUE(gwEmuStart(*emu, why)) << why;
    }
    void TearDown() override {
        devicesPowerOff();
        gwEmuStop(*emu);
    }
    void track(int c, int h, const SynthTrack& t, uint32_t weakFrom = 0, uint32_t weakTo = 0,
               uint32_t jitter = 0) {
        GwEmuTrack e = gwEmuTrackOfNs(*emu, synthMfmTrack(t));
        e.weakFrom = weakFrom;
        e.weakTo = weakTo;
        e.weakJitter = jitter;
        gwEmuSetTrack(*emu, 0, c, h, e);
    }
    // The board's drive a as A:, the controller ready, the head on the cylinder.
    void attach(DriveKind kind = Drive1440K, uint8_t rateCode = 0, int cylinder = 0) {
        ASSERT_TRUE(fdct::powerOn(kind, DriveNone));
        std::string message;
        ASSERT_TRUE(imageInsert(0, "gw:" + emu->path, message)) << message;
        ASSERT_NE(DriveDiskette[0], nullptr);
        EXPECT_STREQ(driveDeviceKind(0), "Greaseweazle");
        ASSERT_TRUE(fdct::reset(rateCode));
        fdct::motorOn(0);
        pcAdvanceTo(pcNow() + 600 * Ms);
        ASSERT_EQ(fdct::recalibrate(0).size(), 2u);
        if (cylinder) {
            ASSERT_EQ(fdct::seek(0, uint8_t(cylinder)).size(), 2u);
        }
    }
    int reads() {
        std::lock_guard<std::mutex> g(emu->lock);
        return emu->reads;
    }
};

TEST_F(GwDevice, ATrackReadsAsTheFluxLaysItInTheOrderFromTheIndex) {
    track(3, 1, patternTrack(3, 1, 11));
    attach(Drive1440K, 0, 3);
    fdct::dma(0x46, 0x20000, 18 * 512);
    std::vector<uint8_t> r = fdct::dataCommand(0x46, 0, 1, 3, 1, 1, 18, 2, 0x1B, 0xFF, 5000 * Ms);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0] & 0xC0, 0) << "ST0";
    for (uint8_t s = 1; s <= 18; s++) {
        std::vector<uint8_t> want = sectorData(3, 1, s);
        EXPECT_EQ(memcmp(pcMemory(0x2000, uint16_t((s - 1) * 512)), want.data(), 512), 0) << int(s);
    }
    const Track& t = DriveDiskette[0]->tracks[3][1];
    ASSERT_EQ(t.sectors.size(), 18u);
    EXPECT_EQ(t.rateKbps, 500);
    for (size_t i = 0; i < 18; i++)
        EXPECT_EQ(t.sectors[i].r, (10 + i) % 18 + 1) << i;
    // READ ID after the index finds the first sector on the flux
    std::vector<uint8_t> id = fdct::readId(0, 1, 5000 * Ms);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[0] & 0xC0, 0);
}

// The weak spot moves the transitions of one sector's data by up to 0.25 µs each way (with the
// PLL's own error, at the edge of its window): some revolutions read it, others not. Each try
// of the driver reads the track again and merges it with the reads before, so that whichever
// the noise, within its tries the controller gets the sector whole.
TEST_F(GwDevice, AWeakSpotIsRecoveredByReadingAgainAndCrcErrorsAreReportedAsTheControllerDoes) {
    SynthTrack weak = patternTrack(0, 0, 1);
    SynthTrack broken = patternTrack(1, 0, 1);
    broken.sectors[6].badDataCrc = true; // sector 7, bad on the diskette
    uint32_t from = dataTicks(*emu, weak, 4), to = from + 512 * 16 * 72;
    track(0, 0, weak, from, to, 18);
    track(1, 0, broken);

    // The spot is at the limit: revolution by revolution the track model reads it sometimes.
    {
        GwBoard board;
        ASSERT_TRUE(gwOpen(board, emu->path)) << board.why;
        GwDrive drive;
        gwDriveAttach(drive, board, 0, 300);
        GwFluxTrack flux;
        uint64_t cost = 0;
        ASSERT_TRUE(gwReadTrack(drive, 0, 0, 20, flux, cost)) << board.why;
        int good = 0, revolutions = 0;
        std::vector<uint32_t> deltas;
        for (size_t k = 0; gwRevolution(flux, k, 0, deltas); k++) {
            TrackCells cells;
            Track t;
            t.rateKbps = 500;
            trackFluxToCells(deltas.data(), deltas.size(), 1000.0, cells);
            trackDecodeCells(cells, true, t);
            SectorRecord* s = findSector(t, 0, 0, 5);
            revolutions++;
            good += s && !s->dataCrcError;
        }
        EXPECT_EQ(revolutions, 20);
        EXPECT_GT(good, 0);
        EXPECT_LT(good, revolutions) << "the spot reads well every time: no test of the retries";
        gwClose(board);
    }

    attach();
    int retried = 0;
    for (uint32_t seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE(seed);
        {
            std::lock_guard<std::mutex> g(emu->lock);
            emu->seed = seed * 7919;
        }
        // another diskette's reading: what the drive found before is not this one's
        deviceAttached(0)->mediumCount++;
        DriveDiskette[0]->deviceMedium = deviceAttached(0)->mediumCount;
        DriveDiskette[0]->deviceLoaded[0][0] = DeviceTrackNotLoaded;
        // the driver's three tries, each a READ DATA of the whole track
        std::vector<uint8_t> r;
        int tries = 0;
        for (; tries < 3; tries++) {
            fdct::dma(0x46, 0x20000, 18 * 512);
            r = fdct::dataCommand(0x46, 0, 0, 0, 0, 1, 18, 2, 0x1B, 0xFF, 1000 * Ms);
            ASSERT_EQ(r.size(), 7u) << "within the driver's second";
            if ((r[0] & 0xC0) == 0) break;
            EXPECT_EQ(r[5], 5) << "only the weak sector fails";
        }
        ASSERT_LT(tries, 3) << "ST1 " << int(r[1]) << " ST2 " << int(r[2]);
        for (uint8_t s = 1; s <= 18; s++) {
            std::vector<uint8_t> want = sectorData(0, 0, s);
            EXPECT_EQ(memcmp(pcMemory(0x2000, uint16_t((s - 1) * 512)), want.data(), 512), 0)
                << int(s);
        }
        retried += tries > 0;
    }
    EXPECT_GT(retried, 0) << "never a read that needed another";

    // Sector 7 of cylinder 1 is bad in every revolution: the controller ends with a data CRC
    // error on it (ST0 abnormal, ST1 DE, ST2 DD) after the six before it, and a retry reads the
    // diskette again.
    ASSERT_EQ(fdct::seek(0, 1).size(), 2u);
    for (int attempt = 0; attempt < 2; attempt++) {
        int before = reads();
        fdct::dma(0x46, 0x20000, 18 * 512);
        std::vector<uint8_t> r =
            fdct::dataCommand(0x46, 0, 0, 1, 0, 1, 18, 2, 0x1B, 0xFF, 1000 * Ms);
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0] & 0xC0, 0x40);
        EXPECT_EQ(r[1] & 0x20, 0x20) << "DE";
        EXPECT_EQ(r[2] & 0x20, 0x20) << "DD";
        EXPECT_EQ(r[5], 7) << "R of the sector in error";
        EXPECT_EQ(reads() - before, 1);
    }
    for (uint8_t s = 1; s <= 6; s++) {
        std::vector<uint8_t> want = sectorData(1, 0, s);
        EXPECT_EQ(memcmp(pcMemory(0x2000, uint16_t((s - 1) * 512)), want.data(), 512), 0) << int(s);
    }
}

// An F1 board cannot stream 1 Mbit/s: a FORMAT TRACK at that rate lays nothing on the diskette,
// and the controller finds no address mark on the track afterwards.
TEST_F(GwDevice, AFormatAtARateTheBoardCannotCarryIsRefused) {
    emu->info.hwModel = 1;
    attach(Drive2880K, 3);
    int writes = emu->writes;
    // 36 sectors of 512 bytes, gap 53h, fill F6h; the IDs through DMA
    std::vector<uint8_t> ids;
    for (uint8_t s = 1; s <= 36; s++)
        ids.insert(ids.end(), {0, 0, s, 2});
    memcpy(pcMemory(0x2000, 0), ids.data(), ids.size());
    fdct::dma(0x4A, 0x20000, uint32_t(ids.size()));
    ASSERT_TRUE(fdct::send({0x4D, 0x00, 0x02, 36, 0x53, 0xF6}));
    ASSERT_TRUE(fdct::waitIrq(5000 * Ms));
    std::vector<uint8_t> r = fdct::result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(emu->writes, writes) << "nothing written";
    std::vector<uint8_t> id = fdct::readId(0, 0, 5000 * Ms);
    ASSERT_EQ(id.size(), 7u);
    EXPECT_EQ(id[0] & 0xC0, 0x40);
    EXPECT_EQ(id[1] & 0x01, 0x01) << "MA";
}

// A board whose model has no disk-change line: a diskette is there while index pulses come,
// looked for once a second; one taken out and put back shows as gone and come again.
TEST_F(GwDevice, WithoutTheDiskChangeLineADisketteIsSeenByItsIndexPulses) {
    emu->hasDiskChangePin = false;
    track(0, 0, patternTrack(0, 0, 1));
    attach();
    Diskette* first = DriveDiskette[0];
    int before = reads();
    pcAdvanceTo(pcNow() + 2000 * Ms);
    EXPECT_EQ(DriveDiskette[0], first) << "the same diskette";
    EXPECT_LE(reads() - before, 3) << "a look a second, not one a poll";
    gwEmuEject(*emu, 0);
    EXPECT_TRUE(fdct::pollUntil([] { return DriveDiskette[0] == nullptr; }, 3000 * Ms));
    gwEmuInsert(*emu, 0);
    EXPECT_TRUE(fdct::pollUntil([] { return DriveDiskette[0] != nullptr; }, 3000 * Ms));
    // the diskette back in reads as the board's flux
    fdct::motorOn(0);
    pcAdvanceTo(pcNow() + 600 * Ms);
    fdct::dma(0x46, 0x20000, 512);
    std::vector<uint8_t> r = fdct::dataCommand(0x46, 0, 0, 0, 0, 1, 1, 2, 0x1B, 0xFF, 1000 * Ms);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0] & 0xC0, 0);
    std::vector<uint8_t> want = sectorData(0, 0, 1);
    EXPECT_EQ(memcmp(pcMemory(0x2000, 0), want.data(), 512), 0);
}

} // namespace
