// libFuzzer entry: the image file reader. The input's first byte chooses the copy's settings
// (bit 0 used cylinders only, bit 1 reorganise files, bits 2-4 the target format, bit 5 the
// PCBACKUP layout selected, bits 6-7 which of the description save's writes DOS lets fall
// short); the rest is an image file, put on C:. Then, as the program does:
//   - the source analysis opens it and reads its header and cylinder 0;
//   - the copy's read pass reads the records it planned and skips the others, the buffers
//     swapping after each, and a second walk reads every record the header names, whatever
//     its length;
//   - the image information reads the description and saves a new one, twice.
// Each cylinder read is coded again as the copy writes it, and must decode to what it was.
// Every record read is held against a reference reader of the format: what it accepts and what
// it puts in the buffer. Nothing may be written past the cylinder it was asked for, nor outside
// the buffers; a save never changes a byte before the cylinder records end, and afterwards the
// flags byte claims a trailer exactly when the file ends in one.
#include "disk_fuzz.h"

using namespace diskfuzz;

namespace {

const std::vector<uint8_t>* File; // the image file's bytes
uint8_t Settings = 0;

// --- the format, read by a plain reference -----------------------------------------------

uint16_t word(size_t at) {
    return uint16_t((*File)[at] | (*File)[at + 1] << 8);
}

// The run-length code a byte at a time: 90h 00h is a 90h; 90h k repeats the literal before it
// (never a 90h, never a run) to k bytes in all. False for a damaged code or one that yields
// more than capacity.
bool referenceDecode(const uint8_t* code, size_t length, size_t capacity,
                     std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(capacity);
    bool literal = false;
    for (size_t i = 0; i < length; i++) {
        if (code[i] != ImageRunMarker) {
            out.push_back(code[i]);
            literal = true;
        } else {
            if (i + 1 >= length) return false;
            uint8_t k = code[++i];
            if (k == 0) {
                out.push_back(ImageRunMarker);
            } else {
                if (!literal) return false;
                out.insert(out.end(), size_t(k) - 1, out.back());
            }
            literal = false;
        }
        if (out.size() > capacity) return false;
    }
    return true;
}

// The record at position pos of the file for a cylinder of cylinderBytes (0: any length), as
// the format defines it; next is the position behind it.
struct Expected {
    bool ok = false;
    std::vector<uint8_t> bytes;
    size_t next = 0;
};

Expected expectedRecord(size_t pos, uint8_t entry, uint16_t cylinderBytes, bool lengthWords) {
    Expected e;
    size_t size = File->size();
    if (!lengthWords) {
        if (cylinderBytes == 0 || pos + cylinderBytes > size) return e;
        e.bytes.assign(File->begin() + long(pos), File->begin() + long(pos + cylinderBytes));
        e.next = pos + cylinderBytes;
        e.ok = true;
        return e;
    }
    if (pos + 2 > size) return e;
    size_t length = word(pos);
    size_t payload = pos + 2;
    if (payload + length > size) return e;
    e.next = payload + length;
    if (entry < ImageCylinderCompressed) {
        if (length > CylinderBufferBytes) return e;
        if (cylinderBytes != 0 && length != cylinderBytes) return e;
        e.bytes.assign(File->begin() + long(payload), File->begin() + long(payload + length));
    } else {
        if (length > WorkAreaBytes) return e;
        size_t capacity = cylinderBytes != 0 ? cylinderBytes : CylinderBufferBytes;
        if (!referenceDecode(File->data() + payload, length, capacity, e.bytes)) return e;
        if (cylinderBytes != 0 && e.bytes.size() != cylinderBytes) return e;
    }
    e.ok = true;
    return e;
}

// Where the records end in these bytes: behind the header, each present cylinder's record in
// turn as long as it lies whole (without length words, records of the boot sector's cylinder).
// False when they are too short to tell.
bool recordsEnd(const std::vector<uint8_t>& b, size_t& end) {
    size_t size = b.size();
    end = ImageHeaderBytes;
    if (size < ImageHeaderBytes) return false;
    bool lengthWords = b[ImageFlagsOffset] & ImageLengthWords;
    size_t plain = 0;
    if (!lengthWords) {
        if (size < ImageHeaderBytes + 0x19u) return false;
        plain = size_t(b[ImageHeaderBytes + 0x18]) * 1024;
    }
    for (int c = 0; c < ImageFlagsOffset; c++) {
        if (b[c] == 0) continue;
        size_t pos = end, length = plain;
        if (lengthWords) {
            if (pos + 2 > size) break;
            length = size_t(b[pos] | b[pos + 1] << 8);
            pos += 2;
        }
        if (length == 0 || pos + length > size) break;
        end = pos + length;
    }
    return true;
}

// --- reading records ---------------------------------------------------------------------

// Whether the transfer buffer begins with these bytes.
bool bufferHolds(const std::vector<uint8_t>& bytes) {
    return bytes.empty() || memcmp(pcMemory(TransferBuffer, 0), bytes.data(), bytes.size()) == 0;
}

constexpr uint8_t TailByte = 0x5A;

SourcePlan Plan;

// The writer's side of a record read: the cylinder's bytes coded again as the copy writes an
// image file. A code it calls compressed must decode to the bytes and be at most two bytes
// longer (a code that reached the cylinder's end is kept so); otherwise the record is the
// plain bytes, as long as the cylinder.
void encodeAndCheck(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > CylinderBufferBytes) return;
    static std::vector<uint8_t> in, code, back;
    in.assign(bytes.begin(), bytes.end());
    in.push_back(0); // the encoder looks at the byte behind the cylinder, never emits it
    code.assign(bytes.size() + 16, 0);
    bool compressed = false;
    uint16_t n = uint16_t(bytes.size());
    uint16_t length = encodeCylinder(in.data(), n, code.data(), compressed);
    if (!compressed) {
        if (length != n) fail("a plain record that is not the cylinder's length");
        return;
    }
    if (length > n + 2u) fail("a compressed record much longer than the cylinder");
    if (!referenceDecode(code.data(), length, n, back) || back != bytes)
        fail("a compressed record that does not decode to its cylinder");
}

// One record through readCylinderRecord, held against the reference. The transfer buffer
// behind the cylinder asked for is filled first: a read may not change a byte of it.
bool readAndCheck(const ImageHeaderRecord& header, uint8_t c, uint16_t cylinderBytes, size_t& pos,
                  bool lengthWords) {
    uint16_t limit = cylinderBytes != 0 ? cylinderBytes : CylinderBufferBytes;
    memset(pcMemory(TransferBuffer, limit), TailByte, CylinderBufferBytes - limit);
    Expected e = expectedRecord(pos, (*File)[c], cylinderBytes, lengthWords);
    bool ok = readCylinderRecord(header, c, cylinderBytes);
    size_t k =
        firstOtherThan(pcMemory(TransferBuffer, limit), CylinderBufferBytes - limit, TailByte);
    if (k != size_t(CylinderBufferBytes - limit))
        fail("cylinder " + std::to_string(c) + ": written past the cylinder at " +
             std::to_string(limit + k));
    if (ok != e.ok)
        fail("cylinder " + std::to_string(c) +
             (ok ? ": a damaged record was taken" : ": a sound record was refused"));
    if (!ok) return false;
    if (ImageRecordBytes != e.bytes.size() || !bufferHolds(e.bytes))
        fail("cylinder " + std::to_string(c) + ": the buffer does not hold the record");
    encodeAndCheck(e.bytes);
    pos = e.next;
    return true;
}

bool skipAndCheck(const ImageHeaderRecord& header, uint16_t cylinderBytes, size_t& pos,
                  bool lengthWords) {
    size_t next = 0;
    bool expected = false;
    if (lengthWords) {
        if (pos + 2 <= File->size()) {
            next = pos + 2 + word(pos);
            expected = next <= File->size();
        }
    } else {
        next = pos + cylinderBytes;
        expected = next <= File->size();
    }
    bool ok = skipCylinderRecord(header, cylinderBytes);
    if (ok != expected) fail(ok ? "a skip ran past the end" : "a record was not skipped");
    pos = next;
    return ok;
}

// The copy's read pass over an analysed source: the planned records read, the others skipped.
void readPass() {
    const ImageHeaderRecord& header = Plan.sourceImage;
    bool lengthWords = header.flags & ImageLengthWords;
    size_t pos = ImageHeaderBytes;
    pos += lengthWords ? 2u + word(ImageHeaderBytes) : ImageRecordBytes;
    uint16_t cylinderBytes = uint16_t(SourceSectors * 1024);
    for (int i = 1; i < SourceCylinders; i++) {
        uint8_t c = uint8_t(i);
        if (Plan.copyMap[c] != 0) {
            if (Plan.copyMap[c] != (*File)[c]) fail("the plan reads a cylinder in another form");
            if (!readAndCheck(header, c, cylinderBytes, pos, lengthWords)) return;
            swapCylinderBuffers();
        } else if (header.cylinders[c] != 0) {
            if (!skipAndCheck(header, cylinderBytes, pos, lengthWords)) return;
        }
    }
}

// Every record the header names, from the header on.
void walkAllRecords() {
    uint32_t at = 0;
    if (!dosSeekFile(SourceImageFile, DosFromStart, 0, at)) fail("cannot seek");
    ImageHeaderRecord header{};
    bool started = readImageStart(SourceImageFile, header);
    size_t size = File->size();
    bool expected = size >= ImageHeaderBytes;
    for (int c = 0; expected && c < ImageFlagsOffset; c++)
        expected = (*File)[c] <= ImageCylinderCompressed;
    expected = expected && (*File)[0] != ImageCylinderAbsent;
    bool lengthWords = expected && ((*File)[ImageFlagsOffset] & ImageLengthWords);
    size_t pos = ImageHeaderBytes;
    uint16_t plainBytes = 0;
    if (expected && lengthWords) {
        Expected e = expectedRecord(pos, (*File)[0], 0, true);
        expected = e.ok;
        pos = e.next;
        if (e.ok && (ImageRecordBytes != e.bytes.size() || !bufferHolds(e.bytes)))
            fail("cylinder 0: the buffer does not hold the record");
    } else if (expected) {
        size_t bytes = size >= pos + 512 ? size_t((*File)[pos + 0x18]) * 1024 : 0;
        expected = bytes >= 512 && bytes <= CylinderBufferBytes && pos + bytes <= size;
        plainBytes = uint16_t(bytes);
        pos += bytes;
        if (expected &&
            memcmp(pcMemory(TransferBuffer, 0), File->data() + ImageHeaderBytes, bytes) != 0)
            fail("cylinder 0: the buffer does not hold the file's bytes");
    }
    if (started != expected)
        fail(started ? "a damaged start was taken" : "a sound start was refused");
    if (!started) return;
    for (int i = 1; i < ImageFlagsOffset; i++) {
        uint8_t c = uint8_t(i);
        if ((*File)[c] == 0) continue;
        swapCylinderBuffers();
        if (!readAndCheck(header, c, plainBytes, pos, lengthWords)) return;
    }
}

// --- the description ---------------------------------------------------------------------

InterruptHandler Dos = nullptr;
int WriteToFail = 0, Writes = 0;
// DOS with its n-th write of one byte or more falling short: a full disk.
void faultyDos(Regs& r) {
    if (r.ah == 0x40 && r.cx > 0 && ++Writes == WriteToFail) {
        r.ax = 0;
        r.carry = false;
        return;
    }
    Dos(r);
}

// The description as readImageDescription must find it in these bytes.
struct Trailer {
    bool ok = true;
    std::vector<uint8_t> text;
    size_t start = 0;
};

Trailer expectedTrailer(const std::vector<uint8_t>& bytes) {
    Trailer t;
    t.start = bytes.size();
    uint8_t flags = bytes.size() > ImageFlagsOffset ? bytes[ImageFlagsOffset] : 0;
    if (!(flags & ImageDescribed)) return t;
    t.ok = false;
    size_t size = bytes.size(), end = 0;
    if (size <= ImageHeaderBytes) return t;
    uint8_t length = bytes[size - 1];
    bool known = recordsEnd(bytes, end);
    if (length > ImageDescriptionMaximum || size - ImageHeaderBytes < length + 1u || !known ||
        size - length - 1 < end)
        return t;
    t.ok = true;
    t.text.assign(bytes.end() - 1 - length, bytes.end() - 1);
    t.start = size - length - 1;
    return t;
}

// Reads the description of C:\SRC.IMG as it now is and checks it against the bytes.
Trailer readDescription(uint16_t file, const std::vector<uint8_t>& bytes) {
    uint8_t text[81];
    uint32_t start = 0;
    bool ok = readImageDescription(file, bytes[ImageFlagsOffset], text, start);
    Trailer t = expectedTrailer(bytes);
    if (ok != t.ok) fail(ok ? "a trailer that is not there was read" : "a trailer was not read");
    if (start != t.start) fail("the trailer's start is wrong");
    if (std::vector<uint8_t>(text + 1, text + 1 + text[0]) != t.text)
        fail("the description read is not the trailer's");
    return t;
}

std::vector<uint8_t> openedBytes(uint16_t& file) {
    std::vector<uint8_t> name = lp("C:\\SRC.IMG");
    if (!dosOpenFile(name.data(), DosReadWrite, file)) fail("cannot open the image to save");
    return readHostFile("SRC.IMG");
}

// Two saves, as the image information makes them: the description read, then a new one put
// in its place; and a save that would start inside the records, which must change nothing.
// A save is refused, changing nothing, when the records walked over the file it would make do
// not end where its trailer starts (a damaged last record it would make whole): that trailer
// would not read back.
void descriptions() {
    if (File->size() < ImageHeaderBytes) return;
    const std::string pattern = "A description of the image, as long as the field lets it be. "
                                "And a few characters more than that.";
    for (int round = 0; round < 2; round++) {
        uint16_t file = 0;
        std::vector<uint8_t> before = openedBytes(file);
        size_t end = 0;
        bool known = recordsEnd(before, end);
        Trailer t = readDescription(file, before);
        uint8_t flags = before[ImageFlagsOffset];
        size_t length = round == 0 ? (File->size() * 7 + Settings) % 91 : 0;
        std::vector<uint8_t> text = lp(pattern.substr(0, length));
        std::vector<uint8_t> cut(text.begin() + 1,
                                 text.begin() + 1 + std::min<size_t>(text[0], 80));
        std::vector<uint8_t> want(before.begin(), before.begin() + long(t.start));
        want[ImageFlagsOffset] = uint8_t(flags | ImageDescribed);
        want.insert(want.end(), cut.begin(), cut.end());
        want.push_back(uint8_t(cut.size()));
        size_t endAfter = 0;
        bool refused = !known || !recordsEnd(want, endAfter) || endAfter > t.start;

        if (known && writeImageDescription(file, uint32_t(end - 1), text.data(), flags))
            fail("a save that starts inside the records was made");

        Dos = pcGetVector(0x21);
        Writes = 0;
        WriteToFail = round == 0 ? Settings >> 6 : 0;
        pcSetVector(0x21, faultyDos);
        bool saved = writeImageDescription(file, uint32_t(t.start), text.data(), flags);
        pcSetVector(0x21, Dos);
        dosCloseFile(file);
        std::vector<uint8_t> after = readHostFile("SRC.IMG");

        if (refused) {
            if (saved || after != before) fail("a save whose trailer would not read back was made");
            continue;
        }
        if (after.size() < end) fail("a save cut into the records");
        for (size_t i = 0; i < end; i++)
            if (after[i] != before[i] &&
                !(i == ImageFlagsOffset && ((after[i] ^ before[i]) & ~ImageDescribed) == 0))
                fail("a save changed byte " + std::to_string(i) + " of the records");
        if (saved) {
            if (after != want) fail("the saved file is not the image with the new trailer");
        } else {
            if (WriteToFail == 0) fail("a save failed without a failing write");
            std::vector<uint8_t> without(before.begin(), before.begin() + long(t.start));
            without[ImageFlagsOffset] = uint8_t(flags & ~ImageDescribed);
            if (after != before && after != without)
                fail("a failed save left the file neither as it was nor without a trailer");
        }
        // Whatever happened, the flags byte tells the truth about the end of the file, unless
        // the save failed before it changed anything of a file whose flag did not.
        uint16_t again = 0;
        std::vector<uint8_t> now = openedBytes(again);
        Trailer found = readDescription(again, now);
        dosCloseFile(again);
        if ((now[ImageFlagsOffset] & ImageDescribed) && !found.ok && (saved || now != before))
            fail("the flag claims a trailer the file does not end in");
        if (saved && found.text != cut) fail("the description saved does not read back");
    }
}

// --- the run -----------------------------------------------------------------------------

void body() {
    allocateStoreBlock();
    swapCylinderBuffers();
    std::vector<Guard> guards = blockGuards();
    fillGuards(guards);
    AbortRequested = false;
    FdcLastErrorMessage = 0;
    CopiesThisCommand = 0;
    UsedCylindersOnly = Settings & 0x01;
    ReorganiseFiles = Settings & 0x02;
    static const uint8_t Formats[8] = {FormatAsSource, Format360K,     Format360K + 1,
                                       Format360K + 2, Format360K + 3, Format360K + 4,
                                       FormatAsSource, FormatAsSource};
    FormatCode = Formats[(Settings >> 2) & 7];
    LayoutVariant = Settings & 0x20 ? LayoutPcBackup : LayoutPlain;
    SkewedFormat = false;
    SourceDrive = 2;
    DriveTypeTable[2] = DriveTypeImage;
    std::vector<uint8_t> name = lp("C:\\SRC.IMG");
    memcpy(SourceImageTemplate, name.data(), name.size());

    if (analyseSource(Plan)) {
        // what the copy then relies on: whole cylinders that fit their buffers, a plan that
        // names only what the file holds
        if (!SourceImageOpen) fail("the analysis left no source open");
        if (SourceSectors == 0 || 2u * SourceSectors * 512 > CylinderBufferBytes ||
            SourceCylinders == 0 || SourceCylinders > 85)
            fail("the analysis accepted a geometry the buffers cannot hold");
        for (int c = 0; c < SourceCylinders; c++)
            if (Plan.copyMap[c] > ImageCylinderCompressed ||
                (Plan.copyMap[c] != 0 && (*File)[c] == 0))
                fail("the plan reads a cylinder the file does not hold");
        readPass();
    }
    checkGuards(guards, "the analysis and the read pass");
    if (SourceImageOpen) {
        walkAllRecords();
        checkGuards(guards, "the walk over every record");
        dosCloseFile(SourceImageFile);
        SourceImageOpen = false;
    }
    descriptions();
    checkGuards(guards, "the description");
    ReorganiseFiles = false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    powerOn("fuzz-imagefile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Settings = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    File = &file;
    writeHostFile("SRC.IMG", file.data(), file.size());
    machineRunProgram(body, "");
    return 0;
}
