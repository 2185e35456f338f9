// libFuzzer entry: the picture data file. The input is the loader's two reads of floxberg.dat:
// a 16-bit length (low byte first, taken modulo the first read's size plus one), then that many
// bytes of the file's first part (palette and background), then the image sheet's bytes. They
// go through the loader's decoding, the background onto the screen and the sheet into its two
// blocks. Whatever the byte runs say, nothing is written outside the blocks and the read buffer.
//
// The file itself would need more than 33 KB before the sheet's first byte, and the background
// of such an input fills the screen each time; with the length in front a short input reaches
// both decoders, and each reads only what the input holds. A file of n bytes is the input with
// min(n, 33484) in front.
#include "pc/machine.h"
#include "pc/pc.h"
#include "ui/graphics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t Head = 0x2000, Tail = 0x3000, Buffer = 0x4000;

// The bytes between and after the blocks, which no decoding may reach.
struct Guard {
    uint32_t from, to;
};
const Guard Guards[] = {
    {uint32_t(Head) * 16 + SheetHeadUsedBytes, uint32_t(Tail) * 16},
    {uint32_t(Tail) * 16 + SheetTailUsedBytes, uint32_t(Buffer) * 16},
    {uint32_t(Buffer) * 16 + DataFileBufferBytes, uint32_t(Buffer) * 16 + 0x10000},
};
constexpr uint8_t GuardByte = 0x5A;

uint8_t* at(uint32_t linear) {
    return pcMemory(uint16_t(linear >> 4), uint16_t(linear & 15));
}

void fill(const uint8_t* data, size_t size) {
    memset(pcMemory(Buffer, 0), 0, DataFileBufferBytes);
    memcpy(pcMemory(Buffer, 0), data, size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Machine = MachineConfig();
    if (!machinePowerOn()) {
        fprintf(stderr, "%s\n", machineError().c_str());
        abort();
    }
    SheetHeadSegment = Head;
    SheetTailSegment = Tail;
    DataFileBufferSegment = Buffer;
    Regs r{};
    r.ax = 0x0012;
    pcInt(0x10, r);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t claimed = (data[0] | data[1] << 8) % (BackgroundEnd + 1u);
    data += 2;
    size -= 2;
    for (const Guard& g : Guards)
        for (uint32_t a = g.from; a < g.to; a++)
            *at(a) = GuardByte;
    // the loader's two reads: up to the sheet's start, then up to a buffer's worth
    size_t first = size < claimed ? size : claimed;
    fill(data, first);
    setPalette(pcMemory(Buffer, 0));
    decodeBackground(uint16_t(first));
    size_t second = size - first;
    if (second > DataFileBufferBytes) second = DataFileBufferBytes;
    fill(data + first, second);
    decodeImageSheet(uint16_t(second));
    for (const Guard& g : Guards)
        for (uint32_t a = g.from; a < g.to; a++)
            if (*at(a) != GuardByte) {
                fprintf(stderr, "written outside the blocks at %05X\n", unsigned(a));
                abort();
            }
    return 0;
}
