// The Greaseweazle client against the test board over a pseudo-terminal: the flux stream's
// coding, opening and describing the board, drive selection and seeks, flux read back as the
// diskette holds it and written as it was sent, write protection refusing with the board's
// code, the disk-change line, retries of transient faults, the time each step costs at the
// board's pace, and silence and garbage on the line turned into clear errors.
#include "pc/floppy/gw_drive.h"
#include "pc/floppy/gw_protocol.h"
#include "tests/support/gw_emulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint32_t Hz = 72000000;
constexpr uint64_t RevTicks = Hz / 5; // 300 rpm
constexpr uint64_t RevNs = 200000000;

// MFM-like flux: intervals of 2, 3 and 4 µs in a repeatable order, filling most of a
// revolution.
std::vector<uint32_t> mfmLikeTicks(uint32_t seed, uint64_t total) {
    std::vector<uint32_t> f;
    uint64_t sum = 0;
    while (sum + 288 < total) {
        seed = seed * 1103515245 + 12345;
        uint32_t t = 144 + 72 * ((seed >> 16) % 3);
        f.push_back(t);
        sum += t;
    }
    return f;
}

std::vector<uint64_t> absolute(const std::vector<uint32_t>& intervals) {
    std::vector<uint64_t> at;
    uint64_t p = 0;
    for (uint32_t i : intervals)
        at.push_back(p += i);
    return at;
}

int64_t nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Bench {
    std::unique_ptr<GwEmulator> emu = std::make_unique<GwEmulator>();
    GwBoard board;
    GwDrive drive;
};

// A board started with these changes to its defaults, and the client's board opened on it.
void start(Bench& b, void (*change)(GwEmulator&) = nullptr, bool open = true) {
    gwEmuDefaults(*b.emu);
    if (change) change(*b.emu);
    std::string why;
    ASSERT_TRUE(gwEmuStart(*b.emu, why)) << why;
    if (!open) return;
    ASSERT_TRUE(gwOpen(b.board, b.emu->path)) << b.board.why;
    gwDriveAttach(b.drive, b.board, 0, 300);
}

void finish(Bench& b) {
    gwClose(b.board);
    gwEmuStop(*b.emu);
}

// Where the flux of a read lies relative to its first index, up to the next: the positions of
// one whole revolution from the index, in ticks.
std::vector<uint64_t> revolutionFrom(const GwFlux& flux, size_t index) {
    std::vector<uint64_t> at;
    uint64_t p = 0;
    for (uint32_t t : flux.ticks) {
        p += t;
        if (p > flux.index[index] && p <= flux.index[index + 1])
            at.push_back(p - flux.index[index]);
    }
    return at;
}

// The same for a read through the drive: nanoseconds from its first index.
std::vector<uint64_t> revolutionNsFrom(const GwFluxTrack& track) {
    std::vector<uint64_t> at;
    uint64_t p = 0;
    for (uint32_t ns : track.intervalsNs) {
        p += ns;
        if (p > track.indexNs[0] && p <= track.indexNs[1]) at.push_back(p - track.indexNs[0]);
    }
    return at;
}

// Times in nanoseconds within the rounding of two conversions.
void expectNear(const std::vector<uint64_t>& got, const std::vector<uint64_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(double(got[i]), double(want[i]), 1.0) << i;
}

// ---------------------------------------------------------------------------------------------
// The flux stream.

TEST(GwFluxStream, IntervalsOfEveryLengthDecodeToThemselves) {
    const uint32_t cases[] = {1,           2,    249,  250,   251,    504,      505,
                              1524,        1525, 1526, 28800, 100000, GwN28Max, GwN28Max + 300,
                              3 * GwN28Max};
    for (uint32_t t : cases) {
        std::vector<uint8_t> bytes;
        gwPutInterval(bytes, 144);
        gwPutInterval(bytes, t);
        gwPutInterval(bytes, 216);
        GwFlux flux;
        std::string why;
        ASSERT_TRUE(gwDecodeRead(bytes.data(), bytes.size(), flux, why)) << t << ": " << why;
        EXPECT_EQ(flux.ticks, (std::vector<uint32_t>{144, t, 216})) << t;
        for (uint8_t byte : bytes)
            EXPECT_NE(byte, 0) << t; // only the end of a stream is NUL
    }
}

TEST(GwFluxStream, IndexAndSpaceAreTimesFromTheCursor) {
    // 100 ticks, a space of 1000, the index 50 ticks on, then a transition 500 ticks after the
    // last one plus the space.
    std::vector<uint8_t> bytes;
    gwPutInterval(bytes, 100);
    gwPutOp(bytes, GwFluxOpSpace, 1000);
    gwPutOp(bytes, GwFluxOpIndex, 50);
    gwPutInterval(bytes, 500);
    gwPutOp(bytes, GwFluxOpSpace, 7);
    GwFlux flux;
    std::string why;
    ASSERT_TRUE(gwDecodeRead(bytes.data(), bytes.size(), flux, why)) << why;
    EXPECT_EQ(flux.ticks, (std::vector<uint32_t>{100, 1500}));
    EXPECT_EQ(flux.index, (std::vector<uint64_t>{1150}));
    EXPECT_EQ(flux.totalTicks, 1607u);
}

TEST(GwFluxStream, MalformedReadStreamsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {"opcode cut short", {10, 0xFF, GwFluxOpIndex, 1, 1}, "inside an opcode"},
        {"number without its marker bits", {0xFF, GwFluxOpSpace, 2, 1, 1, 1}, "malformed number"},
        {"astable in a read", {0xFF, GwFluxOpAstable, 3, 1, 1, 1}, "opcode 3"},
        {"unknown opcode", {0xFF, 9, 3, 1, 1, 1}, "opcode 9"},
        {"two-byte interval cut short", {20, 251}, "inside an interval"},
        {"NUL inside", {20, 0, 20}, "NUL"},
    };
    for (const Case& c : cases) {
        GwFlux flux;
        std::string why;
        EXPECT_FALSE(gwDecodeRead(c.bytes.data(), c.bytes.size(), flux, why)) << c.name;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

TEST(GwFluxStream, AWriteLaysDownWhatWasSentButItsSacrificialLast) {
    // Intervals, a long gap (astable), short pulses merged; the dummy after them is not written.
    std::vector<uint32_t> ticks = {144, 216, 20000, 288, 30, 30, 144};
    std::vector<uint8_t> stream;
    gwEncodeWrite(ticks, 10800, 90, 7200, stream);
    ASSERT_EQ(stream.back(), 0);
    std::vector<uint64_t> at;
    uint64_t end;
    std::string why;
    ASSERT_TRUE(gwDecodeWrite(stream.data(), stream.size() - 1, 80, at, end, why)) << why;
    // 144, 360, then the 20000-tick gap filled with 90-tick astable pulses (222 of them, 20 ticks
    // left over), then 288 + the leftover, then 30 + 30 (shorter than a pulse) merged with 144.
    ASSERT_EQ(at.size(), 2u + 222 + 2);
    EXPECT_EQ(at[0], 144u);
    EXPECT_EQ(at[1], 360u);
    EXPECT_EQ(at[2], 450u);
    EXPECT_EQ(at[2 + 221], 360u + 222 * 90);
    EXPECT_EQ(at[2 + 222], 360u + 20000 + 288);
    EXPECT_EQ(at[2 + 223], 360u + 20000 + 288 + 204);
    EXPECT_EQ(end, at.back());
    // What the board refuses in a write stream.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {"astable faster than a pulse",
         {0xFF, GwFluxOpSpace, 0x91, 1, 1, 1, 0xFF, GwFluxOpAstable, 0x21, 1, 1, 1},
         "astable period of 16"},
        {"index in a write", {100, 0xFF, GwFluxOpIndex, 3, 1, 1, 1}, "opcode 1"},
        {"opcode cut short", {100, 0xFF, GwFluxOpSpace, 3}, "inside an opcode"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(gwDecodeWrite(c.bytes.data(), c.bytes.size(), 57, at, end, why)) << c.name;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

TEST(GwFluxStream, TicksAndNanosecondsConvertExactlyRounded) {
    struct Case {
        uint64_t ticks;
        uint32_t hz;
        uint64_t ns;
    };
    const Case cases[] = {
        {0, Hz, 0},
        {1, Hz, 14},                               // 13.89 ns
        {144, Hz, 2000},                           // a 2 µs MFM interval
        {Hz / 5, Hz, 200000000},                   // a revolution at 300 rpm
        {uint64_t(Hz) * 600, Hz, 600000000000ull}, // ten minutes: no overflow, no drift
        {3, 84000000, 36},                         // another board's clock: 35.71 ns
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gwTicksToNs(c.ticks, c.hz), c.ns) << c.ticks;
        EXPECT_EQ(gwNsToTicks(c.ns, c.hz), c.ticks) << c.ticks;
    }
}

// ---------------------------------------------------------------------------------------------
// The board.

TEST(GwBoardOpen, DescribesTheBoardAndSetsThePcBus) {
    Bench b;
    start(b, [](GwEmulator& e) { e.delays.stepUs = 3000; });
    EXPECT_EQ(b.board.info.fwMajor, 1);
    EXPECT_EQ(b.board.info.fwMinor, 6);
    EXPECT_EQ(b.board.info.maxCmd, GwCmdNoClickStep);
    EXPECT_EQ(b.board.info.sampleHz, Hz);
    EXPECT_EQ(gwModelName(b.board.info.hwModel, b.board.info.hwSubmodel), "V4");
    EXPECT_EQ(b.board.delays.stepUs, 3000);
    EXPECT_EQ(b.board.delays.motorMs, 750);
    EXPECT_TRUE(b.board.hasDiskChangePin);
    EXPECT_TRUE(gwBoardCarriesRate(b.board, 1000));
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        EXPECT_EQ(b.emu->bus, GwBusIbmPc);
    }
    // Changed delays reach the board.
    GwDelays d = b.board.delays;
    d.settleMs = 20;
    ASSERT_TRUE(gwSetDelays(b.board, d)) << b.board.why;
    GwDelays back;
    ASSERT_TRUE(gwGetDelays(b.board, back)) << b.board.why;
    EXPECT_EQ(back.settleMs, 20);
    EXPECT_EQ(back.stepUs, 3000);
    finish(b);
}

TEST(GwBoardOpen, BoardsThatCannotServeAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        void (*change)(GwEmulator&);
        GwError error;
        const char* says;
    };
    const Case cases[] = {
        {"update loader", [](GwEmulator& e) { e.info.isMainFirmware = 0; }, GwErrUnsupported,
         "update loader"},
        {"old firmware", [](GwEmulator& e) { e.info.fwMajor = 0, e.info.fwMinor = 27; },
         GwErrUnsupported, "too old"},
        {"impossible clock", [](GwEmulator& e) { e.info.sampleHz = 12; }, GwErrGarbage,
         "sample clock"},
    };
    // An F1 is open, but it cannot carry 1 Mbit/s.
    Bench f1;
    start(f1, [](GwEmulator& e) { e.info.hwModel = 1, e.info.hwSubmodel = 1; });
    EXPECT_EQ(gwModelName(f1.board.info.hwModel, f1.board.info.hwSubmodel), "F1 Plus");
    EXPECT_TRUE(gwBoardCarriesRate(f1.board, 500));
    EXPECT_FALSE(gwBoardCarriesRate(f1.board, 1000));
    finish(f1);
    for (const Case& c : cases) {
        Bench b;
        start(b, c.change, false);
        EXPECT_FALSE(gwOpen(b.board, b.emu->path)) << c.name;
        EXPECT_EQ(b.board.error, c.error) << c.name;
        EXPECT_NE(b.board.why.find(c.says), std::string::npos) << c.name << ": " << b.board.why;
        EXPECT_NE(b.board.why.find(b.emu->path), std::string::npos) << b.board.why;
        finish(b);
    }
}

TEST(GwBoardOpen, TheLineIsRawAndHeldByOneProgramOnly) {
    Bench b;
    start(b);
    // Bytes that a cooked line would eat or change (XON, XOFF, CR, LF, ^C, ^D, DEL) come
    // through: here as flux intervals of those lengths.
    GwEmuTrack t;
    t.flux = {0x11, 0x13, 0x0D, 0x0A, 0x03, 0x04, 0x7F, 0x1A, 144};
    gwEmuSetTrack(*b.emu, 0, 0, 0, t);
    uint64_t cost;
    GwFluxTrack read;
    ASSERT_TRUE(gwReadTrack(b.drive, 0, 0, 1, read, cost)) << b.board.why;
    GwFlux flux;
    ASSERT_TRUE(gwReadFlux(b.board, 0, 2, flux)) << b.board.why;
    EXPECT_EQ(revolutionFrom(flux, 0), absolute(t.flux));
    // A second opener is turned away while the first holds the line.
    std::string why;
    EXPECT_LT(gwSerialOpen(b.emu->path, why), 0);
    EXPECT_NE(why.find("in use"), std::string::npos) << why;
    finish(b);
    // Not a serial device, and no device at all.
    EXPECT_LT(gwSerialOpen("/dev/null", why), 0);
    EXPECT_NE(why.find("not a serial device"), std::string::npos) << why;
    GwBoard none;
    EXPECT_FALSE(gwOpen(none, "/dev/floxberg-no-such-board"));
    EXPECT_EQ(none.error, GwErrIo);
    EXPECT_NE(none.why.find("cannot open"), std::string::npos) << none.why;
}

TEST(GwBoardDrives, SelectionAndSeeksMoveTheHeadOrSayWhyNot) {
    Bench b;
    start(b, [](GwEmulator& e) { e.drive[1].connected = false; });
    // No drive selected yet.
    EXPECT_FALSE(gwSeek(b.board, 3));
    EXPECT_EQ(b.board.ack, GwAckNoUnit);
    EXPECT_NE(b.board.why.find("no drive selected"), std::string::npos) << b.board.why;
    EXPECT_FALSE(gwSelect(b.board, 2));
    EXPECT_EQ(b.board.ack, GwAckBadUnit);
    ASSERT_TRUE(gwSelect(b.board, 0)) << b.board.why;
    ASSERT_TRUE(gwSeek(b.board, 40)) << b.board.why;
    ASSERT_TRUE(gwHead(b.board, 1)) << b.board.why;
    EXPECT_FALSE(gwSeek(b.board, -3));
    EXPECT_EQ(b.board.ack, GwAckBadCylinder);
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        EXPECT_EQ(b.emu->drive[0].headCylinder, 40);
        EXPECT_EQ(b.emu->drive[0].steps, 5 + 40); // recalibrated from cylinder 5 first
        EXPECT_EQ(b.emu->head, 1);
    }
    uint8_t track0;
    ASSERT_TRUE(gwGetPin(b.board, GwPinTrack0, track0));
    EXPECT_EQ(track0, 1);
    // Nothing on the cable at unit 1: the board finds no track 0.
    ASSERT_TRUE(gwSelect(b.board, 1)) << b.board.why;
    EXPECT_FALSE(gwSeek(b.board, 0));
    EXPECT_EQ(b.board.ack, GwAckNoTrack0);
    EXPECT_NE(b.board.why.find("track 0 not found"), std::string::npos) << b.board.why;
    ASSERT_TRUE(gwDeselect(b.board)) << b.board.why;
    finish(b);
}

TEST(GwBoardDrives, DriveNamesGiveTheDeviceTheBusAndTheUnit) {
    struct Case {
        const char* text;
        bool ok;
        const char* device;
        uint8_t bus, unit;
        const char* says;
    };
    const Case cases[] = {
        {"/dev/ttyACM0", true, "/dev/ttyACM0", GwBusIbmPc, 0, ""},
        {"/dev/ttyACM0,drive=b", true, "/dev/ttyACM0", GwBusIbmPc, 1, ""},
        {"/dev/ttyACM1,drive=A", true, "/dev/ttyACM1", GwBusIbmPc, 0, ""},
        {"/dev/ttyACM0,drive=1", true, "/dev/ttyACM0", GwBusShugart, 1, ""},
        {"/dev/ttyACM0,drive=0", true, "/dev/ttyACM0", GwBusShugart, 0, ""},
        {"/dev/ttyACM0,drive=c", false, "", 0, 0, "none of a, b, 0 and 1"},
        {"/dev/ttyACM0,speed=9600", false, "", 0, 0, "unknown option \"speed=9600\""},
        {",drive=a", false, "", 0, 0, "no device"},
    };
    for (const Case& c : cases) {
        std::string device, why;
        uint8_t bus = 99, unit = 99;
        EXPECT_EQ(gwParseDriveName(c.text, device, bus, unit, why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(device, c.device) << c.text;
            EXPECT_EQ(bus, c.bus) << c.text;
            EXPECT_EQ(unit, c.unit) << c.text;
        } else {
            EXPECT_NE(why.find(c.says), std::string::npos) << c.text << ": " << why;
        }
    }
}

TEST(GwBoardDrives, TwoDrivesOnOneBoardShareItAndOneCable) {
    Bench b;
    start(b, nullptr, false);
    // By its name and by a link to it: one board, opened once.
    char folder[] = "/tmp/floxberg-gwlink-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string link = std::string(folder) + "/board";
    ASSERT_EQ(symlink(b.emu->path.c_str(), link.c_str()), 0);
    std::string why;
    GwBoard* a = gwBoardAcquire(b.emu->path, GwBusIbmPc, why);
    ASSERT_TRUE(a) << why;
    GwBoard* other = gwBoardAcquire(link, GwBusIbmPc, why);
    EXPECT_EQ(other, a);
    EXPECT_FALSE(gwBoardAcquire(b.emu->path, GwBusShugart, why));
    EXPECT_NE(why.find("one cable"), std::string::npos) << why;
    // Each drive reads its own diskette.
    GwEmuTrack t0, t1;
    t0.flux = {1000, 1000};
    t1.flux = {3000};
    gwEmuSetTrack(*b.emu, 0, 0, 0, t0);
    gwEmuSetTrack(*b.emu, 1, 0, 0, t1);
    GwDrive da, db;
    gwDriveAttach(da, *a, 0, 300);
    gwDriveAttach(db, *a, 1, 300);
    GwFluxTrack ra, rb;
    uint64_t cost;
    ASSERT_TRUE(gwReadTrack(da, 0, 0, 1, ra, cost)) << a->why;
    ASSERT_TRUE(gwReadTrack(db, 0, 0, 1, rb, cost)) << a->why;
    ASSERT_TRUE(gwReadTrack(da, 0, 0, 1, ra, cost)) << a->why; // selected again
    expectNear(revolutionNsFrom(ra), {13889, 27778});
    expectNear(revolutionNsFrom(rb), {41667});
    gwBoardRelease(other);
    EXPECT_GE(a->fd, 0); // one drive still uses it
    gwBoardRelease(a);
    // Closed: the line is free for another program.
    int fd = gwSerialOpen(b.emu->path, why);
    EXPECT_GE(fd, 0) << why;
    gwSerialClose(fd);
    unlink(link.c_str());
    rmdir(folder);
    gwEmuStop(*b.emu);
}

TEST(GwBoardDrives, AStraightCableSelectsByJumperAndSharesOneMotor) {
    Bench b;
    start(b, nullptr, false);
    b.board.bus = GwBusShugart;
    ASSERT_TRUE(gwOpen(b.board, b.emu->path)) << b.board.why;
    GwEmuTrack t;
    t.flux = {3000, 3000, 3000};
    gwEmuSetTrack(*b.emu, 1, 7, 0, t);
    GwDrive d;
    gwDriveAttach(d, b.board, 1, 300);
    GwFluxTrack read;
    uint64_t cost;
    ASSERT_TRUE(gwReadTrack(d, 7, 0, 1, read, cost)) << b.board.why;
    expectNear(revolutionNsFrom(read), {41667, 83333, 125000});
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        EXPECT_EQ(b.emu->bus, GwBusShugart);
        EXPECT_TRUE(b.emu->drive[0].motor);
        EXPECT_EQ(b.emu->drive[1].headCylinder, 7);
    }
    // The other drive's spindle stops with this one's.
    GwDrive other;
    gwDriveAttach(other, b.board, 0, 300);
    ASSERT_TRUE(gwDriveMotor(other, true, cost));
    EXPECT_EQ(cost, 0u);
    ASSERT_TRUE(gwDriveMotor(d, false, cost));
    ASSERT_TRUE(gwDriveMotor(other, true, cost));
    EXPECT_EQ(cost, 750000000u);
    finish(b);
}

// ---------------------------------------------------------------------------------------------
// Flux read and written.

TEST(GwReadFlux, ReadsTheTrackTheDiskHoldsRevolutionAfterRevolution) {
    Bench b;
    start(b);
    GwEmuTrack t;
    t.flux = mfmLikeTicks(7, RevTicks - 5000);
    gwEmuSetTrack(*b.emu, 0, 12, 1, t);
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        b.emu->drive[0].phase = RevTicks / 3; // the disk stands a third of the way round
    }
    // At the wire: three index pulses a revolution apart, and between each two the track.
    ASSERT_TRUE(gwSelect(b.board, 0));
    ASSERT_TRUE(gwMotor(b.board, 0, true));
    ASSERT_TRUE(gwSeek(b.board, 12));
    ASSERT_TRUE(gwHead(b.board, 1));
    GwFlux flux;
    ASSERT_TRUE(gwReadFlux(b.board, 0, 3, flux)) << b.board.why;
    ASSERT_EQ(flux.index.size(), 3u);
    EXPECT_EQ(flux.index[0], RevTicks - RevTicks / 3);
    EXPECT_EQ(flux.index[1] - flux.index[0], RevTicks);
    EXPECT_EQ(flux.index[2] - flux.index[1], RevTicks);
    EXPECT_EQ(revolutionFrom(flux, 0), absolute(t.flux));
    EXPECT_EQ(revolutionFrom(flux, 1), absolute(t.flux));
    EXPECT_EQ(flux.totalTicks, flux.index[2] + Hz / 2000); // the board lingers 500 µs

    // Through the drive: nanoseconds, within the sample clock's resolution of the track's.
    GwFluxTrack track;
    uint64_t cost;
    ASSERT_TRUE(gwReadTrack(b.drive, 12, 1, 2, track, cost)) << b.board.why;
    ASSERT_EQ(track.indexNs.size(), 3u);
    EXPECT_NEAR(double(track.indexNs[1] - track.indexNs[0]), double(RevNs), 14);
    EXPECT_NEAR(double(b.drive.revolutionNs), double(RevNs), 1);
    std::vector<uint64_t> want = absolute(t.flux);
    uint64_t p = 0;
    size_t matched = 0;
    for (uint32_t ns : track.intervalsNs) {
        p += ns;
        if (p <= track.indexNs[0] || p > track.indexNs[1]) continue;
        ASSERT_LT(matched, want.size());
        EXPECT_NEAR(double(p - track.indexNs[0]), double(want[matched]) * 1e9 / Hz, 14.0)
            << matched;
        matched++;
    }
    EXPECT_EQ(matched, want.size());

    // A read for so many ticks, with no index count, stops after them.
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        b.emu->drive[0].phase = RevTicks / 2;
    }
    ASSERT_TRUE(gwReadFlux(b.board, 72000, 0, flux)) << b.board.why;
    EXPECT_TRUE(flux.index.empty());
    EXPECT_EQ(flux.totalTicks, 72000u);
    EXPECT_GT(flux.ticks.size(), 72000u / 288);
    finish(b);
}

TEST(GwReadFlux, ARevolutionIsCutFromIndexToIndexForThePll) {
    GwFluxTrack t;
    t.intervalsNs = {50, 100, 100, 100, 100, 100, 100};
    t.indexNs = {120, 420};
    t.lengthNs = 650;
    std::vector<uint32_t> d;
    ASSERT_TRUE(gwRevolution(t, 0, 0, d));
    EXPECT_EQ(d, (std::vector<uint32_t>{30, 100, 100})); // 150, 250, 350 after the index at 120
    ASSERT_TRUE(gwRevolution(t, 0, 150, d));
    EXPECT_EQ(d, (std::vector<uint32_t>{30, 100, 100, 100, 100})); // on to 570
    EXPECT_FALSE(gwRevolution(t, 1, 0, d));
}

TEST(GwReadFlux, ADriveTurningAt360RpmIsMeasuredByItsIndex) {
    Bench b;
    start(b, [](GwEmulator& e) { e.drive[0].rpm = 360; });
    GwFluxTrack track;
    uint64_t cost;
    ASSERT_TRUE(gwReadTrack(b.drive, 0, 0, 3, track, cost)) << b.board.why;
    ASSERT_EQ(track.indexNs.size(), 4u);
    EXPECT_NEAR(double(b.drive.revolutionNs), 166666667.0, 1);
    // A write waits for the index by the measured revolution, not the nominal one.
    ASSERT_TRUE(gwWriteTrack(b.drive, 0, 0, {2000}, cost)) << b.board.why;
    EXPECT_NEAR(double(cost), (b.drive.revolutionNs - 500000) + 2000 + 1000000, 2);
    finish(b);
}

TEST(GwReadFlux, AnUnformattedTrackIsIndexPulsesAndNothingElse) {
    Bench b;
    start(b);
    GwFluxTrack track;
    uint64_t cost;
    ASSERT_TRUE(gwReadTrack(b.drive, 30, 0, 2, track, cost)) << b.board.why;
    EXPECT_TRUE(track.intervalsNs.empty());
    ASSERT_EQ(track.indexNs.size(), 3u);
    EXPECT_EQ(track.indexNs[2] - track.indexNs[1], RevNs);
    finish(b);
}

TEST(GwReadFlux, NoIndexWithoutADisketteOrASpinningMotor) {
    Bench b;
    start(b);
    ASSERT_TRUE(gwSelect(b.board, 0));
    GwFlux flux;
    EXPECT_FALSE(gwReadFlux(b.board, 0, 2, flux)); // motor off
    EXPECT_EQ(b.board.error, GwErrAck);
    EXPECT_EQ(b.board.ack, GwAckNoIndex);
    EXPECT_NE(b.board.why.find("READ_FLUX: no index"), std::string::npos) << b.board.why;
    gwEmuEject(*b.emu, 0);
    GwFluxTrack track;
    uint64_t cost;
    EXPECT_FALSE(gwReadTrack(b.drive, 0, 0, 1, track, cost));
    EXPECT_EQ(b.board.ack, GwAckNoIndex);
    // The line is still in step.
    GwInfo info;
    EXPECT_TRUE(gwGetInfo(b.board, info)) << b.board.why;
    finish(b);
}

TEST(GwWriteFlux, AWrittenTrackReadsBackAsWritten) {
    Bench b;
    start(b);
    // One revolution less a little of 2/3/4 µs flux, in nanoseconds.
    std::vector<uint32_t> ns;
    for (uint32_t t : mfmLikeTicks(3, RevTicks - 3000))
        ns.push_back(uint32_t(t * 1000 / 72));
    uint64_t cost;
    ASSERT_TRUE(gwWriteTrack(b.drive, 5, 1, ns, cost)) << b.board.why;
    GwEmuTrack held = gwEmuTrack(*b.emu, 0, 5, 1);
    std::vector<uint64_t> want;
    uint64_t p = 0;
    for (uint32_t i : ns)
        want.push_back(p += i);
    std::vector<uint64_t> got = absolute(held.flux);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_NEAR(double(got[i]) * 1e9 / Hz, double(want[i]), 7.0) << i;
    GwFluxTrack track;
    ASSERT_TRUE(gwReadTrack(b.drive, 5, 1, 1, track, cost)) << b.board.why;
    p = 0;
    size_t matched = 0;
    for (uint32_t i : track.intervalsNs) {
        p += i;
        if (p <= track.indexNs[0] || p > track.indexNs[1]) continue;
        ASSERT_LT(matched, want.size());
        ASSERT_NEAR(double(p - track.indexNs[0]), double(want[matched]), 14.0) << matched;
        matched++;
    }
    EXPECT_EQ(matched, want.size());
    finish(b);
}

TEST(GwWriteFlux, AShortWriteLeavesTheRestAndALongOneStopsAtTheIndex) {
    Bench b;
    start(b);
    GwEmuTrack old;
    old.flux = std::vector<uint32_t>(RevTicks / 288 - 10, 288);
    gwEmuSetTrack(*b.emu, 0, 2, 0, old);
    // A quarter of a revolution of 2 µs flux: after it (and the write's last transition) the
    // old 4 µs flux goes on.
    std::vector<uint32_t> quarter(RevNs / 4 / 2000, 2000);
    uint64_t cost;
    ASSERT_TRUE(gwWriteTrack(b.drive, 2, 0, quarter, cost)) << b.board.why;
    std::vector<uint64_t> at = absolute(gwEmuTrack(*b.emu, 0, 2, 0).flux);
    uint64_t end = uint64_t(quarter.size()) * 144;
    size_t written = 0, kept = 0;
    for (uint64_t p : at) {
        if (p <= end) {
            written++;
            EXPECT_EQ(p % 144, 0u) << p;
        } else {
            kept++;
            EXPECT_EQ(p % 288, 0u) << p;
        }
    }
    EXPECT_EQ(written, quarter.size());
    EXPECT_EQ(kept, old.flux.size() - end / 288);
    // One and a half revolutions: only the first is written, up to the index.
    std::vector<uint32_t> longer(RevNs * 3 / 2 / 3000, 3000);
    ASSERT_TRUE(gwWriteTrack(b.drive, 2, 0, longer, cost)) << b.board.why;
    at = absolute(gwEmuTrack(*b.emu, 0, 2, 0).flux);
    EXPECT_EQ(at.size(), (RevTicks - 1) / 216);
    for (uint64_t p : at)
        EXPECT_EQ(p % 216, 0u) << p;
    finish(b);
}

TEST(GwWriteFlux, AWriteNotCuedAtTheIndexStartsWhereTheDiskIsAndWrapsRound) {
    Bench b;
    start(b);
    GwEmuTrack old;
    old.flux = std::vector<uint32_t>(RevTicks / 288 - 1, 288);
    gwEmuSetTrack(*b.emu, 0, 0, 0, old);
    uint64_t cost;
    ASSERT_TRUE(gwDriveSeek(b.drive, 0, cost));
    ASSERT_TRUE(gwDriveMotor(b.drive, true, cost));
    ASSERT_TRUE(gwHead(b.board, 0));
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        b.emu->drive[0].phase = RevTicks * 3 / 4;
    }
    // Half a revolution of 2 µs flux from three quarters round: over the index and on to a
    // quarter. The old flux from a quarter to three quarters stays.
    ASSERT_TRUE(gwWriteFlux(b.board, std::vector<uint32_t>(RevTicks / 2 / 144, 144), false, false))
        << b.board.why;
    std::vector<uint64_t> at = absolute(gwEmuTrack(*b.emu, 0, 0, 0).flux);
    size_t fresh = 0, kept = 0;
    for (uint64_t p : at) {
        bool inWrite = p >= RevTicks * 3 / 4 || p <= RevTicks / 4;
        if (inWrite) {
            fresh++;
            EXPECT_EQ((p + RevTicks / 4) % 144, 0u) << p;
        } else {
            kept++;
            EXPECT_EQ(p % 288, 0u) << p;
        }
    }
    EXPECT_EQ(fresh, RevTicks / 2 / 144);
    EXPECT_EQ(kept, RevTicks / 2 / 288 - 1);
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        EXPECT_EQ(b.emu->drive[0].phase, RevTicks / 4);
    }
    finish(b);
}

TEST(GwWriteFlux, AWriteProtectedDisketteRefusesWithTheBoardsCode) {
    Bench b;
    start(b, [](GwEmulator& e) { e.drive[0].writeProtected = true; });
    GwEmuTrack before;
    before.flux = {1000, 2000, 3000};
    gwEmuSetTrack(*b.emu, 0, 0, 0, before);
    EXPECT_EQ(gwWriteProtected(b.drive), GwLineOn);
    uint64_t cost;
    EXPECT_FALSE(gwWriteTrack(b.drive, 0, 0, std::vector<uint32_t>(1000, 2000), cost));
    EXPECT_EQ(b.board.error, GwErrAck);
    EXPECT_EQ(b.board.ack, GwAckWriteProtected);
    EXPECT_NE(b.board.why.find("WRITE_FLUX: disk is write-protected"), std::string::npos)
        << b.board.why;
    EXPECT_EQ(gwEmuTrack(*b.emu, 0, 0, 0).flux, before.flux);
    // The board took no stream: the next command is answered in step.
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        b.emu->drive[0].writeProtected = false;
    }
    EXPECT_EQ(gwWriteProtected(b.drive), GwLineOff);
    EXPECT_TRUE(gwWriteTrack(b.drive, 0, 0, std::vector<uint32_t>(1000, 2000), cost))
        << b.board.why;
    EXPECT_EQ(gwEmuTrack(*b.emu, 0, 0, 0).flux.size(), 1000u);
    finish(b);
}

TEST(GwWriteFlux, TransientFaultsAreTriedAgainAndLastingOnesReported) {
    Bench b;
    start(b);
    uint64_t cost;
    GwFluxTrack track;
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        b.emu->fault = GwEmuOverflow;
        b.emu->faultTimes = 2;
    }
    ASSERT_TRUE(gwReadTrack(b.drive, 0, 0, 1, track, cost)) << b.board.why;
    ASSERT_TRUE(gwWriteTrack(b.drive, 0, 0, {2000, 2000}, cost)) << b.board.why;
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        EXPECT_EQ(b.emu->reads, 3);
        b.emu->fault = GwEmuUnderflow;
        b.emu->faultTimes = -1;
    }
    EXPECT_FALSE(gwWriteTrack(b.drive, 0, 0, {2000, 2000}, cost));
    EXPECT_EQ(b.board.ack, GwAckFluxUnderflow);
    EXPECT_NE(b.board.why.find("underflow"), std::string::npos) << b.board.why;
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        EXPECT_EQ(b.emu->writes, 1 + 1 + b.drive.retries);
        b.emu->fault = GwEmuOverflow;
    }
    EXPECT_FALSE(gwReadTrack(b.drive, 0, 0, 1, track, cost));
    EXPECT_EQ(b.board.ack, GwAckFluxOverflow);
    finish(b);
}

TEST(GwReadFlux, AWeakSpotReadsDifferentlyEachTimeAndOnlyThere) {
    Bench b;
    start(b);
    GwEmuTrack t;
    t.flux = mfmLikeTicks(11, RevTicks - 5000);
    t.weakFrom = uint32_t(RevTicks / 2);
    t.weakTo = uint32_t(RevTicks / 2 + 72 * 500); // 500 µs
    t.weakJitter = 40;
    gwEmuSetTrack(*b.emu, 0, 1, 0, t);
    ASSERT_TRUE(gwSelect(b.board, 0));
    ASSERT_TRUE(gwMotor(b.board, 0, true));
    ASSERT_TRUE(gwSeek(b.board, 1));
    ASSERT_TRUE(gwHead(b.board, 0));
    GwFlux one, two;
    ASSERT_TRUE(gwReadFlux(b.board, 0, 2, one)) << b.board.why;
    ASSERT_TRUE(gwReadFlux(b.board, 0, 2, two)) << b.board.why;
    std::vector<uint64_t> a = revolutionFrom(one, 0), c = revolutionFrom(two, 0);
    std::vector<uint64_t> want = absolute(t.flux);
    ASSERT_EQ(a.size(), want.size());
    ASSERT_EQ(c.size(), want.size());
    int differ = 0;
    for (size_t i = 0; i < want.size(); i++) {
        bool weak = want[i] >= t.weakFrom && want[i] < t.weakTo;
        if (!weak) {
            ASSERT_EQ(a[i], want[i]) << i;
            continue;
        }
        EXPECT_LE(a[i] > want[i] ? a[i] - want[i] : want[i] - a[i], 40u) << i;
        differ += a[i] != c[i];
    }
    EXPECT_GT(differ, 50);
    finish(b);
}

// ---------------------------------------------------------------------------------------------
// The lines.

TEST(GwLines, TheDiskChangeLineFollowsTheDisketteAndClearsWithAStep) {
    Bench b;
    start(b);
    uint64_t cost;
    EXPECT_EQ(gwDiskChanged(b.drive), GwLineOn); // after power-on
    ASSERT_TRUE(gwClearDiskChange(b.drive, cost)) << b.board.why;
    EXPECT_EQ(gwDiskChanged(b.drive), GwLineOff);
    EXPECT_EQ(b.drive.cylinder, 0);
    gwEmuEject(*b.emu, 0);
    EXPECT_EQ(gwDiskChanged(b.drive), GwLineOn);
    EXPECT_EQ(gwWriteProtected(b.drive), GwLineOn); // an empty drive reports protection
    ASSERT_TRUE(gwClearDiskChange(b.drive, cost)) << b.board.why;
    EXPECT_EQ(gwDiskChanged(b.drive), GwLineOn); // no diskette: the step clears nothing
    gwEmuInsert(*b.emu, 0);
    EXPECT_EQ(gwDiskChanged(b.drive), GwLineOn);
    // An ordinary seek steps too.
    ASSERT_TRUE(gwDriveSeek(b.drive, 3, cost)) << b.board.why;
    EXPECT_EQ(gwDiskChanged(b.drive), GwLineOff);
    finish(b);
    // A model without the line: the drive cannot tell.
    Bench plain;
    start(plain, [](GwEmulator& e) { e.hasDiskChangePin = false; });
    EXPECT_FALSE(plain.board.hasDiskChangePin);
    EXPECT_EQ(gwDiskChanged(plain.drive), GwLineUnknown);
    finish(plain);
}

TEST(GwLines, ADisketteIsFoundByTheChangeLineOrByItsIndex) {
    for (bool pin : {true, false}) {
        Bench b;
        void (*noPin)(GwEmulator&) = [](GwEmulator& e) { e.hasDiskChangePin = false; };
        start(b, pin ? nullptr : noPin);
        bool present, changed;
        uint64_t cost;
        // After power-on: a diskette is in (with the line: one that came since).
        ASSERT_TRUE(gwDiskPresent(b.drive, present, changed, cost)) << pin << b.board.why;
        EXPECT_TRUE(present) << pin;
        EXPECT_EQ(changed, pin);
        ASSERT_TRUE(gwDiskPresent(b.drive, present, changed, cost)) << pin << b.board.why;
        EXPECT_TRUE(present) << pin;
        EXPECT_FALSE(changed) << pin;
        if (pin) {
            EXPECT_LT(cost, 1000000u); // the line alone: no step, no read
        }
        gwEmuEject(*b.emu, 0);
        ASSERT_TRUE(gwDiskPresent(b.drive, present, changed, cost)) << pin << b.board.why;
        EXPECT_FALSE(present) << pin;
        EXPECT_EQ(changed, pin);
        if (!pin) {
            EXPECT_EQ(cost, 300000000u); // a revolution and a half without an index
        }
        gwEmuInsert(*b.emu, 0);
        ASSERT_TRUE(gwDiskPresent(b.drive, present, changed, cost)) << pin << b.board.why;
        EXPECT_TRUE(present) << pin;
        finish(b);
    }
}

// ---------------------------------------------------------------------------------------------
// Time at the board's pace.

TEST(GwDriveTime, EachStepCostsWhatTheBoardTakes) {
    Bench b;
    start(b, [](GwEmulator& e) {
        e.delays.stepUs = 3000;
        e.delays.settleMs = 15;
        e.delays.motorMs = 500;
    });
    uint64_t cost;
    ASSERT_TRUE(gwDriveMotor(b.drive, true, cost));
    EXPECT_EQ(cost, 500000000u);
    ASSERT_TRUE(gwDriveMotor(b.drive, true, cost));
    EXPECT_EQ(cost, 0u); // already turning
    ASSERT_TRUE(gwDriveSeek(b.drive, 0, cost));
    ASSERT_TRUE(gwDriveSeek(b.drive, 10, cost));
    EXPECT_EQ(cost, 10 * 3000000u + 15000000u);
    ASSERT_TRUE(gwDriveSeek(b.drive, 4, cost));
    EXPECT_EQ(cost, 6 * 3000000u + 15000000u);
    // A read takes its own length: from wherever the disk was, to the last index and 500 µs.
    GwFluxTrack track;
    ASSERT_TRUE(gwReadTrack(b.drive, 4, 0, 1, track, cost)) << b.board.why;
    EXPECT_EQ(cost, track.lengthNs);
    EXPECT_GT(cost, RevNs);
    EXPECT_LE(cost, 2 * RevNs + 500000);
    EXPECT_EQ(b.drive.phaseNs, 500000u);
    // A write right after waits for the index, writes a revolution and rests 1 ms.
    ASSERT_TRUE(gwWriteTrack(b.drive, 4, 0, std::vector<uint32_t>(RevNs / 2000 + 50, 2000), cost));
    EXPECT_EQ(cost, (RevNs - 500000) + RevNs + 1000000);
    // Time that passed meanwhile shortens the wait for the index.
    gwDriveElapsed(b.drive, RevNs / 2);
    ASSERT_TRUE(gwWriteTrack(b.drive, 4, 0, std::vector<uint32_t>(RevNs / 2000 + 50, 2000), cost));
    EXPECT_EQ(cost, (RevNs - 1000000 - RevNs / 2) + RevNs + 1000000);
    // A 360 rpm drive's revolution before any read has measured it.
    GwDrive fast;
    gwDriveAttach(fast, b.board, 1, 360);
    ASSERT_TRUE(gwDriveMotor(fast, true, cost));
    ASSERT_TRUE(gwDriveSeek(fast, 0, cost));
    ASSERT_TRUE(gwWriteTrack(fast, 0, 0, {2000}, cost)) << b.board.why;
    EXPECT_EQ(cost, 166666666 / 2 + 2000 + 1000000);
    finish(b);
}

TEST(GwDriveTime, AfterTheBoardsWatchdogTheDriveIsSelectedAndSpunUpAgain) {
    Bench b;
    start(b, [](GwEmulator& e) { e.delays.watchdogMs = 1000; });
    GwFluxTrack track;
    uint64_t cost;
    ASSERT_TRUE(gwReadTrack(b.drive, 3, 0, 1, track, cost)) << b.board.why;
    usleep(1200 * 1000);
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        EXPECT_FALSE(b.emu->drive[0].motor);
        EXPECT_EQ(b.emu->selected, -1);
    }
    ASSERT_TRUE(gwReadTrack(b.drive, 3, 0, 1, track, cost)) << b.board.why;
    EXPECT_GE(cost, 750000000u + track.lengthNs); // the spindle came up again
    finish(b);
}

// ---------------------------------------------------------------------------------------------
// Silence and garbage.

TEST(GwBoardFaults, SilenceIsATimeoutAndTheLineRecovers) {
    Bench b;
    start(b);
    b.board.timeouts.commandMs = 300;
    {
        std::lock_guard<std::mutex> g(b.emu->lock);
        b.emu->fault = GwEmuSilent;
        b.emu->faultTimes = 1;
    }
    GwInfo info;
    int64_t t0 = nowMs();
    EXPECT_FALSE(gwGetInfo(b.board, info));
    int64_t waited = nowMs() - t0;
    EXPECT_EQ(b.board.error, GwErrTimeout);
    EXPECT_NE(b.board.why.find("GET_INFO: no answer within 300 ms"), std::string::npos)
        << b.board.why;
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 3000);
    EXPECT_TRUE(gwGetInfo(b.board, info)) << b.board.why;
    EXPECT_EQ(info.sampleHz, Hz);
    finish(b);
}

TEST(GwBoardFaults, MalformedAnswersAreRefusedCleanly) {
    struct Case {
        const char* name;
        GwEmuFault fault;
        GwError error;
        const char* says;
    };
    const Case cases[] = {
        {"wrong echo", GwEmuWrongEcho, GwErrGarbage, "answered"},
        {"answer cut short", GwEmuShortAnswer, GwErrTimeout, "10 of 32 bytes"},
        {"opcode in a read", GwEmuBadFluxOp, GwErrGarbage, "READ_FLUX: opcode 7"},
    };
    for (const Case& c : cases) {
        Bench b;
        start(b);
        b.board.timeouts.commandMs = 300;
        uint64_t cost;
        ASSERT_TRUE(gwDriveMotor(b.drive, true, cost));
        ASSERT_TRUE(gwDriveSeek(b.drive, 0, cost));
        {
            std::lock_guard<std::mutex> g(b.emu->lock);
            b.emu->fault = c.fault;
            b.emu->faultTimes = 1;
        }
        bool ok;
        if (c.fault == GwEmuBadFluxOp) {
            GwFlux flux;
            ok = gwReadFlux(b.board, 0, 2, flux);
        } else {
            GwInfo info;
            ok = gwGetInfo(b.board, info);
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(b.board.error, c.error) << c.name;
        EXPECT_NE(b.board.why.find(c.says), std::string::npos) << c.name << ": " << b.board.why;
        // The next command finds the line in step again.
        GwInfo info;
        EXPECT_TRUE(gwGetInfo(b.board, info)) << c.name << ": " << b.board.why;
        GwFluxTrack track;
        EXPECT_TRUE(gwReadTrack(b.drive, 0, 0, 1, track, cost)) << c.name << ": " << b.board.why;
        finish(b);
    }
}

TEST(GwBoardFaults, AFluxStreamThatStopsOrNeverEndsIsATimeout) {
    struct Case {
        const char* name;
        GwEmuFault fault;
        const char* says;
    };
    const Case cases[] = {
        {"stops halfway", GwEmuStreamStops, "the flux stream stopped for 300 ms"},
        {"never ends", GwEmuEndless, "the stream did not end within 2300 ms"},
    };
    for (const Case& c : cases) {
        Bench b;
        start(b);
        b.board.timeouts.streamMs = 300;
        uint64_t cost;
        ASSERT_TRUE(gwDriveMotor(b.drive, true, cost));
        ASSERT_TRUE(gwDriveSeek(b.drive, 0, cost));
        {
            std::lock_guard<std::mutex> g(b.emu->lock);
            b.emu->fault = c.fault;
            b.emu->faultTimes = 1;
        }
        GwFlux flux;
        int64_t t0 = nowMs();
        EXPECT_FALSE(gwReadFlux(b.board, 0, 2, flux)) << c.name;
        EXPECT_LT(nowMs() - t0, 2800) << c.name;
        EXPECT_EQ(b.board.error, GwErrTimeout) << c.name;
        EXPECT_NE(b.board.why.find(c.says), std::string::npos) << c.name << ": " << b.board.why;
        GwFluxTrack track;
        EXPECT_TRUE(gwReadTrack(b.drive, 0, 0, 1, track, cost)) << c.name << ": " << b.board.why;
        finish(b);
    }
}

TEST(GwBoardFaults, ABoardThatGoesAwayIsAnErrorNotAHang) {
    Bench b;
    start(b);
    gwEmuStop(*b.emu);
    GwInfo info;
    int64_t t0 = nowMs();
    EXPECT_FALSE(gwGetInfo(b.board, info));
    EXPECT_LT(nowMs() - t0, 2000);
    EXPECT_EQ(b.board.error, GwErrIo) << b.board.why;
    EXPECT_NE(b.board.why.find("went away"), std::string::npos) << b.board.why;
    gwClose(b.board);
}

} // namespace
