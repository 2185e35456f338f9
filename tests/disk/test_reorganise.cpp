// The file reorganisation against the track store: a source disk made with mtools goes into the
// store as the read pass puts it, the reorganisation builds the new layout, and the target
// cylinders are assembled as the write pass gets them and written to an image that fsck.fat,
// mdir, mattrib, mcopy and minfo then read. Corrupt sources must be refused before anything
// in the store changes.
#include "disk/disk.h"
#include "pc/machine.h"
#include "tests/support/fat_image.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

std::function<void()> ProgramBody;
void programTrampoline() {
    ProgramBody();
}

// --- the copy around the reorganisation, as the copy driver runs it --------------------------

struct Copy {
    uint8_t formatCode = Format1440K;
    bool swaps = false; // a diskette target: the buffers swap before every cylinder is written
    int targets = 1;
    // Between the analysis and the read pass (a test may spoil the plan here).
    std::function<void()> afterAnalysis;
};

Copy copyTo(uint8_t formatCode, bool swaps = false, int targets = 1) {
    Copy c;
    c.formatCode = formatCode;
    c.swaps = swaps;
    c.targets = targets;
    return c;
}

struct Outcome {
    bool reorganised = false;
    bool fits = false;
    uint8_t fault = 0;
    uint8_t message = 0;      // of the last error box
    uint8_t storeMessage = 0; // of the store's own box
    uint16_t clusters = 0;    // NextTargetCluster - 2
    std::vector<uint16_t> list;
    std::vector<uint8_t> copyMap;
    std::vector<std::vector<uint8_t>> targets;
    bool storeAsRead = false; // every stored sector still what the read pass put
};

uint16_t word(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// The plan of the copy being reorganised.
SourcePlan Plan;

// What the source analysis sets for a copy with "used tracks only" and "reorganise files".
uint32_t analyse(const std::vector<uint8_t>& image, uint8_t formatCode) {
    const uint8_t* boot = image.data();
    SourceSectors = boot[BootSectorsPerTrack];
    SourceCylinders = uint8_t(word(image, BootTotalSectors) / (2 * SourceSectors));
    FormatCode = formatCode;
    if (formatCode != FormatAsSource) {
        selectFormatGeometry();
        TargetSectors = nominalSectorsPerTrack;
        TargetCylinders = uint8_t(nominalLastCylinder + 1);
    } else {
        TargetSectors = SourceSectors;
        TargetCylinders = SourceCylinders;
        FormatParams = {boot[BootMediaByte], boot[BootSectorsPerCluster], boot[BootSectorsPerFat],
                        word(image, BootRootEntries)};
    }
    SourceClusterSectors = boot[BootSectorsPerCluster];
    Plan = SourcePlan{};
    uint16_t& SourceFatSectors = Plan.sourceFatSectors;
    uint16_t& SourceRootSectors = Plan.sourceRootSectors;
    SourceFatSectors = word(image, BootSectorsPerFat);
    SourceRootSectors = uint16_t(uint16_t(word(image, BootRootEntries) << 5) >> 9);
    SourceFirstDataSector =
        uint8_t(uint8_t(boot[BootFatCount] * SourceFatSectors + 1) + uint8_t(SourceRootSectors));
    TargetSystemSectors = uint8_t(uint16_t(uint16_t(FormatParams.rootEntries << 5) >> 9) +
                                  2 * FormatParams.sectorsPerFat + 1);
    uint16_t& HighestCluster = Plan.highestCluster;
    HighestCluster = uint16_t(int16_t(SourceCylinders * 2 * SourceSectors - SourceFirstDataSector) /
                                  SourceClusterSectors +
                              1);
    uint8_t* CopyMap = Plan.copyMap;
    memset(CopyMap, 0, sizeof Plan.copyMap);
    memset(StoreMap, 1, sizeof StoreMap);
    for (uint16_t k = 2; k <= HighestCluster; k++) {
        if (fatEntry(image, k) == 0) continue;
        unsigned first = SourceFirstDataSector + SourceClusterSectors * (k - 2);
        for (unsigned c = first / (2 * SourceSectors);
             c <= (first + SourceClusterSectors - 1) / (2 * SourceSectors); c++)
            CopyMap[c] = 1;
    }
    CopyMap[0] = 1;
    uint32_t bytes = 0;
    for (unsigned c = 0; c < SourceCylinders; c++)
        if (CopyMap[c]) bytes += 2u * SourceSectors * 512;
    if (TargetSystemSectors > SourceFirstDataSector)
        bytes += (TargetSystemSectors - SourceFirstDataSector) * 512u;
    return bytes + 16896;
}

uint16_t listEntry(unsigned i) {
    return pcRead16(WorkArea, uint16_t(ClusterListOffset + 2 * i));
}

// Reads the source into the store, reorganises, checks the fit, and writes every target.
Outcome reorganiseImage(const std::vector<uint8_t>& image, const Copy& copy) {
    Outcome o;
    ProgramBody = [&] {
        allocateStoreBlock();
        swapCylinderBuffers();
        initExtendedMemory();
        StoreLastMessage = 0;
        FdcLastErrorMessage = 0;
        StoreErrorBox = [](uint8_t m) { StoreLastMessage = m; };
        uint32_t bytesNeeded = analyse(image, copy.formatCode);
        if (copy.afterAnalysis) copy.afterAnalysis();
        ASSERT_TRUE(prepareStore(bytesNeeded)) << "store message " << int(StoreLastMessage);

        // The read pass: each planned cylinder through the staging buffer into the store.
        uint32_t cylinderBytes = 2u * SourceSectors * 512;
        std::vector<uint8_t> planned(Plan.copyMap, Plan.copyMap + sizeof Plan.copyMap);
        for (unsigned c = 0; c < SourceCylinders; c++) {
            if (!planned[c]) continue;
            memcpy(pcMemory(StagingBuffer, 0), image.data() + c * cylinderBytes, cylinderBytes);
            StagingDone = false;
            ASSERT_TRUE(storePutCylinder()) << c;
        }

        o.reorganised = reorganiseFiles(Plan);
        o.fault = ReorganiseFault;
        o.clusters = uint16_t(NextTargetCluster - 2);
        if (o.reorganised) o.fits = reorganisedFilesFit();
        o.message = FdcLastErrorMessage;
        o.storeMessage = StoreLastMessage;
        o.copyMap.assign(Plan.copyMap, Plan.copyMap + sizeof Plan.copyMap);

        if (!o.reorganised) {
            // A refusal leaves the store as the read pass filled it.
            o.storeAsRead = true;
            for (unsigned c = 0; c < SourceCylinders && o.storeAsRead; c++) {
                if (!planned[c]) continue;
                StagingFill = 0;
                ASSERT_TRUE(storeReadSectors(uint16_t(c * 2 * SourceSectors), 2 * SourceSectors));
                o.storeAsRead = memcmp(pcMemory(StagingBuffer, 0), image.data() + c * cylinderBytes,
                                       cylinderBytes) == 0;
            }
            return;
        }
        for (unsigned i = 0; i < ClusterListEntries; i++) {
            o.list.push_back(listEntry(i));
            if (o.list.back() == 0xFFFF) break;
        }
        if (!o.fits) return;

        // The write passes, each from the list saved in the store. Cylinders that are not
        // written keep what a freshly formatted diskette holds.
        uint32_t t = 2u * TargetSectors * 512;
        for (int n = 0; n < copy.targets; n++) {
            std::vector<uint8_t> target(size_t(t) * TargetCylinders, 0xF6);
            ASSERT_TRUE(reopenStoreForReading());
            memset(pcMemory(WorkArea, ClusterListOffset), 0xAA, ClusterListEntries * 2);
            ASSERT_TRUE(loadClusterList());
            ReorganiseFiles = true;
            StagingDone = false;
            ASSERT_TRUE(storeGetCylinder());
            for (unsigned c = 0; c < TargetCylinders; c++) {
                if (!Plan.copyMap[c]) continue;
                if (copy.swaps) swapCylinderBuffers();
                memcpy(target.data() + c * t,
                       pcMemory(copy.swaps ? TransferBuffer : StagingBuffer, 0), t);
                StagingDone = false;
                ASSERT_TRUE(storeGetCylinder()) << "target cylinder " << c;
            }
            ReorganiseFiles = false;
            EXPECT_FALSE(StoreFailed);
            o.targets.push_back(target);
        }
    };
    machineRunProgram(programTrampoline, "");
    ReorganiseFiles = false;
    return o;
}

// --- the fixture ------------------------------------------------------------------------------

struct Reorganise : ::testing::Test {
    std::string dir;
    MtoolsDisk disk;
    std::string sourcePath() const { return dir + "/source.img"; }

    void SetUp() override {
        if (!fatToolsInstalled()) GTEST_SKIP() << "mtools and dosfstools are needed";
        dir = makeScratchDir();
        ASSERT_FALSE(dir.empty());
        disk.path = sourcePath();
        disk.scratch = dir;
        Machine = MachineConfig();
        // an earlier test in this process may have connected the real screens, whose boxes
        // would wait for a key nobody presses
        Screens = ScreenStandIns;
        Frame = FrameStandIns;
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }
    void TearDown() override {
        machinePowerOff();
        TempFileInUse = false;
        TempFileOpen = false;
        XmsAvailable = false;
        XmsKilobytes = 0;
        StoreBlock = 0;
        ReorganiseFiles = false;
        if (!dir.empty()) removeScratchDir(dir);
    }

    std::vector<uint8_t> source() const { return readFile(sourcePath()); }

    // Writes a target and checks it against the source with the outside tools.
    std::string check(const std::vector<uint8_t>& target, uint8_t formatCode,
                      const std::string& name = "target.img") {
        std::string path = dir + "/" + name;
        writeFile(path, target);
        return compareWithTools(sourcePath(), path, formatCode);
    }
};

bool contiguous(const std::vector<uint16_t>& chain) {
    for (size_t i = 1; i < chain.size(); i++)
        if (chain[i] != chain[i - 1] + 1) return false;
    return true;
}

// The source chain of a file as the list must carry it, followed by its mark.
std::vector<uint16_t> chainWithMark(const std::vector<uint8_t>& image, const std::string& path,
                                    uint16_t mark) {
    std::optional<FatEntry> e = findEntry(fatTree(image), path);
    std::vector<uint16_t> v = e ? clusterChain(image, e->start) : std::vector<uint16_t>{};
    v.push_back(mark);
    return v;
}

std::vector<uint16_t> joined(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> v = {0x0000};
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    v.push_back(0xFFFF);
    return v;
}

// --- the edge cases of the reorganisation -----------------------------------------------------

struct EdgeCase {
    const char* name;
    unsigned sourceKilobytes;
    uint8_t targetFormat;
    std::function<void(MtoolsDisk&)> build;
    // What the list, the target and the maps must show beyond the tools' checks.
    std::function<void(const std::vector<uint8_t>& source, const Outcome&)> expect;
};

class EdgeCases : public Reorganise, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeCases, GiveTheLayoutTheRecipeSaysAndATargetTheToolsAccept) {
    const EdgeCase& c = GetParam();
    ASSERT_TRUE(disk.format(c.sourceKilobytes));
    c.build(disk);
    ASSERT_EQ(disk.log, "");
    std::vector<uint8_t> image = source();
    Outcome o = reorganiseImage(image, copyTo(c.targetFormat));
    ASSERT_TRUE(o.reorganised) << "fault " << int(o.fault) << " message " << int(o.message);
    ASSERT_TRUE(o.fits);
    ASSERT_EQ(o.targets.size(), 1u);
    c.expect(image, o);
    EXPECT_EQ(check(o.targets[0], c.targetFormat), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdgeCases,
    ::testing::Values(
        EdgeCase{"EmptySource", 1440, Format720K,
                 [](MtoolsDisk& d) {
                     // Deleted entries only: the target's root directory is empty.
                     d.put("GONE1.TXT", 700);
                     d.put("GONE2.TXT", 20);
                     d.remove("GONE1.TXT");
                     d.remove("GONE2.TXT");
                 },
                 [](const std::vector<uint8_t>&, const Outcome& o) {
                     EXPECT_EQ(o.list, (std::vector<uint16_t>{0x0000, 0xFFFF}));
                     EXPECT_EQ(o.clusters, 0);
                     std::vector<uint8_t> map(85, 0);
                     map[0] = 1;
                     EXPECT_EQ(o.copyMap, map);
                     for (const auto& e : directoryEntries(o.targets[0]))
                         ASSERT_EQ(e[0], 0x00);
                 }},
        EdgeCase{"From1440KTo720KSectorAddedOrExact", 1440, Format720K,
                 [](MtoolsDisk& d) {
                     d.put("THREE.BIN", 1500); // 3 sectors, 2 target clusters of 2 sectors
                     d.put("TWO.BIN", 1024);   // 2 sectors, 1 target cluster
                 },
                 [](const std::vector<uint8_t>& s, const Outcome& o) {
                     EXPECT_EQ(o.list, joined({chainWithMark(s, "THREE.BIN", 0xFFF1),
                                               chainWithMark(s, "TWO.BIN", 0xFFF0)}));
                     EXPECT_EQ(o.clusters, 3);
                 }},
        EdgeCase{"From720KTo1440KSectorTakenBack", 720, Format1440K,
                 [](MtoolsDisk& d) {
                     d.put("ODD.BIN", 1500); // 2 clusters of 2 sectors, 3 target sectors
                     d.put("EVEN.BIN", 2048);
                 },
                 [](const std::vector<uint8_t>& s, const Outcome& o) {
                     EXPECT_EQ(o.list, joined({chainWithMark(s, "ODD.BIN", 0xFFF2),
                                               chainWithMark(s, "EVEN.BIN", 0xFFF0)}));
                     EXPECT_EQ(o.clusters, 3 + 4);
                 }},
        EdgeCase{"DepthFirstWithDotAndDotDotRewritten", 1440, Format720K,
                 [](MtoolsDisk& d) {
                     d.put("FIRST.BIN", 600);
                     d.makeDirectory("A");
                     d.makeDirectory("C");
                     d.makeDirectory("A/B");
                     d.put("A/B/DEEP.BIN", 3000);
                     d.put("A/AFTER.BIN", 100);
                     d.put("LAST.BIN", 100);
                 },
                 [](const std::vector<uint8_t>& s, const Outcome& o) {
                     // Each directory's chain comes right behind its entry's place in the walk.
                     EXPECT_EQ(o.list, joined({chainWithMark(s, "FIRST.BIN", 0xFFF0),
                                               chainWithMark(s, "A", 0xFFF1),
                                               chainWithMark(s, "A/B", 0xFFF1),
                                               chainWithMark(s, "A/B/DEEP.BIN", 0xFFF0),
                                               chainWithMark(s, "A/AFTER.BIN", 0xFFF1),
                                               chainWithMark(s, "C", 0xFFF1),
                                               chainWithMark(s, "LAST.BIN", 0xFFF1)}));
                     std::vector<FatEntry> tree = fatTree(o.targets[0]);
                     std::optional<FatEntry> a = findEntry(tree, "A");
                     std::optional<FatEntry> b = findEntry(tree, "A/B");
                     std::optional<FatEntry> c = findEntry(tree, "C");
                     ASSERT_TRUE(a && b && c);
                     // 1 cluster for FIRST.BIN, then A, B, DEEP.BIN (3), AFTER.BIN, C, LAST.BIN.
                     EXPECT_EQ(a->start, 3);
                     EXPECT_EQ(b->start, 4);
                     EXPECT_EQ(findEntry(tree, "A/B/DEEP.BIN")->start, 5);
                     EXPECT_EQ(findEntry(tree, "A/AFTER.BIN")->start, 8);
                     EXPECT_EQ(c->start, 9);
                     EXPECT_EQ(findEntry(tree, "LAST.BIN")->start, 10);
                     struct Dots {
                         std::optional<FatEntry> dir;
                         uint16_t dot, dotDot;
                     };
                     for (Dots d : {Dots{a, 3, 0}, Dots{b, 4, 3}, Dots{c, 9, 0}}) {
                         auto entries = directoryEntries(o.targets[0], d.dir->start);
                         ASSERT_GE(entries.size(), 2u);
                         EXPECT_EQ(word(entries[0], 0x1A), d.dot) << d.dir->path;
                         EXPECT_EQ(word(entries[1], 0x1A), d.dotDot) << d.dir->path;
                     }
                 }},
        EdgeCase{"DeletedEntriesLeaveTheRootButStayInSubdirectories", 1440, Format1440K,
                 [](MtoolsDisk& d) {
                     d.put("KEEP1.TXT", 10);
                     d.put("GONE1.TXT", 10);
                     d.put("KEEP2.TXT", 10);
                     d.put("GONE2.TXT", 10);
                     d.makeDirectory("SUB");
                     d.put("SUB/KEEP3.TXT", 10);
                     d.put("SUB/GONE3.TXT", 10);
                     d.put("SUB/KEEP4.TXT", 10);
                     d.remove("GONE1.TXT");
                     d.remove("GONE2.TXT");
                     d.remove("SUB/GONE3.TXT");
                 },
                 [](const std::vector<uint8_t>& s, const Outcome& o) {
                     auto names = [](const std::vector<std::vector<uint8_t>>& entries) {
                         std::vector<std::string> v;
                         for (const auto& e : entries)
                             if (e[0] != 0) v.emplace_back(e.begin(), e.begin() + 11);
                         return v;
                     };
                     auto root = names(directoryEntries(o.targets[0]));
                     EXPECT_EQ(root, (std::vector<std::string>{"KEEP1   TXT", "KEEP2   TXT",
                                                               "SUB        "}));
                     std::optional<FatEntry> sub = findEntry(fatTree(s), "SUB");
                     std::optional<FatEntry> newSub = findEntry(fatTree(o.targets[0]), "SUB");
                     ASSERT_TRUE(sub && newSub);
                     auto before = names(directoryEntries(s, sub->start));
                     auto after = names(directoryEntries(o.targets[0], newSub->start));
                     EXPECT_EQ(after, before); // the deleted entry included, in its place
                     ASSERT_EQ(after.size(), 5u);
                     EXPECT_EQ(uint8_t(after[3][0]), 0xE5);
                 }},
        EdgeCase{"FragmentedFileMadeContiguous", 1440, Format1440K,
                 [](MtoolsDisk& d) {
                     d.put("A.BIN", 3000);
                     d.put("B.BIN", 5000);
                     d.put("C.BIN", 2000);
                     d.remove("B.BIN");
                     d.put("D.BIN", 9000); // into B's hole, the rest behind C
                 },
                 [](const std::vector<uint8_t>& s, const Outcome& o) {
                     std::optional<FatEntry> before = findEntry(fatTree(s), "D.BIN");
                     ASSERT_TRUE(before);
                     ASSERT_FALSE(contiguous(clusterChain(s, before->start)))
                         << "the fixture must fragment D.BIN";
                     for (const FatEntry& e : fatTree(o.targets[0]))
                         EXPECT_TRUE(contiguous(clusterChain(o.targets[0], e.start))) << e.path;
                     std::optional<FatEntry> after = findEntry(fatTree(o.targets[0]), "D.BIN");
                     ASSERT_TRUE(after);
                     EXPECT_EQ(clusterChain(o.targets[0], after->start).size(), 18u);
                 }}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// --- every pair of formats ------------------------------------------------------------------

struct FormatPair {
    unsigned sourceKilobytes;
    uint8_t targetFormat;
};

class FormatPairs : public Reorganise, public ::testing::WithParamInterface<FormatPair> {};

TEST_P(FormatPairs, TheToolsFindTheSourcesFilesOnTheTarget) {
    FormatPair p = GetParam();
    buildRichDisk(disk, p.sourceKilobytes);
    ASSERT_EQ(disk.log, "");
    std::vector<uint8_t> image = source();
    std::optional<FatEntry> fragment = findEntry(fatTree(image), "FRAGMENT.BIN");
    ASSERT_TRUE(fragment);
    ASSERT_FALSE(contiguous(clusterChain(image, fragment->start)));
    Outcome o = reorganiseImage(image, copyTo(p.targetFormat));
    ASSERT_TRUE(o.reorganised) << "fault " << int(o.fault);
    ASSERT_TRUE(o.fits);
    EXPECT_EQ(check(o.targets[0], p.targetFormat), "");
    for (const FatEntry& e : fatTree(o.targets[0]))
        EXPECT_TRUE(contiguous(clusterChain(o.targets[0], e.start))) << e.path;
}

std::vector<FormatPair> allPairs() {
    std::vector<FormatPair> v;
    for (const StandardFormat& s : StandardFormats)
        for (const StandardFormat& t : StandardFormats)
            v.push_back({s.kilobytes, t.code});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Table, FormatPairs, ::testing::ValuesIn(allPairs()),
                         [](const ::testing::TestParamInfo<FormatPair>& info) {
                             return std::to_string(info.param.sourceKilobytes) + "KTo" +
                                    std::to_string(
                                        standardFormat(info.param.targetFormat).kilobytes) +
                                    "K";
                         });

// The store in a temporary file instead of extended memory, and a diskette target whose write
// pass swaps the buffers: the same target.
TEST_F(Reorganise, TheStoreInATemporaryFileAndADisketteTargetGiveTheSameTarget) {
    buildRichDisk(disk, 2880);
    ASSERT_EQ(disk.log, "");
    std::vector<uint8_t> image = source();
    Outcome inMemory = reorganiseImage(image, copyTo(Format1200K));
    ASSERT_TRUE(inMemory.fits);

    machinePowerOff();
    XmsAvailable = false; // the program's state of the first run
    XmsKilobytes = 0;
    Machine = MachineConfig();
    Machine.xmsKilobytes = 0;
    std::string c = dir + "/c";
    std::filesystem::create_directory(c);
    Machine.mounts.push_back({'C', c});
    ASSERT_TRUE(machinePowerOn()) << machineError();
    Outcome inFile = reorganiseImage(image, copyTo(Format1200K, true));
    ASSERT_TRUE(inFile.fits);
    EXPECT_TRUE(TempFileInUse);
    EXPECT_EQ(inFile.targets[0], inMemory.targets[0]);
    EXPECT_EQ(check(inFile.targets[0], Format1200K), "");
}

// Several targets from one read: each write pass loads the list from the store again, even
// when the work area was used for something else in between.
TEST_F(Reorganise, EveryTargetOfAMultipleCopyIsTheSame) {
    buildRichDisk(disk, 1440);
    ASSERT_EQ(disk.log, "");
    Outcome o = reorganiseImage(source(), copyTo(Format720K, true, 3));
    ASSERT_EQ(o.targets.size(), 3u);
    EXPECT_EQ(o.targets[1], o.targets[0]);
    EXPECT_EQ(o.targets[2], o.targets[0]);
    EXPECT_EQ(check(o.targets[2], Format720K), "");
}

// The same format as the source with a root directory of 512 entries: the parameter block's
// root entries keep their high byte, which is right only because it is the source's own.
TEST_F(Reorganise, AsTheSourceKeepsARootDirectoryOf512Entries) {
    ASSERT_TRUE(disk.format(2880, "BIGROOT", {"-r", "32"}));
    for (int i = 0; i < 300; i++)
        disk.put("F" + std::to_string(i) + ".TXT", size_t(i % 7) * 300);
    ASSERT_EQ(disk.log, "");
    Outcome o = reorganiseImage(source(), copyTo(FormatAsSource));
    ASSERT_TRUE(o.fits) << int(o.fault);
    EXPECT_EQ(word(o.targets[0], BootRootEntries), 512);
    EXPECT_EQ(check(o.targets[0], 0), "");
}

// --- what does not fit, and what cannot be written --------------------------------------------

// Many one-sector files fit a 720 KB disk by their bytes but not in its 2-sector clusters.
TEST_F(Reorganise, FilesThatNeedMoreTargetClustersThanThereAreEndWithMessage36) {
    ASSERT_TRUE(disk.format(1440));
    for (int d = 0; d < 8; d++) {
        disk.makeDirectory("D" + std::to_string(d));
        for (int i = 0; i < 90; i++)
            disk.put("D" + std::to_string(d) + "/F" + std::to_string(i), 400);
    }
    ASSERT_EQ(disk.log, "");
    Outcome o = reorganiseImage(source(), copyTo(Format720K));
    ASSERT_TRUE(o.reorganised);
    EXPECT_FALSE(o.fits);
    EXPECT_EQ(o.message, 36);
    EXPECT_GT(o.clusters, 713);
    EXPECT_TRUE(o.targets.empty());
}

struct Refusal {
    const char* name;
    unsigned kilobytes;
    std::vector<std::string> formatArguments;
    uint8_t targetFormat;
    int files;
    uint8_t fault;
    uint8_t message;
    bool imageTarget; // the target an image file, not a diskette
};

class Refusals : public Reorganise, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ComeBeforeTheStoreChanges) {
    const Refusal& r = GetParam();
    ASSERT_TRUE(disk.format(r.kilobytes, "", r.formatArguments));
    for (int i = 0; i < r.files; i++)
        disk.put("F" + std::to_string(i) + ".TXT", 600);
    ASSERT_EQ(disk.log, "");
    uint8_t drive = TargetDrive;
    TargetDrive = r.imageTarget ? 2 : 1;
    Outcome o = reorganiseImage(source(), copyTo(r.targetFormat));
    TargetDrive = drive;
    EXPECT_FALSE(o.reorganised);
    EXPECT_EQ(o.fault, r.fault);
    EXPECT_EQ(o.message, r.message);
    EXPECT_TRUE(o.storeAsRead);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        // 512 root entries: the patch would write E0h over the source's high byte 02h.
        Refusal{"RootEntriesOf256OrMore",
                2880,
                {"-r", "32"},
                Format1440K,
                3,
                ReorganiseFieldTooWide,
                29,
                false},
        // 4-sector clusters onto 1-sector ones: a 600-byte file would leave 2 sectors over,
        // and a list mark takes back only one.
        Refusal{"ClustersTooDifferent",
                1440,
                {"-c", "4"},
                Format1440K,
                1,
                ReorganiseClusterMismatch,
                29,
                false},
        // More live root entries than the target's root directory holds.
        Refusal{"RootDirectoryTooSmall",
                2880,
                {},
                Format360K,
                113,
                ReorganiseRootDoesNotFit,
                36,
                false},
        // 16-sector clusters on 36-sector tracks, kept as they are: the fourth file's cluster
        // would be read from sector 68 of a target cylinder on, up to sector 84, more than a
        // cylinder buffer holds.
        Refusal{"ClustersTooLargeForTheCylinderBuffer",
                2880,
                {"-c", "16"},
                FormatAsSource,
                5,
                ReorganiseLayoutUnknown,
                29,
                false},
        // 37 sectors a track kept as they are, into an image file: a cylinder's record, coded
        // in the work area, would run into the ClusterList kept there.
        Refusal{"ImageRecordsReachingTheClusterList",
                2880,
                {"-s", "37", "-c", "2"},
                FormatAsSource,
                3,
                ReorganiseLayoutUnknown,
                29,
                true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The disk of ImageRecordsReachingTheClusterList onto a diskette: no record is coded, and it
// is reorganised.
TEST_F(Reorganise, ThirtySevenSectorTracksKeptAsTheyAreGoOntoADiskette) {
    ASSERT_TRUE(disk.format(2880, "", {"-s", "37", "-c", "2"}));
    for (int i = 0; i < 3; i++)
        disk.put("F" + std::to_string(i) + ".TXT", 600);
    ASSERT_EQ(disk.log, "");
    uint8_t drive = TargetDrive;
    TargetDrive = 1;
    Outcome o = reorganiseImage(source(), copyTo(FormatAsSource));
    TargetDrive = drive;
    EXPECT_TRUE(o.reorganised) << int(o.fault);
    EXPECT_TRUE(o.fits);
}

// --- corrupt chains ---------------------------------------------------------------------------

// A small sound disk, then one fault put into it by hand.
struct Corruption {
    const char* name;
    std::function<void(std::vector<uint8_t>& image, const std::vector<FatEntry>& tree)> spoil;
    uint8_t fault;
};

void setWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

uint16_t startOf(const std::vector<FatEntry>& tree, const std::string& path) {
    std::optional<FatEntry> e = findEntry(tree, path);
    return e ? e->start : 0;
}

class CorruptChains : public Reorganise, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptChains, AreRefusedWithMessage29BeforeAnythingIsWritten) {
    const Corruption& c = GetParam();
    ASSERT_TRUE(disk.format(1440));
    disk.put("ONE.BIN", 3000); // 6 clusters
    disk.put("TWO.BIN", 2000); // 4 clusters
    disk.makeDirectory("DIR");
    disk.makeDirectory("DIR/SUB");
    disk.put("DIR/SUB/THREE.BIN", 1000);
    disk.putBytes("NOTHING.TXT", {});
    ASSERT_EQ(disk.log, "");
    std::vector<uint8_t> image = source();
    std::vector<FatEntry> tree = fatTree(image);
    c.spoil(image, tree);
    writeFile(sourcePath(), image);

    Outcome o = reorganiseImage(image, copyTo(Format720K));
    EXPECT_FALSE(o.reorganised);
    EXPECT_EQ(o.fault, c.fault);
    EXPECT_EQ(o.message, 29);
    EXPECT_EQ(o.storeMessage, 0);
    EXPECT_TRUE(o.storeAsRead);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorruptChains,
    ::testing::Values(Corruption{"ChainLoopsBack",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     auto chain = clusterChain(im, startOf(t, "ONE.BIN"));
                                     setFatEntry(im, chain[5], chain[1]);
                                 },
                                 ReorganiseChainLoops},
                      Corruption{"ClusterPointsAtItself",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     uint16_t s = startOf(t, "TWO.BIN");
                                     setFatEntry(im, s, s);
                                 },
                                 ReorganiseChainLoops},
                      Corruption{"DirectoryChainLoops",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     uint16_t s = startOf(t, "DIR/SUB");
                                     setFatEntry(im, s, s);
                                 },
                                 ReorganiseChainLoops},
                      Corruption{"ChainRunsIntoAFreeCluster",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     auto chain = clusterChain(im, startOf(t, "ONE.BIN"));
                                     setFatEntry(im, chain[2], 0x0A00);
                                 },
                                 ReorganiseChainLeavesDisk},
                      Corruption{"ChainBeyondTheHighestCluster",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     auto chain = clusterChain(im, startOf(t, "ONE.BIN"));
                                     setFatEntry(im, chain[2],
                                                 2849); // the disk's clusters end at 2848
                                 },
                                 ReorganiseChainLeavesDisk},
                      Corruption{"ChainIntoABadCluster",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     auto chain = clusterChain(im, startOf(t, "TWO.BIN"));
                                     setFatEntry(im, chain[1], 0x0FF7);
                                 },
                                 ReorganiseChainLeavesDisk},
                      Corruption{"StartBeyondTheDisk",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     setWord(im, findEntry(t, "TWO.BIN")->offset + 0x1A, 0x0F00);
                                 },
                                 ReorganiseChainLeavesDisk},
                      Corruption{"DirectoryStartsAtZero",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     setWord(im, findEntry(t, "DIR/SUB")->offset + 0x1A, 0);
                                 },
                                 ReorganiseChainLeavesDisk},
                      Corruption{"CrossLinkedFiles",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     auto one = clusterChain(im, startOf(t, "ONE.BIN"));
                                     auto two = clusterChain(im, startOf(t, "TWO.BIN"));
                                     setFatEntry(im, two[1],
                                                 one[4]); // TWO.BIN runs on into ONE.BIN's tail
                                 },
                                 ReorganiseCrossLinked},
                      Corruption{"DirectoryEntryPointsAtItsAncestor",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     // THREE.BIN becomes a directory that is DIR again: the walk
                                     // would never end.
                                     size_t at = findEntry(t, "DIR/SUB/THREE.BIN")->offset;
                                     im[at + 0x0B] = 0x10;
                                     setWord(im, at + 0x1A, startOf(t, "DIR"));
                                 },
                                 ReorganiseCrossLinked},
                      Corruption{"StartZeroWithASize",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     setWord(im, findEntry(t, "ONE.BIN")->offset + 0x1A, 0);
                                 },
                                 ReorganiseStartZero},
                      Corruption{"ChainShorterThanTheSize",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     auto chain = clusterChain(im, startOf(t, "ONE.BIN"));
                                     setFatEntry(im, chain[3], 0x0FFF);
                                 },
                                 ReorganiseSizeMismatch},
                      Corruption{"ChainLongerThanTheSize",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     setWord(im, findEntry(t, "ONE.BIN")->offset + 0x1C, 1000);
                                 },
                                 ReorganiseSizeMismatch},
                      Corruption{"SubdirectoryWithoutDotEntries",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     FatLayout l = fatLayout(im);
                                     size_t at =
                                         (l.firstDataSector + startOf(t, "DIR/SUB") - 2) * 512;
                                     memcpy(im.data() + at, "NOTADOT    ", 11);
                                 },
                                 ReorganiseNotADirectory},
                      // A "." or ".." entry the walk would leave pointing at its source cluster,
                      // someone else's on the target (found by fuzzing).
                      Corruption{"DotEntriesInTheRoot",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     size_t at = findEntry(t, "NOTHING.TXT")->offset;
                                     memcpy(im.data() + at, ".          ", 11);
                                     im[at + 0x0B] = 0x10;
                                     setWord(im, at + 0x1A, startOf(t, "DIR/SUB"));
                                 },
                                 ReorganiseStrayDotEntry},
                      Corruption{"DotDotEntryAmongASubdirectorysFiles",
                                 [](std::vector<uint8_t>& im, const std::vector<FatEntry>& t) {
                                     size_t at = findEntry(t, "DIR/SUB/THREE.BIN")->offset;
                                     memcpy(im.data() + at, "..         ", 11);
                                     im[at + 0x0B] = 0x10;
                                 },
                                 ReorganiseStrayDotEntry}),
    [](const ::testing::TestParamInfo<Corruption>& info) { return std::string(info.param.name); });

// An empty file whose entry still names a cluster (another file's here): the target's entry
// starts at cluster 0, as DOS leaves an emptied file, instead of pointing into a cluster that
// is someone else's on the target.
TEST_F(Reorganise, AnEmptyFileOwnsNoClusterOnTheTarget) {
    ASSERT_TRUE(disk.format(1440));
    disk.put("DATA.BIN", 3000);
    disk.putBytes("EMPTY.TXT", {});
    ASSERT_EQ(disk.log, "");
    std::vector<uint8_t> image = source();
    std::vector<FatEntry> tree = fatTree(image);
    setWord(image, findEntry(tree, "EMPTY.TXT")->offset + 0x1A,
            uint16_t(startOf(tree, "DATA.BIN") + 2));
    writeFile(sourcePath(), image);
    Outcome o = reorganiseImage(image, copyTo(Format720K));
    ASSERT_TRUE(o.fits);
    EXPECT_EQ(startOf(fatTree(o.targets[0]), "EMPTY.TXT"), 0);
    EXPECT_EQ(check(o.targets[0], Format720K), "");
}

// A source without a used cluster whose clusters are larger than a cylinder: cluster 2 alone
// reaches from cylinder 0 to cylinder 2, and only cylinder 0 is read. The new system area and
// the ClusterList go behind the source's system area, inside the store the analysis asked for,
// rather than behind that unused cluster and past the store's end (found by fuzzing).
TEST_F(Reorganise, AnEmptySourceWithClustersLargerThanACylinderFitsItsStore) {
    ASSERT_TRUE(disk.format(360, "", {"-c", "32"}));
    disk.put("GONE.TXT", 700);
    disk.remove("GONE.TXT");
    ASSERT_EQ(disk.log, "");
    Outcome o = reorganiseImage(source(), copyTo(Format360K));
    ASSERT_TRUE(o.reorganised) << "fault " << int(o.fault) << " message " << int(o.message);
    EXPECT_EQ(o.storeMessage, 0);
    ASSERT_TRUE(o.fits);
    EXPECT_EQ(o.list, (std::vector<uint16_t>{0x0000, 0xFFFF}));
    ASSERT_EQ(o.targets.size(), 1u);
    EXPECT_EQ(check(o.targets[0], Format360K), "");
}

} // namespace

namespace {

// A plan that left out a cylinder holding a cluster (the read pass never stored it) would copy
// whatever the store holds in its place: refused as well.
TEST_F(Reorganise, AClusterTheReadPassDidNotStoreIsRefused) {
    ASSERT_TRUE(disk.format(1440));
    disk.put("BIG.BIN", 40000); // clusters 2-80: cylinders 0-3
    ASSERT_EQ(disk.log, "");
    Copy copy = copyTo(Format1440K);
    copy.afterAnalysis = [] {
        ASSERT_EQ(Plan.copyMap[2], 1);
        Plan.copyMap[2] = 0;
    };
    Outcome o = reorganiseImage(source(), copy);
    EXPECT_FALSE(o.reorganised);
    EXPECT_EQ(o.fault, ReorganiseClusterNotStored);
    EXPECT_EQ(o.message, 29);
}

} // namespace

namespace {

// Parameter blocks the reorganisation cannot rewrite truly: a high byte the patch would keep
// under a new low byte, or a layout other than one reserved sector and two FATs.
struct BootPatch {
    const char* name;
    uint16_t offset;
    uint8_t value;
    uint8_t fault;
};

class BootPatches : public Reorganise, public ::testing::WithParamInterface<BootPatch> {};

TEST_P(BootPatches, AreRefusedWithMessage29) {
    const BootPatch& p = GetParam();
    ASSERT_TRUE(disk.format(1440));
    disk.put("FILE.BIN", 3000);
    ASSERT_EQ(disk.log, "");
    std::vector<uint8_t> image = source();
    image[p.offset] = p.value;
    Outcome o = reorganiseImage(image, copyTo(Format720K));
    EXPECT_FALSE(o.reorganised);
    EXPECT_EQ(o.fault, p.fault);
    EXPECT_EQ(o.message, 29);
    EXPECT_TRUE(o.storeAsRead);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BootPatches,
    ::testing::Values(
        // 18 + 256 sectors per track: byte 18h alone would say 9 on the target
        BootPatch{"SectorsPerTrackOf256OrMore", BootSectorsPerTrack + 1, 1, ReorganiseFieldTooWide},
        BootPatch{"FatOf256SectorsOrMore", BootSectorsPerFat + 1, 1, ReorganiseLayoutUnknown},
        BootPatch{"OneFat", BootFatCount, 1, ReorganiseLayoutUnknown},
        BootPatch{"TwoReservedSectors", BootReservedSectors, 2, ReorganiseLayoutUnknown},
        BootPatch{"SectorsOf1024Bytes", BootBytesPerSector + 1, 4, ReorganiseLayoutUnknown},
        // 225 root entries: DOS gives them 15 sectors, the shifts 14 (found by fuzzing)
        BootPatch{"RootEntriesThatDoNotFillTheirSectors", BootRootEntries, 225,
                  ReorganiseLayoutUnknown}),
    [](const ::testing::TestParamInfo<BootPatch>& info) { return std::string(info.param.name); });

} // namespace
