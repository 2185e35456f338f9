// DOS's kernel on the virtual PC: the INT 21h dispatcher, the memory arena, the PSP and the
// environment, the clock, country information, the list of lists, IOCTL and INT 25h. The file
// services of the host folders and of the diskettes live in dos_files.cpp and dos_fat.cpp.
#include "pc/dos/dos_internal.h"
#include "pc/core/core.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

DosDrive DosDrives[26];
uint8_t DosCurrentDrive = 2;
DosHandle DosHandles[DosFileCount];

static FarPtr Dta = 0;
static char ProgramDrive = 0;
char dosProgramDrive() {
    return ProgramDrive;
}
FarPtr dosDta() {
    return Dta;
}
void dosSetDta(FarPtr dta) {
    Dta = dta;
}

// --- memory access ----------------------------------------------------------------------------

void dosReadBytes(uint16_t segment, uint16_t offset, void* out, uint32_t count) {
    uint8_t* o = static_cast<uint8_t*>(out);
    uint32_t linear = (uint32_t(segment) << 4) + offset;
    if (offset + count <= 0x10000 && (linear + count <= 0xA0000 || linear >= 0xB0000)) {
        memcpy(o, pcMemory(segment, offset), count);
        return;
    }
    for (uint32_t i = 0; i < count; i++)
        o[i] = pcRead8(segment, uint16_t(offset + i));
}

void dosWriteBytes(uint16_t segment, uint16_t offset, const void* data, uint32_t count) {
    const uint8_t* d = static_cast<const uint8_t*>(data);
    // Plain memory in one stretch takes a copy; video memory, the ROM and a wrap go byte by byte.
    uint32_t linear = (uint32_t(segment) << 4) + offset;
    bool plain = offset + count <= 0x10000 &&
                 (linear + count <= 0xA0000 || (linear >= 0xB0000 && linear + count <= 0xF0000));
    if (plain) {
        memcpy(pcMemory(segment, offset), d, count);
        return;
    }
    for (uint32_t i = 0; i < count; i++)
        pcWrite8(segment, uint16_t(offset + i), d[i]);
}

std::string dosReadString(uint16_t segment, uint16_t offset, uint32_t maxLength) {
    std::string s;
    for (uint32_t i = 0; i < maxLength; i++) {
        char c = char(pcRead8(segment, uint16_t(offset + i)));
        if (!c) break;
        s += c;
    }
    return s;
}

// The clock moves on by the time a disk takes; timer interrupts that fall due on the way are
// taken, as they are while the BIOS waits for a real disk. The host gets its turn too: a key
// pressed while DOS works on a file is in the keyboard buffer when the program looks next,
// and the window keeps pace with the clock.
void dosSpend(uint64_t nanoseconds) {
    uint64_t end = pcNow() + nanoseconds;
    for (int guard = 0; guard < 100000; guard++) {
        uint64_t next = pcNextEventTime();
        if (next > end) break;
        pcAdvanceTo(next);
        if (pcInterruptsEnabled()) pcEnableInterrupts();
    }
    pcAdvanceTo(end);
    if (Host.poll) Host.poll();
}

// --- names and paths --------------------------------------------------------------------------

static bool validNameChar(unsigned char c) {
    if (c >= 0x80) return true; // code page 437 letters
    if (c < 0x21) return false;
    return !strchr("\"*+,./:;<=>?[\\]|", c);
}

bool dosFcbName(const std::string& name, char fcb[11]) {
    memset(fcb, ' ', 11);
    if (name == "." || name == "..") {
        memcpy(fcb, name.data(), name.size());
        return true;
    }
    size_t i = 0;
    int n = 0;
    bool star = false;
    for (; i < name.size() && name[i] != '.'; i++) {
        unsigned char c = (unsigned char)name[i];
        if (star) continue;
        if (c == '*') {
            while (n < 8)
                fcb[n++] = '?';
            star = true;
            continue;
        }
        if (c != '?' && !validNameChar(c)) return false;
        if (n < 8) fcb[n++] = char(toupper(c)); // a longer name is cut, as DOS cuts it
    }
    if (n == 0) return false;
    if (i < name.size()) {
        i++;
        n = 0;
        star = false;
        for (; i < name.size(); i++) {
            unsigned char c = (unsigned char)name[i];
            if (c == '.') return false;
            if (star) continue;
            if (c == '*') {
                while (n < 3)
                    fcb[8 + n++] = '?';
                star = true;
                continue;
            }
            if (c != '?' && !validNameChar(c)) return false;
            if (n < 3) fcb[8 + n++] = char(toupper(c));
        }
    }
    return true;
}

std::string dosNameOfFcb(const char fcb[11]) {
    std::string base(fcb, 8), ext(fcb + 8, 3);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    while (!ext.empty() && ext.back() == ' ')
        ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

bool dosFcbMatch(const char pattern[11], const char name[11]) {
    for (int i = 0; i < 11; i++)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// Normal files always; hidden, system and directory entries only when the mask asks for each
// of their bits; the volume label only to a mask that asks for it, and a mask of the label bit
// alone finds nothing else.
bool dosAttributeMatch(uint8_t mask, uint8_t attributes) {
    if (attributes & AttrVolume) return (mask & AttrVolume) != 0;
    if (mask == AttrVolume) return false;
    uint8_t special = attributes & (AttrHidden | AttrSystem | AttrDirectory);
    return (special & ~mask) == 0;
}

static bool hasWildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

uint16_t dosParsePath(const std::string& text, DosPath& path, bool wildcardsInLast) {
    std::string t = text;
    size_t at = 0;
    path.drive = DosCurrentDrive;
    if (t.size() >= 2 && t[1] == ':') {
        char letter = char(toupper((unsigned char)t[0]));
        if (letter < 'A' || letter > 'Z') return DosPathNotFound;
        path.drive = uint8_t(letter - 'A');
        at = 2;
    }
    if (DosDrives[path.drive].kind == DosDriveAbsent) return DosPathNotFound;
    path.parts.clear();
    bool absolute = at < t.size() && (t[at] == '\\' || t[at] == '/');
    if (!absolute) {
        const std::string& cwd = DosDrives[path.drive].cwd;
        size_t s = 0;
        while (s < cwd.size()) {
            size_t e = cwd.find('\\', s);
            if (e == std::string::npos) e = cwd.size();
            path.parts.push_back(cwd.substr(s, e - s));
            s = e + 1;
        }
    }
    std::vector<std::string> given;
    size_t s = at;
    while (s <= t.size()) {
        size_t e = t.find_first_of("\\/", s);
        if (e == std::string::npos) e = t.size();
        given.push_back(t.substr(s, e - s));
        s = e + 1;
    }
    for (size_t i = 0; i < given.size(); i++) {
        const std::string& g = given[i];
        bool last = i + 1 == given.size();
        if (g.empty()) {
            // the leading separator of an absolute path, or a trailing one
            if (i == 0 || last) continue;
            return DosPathNotFound;
        }
        if (g == ".") continue;
        if (g == "..") {
            // never above the root: the path would leave the folder behind the drive
            if (path.parts.empty()) return DosPathNotFound;
            path.parts.pop_back();
            continue;
        }
        if (hasWildcards(g) && !(last && wildcardsInLast))
            return last ? DosFileNotFound : DosPathNotFound;
        char fcb[11];
        if (!dosFcbName(g, fcb)) return last ? DosFileNotFound : DosPathNotFound;
        path.parts.push_back(dosNameOfFcb(fcb));
    }
    return DosOk;
}

void dosSetReturnCode(uint8_t code) {
    DosReturnCode = code;
}

// --- the clock --------------------------------------------------------------------------------


// Local civil time at power-on in nanoseconds since 1970, plus what 2Bh and 2Dh moved it by.
static int64_t ClockBase = 0;

static void startClock() { ClockBase = machineStartSeconds() * 1000000000LL; }

static int64_t clockNanos() {
    return ClockBase + int64_t(pcNow());
}

static DosDateTime dateTimeAt(int64_t nanos) {
    int64_t seconds = nanos / 1000000000LL;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    DosDateTime t;
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    t.year = uint16_t(y);
    t.month = uint8_t(m);
    t.day = uint8_t(d);
    t.hour = uint8_t(rest / 3600);
    t.minute = uint8_t(rest / 60 % 60);
    t.second = uint8_t(rest % 60);
    t.hundredths = uint8_t(nanos / 10000000LL % 100);
    t.weekday = uint8_t((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    return t;
}

DosDateTime dosNow() {
    return dateTimeAt(clockNanos());
}

static bool validDate(int year, int month, int day) {
    static const uint8_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
    int length = lengths[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    return day <= length;
}

// --- the memory arena -------------------------------------------------------------------------

struct Mcb {
    uint8_t type;
    uint16_t owner, size;
};

static Mcb readMcb(uint16_t segment) {
    uint8_t* p = pcMemory(segment, 0);
    return Mcb{p[0], uint16_t(p[1] | p[2] << 8), uint16_t(p[3] | p[4] << 8)};
}

static void writeMcb(uint16_t segment, uint8_t type, uint16_t owner, uint16_t size) {
    uint8_t* p = pcMemory(segment, 0);
    p[0] = type;
    p[1] = uint8_t(owner);
    p[2] = uint8_t(owner >> 8);
    p[3] = uint8_t(size);
    p[4] = uint8_t(size >> 8);
    memset(p + 5, 0, 11);
}

static void setMcbName(uint16_t segment, const char* name) {
    uint8_t* p = pcMemory(segment, 8);
    memset(p, 0, 8);
    memcpy(p, name, strnlen(name, 8));
}

// Walks the chain from the first block; false when it is broken (a bad signature, a block that
// runs past conventional memory, a chain that never ends).
static bool arenaValid() {
    uint16_t seg = EnvironmentMcbSegment;
    for (int n = 0; n < 0xA000; n++) {
        Mcb m = readMcb(seg);
        if (m.type != 'M' && m.type != 'Z') return false;
        uint32_t next = uint32_t(seg) + 1 + m.size;
        if (next > ConventionalTopSegment) return false;
        if (m.type == 'Z') return true;
        seg = uint16_t(next);
    }
    return false;
}

// Joins each free block with the free blocks right after it, as DOS does when it walks the arena.
static void coalesceFrom(uint16_t seg) {
    Mcb m = readMcb(seg);
    while (m.owner == 0 && m.type == 'M') {
        uint16_t next = uint16_t(seg + 1 + m.size);
        Mcb n = readMcb(next);
        if (n.owner != 0 || (n.type != 'M' && n.type != 'Z')) break;
        uint32_t size = uint32_t(m.size) + 1 + n.size;
        writeMcb(seg, n.type, 0, uint16_t(size));
        m = readMcb(seg);
    }
}

uint16_t dosAllocate(uint16_t paragraphs, uint16_t owner, uint16_t& result) {
    if (!arenaValid()) return DosArenaTrashed;
    uint16_t largest = 0;
    uint16_t seg = EnvironmentMcbSegment;
    for (;;) {
        coalesceFrom(seg);
        Mcb m = readMcb(seg);
        if (m.owner == 0) {
            if (m.size >= paragraphs) {
                if (m.size > paragraphs) {
                    uint16_t rest = uint16_t(seg + 1 + paragraphs);
                    writeMcb(rest, m.type, 0, uint16_t(m.size - paragraphs - 1));
                    writeMcb(seg, 'M', owner, paragraphs);
                } else {
                    writeMcb(seg, m.type, owner, paragraphs);
                }
                result = uint16_t(seg + 1);
                return DosOk;
            }
            if (m.size > largest) largest = m.size;
        }
        if (m.type == 'Z') break;
        seg = uint16_t(seg + 1 + m.size);
    }
    result = largest;
    return DosNotEnoughMemory;
}

static bool isBlock(uint16_t block) {
    if (block == 0 || !arenaValid()) return false;
    uint16_t seg = EnvironmentMcbSegment;
    for (;;) {
        Mcb m = readMcb(seg);
        if (seg + 1 == block) return true;
        if (m.type == 'Z' || seg + 1 > block) return false;
        seg = uint16_t(seg + 1 + m.size);
    }
}

uint16_t dosFreeBlock(uint16_t block) {
    if (!isBlock(block)) return arenaValid() ? DosInvalidBlock : DosArenaTrashed;
    Mcb m = readMcb(uint16_t(block - 1));
    writeMcb(uint16_t(block - 1), m.type, 0, m.size);
    return DosOk;
}

// Resizes a block; when it cannot grow that far it grows as far as it can and BX says how far,
// as DOS does.
uint16_t dosResizeBlock(uint16_t block, uint16_t paragraphs, uint16_t& largest) {
    if (!isBlock(block)) return arenaValid() ? DosInvalidBlock : DosArenaTrashed;
    uint16_t seg = uint16_t(block - 1);
    Mcb m = readMcb(seg);
    // take in the free blocks behind it
    uint8_t type = m.type;
    uint32_t room = m.size;
    while (type == 'M') {
        uint16_t next = uint16_t(seg + 1 + room);
        Mcb n = readMcb(next);
        if (n.owner != 0) break;
        room += 1 + n.size;
        type = n.type;
    }
    uint32_t want = paragraphs;
    uint32_t take = want <= room ? want : room;
    if (take < room) {
        uint16_t rest = uint16_t(seg + 1 + take);
        writeMcb(rest, type, 0, uint16_t(room - take - 1));
        writeMcb(seg, 'M', m.owner, uint16_t(take));
        coalesceFrom(rest);
    } else {
        writeMcb(seg, type, m.owner, uint16_t(take));
    }
    if (want > room) {
        largest = uint16_t(room);
        return DosNotEnoughMemory;
    }
    return DosOk;
}

void dosSetBlockOwner(uint16_t block, uint16_t owner, const char* name) {
    Mcb m = readMcb(uint16_t(block - 1));
    writeMcb(uint16_t(block - 1), m.type, owner, m.size);
    if (name) setMcbName(uint16_t(block - 1), name);
}

// What a process leaves behind when it ends: every block it owns goes back to the arena.
void dosFreeBlocksOf(uint16_t owner) {
    if (!arenaValid()) return;
    uint16_t seg = EnvironmentMcbSegment;
    for (;;) {
        Mcb m = readMcb(seg);
        if (m.owner == owner) writeMcb(seg, m.type, 0, m.size);
        if (m.type == 'Z') break;
        seg = uint16_t(seg + 1 + m.size);
    }
}

static void buildArena() {
    // the environment and the program, both owned by the program's PSP
    writeMcb(EnvironmentMcbSegment, 'M', ProgramPspSegment,
             uint16_t(ProgramMcbSegment - EnvironmentSegment));
    writeMcb(ProgramMcbSegment, 'M', ProgramPspSegment,
             uint16_t(ArenaStartSegment - ProgramPspSegment));
    setMcbName(ProgramMcbSegment, "FLOXBERG");
    // the free arena of the size the host asked for; above it, to the top of conventional
    // memory, what other programs hold
    uint32_t room = ConventionalTopSegment - ArenaStartSegment - 1;
    uint32_t size = uint32_t(Machine.dosMemoryKilobytes) * 64;
    if (size + 1 >= room) size = room;
    if (size == room) {
        writeMcb(ArenaStartSegment, 'Z', 0, uint16_t(size));
    } else {
        writeMcb(ArenaStartSegment, 'M', 0, uint16_t(size));
        uint16_t above = uint16_t(ArenaStartSegment + 1 + size);
        writeMcb(above, 'Z', 0x0008, uint16_t(ConventionalTopSegment - above - 1));
        setMcbName(above, "SC");
    }
}

// --- the PSP and the environment -------------------------------------------------------------

static void buildEnvironment() {
    uint8_t* env = pcMemory(EnvironmentSegment, 0);
    uint32_t capacity = uint32_t(ProgramMcbSegment - EnvironmentSegment) * 16;
    memset(env, 0, capacity);
    std::vector<std::string> vars;
    std::string comspec = DosCommandProcessorPath;
    for (const auto& v : Machine.env)
        if (v.first == "COMSPEC") comspec = v.second;
    vars.push_back("COMSPEC=" + comspec);
    for (const auto& v : Machine.env)
        if (v.first != "COMSPEC" && !v.first.empty()) vars.push_back(v.first + "=" + v.second);
    std::string path;
    if (ProgramDrive) path = std::string(1, ProgramDrive) + ":\\" + DosProgramName;
    // room for the closing zero, the count word and the program path at the end
    uint32_t reserve = 1 + 2 + uint32_t(path.size()) + 1;
    uint32_t at = 0;
    for (const std::string& v : vars) {
        if (at + v.size() + 1 + reserve > capacity) continue; // a variable that does not fit
        memcpy(env + at, v.data(), v.size());
        at += uint32_t(v.size()) + 1;
    }
    if (at == 0) at = 1; // an empty environment is still closed by two zeros
    env[at++] = 0;
    putWord(env + at, 1);
    at += 2;
    memcpy(env + at, path.data(), path.size());
}

// --- drives -----------------------------------------------------------------------------------

// A folder, never a file or a device: a drive over a regular file would look empty.
static bool realFolder(const std::string& path, std::string& real) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return false;
    struct stat st;
    if (stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    real = buffer;
    return true;
}

static void setUpDrives() {
    for (auto& d : DosDrives)
        d = DosDrive();
    for (int i = 0; i < 2; i++)
        if (Machine.driveKind[i] != DriveNone) DosDrives[i].kind = DosDriveDiskette;
    bool haveC = false;
    char highest = 'B';
    for (const auto& m : Machine.mounts) {
        char letter = char(toupper((unsigned char)m.first));
        if (letter < 'C' || letter > 'Z') continue;
        std::string real;
        if (!realFolder(m.second, real)) {
            machineSetError(std::string("the folder of drive ") + letter +
                            ": does not exist or is no folder: " + m.second);
            continue;
        }
        DosDrives[letter - 'A'].kind = DosDriveHost;
        DosDrives[letter - 'A'].root = real;
        if (letter == 'C') haveC = true;
        if (letter > highest) highest = letter;
    }
    if (!haveC) {
        char cwd[PATH_MAX];
        std::string real;
        if (getcwd(cwd, sizeof cwd) && realFolder(cwd, real)) {
            DosDrives[2].kind = DosDriveHost;
            DosDrives[2].root = real;
            if (highest < 'C') highest = 'C';
        }
    }
    // CD-ROM drives: a mounted one is its folder, read only; one without a folder is a drive
    // with no disc in it
    for (char c : Machine.cdromDrives) {
        char letter = char(toupper((unsigned char)c));
        if (letter < 'C' || letter > 'Z') continue;
        DosDrive& d = DosDrives[letter - 'A'];
        if (d.kind == DosDriveAbsent) d.kind = DosDriveHost;
        d.cdrom = true;
        if (letter > highest) highest = letter;
    }
    // the program's folder takes the first letter after the drives there are
    ProgramDrive = 0;
    if (!Machine.programDir.empty()) {
        std::string real;
        if (!realFolder(Machine.programDir, real)) {
            machineSetError("the program's folder does not exist: " + Machine.programDir);
        } else if (highest < 'Z') {
            ProgramDrive = char(highest + 1);
            DosDrives[ProgramDrive - 'A'].kind = DosDriveHost;
            DosDrives[ProgramDrive - 'A'].root = real;
        }
    }
    DosCurrentDrive = DosDrives[2].kind != DosDriveAbsent ? 2 : 0;
}

// A drive number as functions 1Ch, 36h, 47h and IOCTL take it: 0 the current drive, 1 A:.
static bool driveOfNumber(uint8_t number, uint8_t& drive) {
    drive = number == 0 ? DosCurrentDrive : uint8_t(number - 1);
    return drive < 26 && DosDrives[drive].kind != DosDriveAbsent;
}

// --- the list of lists and the case map -------------------------------------------------------

static void caseMap(Regs& r) {
    // code page 437: the accented small letters that have capitals
    static const uint8_t pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                       {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    for (const auto& p : pairs)
        if (r.al == p[0]) r.al = p[1];
}

static const uint16_t MediaBytesOffset = 0x0200;
static const uint16_t DeviceHeaderOffset = 0x0220;
static const uint16_t CaseMapOffset = 0x0300;

static void buildDosData() {
    uint8_t* base = pcMemory(DosDataSegment, 0);
    memset(base, 0, 0x400);
    uint8_t* lol = base + DosListOfListsOffset;
    putWord(lol - 2, EnvironmentMcbSegment); // the first memory block
    putWord(lol + 0, DosDpbOffset);          // the first drive parameter block
    putWord(lol + 2, DosDataSegment);
    putWord(lol + 0x10, 512); // the largest sector
    lol[0x20] = 2;            // block devices: the diskette driver's two units
    lol[0x21] = 26;           // LASTDRIVE=Z
    // the diskette driver's header: no next driver, a block device of two units
    uint8_t* dev = base + DeviceHeaderOffset;
    putWord(dev + 0, 0xFFFF);
    putWord(dev + 2, 0xFFFF);
    putWord(dev + 4, 0x0840);
    dev[10] = 2;
    base[CaseMapOffset] = 0xCB; // RETF
    pcRegisterFarEntry(farPtr(DosDataSegment, CaseMapOffset), caseMap);
    for (uint8_t d = 0; d < 2; d++)
        fatWriteDpb(d);
}

// --- INT 21h ----------------------------------------------------------------------------------

static void fail(Regs& r, uint16_t error) {
    r.ax = error;
    r.carry = true;
}

static void succeed(Regs& r) {
    r.carry = false;
}

// CON: the text goes to the host's standard output and onto the screen through the video
// BIOS's teletype (which writes only in a text mode), with tabs spread to the next column of
// eight as DOS's console driver does.
static void standardOutput(const char* text, uint32_t length) {
    if (Host.standardOutput && length) Host.standardOutput(text, length);
    for (uint32_t i = 0; i < length; i++) {
        Regs v{};
        v.ah = 0x0E;
        v.bx = 0x0007;
        if (text[i] == '\t') {
            Regs c{};
            c.ah = 0x03;
            pcInt(0x10, c);
            int spaces = 8 - (c.dl & 7);
            v.al = ' ';
            for (int k = 0; k < spaces; k++) {
                Regs t = v;
                pcInt(0x10, t);
            }
            continue;
        }
        v.al = uint8_t(text[i]);
        pcInt(0x10, v);
    }
}

// The character devices a path can name in any folder: "NUL", "CON", "AUX", "PRN" (with any
// extension, as DOS takes them).
static bool deviceOfName(const DosPath& path, uint8_t& device) {
    if (path.parts.empty()) return false;
    std::string base = path.parts.back().substr(0, path.parts.back().find('.'));
    static const struct {
        const char* name;
        uint8_t device;
    } devices[] = {{"NUL", DeviceNul}, {"CON", DeviceConOut}, {"AUX", DeviceAux},
                   {"PRN", DevicePrn}, {"LPT1", DevicePrn},   {"COM1", DeviceAux}};
    for (const auto& d : devices)
        if (base == d.name) {
            device = d.device;
            return true;
        }
    return false;
}

// Function 60h: the full name of a path, as "C:\DIR\FILE.EXT", into ES:DI.
static void trueName(Regs& r) {
    DosPath path;
    uint16_t e = dosParsePath(dosReadString(r.ds, r.si, 128), path, true);
    if (e) return fail(r, e);
    std::string full = std::string(1, char('A' + path.drive)) + ":\\";
    for (size_t i = 0; i < path.parts.size(); i++)
        full += (i ? "\\" : "") + path.parts[i];
    dosWriteBytes(r.es, r.di, full.c_str(), uint32_t(full.size() + 1));
    succeed(r);
}

static uint16_t pathOf(Regs&, uint16_t seg, uint16_t off, DosPath& path, bool wildcards) {
    std::string text = dosReadString(seg, off, 128);
    return dosParsePath(text, path, wildcards);
}

static DosSearch readSearch() {
    uint8_t b[21];
    dosReadBytes(farSegment(Dta), farOffset(Dta), b, 21);
    DosSearch s;
    s.drive = uint8_t(b[0] - 1);
    memcpy(s.pattern, b + 1, 11);
    s.mask = b[12];
    s.index = uint16_t(b[13] | b[14] << 8);
    s.dir = uint16_t(b[15] | b[16] << 8);
    s.cluster = uint16_t(b[17] | b[18] << 8);
    s.ordinal = uint16_t(b[19] | b[20] << 8);
    return s;
}

static void writeFound(const DosSearch& s, const DosFound& f) {
    uint8_t b[43];
    memset(b, 0, sizeof b);
    b[0] = uint8_t(s.drive + 1);
    memcpy(b + 1, s.pattern, 11);
    b[12] = s.mask;
    putWord(b + 13, s.index);
    putWord(b + 15, s.dir);
    putWord(b + 17, s.cluster);
    putWord(b + 19, s.ordinal);
    b[0x15] = f.attributes;
    putWord(b + 0x16, f.time);
    putWord(b + 0x18, f.date);
    putWord(b + 0x1A, uint16_t(f.size));
    putWord(b + 0x1C, uint16_t(f.size >> 16));
    std::string name;
    if (f.attributes & AttrVolume) {
        // a label shows as an 8.3 name: its ninth character comes after a "."
        std::string base(f.fcb, 8), ext(f.fcb + 8, 3);
        while (!ext.empty() && ext.back() == ' ')
            ext.pop_back();
        if (ext.empty())
            while (!base.empty() && base.back() == ' ')
                base.pop_back();
        name = ext.empty() ? base : base + "." + ext;
    } else {
        name = dosNameOfFcb(f.fcb);
    }
    memcpy(b + 0x1E, name.data(), name.size() < 12 ? name.size() : 12);
    dosWriteBytes(farSegment(Dta), farOffset(Dta), b, sizeof b);
}

static void findFirst(Regs& r) {
    DosPath path;
    uint16_t e = pathOf(r, r.ds, r.dx, path, true);
    if (e == DosFileNotFound) e = DosNoMoreFiles;
    if (e) return fail(r, e);
    if (path.parts.empty()) return fail(r, DosNoMoreFiles);
    DosSearch s{};
    DosFound f{};
    uint8_t mask = uint8_t(r.cx);
    e = DosDrives[path.drive].kind == DosDriveDiskette ? fatFindFirst(path, mask, s, f)
                                                       : hostFindFirst(path, mask, s, f);
    if (e) return fail(r, e);
    writeFound(s, f);
    succeed(r);
}

static void findNext(Regs& r) {
    DosSearch s = readSearch();
    if (s.drive >= 26 || DosDrives[s.drive].kind == DosDriveAbsent) return fail(r, DosNoMoreFiles);
    DosFound f{};
    uint16_t e =
        DosDrives[s.drive].kind == DosDriveDiskette ? fatFindNext(s, f) : hostFindNext(s, f);
    if (e) return fail(r, e);
    writeFound(s, f);
    succeed(r);
}

static void openFile(Regs& r, bool create, bool mustBeNew = false) {
    DosPath path;
    uint16_t e = pathOf(r, r.ds, r.dx, path, false);
    if (e == DosFileNotFound && create) e = DosPathNotFound;
    if (e) return fail(r, e);
    if (path.parts.empty()) return fail(r, create ? DosAccessDenied : DosFileNotFound);
    uint8_t access = create ? 2 : uint8_t(r.al & 7);
    if (access > 2) return fail(r, DosInvalidAccess);
    if (!dosHandleRoom()) return fail(r, DosTooManyFiles);
    uint8_t device;
    if (deviceOfName(path, device)) {
        DosHandle d;
        d.kind = HandleDevice;
        d.device = device;
        d.access = 2;
        uint16_t h = 0;
        dosNewHandle(d, h);
        r.ax = h;
        return succeed(r);
    }
    bool diskette = DosDrives[path.drive].kind == DosDriveDiskette;
    if (mustBeNew && diskette) {
        // function 5Bh: an entry of that name already there is refused (on a host folder the
        // create itself refuses it, so that two runs cannot both make one name)
        uint8_t attributes;
        e = fatGetAttributes(path, attributes);
        if (e == DosOk) return fail(r, DosFileExists);
    }
    DosHandle d;
    d.access = access;
    d.drive = path.drive;
    if (create) {
        // files are not written onto the diskettes
        e = diskette ? DosAccessDenied : hostCreate(path, uint8_t(r.cx), d, mustBeNew);
    } else {
        e = diskette ? fatOpen(path, access, d) : hostOpen(path, access, d);
    }
    if (e) return fail(r, e);
    uint16_t h = 0;
    dosNewHandle(d, h); // room was made sure of before the file was opened
    r.ax = h;
    succeed(r);
}

static void readFile(Regs& r) {
    DosHandle* d = dosHandleOf(r.bx);
    if (!d) return fail(r, DosInvalidHandle);
    if (d->access == 1) return fail(r, DosAccessDenied);
    uint16_t done = 0, e = DosOk;
    switch (d->kind) {
    case HandleDevice: done = 0; break; // standard input is empty: no keyboard line editor
    case HandleHost: e = hostRead(*d, r.ds, r.dx, r.cx, done); break;
    case HandleFat: e = fatRead(*d, r.ds, r.dx, r.cx, done); break;
    default: break;
    }
    if (e) return fail(r, e);
    r.ax = done;
    succeed(r);
}

static void writeFile(Regs& r) {
    DosHandle* d = dosHandleOf(r.bx);
    if (!d) return fail(r, DosInvalidHandle);
    if (d->access == 0) return fail(r, DosAccessDenied);
    uint16_t done = 0, e = DosOk;
    switch (d->kind) {
    case HandleDevice:
        if (d->device == DeviceConOut || d->device == DeviceConErr || d->device == DeviceConIn) {
            std::vector<char> text(r.cx);
            dosReadBytes(r.ds, r.dx, text.data(), r.cx);
            standardOutput(text.data(), r.cx);
        }
        done = r.cx; // AUX and PRN take everything and lead nowhere
        break;
    case HandleHost: e = hostWrite(*d, r.ds, r.dx, r.cx, done); break;
    case HandleFat: e = DosAccessDenied; break;
    default: break;
    }
    if (e) return fail(r, e);
    r.ax = done;
    succeed(r);
}

static void seekFile(Regs& r) {
    DosHandle* d = dosHandleOf(r.bx);
    if (!d) return fail(r, DosInvalidHandle);
    if (r.al > 2) return fail(r, DosInvalidFunction);
    uint32_t offset = uint32_t(r.cx) << 16 | r.dx;
    if (d->kind == HandleDevice) {
        r.ax = r.dx = 0;
        return succeed(r);
    }
    uint32_t base = 0;
    if (r.al == 1) base = d->position;
    if (r.al == 2) base = d->kind == HandleHost ? hostSize(*d) : d->size;
    // DOS adds the offset as it stands: a negative result wraps and is past every end
    d->position = base + offset;
    r.ax = uint16_t(d->position);
    r.dx = uint16_t(d->position >> 16);
    succeed(r);
}

static void pathCall(Regs& r, uint16_t (*onHost)(const DosPath&),
                     uint16_t (*onDiskette)(const DosPath&), bool emptyIsRoot) {
    DosPath path;
    uint16_t e = pathOf(r, r.ds, r.dx, path, false);
    if (e) return fail(r, e);
    if (path.parts.empty() && !emptyIsRoot) return fail(r, DosPathNotFound);
    e = DosDrives[path.drive].kind == DosDriveDiskette ? onDiskette(path) : onHost(path);
    if (e) return fail(r, e);
    succeed(r);
}

static uint16_t refuseOnDiskette(const DosPath&) {
    return DosAccessDenied;
}

static std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); i++)
        s += (i ? "\\" : "") + parts[i];
    return s;
}

static uint16_t removeDirectory(const DosPath& path) {
    for (int d = 0; d < 26; d++)
        if (d == path.drive && DosDrives[d].cwd == joined(path.parts)) return DosRemoveCurrentDir;
    return hostRemoveDirectory(path);
}

static void changeDirectory(Regs& r) {
    DosPath path;
    uint16_t e = pathOf(r, r.ds, r.dx, path, false);
    if (e) return fail(r, DosPathNotFound);
    std::string cwd = joined(path.parts);
    if (cwd.size() > 63) return fail(r, DosPathNotFound);
    if (!path.parts.empty()) {
        e = DosDrives[path.drive].kind == DosDriveDiskette ? fatIsDirectory(path)
                                                           : hostIsDirectory(path);
        // a disk that cannot be read says so; anything else is no such directory
        if (e) return fail(r, e >= DosWriteProtected && e != DosInvalidData ? e : DosPathNotFound);
    }
    DosDrives[path.drive].cwd = cwd;
    succeed(r);
}

static void attributes(Regs& r) {
    DosPath path;
    uint16_t e = pathOf(r, r.ds, r.dx, path, false);
    if (e) return fail(r, e);
    if (path.parts.empty()) return fail(r, DosFileNotFound);
    bool diskette = DosDrives[path.drive].kind == DosDriveDiskette;
    if (r.al == 0) {
        uint8_t a = 0;
        e = diskette ? fatGetAttributes(path, a) : hostGetAttributes(path, a);
        if (e) return fail(r, e);
        r.cx = a;
        r.ax = a; // DOS leaves the attributes in AX too
        return succeed(r);
    }
    if (r.al != 1) return fail(r, DosInvalidFunction);
    e = diskette ? fatSetAttributes(path, uint8_t(r.cx)) : hostSetAttributes(path, uint8_t(r.cx));
    if (e) return fail(r, e);
    succeed(r);
}

// AX=56FFh is the machine's own: a rename over an existing file of the new name, in one step
// on the host, so that a file is replaced by its finished successor without a moment in which
// neither is there (a real DOS ignores AL and refuses an existing name with "access denied").
static void renameFile(Regs& r) {
    DosPath from, to;
    uint16_t e = pathOf(r, r.ds, r.dx, from, false);
    if (e) return fail(r, e);
    std::string toText = dosReadString(r.es, r.di, 128);
    e = dosParsePath(toText, to, false);
    if (e) return fail(r, e == DosFileNotFound ? DosAccessDenied : e);
    if (from.parts.empty() || to.parts.empty()) return fail(r, DosAccessDenied);
    if (from.drive != to.drive) return fail(r, DosNotSameDevice);
    bool replace = r.al == 0xFF;
    e = DosDrives[from.drive].kind == DosDriveDiskette ? fatRename(from, to)
                                                       : hostRename(from, to, replace);
    if (e) return fail(r, e);
    succeed(r);
}

static void fileStamp(Regs& r) {
    DosHandle* d = dosHandleOf(r.bx);
    if (!d) return fail(r, DosInvalidHandle);
    if (d->kind == HandleDevice) return fail(r, DosInvalidHandle);
    if (r.al == 0) {
        uint16_t date = d->date, time = d->time;
        if (d->kind == HandleHost) {
            uint16_t e = hostFileStamp(*d, date, time);
            if (e) return fail(r, e);
        }
        r.cx = time;
        r.dx = date;
        return succeed(r);
    }
    if (r.al != 1) return fail(r, DosInvalidFunction);
    if (d->kind != HandleHost) return fail(r, DosAccessDenied);
    // the new stamp goes on when the file is closed, as DOS writes it with the directory entry
    d->stampSet = true;
    d->stampDate = r.dx;
    d->stampTime = r.cx;
    succeed(r);
}

static void spaceOf(uint8_t drive, DosSpace& space, uint16_t& e) {
    e = DosDrives[drive].kind == DosDriveDiskette ? fatSpace(drive, space)
                                                  : hostSpace(drive, space);
}

static void freeSpace(Regs& r) {
    uint8_t drive;
    DosSpace s{};
    uint16_t e = DosInvalidDrive;
    if (driveOfNumber(r.dl, drive)) spaceOf(drive, s, e);
    if (e) {
        r.ax = 0xFFFF; // no error flag: an invalid drive is AX = FFFFh
        return;
    }
    r.ax = s.sectorsPerCluster;
    r.bx = s.freeClusters;
    r.cx = s.bytesPerSector;
    r.dx = s.totalClusters;
}

static void allocationInformation(Regs& r) {
    uint8_t drive;
    DosSpace s{};
    uint16_t e = DosInvalidDrive;
    if (driveOfNumber(r.dl, drive)) spaceOf(drive, s, e);
    if (e) {
        r.al = 0xFF;
        return;
    }
    r.al = uint8_t(s.sectorsPerCluster);
    r.cx = s.bytesPerSector;
    r.dx = s.totalClusters;
    pcMemory(DosDataSegment, MediaBytesOffset)[drive] = s.media;
    r.ds = DosDataSegment;
    r.bx = uint16_t(MediaBytesOffset + drive);
}

static void countryInformation(Regs& r) {
    if (r.al != 0) {
        // only the current country can be read; none can be set
        return fail(r, DosFileNotFound);
    }
    uint8_t b[34];
    memset(b, 0, sizeof b);
    putWord(b + 0, Machine.countryDateOrder);
    b[2] = '$';
    bool usStyle = Machine.countryDateOrder == 0;
    b[7] = usStyle ? ',' : '.';
    b[9] = usStyle ? '.' : ',';
    b[11] = uint8_t(Machine.countryDateSep);
    b[13] = uint8_t(Machine.countryTimeSep);
    b[15] = 0;
    b[16] = 2;
    b[17] = Machine.country24Hour ? 1 : 0;
    putWord(b + 18, CaseMapOffset);
    putWord(b + 20, DosDataSegment);
    b[22] = usStyle ? ',' : ';';
    dosWriteBytes(r.ds, r.dx, b, sizeof b);
    // the country code that goes with the date order
    static const uint16_t codes[] = {1, 44, 46};
    r.bx = Machine.countryDateOrder < 3 ? codes[Machine.countryDateOrder] : 1;
    r.ax = r.bx;
    succeed(r);
}

static void ioctl(Regs& r) {
    switch (r.al) {
    case 0x00: { // device information of a handle
        DosHandle* d = dosHandleOf(r.bx);
        if (!d) return fail(r, DosInvalidHandle);
        if (d->kind == HandleDevice) {
            static const uint16_t info[] = {0x80D3, 0x80D3, 0x80D3, 0x80C0, 0xA0C0, 0x8084};
            r.dx = info[d->device];
        } else {
            r.dx = uint16_t(d->drive | (d->written ? 0 : 0x40));
        }
        r.ax = r.dx;
        return succeed(r);
    }
    case 0x08: { // removable media?
        uint8_t drive;
        if (!driveOfNumber(r.bl, drive)) return fail(r, DosInvalidDrive);
        if (DosDrives[drive].cdrom) return fail(r, DosInvalidFunction);
        r.ax = DosDrives[drive].kind == DosDriveDiskette ? 0 : 1;
        return succeed(r);
    }
    case 0x09: { // remote drive?
        uint8_t drive;
        if (!driveOfNumber(r.bl, drive)) return fail(r, DosInvalidDrive);
        r.dx = DosDrives[drive].cdrom ? 0x1000 : 0x0040;
        return succeed(r);
    }
    case 0x0D: { // generic block device request
        uint8_t drive;
        if (!driveOfNumber(r.bl, drive)) return fail(r, DosInvalidDrive);
        if (DosDrives[drive].cdrom || r.ch != 0x08) return fail(r, DosInvalidFunction);
        uint8_t block[64];
        uint32_t length = 0;
        uint16_t e = DosOk;
        if (r.cl == 0x60) {
            dosReadBytes(r.ds, r.dx, block, 1);
            bool current = block[0] & 1;
            if (DosDrives[drive].kind == DosDriveDiskette) {
                e = fatDeviceParameters(drive, block, current);
            } else {
                // a fixed disk of the size the folder's file system has, as function 36h
                // describes it
                DosSpace s{};
                e = hostSpace(drive, s);
                memset(block, 0, sizeof block);
                block[1] = 5;          // fixed disk
                putWord(block + 2, 1); // not removable
                uint32_t sectors = uint32_t(s.totalClusters) * s.sectorsPerCluster;
                uint32_t cylinders = sectors / (63 * 16);
                putWord(block + 4, uint16_t(cylinders > 1024 ? 1024 : cylinders));
                uint8_t* bpb = block + 7;
                putWord(bpb + 0, s.bytesPerSector);
                bpb[2] = uint8_t(s.sectorsPerCluster);
                putWord(bpb + 3, 1);
                bpb[5] = 2;
                putWord(bpb + 6, 512);
                bpb[10] = 0xF8;
                putWord(bpb + 11, uint16_t((uint32_t(s.totalClusters) * 2 + 511) / 512));
                putWord(bpb + 13, 63);
                putWord(bpb + 15, 16);
                putWord(bpb + 17, 63);
                putWord(bpb + 21, uint16_t(sectors));
                putWord(bpb + 23, uint16_t(sectors >> 16));
            }
            length = 7 + 31;
        } else if (r.cl == 0x66) {
            if (DosDrives[drive].kind != DosDriveDiskette) return fail(r, DosAccessDenied);
            e = fatMediaId(drive, block);
            length = 25;
        } else {
            return fail(r, DosInvalidFunction);
        }
        if (e) return fail(r, e);
        dosWriteBytes(r.ds, r.dx, block, length);
        return succeed(r);
    }
    default: return fail(r, DosInvalidFunction);
    }
}

static void dosInt21(Regs& r) {
    switch (r.ah) {
    case 0x02: {
        char c = char(r.dl);
        standardOutput(&c, 1);
        r.al = r.dl;
        return;
    }
    case 0x09: {
        std::string text;
        for (uint32_t i = 0; i < 0x10000; i++) {
            char c = char(pcRead8(r.ds, uint16_t(r.dx + i)));
            if (c == '$') break;
            text += c;
        }
        standardOutput(text.data(), uint32_t(text.size()));
        r.al = '$';
        return;
    }
    case 0x0D: return fatFlushBuffers(); // every write has gone to its disk already
    case 0x0E: {
        if (r.dl < 26 && DosDrives[r.dl].kind != DosDriveAbsent) DosCurrentDrive = r.dl;
        r.al = 26;
        return;
    }
    case 0x19: r.al = DosCurrentDrive; return;
    case 0x1A: Dta = farPtr(r.ds, r.dx); return;
    case 0x1C: return allocationInformation(r);
    case 0x25: {
        InterruptHandler h = pcHandlerAt(farPtr(r.ds, r.dx));
        // an address no handler has cannot run on this machine: the vector stays as it is
        if (h) pcSetVector(r.al, h);
        return;
    }
    case 0x2A: {
        DosDateTime t = dosNow();
        r.cx = t.year;
        r.dh = t.month;
        r.dl = t.day;
        r.al = t.weekday;
        return;
    }
    case 0x2B: {
        if (!validDate(r.cx, r.dh, r.dl)) {
            r.al = 0xFF;
            return;
        }
        int64_t now = clockNanos();
        int64_t dayNanos = 86400LL * 1000000000LL;
        int64_t timeOfDay = now % dayNanos;
        int64_t target = daysFromCivil(r.cx, r.dh, r.dl) * dayNanos + timeOfDay;
        ClockBase += target - now;
        r.al = 0;
        return;
    }
    case 0x2C: {
        DosDateTime t = dosNow();
        r.ch = t.hour;
        r.cl = t.minute;
        r.dh = t.second;
        r.dl = t.hundredths;
        return;
    }
    case 0x2D: {
        if (r.ch > 23 || r.cl > 59 || r.dh > 59 || r.dl > 99) {
            r.al = 0xFF;
            return;
        }
        int64_t now = clockNanos();
        int64_t dayNanos = 86400LL * 1000000000LL;
        int64_t day = now - now % dayNanos;
        int64_t target = day + ((r.ch * 3600LL + r.cl * 60LL + r.dh) * 100 + r.dl) * 10000000LL;
        ClockBase += target - now;
        r.al = 0;
        return;
    }
    case 0x2F:
        r.es = farSegment(Dta);
        r.bx = farOffset(Dta);
        return;
    case 0x30:
        r.al = 6;
        r.ah = 22;
        r.bh = 0;
        r.bl = 0;
        r.cx = 0;
        return;
    case 0x35: {
        const uint8_t* v = pcMemory(0, uint16_t(r.al * 4));
        r.bx = uint16_t(v[0] | v[1] << 8);
        r.es = uint16_t(v[2] | v[3] << 8);
        return;
    }
    case 0x36: return freeSpace(r);
    case 0x38: return countryInformation(r);
    case 0x39: return pathCall(r, hostMakeDirectory, refuseOnDiskette, false);
    case 0x3A: return pathCall(r, removeDirectory, refuseOnDiskette, false);
    case 0x3B: return changeDirectory(r);
    case 0x3C: return openFile(r, true);
    case 0x3D: return openFile(r, false);
    case 0x3E: {
        if (!dosHandleOf(r.bx)) return fail(r, DosInvalidHandle);
        uint16_t e = dosCloseHandle(r.bx);
        if (e) return fail(r, e);
        return succeed(r);
    }
    case 0x3F: return readFile(r);
    case 0x40: return writeFile(r);
    case 0x41: return pathCall(r, hostDelete, fatDelete, false);
    case 0x42: return seekFile(r);
    case 0x43: return attributes(r);
    case 0x44: return ioctl(r);
    case 0x47: {
        uint8_t drive;
        if (!driveOfNumber(r.dl, drive)) return fail(r, DosInvalidDrive);
        const std::string& cwd = DosDrives[drive].cwd;
        dosWriteBytes(r.ds, r.si, cwd.c_str(), uint32_t(cwd.size() + 1));
        r.ax = 0x0100;
        return succeed(r);
    }
    case 0x48: {
        uint16_t result = 0;
        uint16_t e = dosAllocate(r.bx, DosCurrentPsp, result);
        if (e == DosNotEnoughMemory) r.bx = result;
        if (e) return fail(r, e);
        r.ax = result;
        return succeed(r);
    }
    case 0x49: {
        uint16_t e = dosFreeBlock(r.es);
        if (e) return fail(r, e);
        return succeed(r);
    }
    case 0x4A: {
        uint16_t largest = 0;
        uint16_t e = dosResizeBlock(r.es, r.bx, largest);
        if (e == DosNotEnoughMemory) r.bx = largest;
        if (e) return fail(r, e);
        return succeed(r);
    }
    case 0x45: {
        uint16_t copy = 0;
        uint16_t e = dosDuplicateHandle(r.bx, copy);
        if (e) return fail(r, e);
        r.ax = copy;
        return succeed(r);
    }
    case 0x46: {
        uint16_t e = dosForceDuplicate(r.bx, r.cx);
        if (e) return fail(r, e);
        return succeed(r);
    }
    case 0x4B: return dosExec(r);
    case 0x4C:
        // DOS closes the program's files as it ends it; a child goes back to its parent
        dosCloseHandlesOf(DosCurrentPsp);
        if (DosCurrentPsp != ProgramPspSegment) dosEndChild(r.al);
        pcTerminate(r.al);
    case 0x4D:
        r.ax = DosReturnCode;
        return succeed(r);
    case 0x4E: return findFirst(r);
    case 0x4F: return findNext(r);
    case 0x50: DosCurrentPsp = r.bx; return;
    case 0x51:
    case 0x62: r.bx = DosCurrentPsp; return;
    case 0x52:
        r.es = DosDataSegment;
        r.bx = DosListOfListsOffset;
        return;
    case 0x56: return renameFile(r);
    case 0x57: return fileStamp(r);
    case 0x5B: return openFile(r, true, true);
    case 0x68: { // commit: what was written is on the disk
        DosHandle* d = dosHandleOf(r.bx);
        if (!d) return fail(r, DosInvalidHandle);
        if (d->kind == HandleHost) {
            uint16_t e = hostCommit(*d);
            if (e) return fail(r, e);
        }
        return succeed(r);
    }
    case 0x60: return trueName(r);
    default: return fail(r, DosInvalidFunction);
    }
}

// INT 25h: AL the drive (0 = A:), CX sectors from DX into DS:BX, or CX = FFFFh and DS:BX a
// packet of the first sector (32 bits), the count and the buffer.
static void dosInt25(Regs& r) {
    uint32_t sector = r.dx;
    uint16_t count = r.cx, seg = r.ds, off = r.bx;
    if (r.cx == 0xFFFF) {
        uint8_t p[10];
        dosReadBytes(r.ds, r.bx, p, 10);
        sector = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        count = uint16_t(p[4] | p[5] << 8);
        off = uint16_t(p[6] | p[7] << 8);
        seg = uint16_t(p[8] | p[9] << 8);
    }
    if (r.al >= 26 || DosDrives[r.al].kind == DosDriveAbsent) return fail(r, 0x0201);
    // a host folder has no sectors to read: the driver does not know the command
    if (DosDrives[r.al].kind != DosDriveDiskette) return fail(r, 0x0103);
    uint16_t e = fatAbsoluteRead(r.al, sector, count, seg, off);
    if (e) return fail(r, e);
    succeed(r);
}

// --- power and the program's start ------------------------------------------------------------

void dosPowerOn() {
    for (auto& h : DosHandles) {
        if (h.kind == HandleHost) hostClose(h);
        h = DosHandle();
    }
    DosCurrentPsp = ProgramPspSegment;
    DosReturnCode = 0;
    setUpDrives();
    hostReset();
    fatReset();
    startClock();
    buildDosData();
    Dta = farPtr(ProgramPspSegment, 0x80);
    pcSetVector(0x21, dosInt21);
    pcSetVector(0x25, dosInt25);
}

void dosRemoveUnfinishedFiles() {
    hostRemoveMadeNew();
}

void dosPowerOff() {
    for (auto& h : DosHandles) {
        if (h.kind == HandleHost) hostClose(h);
        h = DosHandle();
    }
}

void dosStartProgram(const std::string& commandTail) {
    buildArena();
    buildEnvironment();
    for (auto& h : DosHandles) {
        if (h.kind == HandleHost) hostClose(h);
        h = DosHandle();
    }
    DosCurrentPsp = ProgramPspSegment;
    DosReturnCode = 0;
    dosBuildPsp(ProgramPspSegment, ProgramPspSegment, ArenaStartSegment, EnvironmentSegment,
                commandTail);
    dosOpenStandardHandles();
    Dta = farPtr(ProgramPspSegment, 0x80);
}
