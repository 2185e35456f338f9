// Diskette image files: raw sector images and ImageDisk (.IMD) files, loaded into a Diskette and
// written back to them; and the autoloader that feeds each drive its queue of diskettes.
//
// A diskette is named as on the host command line: "PATH", "PATH:ro" (write-protected) or
// "PATH:new=SIZE" (a new unformatted diskette that is saved to PATH once something is written on
// it). A changed diskette goes back to its file when it leaves the drive and at power-off, by way
// of a temporary file in the same folder that is renamed over the old one; the file keeps its
// owner and permissions, and the folder is synced after the rename. A diskette that a raw image
// cannot hold without loss is saved as an ImageDisk file named PATH.IMD (".IMD" appended) and
// the user is told on standard error. No file is replaced that the diskette was not loaded from
// and this run did not make: where the name is taken, the first free one of PATH-2.IMD,
// PATH-3.IMD ... is used instead, and named. A file without write bits is write-protected, for
// root too.
#pragma once

#include "pc/diskette.h"

#include <cstdint>
#include <string>
#include <vector>

// The raw image sizes, with the geometry and the format a standard FORMAT gives them.
struct RawGeometry {
    const char* name; // as the new=SIZE option names it: "1.44M"
    uint32_t bytes;
    uint8_t cylinders, heads, sectors;
    uint16_t rateKbps, rpm;
    uint8_t gap3;
};
constexpr int RawGeometryCount = 10;
extern const RawGeometry RawGeometries[RawGeometryCount];
const RawGeometry* rawGeometryNamed(const std::string& name);

// Parsing and building the file contents. The readers fill a cleared diskette and return false
// with what is wrong (without the file's name) when the bytes are no image of this kind.
bool imageReadRaw(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
bool imageReadImd(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why);
// The same, saying whether the file is sound but of a kind this program does not read (a track
// mode it does not know) rather than damaged.
bool imageReadImd(const std::vector<uint8_t>& bytes, Diskette& diskette, std::string& why,
                  bool& unsupported);
// The raw image of a diskette, or false with the reason a raw image would lose something.
bool imageRawBytes(const Diskette& diskette, std::vector<uint8_t>& bytes, std::string& why);
// The ImageDisk file of a diskette; its header carries this date and time ("dd/mm/yyyy hh:mm:ss").
void imageImdBytes(const Diskette& diskette, const std::string& stamp, std::vector<uint8_t>& bytes);

// Load a diskette from its option text. Null with a one-line message naming the file when it
// cannot be had. The caller owns the diskette.
Diskette* imageLoad(const std::string& option, std::string& message);
// Write a changed diskette back to its file (never one that is write-protected). Returns false
// when it could not be saved; what went wrong, or where it went instead, is told on standard
// error.
bool imageSave(Diskette& diskette);
// Write a file through a temporary file in its folder and a rename; false with a message when
// anything fails, leaving the old file as it was.
bool imageWriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                              std::string& message);

// The host's hand on the drives (window, script robot): put the diskette named by an option
// text into the drive, taking out and saving whatever was inside; take the diskette out and
// save it.
bool imageInsert(uint8_t drive, const std::string& option, std::string& message);
bool imageEject(uint8_t drive);

// The autoloader's delay between taking a diskette out and the next one being in: more than
// the second by which the insert-disk prompt tells a new diskette from one left in the drive.
constexpr uint64_t AutoloaderSwapTime = 1'500'000'000; // ns

// From the power-on and power-off lists: load the first diskette of each drive and set up the
// queues; write back the diskettes in the drives.
void imagesPowerOn();
void imagesPowerOff();
