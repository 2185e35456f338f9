// Diskette image files: raw and ImageDisk files load and save byte for byte, a diskette a raw
// image cannot hold goes to an ImageDisk file beside it, bad files are refused with a message,
// saving never leaves half a file, write-protected diskettes are never written, libdsk reads
// and writes ImageDisk files as we do.
#include "pc/floppy/floppy.h"
#include "tests/support/scratch.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::string makeFolder() {
    return makeScratchDir("images");
}

void removeFolder(const std::string& dir) {
    removeScratchDir(dir);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    fclose(f);
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

std::vector<uint8_t> patterned(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return bytes;
}

struct Images : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = makeFolder();
        ASSERT_FALSE(dir.empty());
        Machine = MachineConfig();
        Machine.fixedClock = true;
        Machine.clockText = "2026-03-04T05:06:07";
        // The machine's clock dates the ImageDisk headers.
        ASSERT_TRUE(machinePowerOn());
    }
    void TearDown() override { removeFolder(dir); }
};

// --- raw images ------------------------------------------------------------------------------

TEST_F(Images, RawImagesOfEverySizeLoadWithTheirGeometryAndSaveByteForByte) {
    for (const RawGeometry& g : RawGeometries) {
        SCOPED_TRACE(g.name);
        std::string path = dir + "/disk.img";
        std::vector<uint8_t> bytes = patterned(g.bytes, g.bytes);
        writeFile(path, bytes);
        std::string message;
        std::unique_ptr<Diskette> d(imageLoad(path, message));
        ASSERT_TRUE(d) << message;
        EXPECT_EQ(d->fileFormat, DisketteRaw);
        EXPECT_FALSE(d->writeProtected);
        for (int c = 0; c < DisketteMaxCylinders; c++)
            for (int h = 0; h < 2; h++) {
                const Track& t = d->tracks[c][h];
                bool inside = c < g.cylinders && h < g.heads;
                ASSERT_EQ(t.formatted, inside) << c << "/" << h;
                EXPECT_EQ(t.rateKbps, g.rateKbps);
                EXPECT_EQ(t.rpm, g.rpm);
                if (!inside) continue;
                ASSERT_EQ(t.sectors.size(), g.sectors);
                EXPECT_EQ(t.gap3, g.gap3);
                for (size_t i = 0; i < t.sectors.size(); i++) {
                    EXPECT_EQ(t.sectors[i].r, i + 1);
                    if (i) {
                        EXPECT_GT(t.sectors[i].position, t.sectors[i - 1].position);
                    }
                }
            }
        // The first byte of cylinder 1 side 0 sector 2 sits where the raw order puts it.
        size_t offset = (size_t(1) * g.heads * g.sectors + 1) * 512;
        EXPECT_EQ(d->tracks[1][0].sectors[1].data[0], bytes[offset]);
        d->tracks[1][0].sectors[1].data[0] ^= 0xFF;
        d->changed = true;
        ASSERT_TRUE(imageSave(*d));
        bytes[offset] ^= 0xFF;
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_EQ(folderEntries(dir).size(), 1u); // no temporary file left
        EXPECT_FALSE(d->changed);
    }
}

TEST_F(Images, AnUnchangedDisketteIsNotWritten) {
    std::string path = dir + "/disk.img";
    writeFile(path, patterned(737280, 1));
    std::string message;
    std::unique_ptr<Diskette> d(imageLoad(path, message));
    ASSERT_TRUE(d);
    unlink(path.c_str());
    EXPECT_TRUE(imageSave(*d));
    EXPECT_FALSE(exists(path));
}

TEST_F(Images, ANewDisketteIsUnformattedAndSavedInTheShapeItWasFormatted) {
    std::string path = dir + "/blank.img";
    std::string message;
    std::unique_ptr<Diskette> d(imageLoad(path + ":new=1.44M", message));
    ASSERT_TRUE(d) << message;
    EXPECT_FALSE(d->tracks[0][0].formatted);
    EXPECT_EQ(d->tracks[0][0].rateKbps, 500);
    // Never written: no file.
    EXPECT_TRUE(imageSave(*d));
    EXPECT_FALSE(exists(path));
    // Formatted as a 360 KB diskette would be (40 cylinders, 9 sectors): a 360 KB raw image,
    // the unformatted cylinders after the last formatted one are not missed.
    for (int c = 0; c < 40; c++)
        for (int h = 0; h < 2; h++)
            formatStandardTrack(d->tracks[c][h], uint8_t(c), uint8_t(h), 9, 250, 300, 0x50);
    d->tracks[0][0].sectors[0].data.assign(512, 0xE5);
    d->changed = true;
    ASSERT_TRUE(imageSave(*d));
    std::vector<uint8_t> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 368640u);
    EXPECT_EQ(bytes[0], 0xE5);
    EXPECT_EQ(bytes[512], 0);
}

TEST_F(Images, ANewDisketteNamedImdIsSavedAsImageDisk) {
    std::string path = dir + "/blank.imd";
    std::string message;
    std::unique_ptr<Diskette> d(imageLoad(path + ":new=720K", message));
    ASSERT_TRUE(d) << message;
    EXPECT_EQ(d->tracks[0][0].rateKbps, 250);
    formatStandardTrack(d->tracks[0][0], 0, 0, 9, 250, 300, 0x50);
    d->changed = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(imageSave(*d));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<uint8_t> bytes = readFile(path);
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "IMD 1.18: ");
}

// --- ImageDisk files ------------------------------------------------------------------------

// A diskette with everything an ImageDisk file can say: every mode, every size code, a table
// of sizes, cylinder and head maps, every kind of data record, a comment.
std::unique_ptr<Diskette> richDiskette() {
    std::unique_ptr<Diskette> d(new Diskette());
    d->comment = "Series 3 master\r\nsecond line";
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++)
            formatStandardTrack(d->tracks[c][h], uint8_t(c), uint8_t(h), 9, 250, 300, 0x50);
    // FM tracks at each rate, with size codes 0 to 6.
    for (int mode = 0; mode < 6; mode++) {
        Track& u = d->tracks[2 + mode][1];
        u.mfm = mode >= 3;
        u.rateKbps = uint16_t(mode % 3 == 0 ? 500 : mode % 3 == 1 ? 300 : 250);
        // The file keeps no drive speed: these short tracks read back as a 360 rpm drive's.
        u.rpm = u.rateKbps == 250 ? 300 : 360;
        u.sectors.resize(mode == 0 ? 4 : 3);
        uint8_t n = uint8_t(mode);
        for (size_t i = 0; i < u.sectors.size(); i++) {
            SectorRecord& s = u.sectors[i];
            s.c = uint8_t(2 + mode);
            s.h = 1;
            s.r = uint8_t(10 - i);
            s.n = mode == 0 ? 0 : n;
            s.data = patterned(128u << s.n, uint32_t(mode * 10 + i));
        }
        layoutTrack(u, 0x10);
    }
    // Size code 6 on a track of its own (8 KB, one sector).
    {
        Track& t = d->tracks[10][0];
        t.sectors.resize(1);
        t.sectors[0].n = 6;
        t.sectors[0].data = patterned(8192, 6);
        t.rateKbps = 500;
        t.rpm = 360;
        layoutTrack(t, 0x10);
    }
    // Mixed sizes, foreign IDs in the maps, every data record type.
    {
        Track& t = d->tracks[11][1];
        t.sectors.clear();
        for (int i = 0; i < 9; i++) {
            SectorRecord s;
            s.c = uint8_t(i == 2 ? 40 : 11);
            s.h = uint8_t(i == 3 ? 0 : 1);
            s.r = uint8_t(i + 1);
            s.n = uint8_t(i % 3 + 1);
            s.data = (i % 2) ? std::vector<uint8_t>(128u << s.n, uint8_t(0x40 + i))
                             : patterned(128u << s.n, uint32_t(i));
            s.deleted = i == 3 || i == 4 || i == 7 || i == 8;
            s.dataCrcError = i >= 5;
            if (i == 0) {
                s.noData = true;
                s.data.clear();
            }
            t.sectors.push_back(s);
        }
        layoutTrack(t, 0x20);
    }
    // A track formatted with no sectors on it, and one left out.
    d->tracks[12][0].sectors.clear();
    d->tracks[13][1].formatted = false;
    d->tracks[13][1].sectors.clear();
    return d;
}

bool sameSectors(const Diskette& a, const Diskette& b, std::string& where) {
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track &s = a.tracks[c][h], &t = b.tracks[c][h];
            where = std::to_string(c) + "/" + std::to_string(h);
            if (s.formatted != t.formatted) return false;
            if (!s.formatted) continue;
            if (s.mfm != t.mfm || s.sectors.size() != t.sectors.size()) return false;
            if (s.rateKbps * 300 / s.rpm != t.rateKbps * 300 / t.rpm) return false;
            for (size_t i = 0; i < s.sectors.size(); i++) {
                const SectorRecord &x = s.sectors[i], &y = t.sectors[i];
                if (x.c != y.c || x.h != y.h || x.r != y.r || x.n != y.n ||
                    x.deleted != y.deleted || x.dataCrcError != y.dataCrcError ||
                    x.noData != y.noData || x.data != y.data)
                    return false;
            }
        }
    return true;
}

TEST_F(Images, ImageDiskFilesKeepEveryModeSizeMapMarkAndTheComment) {
    std::unique_ptr<Diskette> d = richDiskette();
    std::vector<uint8_t> first, second;
    imageImdBytes(*d, "04/03/2026 05:06:07", first);
    std::string header = "IMD 1.18: 04/03/2026 05:06:07\r\nSeries 3 master\r\nsecond line\x1A";
    ASSERT_GE(first.size(), header.size());
    EXPECT_EQ(std::string(first.begin(), first.begin() + long(header.size())), header);

    std::unique_ptr<Diskette> e(new Diskette());
    std::string why, where;
    ASSERT_TRUE(imageReadImd(first, *e, why)) << why;
    EXPECT_EQ(e->comment, d->comment);
    EXPECT_TRUE(sameSectors(*d, *e, where)) << where;
    EXPECT_TRUE(e->tracks[12][0].formatted);
    // The physical order stays, and positions come from a layout that fits the track.
    EXPECT_EQ(e->tracks[3][1].sectors[0].r, 10);
    for (const SectorRecord& s : e->tracks[11][1].sectors)
        EXPECT_LT(s.position, trackBytes(250, 300, true));
    imageImdBytes(*e, "04/03/2026 05:06:07", second);
    EXPECT_EQ(first, second);

    // Through a file: loaded and saved back byte for byte.
    std::string path = dir + "/rich.imd";
    writeFile(path, first);
    std::string message;
    std::unique_ptr<Diskette> f(imageLoad(path, message));
    ASSERT_TRUE(f) << message;
    EXPECT_EQ(f->fileFormat, DisketteImd);
    f->changed = true;
    ASSERT_TRUE(imageSave(*f));
    EXPECT_EQ(readFile(path), first);
    EXPECT_EQ(f->path, path);
}

TEST_F(Images, ImageDiskRatesComeBackAsTheDrivesThatWroteThem) {
    // 1.2 MB tracks were written at 360 rpm, 1.44 MB ones at 300, 2.88 MB ones are ED.
    const struct {
        const char* size;
        uint16_t rate, rpm;
    } cases[] = {{"360K", 250, 300},
                 {"1.2M", 500, 360},
                 {"1.44M", 500, 300},
                 {"2.88M", 1000, 300},
                 {"1.72M", 500, 300}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        const RawGeometry* g = rawGeometryNamed(k.size);
        ASSERT_TRUE(g);
        std::unique_ptr<Diskette> d(new Diskette());
        std::string why;
        ASSERT_TRUE(imageReadRaw(patterned(g->bytes, 3), *d, why));
        std::vector<uint8_t> imd, raw, back;
        imageImdBytes(*d, "01/01/2026 00:00:00", imd);
        std::unique_ptr<Diskette> e(new Diskette());
        ASSERT_TRUE(imageReadImd(imd, *e, why)) << why;
        EXPECT_EQ(e->tracks[5][1].rateKbps, k.rate);
        EXPECT_EQ(e->tracks[5][1].rpm, k.rpm);
        EXPECT_EQ(e->tracks[5][1].gap3, g->gap3);
        ASSERT_TRUE(imageRawBytes(*e, back, why)) << why;
        EXPECT_EQ(back, patterned(g->bytes, 3));
    }
}

// --- what a raw image cannot hold -------------------------------------------------------------

TEST_F(Images, ADisketteARawImageCannotHoldIsSavedAsImageDiskBesideIt) {
    const struct {
        const char* what;
        void (*change)(Diskette&);
        const char* reason;
    } cases[] = {
        {"1024-byte sector",
         [](Diskette& d) {
             d.tracks[3][0].sectors[2].n = 3;
             d.tracks[3][0].sectors[2].data.resize(1024);
         },
         "not 512 bytes"},
        {"sector number 19", [](Diskette& d) { d.tracks[4][1].sectors[5].r = 19; },
         "sector numbers other than 1 to 18"},
        {"17 sectors", [](Diskette& d) { d.tracks[5][0].sectors.pop_back(); }, "has 17 sectors"},
        {"deleted mark", [](Diskette& d) { d.tracks[6][0].sectors[0].deleted = true; },
         "deleted data mark"},
        {"data error", [](Diskette& d) { d.tracks[7][1].sectors[3].dataCrcError = true; },
         "has an error"},
        {"unformatted in the middle",
         [](Diskette& d) {
             d.tracks[40][1].formatted = false;
             d.tracks[40][1].sectors.clear();
         },
         "cylinder 40 side 1 is not formatted"},
        {"83 cylinders",
         [](Diskette& d) {
             for (int c = 80; c < 83; c++)
                 for (int h = 0; h < 2; h++)
                     formatStandardTrack(d.tracks[c][h], uint8_t(c), uint8_t(h), 18, 500, 300,
                                         0x6C);
         },
         "83 cylinders, 2 sides and 18 sectors"},
        {"foreign ID", [](Diskette& d) { d.tracks[8][0].sectors[1].c = 9; },
         "carries the ID of cylinder 9"},
        {"other density",
         [](Diskette& d) { formatStandardTrack(d.tracks[9][0], 9, 0, 9, 250, 300, 0x50); },
         "another density"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::string path = dir + "/disk.img";
        std::vector<uint8_t> original = patterned(1474560, 9);
        writeFile(path, original);
        unlink((path + ".IMD").c_str());
        std::string message;
        std::unique_ptr<Diskette> d(imageLoad(path, message));
        ASSERT_TRUE(d) << message;
        k.change(*d);
        d->changed = true;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(imageSave(*d));
        std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(path), original); // the raw file keeps what it could hold
        ASSERT_TRUE(exists(path + ".IMD"));
        EXPECT_EQ(d->path, path + ".IMD");
        EXPECT_EQ(d->fileFormat, DisketteImd);
        EXPECT_NE(told.find(k.reason), std::string::npos) << told;
        EXPECT_NE(told.find("saved as " + path + ".IMD"), std::string::npos) << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        std::unique_ptr<Diskette> e(imageLoad(path + ".IMD", message));
        ASSERT_TRUE(e) << message;
        std::string where;
        EXPECT_TRUE(sameSectors(*d, *e, where)) << where;
    }
}

// --- refusals ---------------------------------------------------------------------------------

std::vector<uint8_t> smallImd() {
    std::unique_ptr<Diskette> d(new Diskette());
    for (int c = 0; c < 2; c++)
        formatStandardTrack(d->tracks[c][0], uint8_t(c), 0, 2, 250, 300, 0x50);
    d->tracks[0][0].sectors[1].data = patterned(512, 4);
    std::vector<uint8_t> bytes;
    imageImdBytes(*d, "01/01/2026 00:00:00", bytes);
    return bytes;
}

TEST_F(Images, BadFilesAreRefusedWithAMessageNamingTheFile) {
    std::vector<uint8_t> imd = smallImd();
    size_t track = 0; // the first track record, after the comment's end
    while (imd[track] != 0x1A)
        track++;
    track++;
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = imd;
        b[at] = value;
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"text.img", std::vector<uint8_t>(1000, 'x'),
         "not a diskette image (1000 bytes is no raw diskette size"},
        {"empty.img", {}, "not a diskette image (the file is empty)"},
        {"short.img", std::vector<uint8_t>(1474559, 0), "1474559 bytes is no raw diskette size"},
        {"cut.imd", std::vector<uint8_t>(imd.begin(), imd.end() - 100),
         "damaged ImageDisk file: the file is cut short in a sector's data"},
        {"nocomment.imd", std::vector<uint8_t>(imd.begin(), imd.begin() + long(track) - 1),
         "the comment has no end mark"},
        {"mode.imd", with(track, 7),
         "ImageDisk file of a kind not supported: track mode 7 at byte "},
        {"cylinder.imd", with(track + 1, 86), "cylinder 86 is beyond the 86 a diskette can have"},
        {"head.imd", with(track + 2, 2), "head 2 is not 0 or 1"},
        {"size.imd", with(track + 4, 7), "sector size code 7 is out of range"},
        {"record.imd", with(track + 5 + 2, 9), "sector data record type 9 is not 0 to 8"},
        // the second track (after 5 header bytes, 2 sector numbers, a compressed record and a
        // full one) made cylinder 0 again
        {"twice.imd", with(track + 5 + 2 + 2 + 513 + 1, 0), "cylinder 0 side 0 appears twice"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = dir + "/" + k.name;
        writeFile(path, k.bytes);
        std::string message;
        std::unique_ptr<Diskette> d(imageLoad(path, message));
        EXPECT_FALSE(d);
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(k.says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    std::string message;
    EXPECT_FALSE(imageLoad(dir + "/missing.img", message));
    EXPECT_EQ(message, dir + "/missing.img: No such file or directory");
    EXPECT_FALSE(imageLoad(dir + "/text.img:new=1.44M", message));
    EXPECT_NE(message.find("already exists"), std::string::npos);
    EXPECT_FALSE(imageLoad(dir + "/n.img:new=1.4M", message));
    EXPECT_NE(message.find("one of 160K 180K"), std::string::npos);
}

TEST_F(Images, ABadDisketteStopsThePowerOnWithItsMessage) {
    writeFile(dir + "/bad.img", std::vector<uint8_t>(1000, 0));
    writeFile(dir + "/good.img", patterned(1474560, 1));
    Machine.diskettes[0] = {dir + "/good.img", dir + "/bad.img"};
    EXPECT_FALSE(machinePowerOn());
    EXPECT_EQ(machineError().rfind(dir + "/bad.img: not a diskette image", 0), 0u)
        << machineError();
    EXPECT_EQ(DriveDiskette[0], nullptr);
    Machine.diskettes[0].clear();
}

// A deterministic stream of damaged copies of a valid file: the reader refuses or accepts each
// without reading or writing outside its buffers, and what it accepts it writes back readably.
TEST_F(Images, TheImageDiskReaderSurvivesDamagedFiles) {
    // The unusual tracks only, to keep the file small.
    std::unique_ptr<Diskette> rich = richDiskette();
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++) {
            bool unusual = (c >= 2 && c <= 7 && h == 1) || (c == 10 && h == 0) ||
                           (c == 11 && h == 1) || (c == 12 && h == 0) || (c == 0 && h == 0);
            if (!unusual) rich->tracks[c][h] = Track();
        }
    std::vector<uint8_t> valid;
    imageImdBytes(*rich, "01/01/2026 00:00:00", valid);
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    int accepted = 0, refused = 0;
    for (int round = 0; round < 10000; round++) {
        std::vector<uint8_t> b = valid;
        int kind = int(next(4));
        if (kind == 0) b.resize(next(uint32_t(b.size())));
        int changes = 1 + int(next(8));
        for (int i = 0; i < changes && !b.empty(); i++) {
            size_t at = next(uint32_t(b.size()));
            if (kind == 1)
                b.insert(b.begin() + long(at), uint8_t(next(256)));
            else if (kind == 2)
                b.erase(b.begin() + long(at));
            else
                b[at] = uint8_t(next(256));
        }
        std::unique_ptr<Diskette> d(new Diskette());
        std::string why;
        if (imageReadImd(b, *d, why)) {
            accepted++;
            std::vector<uint8_t> again;
            imageImdBytes(*d, "01/01/2026 00:00:00", again);
            std::unique_ptr<Diskette> e(new Diskette());
            EXPECT_TRUE(imageReadImd(again, *e, why)) << "round " << round << ": " << why;
        } else {
            refused++;
            EXPECT_FALSE(why.empty());
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// --- saving safely ----------------------------------------------------------------------------

TEST_F(Images, AFailedSaveLeavesTheOldFileAndNoTemporaryOne) {
    std::string path = dir + "/disk.img";
    std::vector<uint8_t> original = patterned(1474560, 5);
    writeFile(path, original);
    std::string message;
    std::unique_ptr<Diskette> d(imageLoad(path, message));
    ASSERT_TRUE(d);
    d->tracks[0][0].sectors[0].data[0] ^= 1;
    d->changed = true;
    // A file size limit below the image's makes the write fail part way (as a full disk
    // would), whoever runs the test.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 65536;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    bool saved1 = imageSave(*d);
    std::string told = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(saved1);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"disk.img"});
    EXPECT_EQ(told.rfind("floxberg: cannot save " + path + ": ", 0), 0u) << told;
    EXPECT_NE(told.find("the file is left as it was"), std::string::npos);
    EXPECT_TRUE(d->changed);
    // A folder that takes no new files (only where permissions bind: not for root).
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0555);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(imageSave(*d));
        told = testing::internal::GetCapturedStderr();
        chmod(dir.c_str(), 0755);
        EXPECT_NE(told.find("Permission denied"), std::string::npos) << told;
        EXPECT_EQ(readFile(path), original);
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"disk.img"});
    }
    // A folder that is gone: nothing can be made there.
    d->path = dir + "/gone/disk.img";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(imageSave(*d));
    told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("No such file or directory"), std::string::npos) << told;
    // Once the limit is lifted the same diskette saves.
    d->path = path;
    ASSERT_TRUE(imageSave(*d));
    EXPECT_EQ(readFile(path)[0], original[0] ^ 1);
}

TEST_F(Images, SavingThroughASymbolicLinkReplacesTheFileItPointsTo) {
    std::string path = dir + "/disk.img", link = dir + "/link.img";
    writeFile(path, patterned(368640, 8));
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    std::string message;
    std::unique_ptr<Diskette> d(imageLoad(link, message));
    ASSERT_TRUE(d) << message;
    d->tracks[0][0].sectors[0].data[0] = 0x42;
    d->changed = true;
    ASSERT_TRUE(imageSave(*d));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(path)[0], 0x42);
}

TEST_F(Images, AWriteProtectedDisketteIsNeverWritten) {
    std::string path = dir + "/disk.img";
    std::vector<uint8_t> original = patterned(737280, 6);
    writeFile(path, original);
    std::string message;
    std::unique_ptr<Diskette> d(imageLoad(path + ":ro", message));
    ASSERT_TRUE(d) << message;
    EXPECT_TRUE(d->writeProtected);
    EXPECT_EQ(d->path, path);
    d->tracks[0][0].sectors[0].data[0] ^= 1;
    d->tracks[0][0].sectors[0].deleted = true; // would go to disk.img.IMD
    d->changed = true;
    EXPECT_TRUE(imageSave(*d));
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"disk.img"});
    // A file without write bits loads write-protected, and one made so after loading is not
    // replaced either, whoever runs the program (root may write any file).
    chmod(path.c_str(), 0444);
    std::unique_ptr<Diskette> e(imageLoad(path, message));
    ASSERT_TRUE(e) << message;
    EXPECT_TRUE(e->writeProtected);
    e->tracks[0][0].sectors[0].data[0] ^= 1;
    e->changed = true;
    EXPECT_TRUE(imageSave(*e));
    EXPECT_EQ(readFile(path), original);
    d->writeProtected = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(imageSave(*d));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("read-only"), std::string::npos);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"disk.img"});
}

// Fallback names and new diskettes: a file of the name wanted that this run did not make (an
// older save, anyone's file) stays; the diskette goes under the next free name and the user is
// told which. A file made in this run is the diskette's own and is replaced.
TEST_F(Images, ASaveNeverReplacesAFileTheProgramDidNotMake) {
    std::string path = dir + "/disk.img";
    std::vector<uint8_t> original = patterned(1474560, 10), theirs = {'m', 'i', 'n', 'e'};
    writeFile(path, original);
    writeFile(path + ".IMD", theirs);
    std::string message;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        std::unique_ptr<Diskette> d(imageLoad(path, message));
        ASSERT_TRUE(d) << message;
        d->tracks[2][1].sectors[3].deleted = true; // no raw image holds it
        d->changed = true;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(imageSave(*d));
        std::string told = testing::internal::GetCapturedStderr();
        std::string other = dir + "/disk.img-2.IMD";
        EXPECT_NE(told.find("saved as " + other + " (" + path +
                            ".IMD is another file, left as "
                            "it was)"),
                  std::string::npos)
            << told;
        EXPECT_EQ(d->path, other);
        EXPECT_EQ(readFile(path + ".IMD"), theirs);
        EXPECT_EQ(readFile(path), original);
        // saved again: into its own file
        d->tracks[2][1].sectors[4].deleted = true;
        d->changed = true;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(imageSave(*d));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::unique_ptr<Diskette> e(imageLoad(other, message));
        ASSERT_TRUE(e) << message;
        EXPECT_TRUE(e->tracks[2][1].sectors[4].deleted);
    }
    EXPECT_EQ(folderEntries(dir).size(), 3u); // the second round took the file it made
    // A new diskette whose name someone took in the meantime.
    std::unique_ptr<Diskette> n(imageLoad(dir + "/blank.img:new=720K", message));
    ASSERT_TRUE(n) << message;
    writeFile(dir + "/blank.img", theirs);
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++)
            formatStandardTrack(n->tracks[c][h], uint8_t(c), uint8_t(h), 9, 250, 300, 0x50);
    n->changed = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(imageSave(*n));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("saved as " + dir + "/blank-2.img"), std::string::npos) << told;
    EXPECT_EQ(readFile(dir + "/blank.img"), theirs);
    EXPECT_EQ(readFile(dir + "/blank-2.img").size(), 737280u);
}

// Two runs with one image, or another program that writes it while a run has it: a save
// replaces the diskette's file only while it is the file the diskette was read from or last
// saved to. Each one's work stays: the later save goes under the next free name, and says why.
TEST_F(Images, ASaveKeepsWhatAnotherRunOrProgramWroteToTheFileMeanwhile) {
    std::string path = dir + "/disk.img", second = dir + "/disk-2.img";
    writeFile(path, patterned(1474560, 20));
    std::string message;
    std::unique_ptr<Diskette> one(imageLoad(path, message)), two(imageLoad(path, message));
    ASSERT_TRUE(one && two) << message;
    one->tracks[0][0].sectors[0].data[0] = 0x11;
    two->tracks[0][0].sectors[0].data[0] = 0x22;
    one->changed = two->changed = true;
    ASSERT_TRUE(imageSave(*one));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(imageSave(*two));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(path + ": saved as " + second + " (" + path +
                        " was written by another run or program since this run read or saved "
                        "it; it is left as it was)"),
              std::string::npos)
        << told;
    EXPECT_EQ(readFile(path)[0], 0x11);
    EXPECT_EQ(readFile(second)[0], 0x22);
    // the diskette's own file is still its own: saved again, in place
    two->tracks[0][0].sectors[0].data[1] = 0x33;
    two->changed = true;
    ASSERT_TRUE(imageSave(*two));
    EXPECT_EQ(readFile(second)[1], 0x33);

    // another program writes the file in place, the same size, while the diskette is out
    std::string theirs = dir + "/theirs.img";
    writeFile(theirs, patterned(737280, 21));
    std::unique_ptr<Diskette> three(imageLoad(theirs, message));
    ASSERT_TRUE(three) << message;
    usleep(20000); // a later time of change, whatever the file system's resolution
    std::vector<uint8_t> written = patterned(737280, 22);
    writeFile(theirs, written);
    three->tracks[5][1].sectors[2].data[0] ^= 0xFF;
    three->changed = true;
    ASSERT_TRUE(imageSave(*three));
    EXPECT_EQ(readFile(theirs), written);
    EXPECT_EQ(three->path, dir + "/theirs-2.img");
    // and one deleted meanwhile is made anew under its name
    std::string gone = dir + "/gone.img";
    writeFile(gone, patterned(737280, 23));
    std::unique_ptr<Diskette> four(imageLoad(gone, message));
    ASSERT_TRUE(four) << message;
    unlink(gone.c_str());
    four->changed = true;
    ASSERT_TRUE(imageSave(*four));
    EXPECT_EQ(four->path, gone);
    EXPECT_EQ(readFile(gone), patterned(737280, 23));
}

// Every fsync in this test program passes through here, so that a test can see which folders
// were synced.
std::vector<std::string> SyncedFolders;

} // namespace

extern "C" int fsync(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) SyncedFolders.push_back(std::string(target, size_t(n)));
    }
    return int(syscall(SYS_fsync, fd));
}

namespace {

TEST_F(Images, ASavedFileKeepsItsOwnerAndPermissionsAndItsFolderIsSynced) {
    std::string path = dir + "/disk.img";
    writeFile(path, patterned(737280, 12));
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string message;
    std::unique_ptr<Diskette> d(imageLoad(path, message));
    ASSERT_TRUE(d) << message;
    d->tracks[0][0].sectors[0].data[0] ^= 1;
    d->changed = true;
    SyncedFolders.clear();
    ASSERT_TRUE(imageSave(*d));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
    char* real = realpath(dir.c_str(), nullptr);
    ASSERT_TRUE(real);
    EXPECT_EQ(SyncedFolders, std::vector<std::string>{real});
    free(real);
}

// --- 1 Mbit/s tracks ----------------------------------------------------------------------------

// An ImageDisk file of a 2.88 MB diskette as libdsk writes it: mode 9, MFM at 1 Mbit/s (mode 6
// for FM), which ImageDisk itself has no mode for.
std::vector<uint8_t> edImd(uint8_t mode, int cylinders, uint8_t sectors = 36) {
    std::string header = "IMD LibDsk 1.5.9: 24/12/2026 20:01:48\r\n\x1A";
    std::vector<uint8_t> b(header.begin(), header.end());
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < 2; h++) {
            b.insert(b.end(), {mode, uint8_t(c), uint8_t(h), sectors, 2});
            for (int r = 1; r <= sectors; r++)
                b.push_back(uint8_t(r));
            for (int r = 1; r <= sectors; r++)
                b.insert(b.end(), {2, uint8_t(c + h + r)});
        }
    return b;
}

TEST_F(Images, ImageDiskModesSixAndNineAreTracksAtOneMegabit) {
    for (uint8_t mode : {uint8_t(9), uint8_t(6)}) {
        SCOPED_TRACE(int(mode));
        std::string path = dir + "/ed.imd";
        uint8_t sectors = mode == 9 ? 36 : 18; // FM holds half
        writeFile(path, edImd(mode, 80, sectors));
        std::string message;
        std::unique_ptr<Diskette> d(imageLoad(path, message));
        ASSERT_TRUE(d) << message;
        const Track& t = d->tracks[79][1];
        EXPECT_EQ(t.rateKbps, 1000);
        EXPECT_EQ(t.rpm, 300);
        EXPECT_EQ(t.mfm, mode == 9);
        ASSERT_EQ(t.sectors.size(), sectors);
        EXPECT_EQ(t.sectors[sectors - 1].data[0], uint8_t(79 + 1 + sectors));
        // and written the same way
        std::vector<uint8_t> back;
        imageImdBytes(*d, "01/01/2026 00:00:00", back);
        size_t first = 0;
        while (back[first] != 0x1A)
            first++;
        EXPECT_EQ(back[first + 1], mode);
    }
    // The raw image of the MFM one; a file with a few such tracks keeps their density too.
    std::unique_ptr<Diskette> d(new Diskette());
    std::string why;
    ASSERT_TRUE(imageReadImd(edImd(9, 80), *d, why)) << why;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(imageRawBytes(*d, raw, why)) << why;
    EXPECT_EQ(raw.size(), 2949120u);
    // nine sectors at 1 Mbit/s would fit a 500 kbit/s track: only the mode tells
    std::unique_ptr<Diskette> e(new Diskette());
    ASSERT_TRUE(imageReadImd(edImd(9, 1, 9), *e, why)) << why;
    EXPECT_EQ(e->tracks[0][1].sectors.size(), 9u);
    EXPECT_EQ(e->tracks[0][1].rateKbps, 1000);
}

// A sector holding fewer bytes than its size code says is written at its full size, padded
// with zeros: a record of one byte where that makes it uniform, the bytes otherwise; one byte
// that differs anywhere, the last included, makes a sector plain.
TEST_F(Images, ImageDiskSectorsArePaddedToTheirSizeAndCompressedOnlyWhenUniform) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint8_t type;
    };
    std::vector<uint8_t> lastDiffers(512, 0xE5);
    lastDiffers[511] = 0xE6;
    const Case cases[] = {
        {"uniform", std::vector<uint8_t>(512, 0xE5), 2},
        {"last byte differs", lastDiffers, 1},
        {"short, zeros", std::vector<uint8_t>(100, 0), 2},
        {"short, not zeros", std::vector<uint8_t>(100, 0xE5), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Diskette> d(new Diskette());
        Track& t = d->tracks[0][0];
        formatStandardTrack(t, 0, 0, 1, 250, 300, 0x50);
        t.sectors[0].data = c.data;
        std::vector<uint8_t> bytes;
        imageImdBytes(*d, "01/01/2026 00:00:00", bytes);
        size_t at = 0;
        while (bytes[at] != 0x1A)
            at++;
        at += 1 + 5 + 1; // the track header and its one sector number
        ASSERT_LT(at, bytes.size());
        EXPECT_EQ(bytes[at], c.type);
        std::vector<uint8_t> whole = c.data;
        whole.resize(512, 0);
        std::unique_ptr<Diskette> e(new Diskette());
        std::string why;
        ASSERT_TRUE(imageReadImd(bytes, *e, why)) << why;
        EXPECT_EQ(e->tracks[0][0].sectors[0].data, whole);
    }
}

// --- libdsk agrees ----------------------------------------------------------------------------

bool haveDsktrans() {
    return system("command -v dsktrans >/dev/null 2>&1") == 0;
}

TEST_F(Images, LibdskReadsOurImageDiskFilesAndWeReadItsOwn) {
    if (!haveDsktrans()) GTEST_SKIP() << "dsktrans (Debian package libdsk-utils) is not installed";
    const struct {
        const char* size;
        const char* format;
    } cases[] = {{"360K", "ibm360"}, {"720K", "ibm720"}, {"1.2M", "ibm1200"}, {"1.44M", "ibm1440"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        const RawGeometry* g = rawGeometryNamed(k.size);
        std::vector<uint8_t> raw = patterned(g->bytes, 77);
        std::unique_ptr<Diskette> d(new Diskette());
        std::string why;
        ASSERT_TRUE(imageReadRaw(raw, *d, why));
        std::vector<uint8_t> ours;
        imageImdBytes(*d, "01/01/2026 00:00:00", ours);
        std::string imd = dir + "/ours.imd", out = dir + "/theirs.img";
        writeFile(imd, ours);
        std::string command = std::string("dsktrans -itype imd -otype raw -format ") + k.format +
                              " '" + imd + "' '" + out + "' >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        EXPECT_EQ(readFile(out), raw);

        std::string theirs = dir + "/theirs.imd", in = dir + "/raw.img";
        writeFile(in, raw);
        command = std::string("dsktrans -itype raw -otype imd -format ") + k.format + " '" + in +
                  "' '" + theirs + "' >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        std::string message;
        std::unique_ptr<Diskette> e(imageLoad(theirs, message));
        ASSERT_TRUE(e) << message;
        std::vector<uint8_t> back;
        ASSERT_TRUE(imageRawBytes(*e, back, why)) << why;
        EXPECT_EQ(back, raw);
        EXPECT_EQ(e->tracks[0][0].rateKbps * 300 / e->tracks[0][0].rpm, g->rateKbps * 300 / g->rpm);
    }
}

} // namespace
