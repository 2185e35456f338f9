// DOS's processes: the PSP, each process's handles over the system file table, and load and
// execute (function 4Bh) with the end of a child (4Ch) and its return code (4Dh).
//
// The machine runs no machine code: the programs that function 4Bh can start are the machine's
// own, each at a fixed path (the command processor at C:\COMMAND.COM, which is the machine's
// and not a file of the folder behind C:). Any other file that exists is refused as not a
// program this machine can load (error 0Bh), a path that names nothing with file not found.
// A child gets a copy of the environment, the largest free block of the arena for its PSP and
// memory, and the parent's handles; when it ends, its handles are closed and every block it
// owns goes back to the arena.
#include "pc/dos/dos_internal.h"
#include "pc/core/core.h"

#include <cstring>

uint16_t DosCurrentPsp = ProgramPspSegment;
uint16_t DosReturnCode = 0;

// --- handles ----------------------------------------------------------------------------------

// The job file table of a process: where its PSP points (34h) and how long it is (32h).
static uint8_t* jftOf(uint16_t psp, uint16_t& size) {
    const uint8_t* p = pcMemory(psp, 0);
    size = getWord(p + 0x32);
    if (size > DosHandleCount) size = DosHandleCount;
    return pcMemory(getWord(p + 0x36), getWord(p + 0x34));
}

static int entryOf(uint16_t handle) {
    uint16_t size;
    uint8_t* jft = jftOf(DosCurrentPsp, size);
    if (handle >= size || jft[handle] >= DosFileCount) return -1;
    if (DosHandles[jft[handle]].kind == HandleFree) return -1;
    return jft[handle];
}

DosHandle* dosHandleOf(uint16_t handle) {
    int e = entryOf(handle);
    return e < 0 ? nullptr : &DosHandles[e];
}

static int freeEntry() {
    for (int i = 0; i < DosFileCount; i++)
        if (DosHandles[i].kind == HandleFree) return i;
    return -1;
}

static int freeSlot() {
    uint16_t size;
    uint8_t* jft = jftOf(DosCurrentPsp, size);
    for (int h = 0; h < size; h++)
        if (jft[h] == 0xFF) return h;
    return -1;
}

bool dosHandleRoom() {
    return freeEntry() >= 0 && freeSlot() >= 0;
}

uint16_t dosNewHandle(const DosHandle& entry, uint16_t& handle) {
    int e = freeEntry(), h = freeSlot();
    if (e < 0 || h < 0) return DosTooManyFiles;
    DosHandles[e] = entry;
    DosHandles[e].references = 1;
    uint16_t size;
    jftOf(DosCurrentPsp, size)[h] = uint8_t(e);
    handle = uint16_t(h);
    return DosOk;
}

// One reference less to an entry; the last one closes the file.
static uint16_t release(int e) {
    DosHandle& d = DosHandles[e];
    if (d.references > 1) {
        d.references--;
        return DosOk;
    }
    uint16_t result = d.kind == HandleHost ? hostClose(d) : DosOk;
    d = DosHandle();
    return result;
}

uint16_t dosCloseHandle(uint16_t handle) {
    int e = entryOf(handle);
    if (e < 0) return DosOk;
    uint16_t size;
    jftOf(DosCurrentPsp, size)[handle] = 0xFF;
    return release(e);
}

uint16_t dosDuplicateHandle(uint16_t handle, uint16_t& copy) {
    int e = entryOf(handle);
    if (e < 0) return DosInvalidHandle;
    int h = freeSlot();
    if (h < 0) return DosTooManyFiles;
    uint16_t size;
    jftOf(DosCurrentPsp, size)[h] = uint8_t(e);
    DosHandles[e].references++;
    copy = uint16_t(h);
    return DosOk;
}

uint16_t dosForceDuplicate(uint16_t handle, uint16_t target) {
    int e = entryOf(handle);
    uint16_t size;
    uint8_t* jft = jftOf(DosCurrentPsp, size);
    if (e < 0 || target >= size) return DosInvalidHandle;
    if (handle == target) return DosOk;
    if (entryOf(target) >= 0) dosCloseHandle(target);
    jft[target] = uint8_t(e);
    DosHandles[e].references++;
    return DosOk;
}

void dosCloseHandlesOf(uint16_t psp) {
    uint16_t saved = DosCurrentPsp;
    DosCurrentPsp = psp;
    uint16_t size;
    jftOf(psp, size);
    for (uint16_t h = 0; h < size; h++)
        dosCloseHandle(h);
    DosCurrentPsp = saved;
}

void dosOpenStandardHandles() {
    for (int i = 0; i < 5; i++) {
        DosHandles[i] = DosHandle();
        DosHandles[i].kind = HandleDevice;
        DosHandles[i].device = uint8_t(i);
        DosHandles[i].access = 2;
        DosHandles[i].references = 1;
    }
    uint16_t size;
    uint8_t* jft = jftOf(DosCurrentPsp, size);
    for (int h = 0; h < 5 && h < size; h++)
        jft[h] = uint8_t(h);
}

// --- the PSP ----------------------------------------------------------------------------------

void dosBuildPsp(uint16_t segment, uint16_t parent, uint16_t top, uint16_t environment,
                 const std::string& commandTail) {
    uint8_t* psp = pcMemory(segment, 0);
    memset(psp, 0, 256);
    psp[0] = 0xCD; // INT 20h
    psp[1] = 0x20;
    putWord(psp + 0x02, top); // the first segment beyond the program's memory
    putWord(psp + 0x16, parent);
    memset(psp + 0x18, 0xFF, DosHandleCount);
    putWord(psp + 0x2C, environment);
    putWord(psp + 0x32, DosHandleCount);
    putWord(psp + 0x34, 0x18);
    putWord(psp + 0x36, segment);
    psp[0x50] = 0xCD; // INT 21h, RETF
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;
    // the tail holds at most 126 characters before its carriage return
    std::string tail = commandTail.substr(0, 126);
    // the first two parameters as file control blocks, as DOS parses them for old programs
    size_t at = 0;
    for (uint16_t fcb : {uint16_t(0x5C), uint16_t(0x6C)}) {
        memset(psp + fcb + 1, ' ', 11);
        while (at < tail.size() && tail[at] && strchr(" \t,;=", tail[at]))
            at++;
        size_t end = at;
        while (end < tail.size() && tail[end] && !strchr(" \t,;=", tail[end]))
            end++;
        std::string word = tail.substr(at, end - at);
        at = end;
        if (word.size() >= 2 && word[1] == ':' && isalpha((unsigned char)word[0])) {
            psp[fcb] = uint8_t(toupper((unsigned char)word[0]) - 'A' + 1);
            word = word.substr(2);
        }
        char name[11];
        if (!word.empty() && word[0] != '/' && dosFcbName(word, name))
            memcpy(psp + fcb + 1, name, 11);
    }
    psp[0x80] = uint8_t(tail.size());
    memcpy(psp + 0x81, tail.data(), tail.size());
    psp[0x81 + tail.size()] = 0x0D;
}

// --- load and execute -------------------------------------------------------------------------

// The machine's own programs, by their full path in the root of a drive (the command
// processor where COMSPEC names it by default).
struct MachineProgram {
    const char* path;
    const char* mcbName;
    ProgramEntry entry;
};

// The rooms above DOS register them at power-on (the command processor is one).
constexpr int MaxMachinePrograms = 4;
static MachineProgram Programs[MaxMachinePrograms];
static int ProgramCount = 0;

void dosRegisterMachineProgram(const char* path, const char* mcbName, ProgramEntry entry) {
    int i = 0;
    while (i < ProgramCount && strcmp(Programs[i].path, path) != 0) i++;
    if (i == MaxMachinePrograms) return;
    Programs[i] = {path, mcbName, entry};
    if (i == ProgramCount) ProgramCount++;
}

static const MachineProgram* programAt(const DosPath& path) {
    if (path.parts.size() != 1) return nullptr;
    std::string full = std::string(1, char('A' + path.drive)) + ":\\" + path.parts[0];
    for (int i = 0; i < ProgramCount; i++)
        if (full == Programs[i].path) return &Programs[i];
    return nullptr;
}

// The environment strings of a block up to and including their closing empty string.
static uint32_t environmentLength(uint16_t segment) {
    for (uint32_t i = 0; i + 1 < 0x8000; i++)
        if (pcRead8(segment, uint16_t(i)) == 0 &&
            (i == 0 || pcRead8(segment, uint16_t(i - 1)) == 0))
            return i + 1;
    return 0x8000;
}

struct ChildEnded {
    uint8_t code;
};

[[noreturn]] void dosEndChild(uint8_t code) {
    throw ChildEnded{code};
}

// AL 00h: DS:DX the program's path, ES:BX the parameter block (environment segment, 0 for a
// copy of the parent's; the command tail as a far pointer to its length byte; two FCBs).
void dosExec(Regs& r) {
    auto fail = [&](uint16_t error) {
        r.ax = error;
        r.carry = true;
    };
    if (r.al != 0x00) return fail(DosInvalidFunction);
    DosPath path;
    uint16_t e = dosParsePath(dosReadString(r.ds, r.dx, 128), path, false);
    if (e) return fail(e);
    if (path.parts.empty()) return fail(DosFileNotFound);
    const MachineProgram* program = programAt(path);
    if (!program) {
        uint8_t attributes = 0;
        e = DosDrives[path.drive].kind == DosDriveDiskette ? fatGetAttributes(path, attributes)
                                                           : hostGetAttributes(path, attributes);
        if (e) return fail(e);
        return fail(attributes & AttrDirectory ? DosAccessDenied : DosInvalidFormat);
    }
    uint8_t block[14];
    dosReadBytes(r.es, r.bx, block, sizeof block);
    uint16_t source = getWord(block);
    if (source == 0) source = getWord(pcMemory(DosCurrentPsp, 0x2C));
    uint16_t tailSegment = getWord(block + 4), tailOffset = getWord(block + 2);
    uint8_t tailLength = pcRead8(tailSegment, tailOffset);
    std::string tail;
    for (uint8_t i = 0; i < tailLength && i < 126; i++) {
        char c = char(pcRead8(tailSegment, uint16_t(tailOffset + 1 + i)));
        if (c == '\r') break;
        tail += c;
    }

    // The environment's copy, with the program's path after it, then the largest free block
    // for the program, as DOS gives a .COM program all there is.
    std::string full = std::string(1, char('A' + path.drive)) + ":\\" + path.parts[0];
    uint32_t length = environmentLength(source);
    uint32_t bytes = length + 2 + uint32_t(full.size()) + 1;
    uint16_t environment = 0, memory = 0, largest = 0;
    e = dosAllocate(uint16_t((bytes + 15) / 16), DosCurrentPsp, environment);
    if (e) return fail(e);
    std::vector<uint8_t> strings(length);
    dosReadBytes(source, 0, strings.data(), length);
    dosWriteBytes(environment, 0, strings.data(), length);
    uint8_t count[2] = {1, 0};
    dosWriteBytes(environment, uint16_t(length), count, 2);
    dosWriteBytes(environment, uint16_t(length + 2), full.c_str(), uint32_t(full.size() + 1));
    dosAllocate(0xFFFF, DosCurrentPsp, largest);
    const uint16_t smallest = 0x100; // a PSP and the least a program runs in
    if (largest < smallest) {
        dosFreeBlock(environment);
        r.bx = largest;
        return fail(DosNotEnoughMemory);
    }
    dosAllocate(largest, DosCurrentPsp, memory);
    uint16_t parent = DosCurrentPsp;
    dosSetBlockOwner(environment, memory, nullptr);
    dosSetBlockOwner(memory, memory, program->mcbName);
    dosBuildPsp(memory, parent, uint16_t(memory + largest), environment, tail);
    // the child inherits every open handle of its parent
    uint16_t size;
    const uint8_t* parentJft = jftOf(parent, size);
    uint8_t* childJft = pcMemory(memory, 0x18);
    for (uint16_t h = 0; h < size; h++)
        if (parentJft[h] < DosFileCount && DosHandles[parentJft[h]].kind != HandleFree) {
            childJft[h] = parentJft[h];
            DosHandles[parentJft[h]].references++;
        }

    FarPtr parentDta = dosDta();
    DosCurrentPsp = memory;
    dosSetDta(farPtr(memory, 0x80));
    uint8_t code = 0;
    try {
        program->entry();
    } catch (const ChildEnded& end) {
        code = end.code;
    }
    // whatever way it ended, the child's files are closed and its memory is given back
    dosCloseHandlesOf(memory);
    dosFreeBlocksOf(memory);
    DosCurrentPsp = parent;
    dosSetDta(parentDta);
    DosReturnCode = code; // AH 0: a normal end
    r.carry = false;
}
