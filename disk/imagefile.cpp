// Image files: the header, the cylinder records with their run-length code, and the description
// trailer. The copy writes records from the staging buffer and reads them into the transfer
// buffer; the work area holds a record on its way.
//
// A record read is checked before it is used: its length must lie within the file and the
// buffer, and a compressed one must decode to exactly the cylinder. A damaged or cut file must
// never put garbage on a diskette.
#include "disk/disk.h"

#include <cstring>

uint8_t ImageFlags = 0;
uint16_t SourceImageFile = 0;
uint16_t TargetImageFile = 0;
bool SourceImageOpen = false;
bool TargetImageOpen = false;
uint32_t SourceImageSize = 0;
uint16_t ImageRecordBytes = 0;

static const uint16_t SectorBytes = 512;

// --- the run-length code --------------------------------------------------------------------

uint16_t encodeCylinder(const uint8_t* in, uint16_t n, uint8_t* out, bool& compressed) {
    uint32_t p = 0, i = 1;
    uint8_t cur = in[0];
    for (;;) {
        uint32_t run = 0;
        uint8_t next;
        do {
            next = in[i]; // at i = n the byte behind the cylinder: it never reaches the output
            i++;
            out[p++] = cur;
            run++;
            if (cur == ImageRunMarker) {
                out[p++] = 0x00;
                run = 0;
            }
        } while (next == cur && i <= n && p <= n && run != 255);
        if (run > 2) {
            // the first byte of the run stays where it is, the marker follows it
            p = p - run + 1;
            out[p] = ImageRunMarker;
            out[p + 1] = uint8_t(run);
            p += 2;
        }
        cur = next;
        // A code that reached the end of the cylinder is used even when it came out up to two
        // bytes longer than the cylinder.
        if (i > n) {
            compressed = true;
            return uint16_t(p);
        }
        if (p > n) {
            compressed = false;
            return n;
        }
    }
}

bool decodeCylinder(const uint8_t* coded, uint16_t length, uint8_t* out, uint16_t capacity,
                    uint16_t& produced) {
    uint32_t i = 0, o = 0;
    // A run marker repeats the literal right before it, and that literal is never 90h.
    bool afterLiteral = false;
    produced = 0;
    while (i < length) {
        uint8_t b = coded[i++];
        if (b != ImageRunMarker) {
            if (o >= capacity) return false;
            out[o++] = b;
            afterLiteral = true;
            continue;
        }
        if (i >= length) return false; // the pair is cut off
        uint8_t k = coded[i++];
        if (k == 0) {
            if (o >= capacity) return false;
            out[o++] = ImageRunMarker;
            afterLiteral = false;
            continue;
        }
        if (!afterLiteral) return false;
        uint32_t copies = uint32_t(k) - 1;
        if (o + copies > capacity) return false;
        memset(out + o, coded[i - 3], copies);
        o += copies;
        afterLiteral = false;
    }
    produced = uint16_t(o);
    return true;
}

// --- the header -----------------------------------------------------------------------------

static uint8_t* scratch() {
    return pcMemory(ProgramDataSegment, ImageScratchRegion.offset);
}

bool writeImageHeader(uint16_t file) {
    uint8_t* s = scratch();
    memcpy(s, CopyMap, sizeof CopyMap);
    s[ImageFlagsOffset] = ImageFlags;
    return dosWriteFile(file, ProgramDataSegment, ImageScratchRegion.offset, ImageHeaderBytes) ==
           ImageHeaderBytes;
}

static bool readExactly(uint16_t segment, uint16_t offset, uint16_t count) {
    return dosReadFile(SourceImageFile, segment, offset, count) == count;
}

bool readImageStart() {
    if (!readExactly(ProgramDataSegment, ImageScratchRegion.offset, ImageHeaderBytes)) return false;
    const uint8_t* s = scratch();
    memcpy(CopyMap, s, sizeof CopyMap);
    ImageFlags = s[ImageFlagsOffset];
    // The table is checked before anything else is read; a file without cylinder 0 would have
    // its first record taken for it.
    for (uint8_t entry : CopyMap)
        if (entry > ImageCylinderCompressed) return false;
    if (CopyMap[0] == ImageCylinderAbsent) return false;

    if (ImageFlags & ImageLengthWords) return readCylinderRecord(0, 0);
    // Without length words: the boot sector first, then the rest of the cylinder it describes.
    if (!readExactly(TransferBuffer, 0, SectorBytes)) return false;
    uint32_t bytes = uint32_t(*pcMemory(TransferBuffer, BootSectorsPerTrack)) * 1024;
    if (bytes < SectorBytes || bytes > CylinderBufferBytes) return false;
    if (!readExactly(TransferBuffer, SectorBytes, uint16_t(bytes - SectorBytes))) return false;
    ImageRecordBytes = uint16_t(bytes);
    return true;
}

// --- records --------------------------------------------------------------------------------

bool writeCylinderRecord(uint8_t c) {
    uint16_t n = uint16_t(2 * TargetSectors * SectorBytes);
    if (n == 0 || n > CylinderBufferBytes || c >= sizeof CopyMap) return false;
    uint8_t* record = pcMemory(WorkArea, 0);
    const uint8_t* cylinder = pcMemory(StagingBuffer, 0);
    bool compressed = false;
    uint16_t length = encodeCylinder(cylinder, n, record + 2, compressed);
    if (!compressed) memcpy(record + 2, cylinder, n);
    record[0] = uint8_t(length);
    record[1] = uint8_t(length >> 8);
    CopyMap[c] = compressed ? ImageCylinderCompressed : ImageCylinderPlain;
    uint16_t total = uint16_t(length + 2);
    return dosWriteFile(TargetImageFile, WorkArea, 0, total) == total;
}

// The record's length word; false when it cannot be read whole.
static bool readLength(uint16_t& length) {
    if (!readExactly(ProgramDataSegment, ImageScratchRegion.offset, 2)) return false;
    const uint8_t* s = scratch();
    length = uint16_t(s[0] | s[1] << 8);
    return true;
}

bool readCylinderRecord(uint8_t c, uint16_t cylinderBytes) {
    ImageRecordBytes = 0;
    if (c >= sizeof CopyMap || cylinderBytes > CylinderBufferBytes) return false;
    if (!(ImageFlags & ImageLengthWords)) {
        if (cylinderBytes == 0 || !readExactly(TransferBuffer, 0, cylinderBytes)) return false;
        ImageRecordBytes = cylinderBytes;
        return true;
    }
    uint16_t length = 0;
    if (!readLength(length)) return false;
    if (CopyMap[c] < ImageCylinderCompressed) {
        if (length > CylinderBufferBytes) return false;
        if (cylinderBytes != 0 && length != cylinderBytes) return false;
        if (!readExactly(TransferBuffer, 0, length)) return false;
        ImageRecordBytes = length;
        return true;
    }
    if (length > WorkAreaBytes || !readExactly(WorkArea, 0, length)) return false;
    uint16_t capacity = cylinderBytes != 0 ? cylinderBytes : CylinderBufferBytes;
    uint16_t produced = 0;
    if (!decodeCylinder(pcMemory(WorkArea, 0), length, pcMemory(TransferBuffer, 0), capacity,
                        produced))
        return false;
    if (cylinderBytes != 0 && produced != cylinderBytes) return false;
    ImageRecordBytes = produced;
    return true;
}

bool skipCylinderRecord(uint16_t cylinderBytes) {
    uint32_t length = cylinderBytes;
    if (ImageFlags & ImageLengthWords) {
        uint16_t word = 0;
        if (!readLength(word)) return false;
        length = word;
    }
    uint32_t position = 0;
    if (!dosSeekFile(SourceImageFile, DosFromHere, int32_t(length), position)) return false;
    return position <= SourceImageSize;
}

// --- the description ------------------------------------------------------------------------

static const uint16_t TrailerBytes = ImageDescriptionMaximum + 1;

bool readImageDescription(uint16_t file, uint8_t flags, uint8_t* text, uint32_t& trailerStart) {
    text[0] = 0;
    uint32_t size = 0;
    if (!dosSeekFile(file, DosFromEnd, 0, size)) return false;
    trailerStart = size;
    if (!(flags & ImageDescribed)) return true;
    // The last 81 bytes, or what there is of them behind the header.
    uint32_t available = size > ImageHeaderBytes ? size - ImageHeaderBytes : 0;
    uint16_t take = uint16_t(available < TrailerBytes ? available : TrailerBytes);
    if (take == 0) return false;
    uint32_t at = 0;
    if (!dosSeekFile(file, DosFromStart, int32_t(size - take), at)) return false;
    if (dosReadFile(file, ProgramDataSegment, ImageScratchRegion.offset, take) != take)
        return false;
    const uint8_t* s = scratch();
    uint8_t length = s[take - 1];
    if (length > ImageDescriptionMaximum || length + 1u > take) return false;
    text[0] = length;
    memcpy(text + 1, s + take - 1 - length, length);
    trailerStart = size - length - 1;
    return true;
}

bool writeImageDescription(uint16_t file, uint32_t trailerStart, const uint8_t* text,
                           uint8_t flags) {
    // The flags byte tells the truth after every step, whatever fails: the old trailer is cut
    // only once the flag no longer claims it, and the flag claims the new one only once it is
    // there whole. A write that fails leaves the file without a trailer, or as it was.
    uint8_t length = text[0] < ImageDescriptionMaximum ? text[0] : ImageDescriptionMaximum;
    uint8_t* s = scratch();
    uint32_t at = 0;
    auto putFlags = [&](uint8_t value) {
        s[0] = value;
        return dosSeekFile(file, DosFromStart, ImageFlagsOffset, at) &&
               dosWriteFile(file, ProgramDataSegment, ImageScratchRegion.offset, 1) == 1;
    };
    auto cut = [&] {
        return dosSeekFile(file, DosFromStart, int32_t(trailerStart), at) && dosTruncateFile(file);
    };
    // Cleaning up after a failure keeps the failure's DOS error.
    auto fail = [&](bool undoFlag) {
        uint16_t error = DosLastError;
        if (undoFlag) putFlags(flags);
        DosLastError = error;
        return false;
    };
    bool described = flags & ImageDescribed;
    uint8_t without = uint8_t(flags & ~ImageDescribed);
    if (described && !putFlags(without)) return fail(false);
    if (!cut()) return fail(described); // the old trailer is still whole
    memcpy(s, text + 1, length);
    s[length] = length;
    uint16_t total = uint16_t(length + 1);
    if (dosWriteFile(file, ProgramDataSegment, ImageScratchRegion.offset, total) != total ||
        !putFlags(uint8_t(flags | ImageDescribed))) {
        uint16_t error = DosLastError;
        cut(); // no half trailer, nor one the flag does not claim, stays behind
        putFlags(without);
        DosLastError = error;
        return false;
    }
    return true;
}
