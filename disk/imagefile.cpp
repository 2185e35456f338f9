// Image files: the header, the cylinder records with their run-length code, and the description
// trailer. The copy writes records from the staging buffer and reads them into the transfer
// buffer; the work area holds a record on its way.
//
// A record read is checked before it is used: its length must lie within the file and the
// buffer, and a compressed one must decode to exactly the cylinder. A damaged or cut file must
// never put garbage on a diskette.
#include "disk/disk.h"

#include <bit>
#include <cstring>

uint16_t SourceImageFile = 0;
uint16_t TargetImageFile = 0;
bool SourceImageOpen = false;
bool TargetImageOpen = false;
uint32_t SourceImageSize = 0;
uint16_t ImageRecordBytes = 0;

static const uint16_t SectorBytes = 512;

// --- the run-length code ---------------------------------------------------------------------

// The code is the one an encoder going a byte at a time gives: every byte emitted, a run of
// equal bytes counted up to 255 while neither the cylinder's end nor the code's length passes
// the cylinder's size, a run of three or more folded into its first byte, 90h and the count,
// and 90h written as 90h 00h. The loops below give the same bytes, only several at a time: a
// stretch of bytes that stand for themselves is copied at once, and a run is measured before
// it is written.

// The word tricks below read bytes in memory order from the low end of a word.
static_assert(std::endian::native == std::endian::little);

static inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Bit 7 of each byte of the result is set where the byte of v is zero, and perhaps at a few
// bytes above the lowest zero byte too: a search stops there early, which is safe.
static inline uint64_t zeroBytes(uint64_t v) {
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// How many bytes from in[0] on, at most limit, stand for themselves: neither 90h nor the start
// of a run of three. (A pair of equal bytes is coded as the two bytes, as a literal twice.) May
// stop short of such a byte; in[limit + 1] must be readable.
static uint32_t literalStretch(const uint8_t* in, uint32_t limit) {
    uint32_t k = 0;
    while (k + 8 < limit) {
        uint64_t x = load64(in + k), y = load64(in + k + 1), z = load64(in + k + 2);
        uint64_t stop =
            zeroBytes(x ^ 0x9090909090909090ull) | (zeroBytes(x ^ y) & zeroBytes(x ^ z));
        if (stop) return k + uint32_t(__builtin_ctzll(stop) / 8);
        k += 8;
    }
    while (k < limit && in[k] != ImageRunMarker && !(in[k] == in[k + 1] && in[k] == in[k + 2]))
        k++;
    return k;
}

// How many bytes from in[0] on, at most limit, equal value.
static uint32_t runLength(const uint8_t* in, uint8_t value, uint32_t limit) {
    uint64_t pattern = 0x0101010101010101ull * value;
    uint32_t k = 0;
    while (k + 8 <= limit) {
        uint64_t differ = load64(in + k) ^ pattern;
        if (differ) return k + uint32_t(__builtin_ctzll(differ) / 8);
        k += 8;
    }
    while (k < limit && in[k] == value)
        k++;
    return k;
}

uint16_t encodeCylinder(const uint8_t* in, uint16_t n, uint8_t* out, bool& compressed) {
    // i: the next byte to look at (cur is in[i - 1]); p: the code's length so far. At the top of
    // the loop both are at most n.
    uint32_t p = 0, i = 1;
    uint8_t cur = in[0];
    for (;;) {
        if (cur != ImageRunMarker) {
            // Bytes that stand for themselves, as long as neither end comes within reach: each
            // (or each pair) would end a turn of the loop without a check firing.
            uint32_t room = n - i < n - p ? n - i : n - p;
            uint32_t k = literalStretch(in + i - 1, room);
            memcpy(out + p, in + i - 1, k);
            p += k;
            i += k;
            cur = in[i - 1];
        }
        uint8_t next;
        if (cur != ImageRunMarker) {
            // One turn: the run of cur from in[i] on, cut at 255, at the cylinder's end (in[n]
            // is looked at, never emitted) and where the code would pass n bytes.
            uint32_t scan = n - i + 1 < 254 ? n - i + 1 : 254;
            uint32_t same = runLength(in + i, cur, scan);
            uint32_t count = same + 1;
            if (count > n - i + 1) count = n - i + 1;
            if (count > n - p + 1) count = n - p + 1;
            if (count > 255) count = 255;
            next = in[i + count - 1];
            i += count;
            out[p] = cur;
            if (count > 2) {
                // the first byte of the run stays where it is, the marker follows it
                out[p + 1] = ImageRunMarker;
                out[p + 2] = uint8_t(count);
                p += 3;
            } else {
                if (count == 2) out[p + 1] = cur;
                p += count;
            }
        } else {
            // 90h: each one as 90h 00h, never a run
            do {
                next = in[i];
                i++;
                out[p++] = cur;
                out[p++] = 0x00;
            } while (next == cur && i <= n && p <= n);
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
        // the literals up to the next 90h at once
        const void* marker = memchr(coded + i, ImageRunMarker, length - i);
        uint32_t end = marker ? uint32_t(static_cast<const uint8_t*>(marker) - coded) : length;
        uint32_t literals = end - i;
        if (literals > 0) {
            if (o + literals > capacity) return false;
            memcpy(out + o, coded + i, literals);
            o += literals;
            i = end;
            afterLiteral = true;
        }
        if (i >= length) break;
        i++;                           // the 90h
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

// --- the header ------------------------------------------------------------------------------

static uint8_t* scratch() {
    return pcMemory(ProgramDataSegment, ImageScratchRegion.offset);
}

bool writeImageHeader(uint16_t file, const ImageHeaderRecord& header) {
    uint8_t* s = scratch();
    memcpy(s, &header, ImageHeaderBytes);
    return dosWriteFile(file, ProgramDataSegment, ImageScratchRegion.offset, ImageHeaderBytes) ==
           ImageHeaderBytes;
}

static bool readExactly(uint16_t file, uint16_t segment, uint16_t offset, uint16_t count) {
    return dosReadFile(file, segment, offset, count) == count;
}

static bool readRecord(uint16_t file, const ImageHeaderRecord& header, uint8_t c,
                       uint16_t cylinderBytes);

bool readImageStart(uint16_t file, ImageHeaderRecord& header) {
    if (!readExactly(file, ProgramDataSegment, ImageScratchRegion.offset, ImageHeaderBytes))
        return false;
    memcpy(&header, scratch(), ImageHeaderBytes);
    // The table is checked before anything else is read; a file without cylinder 0 would have
    // its first record taken for it.
    for (uint8_t entry : header.cylinders)
        if (entry > ImageCylinderCompressed) return false;
    if (header.cylinders[0] == ImageCylinderAbsent) return false;

    if (header.flags & ImageLengthWords) return readRecord(file, header, 0, 0);
    // Without length words: the boot sector first, then the rest of the cylinder it describes.
    if (!readExactly(file, TransferBuffer, 0, SectorBytes)) return false;
    uint32_t bytes = uint32_t(*pcMemory(TransferBuffer, BootSectorsPerTrack)) * 1024;
    if (bytes < SectorBytes || bytes > CylinderBufferBytes) return false;
    if (!readExactly(file, TransferBuffer, SectorBytes, uint16_t(bytes - SectorBytes)))
        return false;
    ImageRecordBytes = uint16_t(bytes);
    return true;
}

// --- records ---------------------------------------------------------------------------------

bool writeCylinderRecord(ImageHeaderRecord& header, uint8_t c) {
    uint16_t n = uint16_t(2 * TargetSectors * SectorBytes);
    if (n == 0 || n > CylinderBufferBytes || c >= ImageTableEntries) return false;
    uint8_t* record = pcMemory(WorkArea, 0);
    const uint8_t* cylinder = pcMemory(StagingBuffer, 0);
    bool compressed = false;
    uint16_t length = encodeCylinder(cylinder, n, record + 2, compressed);
    if (!compressed) memcpy(record + 2, cylinder, n);
    record[0] = uint8_t(length);
    record[1] = uint8_t(length >> 8);
    header.cylinders[c] = compressed ? ImageCylinderCompressed : ImageCylinderPlain;
    uint16_t total = uint16_t(length + 2);
    return dosWriteFile(TargetImageFile, WorkArea, 0, total) == total;
}

// The record's length word; false when it cannot be read whole.
static bool readLength(uint16_t file, uint16_t& length) {
    if (!readExactly(file, ProgramDataSegment, ImageScratchRegion.offset, 2)) return false;
    const uint8_t* s = scratch();
    length = uint16_t(s[0] | s[1] << 8);
    return true;
}

static bool readRecord(uint16_t file, const ImageHeaderRecord& header, uint8_t c,
                       uint16_t cylinderBytes) {
    ImageRecordBytes = 0;
    if (c >= ImageTableEntries || cylinderBytes > CylinderBufferBytes) return false;
    if (!(header.flags & ImageLengthWords)) {
        if (cylinderBytes == 0 || !readExactly(file, TransferBuffer, 0, cylinderBytes))
            return false;
        ImageRecordBytes = cylinderBytes;
        return true;
    }
    uint16_t length = 0;
    if (!readLength(file, length)) return false;
    if (header.cylinders[c] < ImageCylinderCompressed) {
        if (length > CylinderBufferBytes) return false;
        if (cylinderBytes != 0 && length != cylinderBytes) return false;
        if (!readExactly(file, TransferBuffer, 0, length)) return false;
        ImageRecordBytes = length;
        return true;
    }
    if (length > WorkAreaBytes || !readExactly(file, WorkArea, 0, length)) return false;
    uint16_t capacity = cylinderBytes != 0 ? cylinderBytes : CylinderBufferBytes;
    uint16_t produced = 0;
    if (!decodeCylinder(pcMemory(WorkArea, 0), length, pcMemory(TransferBuffer, 0), capacity,
                        produced))
        return false;
    if (cylinderBytes != 0 && produced != cylinderBytes) return false;
    ImageRecordBytes = produced;
    return true;
}

bool readCylinderRecord(const ImageHeaderRecord& header, uint8_t c, uint16_t cylinderBytes) {
    return readRecord(SourceImageFile, header, c, cylinderBytes);
}

bool skipCylinderRecord(const ImageHeaderRecord& header, uint16_t cylinderBytes) {
    uint32_t length = cylinderBytes;
    if (header.flags & ImageLengthWords) {
        uint16_t word = 0;
        if (!readLength(SourceImageFile, word)) return false;
        length = word;
    }
    uint32_t position = 0;
    if (!dosSeekFile(SourceImageFile, DosFromHere, int32_t(length), position)) return false;
    return position <= SourceImageSize;
}

// --- the description -------------------------------------------------------------------------

static const uint16_t TrailerBytes = ImageDescriptionMaximum + 1;

// Reads count bytes at position of the file into the scratch.
static bool readAt(uint16_t file, uint32_t position, uint16_t count) {
    uint32_t at = 0;
    return dosSeekFile(file, DosFromStart, int32_t(position), at) &&
           dosReadFile(file, ProgramDataSegment, ImageScratchRegion.offset, count) == count;
}

// count bytes at position into the scratch, from the file as it will be once tail (a trailer
// about to be written) stands at tailStart: the bytes from there on are the tail's. With
// tailStart at the file's end it is the file as it is.
static bool readAs(uint16_t file, uint32_t position, uint16_t count, uint32_t tailStart,
                   const uint8_t* tail) {
    uint32_t before = position < tailStart ? tailStart - position : 0;
    uint16_t below = uint16_t(before < count ? before : count);
    if (below > 0 && !readAt(file, position, below)) return false;
    if (count > below)
        memcpy(scratch() + below, tail + (position + below - tailStart), count - below);
    return true;
}

// Where the cylinder records end in a file of size bytes: walked in order from behind the
// header, as long as each record lies whole in the file. (A header may mark cylinders beyond
// the disk's last as present; what follows the last record then is a trailer or the end, never
// a whole record: a description's first two characters, read as a length, point far past it.)
// A file without length words holds plain records of its boot sector's cylinder size. A save
// never cuts before this place: what lies before it is the image. tailStart and tail: the file
// as a save would leave it (see readAs).
static bool recordsEnd(uint16_t file, uint32_t size, uint32_t& end, uint32_t tailStart,
                       const uint8_t* tail) {
    end = ImageHeaderBytes;
    if (size < ImageHeaderBytes || !readAs(file, 0, ImageHeaderBytes, tailStart, tail))
        return false;
    uint8_t present[ImageHeaderBytes];
    memcpy(present, scratch(), ImageHeaderBytes);
    uint8_t flags = present[ImageFlagsOffset];
    uint32_t plainBytes = 0;
    if (!(flags & ImageLengthWords)) {
        // sectors per track at 18h of cylinder 0's boot sector; both sides of 512 bytes each
        if (size < ImageHeaderBytes + 0x19u ||
            !readAs(file, ImageHeaderBytes + 0x18, 1, tailStart, tail))
            return false;
        plainBytes = uint32_t(scratch()[0]) * 1024;
    }
    for (int c = 0; c < ImageFlagsOffset; c++) {
        if (present[c] == 0) continue;
        uint32_t at = end, length = plainBytes;
        if (flags & ImageLengthWords) {
            if (at + 2 > size || !readAs(file, at, 2, tailStart, tail)) break;
            length = uint32_t(scratch()[0] | scratch()[1] << 8);
            at += 2;
        }
        if (length == 0 || at + length > size) break;
        end = at + length;
    }
    return true;
}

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
    uint8_t found[ImageDescriptionMaximum];
    memcpy(found, s + take - 1 - length, length);
    // A flag that claims a trailer the file does not end in: the bytes it would take are the
    // image's, and no save may cut them.
    uint32_t end = 0;
    if (!recordsEnd(file, size, end, size, nullptr) || size - length - 1 < end) return false;
    text[0] = length;
    memcpy(text + 1, found, length);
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
        setDosLastError(error);
        return false;
    };
    uint8_t trailer[TrailerBytes];
    memcpy(trailer, text + 1, length);
    trailer[length] = length;
    // Nothing before the records' end is ever cut, wherever the caller thinks a trailer starts.
    // Nor is a trailer written that the records, walked over the file it makes, would reach
    // into: behind a damaged record whose length runs past the end of the file, a trailer that
    // makes it whole would not read back, and the flag would claim what is not there.
    uint32_t size = 0, end = 0, endAfter = 0;
    if (!dosSeekFile(file, DosFromEnd, 0, size) || trailerStart > size ||
        !recordsEnd(file, size, end, size, nullptr) || trailerStart < end ||
        !recordsEnd(file, trailerStart + length + 1u, endAfter, trailerStart, trailer) ||
        endAfter > trailerStart) {
        if (DosLastError == 0) setDosLastError(0x0D); // invalid data
        return false;
    }
    bool described = flags & ImageDescribed;
    uint8_t without = uint8_t(flags & ~ImageDescribed);
    if (described && !putFlags(without)) return fail(false);
    if (!cut()) return fail(described); // the old trailer is still whole
    memcpy(s, trailer, length + 1u);
    uint16_t total = uint16_t(length + 1);
    if (dosWriteFile(file, ProgramDataSegment, ImageScratchRegion.offset, total) != total ||
        !putFlags(uint8_t(flags | ImageDescribed))) {
        uint16_t error = DosLastError;
        cut(); // no half trailer, nor one the flag does not claim, stays behind
        putFlags(without);
        setDosLastError(error);
        return false;
    }
    return true;
}
