// TeleDisk, DMK, HFE and MFI files: each diskette goes through each format and back the same;
// what we write, outside tools decode to the same sectors (MAME's floptool for all four,
// libdsk's dsktrans for TeleDisk, dmktools' analyze-dmk for DMK); what outside tools write
// (floptool MFI, dsktrans TeleDisk, dsk2dmk DMK) we read to the same sectors; images are found
// by their signature, not their name; and a damaged file is refused with a reason.
#include "tests/pc/floppy/format_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

using fixtures::Case;

std::string makeFolder() {
    char name[] = "/tmp/floxberg-formats-XXXXXX";
    return mkdtemp(name) ? name : "";
}

struct Folder {
    std::string path = makeFolder();
    ~Folder() {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << command;
    }
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string why;
    imageReadFile(path, bytes, why);
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool have(const char* tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// An outside tool's run, cut off after a minute: a tool that loops must fail the test, not hang it.
int run(const std::string& command) {
    return system(("timeout 60 " + command + " >/dev/null 2>&1").c_str());
}

std::string output(const std::string& command) {
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
    pclose(p);
    return text;
}

struct Format {
    const char* name; // floptool's name and our extension
    DisketteFileFormat format;
    bool compressed;
    bool places; // the file keeps where the sectors lie
};

const Format Formats[] = {
    {"hfe", DisketteHfe, false, true}, {"mfi", DisketteMfi, false, true},
    {"dmk", DisketteDmk, false, true}, {"td0", DisketteTd0, false, false},
    {"td0", DisketteTd0, true, false},
};

// Which formats cannot hold a case at all (and say so).
bool refuses(const Format& f, const Case& k) {
    bool ed = std::string(k.size) == "2.88M";
    // TeleDisk has no rate for it, DMK's pointers and HFE's track lengths do not reach so far
    return ed && f.format != DisketteMfi;
}

std::string stamp() {
    return "03/01/2027 08:00:00";
}

bool bytesOf(const Diskette& d, const Format& f, std::vector<uint8_t>& bytes, std::string& why) {
    Diskette copy = d;
    copy.compressed = f.compressed;
    return imageBytesAs(copy, f.format, stamp(), bytes, why);
}

struct Pairing {
    Format format;
    Case diskette;
};

std::vector<Pairing> pairings() {
    std::vector<Pairing> all;
    for (const Format& f : Formats)
        for (const Case& k : fixtures::Cases)
            all.push_back({f, k});
    return all;
}

std::string pairingName(const ::testing::TestParamInfo<Pairing>& info) {
    return std::string(info.param.format.name) + (info.param.format.compressed ? "a" : "") + "_" +
           info.param.diskette.name;
}

class FormatRoundTrip : public ::testing::TestWithParam<Pairing> {};

TEST_P(FormatRoundTrip, OursReadsWhatOursWrites) {
    const Pairing p = GetParam();
    auto d = fixtures::make(p.diskette);
    std::vector<uint8_t> bytes;
    std::string why;
    bool written = bytesOf(*d, p.format, bytes, why);
    if (refuses(p.format, p.diskette)) {
        EXPECT_FALSE(written);
        EXPECT_FALSE(why.empty());
        return;
    }
    ASSERT_TRUE(written) << why;
    Diskette back;
    ASSERT_TRUE(imageReadAny(bytes, back, why)) << why;
    EXPECT_EQ(back.fileFormat, p.format.format);
    fixtures::expectSame(*d, back, p.format.places);
    // written again from what was read, the file is the same
    std::vector<uint8_t> again;
    back.compressed = p.format.compressed;
    ASSERT_TRUE(imageBytesAs(back, p.format.format, stamp(), again, why)) << why;
    EXPECT_TRUE(again == bytes) << "a second save differs";
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatRoundTrip, ::testing::ValuesIn(pairings()), pairingName);

// --- MAME's floptool decodes what we write -------------------------------------------------

class FloptoolReadsOurs : public ::testing::TestWithParam<Pairing> {};

TEST_P(FloptoolReadsOurs, ToTheSameSectors) {
    if (!have("floptool")) GTEST_SKIP() << "floptool (mame-tools) is not installed";
    const Pairing p = GetParam();
    if (refuses(p.format, p.diskette)) GTEST_SKIP() << "the format cannot hold it";
    const RawGeometry* g = rawGeometryNamed(p.diskette.size);
    // floptool reads HFE files in its 80-track drive only, which cannot double-step
    if (p.format.format == DisketteHfe && g->cylinders < 80)
        GTEST_SKIP() << "floptool takes no 40-track HFE files";
    // without a drive named, floptool turns HFE and TeleDisk tracks at 300 rpm
    const bool sameSpeed =
        g->rpm == 300 || p.format.format == DisketteMfi || p.format.format == DisketteDmk;
    Folder dir;
    auto d = fixtures::make(p.diskette);
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(bytesOf(*d, p.format, bytes, why)) << why;
    std::string ours = dir.path + "/ours." + p.format.name;
    writeFile(ours, bytes);
    // floptool turns our file into its own flux image, which we decode; marks and errors too
    std::string flux = dir.path + "/theirs.mfi";
    ASSERT_EQ(
        run("floptool flopconvert " + std::string(p.format.name) + " mfi " + ours + " " + flux), 0);
    Diskette back;
    ASSERT_TRUE(imageReadMfi(readFile(flux), back, why)) << why;
    fixtures::expectSame(*d, back, false, sameSpeed);
    // where a raw image holds the diskette, floptool's own sector reader gives the same bytes
    std::vector<uint8_t> raw;
    if (sameSpeed && imageRawBytes(*d, raw, why)) {
        std::string sectors = dir.path + "/theirs.img";
        ASSERT_EQ(run("floptool flopconvert " + std::string(p.format.name) + " pc " + ours + " " +
                      sectors),
                  0);
        EXPECT_TRUE(readFile(sectors) == raw) << "floptool's sectors differ";
    }
}

// floptool 0.251 loops on some files in TeleDisk's advanced compression that libdsk and we
// expand alike (see LibdskReadsOurTeleDisk): it is not asked to read those.
std::vector<Pairing> floptoolPairings() {
    std::vector<Pairing> all;
    for (const Pairing& p : pairings())
        if (!p.format.compressed) all.push_back(p);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Formats, FloptoolReadsOurs, ::testing::ValuesIn(floptoolPairings()),
                         pairingName);

// --- libdsk and dmktools decode what we write ----------------------------------------------

const char* libdskFormat(const std::string& size) {
    static const std::map<std::string, const char*> names = {
        {"360K", "ibm360"}, {"720K", "ibm720"}, {"1.2M", "ibm1200"}, {"1.44M", "ibm1440"}};
    auto it = names.find(size);
    return it == names.end() ? nullptr : it->second;
}

TEST(LibdskReadsOurTeleDisk, BothCompressionsToTheSameSectors) {
    if (!have("dsktrans")) GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
    for (const Case& k : fixtures::Cases) {
        if (k.kind != fixtures::Plain || !libdskFormat(k.size)) continue;
        for (bool compressed : {false, true}) {
            Folder dir;
            auto d = fixtures::make(k);
            std::vector<uint8_t> bytes, raw;
            std::string why;
            ASSERT_TRUE(bytesOf(*d, {"td0", DisketteTd0, compressed, false}, bytes, why)) << why;
            ASSERT_TRUE(imageRawBytes(*d, raw, why));
            writeFile(dir.path + "/ours.td0", bytes);
            ASSERT_EQ(run("dsktrans -itype tele -otype raw -format " +
                          std::string(libdskFormat(k.size)) + " " + dir.path + "/ours.td0 " +
                          dir.path + "/theirs.img"),
                      0);
            EXPECT_TRUE(readFile(dir.path + "/theirs.img") == raw) << k.name << compressed;
        }
    }
}

TEST(LibdskReadsOurTeleDisk, DskscanListsEveryIdInTrackOrder) {
    if (!have("dskscan")) GTEST_SKIP() << "dskscan (libdsk-utils) is not installed";
    // libdsk copies no marks nor errors, but lists the IDs as the tracks hold them: the skewed
    // order, a sector of 1024 bytes, a track with fewer sectors (the marks floptool checks)
    for (const char* kind : {"skewed", "marked"}) {
        Folder dir;
        auto d = fixtures::make(std::string(kind) == "skewed"
                                    ? Case{"skewed", "720K", fixtures::Skewed}
                                    : Case{"marked", "1.44M", fixtures::Marked});
        std::vector<uint8_t> bytes;
        std::string why;
        ASSERT_TRUE(bytesOf(*d, {"td0", DisketteTd0, false, false}, bytes, why)) << why;
        writeFile(dir.path + "/ours.td0", bytes);
        std::istringstream in(
            output("timeout 60 dskscan -type tele " + dir.path + "/ours.td0 2>/dev/null"));
        std::string line;
        int c = -1, h = -1;
        std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> seen;
        while (std::getline(in, line)) {
            int a, b, r, size;
            if (sscanf(line.c_str(), "Cylinder %d Head %d:", &a, &b) == 2) {
                c = a;
                h = b;
            } else if (sscanf(line.c_str(), " Cyl %d Head %d Sec %d size %d", &a, &b, &r, &size) ==
                       4) {
                seen[{c, h}].push_back({r, size});
            }
        }
        int tracks = 0;
        for (int cyl = 0; cyl < DisketteMaxCylinders; cyl++)
            for (int head = 0; head < 2; head++) {
                const Track& t = d->tracks[cyl][head];
                if (!t.formatted) continue;
                tracks++;
                const auto& ids = seen[{cyl, head}];
                ASSERT_EQ(ids.size(), t.sectors.size()) << kind << " c" << cyl << " h" << head;
                for (size_t i = 0; i < ids.size(); i++) {
                    EXPECT_EQ(ids[i].first, t.sectors[i].r) << kind << " c" << cyl << " h" << head;
                    EXPECT_EQ(ids[i].second, int(128u << t.sectors[i].n));
                }
            }
        EXPECT_GT(tracks, 100);
    }
}

// One line of analyze-dmk: the sector's ID, its mark and both CRC states.
struct DmkLine {
    int c, h, r, n;
    char type;
    bool idOk, dataOk;
};

std::vector<std::vector<DmkLine>> analyzeDmk(const std::string& path) {
    std::vector<std::vector<DmkLine>> tracks;
    std::istringstream in(output("analyze-dmk " + path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("-- physical track", 0) == 0) {
            tracks.emplace_back();
            continue;
        }
        size_t at = line.find("AOfst=");
        if (at == std::string::npos || tracks.empty()) continue;
        DmkLine l{};
        char idState[8] = {}, dataState[8] = {};
        unsigned idCrc, dataCrc, aOfst, dOfst;
        int got = sscanf(
            line.c_str() + at, "AOfst=%u C=%d H=%d R=%d N=%d ACrc=%x,%7s DOfst=%u T=%c DCrc=%x,%7s",
            &aOfst, &l.c, &l.h, &l.r, &l.n, &idCrc, idState, &dOfst, &l.type, &dataCrc, dataState);
        if (got < 7) continue;
        l.idOk = std::string(idState) == "ok";
        l.dataOk = got == 11 && std::string(dataState) == "ok";
        if (got < 11) l.type = '-';
        tracks.back().push_back(l);
    }
    return tracks;
}

TEST(DmktoolsReadOurDmk, EverySectorItsMarkAndCrc) {
    if (!have("analyze-dmk")) GTEST_SKIP() << "analyze-dmk (dmktools) is not installed";
    for (const Case& k : fixtures::Cases) {
        if (std::string(k.size) == "2.88M" || k.kind == fixtures::Fm) continue;
        Folder dir;
        auto d = fixtures::make(k);
        std::vector<uint8_t> bytes;
        std::string why;
        ASSERT_TRUE(imageDmkBytes(*d, bytes, why)) << why;
        writeFile(dir.path + "/ours.dmk", bytes);
        auto tracks = analyzeDmk(dir.path + "/ours.dmk");
        size_t i = 0;
        for (int c = 0; c < DisketteMaxCylinders; c++)
            for (int h = 0; h < 2; h++) {
                const Track& t = d->tracks[c][h];
                if (!t.formatted) continue;
                ASSERT_LT(i, tracks.size()) << k.name;
                const auto& seen = tracks[i++];
                ASSERT_EQ(seen.size(), t.sectors.size()) << k.name << " c" << c << " h" << h;
                for (size_t s = 0; s < seen.size(); s++) {
                    const SectorRecord& x = t.sectors[s];
                    EXPECT_EQ(seen[s].r, x.r);
                    EXPECT_EQ(seen[s].c, x.c);
                    EXPECT_EQ(seen[s].n, x.n);
                    EXPECT_TRUE(seen[s].idOk);
                    if (x.noData) continue;
                    EXPECT_EQ(seen[s].type, x.deleted ? 'd' : 'n')
                        << k.name << " c" << c << " s" << s;
                    EXPECT_EQ(seen[s].dataOk, !x.dataCrcError) << k.name << " c" << c << " s" << s;
                }
            }
    }
}

// --- what outside tools write, we read -----------------------------------------------------

TEST(OursReadsTheirs, FloptoolMfiOfEveryRawSize) {
    if (!have("floptool")) GTEST_SKIP() << "floptool (mame-tools) is not installed";
    for (const Case& k : fixtures::Cases) {
        // floptool 0.251 lays its 2.88 MB tracks out past one revolution: not a file to read
        if (k.kind != fixtures::Plain || std::string(k.size) == "2.88M") continue;
        Folder dir;
        auto d = fixtures::make(k);
        std::vector<uint8_t> raw;
        std::string why;
        ASSERT_TRUE(imageRawBytes(*d, raw, why)) << why;
        writeFile(dir.path + "/disk.img", raw);
        ASSERT_EQ(run("floptool flopconvert pc mfi " + dir.path + "/disk.img " + dir.path +
                      "/theirs.mfi"),
                  0);
        Diskette back;
        ASSERT_TRUE(imageReadAny(readFile(dir.path + "/theirs.mfi"), back, why)) << why;
        fixtures::expectSame(*d, back, false);
    }
}

TEST(OursReadsTheirs, DsktransTeleDiskOfEveryRawSize) {
    if (!have("dsktrans")) GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
    for (const Case& k : fixtures::Cases) {
        if (k.kind != fixtures::Plain || !libdskFormat(k.size)) continue;
        Folder dir;
        auto d = fixtures::make(k);
        std::vector<uint8_t> raw;
        std::string why;
        ASSERT_TRUE(imageRawBytes(*d, raw, why)) << why;
        writeFile(dir.path + "/disk.img", raw);
        ASSERT_EQ(run("dsktrans -itype raw -otype tele -format " +
                      std::string(libdskFormat(k.size)) + " " + dir.path + "/disk.img " + dir.path +
                      "/theirs.td0"),
                  0);
        Diskette back;
        ASSERT_TRUE(imageReadAny(readFile(dir.path + "/theirs.td0"), back, why)) << why;
        EXPECT_EQ(back.fileFormat, DisketteTd0);
        fixtures::expectSame(*d, back, false);
    }
}

TEST(OursReadsTheirs, Dsk2dmkDmk) {
    if (!have("dsk2dmk")) GTEST_SKIP() << "dsk2dmk (dmktools) is not installed";
    // dsk2dmk makes 720 KB diskettes only
    Folder dir;
    auto d = fixtures::make({"d720", "720K", fixtures::Plain});
    std::vector<uint8_t> raw;
    std::string why;
    ASSERT_TRUE(imageRawBytes(*d, raw, why)) << why;
    writeFile(dir.path + "/disk.img", raw);
    ASSERT_EQ(run("dsk2dmk " + dir.path + "/disk.img " + dir.path + "/theirs.dmk"), 0);
    Diskette back;
    ASSERT_TRUE(imageReadAny(readFile(dir.path + "/theirs.dmk"), back, why)) << why;
    EXPECT_EQ(back.fileFormat, DisketteDmk);
    fixtures::expectSame(*d, back, false);
}

// --- signatures and damage -------------------------------------------------------------------

TEST(FormatSignatures, FoundByContentWhateverTheName) {
    auto d = fixtures::make({"d720", "720K", fixtures::Plain});
    for (const Format& f : Formats) {
        std::vector<uint8_t> bytes;
        std::string why;
        ASSERT_TRUE(bytesOf(*d, f, bytes, why)) << why;
        Folder dir;
        // a misleading name: the content decides
        std::string path = dir.path + "/disk.img";
        writeFile(path, bytes);
        std::string message;
        std::unique_ptr<Diskette> loaded(imageLoad(path, message));
        ASSERT_TRUE(loaded) << message;
        EXPECT_EQ(loaded->fileFormat, f.format) << f.name;
    }
}

TEST(FormatSignatures, DamagedFilesAreRefusedWithAReason) {
    auto d = fixtures::make({"marked", "1.44M", fixtures::Marked});
    for (const Format& f : Formats) {
        std::vector<uint8_t> bytes;
        std::string why;
        ASSERT_TRUE(bytesOf(*d, f, bytes, why)) << why;
        for (size_t cut : {size_t(14), size_t(40), bytes.size() / 3}) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
            Diskette back;
            std::string reason;
            bool ok = imageReadAny(part, back, reason);
            if (!ok) {
                EXPECT_FALSE(reason.empty()) << f.name << " cut at " << cut;
            }
            // a file cut short either is refused or reads as fewer tracks, never as more
            if (ok) {
                int tracks = 0;
                for (auto& cylinder : back.tracks)
                    for (Track& t : cylinder)
                        tracks += t.formatted;
                EXPECT_LT(tracks, 160) << f.name << " cut at " << cut;
            }
        }
    }
}

} // namespace

namespace {

// --- saved back at eject into the diskette's own format ------------------------------------

TEST(FormatSaves, AChangedDisketteGoesBackIntoItsOwnFormat) {
    for (const Format& f : Formats) {
        Folder dir;
        auto d = fixtures::make({"marked", "1.44M", fixtures::Marked});
        std::vector<uint8_t> bytes;
        std::string why, message;
        ASSERT_TRUE(bytesOf(*d, f, bytes, why)) << why;
        std::string path = dir.path + "/disk." + f.name;
        writeFile(path, bytes);
        std::unique_ptr<Diskette> loaded(imageLoad(path, message));
        ASSERT_TRUE(loaded) << message;
        EXPECT_EQ(loaded->compressed, f.compressed) << f.name;
        // the program writes a sector
        loaded->tracks[7][1].sectors[2].data.assign(512, 0xA5);
        loaded->changed = true;
        ASSERT_TRUE(imageSave(*loaded));
        EXPECT_EQ(loaded->path, path) << "saved elsewhere";
        Diskette back;
        ASSERT_TRUE(imageReadAny(readFile(path), back, why)) << why;
        EXPECT_EQ(back.fileFormat, f.format) << f.name;
        EXPECT_EQ(readFile(path)[0], bytes[0]) << "the same kind of file";
        d->tracks[7][1].sectors[2].data.assign(512, 0xA5);
        fixtures::expectSame(*d, back, f.places);
    }
}

TEST(FormatSaves, WhatTheFormatCannotHoldGoesToAnImageDiskFileBeside) {
    // a 2.88 MB diskette named .td0: TeleDisk has no 1 Mbit/s tracks
    Folder dir;
    std::string message;
    std::string path = dir.path + "/big.td0";
    std::unique_ptr<Diskette> d(imageLoad(path + ":new=2.88M", message));
    ASSERT_TRUE(d) << message;
    EXPECT_EQ(d->fileFormat, DisketteTd0);
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++)
            formatStandardTrack(d->tracks[c][h], uint8_t(c), uint8_t(h), 36, 1000, 300, 0x53);
    d->changed = true;
    ASSERT_TRUE(imageSave(*d));
    EXPECT_EQ(d->path, path + ".IMD");
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << "no half-made TeleDisk file";
    Diskette back;
    std::string why;
    ASSERT_TRUE(imageReadAny(readFile(path + ".IMD"), back, why)) << why;
    fixtures::expectSame(*d, back, false);
}

} // namespace

namespace {

// --- HFE version 3 ---------------------------------------------------------------------------

uint8_t reversed(uint8_t v) {
    uint8_t r = 0;
    for (int b = 0; b < 8; b++)
        if (v & (1 << b)) r = uint8_t(r | (0x80 >> b));
    return r;
}

// A version 3 file from a version 1 file: each side's stream behind the index and bit-rate
// opcodes, with no-ops between its bytes, weak bits in place of the first gap's bytes, and the
// last byte of every track given bit by bit through SKIPBITS (its cells in two parts).
std::vector<uint8_t> asVersion3(const std::vector<uint8_t>& v1) {
    std::vector<uint8_t> out(v1.begin(), v1.begin() + 1024);
    memcpy(out.data(), "HXCHFEV3", 8);
    int cylinders = v1[9];
    for (int c = 0; c < cylinders; c++) {
        size_t at = size_t(v1[512 + 4 * c] | v1[513 + 4 * c] << 8) * 512;
        size_t length = v1[514 + 4 * c] | v1[515 + 4 * c] << 8;
        std::vector<uint8_t> side[2];
        for (int h = 0; h < 2; h++) {
            std::vector<uint8_t> plain; // first cell high
            for (size_t k = 0; k < length / 2; k++)
                plain.push_back(reversed(v1[at + (k / 256) * 512 + size_t(h) * 256 + k % 256]));
            std::vector<uint8_t>& s = side[h];
            s = {0xF1, 0xF2, 72};
            for (size_t k = 0; k + 1 < plain.size(); k++) {
                if (k >= 4 && k < 20) {
                    s.push_back(0xF4); // gap 4a: weak bits where nothing is read
                    continue;
                }
                if (k % 97 == 5) s.push_back(0xF0);
                // a byte of cells that looks like an opcode goes through SKIPBITS
                if ((plain[k] & 0xF0) == 0xF0) {
                    s.insert(s.end(), {0xF3, 4, uint8_t(plain[k] >> 4)});
                    s.insert(s.end(), {0xF3, 4, uint8_t(plain[k] & 0x0F)});
                    continue;
                }
                s.push_back(plain[k]);
            }
            s.insert(s.end(),
                     {0xF3, 4, uint8_t(plain.back() >> 4), 0xF3, 4, uint8_t(plain.back() & 0x0F)});
        }
        size_t n = std::max(side[0].size(), side[1].size());
        for (auto& s : side)
            s.resize(n, 0xF0);
        size_t block = out.size() / 512;
        out[512 + 4 * c] = uint8_t(block);
        out[513 + 4 * c] = uint8_t(block >> 8);
        out[514 + 4 * c] = uint8_t(2 * n);
        out[515 + 4 * c] = uint8_t((2 * n) >> 8);
        size_t base = out.size();
        out.resize(base + (2 * n + 511) / 512 * 512, 0);
        for (int h = 0; h < 2; h++)
            for (size_t k = 0; k < n; k++)
                out[base + (k / 256) * 512 + size_t(h) * 256 + k % 256] = reversed(side[h][k]);
    }
    return out;
}

TEST(HfeVersion3, OpcodesAreReadAndTheCellsBetweenThemKept) {
    auto d = fixtures::make({"marked", "1.44M", fixtures::Marked});
    std::vector<uint8_t> v1;
    std::string why;
    ASSERT_TRUE(imageHfeBytes(*d, v1, why)) << why;
    std::vector<uint8_t> v3 = asVersion3(v1);
    Diskette back;
    ASSERT_TRUE(imageReadAny(v3, back, why)) << why;
    EXPECT_EQ(back.fileFormat, DisketteHfe);
    // the sectors and their places as before: the weak bits lay in the gap before them
    fixtures::expectSame(*d, back, true);
    // an unknown opcode is refused with its reason
    std::vector<uint8_t> bad = v3;
    size_t first = size_t(bad[512] | bad[513] << 8) * 512;
    bad[first + 40] = reversed(0xF7);
    Diskette refused;
    EXPECT_FALSE(imageReadAny(bad, refused, why));
    EXPECT_NE(why.find("opcode"), std::string::npos) << why;
}

} // namespace

// TeleDisk keeps no gaps: a reader lays each track out again in one revolution at the rate the
// header names. A track whose fields need more than that (DMK and flux files may hold one) is
// refused with its reason, never written into a file its own reader refuses.
// A diskette whose cylinder 0 is FM and the rest MFM (as some systems format them): each track
// comes back in its own modulation. The file once said FM for all of it in its header, and an
// MFM track read back as FM did not fit its revolution.
TEST(TeleDiskWriter, AnFmCylinderZeroLeavesTheOtherTracksMfm) {
    Diskette d;
    for (int c = 0; c < 40; c++)
        for (int h = 0; h < 2; h++) {
            Track& t = d.tracks[c][h];
            formatStandardTrack(t, uint8_t(c), uint8_t(h), c == 0 ? 8 : 9, 250, 300, 0x2A);
            if (c == 0) {
                t.mfm = false;
                t.sectors.resize(4);
                for (SectorRecord& s : t.sectors) {
                    s.n = 1;
                    s.data.assign(256, uint8_t(s.r));
                }
                layoutTrack(t, 0x1B);
            }
        }
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        std::vector<uint8_t> bytes;
        std::string why;
        ASSERT_TRUE(imageTd0Bytes(d, compressed, "03/01/2027 09:00:00", bytes, why)) << why;
        Diskette back;
        ASSERT_TRUE(imageReadTd0(bytes, back, why)) << why;
        for (int c = 0; c < 40; c++)
            for (int h = 0; h < 2; h++) {
                const Track &t = d.tracks[c][h], &u = back.tracks[c][h];
                ASSERT_EQ(u.mfm, t.mfm) << "cylinder " << c << " side " << h;
                ASSERT_EQ(u.sectors.size(), t.sectors.size()) << "cylinder " << c;
                for (size_t i = 0; i < t.sectors.size(); i++)
                    EXPECT_TRUE(u.sectors[i].data == t.sectors[i].data) << c << " " << i;
            }
    }
}

TEST(TeleDiskWriter, ATrackPastOneRevolutionIsRefusedNotWritten) {
    struct {
        uint8_t sectors;
        bool written;
    } cases[] = {{9, true}, {10, true}, {12, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.sectors));
        // the sectors as a DMK file may hold them, one after the other however far they reach
        Diskette d;
        Track& t = d.tracks[0][0];
        formatStandardTrack(t, 0, 0, 1, 250, 300, 0x0C);
        for (uint8_t r = 2; r <= k.sectors; r++) {
            SectorRecord s = t.sectors[0];
            s.r = r;
            s.position = t.sectors.back().position + 600;
            t.sectors.push_back(s);
        }
        std::vector<uint8_t> bytes;
        std::string why;
        bool ok = imageTd0Bytes(d, false, "03/01/2027 09:00:00", bytes, why);
        ASSERT_EQ(ok, k.written) << why;
        if (!ok) {
            EXPECT_NE(why.find("cylinder 0 side 0 holds more than one revolution"),
                      std::string::npos)
                << why;
            continue;
        }
        Diskette back;
        ASSERT_TRUE(imageReadTd0(bytes, back, why)) << why;
        EXPECT_EQ(back.tracks[0][0].sectors.size(), k.sectors);
    }
}
