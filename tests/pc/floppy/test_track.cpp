// The track model: a track's records encoded as MFM or FM cells and decoded back are the same
// records in the same places (gaps, order, CRC errors, deleted marks, IDs without data); the
// cells carry the syncs with their missing clocks and the CRCs the controller computes; flux
// from a drive whose speed drifts and jitters decodes through the PLL to the same records.
#include "tests/pc/floppy/format_fixtures.h"

#include <cmath>
#include <random>

namespace {

using fixtures::Case;

class TrackRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(TrackRoundTrip, CellsDecodeToTheSameRecords) {
    auto d = fixtures::make(GetParam());
    Diskette back;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track& t = d->tracks[c][h];
            Track& u = back.tracks[c][h];
            u.rateKbps = t.rateKbps;
            u.rpm = t.rpm;
            if (!t.formatted) continue;
            TrackCells cells;
            trackEncodeCells(t, 0, cells);
            ASSERT_EQ(cells.count, trackCellCount(t)) << "one revolution, no more";
            ASSERT_TRUE(trackDecodeCells(cells, t.mfm, u));
        }
    fixtures::expectSame(*d, back, true);
}

INSTANTIATE_TEST_SUITE_P(Diskettes, TrackRoundTrip, ::testing::ValuesIn(fixtures::Cases),
                         [](const auto& info) { return std::string(info.param.name); });

uint16_t cellsAt(const TrackCells& c, uint32_t byte) {
    return uint16_t(c.bits[2 * byte] << 8 | c.bits[2 * byte + 1]);
}

TEST(TrackCells, SyncsAndMarksCarryTheirMissingClocks) {
    Track t;
    formatStandardTrack(t, 0, 0, 18, 500, 300, 0x6C);
    TrackCells cells;
    trackEncodeCells(t, 0, cells);
    // gap 4a 80, sync 12, then C2 C2 C2 FC: the index mark
    EXPECT_EQ(cellsAt(cells, 92), 0x5224);
    EXPECT_EQ(cellsAt(cells, 94), 0x5224);
    // the first ID field: sync at 146, A1 A1 A1 at 158
    EXPECT_EQ(cellsAt(cells, 158), 0x4489);
    EXPECT_EQ(cellsAt(cells, 160), 0x4489);
    // gap bytes 4Eh after a 4Eh: 1001 0010 0101 0100
    EXPECT_EQ(cellsAt(cells, 10), 0x9254);

    Track f = t;
    f.mfm = false;
    f.rateKbps = 250;
    f.sectors.resize(4);
    layoutTrack(f, 0x1B);
    trackEncodeCells(f, 0, cells);
    // FM: the index mark FCh with clock D7h after 40 FFh and 6 zeros; the ID mark FEh with C7h
    EXPECT_EQ(cellsAt(cells, 46), 0xF77A);
    EXPECT_EQ(cellsAt(cells, 73 + 6), 0xF57E);
}

TEST(TrackCells, CrcIsTheControllersAndAnErrorStaysAnError) {
    // the CRC of A1 A1 A1 FE 00 00 01 02, as a controller writes it for C0 H0 R1 N2
    const uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2};
    EXPECT_EQ(crcCcitt(0xFFFF, id, sizeof id), 0xCA6F);
    Track t;
    formatStandardTrack(t, 0, 0, 9, 250, 300, 0x50);
    t.sectors[3].dataCrcError = true;
    t.sectors[5].idCrcError = true;
    TrackBytes bytes;
    trackEncodeBytes(t, 0, bytes);
    ASSERT_EQ(bytes.idMarks.size(), 9u);
    Track u;
    u.rateKbps = 250;
    u.rpm = 300;
    TrackCells cells;
    trackEncodeCells(t, 0, cells);
    ASSERT_TRUE(trackDecodeCells(cells, true, u));
    ASSERT_EQ(u.sectors.size(), 9u);
    for (size_t i = 0; i < 9; i++) {
        EXPECT_EQ(u.sectors[i].dataCrcError, i == 3) << i;
        EXPECT_EQ(u.sectors[i].idCrcError, i == 5) << i;
    }
}

// Cells do not come byte-aligned from a flux reader: a track whose cells start anywhere within
// the first sixteen decodes to the same records, a byte further on at most.
TEST(TrackCells, MarksAreFoundAtEveryPlaceWithinAByte) {
    std::mt19937 random(7);
    for (bool mfm : {true, false}) {
        Track t;
        formatStandardTrack(t, 0, 0, mfm ? 18 : 9, mfm ? 500 : 250, 300, 0x1B);
        if (!mfm) {
            // FM holds half as much: four of the sectors
            t.mfm = false;
            t.sectors.resize(4);
            layoutTrack(t, 0x1B);
        }
        for (SectorRecord& s : t.sectors)
            for (uint8_t& b : s.data)
                b = uint8_t(random());
        TrackCells cells;
        trackEncodeCells(t, 0, cells);
        for (uint32_t shift = 0; shift < 16; shift++) {
            TrackCells moved;
            moved.count = cells.count + shift;
            moved.bits.assign(moved.count / 8 + 1, 0);
            for (uint32_t i = 0; i < cells.count; i++)
                if ((cells.bits[i >> 3] >> (7 - (i & 7))) & 1)
                    moved.bits[(i + shift) >> 3] |= uint8_t(0x80 >> ((i + shift) & 7));
            Track u;
            u.rateKbps = t.rateKbps;
            u.rpm = t.rpm;
            ASSERT_TRUE(trackDecodeCells(moved, mfm, u)) << "mfm " << mfm << " shift " << shift;
            ASSERT_EQ(u.sectors.size(), t.sectors.size()) << "mfm " << mfm << " shift " << shift;
            for (size_t i = 0; i < t.sectors.size(); i++) {
                const SectorRecord &x = t.sectors[i], &y = u.sectors[i];
                EXPECT_EQ(x.r, y.r);
                EXPECT_FALSE(y.idCrcError || y.dataCrcError) << "shift " << shift << " s" << i;
                EXPECT_TRUE(x.data == y.data) << "mfm " << mfm << " shift " << shift << " s" << i;
                EXPECT_LE(y.position - x.position, 1u) << "shift " << shift;
            }
        }
    }
}

// The flux of a track's cells as a drive turning at a drifting, wobbling speed with jitter on
// every transition would deliver it, in nanoseconds.
std::vector<uint32_t> wobblyFlux(const TrackCells& cells, double cellNs, double drift,
                                 double wobble, double jitter, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, jitter * cellNs);
    std::vector<uint32_t> deltas;
    double t = 0, last = 0;
    for (uint32_t i = 0; i < cells.count; i++) {
        double phase = double(i) / cells.count;
        double speed = 1.0 + drift * (phase - 0.5) + wobble * std::sin(phase * 2 * M_PI * 5);
        t += cellNs / speed;
        if ((cells.bits[i >> 3] >> (7 - (i & 7))) & 1) {
            double at = t + noise(random);
            deltas.push_back(uint32_t(std::max(1.0, at - last)));
            last = at;
        }
    }
    return deltas;
}

struct Wobble {
    const char* name;
    double drift, wobble, jitter;
};

class Pll : public ::testing::TestWithParam<Wobble> {};

TEST_P(Pll, FluxOfADriftingDriveDecodesToTheSameRecords) {
    const Wobble w = GetParam();
    for (const char* size : {"360K", "1.44M", "2.88M"}) {
        auto d = fixtures::make({"marked", size, fixtures::Marked});
        for (int c : {0, 1, 3})
            for (int h = 0; h < 2; h++) {
                const Track& t = d->tracks[c][h];
                TrackCells cells, back;
                trackEncodeCells(t, 0, cells);
                double cellNs = 1e9 * 60.0 / t.rpm / cells.count;
                auto flux =
                    wobblyFlux(cells, cellNs, w.drift, w.wobble, w.jitter, unsigned(c * 2 + h));
                trackFluxToCells(flux.data(), flux.size(), cellNs, back);
                Track u;
                u.rateKbps = t.rateKbps;
                u.rpm = t.rpm;
                ASSERT_TRUE(trackDecodeCells(back, true, u)) << size << " c" << c;
                ASSERT_EQ(u.sectors.size(), t.sectors.size()) << size << " c" << c << " h" << h;
                for (size_t i = 0; i < t.sectors.size(); i++) {
                    const SectorRecord &x = t.sectors[i], &y = u.sectors[i];
                    EXPECT_EQ(x.r, y.r);
                    EXPECT_EQ(x.dataCrcError, y.dataCrcError) << size << " c" << c << " s" << i;
                    EXPECT_EQ(x.deleted, y.deleted);
                    EXPECT_EQ(x.noData, y.noData);
                    if (!x.noData) {
                        EXPECT_TRUE(x.data == y.data) << size << " c" << c << " s" << i;
                    }
                    // the places shift with the speed, by a byte or two at most
                    EXPECT_NEAR(double(x.position), double(y.position), 0.04 * x.position + 2);
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, Pll,
                         ::testing::Values(Wobble{"steady", 0, 0, 0}, Wobble{"jitter", 0, 0, 0.06},
                                           Wobble{"slow3pct", 0.06, 0, 0.05},
                                           Wobble{"wobble2pct", 0, 0.02, 0.05},
                                           Wobble{"fast4pct", -0.08, 0.01, 0.04}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pll, ATrackWithoutFluxHasNoRecords) {
    Track u;
    TrackCells cells;
    cells.count = 200000;
    cells.bits.assign(25000, 0);
    EXPECT_FALSE(trackDecodeCells(cells, true, u));
    EXPECT_FALSE(u.formatted);
    std::vector<uint32_t> none;
    trackFluxToCells(none.data(), 0, 1000, cells);
    EXPECT_FALSE(trackDecodeCells(cells, true, u));
}

} // namespace
