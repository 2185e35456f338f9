// FAT12 diskette images for the disk tests: built with mtools (mformat, mcopy, mmd, mattrib,
// mlabel, mdel), read back with mtools and dosfstools, and looked into directly where a test
// needs a chain, a directory entry or a FAT entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether every outside tool these helpers use is on PATH.
bool fatToolsInstalled();

// One of the tools with its arguments; the exit status, output into *output when given.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// Deterministic contents for a file of a test disk.
std::vector<uint8_t> fileContents(unsigned seed, size_t size);

// A diskette image at path, worked on with mtools. Every step notes a failure in log and
// returns false.
struct MtoolsDisk {
    std::string path;
    std::string scratch; // a folder for the host files mcopy takes
    std::string log;
    unsigned seed = 1;

    // kilobytes: 360, 720, 1200, 1440 or 2880; extra: more mformat arguments.
    bool format(unsigned kilobytes, const std::string& label = "",
                const std::vector<std::string>& extra = {});
    bool put(const std::string& dosPath, size_t size); // fresh contents from the next seed
    bool putBytes(const std::string& dosPath, const std::vector<uint8_t>& bytes);
    bool makeDirectory(const std::string& dosPath);
    bool remove(const std::string& dosPath);
    bool attributes(const std::string& flags, const std::string& dosPath); // "+r +h"
    bool label(const std::string& text);
};

// A disk with everything a real diskette holds: nested subdirectories three levels deep (one
// of them spread over several clusters), fragmented files (FRAGMENT.BIN among them), long
// names, empty files, read-only, hidden and system files, a volume label, and deleted entries
// in the root and below. About 110 KB, so that even a 360 KB disk holds it.
void buildRichDisk(MtoolsDisk& d, unsigned kilobytes);

// The parameter block of an image and what follows from it.
struct FatLayout {
    unsigned sectorsPerTrack = 0, heads = 0, totalSectors = 0, cylinders = 0;
    unsigned sectorsPerCluster = 0, fatSectors = 0, rootEntries = 0, mediaByte = 0;
    unsigned rootStart = 0, rootSectors = 0, firstDataSector = 0, clusters = 0;
};
FatLayout fatLayout(const std::vector<uint8_t>& image);
uint16_t fatEntry(const std::vector<uint8_t>& image, uint16_t k);          // of the first FAT
void setFatEntry(std::vector<uint8_t>& image, uint16_t k, uint16_t value); // in both FATs
std::vector<uint16_t> clusterChain(const std::vector<uint8_t>& image, uint16_t start);

// A directory entry found by a walk over the tree, with where it lies in the image.
struct FatEntry {
    std::string path;  // "SUB1/SUB2/FILE.TXT" from the short names
    size_t offset = 0; // of the 32-byte entry in the image
    uint8_t attributes = 0;
    uint16_t start = 0;
    uint32_t size = 0;
};
// Every live short-name entry (not ".", "..", labels or pieces of long names), depth first in
// directory order.
std::vector<FatEntry> fatTree(const std::vector<uint8_t>& image);
std::optional<FatEntry> findEntry(const std::vector<FatEntry>& tree, const std::string& path);
// The raw 32-byte entries of the root directory, or of the directory starting at cluster.
std::vector<std::vector<uint8_t>> directoryEntries(const std::vector<uint8_t>& image,
                                                   uint16_t cluster = 0);

// Checks a target image against its source with the outside tools: fsck.fat -n finds no
// error; mdir -/ lists the same names, sizes, dates and times (and the label); mattrib -/ the
// same attributes; every file mcopy reads back is byte for byte the source's; and minfo shows
// the geometry of formatCode (3-7; 0 to skip that part). Empty when all holds, else what failed.
std::string compareWithTools(const std::string& source, const std::string& target,
                             uint8_t formatCode);

// The geometry and parameter block of each standard format, as the format's own tables say.
struct StandardFormat {
    uint8_t code;
    unsigned kilobytes, sectorsPerTrack, cylinders, sectorsPerCluster, fatSectors, rootEntries,
        mediaByte;
};
extern const StandardFormat StandardFormats[5]; // codes 3 to 7
const StandardFormat& standardFormat(uint8_t code);
