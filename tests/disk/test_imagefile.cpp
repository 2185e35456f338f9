// Image files: the run-length code against its edge cases and against an encoder that goes a
// byte at a time, round trips over cylinders of every size, damaged codes that must be refused
// without a byte written past the cylinder, and the file itself on the virtual PC: header and
// records written and read back, files without length words, truncated files, skipping records,
// and the description trailer.
#include "disk/disk.h"
#include "tests/support/scratch.h"

#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// --- the code --------------------------------------------------------------------------------

// The encoder in its plainest form, a byte at a time, over a cylinder with a byte behind it:
// the fast one must give the same code.
Bytes referenceEncode(const Bytes& cylinder, bool& compressed) {
    size_t n = cylinder.size();
    Bytes in = cylinder;
    in.push_back(0x5A); // the byte beyond the cylinder, which the encoder looks at last
    Bytes out(n + 8);
    size_t p = 0, i = 1;
    uint8_t cur = in[0];
    for (;;) {
        unsigned count = 0;
        uint8_t next;
        do {
            next = in[i];
            i = i + 1;
            out[p] = cur;
            p = p + 1;
            count = count + 1;
            if (cur == 0x90) {
                out[p] = 0x00;
                p = p + 1;
                count = 0;
            }
        } while (next == cur && i <= n && p <= n && count != 255);
        if (count > 2) {
            p = p - count + 1;
            out[p] = 0x90;
            out[p + 1] = uint8_t(count);
            p = p + 2;
        }
        cur = next;
        if (i > n) {
            compressed = true;
            out.resize(p);
            return out;
        }
        if (p > n) {
            compressed = false;
            return cylinder;
        }
    }
}

struct Encoded {
    bool compressed = false;
    Bytes record; // the payload of the record: the code, or the cylinder itself
};

Encoded encode(const Bytes& cylinder) {
    Bytes in = cylinder;
    in.push_back(0xA5);
    Bytes out(cylinder.size() + 2, 0xEE);
    Encoded e;
    uint16_t length =
        encodeCylinder(in.data(), uint16_t(cylinder.size()), out.data(), e.compressed);
    e.record = e.compressed ? Bytes(out.begin(), out.begin() + length) : cylinder;
    EXPECT_EQ(length, e.record.size());
    return e;
}

Bytes decode(const Bytes& coded, uint16_t capacity, bool& ok) {
    Bytes out(capacity + 16, 0xCC); // guard bytes behind the capacity
    uint16_t produced = 0;
    ok = decodeCylinder(coded.data(), uint16_t(coded.size()), out.data(), capacity, produced);
    for (size_t i = capacity; i < out.size(); i++)
        EXPECT_EQ(out[i], 0xCC) << "written past the capacity at " << i;
    out.resize(ok ? produced : 0);
    return out;
}

// Bytes without two equal neighbours and without 90h.
Bytes withoutRuns(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        uint8_t v = uint8_t(i * 7 + 1);
        b[i] = v == 0x90 ? 0x91 : v;
    }
    return b;
}

Bytes repeat(std::initializer_list<std::pair<uint8_t, size_t>> runs) {
    Bytes b;
    for (auto [value, count] : runs)
        b.insert(b.end(), count, value);
    return b;
}

// --- the code: edge cases --------------------------------------------------------------------

struct CodeCase {
    const char* what;
    Bytes cylinder;
    bool compressed;
    size_t length;
    Bytes code; // empty: not compared
};

TEST(RunLengthCode, EdgeCasesCodeAsTheFormatSays) {
    const size_t n288 = 36864, n144 = 18432;
    Bytes zeroCode;
    for (int k = 0; k < 144; k++)
        zeroCode.insert(zeroCode.end(), {0x00, 0x90, 0xFF});
    zeroCode.insert(zeroCode.end(), {0x00, 0x90, 0x90});

    Bytes one90 = withoutRuns(n144);
    one90[5000] = 0x90;
    Bytes two90AtEnd = withoutRuns(n144);
    two90AtEnd[n144 - 2] = two90AtEnd[n144 - 1] = 0x90;
    Bytes three90 = withoutRuns(n144);
    three90[10] = three90[20] = three90[30] = 0x90;

    Bytes example = withoutRuns(n144);
    // twenty zeros, then 41h 90h 90h 90h 41h, each with a byte of its own around them
    const Bytes inner = {0x41, 0x90, 0x90, 0x90, 0x41};
    std::fill(example.begin() + 100, example.begin() + 120, 0x00);
    std::copy(inner.begin(), inner.end(), example.begin() + 120);
    example[99] = 0x33;
    example[125] = 0x34;

    Bytes runs = withoutRuns(n144);
    runs[200] = runs[201] = 0xAB;                            // two: kept as they are
    runs[300] = runs[301] = runs[302] = 0xCD;                // three: byte, 90h, 03h
    std::fill(runs.begin() + 400, runs.begin() + 700, 0x00); // 300: split after 255
    runs[399] = 0x01;
    runs[700] = 0x02;

    const CodeCase cases[] = {
        {"2.88 MB cylinder of zeros", Bytes(n288, 0x00), true, 435, zeroCode},
        {"2.88 MB cylinder of 90h", Bytes(n288, 0x90), false, n288, {}},
        {"no run, no 90h", withoutRuns(n144), true, n144, withoutRuns(n144)},
        {"no run, one 90h", one90, true, n144 + 1, {}},
        {"no run, two 90h at the very end: two bytes over", two90AtEnd, true, n144 + 2, {}},
        {"no run, three 90h: grows past the cylinder", three90, false, n144, {}},
        {"the 41h 90h 90h 90h 41h example", example, true, n144 + 3 - 17, {}},
        {"runs of two, three and three hundred", runs, true, n144 - 294, {}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Encoded e = encode(c.cylinder);
        EXPECT_EQ(e.compressed, c.compressed);
        EXPECT_EQ(e.record.size(), c.length);
        if (!c.code.empty()) {
            EXPECT_EQ(e.record, c.code);
        }
        if (e.compressed) {
            bool ok = false;
            EXPECT_EQ(decode(e.record, uint16_t(c.cylinder.size()), ok), c.cylinder);
            EXPECT_TRUE(ok);
        }
    }

    // The pieces of the example and of the runs at their places in the code.
    Encoded e = encode(example);
    const Bytes wanted = {0x33, 0x00, 0x90, 0x14, 0x41, 0x90, 0x00,
                          0x90, 0x00, 0x90, 0x00, 0x41, 0x34};
    EXPECT_EQ(Bytes(e.record.begin() + 99, e.record.begin() + 99 + wanted.size()), wanted);
    Encoded r = encode(runs);
    EXPECT_EQ(Bytes(r.record.begin() + 200, r.record.begin() + 202), (Bytes{0xAB, 0xAB}));
    EXPECT_EQ(Bytes(r.record.begin() + 300, r.record.begin() + 303), (Bytes{0xCD, 0x90, 0x03}));
    EXPECT_EQ(Bytes(r.record.begin() + 398, r.record.begin() + 398 + 8),
              (Bytes{runs[398], 0x01, 0x00, 0x90, 0xFF, 0x00, 0x90, 45}));
}

TEST(RunLengthCode, RunsOfTheMarkerStayPairsAndSplitRunsStartWithTheirLiteral) {
    struct Case {
        Bytes cylinder;
        Bytes code;
    } cases[] = {
        {repeat({{0x11, 1}, {0x00, 256}, {0x22, 1}}), {0x11, 0x00, 0x90, 0xFF, 0x00, 0x22}},
        {repeat({{0x11, 1}, {0x00, 257}, {0x22, 1}}), {0x11, 0x00, 0x90, 0xFF, 0x00, 0x00, 0x22}},
        {repeat({{0x11, 1}, {0x00, 510}, {0x22, 1}}),
         {0x11, 0x00, 0x90, 0xFF, 0x00, 0x90, 0xFF, 0x22}},
        // A run ends where the code counted so far passes the cylinder's size, as if the run
        // were stored plainly: the last two bytes follow as literals.
        {repeat({{0x11, 1}, {0x90, 3}, {0x22, 40}}),
         {0x11, 0x90, 0x00, 0x90, 0x00, 0x90, 0x00, 0x22, 0x90, 38, 0x22, 0x22}},
        {repeat({{0x00, 600}}), {0x00, 0x90, 0xFF, 0x00, 0x90, 0xFF, 0x00, 0x90, 90}},
    };
    for (const Case& c : cases) {
        // padded with zeros to a cylinder would merge into the runs: the code is compared on
        // cylinders of exactly these bytes
        Encoded e = encode(c.cylinder);
        EXPECT_TRUE(e.compressed);
        EXPECT_EQ(e.record, c.code);
    }
}

// Cylinders of every size a copy can meet, random and structured, coded as the plain encoder codes
// them and decoded back.
TEST(RunLengthCode, RoundTripsOverRandomAndStructuredCylindersOfEverySize) {
    std::mt19937 random(1234);
    int compressedCount = 0, plainCount = 0;
    for (int sectors = 1; sectors <= 39; sectors++) {
        size_t n = size_t(2 * sectors * 512);
        for (int kind = 0; kind < 6; kind++) {
            Bytes c(n);
            for (size_t i = 0; i < n; i++) {
                switch (kind) {
                case 0: c[i] = uint8_t(random()); break; // no structure: stored plainly
                case 1: c[i] = uint8_t(random() % 3 ? 0 : random()); break; // sparse
                case 2: c[i] = uint8_t(0x90 - (random() % 3)); break; // markers and neighbours
                case 3: c[i] = uint8_t((i / (1 + random() % 700)) & 0xFF); break; // runs
                case 4: c[i] = "The quick brown fox \x90\x90\x90 jumps "[i % 29]; break;
                case 5: c[i] = i < n / 2 ? 0xF6 : uint8_t(random() % 2 ? 0x90 : 0x00); break;
                }
            }
            SCOPED_TRACE("sectors " + std::to_string(sectors) + ", kind " + std::to_string(kind));
            bool referenceCompressed = false;
            Bytes reference = referenceEncode(c, referenceCompressed);
            Encoded e = encode(c);
            ASSERT_EQ(e.compressed, referenceCompressed);
            ASSERT_EQ(e.record, reference);
            if (e.compressed) {
                compressedCount++;
                EXPECT_LE(e.record.size(), n + 2);
                bool ok = false;
                ASSERT_EQ(decode(e.record, uint16_t(n), ok), c);
                EXPECT_TRUE(ok);
            } else {
                plainCount++;
            }
        }
    }
    EXPECT_GT(compressedCount, 0);
    EXPECT_GT(plainCount, 0);
}

// Short buffers of a few values, where runs, markers and both ends of the loop meet often.
TEST(RunLengthCode, TheFastEncoderGivesThePlainOnesCodeOnShortMixedBuffers) {
    std::mt19937 random(99);
    const uint8_t alphabet[] = {0x00, 0x90, 0x41, 0x42};
    for (int round = 0; round < 20000; round++) {
        size_t n = 1 + random() % 600;
        int kinds = 1 + int(random() % 4);
        Bytes c(n);
        size_t i = 0;
        while (i < n) {
            uint8_t v = alphabet[random() % kinds];
            size_t run = random() % 3 == 0 ? 1 + random() % 300 : 1;
            for (size_t k = 0; k < run && i < n; k++)
                c[i++] = random() % 5 == 0 ? uint8_t(random()) : v;
        }
        bool referenceCompressed = false;
        Bytes reference = referenceEncode(c, referenceCompressed);
        Encoded e = encode(c);
        ASSERT_EQ(e.compressed, referenceCompressed) << "round " << round;
        ASSERT_EQ(e.record, reference) << "round " << round;
        if (e.compressed) {
            bool ok = false;
            ASSERT_EQ(decode(e.record, uint16_t(n), ok), c) << "round " << round;
            ASSERT_TRUE(ok);
        }
    }
}

TEST(RunLengthCode, DamagedCodesAreRefusedAndNothingIsWrittenPastTheCylinder) {
    struct Case {
        const char* what;
        Bytes code;
        uint16_t capacity;
        bool ok;
        Bytes decoded;
    } cases[] = {
        {"a plain code", {0x01, 0x02, 0x03}, 8, true, {0x01, 0x02, 0x03}},
        {"a run", {0x07, 0x90, 0x05}, 8, true, {7, 7, 7, 7, 7}},
        {"a marker and a run of it",
         {0x90, 0x00, 0x41, 0x90, 0x03},
         8,
         true,
         {0x90, 0x41, 0x41, 0x41}},
        {"a run marker first", {0x90, 0x05, 0x01}, 8, false, {}},
        {"a run marker behind a run", {0x07, 0x90, 0x03, 0x90, 0x03}, 16, false, {}},
        {"a run marker behind a coded 90h", {0x90, 0x00, 0x90, 0x04}, 16, false, {}},
        {"a pair cut off at the end", {0x01, 0x02, 0x90}, 8, false, {}},
        {"literals beyond the cylinder", {1, 2, 3, 4, 5}, 4, false, {}},
        {"a run beyond the cylinder", {0x07, 0x90, 0xFF}, 100, false, {}},
        {"a coded 90h beyond the cylinder", {1, 2, 3, 4, 0x90, 0x00}, 4, false, {}},
        {"exactly the cylinder", {0x07, 0x90, 0xFF}, 255, true, Bytes(255, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        Bytes out = decode(c.code, c.capacity, ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.decoded);
        }
    }
    // Decoding stops after the record's length: what lies behind it is never looked at.
    Bytes buffer = {0x07, 0x90, 0x03, 0x90, 0x05, 0x90};
    Bytes out(16, 0xCC);
    uint16_t produced = 0;
    EXPECT_TRUE(decodeCylinder(buffer.data(), 3, out.data(), 16, produced));
    EXPECT_EQ(produced, 3);
}

// --- the file on the virtual PC --------------------------------------------------------------

std::function<void()> ProgramBody;
void programTrampoline() {
    ProgramBody();
}

// The header the tests write and read.
ImageHeaderRecord Header;

struct ImageFile : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = makeScratchDir("image");
        ASSERT_FALSE(dir.empty());
        Machine = MachineConfig();
        Machine.mounts = {{'C', dir}};
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }
    void TearDown() override {
        machinePowerOff();
        removeScratchDir(dir);
    }
    // Runs body as the DOS program, with the memory block and its buffers in place.
    void run(std::function<void()> body) {
        ProgramBody = [body] {
            allocateStoreBlock();
            swapCylinderBuffers();
            body();
        };
        machineRunProgram(programTrampoline, "");
    }
    std::string host(const std::string& name) { return dir + "/" + name; }
    Bytes hostBytes(const std::string& name) {
        std::ifstream f(host(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    void writeHost(const std::string& name, const Bytes& bytes) {
        std::ofstream f(host(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

Bytes lp(const std::string& s) {
    Bytes b = {uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// A cylinder of a disk with sectors per track: cylinder 0 carries the count at 18h.
Bytes cylinderOf(int c, uint8_t sectors) {
    Bytes b(2 * sectors * 512);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = c % 2 ? uint8_t(i * 13 + c) : uint8_t((i / 1000) == 3 ? 0x90 : 0);
    if (c == 0) b[0x18] = sectors;
    return b;
}

bool openSource(const std::string& name) {
    Bytes n = lp(name);
    if (!dosOpenFile(n.data(), DosReadOnly, SourceImageFile)) return false;
    uint32_t size = 0, at = 0;
    dosSeekFile(SourceImageFile, DosFromEnd, 0, size);
    dosSeekFile(SourceImageFile, DosFromStart, 0, at);
    SourceImageSize = size;
    return true;
}

bool transferHolds(const Bytes& cylinder) {
    return memcmp(pcMemory(TransferBuffer, 0), cylinder.data(), cylinder.size()) == 0;
}

TEST_F(ImageFile, RecordsWrittenFromTheStagingBufferReadBackIntoTheTransferBuffer) {
    const uint8_t sectors = 18;
    run([&] {
        Bytes name = lp("C:\\DISK.IMG");
        ASSERT_TRUE(dosCreateFile(name.data(), TargetImageFile));
        memset(Header.cylinders, 0, sizeof Header.cylinders);
        for (int c : {0, 1, 2, 5})
            Header.cylinders[c] = 1;
        Header.cylinders[84] = 1;
        Header.flags = ImageLengthWords;
        ASSERT_TRUE(writeImageHeader(TargetImageFile, Header));
        TargetSectors = sectors;
        for (int c : {0, 1, 2, 5}) {
            Bytes cyl = cylinderOf(c, sectors);
            memcpy(pcMemory(StagingBuffer, 0), cyl.data(), cyl.size());
            ASSERT_TRUE(writeCylinderRecord(Header, uint8_t(c)));
        }
        EXPECT_EQ(Header.cylinders[0], ImageCylinderCompressed);
        EXPECT_EQ(Header.cylinders[1], ImageCylinderPlain);
        uint32_t at = 0;
        ASSERT_TRUE(dosSeekFile(TargetImageFile, DosFromStart, 0, at));
        ASSERT_TRUE(writeImageHeader(TargetImageFile, Header));
        ASSERT_TRUE(dosCloseFile(TargetImageFile));

        ASSERT_TRUE(openSource("C:\\DISK.IMG"));
        memset(Header.cylinders, 7, sizeof Header.cylinders);
        ASSERT_TRUE(readImageStart(SourceImageFile, Header));
        EXPECT_EQ(Header.flags, ImageLengthWords);
        EXPECT_EQ(Header.cylinders[0], 2);
        EXPECT_EQ(Header.cylinders[1], 1);
        EXPECT_EQ(Header.cylinders[3], 0);
        EXPECT_EQ(Header.cylinders[84], 1); // beyond the disk: left as written, never looked at
        EXPECT_EQ(ImageRecordBytes, 2 * sectors * 512);
        EXPECT_TRUE(transferHolds(cylinderOf(0, sectors)));
        ASSERT_TRUE(readCylinderRecord(Header, 1, 2 * sectors * 512));
        EXPECT_TRUE(transferHolds(cylinderOf(1, sectors)));
        ASSERT_TRUE(skipCylinderRecord(Header, 2 * sectors * 512));
        ASSERT_TRUE(readCylinderRecord(Header, 5, 2 * sectors * 512));
        EXPECT_TRUE(transferHolds(cylinderOf(5, sectors)));
        // the end of the file: nothing more to read or skip
        EXPECT_FALSE(readCylinderRecord(Header, 6, 2 * sectors * 512));
        dosCloseFile(SourceImageFile);
    });
    Bytes file = hostBytes("DISK.IMG");
    ASSERT_GE(file.size(), 86u);
    EXPECT_EQ(file[85], ImageLengthWords);
    EXPECT_EQ(file[0], 2);
    // cylinder 1's record: plain, its length the cylinder's
    Bytes c0 = cylinderOf(0, sectors);
    bool compressed = false;
    Bytes code0 = referenceEncode(c0, compressed);
    size_t r1 = 86 + 2 + code0.size();
    EXPECT_EQ(file[86] | file[87] << 8, int(code0.size()));
    EXPECT_EQ(file[r1] | file[r1 + 1] << 8, 2 * sectors * 512);
}

TEST_F(ImageFile, FilesWithoutLengthWordsHoldWholeCylinders) {
    const uint8_t sectors = 9;
    Bytes file(86, 0);
    file[0] = file[1] = file[2] = 1;
    file[85] = 0x00;
    for (int c = 0; c < 3; c++) {
        Bytes cyl = cylinderOf(c, sectors);
        file.insert(file.end(), cyl.begin(), cyl.end());
    }
    writeHost("OLD.IMG", file);
    run([&] {
        ASSERT_TRUE(openSource("C:\\OLD.IMG"));
        ASSERT_TRUE(readImageStart(SourceImageFile, Header));
        EXPECT_EQ(ImageRecordBytes, 2 * sectors * 512);
        EXPECT_TRUE(transferHolds(cylinderOf(0, sectors)));
        ASSERT_TRUE(skipCylinderRecord(Header, 2 * sectors * 512));
        ASSERT_TRUE(readCylinderRecord(Header, 2, 2 * sectors * 512));
        EXPECT_TRUE(transferHolds(cylinderOf(2, sectors)));
        EXPECT_FALSE(readCylinderRecord(Header, 3, 2 * sectors * 512));
        dosCloseFile(SourceImageFile);
    });
}

// A good file of three cylinders, cut or changed in the ways a damaged file can be.
TEST_F(ImageFile, DamagedFilesAreRefusedBeforeTheirDataIsUsed) {
    const uint8_t sectors = 18;
    const uint16_t n = 2 * sectors * 512;
    Bytes good(86, 0);
    good[85] = ImageLengthWords;
    Bytes records[3];
    for (int c = 0; c < 3; c++) {
        bool compressed = false;
        Bytes cyl = cylinderOf(c, sectors);
        Bytes code = referenceEncode(cyl, compressed);
        good[c] = compressed ? 2 : 1;
        records[c] = {uint8_t(code.size()), uint8_t(code.size() >> 8)};
        records[c].insert(records[c].end(), code.begin(), code.end());
        good.insert(good.end(), records[c].begin(), records[c].end());
    }
    ASSERT_EQ(good[1], 1);
    ASSERT_EQ(good[2], 2);
    size_t start1 = 86 + records[0].size(), start2 = start1 + records[1].size();

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int failsAt; // -1 the header or cylinder 0, else the record that must be refused
    } cases[] = {
        {"intact", [](Bytes&) {}, 99},
        {"a table entry of 3", [](Bytes& f) { f[40] = 3; }, -1},
        {"no cylinder 0", [](Bytes& f) { f[0] = 0; }, -1},
        {"a short header", [](Bytes& f) { f.resize(50); }, -1},
        {"cut inside cylinder 0's record", [](Bytes& f) { f.resize(200); }, -1},
        {"cut inside cylinder 2's length word", [&](Bytes& f) { f.resize(start2 + 1); }, 2},
        {"cylinder 2's length runs past the end", [&](Bytes& f) { f.resize(f.size() - 1); }, 2},
        {"a plain record of the wrong length",
         [&](Bytes& f) {
             f[start1] = uint8_t(n - 512);
             f[start1 + 1] = uint8_t((n - 512) >> 8);
         },
         1},
        {"a code one byte short of the cylinder",
         [&](Bytes& f) {
             // the code ends with a run of zeros: one byte shorter
             uint16_t l = uint16_t(f[start2] | f[start2 + 1] << 8);
             f[start2 + 2 + l - 1]--;
         },
         2},
        {"a code with a byte too many",
         [&](Bytes& f) {
             uint16_t l = uint16_t(f[start2] | f[start2 + 1] << 8);
             f.insert(f.begin() + long(start2 + 2 + l), 0x41);
             l++;
             f[start2] = uint8_t(l);
             f[start2 + 1] = uint8_t(l >> 8);
         },
         2},
        {"a run marker at the start of a code",
         [&](Bytes& f) {
             f[start2 + 2] = 0x90;
             f[start2 + 3] = 0x05;
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        c.damage(file);
        writeHost("BAD.IMG", file);
        run([&] {
            ASSERT_TRUE(openSource("C:\\BAD.IMG"));
            bool start = readImageStart(SourceImageFile, Header);
            EXPECT_EQ(start, c.failsAt >= 0);
            if (start) {
                memset(pcMemory(TransferBuffer, 0), 0xEE, n);
                bool one = readCylinderRecord(Header, 1, n);
                EXPECT_EQ(one, c.failsAt != 1);
                if (one) {
                    EXPECT_TRUE(transferHolds(cylinderOf(1, sectors)));
                    memset(pcMemory(TransferBuffer, 0), 0xEE, 40000);
                    EXPECT_EQ(readCylinderRecord(Header, 2, n), c.failsAt != 2);
                    // never past the cylinder, whatever the code says
                    EXPECT_EQ(*pcMemory(TransferBuffer, n), 0xEE);
                }
            }
            dosCloseFile(SourceImageFile);
        });
    }
}

TEST_F(ImageFile, SkippingARecordThatRunsPastTheEndFails) {
    Bytes file(86, 0);
    file[0] = 1;
    file[1] = 1;
    file[85] = ImageLengthWords;
    Bytes c0 = cylinderOf(0, 9);
    file.push_back(uint8_t(c0.size()));
    file.push_back(uint8_t(c0.size() >> 8));
    file.insert(file.end(), c0.begin(), c0.end());
    file.push_back(0x00);
    file.push_back(0x48); // 18,432 bytes announced, 100 there
    file.insert(file.end(), 100, 0x55);
    writeHost("CUT.IMG", file);
    run([&] {
        ASSERT_TRUE(openSource("C:\\CUT.IMG"));
        ASSERT_TRUE(readImageStart(SourceImageFile, Header));
        EXPECT_FALSE(skipCylinderRecord(Header, 9216));
        dosCloseFile(SourceImageFile);
    });
}

TEST_F(ImageFile, TheDescriptionTrailerEndsTheFileAndReplacesTheOldOne) {
    // cylinder 0 alone, in a plain record of 298 bytes
    Bytes image(86, 0);
    image[0] = 1;
    image[85] = ImageLengthWords | ImagePcBackup;
    image.push_back(298 & 0xFF);
    image.push_back(298 >> 8);
    image.insert(image.end(), 298, 0x11);
    writeHost("D.IMG", image);
    std::string eighty(80, 'x');
    for (int i = 0; i < 80; i++)
        eighty[i] = char('A' + i % 26);
    run([&] {
        Bytes name = lp("C:\\D.IMG");
        uint16_t file = 0;
        ASSERT_TRUE(dosOpenFile(name.data(), DosReadWrite, file));
        uint8_t text[81];
        uint32_t start = 0;
        // no flag: no description, the trailer would start at the end
        ASSERT_TRUE(readImageDescription(file, image[85], text, start));
        EXPECT_EQ(text[0], 0);
        EXPECT_EQ(start, image.size());
        ASSERT_TRUE(writeImageDescription(file, start, lp(eighty).data(), image[85]));
        dosCloseFile(file);
    });
    Bytes after = hostBytes("D.IMG");
    ASSERT_EQ(after.size(), image.size() + 81);
    EXPECT_EQ(after[85], ImageLengthWords | ImagePcBackup | ImageDescribed);
    EXPECT_EQ(std::string(after.end() - 81, after.end() - 1), eighty);
    EXPECT_EQ(after.back(), 80);

    // read back, then an empty description replaces it: a single 00h at the end
    run([&] {
        Bytes name = lp("C:\\D.IMG");
        uint16_t file = 0;
        ASSERT_TRUE(dosOpenFile(name.data(), DosReadWrite, file));
        uint8_t text[81];
        uint32_t start = 0;
        ASSERT_TRUE(readImageDescription(file, after[85], text, start));
        EXPECT_EQ(std::string((const char*)text + 1, text[0]), eighty);
        EXPECT_EQ(start, image.size());
        ASSERT_TRUE(writeImageDescription(file, start, lp("").data(), after[85]));
        dosCloseFile(file);
    });
    Bytes empty = hostBytes("D.IMG");
    ASSERT_EQ(empty.size(), image.size() + 1);
    EXPECT_EQ(empty.back(), 0);
    EXPECT_TRUE(std::equal(image.begin() + 86, image.end(), empty.begin() + 86));

    // a second save leaves only the second text
    run([&] {
        Bytes name = lp("C:\\D.IMG");
        uint16_t file = 0;
        ASSERT_TRUE(dosOpenFile(name.data(), DosReadWrite, file));
        uint8_t text[81];
        uint32_t start = 0;
        ASSERT_TRUE(readImageDescription(file, empty[85], text, start));
        EXPECT_EQ(text[0], 0);
        ASSERT_TRUE(writeImageDescription(file, start, lp("Second").data(), empty[85]));
        dosCloseFile(file);
    });
    Bytes second = hostBytes("D.IMG");
    ASSERT_EQ(second.size(), image.size() + 7);
    EXPECT_EQ(std::string(second.end() - 7, second.end() - 1), "Second");
    EXPECT_EQ(second.back(), 6);
}

TEST_F(ImageFile, AFlaggedDescriptionWhoseLengthByteCannotBeTrueIsNoDescription) {
    Bytes image(86 + 10, 0x11);
    image[85] = ImageLengthWords | ImageDescribed;
    image.back() = 81; // more than a description holds
    writeHost("W.IMG", image);
    Bytes tiny(86 + 3, 0x00);
    tiny[85] = ImageLengthWords | ImageDescribed;
    tiny.back() = 20; // more than the file holds behind its header
    writeHost("T.IMG", tiny);
    run([&] {
        for (const char* n : {"C:\\W.IMG", "C:\\T.IMG"}) {
            Bytes name = lp(n);
            uint16_t file = 0;
            ASSERT_TRUE(dosOpenFile(name.data(), DosReadOnly, file));
            uint8_t text[81] = {9};
            uint32_t start = 0;
            EXPECT_FALSE(
                readImageDescription(file, ImageLengthWords | ImageDescribed, text, start));
            EXPECT_EQ(text[0], 0);
            dosCloseFile(file);
        }
    });
}

} // namespace
