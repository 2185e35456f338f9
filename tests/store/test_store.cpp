// The track store on the virtual PC: the memory block's layout at every alignment, extended
// memory, the choice of the temporary file's drive, the sequential round trip through extended
// memory and the file, random sector access across the two, the assembly of target cylinders
// from a ClusterList, and failures that must stop a copy instead of feeding a target garbage.
#include "base/base.h"
#include "tests/support/scratch.h"
#include "config/config.h"
#include "store/store.h"

#include "pc/machine.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// --- running code as the DOS program ---------------------------------------------------------

std::function<void()> ProgramBody;
void programTrampoline() {
    ProgramBody();
}

uint8_t runAsProgram(std::function<void()> body) {
    ProgramBody = std::move(body);
    return machineRunProgram(programTrampoline, "");
}

std::string StandardOutput;
void captureOutput(const char* text, uint32_t length) {
    StandardOutput.append(text, length);
}

// --- host folders behind drive letters ------------------------------------------------------

struct Folder {
    std::string path;
    bool mounted = false;
};

std::string makeTempDir() {
    return makeScratchDir("store");
}

// A folder on a tmpfs of the given size, so that DOS reports little free space on its drive.
// Mounting needs root; without it the caller skips.
bool makeSmallFolder(Folder& f, unsigned kilobytes) {
    f.path = makeTempDir();
    std::string options = "size=" + std::to_string(kilobytes) + "k";
    f.mounted = mount("tmpfs", f.path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return f.mounted;
}

void removeFolder(Folder& f) {
    if (f.path.empty()) return;
    if (f.mounted) umount2(f.path.c_str(), MNT_DETACH); // even while a handle is still open
    std::error_code ec;
    fs::remove_all(f.path, ec);
    f.path.clear();
    f.mounted = false;
}

// The store's file in a folder: the program's temporary name, FLOX and four hex digits.
bool isStoreFileName(const std::string& n) {
    if (n.size() != 12 || strncasecmp(n.c_str(), "FLOX", 4) != 0 || n.compare(8, 4, ".$$$") != 0)
        return false;
    for (int i = 4; i < 8; i++)
        if (!isxdigit((unsigned char)n[size_t(i)])) return false;
    return true;
}

std::string storeFile(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (isStoreFileName(e.path().filename().string())) return e.path().string();
    return std::string();
}

std::vector<uint8_t> readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string tempFileName() {
    return std::string(reinterpret_cast<const char*>(TempFileName + 1), TempFileName[0]);
}

// --- the store's data ------------------------------------------------------------------------

// A byte of cylinder c at offset i, different for every cylinder and every sector.
uint8_t pattern(unsigned c, unsigned i) {
    return uint8_t((c * 131u + i * 7u + (i >> 9) * 13u) ^ (c >> 1));
}

void fillStaging(unsigned c, uint16_t bytes) {
    uint8_t* p = pcMemory(StagingBuffer, 0);
    for (unsigned i = 0; i < bytes; i++)
        p[i] = pattern(c, i);
}

bool stagingHolds(unsigned c, uint16_t bytes) {
    const uint8_t* p = pcMemory(StagingBuffer, 0);
    for (unsigned i = 0; i < bytes; i++)
        if (p[i] != pattern(c, i)) return false;
    return true;
}

// A read pass as the copy driver runs it: the staging buffer takes each cylinder, the put moves
// it into the store; a second put of the same cylinder (a retried transfer) does nothing.
void putCylinders(unsigned count) {
    for (unsigned c = 0; c < count; c++) {
        fillStaging(c, StoreCylinderBytes);
        StagingDone = false;
        ASSERT_TRUE(storePutCylinder()) << "cylinder " << c;
        ASSERT_TRUE(storePutCylinder()) << "repeated put of cylinder " << c;
    }
}

// A write pass: every cylinder comes back in order, and the look-ahead fetch behind the last
// one is harmless.
void getCylinders(unsigned count) {
    ASSERT_TRUE(reopenStoreForReading());
    for (unsigned c = 0; c < count; c++) {
        StagingDone = false;
        memset(pcMemory(StagingBuffer, 0), 0xEE, StoreCylinderBytes);
        ASSERT_TRUE(storeGetCylinder()) << "cylinder " << c;
        ASSERT_TRUE(stagingHolds(c, StoreCylinderBytes)) << "cylinder " << c;
    }
    StagingDone = false;
    EXPECT_TRUE(storeGetCylinder());
    EXPECT_FALSE(StoreFailed);
}

// The start-up steps the store takes part in: the block, the first swap, extended memory; then
// a source of so many sectors per track whose every cylinder is stored.
void startStore(uint8_t sourceSectors) {
    allocateStoreBlock();
    swapCylinderBuffers();
    initExtendedMemory();
    SourceSectors = sourceSectors;
    StagingFill = 0;
    memset(StoreMap, 1, sizeof StoreMap);
}

// --- the fixture -----------------------------------------------------------------------------

struct Store : ::testing::Test {
    std::vector<Folder> folders;

    void SetUp() override {
        Machine = MachineConfig();
        StandardOutput.clear();
        Host.standardOutput = captureOutput;
        StoreLastMessage = 0;
        StoreErrorBox = [](uint8_t m) { StoreLastMessage = m; };
    }

    void TearDown() override {
        machinePowerOff();
        Host.standardOutput = nullptr;
        TempFileInUse = false;
        TempFileOpen = false;
        XmsAvailable = false;
        XmsKilobytes = 0;
        StoreBlock = 0;
        ReorganiseFiles = false;
        for (auto& f : folders)
            removeFolder(f);
    }

    // A drive letter on a fresh host folder (roomy unless a size is given).
    std::string mountDrive(char letter, unsigned smallKilobytes = 0) {
        Folder f;
        if (smallKilobytes) {
            if (!makeSmallFolder(f, smallKilobytes)) {
                removeFolder(f);
                return std::string();
            }
        } else {
            f.path = makeTempDir();
        }
        folders.push_back(f);
        Machine.mounts.push_back({letter, f.path});
        return f.path;
    }

    void powerOn() { ASSERT_TRUE(machinePowerOn()) << machineError(); }
};

// --- the memory block ------------------------------------------------------------------------

TEST_F(Store, BlockLaysOutBothBuffersOnA64KBoundaryAtEveryAlignment) {
    powerOn();
    runAsProgram([] {
        // A filler block in front moves the store block's start through every paragraph of a
        // 64 KB page.
        for (uint16_t filler = 1; filler <= 0x1001; filler++) {
            Regs r{};
            r.ah = 0x48;
            r.bx = filler;
            pcInt(0x21, r);
            ASSERT_FALSE(r.carry) << filler;
            uint16_t fillerSegment = r.ax;

            allocateStoreBlock();
            uint16_t s = StoreBlock, p = CylinderBufferA;
            ASSERT_EQ(p & 0x0FFF, 0) << "start " << std::hex << s;
            ASSERT_GE(p, s);
            ASSERT_LT(p - s, 0x1000);
            EXPECT_EQ(CylinderBufferB, p + 0x1000);
            EXPECT_EQ(SheetTail, p + 0x9C4); // 40,000 bytes behind buffer A
            EXPECT_EQ(TextPool, p + 0x1000 - 0x136);
            EXPECT_EQ(uint32_t(TextPool) * 16 + TextPoolBytes, uint32_t(CylinderBufferB) * 16);
            EXPECT_EQ(SheetHead, p + 0x1000 + 0x9C4);
            EXPECT_EQ(WorkArea, p + 0x1000 + 0x9C4 + 0xFF0);
            EXPECT_EQ(uint32_t(WorkArea - p) * 16, 170816u);
            // The shrunk block ends with the work area, inside what was asked for.
            const uint8_t* mcb = pcMemory(uint16_t(s - 1), 0);
            uint16_t size = uint16_t(mcb[3] | (mcb[4] << 8));
            ASSERT_EQ(size, uint16_t(WorkArea + 0xD2F - s)) << "start " << std::hex << s;
            ASSERT_LE(uint32_t(s) + size, uint32_t(s) + StoreBlockParagraphs);

            freeStoreBlock();
            r = Regs{};
            r.ah = 0x49;
            r.es = fillerSegment;
            pcInt(0x21, r);
            ASSERT_FALSE(r.carry);
        }
    });
}

TEST_F(Store, SwapExchangesTheRolesAndStartsWithBufferAForTheController) {
    powerOn();
    runAsProgram([] {
        allocateStoreBlock();
        swapCylinderBuffers();
        EXPECT_EQ(TransferBuffer, CylinderBufferA);
        EXPECT_EQ(StagingBuffer, CylinderBufferB);
        swapCylinderBuffers();
        EXPECT_EQ(TransferBuffer, CylinderBufferB);
        EXPECT_EQ(StagingBuffer, CylinderBufferA);
        freeStoreBlock();
        // Given back: the same request succeeds again at the same place.
        uint16_t before = CylinderBufferA;
        allocateStoreBlock();
        EXPECT_EQ(CylinderBufferA, before);
    });
}

TEST_F(Store, RefusedBlockEndsTheProgramWithItsLineAndTheVideoModeRestored) {
    Machine.dosMemoryKilobytes = 200; // less than the 290,608 bytes asked for
    powerOn();
    uint8_t code = runAsProgram([] {
        Regs r{};
        r.ax = 0x0012; // the program would be in its graphics mode by then
        pcInt(0x10, r);
        SavedVideoMode = 0x03;
        allocateStoreBlock();
        ADD_FAILURE() << "allocateStoreBlock came back without a block";
    });
    EXPECT_TRUE(machineProgramTerminated());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(StandardOutput, "Not enough memory to run Floxberg !\r\n");
    EXPECT_EQ(*biosData(0x49), 0x03);
}

// --- extended memory ------------------------------------------------------------------------

struct XmsCase {
    uint32_t poolKilobytes;
    bool available;
    uint16_t kilobytes;
};

class ExtendedMemory : public Store, public ::testing::WithParamInterface<XmsCase> {};

TEST_P(ExtendedMemory, KeepsA64KReserveCapsAt3200AndWantsMoreThan360) {
    XmsCase c = GetParam();
    Machine.xmsKilobytes = c.poolKilobytes;
    powerOn();
    runAsProgram([c] {
        allocateStoreBlock();
        initExtendedMemory();
        EXPECT_EQ(XmsAvailable, c.available);
        EXPECT_EQ(XmsKilobytes, c.kilobytes);
        if (!XmsAvailable) return;
        // What we hold is no longer free; freeing gives it back.
        Regs r{};
        r.ah = 0x08;
        pcCallFar(XmsEntry, r);
        EXPECT_EQ(r.ax, c.poolKilobytes - c.kilobytes);
        freeExtendedMemory();
        EXPECT_FALSE(XmsAvailable);
        r = Regs{};
        r.ah = 0x08;
        pcCallFar(XmsEntry, r);
        EXPECT_EQ(r.ax, c.poolKilobytes);
    });
}

INSTANTIATE_TEST_SUITE_P(Pools, ExtendedMemory,
                         ::testing::Values(XmsCase{0, false, 0},        // no driver
                                           XmsCase{400, false, 0},      // 336 KB left: too little
                                           XmsCase{424, false, 0},      // 360 KB: not above 360
                                           XmsCase{425, true, 361},     //
                                           XmsCase{1064, true, 1000},   //
                                           XmsCase{8192, true, 3200})); // capped

// --- choosing the temporary file's drive ----------------------------------------------------

struct DriveCase {
    const char* name;
    const char* temp; // nullptr: not set
    const char* tmp;
    const char* small;    // drive letters whose folders have too little room
    const char* roomy;    // drive letters with room
    const char* expected; // the temporary file's name, or "" when no drive has room
};

class DriveChoice : public Store, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveChoice, TakesTheVariablesDriveOrTheFirstHardDiskWithRoom) {
    DriveCase c = GetParam();
    Machine.xmsKilobytes = 0;
    std::vector<std::pair<char, std::string>> paths;
    for (const char* l = c.small; *l; l++) {
        std::string path = mountDrive(*l, 256);
        if (path.empty()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
        paths.push_back({*l, path});
    }
    for (const char* l = c.roomy; *l; l++)
        paths.push_back({*l, mountDrive(*l)});
    if (c.temp) Machine.env.push_back({"TEMP", c.temp});
    if (c.tmp) Machine.env.push_back({"TMP", c.tmp});
    powerOn();
    bool prepared = false;
    runAsProgram([&] {
        startStore(18);
        prepared = prepareStore(1474560); // a 1.44 MB source: 80 cylinders, all in the file
    });
    std::string expected = c.expected;
    if (expected.empty()) {
        EXPECT_FALSE(prepared);
        EXPECT_EQ(StoreLastMessage, 33);
        EXPECT_FALSE(TempFileInUse);
        for (auto& [l, path] : paths)
            EXPECT_TRUE(storeFile(path).empty()) << l;
        return;
    }
    ASSERT_TRUE(prepared);
    EXPECT_EQ(StoreLastMessage, 0);
    EXPECT_TRUE(TempFileInUse);
    EXPECT_EQ(tempFileName().substr(0, 3), expected);
    EXPECT_TRUE(isStoreFileName(tempFileName().substr(3))) << tempFileName();
    char letter = char(toupper(expected[0]));
    for (auto& [l, path] : paths)
        EXPECT_EQ(storeFile(path).empty(), l != letter) << l;
}

INSTANTIATE_TEST_SUITE_P(
    Environment, DriveChoice,
    ::testing::Values(DriveCase{"OnlyEHasRoom", nullptr, nullptr, "CD", "E", "e:\\"},
                      DriveCase{"TempOnADisketteIsIgnored", "A:\\TEMP", nullptr, "C", "DE", "d:\\"},
                      DriveCase{"TempOnBIsIgnored", "b:\\", "E:\\", "C", "DE", "d:\\"},
                      DriveCase{"TempDriveInUpperCase", "e:\\some\\dir", nullptr, "C", "DE",
                                "E:\\"},
                      DriveCase{"TmpWhenTempIsEmpty", "", "e:\\x", "C", "DE", "E:\\"},
                      DriveCase{"TempDriveWithoutRoom", "D:\\TEMP", nullptr, "CD", "E", "e:\\"},
                      DriveCase{"TempWithoutDrive", "\\TEMP", "E:\\", "C", "DE", "d:\\"},
                      DriveCase{"NoDriveHasRoom", "D:\\", nullptr, "CD", "", ""}),
    [](const ::testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });

TEST_F(Store, NoFileWhenExtendedMemoryHoldsEverything) {
    Machine.xmsKilobytes = 4096;
    std::string c = mountDrive('C');
    powerOn();
    runAsProgram([] {
        startStore(18);
        ASSERT_TRUE(XmsAvailable);
        EXPECT_TRUE(prepareStore(1474560));
        EXPECT_EQ(XmsCylinders, 177); // 3200 KB / 18
        EXPECT_FALSE(TempFileInUse);
        EXPECT_EQ(StoreCylinderBytes, 18432);
        // 3200 KB would hold 355 cylinders of a 720 KB source; 200 is the most counted.
        SourceSectors = 9;
        EXPECT_TRUE(prepareStore(737280));
        EXPECT_EQ(XmsCylinders, 200);
        EXPECT_FALSE(TempFileInUse);
    });
    EXPECT_TRUE(storeFile(c).empty());
}

// 1,000 KB of extended memory and a 1.44 MB source leave 25 cylinders of 18,432 bytes for the
// file: 460,800 bytes, more than the 440 KB the kilobytes alone suggest. A drive with room
// for the kilobytes but not for the cylinders is passed over.
struct ExactSpaceCase {
    unsigned cKilobytes;
    const char* expected;
};

class ExactSpace : public Store, public ::testing::WithParamInterface<ExactSpaceCase> {};

TEST_P(ExactSpace, TheFileMustFitWholeCylinders) {
    ExactSpaceCase e = GetParam();
    Machine.xmsKilobytes = 1064;
    if (mountDrive('C', e.cKilobytes).empty())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    mountDrive('D');
    powerOn();
    runAsProgram([] {
        startStore(18);
        ASSERT_EQ(XmsKilobytes, 1000);
        ASSERT_TRUE(prepareStore(1474560));
        EXPECT_EQ(XmsCylinders, 55);
    });
    EXPECT_EQ(tempFileName().substr(0, 3), e.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExactSpace,
                         ::testing::Values(ExactSpaceCase{448, "d:\\"}, // 458,752 free
                                           ExactSpaceCase{512, "c:\\"}));

// A need far beyond any disk: DOS reports at most 2 GB free on a drive.
TEST_F(Store, RefusesWithMessage33WhenNoDriveHasRoom) {
    Machine.xmsKilobytes = 0;
    std::string c = mountDrive('C');
    powerOn();
    bool prepared = true;
    runAsProgram([&] {
        startStore(18);
        prepared = prepareStore(0xFFFFF000u);
    });
    EXPECT_FALSE(prepared);
    EXPECT_EQ(StoreLastMessage, 33);
    EXPECT_FALSE(TempFileInUse);
    EXPECT_TRUE(storeFile(c).empty());
}

// --- the sequential round trip --------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    uint32_t poolKilobytes;
    uint8_t xmsCylinders;   // expected
    uint32_t fileCylinders; // expected in the file
};

class RoundTrip : public Store, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, EightyCylindersComeBackInOrderByteForByte) {
    RoundTripCase rc = GetParam();
    Machine.xmsKilobytes = rc.poolKilobytes;
    std::string c = mountDrive('C');
    powerOn();
    runAsProgram([&] {
        startStore(18);
        ASSERT_TRUE(prepareStore(80u * 18432));
        EXPECT_EQ(XmsCylinders, rc.xmsCylinders);
        EXPECT_EQ(TempFileInUse, rc.fileCylinders > 0);
        putCylinders(80);
        EXPECT_EQ(StoreCount, 80);
        closeStore(false); // the copy driver closes the file after the read pass

        // The file holds exactly the cylinders beyond extended memory, the first of them at 0.
        if (rc.fileCylinders) {
            std::vector<uint8_t> file = readHostFile(storeFile(c));
            ASSERT_EQ(file.size(), rc.fileCylinders * 18432);
            unsigned first = 80 - rc.fileCylinders;
            for (unsigned i = 0; i < 18432; i++)
                ASSERT_EQ(file[i], pattern(first, i)) << i;
        }
        getCylinders(80);
        // A second target from the same store.
        getCylinders(80);
        closeStore(true);
        EXPECT_FALSE(TempFileInUse);
    });
    EXPECT_TRUE(storeFile(c).empty());
    EXPECT_EQ(StoreLastMessage, 0);
}

INSTANTIATE_TEST_SUITE_P(Layers, RoundTrip,
                         ::testing::Values(RoundTripCase{"FileOnly", 0, 0, 80},
                                           RoundTripCase{"ExtendedMemoryOnly", 4096, 177, 0},
                                           RoundTripCase{"Split", 1064, 55,
                                                         25}), // 1,000 KB held: 55 cylinders
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.name);
                         });

// --- random access --------------------------------------------------------------------------

struct RandomFixture : Store {
    // The store with the 80 cylinders of an 18-sector source, 55 of them in extended memory.
    void fill(uint32_t pool = 1064) {
        Machine.xmsKilobytes = pool;
        mountDrive('C');
        powerOn();
    }
};

TEST_F(RandomFixture, ARunFromTheLastExtendedSlotContinuesAtTheFilesStart) {
    fill();
    runAsProgram([] {
        startStore(18);
        ASSERT_TRUE(prepareStore(80u * 18432));
        ASSERT_EQ(XmsCylinders, 55);
        putCylinders(80);
        // Cylinder 54 (slot 54, the last in extended memory), side 1 sector 7 onwards: 12 sectors
        // from its end, then 8 from cylinder 55 at offset 0 of the file. The run lands behind a
        // sector already in the buffer.
        StagingFill = 512;
        uint16_t position = 54 * 36 + 18 + 6;
        ASSERT_TRUE(storeReadSectors(position, 20));
        const uint8_t* p = pcMemory(StagingBuffer, 512);
        for (unsigned i = 0; i < 12 * 512; i++)
            ASSERT_EQ(p[i], pattern(54, 24 * 512 + i)) << i;
        for (unsigned i = 0; i < 8 * 512; i++)
            ASSERT_EQ(p[12 * 512 + i], pattern(55, i)) << i;

        // Written back across the same seam, changed, and read again.
        for (unsigned i = 0; i < 20 * 512; i++)
            pcMemory(StagingBuffer, 512)[i] ^= 0x5A;
        ASSERT_TRUE(storeWriteSectors(position, 20));
        memset(pcMemory(StagingBuffer, 0), 0, 40000);
        ASSERT_TRUE(storeReadSectors(position, 20));
        for (unsigned i = 0; i < 12 * 512; i++)
            ASSERT_EQ(p[i], uint8_t(pattern(54, 24 * 512 + i) ^ 0x5A)) << i;
        for (unsigned i = 0; i < 8 * 512; i++)
            ASSERT_EQ(p[12 * 512 + i], uint8_t(pattern(55, i) ^ 0x5A)) << i;
        EXPECT_FALSE(StoreFailed);
    });
}

TEST_F(RandomFixture, SlotsSkipCylindersWithoutOne) {
    fill(0);
    runAsProgram([] {
        startStore(18);
        // Only cylinders 0, 3, 4 and 9 are stored: they take slots 0 to 3.
        memset(StoreMap, 0, sizeof StoreMap);
        StoreMap[0] = StoreMap[3] = StoreMap[4] = StoreMap[9] = 1;
        ASSERT_TRUE(prepareStore(4u * 18432));
        putCylinders(4);
        StagingFill = 0;
        // Cylinder 9's second sector is slot 3's.
        ASSERT_TRUE(storeReadSectors(9 * 36 + 1, 1));
        for (unsigned i = 0; i < 512; i++)
            ASSERT_EQ(pcMemory(StagingBuffer, 0)[i], pattern(3, 512 + i));
        // Cylinder 4's last sector runs on into cylinder 9's first: consecutive slots.
        ASSERT_TRUE(storeReadSectors(4 * 36 + 35, 2));
        for (unsigned i = 0; i < 512; i++)
            ASSERT_EQ(pcMemory(StagingBuffer, 0)[i], pattern(2, 35 * 512 + i));
        for (unsigned i = 0; i < 512; i++)
            ASSERT_EQ(pcMemory(StagingBuffer, 512)[i], pattern(3, i));
    });
}

// --- assembling target cylinders ------------------------------------------------------------

struct AssemblyCase {
    const char* name;
    uint8_t sourceSectors, sourceFirstDataSector, sourceClusterSectors;
    uint8_t targetSectors, targetSystemSectors;
    uint32_t pool;
    bool overfills; // some cylinder ends in the middle of a cluster or an added sector
};

class Assembly : public Store, public ::testing::WithParamInterface<AssemblyCase> {};

// The reference: the target's bytes laid end to end, from a plain copy of the source.
std::vector<uint8_t> referenceStream(const std::vector<uint8_t>& source, const AssemblyCase& a,
                                     uint16_t tailPos, const std::vector<uint16_t>& list) {
    std::vector<uint8_t> out;
    auto sectors = [&](uint32_t pos, uint32_t n) {
        out.insert(out.end(), source.begin() + pos * 512, source.begin() + (pos + n) * 512);
    };
    if (a.targetSystemSectors > a.sourceFirstDataSector) {
        sectors(0, a.sourceFirstDataSector);
        sectors(tailPos, a.targetSystemSectors - a.sourceFirstDataSector);
    } else {
        sectors(0, a.targetSystemSectors);
    }
    for (size_t i = 1; list[i] != 0xFFFF; i++) {
        uint16_t e = list[i];
        if (e == 0xFFF1)
            out.insert(out.end(), 512, 0);
        else if (e == 0xFFF2)
            out.resize(out.size() - 512);
        else if (e < 0xF000)
            sectors(a.sourceFirstDataSector + a.sourceClusterSectors * (e - 2),
                    a.sourceClusterSectors);
    }
    return out;
}

TEST_P(Assembly, TargetCylindersMatchAPlainReference) {
    AssemblyCase a = GetParam();
    Machine.xmsKilobytes = a.pool;
    mountDrive('C');
    powerOn();
    runAsProgram([&] {
        startStore(a.sourceSectors);
        SourceFirstDataSector = a.sourceFirstDataSector;
        SourceClusterSectors = a.sourceClusterSectors;
        TargetSectors = a.targetSectors;
        TargetSystemSectors = a.targetSystemSectors;
        uint32_t cylinderBytes = a.sourceSectors * 1024u;
        ASSERT_TRUE(prepareStore(80 * cylinderBytes));
        putCylinders(80);
        std::vector<uint8_t> source;
        for (unsigned c = 0; c < 80; c++)
            for (unsigned i = 0; i < cylinderBytes; i++)
                source.push_back(pattern(c, i));

        // The new system area's tail goes behind the data, as the reorganisation writes it.
        uint16_t tailPos = uint16_t(70 * 2 * a.sourceSectors + 3);
        if (a.targetSystemSectors > a.sourceFirstDataSector) {
            uint8_t n = uint8_t(a.targetSystemSectors - a.sourceFirstDataSector);
            StagingFill = 0;
            for (unsigned i = 0; i < n * 512u; i++) {
                uint8_t v = uint8_t(0xA0 + i * 3);
                pcMemory(StagingBuffer, 0)[i] = v;
                source[tailPos * 512u + i] = v;
            }
            ASSERT_TRUE(storeWriteSectors(tailPos, n));
        }

        // Chains that end exactly, with a sector added, with a sector taken back, one that is
        // fragmented and runs backwards, and enough of them to fill several cylinders.
        std::vector<uint16_t> list = {0x0000, 2, 3, 4, 0xFFF0, 9, 0xFFF1, 20, 19, 18, 0xFFF2};
        for (uint16_t k = 30; k < 90; k++) {
            list.push_back(k);
            if (k % 7 == 0)
                list.push_back(0xFFF1);
            else if (k % 5 == 0)
                list.push_back(k % 2 ? 0xFFF2 : 0xFFF0);
        }
        list.push_back(0xFFF0);
        // Clusters at the end of the disk, and round the seam between extended memory and the
        // file (a cluster of several sectors there lies across it).
        uint16_t highest = uint16_t(
            (80 * 2 * a.sourceSectors - a.sourceFirstDataSector) / a.sourceClusterSectors + 1);
        for (uint16_t k = uint16_t(highest - 3); k <= highest; k++)
            list.push_back(k);
        list.push_back(0xFFF1);
        if (XmsCylinders) {
            uint32_t seam = uint32_t(XmsCylinders) * 2 * a.sourceSectors;
            uint16_t k0 = uint16_t((seam - a.sourceFirstDataSector) / a.sourceClusterSectors + 2);
            for (uint16_t k = uint16_t(k0 - 1); k <= k0 + 1; k++)
                list.push_back(k);
            list.push_back(0xFFF2);
        }
        list.push_back(0xFFFF);
        for (size_t i = 0; i < list.size(); i++)
            pcWrite16(WorkArea, uint16_t(ClusterListOffset + 2 * i), list[i]);

        std::vector<uint8_t> want = referenceStream(source, a, tailPos, list);
        uint32_t t = 2u * a.targetSectors * 512;
        unsigned cylinders = unsigned((want.size() + t - 1) / t);
        ASSERT_GE(cylinders, 3u);

        ReorganiseFiles = true;
        SystemAreaTailPos = tailPos;
        // A diskette target swaps the buffers before each cylinder is written, handing the
        // fetched one to the controller while the next is fetched; an image target writes the
        // staging buffer where it is and fetches the next into it. Both write passes in turn.
        for (bool swaps : {true, false}) {
            ASSERT_TRUE(reopenStoreForReading());
            StagingFill = 0;
            ClusterListIndex = 0;
            bool overfilled = false;
            StagingDone = false;
            ASSERT_TRUE(storeGetCylinder());
            for (unsigned c = 0; c < cylinders; c++) {
                if (swaps) swapCylinderBuffers();
                const uint8_t* got = pcMemory(swaps ? TransferBuffer : StagingBuffer, 0);
                size_t n = std::min<size_t>(t, want.size() - c * t);
                for (size_t i = 0; i < n; i++)
                    ASSERT_EQ(got[i], want[c * t + i])
                        << (swaps ? "diskette" : "image") << " cylinder " << c << " byte " << i;
                StagingDone = false;
                ASSERT_TRUE(storeGetCylinder()) << c;
                if (StagingFill > t) overfilled = true;
            }
            EXPECT_EQ(overfilled, a.overfills);
            EXPECT_FALSE(StoreFailed);
            EXPECT_EQ(pcRead16(WorkArea, uint16_t(ClusterListOffset + 2 * ClusterListIndex)),
                      0xFFFF);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Assembly,
    ::testing::Values(
        // 720 KB source (2-sector clusters) onto 1.44 MB: the target's system area is longer.
        AssemblyCase{"LongerSystemArea", 9, 14, 2, 18, 33, 0, true},
        // 1.44 MB source onto 720 KB, half of it in extended memory.
        AssemblyCase{"ShorterSystemArea", 18, 33, 1, 9, 14, 1064, false},
        // Clusters that do not divide the cylinder, from extended memory and the file.
        AssemblyCase{"OddClusters", 15, 29, 3, 15, 29, 600, true}),
    [](const ::testing::TestParamInfo<AssemblyCase>& info) {
        return std::string(info.param.name);
    });

// --- refusals and failures ------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::function<bool()> act;
};

class Refusals : public Store, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, AreReportedAsMessage33AndStopTheStore) {
    Machine.xmsKilobytes = 1064;
    std::string c = mountDrive('C');
    powerOn();
    Refusal r = GetParam();
    runAsProgram([&] {
        startStore(18);
        SourceFirstDataSector = 33;
        SourceClusterSectors = 1;
        TargetSectors = 18;
        TargetSystemSectors = 33;
        ASSERT_TRUE(prepareStore(80u * 18432));
        putCylinders(80);
        ASSERT_TRUE(reopenStoreForReading());
        StagingFill = 0;
        ClusterListIndex = 0;
        EXPECT_FALSE(r.act());
        EXPECT_TRUE(StoreFailed);
        EXPECT_EQ(StoreLastMessage, 33);
        // Nothing more is transferred until the store is prepared again.
        StoreLastMessage = 0;
        StagingFill = 0;
        StagingDone = false;
        EXPECT_FALSE(storeGetCylinder());
        EXPECT_FALSE(storeReadSectors(0, 1));
        EXPECT_EQ(StoreLastMessage, 0); // shown once
    });
}

void setList(std::vector<uint16_t> list) {
    for (size_t i = 0; i < list.size(); i++)
        pcWrite16(WorkArea, uint16_t(ClusterListOffset + 2 * i), list[i]);
}

bool assemble() {
    ReorganiseFiles = true;
    StagingDone = false;
    return storeGetCylinder();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(Refusal{"RunPastTheStagingBuffer",
                              [] {
                                  StagingFill = 39936;
                                  return storeReadSectors(0, 2);
                              }},
                      Refusal{"RunPastTheStore", [] { return storeReadSectors(80 * 36 - 1, 2); }},
                      Refusal{"CylinderBeyondTheMap", [] { return storeWriteSectors(86 * 36, 1); }},
                      Refusal{"ClusterOne",
                              [] {
                                  setList({0x0000, 0x0001, 0xFFF0, 0xFFFF});
                                  return assemble();
                              }},
                      Refusal{"ClusterBeyondFat12",
                              [] {
                                  setList({0x0000, 0x0FF8, 0xFFF0, 0xFFFF});
                                  return assemble();
                              }},
                      Refusal{"ClusterBeyondTheDisk",
                              [] {
                                  setList({0x0000, 0x0B40, 0xFFF0, 0xFFFF});
                                  return assemble();
                              }},
                      Refusal{"ListWithoutEnd",
                              [] {
                                  // Every cluster taken back again: the fill never grows and the
                                  // list never ends.
                                  for (uint16_t i = 0; i < ClusterListEntries; i += 2) {
                                      pcWrite16(WorkArea, uint16_t(ClusterListOffset + 2 * i), 5);
                                      pcWrite16(WorkArea, uint16_t(ClusterListOffset + 2 * i + 2),
                                                0xFFF2);
                                  }
                                  return assemble();
                              }},
                      Refusal{"BrokenExtendedMemoryHandle",
                              [] {
                                  XmsHandle = uint16_t(XmsHandle + 0x1234);
                                  StagingDone = false;
                                  return storeGetCylinder();
                              }},
                      Refusal{"FileCutShortOnTheHost",
                              [] {
                                  // Another program truncated the file between the passes: slot 60
                                  // is gone.
                                  for (int i = 0; i < 55; i++) {
                                      StagingDone = false;
                                      if (!storeGetCylinder()) return true;
                                  }
                                  std::string c = Machine.mounts[0].second;
                                  if (truncate(storeFile(c).c_str(), 3 * 18432) != 0) return true;
                                  for (int i = 55; i < 80; i++) {
                                      StagingDone = false;
                                      if (!storeGetCylinder())
                                          return i != 58; // the first missing cylinder
                                  }
                                  return true;
                              }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A hard disk that fills up under the store: the file takes what fits, then the write comes
// back short. The store says so instead of going on as if the cylinder were kept.
TEST_F(Store, AFullTemporaryDiskIsReportedNotLost) {
    Machine.xmsKilobytes = 0;
    std::string c = mountDrive('C', 256);
    if (c.empty()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    powerOn();
    unsigned stored = 0;
    runAsProgram([&] {
        startStore(9);
        ASSERT_TRUE(prepareStore(20u * 9216)); // 180 KB: there is room when the copy starts
        ASSERT_TRUE(TempFileInUse);
        // Something else takes most of the disk meanwhile.
        {
            std::ofstream hog(c + "/HOG.DAT", std::ios::binary);
            std::vector<char> block(1024, 'h');
            for (int i = 0; i < 230 && hog; i++)
                hog.write(block.data(), block.size());
        }
        for (unsigned cyl = 0; cyl < 20; cyl++) {
            fillStaging(cyl, StoreCylinderBytes);
            StagingDone = false;
            if (!storePutCylinder()) break;
            stored++;
        }
        EXPECT_TRUE(StoreFailed);
        EXPECT_EQ(StoreLastMessage, 33);
        EXPECT_LT(stored, 20u);
        // The write pass gets nothing from a failed store.
        EXPECT_FALSE(reopenStoreForReading());
        StagingDone = false;
        EXPECT_FALSE(storeGetCylinder());
        // The next copy starts afresh.
        closeStore(true);
    });
    EXPECT_TRUE(storeFile(c).empty());
}

// And when the disk is too small from the start, the copy does not begin.
TEST_F(Store, ATooSmallTemporaryDiskRefusesTheCopy) {
    Machine.xmsKilobytes = 0;
    std::string c = mountDrive('C', 256);
    if (c.empty()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    powerOn();
    runAsProgram([] {
        startStore(9);
        EXPECT_TRUE(prepareStore(20u * 9216));
        closeStore(true);
        EXPECT_FALSE(prepareStore(80u * 9216)); // 720 KB
        EXPECT_EQ(StoreLastMessage, 33);
        EXPECT_FALSE(TempFileInUse);
    });
}

} // namespace
