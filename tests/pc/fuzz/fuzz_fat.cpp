// libFuzzer entry: DOS's FAT12 walk of a damaged diskette. The first byte picks the format, the
// rest is the diskette's first sectors (boot sector, FATs, root directory, the first clusters);
// the rest of the diskette is blank. The free space is asked for; every directory is listed
// (down to a few levels) and made the current one; every file's attributes, full name, date
// and length (a seek to its end) are asked for, and it is read to its end, then renamed and
// deleted. A listing must end, with no more entries than a directory can show; nothing may
// read or write outside its buffers.
#include "pc/machine.h"
#include "pc/floppy/floppy.h"
#include "pc/dos/dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drive A: reads the 3.5-inch formats, drive B: (a 1.2 MB drive) the 5.25-inch ones.
struct Format {
    const char* size;
    uint8_t drive;
};
const Format Formats[] = {{"360K", 1}, {"720K", 0}, {"1.2M", 1}, {"1.44M", 0}, {"2.88M", 0}};
constexpr int FormatCount = sizeof Formats / sizeof *Formats;

// One diskette of each format, kept from input to input: a copy of a blank one each time, its
// thousands of sectors allocated and freed, cost more than the walk. After each input every
// sector that is not blank again (the input's, and those DOS wrote) is cleared.
Diskette* Disk[FormatCount];
std::string Folder;

constexpr uint16_t Data = ProgramDataSegment;
constexpr uint16_t PathAt = 0x0000, Path2At = 0x0100, DtaAt = 0x0200, BufferAt = 0x1000;

Regs call(Regs r) {
    pcInt(0x21, r);
    return r;
}

void putString(uint16_t offset, const std::string& s) {
    memcpy(pcMemory(Data, offset), s.c_str(), s.size() + 1);
}

Regs callPath(uint8_t ah, const std::string& path, uint8_t al = 0, uint16_t cx = 0) {
    putString(PathAt, path);
    Regs r{};
    r.ah = ah;
    r.al = al;
    r.cx = cx;
    r.ds = Data;
    r.dx = PathAt;
    return call(r);
}

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "FAT walk: %s\n", what.c_str());
    abort();
}

struct Found {
    std::string name;
    uint8_t attributes;
};

std::vector<Found> list(const std::string& folder) {
    std::vector<Found> out;
    Regs r{};
    r.ah = 0x1A;
    r.ds = Data;
    r.dx = DtaAt;
    call(r);
    r = callPath(0x4E, folder + "*.*", 0, 0x37);
    while (!r.carry) {
        const uint8_t* dta = pcMemory(Data, DtaAt);
        char name[13] = {};
        memcpy(name, dta + 0x1E, 12);
        out.push_back(Found{name, dta[0x15]});
        if (out.size() > 0xFFFF) fail("a listing of " + folder + " that does not end");
        Regs next{};
        next.ah = 0x4F;
        r = call(next);
    }
    return out;
}

void readToEnd(const std::string& path) {
    callPath(0x43, path, 0); // attributes
    putString(PathAt, path);
    Regs t{};
    t.ah = 0x60; // the full name
    t.ds = Data;
    t.si = PathAt;
    t.es = Data;
    t.di = Path2At;
    call(t);
    Regs o = callPath(0x3D, path, 0);
    if (o.carry) return;
    uint16_t handle = o.ax;
    Regs q{};
    q.ax = 0x5700; // date and time
    q.bx = handle;
    call(q);
    Regs e{};
    e.ax = 0x4202; // to the end: its length
    e.bx = handle;
    call(e); // the directory entry's length, whatever it claims
    Regs b{};
    b.ax = 0x4200; // and back to its start
    b.bx = handle;
    call(b);
    uint32_t total = 0;
    for (;;) {
        Regs r{};
        r.ah = 0x3F;
        r.bx = handle;
        r.cx = 0xF000;
        r.ds = Data;
        r.dx = BufferAt;
        r = call(r);
        if (r.carry || r.ax == 0) break;
        total += r.ax;
        if (total > 4u << 20) fail("a file read past anything a diskette holds: " + path);
    }
    Regs c{};
    c.ah = 0x3E;
    c.bx = handle;
    call(c);
}

int Directories = 0;

void walk(const std::string& folder, int depth) {
    std::vector<Found> entries = list(folder);
    int renamed = 0;
    for (const Found& f : entries) {
        if (f.name.empty() || f.name == "." || f.name == "..") continue;
        std::string path = folder + f.name;
        if (f.attributes & 0x10) {
            if (depth < 4 && ++Directories < 32) {
                // as the current directory, and back
                if (!callPath(0x3B, path).carry) {
                    Regs w{};
                    w.ah = 0x47;
                    w.dl = uint8_t(folder[0] - 'A' + 1);
                    w.ds = Data;
                    w.si = Path2At;
                    call(w);
                    callPath(0x3B, folder.substr(0, 3));
                }
                walk(path + "\\", depth + 1);
            }
            continue;
        }
        if (f.attributes & 0x08) continue;
        readToEnd(path);
        Regs r{};
        r.ah = 0x56;
        r.ds = Data;
        r.dx = PathAt;
        r.es = Data;
        r.di = Path2At;
        putString(PathAt, path);
        std::string to = folder + "ZZ" + std::to_string(renamed++) + ".FUZ";
        putString(Path2At, to);
        if (!call(r).carry) path = to;
        callPath(0x43, path, 1, 0); // attributes cleared, as the browser deletes
        callPath(0x41, path);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/floxberg-fuzz-fat-XXXXXX";
    if (!mkdtemp(name)) return 0;
    Folder = name;
    Machine = MachineConfig();
    Machine.mounts = {{'C', Folder}}; // an empty folder: nothing of the host's is in reach
    Machine.driveKind[0] = Drive2880K;
    Machine.driveKind[1] = Drive1200K;
    if (!machinePowerOn()) {
        fprintf(stderr, "%s\n", machineError().c_str());
        abort();
    }
    dosStartProgram("");
    for (int f = 0; f < FormatCount; f++) {
        const RawGeometry* g = rawGeometryNamed(Formats[f].size);
        Disk[f] = new Diskette();
        std::string why;
        if (!imageReadRaw(std::vector<uint8_t>(g->bytes, 0), *Disk[f], why)) abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int f = data[0] % FormatCount;
    const RawGeometry* g = rawGeometryNamed(Formats[f].size);
    Diskette* disk = Disk[f];
    // the input's bytes from sector 0 on, in the raw image's order
    size_t at = 1;
    for (int c = 0; c < g->cylinders && at < size; c++)
        for (int h = 0; h < g->heads && at < size; h++)
            for (uint8_t r = 1; r <= g->sectors && at < size; r++) {
                std::vector<uint8_t>& bytes =
                    findSector(disk->tracks[c][h], uint8_t(c), uint8_t(h), r)->data;
                size_t n = size - at < 512 ? size - at : 512;
                memcpy(bytes.data(), data + at, n);
                at += n;
            }
    uint8_t drive = Formats[f].drive;
    if (!driveInsert(drive, disk)) abort();
    Directories = 0;
    Regs space{};
    space.ah = 0x36;
    space.dl = uint8_t(drive + 1);
    call(space);
    walk(std::string(1, char('A' + drive)) + ":\\", 0);
    driveEject(drive);
    static const uint8_t Zeros[512] = {};
    for (int c = 0; c < g->cylinders; c++)
        for (int h = 0; h < g->heads; h++)
            for (SectorRecord& s : disk->tracks[c][h].sectors)
                if (memcmp(s.data.data(), Zeros, 512) != 0) memset(s.data.data(), 0, 512);
    disk->changed = false;
    return 0;
}
