#include "tests/support/fat_image.h"

#include "tests/support/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

const StandardFormat StandardFormats[5] = {
    {3, 360, 9, 40, 2, 2, 112, 0xFD},   {4, 720, 9, 80, 2, 3, 112, 0xF9},
    {5, 1200, 15, 80, 1, 7, 224, 0xF9}, {6, 1440, 18, 80, 1, 9, 224, 0xF0},
    {7, 2880, 36, 80, 2, 9, 240, 0xF0},
};

const StandardFormat& standardFormat(uint8_t code) {
    for (const StandardFormat& f : StandardFormats)
        if (f.code == code) return f;
    return StandardFormats[3];
}

bool fatToolsInstalled() {
    for (const char* tool :
         {"mformat", "mcopy", "mdir", "mattrib", "minfo", "mmd", "mdel", "mlabel", "fsck.fat"})
        if (!programInstalled(tool)) return false;
    return true;
}

int runTool(const std::vector<std::string>& argv, std::string* output) {
    // mtools asks nothing of a configuration file for an image named with -i.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    return runProgram(argv, 60000, output);
}

std::vector<uint8_t> fileContents(unsigned seed, size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345;
        bytes[i] = uint8_t(x >> 16);
    }
    return bytes;
}

// --- building ---------------------------------------------------------------------------------

static bool step(MtoolsDisk& d, const std::vector<std::string>& argv) {
    std::string out;
    int rc = runTool(argv, &out);
    if (rc == 0) return true;
    d.log += argv[0] + " failed (" + std::to_string(rc) + "): " + out + "\n";
    return false;
}

bool MtoolsDisk::format(unsigned kilobytes, const std::string& labelText,
                        const std::vector<std::string>& extra) {
    std::error_code ec;
    fs::remove(path, ec);
    std::vector<std::string> argv = {"mformat", "-i", path, "-C", "-f", std::to_string(kilobytes)};
    if (!labelText.empty()) {
        argv.push_back("-v");
        argv.push_back(labelText);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("::");
    return step(*this, argv);
}

bool MtoolsDisk::putBytes(const std::string& dosPath, const std::vector<uint8_t>& bytes) {
    std::string host = scratch + "/mcopy.in";
    writeFile(host, bytes);
    return step(*this, {"mcopy", "-o", "-i", path, host, "::" + dosPath});
}

bool MtoolsDisk::put(const std::string& dosPath, size_t size) {
    return putBytes(dosPath, fileContents(seed++, size));
}

bool MtoolsDisk::makeDirectory(const std::string& dosPath) {
    return step(*this, {"mmd", "-i", path, "::" + dosPath});
}

bool MtoolsDisk::remove(const std::string& dosPath) {
    return step(*this, {"mdel", "-i", path, "::" + dosPath});
}

bool MtoolsDisk::attributes(const std::string& flags, const std::string& dosPath) {
    std::vector<std::string> argv = {"mattrib", "-i", path};
    size_t start = 0;
    while (start < flags.size()) {
        size_t end = flags.find(' ', start);
        if (end == std::string::npos) end = flags.size();
        if (end > start) argv.push_back(flags.substr(start, end - start));
        start = end + 1;
    }
    argv.push_back("::" + dosPath);
    return step(*this, argv);
}

bool MtoolsDisk::label(const std::string& text) {
    return step(*this, {"mlabel", "-i", path, "::" + text});
}

// Everything a real diskette holds: nested subdirectories three levels deep, one of them
// spread over several clusters, fragmented files, long names, empty files, read-only, hidden
// and system files, a volume label, and deleted entries in the root and below.
void buildRichDisk(MtoolsDisk& d, unsigned kilobytes) {
    d.format(kilobytes, "FLOXBERG");
    d.put("README.TXT", 1234);
    d.put("HOLE1.BIN", 4000);
    d.put("MIDDLE.BIN", 2500);
    d.put("HOLE2.BIN", 1500);
    d.put("Long file name in the root.txt", 777);
    d.putBytes("EMPTY.TXT", {});
    d.makeDirectory("LEVEL1");
    d.makeDirectory("LEVEL1/LEVEL2");
    d.makeDirectory("LEVEL1/LEVEL2/LEVEL3");
    for (int i = 0; i < 20; i++)
        d.put("LEVEL1/F" + std::to_string(i) + ".DAT", 100 + 150 * i);
    d.put("LEVEL1/LEVEL2/LEVEL3/A rather long name for a deep file.bin", 6000);
    d.putBytes("LEVEL1/LEVEL2/EMPTY2.TXT", {});
    d.put("LEVEL1/LEVEL2/GONE.TXT", 300);
    d.remove("HOLE1.BIN");
    d.remove("HOLE2.BIN");
    // Into the holes and on: fragmented, and the directory grows into new clusters too.
    d.put("FRAGMENT.BIN", 9000);
    for (int i = 20; i < 36; i++)
        d.put("LEVEL1/F" + std::to_string(i) + ".DAT", 50 * i);
    d.put("LATE.BIN", 20000);
    d.put("LEVEL1/LEVEL2/SECRET.SYS", 512);
    d.remove("LEVEL1/LEVEL2/GONE.TXT");
    d.put("ROOTGONE.TXT", 10);
    d.remove("ROOTGONE.TXT");
    d.attributes("+r", "README.TXT");
    d.attributes("+h", "MIDDLE.BIN");
    d.attributes("+s", "FRAGMENT.BIN");
    d.attributes("+r +h +s", "LEVEL1/LEVEL2/SECRET.SYS");
}

// --- reading ----------------------------------------------------------------------------------

static unsigned word(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? unsigned(b[at] | b[at + 1] << 8) : 0;
}

FatLayout fatLayout(const std::vector<uint8_t>& image) {
    FatLayout l;
    if (image.size() < 512) return l;
    l.sectorsPerTrack = word(image, 0x18);
    l.heads = word(image, 0x1A);
    l.totalSectors = word(image, 0x13);
    l.cylinders = l.sectorsPerTrack && l.heads ? l.totalSectors / (l.sectorsPerTrack * l.heads) : 0;
    l.sectorsPerCluster = image[0x0D];
    l.fatSectors = word(image, 0x16);
    l.rootEntries = word(image, 0x11);
    l.mediaByte = image[0x15];
    l.rootStart = 1 + 2 * l.fatSectors;
    l.rootSectors = l.rootEntries * 32 / 512;
    l.firstDataSector = l.rootStart + l.rootSectors;
    l.clusters = l.sectorsPerCluster && l.totalSectors > l.firstDataSector
                     ? (l.totalSectors - l.firstDataSector) / l.sectorsPerCluster
                     : 0;
    return l;
}

uint16_t fatEntry(const std::vector<uint8_t>& image, uint16_t k) {
    size_t at = 512 + 3 * (k / 2) + (k & 1);
    unsigned w = word(image, at);
    return uint16_t((k & 1) ? w >> 4 : w & 0x0FFF);
}

void setFatEntry(std::vector<uint8_t>& image, uint16_t k, uint16_t value) {
    FatLayout l = fatLayout(image);
    for (unsigned fat = 0; fat < 2; fat++) {
        size_t at = 512 + fat * l.fatSectors * 512 + 3 * (k / 2) + (k & 1);
        unsigned w = word(image, at);
        w = (k & 1) ? (w & 0x000F) | ((value & 0x0FFF) << 4) : (w & 0xF000) | (value & 0x0FFF);
        image[at] = uint8_t(w);
        image[at + 1] = uint8_t(w >> 8);
    }
}

std::vector<uint16_t> clusterChain(const std::vector<uint8_t>& image, uint16_t start) {
    std::vector<uint16_t> chain;
    FatLayout l = fatLayout(image);
    for (uint16_t k = start; k >= 2 && k < l.clusters + 2 && chain.size() <= l.clusters;
         k = fatEntry(image, k))
        chain.push_back(k);
    return chain;
}

static size_t clusterOffset(const FatLayout& l, uint16_t k) {
    return size_t(l.firstDataSector + l.sectorsPerCluster * (k - 2)) * 512;
}

std::vector<std::vector<uint8_t>> directoryEntries(const std::vector<uint8_t>& image,
                                                   uint16_t cluster) {
    std::vector<std::vector<uint8_t>> entries;
    FatLayout l = fatLayout(image);
    auto take = [&](size_t at, size_t bytes) {
        for (size_t i = 0; i + 32 <= bytes && at + i + 32 <= image.size(); i += 32)
            entries.emplace_back(image.begin() + long(at + i), image.begin() + long(at + i + 32));
    };
    if (cluster == 0)
        take(size_t(l.rootStart) * 512, size_t(l.rootSectors) * 512);
    else
        for (uint16_t k : clusterChain(image, cluster))
            take(clusterOffset(l, k), size_t(l.sectorsPerCluster) * 512);
    return entries;
}

static std::string shortName(const uint8_t* e) {
    std::string base(reinterpret_cast<const char*>(e), 8),
        ext(reinterpret_cast<const char*>(e + 8), 3);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    while (!ext.empty() && ext.back() == ' ')
        ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

static void walkTree(const std::vector<uint8_t>& image, const FatLayout& l, uint16_t cluster,
                     const std::string& prefix, std::vector<FatEntry>& tree, unsigned depth) {
    if (depth > 16) return;
    std::vector<size_t> offsets;
    if (cluster == 0)
        for (unsigned i = 0; i < l.rootSectors * 16; i++)
            offsets.push_back(size_t(l.rootStart) * 512 + i * 32);
    else
        for (uint16_t k : clusterChain(image, cluster))
            for (unsigned i = 0; i < l.sectorsPerCluster * 16; i++)
                offsets.push_back(clusterOffset(l, k) + i * 32);
    for (size_t at : offsets) {
        if (at + 32 > image.size()) break;
        const uint8_t* e = image.data() + at;
        if (e[0] == 0 || e[0] == 0xE5 || e[0] == '.' || (e[11] & 0x08)) continue;
        FatEntry f;
        f.path = prefix + shortName(e);
        f.offset = at;
        f.attributes = e[11];
        f.start = uint16_t(e[0x1A] | e[0x1B] << 8);
        f.size = uint32_t(e[0x1C] | e[0x1D] << 8 | e[0x1E] << 16 | uint32_t(e[0x1F]) << 24);
        tree.push_back(f);
        if ((f.attributes & 0x10) && f.start != 0)
            walkTree(image, l, f.start, f.path + "/", tree, depth + 1);
    }
}

std::vector<FatEntry> fatTree(const std::vector<uint8_t>& image) {
    std::vector<FatEntry> tree;
    walkTree(image, fatLayout(image), 0, "", tree, 0);
    return tree;
}

std::optional<FatEntry> findEntry(const std::vector<FatEntry>& tree, const std::string& path) {
    for (const FatEntry& e : tree)
        if (e.path == path) return e;
    return std::nullopt;
}

// --- comparing with the tools -----------------------------------------------------------------

// The output of a tool with the image's own name taken out.
static std::string toolOutput(const std::vector<std::string>& argv, const std::string& image,
                              int* rc) {
    std::string out;
    *rc = runTool(argv, &out);
    for (size_t at; (at = out.find(image)) != std::string::npos;)
        out.replace(at, image.size(), "IMAGE");
    return out;
}

static std::string compareTrees(const std::string& a, const std::string& b) {
    std::vector<std::string> names[2];
    const std::string roots[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(roots[i], ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            names[i].push_back(fs::relative(it->path(), roots[i]).string() +
                               (it->is_directory() ? "/" : ""));
        std::sort(names[i].begin(), names[i].end());
    }
    if (names[0] != names[1]) return "the files read back are not the source's";
    for (const std::string& n : names[0]) {
        if (n.back() == '/') continue;
        if (readFile(a + "/" + n) != readFile(b + "/" + n)) return n + " differs";
    }
    return "";
}

std::string compareWithTools(const std::string& source, const std::string& target,
                             uint8_t formatCode) {
    int rc;
    std::string fsck = toolOutput({"fsck.fat", "-n", target}, target, &rc);
    if (rc != 0) return "fsck.fat -n: " + fsck;

    // mdir lists names, sizes, dates, times and the label; mattrib the attributes. A root
    // directory without entries is "not found" for both: then it must be so for both images.
    const std::string images[2] = {source, target};
    for (std::vector<std::string> tool : {std::vector<std::string>{"mdir", "-/", "-a", "-f"},
                                          std::vector<std::string>{"mattrib", "-/"}}) {
        std::string out[2];
        int status[2];
        for (int i = 0; i < 2; i++) {
            std::vector<std::string> argv = tool;
            argv.insert(argv.end(), {"-i", images[i], "::"});
            out[i] = toolOutput(argv, images[i], &status[i]);
        }
        if (status[0] != 0 && out[0].find("not found") == std::string::npos)
            return tool[0] + " on the source: " + out[0];
        if (status[0] != status[1] || out[0] != out[1])
            return tool[0] + " lists differently:\n" + out[0] + "---\n" + out[1];
    }

    std::string dir = makeScratchDir();
    std::string trees[2] = {dir + "/source", dir + "/target"};
    for (int i = 0; i < 2; i++) {
        fs::create_directory(trees[i]);
        // A disk without files has nothing to match: mcopy says so and copies nothing.
        std::string out;
        runTool({"mcopy", "-s", "-n", "-m", "-i", images[i], "::*", trees[i]}, &out);
    }
    std::string result = compareTrees(trees[0], trees[1]);
    removeScratchDir(dir);
    if (!result.empty()) return "mcopy: " + result;

    if (formatCode != 0) {
        const StandardFormat& f = standardFormat(formatCode);
        std::string info = toolOutput({"minfo", "-i", target, "::"}, target, &rc);
        if (rc != 0) return "minfo: " + info;
        auto has = [&](const std::string& line) { return info.find(line) != std::string::npos; };
        char media[8];
        snprintf(media, sizeof media, "0x%02x", f.mediaByte);
        for (const std::string& line :
             {"sectors per track: " + std::to_string(f.sectorsPerTrack) + "\n",
              std::string("heads: 2\n"), "cylinders: " + std::to_string(f.cylinders) + "\n",
              "cluster size: " + std::to_string(f.sectorsPerCluster) + " sectors\n",
              "max available root directory slots: " + std::to_string(f.rootEntries) + "\n",
              "small size: " + std::to_string(f.sectorsPerTrack * f.cylinders * 2) + " sectors\n",
              "sectors per fat: " + std::to_string(f.fatSectors) + "\n",
              "media descriptor byte: " + std::string(media) + "\n"})
            if (!has(line)) return "minfo lacks \"" + line + "\":\n" + info;
    }
    return "";
}
