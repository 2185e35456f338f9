// DOS on a FAT12 diskette built here sector by sector: searches, reads, deletes, attributes,
// free space, absolute reads, damaged chains and the drive parameter block's access flag.
#include "tests/pc/dos/dos_test_util.h"
#include "pc/floppy/floppy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace dostest;

namespace {

// A 1.44 MB diskette: 18 sectors a track, one sector a cluster, the root at sector 19, the
// data from sector 33 on.
constexpr uint32_t RootLba = 19, DataLba = 33;
constexpr uint16_t Clusters = 2847;

struct DosFat : ::testing::Test {
    Diskette* disk = nullptr; // the drive's once it is in

    std::vector<uint8_t>& sector(uint32_t lba) {
        uint8_t c = uint8_t(lba / 36), h = uint8_t(lba / 18 % 2), r = uint8_t(lba % 18 + 1);
        return findSector(disk->tracks[c][h], c, h, r)->data;
    }
    void setFat(uint16_t n, uint16_t value) {
        for (int copy = 0; copy < 2; copy++) {
            uint32_t at = n * 3u / 2;
            std::vector<uint8_t> fat;
            for (int s = 0; s < 9; s++) {
                auto& d = sector(1 + copy * 9 + s);
                fat.insert(fat.end(), d.begin(), d.end());
            }
            if (n & 1) {
                fat[at] = uint8_t((fat[at] & 0x0F) | (value << 4));
                fat[at + 1] = uint8_t(value >> 4);
            } else {
                fat[at] = uint8_t(value);
                fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | (value >> 8));
            }
            for (int s = 0; s < 9; s++)
                std::copy(fat.begin() + s * 512, fat.begin() + (s + 1) * 512,
                          sector(1 + copy * 9 + s).begin());
        }
    }
    uint16_t fatOf(int copy, uint16_t n) {
        uint32_t at = n * 3u / 2;
        auto byte = [&](uint32_t i) { return sector(1 + copy * 9 + i / 512)[i % 512]; };
        uint16_t pair = uint16_t(byte(at) | byte(at + 1) << 8);
        return n & 1 ? pair >> 4 : pair & 0xFFF;
    }
    uint8_t* entry(uint32_t lba, int index) { return sector(lba).data() + index * 32; }
    void putEntry(uint32_t lba, int index, const char* name11, uint8_t attr, uint16_t cluster,
                  uint32_t size) {
        uint8_t* e = entry(lba, index);
        memcpy(e, name11, 11);
        e[11] = attr;
        e[22] = 0x00; // 10:00
        e[23] = 0x50;
        e[24] = uint8_t(((1993 - 1980) << 9 | 7 << 5 | 4) & 0xFF); // 1993-07-04
        e[25] = uint8_t(((1993 - 1980) << 9 | 7 << 5 | 4) >> 8);
        e[26] = uint8_t(cluster);
        e[27] = uint8_t(cluster >> 8);
        for (int i = 0; i < 4; i++)
            e[28 + i] = uint8_t(size >> (8 * i));
    }
    uint32_t clusterLba(uint16_t c) { return DataLba + c - 2; }

    void SetUp() override {
        Machine = MachineConfig();
        Machine.mounts = {{'C', "/tmp"}};
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram("");
        disk = new Diskette();
        for (uint8_t c = 0; c < 80; c++)
            for (uint8_t h = 0; h < 2; h++)
                formatStandardTrack(disk->tracks[c][h], c, h, 18, 500, 300, 0x1B);
        uint8_t* b = sector(0).data();
        b[0] = 0xEB;
        b[0x0B] = 0x00, b[0x0C] = 0x02, b[0x0D] = 1, b[0x0E] = 1, b[0x10] = 2;
        b[0x11] = 224, b[0x13] = 0x40, b[0x14] = 0x0B, b[0x15] = 0xF0, b[0x16] = 9;
        b[0x18] = 18, b[0x1A] = 2, b[0x26] = 0x29;
        b[0x27] = 0x78, b[0x28] = 0x56, b[0x29] = 0x34, b[0x2A] = 0x12;
        memcpy(b + 0x2B, "TESTDISK   FAT12   ", 19);
        b[0x1FE] = 0x55, b[0x1FF] = 0xAA;
        setFat(0, 0xFF0);
        setFat(1, 0xFFF);
        putEntry(RootLba, 0, "TESTDISK   ", 0x08, 0, 0);
        putEntry(RootLba, 1, "HELLO   TXT", 0x20, 2, 1300);
        setFat(2, 3), setFat(3, 4), setFat(4, 0xFFF);
        for (uint32_t i = 0; i < 1300; i++)
            sector(clusterLba(2 + i / 512))[i % 512] = uint8_t(i % 251);
        putEntry(RootLba, 2, "SUB        ", 0x10, 5, 0);
        setFat(5, 0xFFF);
        putEntry(clusterLba(5), 0, ".          ", 0x10, 5, 0);
        putEntry(clusterLba(5), 1, "..         ", 0x10, 0, 0);
        putEntry(clusterLba(5), 2, "INNER   DAT", 0x20, 6, 5);
        setFat(6, 0xFFF);
        memcpy(sector(clusterLba(6)).data(), "inner", 5);
        putEntry(RootLba, 3, "HID     SYS", 0x06, 0, 0);
        putEntry(RootLba, 4, "RO      TXT", 0x01, 7, 3);
        setFat(7, 0xFFF);
        putEntry(RootLba, 5, "LOOP    BIN", 0x20, 8, 0x200000); // 8 -> 9 -> 8 -> ...
        setFat(8, 9), setFat(9, 8);
        putEntry(RootLba, 6, "OUT     BIN", 0x20, 10, 1500); // 10 -> beyond the disk
        setFat(10, 0xF00);
        putEntry(RootLba, 7, "GONE    TXT", 0x20, 0, 0);
        entry(RootLba, 7)[0] = 0xE5;
        putEntry(RootLba, 8, "LOOPDIR    ", 0x10, 11, 0); // a directory whose chain loops
        setFat(11, 12), setFat(12, 11);
        for (int i = 0; i < 16; i++) {
            char n[12];
            snprintf(n, sizeof n, "F%02d        ", i);
            putEntry(clusterLba(11), i, n, 0x20, 0, 0);
            snprintf(n, sizeof n, "G%02d        ", i);
            putEntry(clusterLba(12), i, n, 0x20, 0, 0);
        }
        insert();
    }
    void insert() { ASSERT_TRUE(driveInsert(0, disk)); }
    // out and in again, as a person does it
    void reinsert() {
        ASSERT_EQ(driveEject(0), disk);
        insert();
    }
    void TearDown() override {
        delete driveEject(0);
        machinePowerOff();
    }
    uint8_t* dpbA() {
        Regs l = callAh(0x52);
        const uint8_t* lol = pcMemory(l.es, l.bx);
        return pcMemory(uint16_t(lol[2] | lol[3] << 8), uint16_t(lol[0] | lol[1] << 8));
    }
};

Regs freeSpaceA() {
    Regs r{};
    r.ah = 0x36;
    r.dl = 1;
    return call(r);
}

TEST_F(DosFat, SearchesFollowTheAttributeRules) {
    EXPECT_EQ(searchAll("A:\\*.*", 0x37),
              "HELLO.TXT:20 SUB:10 HID.SYS:06 RO.TXT:01 LOOP.BIN:20 OUT.BIN:20 LOOPDIR:10");
    EXPECT_EQ(searchAll("A:\\*.*", 0x00), "HELLO.TXT:20 RO.TXT:01 LOOP.BIN:20 OUT.BIN:20");
    EXPECT_EQ(searchAll("A:\\*.*", 0x02), "HELLO.TXT:20 RO.TXT:01 LOOP.BIN:20 OUT.BIN:20");
    EXPECT_EQ(searchAll("A:\\*.*", 0x06),
              "HELLO.TXT:20 HID.SYS:06 RO.TXT:01 LOOP.BIN:20 OUT.BIN:20");
    EXPECT_EQ(searchAll("A:\\*.*", 0x08), "TESTDISK:08");
    EXPECT_EQ(searchAll("A:\\SUB\\*.*", 0x10), ".:10 ..:10 INNER.DAT:20");
    EXPECT_EQ(searchAll("A:\\?O*.*", 0x00), "RO.TXT:01 LOOP.BIN:20");
    uint16_t e = 0;
    EXPECT_EQ(searchAll("A:\\*.EXE", 0x37, &e), "");
    EXPECT_EQ(e, 0x12);
    EXPECT_EQ(searchAll("A:\\NONE\\*.*", 0x37, &e), "");
    EXPECT_EQ(e, 3);
    // an eleven-character label shows its ninth character after a dot
    memcpy(entry(RootLba, 0), "DISKLABEL01", 11);
    EXPECT_EQ(searchAll("A:\\*.*", 0x08), "DISKLABE.L01:08");
}

TEST_F(DosFat, FilesAreReadAcrossSectorsAndClusters) {
    Regs o = callPath(0x3D, "A:\\HELLO.TXT", 0);
    ASSERT_FALSE(o.carry);
    uint16_t h = o.ax;
    EXPECT_EQ(transfer(0x3F, h, 700).ax, 700);
    EXPECT_EQ(transfer(0x3F, h, 700, BufferAt + 700).ax, 600);
    const uint8_t* b = pcMemory(Data, BufferAt);
    for (uint32_t i = 0; i < 1300; i++)
        ASSERT_EQ(b[i], i % 251) << i;
    seek(h, 0, 1000);
    EXPECT_EQ(transfer(0x3F, h, 10).ax, 10);
    EXPECT_EQ(b[0], 1000 % 251);
    EXPECT_EQ(seek(h, 2, 0).ax, 1300);
    Regs t{};
    t.ax = 0x5700;
    t.bx = h;
    t = call(t);
    EXPECT_EQ(t.cx, 0x5000);
    EXPECT_EQ(t.dx, (1993 - 1980) << 9 | 7 << 5 | 4);
    Regs c{};
    c.ah = 0x3E;
    c.bx = h;
    EXPECT_FALSE(call(c).carry);
    // a subdirectory, by a relative path from the drive's current directory
    ASSERT_FALSE(callPath(0x3B, "A:\\SUB").carry);
    o = callPath(0x3D, "A:INNER.DAT", 0);
    ASSERT_FALSE(o.carry);
    EXPECT_EQ(transfer(0x3F, o.ax, 100).ax, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 5), "inner");
}

TEST_F(DosFat, DamagedChainsEndInAnErrorAndAreLeftAlone) {
    // a file of 2 MB on a chain that runs in a circle: the read stops once it has walked as
    // many clusters as the disk has
    for (const char* name : {"A:\\LOOP.BIN", "A:\\OUT.BIN"}) {
        Regs o = callPath(0x3D, name, 0);
        ASSERT_FALSE(o.carry) << name;
        uint32_t total = 0;
        Regs r;
        for (;;) {
            r = transfer(0x3F, o.ax, 0x8000);
            if (r.carry || r.ax == 0) break;
            total += r.ax;
        }
        EXPECT_TRUE(r.carry) << name;
        EXPECT_EQ(r.ax, 0x0D) << name;
        EXPECT_LE(total, uint32_t(Clusters) * 512) << name;
        Regs d = callPath(0x41, name);
        EXPECT_EQ(d.ax, 0x0D) << name;
    }
    EXPECT_EQ(fatOf(0, 8), 9);
    EXPECT_EQ(fatOf(1, 9), 8);
    EXPECT_EQ(entry(RootLba, 5)[0], 'L');
    // a directory whose chain runs in a circle ends where it would come round again: each
    // entry once, then no more files
    uint16_t e = 0;
    std::string listed = searchAll("A:\\LOOPDIR\\*.*", 0x37, &e);
    std::string expected;
    for (char letter : {'F', 'G'})
        for (int i = 0; i < 16; i++) {
            char n[16];
            snprintf(n, sizeof n, "%s%c%02d:20", expected.empty() ? "" : " ", letter, i);
            expected += n;
        }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(e, 0x12);
    EXPECT_EQ(callPath(0x3D, "A:\\LOOPDIR\\G15", 0).carry, false);
    EXPECT_EQ(callPath(0x3D, "A:\\LOOPDIR\\H00", 0).ax, 2);
}

TEST_F(DosFat, DeleteWritesTheEntryAndBothFatsBack) {
    uint16_t before = freeSpaceA().bx;
    EXPECT_EQ(before, Clusters - 11);
    ASSERT_FALSE(callPath(0x41, "A:\\HELLO.TXT").carry);
    EXPECT_EQ(entry(RootLba, 1)[0], 0xE5);
    for (int copy = 0; copy < 2; copy++)
        for (uint16_t c = 2; c <= 4; c++)
            EXPECT_EQ(fatOf(copy, c), 0) << copy << c;
    EXPECT_EQ(fatOf(0, 5), 0xFFF);
    EXPECT_TRUE(disk->changed);
    EXPECT_EQ(freeSpaceA().bx, before + 3);
    EXPECT_EQ(callPath(0x3D, "A:\\HELLO.TXT", 0).ax, 2);
    EXPECT_EQ(callPath(0x41, "A:\\RO.TXT").ax, 5);
    EXPECT_EQ(callPath(0x41, "A:\\SUB").ax, 5);
    // a write-protected diskette keeps everything
    disk->writeProtected = true;
    EXPECT_EQ(callPath(0x41, "A:\\SUB\\INNER.DAT").ax, 0x13);
    EXPECT_EQ(entry(clusterLba(5), 2)[0], 'I');
    EXPECT_EQ(fatOf(0, 6), 0xFFF);
}

TEST_F(DosFat, AttributesAndRenamesChangeTheDirectoryEntry) {
    EXPECT_EQ(callPath(0x43, "A:\\HID.SYS", 0).cx, 0x06);
    // cleared and erased, as the browser deletes
    ASSERT_FALSE(callPath(0x43, "A:\\RO.TXT", 1, 0).carry);
    EXPECT_EQ(entry(RootLba, 4)[11], 0);
    ASSERT_FALSE(callPath(0x41, "A:\\RO.TXT").carry);
    EXPECT_EQ(callPath(0x43, "A:\\SUB", 1, 0x00).cx, 0); // a directory stays one
    EXPECT_EQ(entry(RootLba, 2)[11], 0x10);
    EXPECT_EQ(callPath(0x43, "A:\\HELLO.TXT", 1, 0x08).ax, 5);
    Regs r{};
    r.ah = 0x56;
    r.ds = Data;
    r.dx = PathAt;
    r.es = Data;
    r.di = Path2At;
    putString(PathAt, "A:\\HELLO.TXT");
    putString(Path2At, "A:\\WORLD.DOC");
    ASSERT_FALSE(call(r).carry);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry(RootLba, 1)), 11), "WORLD   DOC");
    putString(PathAt, "A:\\WORLD.DOC");
    putString(Path2At, "A:\\SUB\\WORLD.DOC"); // not into another directory
    EXPECT_EQ(call(r).ax, 5);
    putString(Path2At, "A:\\OUT.BIN");
    EXPECT_EQ(call(r).ax, 5);
}

TEST_F(DosFat, NothingIsWrittenOntoADiskette) {
    EXPECT_EQ(callPath(0x3D, "A:\\HELLO.TXT", 2).ax, 5);
    EXPECT_EQ(callPath(0x3C, "A:\\NEW.TXT").ax, 5);
    EXPECT_EQ(callPath(0x39, "A:\\NEWDIR").ax, 5);
    EXPECT_FALSE(disk->changed);
}

TEST_F(DosFat, FreeSpaceAllocationInformationAndAbsoluteReads) {
    Regs s = freeSpaceA();
    EXPECT_EQ(s.ax, 1);
    EXPECT_EQ(s.cx, 512);
    EXPECT_EQ(s.dx, Clusters);
    Regs a{};
    a.ah = 0x1C;
    a.dl = 1;
    a = call(a);
    EXPECT_EQ(a.al, 1);
    EXPECT_EQ(a.cx, 512);
    EXPECT_EQ(a.dx, Clusters);
    EXPECT_EQ(*pcMemory(a.ds, a.bx), 0xF0);
    Regs rd{};
    rd.al = 0;
    rd.cx = 1;
    rd.dx = 0;
    rd.ds = Data;
    rd.bx = BufferAt;
    pcInt(0x25, rd);
    ASSERT_FALSE(rd.carry);
    EXPECT_EQ(pcMemory(Data, BufferAt)[0x26], 0x29);
    // the large-disk form: a packet of sector, count and buffer
    uint8_t* packet = pcMemory(Data, PathAt);
    uint32_t first = RootLba;
    memcpy(packet, &first, 4);
    packet[4] = 1, packet[5] = 0;
    packet[6] = uint8_t(BufferAt), packet[7] = uint8_t(BufferAt >> 8);
    packet[8] = uint8_t(Data), packet[9] = uint8_t(Data >> 8);
    Regs big{};
    big.al = 0;
    big.cx = 0xFFFF;
    big.ds = Data;
    big.bx = PathAt;
    pcInt(0x25, big);
    ASSERT_FALSE(big.carry);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pcMemory(Data, BufferAt)), 8), "TESTDISK");
    // a host drive has no sectors for INT 25h
    Regs host = rd;
    host.al = 2;
    pcInt(0x25, host);
    EXPECT_TRUE(host.carry);
}

TEST_F(DosFat, AnEmptyDriveIsNotReadyAndAnUnreadableDiskIsAFailure) {
    ASSERT_EQ(driveEject(0), disk);
    uint16_t e = 0;
    searchAll("A:\\*.*", 0x37, &e);
    EXPECT_EQ(e, 0x15);
    EXPECT_EQ(callPath(0x3D, "A:\\HELLO.TXT", 0).ax, 0x15);
    EXPECT_EQ(callPath(0x3B, "A:\\SUB").ax, 0x15);
    Regs rd{};
    rd.al = 0;
    rd.cx = 1;
    rd.ds = Data;
    rd.bx = BufferAt;
    pcInt(0x25, rd);
    EXPECT_TRUE(rd.carry);
    EXPECT_EQ(rd.ax, 0x8002);
    // a high-density diskette in a double-density drive
    machinePowerOff();
    Machine.driveKind[0] = Drive720K;
    ASSERT_TRUE(machinePowerOn());
    insert();
    searchAll("A:\\*.*", 0x37, &e);
    EXPECT_EQ(e, 0x1F);
}

TEST_F(DosFat, TheAccessFlagAndADiskChangeMakeDosReadTheFatAfresh) {
    uint16_t before = freeSpaceA().bx;
    EXPECT_EQ(dpbA()[0x18], 0x00); // accessed
    EXPECT_EQ(dpbA()[0x17], 0xF0);
    EXPECT_EQ(dpbA()[0x0D] | dpbA()[0x0E] << 8, Clusters + 1);
    setFat(100, 0xFFF); // the FAT changes behind DOS's back
    EXPECT_EQ(freeSpaceA().bx, before);
    dpbA()[0x18] = 0xFF;
    EXPECT_EQ(freeSpaceA().bx, before - 1);
    EXPECT_EQ(dpbA()[0x18], 0x00);
    setFat(101, 0xFFF);
    reinsert(); // taken out and put back: the change count moved
    EXPECT_EQ(freeSpaceA().bx, before - 2);
}

TEST_F(DosFat, IoctlGivesTheDriveTypeAndTheMediaId) {
    uint8_t* b = pcMemory(Data, BufferAt);
    memset(b, 0, 64);
    b[0] = 4;
    Regs r{};
    r.ax = 0x440D;
    r.bl = 1;
    r.cx = 0x0860;
    r.ds = Data;
    r.dx = BufferAt;
    ASSERT_FALSE(call(r).carry);
    EXPECT_EQ(b[1], 7); // 1.44 MB
    EXPECT_EQ(b[7] | b[8] << 8, 512);
    r.cx = 0x0866;
    ASSERT_FALSE(call(r).carry);
    EXPECT_EQ(b[2] | b[3] << 8 | b[4] << 16 | b[5] << 24, 0x12345678);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 6), 11), "TESTDISK   ");
    Regs removable{};
    removable.ax = 0x4408;
    removable.bl = 1;
    EXPECT_EQ(call(removable).ax, 0);
}

} // namespace

namespace {

// A 720 KB diskette that mkfs.fat formatted and mtools filled: two sectors a cluster, a
// subdirectory over more than one cluster, a file over many.
struct DosFatTools : ::testing::Test {
    std::string folder;
    Diskette* disk = nullptr;
    std::vector<uint8_t> random;

    static int run(const std::string& command) {
        return system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str());
    }
    void SetUp() override {
        folder = makeTempFolder();
        std::string image = folder + "/dd.img";
        ASSERT_EQ(run("mkfs.fat -C " + image + " 720"), 0);
        ASSERT_EQ(run("mmd -i " + image + " ::/MANY"), 0);
        random.resize(20000);
        for (size_t i = 0; i < random.size(); i++)
            random[i] = uint8_t(i * 7919 % 257);
        FILE* f = fopen((folder + "/big.bin").c_str(), "wb");
        fwrite(random.data(), 1, random.size(), f);
        fclose(f);
        ASSERT_EQ(run("mcopy -i " + image + " " + folder + "/big.bin ::/BIG.BIN"), 0);
        for (int i = 0; i < 40; i++) {
            std::string name = folder + "/f" + std::to_string(i) + ".txt";
            FILE* t = fopen(name.c_str(), "wb");
            fprintf(t, "%d", i);
            fclose(t);
            ASSERT_EQ(run("mcopy -i " + image + " " + name + " ::/MANY/"), 0);
        }
        fill(image);
        std::vector<uint8_t> raw(737280);
        FILE* in = fopen(image.c_str(), "rb");
        ASSERT_EQ(fread(raw.data(), 1, raw.size(), in), raw.size());
        fclose(in);
        Machine = MachineConfig();
        Machine.mounts = {{'C', folder}};
        Machine.driveKind[0] = Drive720K;
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram("");
        disk = new Diskette();
        for (uint8_t c = 0; c < 80; c++)
            for (uint8_t h = 0; h < 2; h++) {
                Track& t = disk->tracks[c][h];
                formatStandardTrack(t, c, h, 9, 250, 300, 0x2A);
                for (uint8_t r = 1; r <= 9; r++) {
                    const uint8_t* from = raw.data() + ((c * 2 + h) * 9 + r - 1) * 512;
                    std::copy(from, from + 512, findSector(t, c, h, r)->data.begin());
                }
            }
        ASSERT_TRUE(driveInsert(0, disk));
    }
    void TearDown() override {
        delete driveEject(0);
        machinePowerOff();
        removeTree(folder);
    }
    virtual void fill(const std::string&) {} // more for the image before it is loaded
    // The diskette as a raw image again, for the tools to look at.
    std::string saveImage() {
        std::vector<uint8_t> raw(737280);
        for (uint32_t lba = 0; lba < 1440; lba++) {
            uint8_t c = uint8_t(lba / 18), h = uint8_t(lba / 9 % 2), r = uint8_t(lba % 9 + 1);
            const auto& d = findSector(disk->tracks[c][h], c, h, r)->data;
            std::copy(d.begin(), d.end(), raw.begin() + lba * 512);
        }
        std::string image = folder + "/after.img";
        FILE* f = fopen(image.c_str(), "wb");
        fwrite(raw.data(), 1, raw.size(), f);
        fclose(f);
        return image;
    }
};

TEST_F(DosFatTools, WhatMtoolsWroteListsAndReadsBack) {
    std::string many = searchAll("A:\\MANY\\*.*", 0x37);
    EXPECT_EQ(std::count(many.begin(), many.end(), ' ') + 1, 42); // with "." and ".."
    EXPECT_NE(many.find("F39.TXT:20"), std::string::npos);
    Regs o = callPath(0x3D, "A:\\MANY\\F39.TXT", 0);
    ASSERT_FALSE(o.carry);
    EXPECT_EQ(transfer(0x3F, o.ax, 10).ax, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pcMemory(Data, BufferAt)), 2), "39");
    o = callPath(0x3D, "A:\\BIG.BIN", 0);
    ASSERT_FALSE(o.carry);
    EXPECT_EQ(transfer(0x3F, o.ax, 30000).ax, 20000);
    EXPECT_EQ(memcmp(pcMemory(Data, BufferAt), random.data(), random.size()), 0);
    Regs s{};
    s.ah = 0x36;
    s.dl = 1;
    s = call(s);
    EXPECT_EQ(s.ax, 2);
    EXPECT_EQ(s.dx, 713);
    // BIG.BIN takes 20 clusters, MANY 2, its files one each
    EXPECT_EQ(s.bx, 713 - 20 - 2 - 40);
    // deleted through DOS, the file is gone for mtools too
    ASSERT_FALSE(callPath(0x41, "A:\\MANY\\F0.TXT").carry);
    std::vector<uint8_t> raw(737280);
    for (uint32_t lba = 0; lba < 1440; lba++) {
        uint8_t c = uint8_t(lba / 18), h = uint8_t(lba / 9 % 2), r = uint8_t(lba % 9 + 1);
        const auto& d = findSector(disk->tracks[c][h], c, h, r)->data;
        std::copy(d.begin(), d.end(), raw.begin() + lba * 512);
    }
    std::string image = folder + "/after.img";
    FILE* f = fopen(image.c_str(), "wb");
    fwrite(raw.data(), 1, raw.size(), f);
    fclose(f);
    EXPECT_NE(DosFatTools::run("mdir -i " + image + " ::/MANY/F0.TXT"), 0);
    EXPECT_EQ(DosFatTools::run("mdir -i " + image + " ::/MANY/F1.TXT"), 0);
    EXPECT_EQ(DosFatTools::run("fsck.fat -n " + image), 0);
}

} // namespace

namespace {

// A diskette of a standard format as mformat makes it, with a directory DIR in the root whose
// chain runs through the clusters given (ending in a loop back to `loopTo`, or at an end mark
// when it is 0), each of its entries a file named after its cluster and place.
struct ChainedDirectory {
    std::string folder;
    std::vector<uint8_t> raw;
    uint32_t spc = 0, rootStart = 0, dataStart = 0, fats = 0, spf = 0, reserved = 0;

    bool build(const char* mformatSize, uint32_t bytes) {
        folder = makeTempFolder();
        std::string image = folder + "/d.img";
        std::string command = "truncate -s " + std::to_string(bytes) + " " + image +
                              " && MTOOLS_SKIP_CHECK=1 mformat -i " + image + " -f " + mformatSize +
                              " :: >/dev/null 2>&1";
        if (system(command.c_str()) != 0) return false;
        raw.resize(bytes);
        FILE* f = fopen(image.c_str(), "rb");
        if (!f) return false;
        bool ok = fread(raw.data(), 1, bytes, f) == bytes;
        fclose(f);
        spc = raw[13];
        reserved = uint32_t(raw[14] | raw[15] << 8);
        fats = raw[16];
        uint32_t root = uint32_t(raw[17] | raw[18] << 8);
        spf = uint32_t(raw[22] | raw[23] << 8);
        rootStart = reserved + fats * spf;
        dataStart = rootStart + root * 32 / 512;
        return ok;
    }
    void setFat(uint32_t n, uint16_t value) {
        for (uint32_t copy = 0; copy < fats; copy++) {
            uint8_t* fat = raw.data() + (reserved + copy * spf) * 512;
            uint32_t at = n * 3 / 2;
            if (n & 1) {
                fat[at] = uint8_t((fat[at] & 0x0F) | (value << 4));
                fat[at + 1] = uint8_t(value >> 4);
            } else {
                fat[at] = uint8_t(value);
                fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | (value >> 8));
            }
        }
    }
    static void putEntry(uint8_t* e, const char* name11, uint8_t attributes, uint16_t cluster) {
        memset(e, 0, 32);
        memcpy(e, name11, 11);
        e[11] = attributes;
        e[26] = uint8_t(cluster);
        e[27] = uint8_t(cluster >> 8);
    }
    void directory(uint16_t first, uint16_t count, uint16_t loopTo) {
        putEntry(raw.data() + rootStart * 512, "DIR        ", 0x10, first);
        for (uint16_t k = 0; k < count; k++) {
            uint16_t c = uint16_t(first + k);
            setFat(c, k + 1 < count ? uint16_t(c + 1) : loopTo ? loopTo : 0xFFF);
            uint8_t* data = raw.data() + (dataStart + (c - 2) * spc) * 512;
            for (uint32_t i = 0; i < spc * 16; i++) {
                char name[12];
                snprintf(name, sizeof name, "C%04uE%02u   ", unsigned(c % 10000),
                         unsigned(i % 100));
                putEntry(data + i * 32, name, 0x20, 0);
            }
        }
    }
    ~ChainedDirectory() { removeTree(folder); }
};

// Find first and next on a directory that loops ends after each entry once, on every format,
// as does one longer than a search can count.
TEST(DosFatDirectories, ALoopingOrOverlongDirectoryListsEachEntryOnceThenNoMoreFiles) {
    struct Case {
        const char* mformatSize;
        uint32_t bytes;
        DriveKind kind;
        uint16_t clusters, loopTo; // of the directory
        uint32_t listed;           // what the listing shows
    } cases[] = {
        {"360", 368640, Drive360K, 3, 2, 3 * 32},
        {"720", 737280, Drive720K, 3, 3, 3 * 32},
        {"1200", 1228800, Drive1200K, 3, 2, 3 * 16},
        {"1440", 1474560, Drive1440K, 3, 4, 3 * 16},
        {"2880", 2949120, Drive2880K, 3, 2, 3 * 32},
        {"2880", 2949120, Drive2880K, 2100, 0, 0xFFFF}, // 67200 entries, no loop
        {"2880", 2949120, Drive2880K, 2100, 2, 0xFFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.mformatSize) + " " + std::to_string(k.clusters));
        ChainedDirectory d;
        ASSERT_TRUE(d.build(k.mformatSize, k.bytes));
        d.directory(2, k.clusters, k.loopTo);
        std::string image = d.folder + "/d.img";
        FILE* f = fopen(image.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(d.raw.data(), 1, d.raw.size(), f);
        fclose(f);
        Machine = MachineConfig();
        Machine.mounts = {{'C', d.folder}};
        Machine.driveKind[0] = k.kind;
        ASSERT_TRUE(machinePowerOn()) << machineError();
        dosStartProgram("");
        std::string message;
        Diskette* disk = imageLoad(image, message);
        ASSERT_TRUE(disk) << message;
        ASSERT_TRUE(driveInsert(0, disk));
        setDta();
        std::set<std::string> names;
        uint32_t found = 0;
        Regs r = callPath(0x4E, "A:\\DIR\\*.*", 0, 0x37);
        while (!r.carry && found < 200000) {
            found++;
            names.insert(getString(Data, DtaAt + 0x1E));
            r = callAh(0x4F);
        }
        EXPECT_EQ(found, k.listed);
        EXPECT_EQ(names.size(), k.listed);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, 0x12);
        delete driveEject(0);
        machinePowerOff();
    }
}

} // namespace

namespace {

// Files with long names, in the root and in MANY (whose entries run over a sector and a
// cluster boundary), beside a plain 8.3 one.
struct DosFatLongNames : DosFatTools {
    void fill(const std::string& image) override {
        std::string body = folder + "/body.txt";
        FILE* f = fopen(body.c_str(), "wb");
        fputs("long", f);
        fclose(f);
        for (int i = 0; i < 6; i++) {
            std::string name = "A file with a long name number " + std::to_string(i) + ".text";
            ASSERT_EQ(run("mcopy -i " + image + " " + body + " '::/" + name + "'"), 0);
            ASSERT_EQ(run("mcopy -i " + image + " " + body + " '::/MANY/" + name + "'"), 0);
        }
        ASSERT_EQ(run("mcopy -i " + image + " " + body + " ::/PLAIN.TXT"), 0);
    }
    // The 8.3 names DOS shows for the long-named files of a folder.
    std::vector<std::string> aliases(const std::string& folderPattern) {
        std::vector<std::string> out;
        std::string all = searchAll(folderPattern, 0x37);
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find(' ', at);
            if (end == std::string::npos) end = all.size();
            std::string item = all.substr(at, end - at);
            if (item.find('~') != std::string::npos) out.push_back(item.substr(0, item.find(':')));
            at = end + 1;
        }
        return out;
    }
};

// Deleted or renamed through DOS, a file's long-name entries go with it: fsck.fat finds no
// orphaned long-name parts, and mtools no longer shows the old long name.
TEST_F(DosFatLongNames, DeleteAndRenameMarkTheLongNameEntriesDeleted) {
    for (const char* where : {"A:\\", "A:\\MANY\\"}) {
        SCOPED_TRACE(where);
        std::vector<std::string> names = aliases(std::string(where) + "*.TEX");
        ASSERT_EQ(names.size(), 6u);
        for (size_t i = 0; i < names.size(); i++) {
            std::string path = std::string(where) + names[i];
            if (i % 2 == 0) {
                ASSERT_FALSE(callPath(0x41, path).carry) << path;
            } else {
                Regs r{};
                r.ah = 0x56;
                r.ds = Data;
                r.dx = PathAt;
                r.es = Data;
                r.di = Path2At;
                putString(PathAt, path);
                putString(Path2At, std::string(where) + "RENAMED" + std::to_string(i) + ".TXT");
                ASSERT_FALSE(call(r).carry) << path;
            }
        }
    }
    ASSERT_FALSE(callPath(0x41, "A:\\PLAIN.TXT").carry);
    std::string image = saveImage();
    EXPECT_EQ(run("fsck.fat -n " + image), 0);
    std::string listing = folder + "/listing.txt";
    ASSERT_EQ(system(("MTOOLS_SKIP_CHECK=1 mdir -i " + image + " ::/MANY > " + listing).c_str()),
              0);
    FILE* f = fopen(listing.c_str(), "rb");
    ASSERT_TRUE(f);
    std::string text;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    EXPECT_EQ(text.find("long name"), std::string::npos) << text;
    EXPECT_NE(text.find("RENAMED1 TXT"), std::string::npos) << text;
}

} // namespace
