// The source analysis on the virtual PC, diskettes and image files: the geometry and layout it
// finds, the copy plan and the store it asks for, the label and serial, the refusals, the
// PCBACKUP control cylinder, the series of image files; and the numbered names.
#include "tests/disk/disk_fixture.h"

namespace diskt {
namespace {

// An image file of the disk: the header with every cylinder present, records compressed where
// that is shorter.
Bytes imageFileOf(const Bytes& disk, const Fat12& f, uint8_t firstEntry = 1) {
    Bytes file(86, 0);
    for (int c = 0; c < 85; c++)
        file[c] = 1;
    file[85] = ImageLengthWords;
    size_t n = size_t(2) * trackSectors(f) * 512;
    for (int c = 0; c < f.cylinders; c++) {
        Bytes in(disk.begin() + long(c * n), disk.begin() + long((c + 1) * n));
        in.push_back(0);
        Bytes out(n + 2);
        bool compressed = false;
        uint16_t l = encodeCylinder(in.data(), uint16_t(n), out.data(), compressed);
        file[c] = compressed ? 2 : 1;
        file.push_back(uint8_t(l));
        file.push_back(uint8_t(l >> 8));
        if (compressed)
            file.insert(file.end(), out.begin(), out.begin() + l);
        else
            file.insert(file.end(), in.begin(), in.end() - 1);
    }
    if (firstEntry != 1) file[40] = firstEntry;
    return file;
}

// The last analysis's plan.
SourcePlan Plan;

// The planned cylinders of the disk, as ranges.
std::string planOf(int cylinders = SourceCylinders) {
    std::string s;
    int c = 0;
    while (c < cylinders) {
        if (Plan.copyMap[c] == 0) {
            c++;
            continue;
        }
        int from = c;
        while (c + 1 < cylinders && Plan.copyMap[c + 1] != 0)
            c++;
        if (!s.empty()) s += ",";
        s += from == c ? std::to_string(c) : std::to_string(from) + "-" + std::to_string(c);
        c++;
    }
    return s;
}

struct Options {
    bool used = false, reorganise = false;
    uint8_t formatCode = FormatAsSource;
    uint8_t layout = LayoutPlain;
};

struct Result {
    bool ok = false;
    std::vector<uint8_t> boxes;
    int sectors = -1, cylinders = -1, trackBytes = -1, firstData = -1, highest = -1;
    int64_t bytesNeeded = -1;
    std::string plan, label;
    int layout = -1, nominalSectors = -1, nominalLast = -1;
    int targetSectors = -1, targetCylinders = -1;
};

struct Analysis : DiskMachine {
    Result analyse(const Fat12& f, DriveKind kind, bool asImage, const Bytes& disk,
                   const Options& o) {
        if (asImage) {
            writeHostFile(host("SRC.IMG"), imageFileOf(disk, f));
            powerOn(kind);
        } else {
            powerOn(kind, disketteOf(disk, f));
        }
        Result r;
        run([&] {
            UsedCylindersOnly = o.used;
            ReorganiseFiles = o.reorganise;
            FormatCode = o.formatCode;
            LayoutVariant = o.layout;
            CopiesThisCommand = 0;
            if (asImage) {
                SourceDrive = 2;
                setLp(SourceImageTemplate, "C:\\SRC.IMG");
            } else {
                promptedSource(0);
            }
            r.ok = analyseSource(Plan);
            r.boxes = Boxes;
            if (!r.ok) return;
            r.sectors = SourceSectors;
            r.cylinders = SourceCylinders;
            r.trackBytes = Plan.sourceTrackBytes;
            r.firstData = SourceFirstDataSector;
            r.highest = Plan.highestCluster == 0 ? -1 : Plan.highestCluster;
            r.bytesNeeded = Plan.bytesNeeded;
            r.plan = planOf();
            r.label = str(Plan.volumeLabel);
            r.layout = LayoutVariant;
            r.nominalSectors = nominalSectorsPerTrack;
            r.nominalLast = nominalLastCylinder;
            r.targetSectors = TargetSectors;
            r.targetCylinders = TargetCylinders;
        });
        return r;
    }
};

struct Case {
    const char* what;
    const Fat12* format;
    DriveKind drive;
    bool image;
    std::function<void(Bytes&, const Fat12&)> change;
    Options options;
    // what comes out: a refusal's message, or the results
    uint8_t message = 0;
    int sectors = 0, cylinders = 0, trackBytes = 0, firstData = 0, highest = 0;
    int64_t bytesNeeded = 0;
    const char* plan = "";
    const char* label = "";
};

void none(Bytes&, const Fat12&) {}

// A 2.88 MB disk with clusters of 16 sectors: they do not divide a cylinder of 72.
const Fat12 F2880Clusters16 = {36, 80, 0xF0, 16, 2, 240, 1000, 300, 0x53};

TEST_F(Analysis, EdgeCases) {
    const Options used = {.used = true};
    const Case cases[] = {
        {"a 1.44 MB diskette",
         &F1440,
         Drive1440K,
         false,
         none,
         {},
         0,
         18,
         80,
         9216,
         33,
         -1,
         1474560,
         "0-79",
         ""},
        {"the same from an image file",
         &F1440,
         Drive1440K,
         true,
         none,
         {},
         0,
         18,
         80,
         9216,
         33,
         -1,
         1474560,
         "0-79",
         ""},
        {"an empty 1.44 MB diskette, used cylinders only", &F1440, Drive1440K, false, none, used, 0,
         18, 80, 9216, 33, 2848, 18432, "0", ""},
        {"a used odd cluster with a free one behind it", &F1440, Drive1440K, false,
         [](Bytes& b, const Fat12& f) {
             setFatEntry(b, f, 1001, 0xFFF); // sector 33 + 999 = 1032: cylinder 28
             setFatEntry(b, f, 2, 0xFFF);    // cylinder 0
             setFatEntry(b, f, 2848, 0xFF7); // a bad cluster is not free: the last cylinder
         },
         used, 0, 18, 80, 9216, 33, 2848, 3 * 18432, "0,28,79", ""},
        {"a used even cluster from an image file", &F720, Drive720K, true,
         [](Bytes& b, const Fat12& f) { setFatEntry(b, f, 400, 0x123); }, used, 0, 9, 80, 4608, 14,
         714, 2 * 9216, "0,45", ""},
        {"a used cluster that begins on one cylinder and ends on the next", &F2880Clusters16,
         Drive2880K, true,
         [](Bytes& b, const Fat12& f) { setFatEntry(b, f, 5, 0xFFF); }, // sectors 68-83
         used, 0, 36, 80, 18432, 20, 359, 2 * 36864, "0-1", ""},
        {"a 720 KB PCBACKUP diskette",
         &F720PcBackup,
         Drive720K,
         false,
         none,
         {.layout = LayoutPcBackup},
         0,
         10,
         80,
         5120,
         14,
         -1,
         80 * 10240,
         "0-79",
         ""},
        {"a deleted label entry, then the live one",
         &F1440,
         Drive1440K,
         false,
         [](Bytes& b, const Fat12& f) {
             setRootEntry(b, f, 0, "\xE5OLDLABEL  ", 0x08);
             setRootEntry(b, f, 1, "README  TXT", 0x20, 2, 10);
             setRootEntry(b, f, 2, "MY DISK    ", 0x08);
             setRootEntry(b, f, 3, "SECOND     ", 0x08);
         },
         {},
         0,
         18,
         80,
         9216,
         33,
         -1,
         1474560,
         "0-79",
         "MY DISK"},
        {"a label entry behind an end mark is found",
         &F720,
         Drive720K,
         false,
         [](Bytes& b, const Fat12& f) { setRootEntry(b, f, 5, "LATE       ", 0x28); },
         {},
         0,
         9,
         80,
         4608,
         14,
         -1,
         737280,
         "0-79",
         "LATE"},
        {"a 360 KB diskette",
         &F360,
         Drive360K,
         false,
         none,
         {},
         0,
         9,
         40,
         4608,
         12,
         -1,
         368640,
         "0-39",
         ""},
        {"a 2.88 MB image",
         &F2880,
         Drive2880K,
         true,
         none,
         {},
         0,
         36,
         80,
         18432,
         34,
         -1,
         2949120,
         "0-79",
         ""},
        // refusals
        {"media byte FAh",
         &F1440,
         Drive1440K,
         false,
         [](Bytes& b, const Fat12&) { b[0x15] = 0xFA; },
         {},
         29},
        {"media byte EFh",
         &F1440,
         Drive1440K,
         true,
         [](Bytes& b, const Fat12&) { b[0x15] = 0xEF; },
         {},
         29},
        {"no sectors per track",
         &F1440,
         Drive1440K,
         true,
         [](Bytes& b, const Fat12&) { b[0x18] = 0; },
         {},
         29},
        {"41 sectors per track",
         &F1440,
         Drive1440K,
         true,
         [](Bytes& b, const Fat12&) { b[0x18] = 41; },
         {},
         29},
        {"more than 85 cylinders",
         &F1440,
         Drive1440K,
         false,
         [](Bytes& b, const Fat12&) { b[0x13] = 0x40, b[0x14] = 0x0C; },
         {},
         29}, // 3136: 87
        {"a root directory beyond cylinder 0, for the used-tracks plan",
         &F720,
         Drive720K,
         false,
         [](Bytes& b, const Fat12&) { b[0x11] = 0x00, b[0x12] = 0x02; },
         used,
         29}, // 512 entries
        {"a root directory beyond cylinder 0 in a whole copy",
         &F720,
         Drive720K,
         false,
         [](Bytes& b, const Fat12&) {
             b[0x11] = 0x00, b[0x12] = 0x02;
             std::fill(b.begin() + 7 * 512, b.begin() + 18 * 512, 0); // its entries, all free
         },
         {},
         0,
         9,
         80,
         4608,
         39,
         -1,
         737280,
         "0-79",
         ""},
        {"a FAT beyond cylinder 0",
         &F720,
         Drive720K,
         false,
         [](Bytes& b, const Fat12&) { b[0x16] = 16; },
         {},
         29},
        {"29 FATs: the data area would start past sector 255",
         &F2880,
         Drive2880K,
         false,
         [](Bytes& b, const Fat12&) { b[0x10] = 29; },
         used,
         29}, // 29 x 9 + 1 + 15 = 277, which wrapped to 21 in eight bits
        {"clusters of no sectors", &F1440, Drive1440K, false,
         [](Bytes& b, const Fat12&) { b[0x0D] = 0; }, used, 29},
        {"clusters of no sectors in a whole copy",
         &F1440,
         Drive1440K,
         false,
         [](Bytes& b, const Fat12&) { b[0x0D] = 0; },
         {},
         0,
         18,
         80,
         9216,
         33,
         -1,
         1474560,
         "0-79",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes disk = fatImage(*c.format);
        c.change(disk, *c.format);
        Result r = analyse(*c.format, c.drive, c.image, disk, c.options);
        TearDown();
        SetUp();
        if (c.message) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.boxes, std::vector<uint8_t>{c.message});
            continue;
        }
        ASSERT_TRUE(r.ok) << (r.boxes.empty() ? 0 : int(r.boxes[0]));
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(r.sectors, c.sectors);
        EXPECT_EQ(r.cylinders, c.cylinders);
        EXPECT_EQ(r.trackBytes, c.trackBytes);
        EXPECT_EQ(r.firstData, c.firstData);
        EXPECT_EQ(r.highest, c.highest);
        EXPECT_EQ(r.bytesNeeded, c.bytesNeeded);
        EXPECT_EQ(r.plan, c.plan);
        EXPECT_EQ(r.label, c.label);
    }
}

TEST_F(Analysis, TheNominalTargetFormatFollowsTheMediaByte) {
    struct NominalCase {
        const Fat12* format;
        DriveKind drive;
        int sectors, last;
    } cases[] = {
        {&F1440, Drive1440K, 18, 79}, {&F2880, Drive2880K, 36, 79}, {&F1200, Drive1200K, 15, 79},
        {&F720, Drive720K, 9, 79},    {&F360, Drive360K, 9, 39},
    };
    for (const NominalCase& c : cases) {
        SCOPED_TRACE(c.sectors);
        Result r = analyse(*c.format, c.drive, true, fatImage(*c.format), {});
        TearDown();
        SetUp();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.nominalSectors, c.sectors);
        EXPECT_EQ(r.nominalLast, c.last);
        EXPECT_EQ(r.layout, LayoutPlain);
    }
}

TEST_F(Analysis, AnImageWhoseTableHoldsAThreeIsRefusedBeforeItsCylinderZeroIsRead) {
    Bytes disk = fatImage(F720);
    Bytes file = imageFileOf(disk, F720, 3);
    file.resize(86); // nothing behind the header: the table alone must refuse it
    writeHostFile(host("SRC.IMG"), file);
    powerOn(Drive720K);
    run([&] {
        SourceDrive = 2;
        setLp(SourceImageTemplate, "C:\\SRC.IMG");
        CopiesThisCommand = 0;
        EXPECT_FALSE(analyseSource(Plan));
    });
    EXPECT_EQ(Boxes, std::vector<uint8_t>{29});
}

TEST_F(Analysis, AnImageWhoseCylinderZeroIsNotTheCylinderItsBootSectorDescribesIsRefused) {
    Bytes disk = fatImage(F720);
    Bytes file = imageFileOf(disk, F720);
    // Cylinder 0 is stored compressed; its code is the boot sector's bytes with the 90h at
    // offset 2 as 90h 00h. The sectors per track become 18: the record is half the cylinder.
    ASSERT_EQ(file[0], 2);
    size_t at = 86 + 2 + 0x18 + 1;
    ASSERT_EQ(file[at], 9);
    file[at] = 18;
    writeHostFile(host("SRC.IMG"), file);
    powerOn(Drive720K);
    run([&] {
        SourceDrive = 2;
        setLp(SourceImageTemplate, "C:\\SRC.IMG");
        CopiesThisCommand = 0;
        EXPECT_FALSE(analyseSource(Plan));
    });
    EXPECT_EQ(Boxes, std::vector<uint8_t>{29});
}

// The image information looks into an image file while a copy's plan stands: the file's
// analysis fills its own record and leaves the copy's geometry, layout, target format, options,
// names and open source as they were.
TEST_F(Analysis, AnImageLookedIntoLeavesTheCopysStateAsItWas) {
    Bytes disk = fatImage(F360);
    writeHostFile(host("LOOK.IMG"), imageFileOf(disk, F360));
    writeHostFile(host("SRC.IMG"), imageFileOf(fatImage(F1440), F1440));
    powerOn(Drive1440K);
    run([&] {
        SourceDrive = 2;
        setLp(SourceImageTemplate, "C:\\SRC.IMG");
        CopiesThisCommand = 0;
        UsedCylindersOnly = true;
        ReorganiseFiles = true;
        FormatCode = Format720K;
        LayoutVariant = LayoutPlain;
        ASSERT_TRUE(analyseSource(Plan));
        SourcePlan copy = Plan;
        MediaRecord params = FormatParams;
        uint8_t nominal = nominalSectorsPerTrack, advance = SectorAdvance;
        uint16_t sourceFile = SourceImageFile;

        uint16_t file = 0;
        Bytes name = lp("C:\\LOOK.IMG");
        ASSERT_TRUE(dosOpenFile(name.data(), DosReadOnly, file));
        SourcePlan look{};
        ASSERT_TRUE(analyseImageFile(file, look));
        dosCloseFile(file);
        EXPECT_EQ(look.sourceSectors, 9);
        EXPECT_EQ(look.sourceCylinders, 40);
        EXPECT_EQ(look.targetSectors, 9) << "no reorganisation for a look";
        EXPECT_EQ(look.bytesNeeded, 40u * 2 * 4608) << "every cylinder, not the used ones";

        EXPECT_EQ(SourceSectors, 18);
        EXPECT_EQ(SourceCylinders, 80);
        EXPECT_EQ(TargetSectors, copy.targetSectors);
        EXPECT_EQ(TargetCylinders, copy.targetCylinders);
        EXPECT_EQ(SourceFirstDataSector, copy.sourceFirstDataSector);
        EXPECT_EQ(TargetSystemSectors, copy.targetSystemSectors);
        EXPECT_EQ(FormatParams.mediaByte, params.mediaByte);
        EXPECT_EQ(FormatParams.rootEntries, params.rootEntries);
        EXPECT_EQ(nominalSectorsPerTrack, nominal);
        EXPECT_EQ(SectorAdvance, advance);
        EXPECT_EQ(LayoutVariant, LayoutPlain);
        EXPECT_TRUE(ReorganiseFiles);
        EXPECT_TRUE(UsedCylindersOnly);
        EXPECT_EQ(str(SourceImageName), "C:\\SRC.IMG");
        EXPECT_TRUE(SourceImageOpen);
        EXPECT_EQ(SourceImageFile, sourceFile);
        EXPECT_EQ(memcmp(Plan.copyMap, copy.copyMap, sizeof copy.copyMap), 0);
        EXPECT_EQ(Plan.bytesNeeded, copy.bytesNeeded);
    });
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Analysis, ASeriesOpensTheNumberedFileAndEndsSilentlyAtTheFirstMissingOne) {
    Bytes disk = fatImage(F360);
    for (int i = 1; i <= 3; i++)
        writeHostFile(host("DISK0" + std::to_string(i) + ".IMG"), imageFileOf(disk, F360));
    powerOn(Drive360K);
    run([&] {
        SourceDrive = 2;
        setLp(SourceImageTemplate, "C:\\DISK??.IMG/1");
        CopiesThisCommand = 0;
        SourceSeriesNumber = 0;
        EXPECT_TRUE(analyseSource(Plan));
        EXPECT_EQ(str(SourceImageName), "C:\\DISK01.IMG");
        EXPECT_EQ(SourceSeriesNumber, 1u);
        for (uint32_t n = 2; n <= 3; n++) {
            CopiesThisCommand = uint16_t(n - 1);
            SourceSeriesNumber = n;
            EXPECT_TRUE(analyseSource(Plan));
            EXPECT_EQ(str(SourceImageName), "C:\\DISK0" + std::to_string(n) + ".IMG");
        }
        CopiesThisCommand = 3;
        SourceSeriesNumber = 4;
        EXPECT_FALSE(analyseSource(Plan));
        EXPECT_TRUE(Boxes.empty());
        // the first file of a command missing: said so
        CopiesThisCommand = 0;
        setLp(SourceImageTemplate, "C:\\SET??.IMG/7");
        EXPECT_FALSE(analyseSource(Plan));
        EXPECT_EQ(str(SourceImageName), "C:\\SET07.IMG");
    });
    EXPECT_EQ(Boxes, std::vector<uint8_t>{28});
}

TEST_F(Analysis, APcBackupControlCylinderCutsThePlanAndSwitchesReorganisingAndSkewOff) {
    Bytes disk = fatImage(F720PcBackup);
    disk[0x1E7] = 50; // the control cylinder
    size_t cylinder = 2 * 10 * 512;
    disk[50 * cylinder + 7] = 2 * 9; // 9 cylinders of data behind it: the last copied is 59
    powerOn(Drive720K, disketteOf(disk, F720PcBackup));
    run([&] {
        promptedSource(0);
        LayoutVariant = LayoutPcBackup;
        ReorganiseFiles = SkewedFormat = UsedCylindersOnly = true;
        ASSERT_TRUE(analyseSource(Plan)) << (Boxes.empty() ? 0 : int(Boxes[0]));
        EXPECT_EQ(planOf(), "0-59");
        EXPECT_EQ(Plan.bytesNeeded, 60u * 2 * 5120);
        EXPECT_FALSE(ReorganiseFiles);
        EXPECT_FALSE(SkewedFormat);
        EXPECT_EQ(LayoutVariant, LayoutPcBackup);
        // cylinder 0 is back in the transfer buffer, the head on cylinder 0
        EXPECT_EQ(memcmp(pcMemory(TransferBuffer, 0), disk.data(), cylinder), 0);
    });
    EXPECT_TRUE(Boxes.empty());
    ASSERT_TRUE(DriveDiskette[0]);
}

// The reorganisation knows only the sectors DOS counts, not the PCBACKUP layout's extra one: a
// PCBACKUP disk copied as one is never reorganised, with a control cylinder or without (or
// from an image file), and its target keeps the source's format whatever format was chosen.
TEST_F(Analysis, APcBackupDiskIsNotReorganisedAndKeepsItsOwnFormat) {
    for (bool image : {true, false}) {
        SCOPED_TRACE(image ? "image file" : "diskette with a control cylinder");
        Bytes disk = fatImage(F720PcBackup);
        if (image) {
            writeHostFile(host("SRC.IMG"), imageFileOf(disk, F720PcBackup));
            powerOn(Drive720K);
        } else {
            disk[0x1E7] = 50;
            disk[50 * 2 * 10 * 512 + 7] = 2 * 9;
            powerOn(Drive720K, disketteOf(disk, F720PcBackup));
        }
        run([&] {
            CopiesThisCommand = 0;
            if (image) {
                SourceDrive = 2;
                setLp(SourceImageTemplate, "C:\\SRC.IMG");
            } else {
                promptedSource(0);
            }
            LayoutVariant = LayoutPcBackup;
            ReorganiseFiles = UsedCylindersOnly = true;
            FormatCode = Format1440K;
            ASSERT_TRUE(analyseSource(Plan)) << (Boxes.empty() ? 0 : int(Boxes[0]));
            EXPECT_FALSE(ReorganiseFiles);
            EXPECT_EQ(TargetSectors, 10);
            EXPECT_EQ(TargetCylinders, 80);
            EXPECT_EQ(FormatParams.mediaByte, 0xF9);
            EXPECT_EQ(FormatParams.sectorsPerCluster, 2);
            EXPECT_EQ(FormatParams.sectorsPerFat, 3);
            EXPECT_EQ(FormatParams.rootEntries, 112);
            // the whole disk, or up to the control cylinder's count, without a saved list
            EXPECT_EQ(planOf(), image ? "0-79" : "0-59");
            EXPECT_EQ(Plan.bytesNeeded, (image ? 80u : 60u) * 2 * 5120);
        });
        EXPECT_TRUE(Boxes.empty());
        TearDown();
        SetUp();
    }
}

TEST_F(Analysis, APcBackupDiskCopiedAsAPlainOneIsFoundAsPcBackup) {
    Bytes disk = fatImage(F720PcBackup);
    powerOn(Drive720K, disketteOf(disk, F720PcBackup));
    run([&] {
        promptedSource(0);
        LayoutVariant = LayoutPlain;
        ASSERT_TRUE(analyseSource(Plan));
        EXPECT_EQ(Plan.selectedLayout, LayoutPlain);
        EXPECT_EQ(LayoutVariant, LayoutPcBackup); // the copy refuses the mismatch (message 38)
    });
}

TEST_F(Analysis, ReorganisedDataThatDoNotFitTheTargetFormatAreRefused) {
    struct FitCase {
        const char* what;
        int clusters, rootFiles;
        uint8_t message;
    } cases[] = {
        {"fits", 100, 3, 0},
        {"more data than 720 KB hold", 1430, 1, 36}, // 1430 x 512 > (1440 - 14) x 512
        {"more root entries than 720 KB take", 10, 113, 36},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes disk = fatImage(F1440);
        for (int k = 2; k < 2 + c.clusters; k++)
            setFatEntry(disk, F1440, uint16_t(k), 0xFFF);
        for (int i = 0; i < c.rootFiles; i++) {
            char name[32];
            snprintf(name, sizeof name, "FILE%04dTXT", i % 10000);
            setRootEntry(disk, F1440, i, name, 0x20, 2, 1);
        }
        powerOn(Drive1440K, disketteOf(disk, F1440));
        bool ok = false;
        uint32_t needed = 0;
        run([&] {
            promptedSource(0);
            UsedCylindersOnly = ReorganiseFiles = true;
            FormatCode = Format720K;
            LayoutVariant = LayoutPlain;
            ok = analyseSource(Plan);
            needed = Plan.bytesNeeded;
            if (ok) {
                EXPECT_EQ(TargetSectors, 9);
                EXPECT_EQ(TargetCylinders, 80);
                EXPECT_EQ(TargetSystemSectors, 14);
                EXPECT_EQ(FormatParams.mediaByte, 0xF9);
            }
        });
        ReorganiseFiles = false;
        if (c.message) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(Boxes, std::vector<uint8_t>{c.message});
        } else {
            EXPECT_TRUE(ok);
            // cylinders 0-3 hold the 100 clusters; the saved ClusterList comes on top
            EXPECT_EQ(needed, 4u * 18432 + 16896);
        }
        TearDown();
        SetUp();
    }
}

// A 2.88 MB diskette laid out with a root of 512 entries, 300 of them used: more than the 240
// a standard 2.88 MB root takes, however many a byte could count.
TEST_F(Analysis, MoreUsedRootEntriesThanAByteCountsAreStillTooMany) {
    Fat12 bigRoot = F2880;
    bigRoot.rootEntries = 512;
    Bytes disk = fatImage(bigRoot);
    for (int k = 2; k < 12; k++)
        setFatEntry(disk, bigRoot, uint16_t(k), 0xFFF);
    for (int i = 0; i < 300; i++) {
        char name[32];
        snprintf(name, sizeof name, "FILE%04dTXT", i);
        setRootEntry(disk, bigRoot, i, name, 0x20, 2, 1);
    }
    powerOn(Drive2880K, disketteOf(disk, bigRoot));
    bool ok = true;
    run([&] {
        promptedSource(0);
        UsedCylindersOnly = ReorganiseFiles = true;
        FormatCode = Format2880K;
        LayoutVariant = LayoutPlain;
        ok = analyseSource(Plan);
    });
    ReorganiseFiles = false;
    EXPECT_FALSE(ok);
    EXPECT_EQ(Boxes, std::vector<uint8_t>{36});
}

// On a 1.44 MB PCBACKUP diskette the root directory lies on side 1, behind side 0's extra
// sector: a label in the root's last sector is found where DOS has it.
TEST_F(Analysis, APcBackupDisksRootIsReadWhereDosHasIt) {
    Fat12 f = F1440;
    f.pcBackup = true;
    f.gap = 0x26;
    Bytes disk = fatImage(f);
    // DOS's sector 32, the root's last, is side 1's sector 15, the track's 34th sector
    setRootEntry(disk, f, 13 * 16 + 15, "LATE LABEL ", 0x08);
    ASSERT_EQ(rootEntry(disk, f, 13 * 16 + 15), disk.data() + 33 * 512 + 15 * 32);
    Result r = analyse(f, Drive1440K, false, disk, {.layout = LayoutPcBackup});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layout, LayoutPcBackup);
    EXPECT_EQ(r.sectors, 19);
    EXPECT_EQ(r.label, "LATE LABEL");
}

// A long file name's entries come before the label: their attribute 0Fh has the label bit too.
TEST_F(Analysis, TheLabelIsNotAPieceOfALongFileName) {
    Bytes disk = fatImage(F1440);
    setRootEntry(disk, F1440, 0, "\x41l\0o\0n\0g\0 \0", 0x0F);
    setRootEntry(disk, F1440, 1, "LONGNA~1TXT", 0x20, 0, 0);
    setRootEntry(disk, F1440, 2, "MY DISK    ", 0x08);
    Result r = analyse(F1440, Drive1440K, false, disk, {});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.label, "MY DISK");
}

TEST_F(Analysis, TheSerialAndTheExtendedParameterBlock) {
    Bytes disk = fatImage(F720);
    Bytes old = disk;
    old[0x26] = 0x00; // no extended block: the serial bytes are taken all the same
    for (const Bytes* d : {&disk, &old}) {
        writeHostFile(host("SRC.IMG"), imageFileOf(*d, F720));
        powerOn(Drive720K);
        run([&] {
            SourceDrive = 2;
            setLp(SourceImageTemplate, "C:\\SRC.IMG");
            CopiesThisCommand = 0;
            ASSERT_TRUE(analyseSource(Plan));
            EXPECT_EQ(Plan.volumeSerial, 0x1234ABCDu);
            EXPECT_EQ(Plan.hasExtendedBpb, d == &disk);
            showPlanOnPanel(0, Plan);
            EXPECT_EQ(DiskShown[0].serialShown, d == &disk);
            EXPECT_EQ(DiskShown[0].serial, 0x1234ABCDu);
        });
        TearDown();
        SetUp();
    }
}

// --- numbered names --------------------------------------------------------------------------

TEST(NameTemplates, TheExamplesAndTheEdges) {
    struct TemplateCase {
        const char* name;
        uint32_t start;
        uint32_t number;
        const char* filled;
    } cases[] = {
        {"A:\\SET??.IMG/5", 5, 5, "A:\\SET05.IMG"},
        {"A:\\SET??.IMG/5", 5, 123, "A:\\SET23.IMG"},
        {"DISK?.IMG", 1, 7, "DISK7.IMG"},
        {"C:\\DISK??.IMG/1", 1, 1, "C:\\DISK01.IMG"},
        {"C:\\IMG\\DISK??.IMG/1", 1, 4, "C:\\IMG\\DISK04.IMG"},
        {"NO\\MARKS.IMG", 1, 9, "NO\\MARKS.IMG"},
        {"A?B?C.IMG/10", 10, 10, "A1B0C.IMG"},
        {"X???.IMG/", 1, 42, "X042.IMG"}, // nothing after the "/"
        {"X??.IMG/1a", 1, 3, "X03.IMG"},  // the digits right after it count
        {"X??.IMG/4294967295", 4294967295u, 4294967295u, "X95.IMG"},
        {"X??.IMG/4294967296", 1, 1, "X01.IMG"}, // does not fit: 1
        {"/7A??X/3", 3, 3, "/7A03X"},            // the last "/" wins and cuts
        {"?", 1, 0, "0"},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes name = lp(c.name);
        EXPECT_EQ(nameTemplateStart(name.data()), c.start);
        EXPECT_EQ(hasTemplateMarks(name.data()),
                  std::string(c.name).find('?') != std::string::npos);
        fillNameTemplate(name.data(), c.number);
        EXPECT_EQ(str(name.data()), c.filled);
    }
}

TEST(SerialText, EightHexDigitsWithADash) {
    uint8_t text[10];
    serialText(0x1234ABCD, text);
    EXPECT_EQ(str(text), "1234-ABCD");
    serialText(0, text);
    EXPECT_EQ(str(text), "0000-0000");
    serialText(0xFFFFFFFF, text);
    EXPECT_EQ(str(text), "FFFF-FFFF");
}

} // namespace
} // namespace diskt
