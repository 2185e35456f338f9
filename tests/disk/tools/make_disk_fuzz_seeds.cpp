// Writes the seed inputs of the disk engines' fuzz targets from diskettes made with mtools:
// image files (tests/disk/fuzz/fuzz_imagefile/), sound and damaged, and the reorganisation's
// compact sources (tests/disk/fuzz/fuzz_reorganise/), sound and corrupt. Run from the build
// folder when the targets' input forms change:
//   ./make_disk_fuzz_seeds SOURCE_DIR
#include "disk/disk.h"
#include "tests/support/fat_image.h"
#include "tests/support/process.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string Root, Scratch;
int Failures = 0;

void save(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::string path = Root + "/tests/disk/fuzz/" + folder + "/" + name;
    writeFile(path, bytes);
    printf("%-60s %7zu bytes\n", path.c_str(), bytes.size());
}

// A fresh diskette of the size, built by the steps; its bytes.
template <class Steps> Bytes diskette(unsigned kilobytes, Steps steps) {
    MtoolsDisk d;
    d.path = Scratch + "/seed.img";
    d.scratch = Scratch;
    d.format(kilobytes, "SEEDS");
    steps(d);
    if (!d.log.empty()) {
        fprintf(stderr, "%s", d.log.c_str());
        Failures++;
    }
    return readFile(d.path);
}

// --- image files --------------------------------------------------------------------------

struct ImageOptions {
    bool lengthWords = true;
    uint8_t sectors = 0; // per track as laid in the image, the PCBACKUP sector included
    unsigned cylinders = 0;
    unsigned present = 85; // cylinders the header names, from 0 on
    uint8_t extraFlags = 0;
    std::string description; // with flag 04h when not empty
};

ImageOptions geometry(uint8_t sectors, unsigned cylinders) {
    ImageOptions o;
    o.sectors = sectors;
    o.cylinders = cylinders;
    return o;
}

// An image file as the copy writes it: the header, each present cylinder's record (the code
// where it is shorter than the cylinder), and the description trailer.
Bytes imageFile(const Bytes& disk, const ImageOptions& o) {
    Bytes file(ImageHeaderBytes, 0);
    size_t n = size_t(2) * o.sectors * 512;
    file[ImageFlagsOffset] = uint8_t((o.lengthWords ? ImageLengthWords : 0) | o.extraFlags |
                                     (o.description.empty() ? 0 : ImageDescribed));
    for (unsigned c = 0; c < o.cylinders && c < o.present; c++) {
        Bytes in(disk.begin() + long(c * n), disk.begin() + long((c + 1) * n));
        if (!o.lengthWords) {
            file[c] = ImageCylinderPlain;
            file.insert(file.end(), in.begin(), in.end());
            continue;
        }
        in.push_back(0);
        Bytes out(n + 2);
        bool compressed = false;
        uint16_t length = encodeCylinder(in.data(), uint16_t(n), out.data(), compressed);
        file[c] = compressed ? ImageCylinderCompressed : ImageCylinderPlain;
        file.push_back(uint8_t(length));
        file.push_back(uint8_t(length >> 8));
        const Bytes& payload = compressed ? out : in;
        file.insert(file.end(), payload.begin(), payload.begin() + length);
    }
    if (!o.description.empty()) {
        file.insert(file.end(), o.description.begin(), o.description.end());
        file.push_back(uint8_t(o.description.size()));
    }
    return file;
}

// Where cylinder c's record starts in a file with length words.
size_t recordAt(const Bytes& file, unsigned c) {
    size_t at = ImageHeaderBytes;
    for (unsigned i = 0; i < c; i++)
        if (file[i] != 0) at += 2 + size_t(file[at] | file[at + 1] << 8);
    return at;
}

Bytes withSettings(uint8_t settings, const Bytes& file) {
    Bytes b = {settings};
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// The PCBACKUP layout of a 720 KB disk: a tenth sector behind every track, the marker in the
// boot sector.
Bytes pcBackupOf(const Bytes& disk) {
    Bytes b;
    for (size_t track = 0; track < 160; track++) {
        b.insert(b.end(), disk.begin() + long(track * 9 * 512),
                 disk.begin() + long((track + 1) * 9 * 512));
        b.insert(b.end(), 512, 0);
    }
    memcpy(b.data() + BootLayoutMarker, LayoutMarker, 8);
    b[BootLayoutByte] = 0x02;
    b[BootLayoutCheck] = 0x00;
    return b;
}

void imageSeeds() {
    const std::string folder = "fuzz_imagefile";
    Bytes small = diskette(360, [](MtoolsDisk& d) {
        d.makeDirectory("DOCS");
        d.put("README.TXT", 700);
        d.put("DOCS/NOTE.TXT", 300);
        d.putBytes("EMPTY.TXT", {});
    });
    ImageOptions f360 = geometry(9, 40);
    Bytes all360 = imageFile(small, f360);
    save(folder, "360-all.img", withSettings(0x00, all360));
    ImageOptions described = f360;
    described.description = "Backup of the SEEDS diskette";
    Bytes described360 = imageFile(small, described);
    save(folder, "360-used-described.img", withSettings(0x01, described360));
    // the description save with its first, second and third write falling short
    for (uint8_t failing = 1; failing <= 3; failing++)
        save(folder, "360-save-write-" + std::to_string(failing) + "-fails.img",
             withSettings(uint8_t(0x01 | failing << 6), described360));

    Bytes medium = diskette(1440, [](MtoolsDisk& d) {
        d.put("ONE.TXT", 1500);
        d.makeDirectory("SUB");
        d.put("SUB/TWO.TXT", 600);
    });
    // used cylinders, reorganised onto 720K
    save(folder, "1440-reorganise-720.img",
         withSettings(0x01 | 0x02 | 2 << 2, imageFile(medium, geometry(18, 80))));
    Bytes empty2880 = diskette(2880, [](MtoolsDisk&) {});
    save(folder, "2880-empty.img", withSettings(0x00, imageFile(empty2880, geometry(36, 80))));
    Bytes empty720 = diskette(720, [](MtoolsDisk& d) { d.put("A.TXT", 900); });
    ImageOptions plainForm = geometry(9, 80);
    plainForm.lengthWords = false;
    plainForm.present = 2;
    save(folder, "720-plain-form.img", withSettings(0x00, imageFile(empty720, plainForm)));
    ImageOptions pcBackup = geometry(10, 80);
    pcBackup.extraFlags = ImagePcBackup;
    save(folder, "720-pcbackup.img", withSettings(0x20, imageFile(pcBackupOf(empty720), pcBackup)));
    Bytes empty1200 = diskette(1200, [](MtoolsDisk& d) { d.put("B.TXT", 400); });
    ImageOptions half = geometry(15, 80);
    half.present = 40;
    save(folder, "1200-half-present.img", withSettings(0x01, imageFile(empty1200, half)));

    // damaged ones, from the 360 KB image
    Bytes cut(all360.begin(), all360.begin() + long(recordAt(all360, 1) + 20));
    save(folder, "damaged-truncated.img", withSettings(0x00, cut));
    Bytes past = all360;
    size_t at3 = recordAt(past, 3);
    past[at3] = 0x00, past[at3 + 1] = 0xFF;
    save(folder, "damaged-length-past-end.img", withSettings(0x00, past));
    Bytes marker = all360;
    size_t at2 = recordAt(marker, 2);
    marker[at2 + 2] = ImageRunMarker, marker[at2 + 3] = 0x05;
    save(folder, "damaged-bad-run-marker.img", withSettings(0x00, marker));
    Bytes longer = all360; // the last run of a blank cylinder as long as a run can be
    size_t at4 = recordAt(longer, 4);
    longer[at4 + 2 + size_t(longer[at4] | longer[at4 + 1] << 8) - 1] = 0xFF;
    save(folder, "damaged-overlong-run.img", withSettings(0x00, longer));
    Bytes claimed = all360;
    claimed[ImageFlagsOffset] |= ImageDescribed;
    save(folder, "damaged-claimed-trailer.img", withSettings(0x00, claimed));
    Bytes inside = all360; // a trailer whose length reaches back into the last record
    inside[ImageFlagsOffset] |= ImageDescribed;
    inside.insert(inside.end(), {'A', 'B', 'C', 20});
    save(folder, "damaged-trailer-in-records.img", withSettings(0x00, inside));
    Bytes entry = all360;
    entry[5] = 3;
    save(folder, "damaged-header-entry.img", withSettings(0x00, entry));
    Bytes absent = all360;
    absent[0] = ImageCylinderAbsent;
    save(folder, "damaged-no-cylinder-0.img", withSettings(0x00, absent));
}

// --- the reorganisation's compact sources ---------------------------------------------------

// The source format's place in the target's table and its system area in sectors.
struct Compact {
    unsigned kilobytes;
    uint8_t index, systemSectors;
};
const Compact Compacts[5] = {
    {360, 0, 12}, {720, 1, 14}, {1200, 2, 29}, {1440, 3, 33}, {2880, 4, 34}};

// byte 0 the source, byte 1 the target's settings, the system area, then every sector of
// every directory's clusters with its number.
Bytes compact(const Bytes& image, const Compact& c, uint8_t target) {
    Bytes b = {c.index, target};
    b.insert(b.end(), image.begin(), image.begin() + long(c.systemSectors) * 512);
    FatLayout l = fatLayout(image);
    std::set<uint16_t> taken; // a directory met twice (a corrupt one naming itself) goes in once
    for (const FatEntry& e : fatTree(image)) {
        if (!(e.attributes & 0x10)) continue;
        for (uint16_t k : clusterChain(image, e.start)) {
            if (!taken.insert(k).second) continue;
            for (unsigned s = 0; s < l.sectorsPerCluster; s++) {
                unsigned sector = l.firstDataSector + l.sectorsPerCluster * (k - 2u) + s;
                b.push_back(uint8_t(sector));
                b.push_back(uint8_t(sector >> 8));
                b.insert(b.end(), image.begin() + long(sector) * 512,
                         image.begin() + long(sector + 1) * 512);
            }
        }
    }
    return b;
}

Bytes richDisk(unsigned kilobytes) {
    MtoolsDisk d;
    d.path = Scratch + "/rich.img";
    d.scratch = Scratch;
    buildRichDisk(d, kilobytes);
    if (!d.log.empty()) {
        fprintf(stderr, "%s", d.log.c_str());
        Failures++;
    }
    return readFile(d.path);
}

void setEntryWord(Bytes& image, const std::string& path, size_t field, uint16_t value) {
    std::optional<FatEntry> e = findEntry(fatTree(image), path);
    if (!e) {
        fprintf(stderr, "no %s\n", path.c_str());
        Failures++;
        return;
    }
    image[e->offset + field] = uint8_t(value);
    image[e->offset + field + 1] = uint8_t(value >> 8);
}

void reorganiseSeeds() {
    const std::string folder = "fuzz_reorganise";
    // target settings: format index (0 as the source, 1-5 360K-2.88M), 08h a diskette target,
    // 10h two targets, 20h a small extended memory block
    struct Sound {
        unsigned source;
        uint8_t target;
        const char* name;
    } sound[] = {
        {0, 4, "rich-360-to-1440.bin"},
        {1, 1 | 0x08, "rich-720-to-360-diskette.bin"},
        {2, 5 | 0x10, "rich-1200-to-2880-twice.bin"},
        {3, 2 | 0x20, "rich-1440-to-720-small-xms.bin"},
        {4, 3 | 0x08 | 0x20, "rich-2880-to-1200.bin"},
        {3, 0 | 0x10, "rich-1440-as-source-twice.bin"},
    };
    Bytes rich[5];
    for (const Compact& c : Compacts)
        rich[c.index] = richDisk(c.kilobytes);
    for (const Sound& s : sound)
        save(folder, s.name, compact(rich[s.source], Compacts[s.source], s.target));

    const Compact& f1440 = Compacts[3];
    Bytes loop = rich[3];
    std::vector<uint16_t> fragment =
        clusterChain(loop, findEntry(fatTree(loop), "FRAGMENT.BIN")->start);
    setFatEntry(loop, fragment.back(), fragment.front());
    save(folder, "corrupt-loop-1440.bin", compact(loop, f1440, 2));
    Bytes cross = rich[3];
    setEntryWord(cross, "MIDDLE.BIN", 0x1A, findEntry(fatTree(cross), "README.TXT")->start);
    save(folder, "corrupt-cross-link-1440.bin", compact(cross, f1440, 2));
    Bytes size = rich[3];
    setEntryWord(size, "README.TXT", 0x1C, 5000);
    save(folder, "corrupt-size-1440.bin", compact(size, f1440, 2));
    Bytes dots = rich[3];
    std::optional<FatEntry> level1 = findEntry(fatTree(dots), "LEVEL1");
    FatLayout l = fatLayout(dots);
    dots[(l.firstDataSector + l.sectorsPerCluster * (level1->start - 2u)) * 512] = 'X';
    save(folder, "corrupt-no-dot-entry-1440.bin", compact(dots, f1440, 2));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SOURCE_DIR\n", argv[0]);
        return 2;
    }
    if (!fatToolsInstalled()) {
        fprintf(stderr, "mtools and dosfstools are needed\n");
        return 1;
    }
    Root = argv[1];
    Scratch = makeScratchDir();
    imageSeeds();
    reorganiseSeeds();
    removeScratchDir(Scratch);
    return Failures == 0 ? 0 : 1;
}
