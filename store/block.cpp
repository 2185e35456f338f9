// The program's one large DOS memory block and the two cylinder buffers in it. The floppy DMA
// cannot cross a 64 KB page, so both buffers start on a 64 KB boundary; what lies between and
// behind them is lent to the picture sheet, the language texts and a work area.
#include "store/store.h"

#include "base/base.h"

#include <cstring>

uint16_t StoreBlock = 0;
uint16_t CylinderBufferA = 0;
uint16_t CylinderBufferB = 0;
uint16_t SheetTail = 0;
uint16_t TextPool = 0;
uint16_t SheetHead = 0;
uint16_t WorkArea = 0;
uint16_t TransferBuffer = 0;
uint16_t StagingBuffer = 0;

// Before the graphics screen exists there is nobody to ask: put the screen back as we found it,
// say why on standard output and leave.
[[noreturn]] static void notEnoughMemory() {
    biosSetVideoMode(SavedVideoMode);
    dosWriteLine("Not enough memory to run Floxberg !");
    Regs r{};
    r.ax = 0x4C00;
    pcInt(0x21, r);
    pcTerminate(0); // DOS does not come back from 4Ch; should it, we end all the same
}

void allocateStoreBlock() {
    Regs r{};
    r.ah = 0x48;
    r.bx = StoreBlockParagraphs;
    pcInt(0x21, r);
    if (r.carry) notEnoughMemory();

    uint16_t s = r.ax;
    uint16_t p = (s & 0x0FFF) == 0 ? s : uint16_t((s & 0xF000) + 0x1000);
    StoreBlock = s;
    CylinderBufferA = p;
    CylinderBufferB = uint16_t(p + 0x1000);
    SheetTail = uint16_t(p + 0x9C4);
    TextPool = uint16_t(p + 0x1000 - 0x136);
    SheetHead = uint16_t(p + 0x1000 + 0x9C4);
    WorkArea = uint16_t(p + 0x1000 + 0x9C4 + 0xFF0);
    // Until initialiseProgram makes its first swap, A is the staging buffer and B the transfer
    // buffer, so that the swap leaves A as the transfer buffer.
    TransferBuffer = CylinderBufferB;
    StagingBuffer = CylinderBufferA;

    // Give back what the alignment did not need. DOS can always shrink a block it just gave.
    r = Regs{};
    r.ah = 0x4A;
    r.es = s;
    r.bx = uint16_t(WorkArea + 0xD2F - s);
    pcInt(0x21, r);
}

void freeStoreBlock() {
    if (StoreBlock == 0) return;
    Regs r{};
    r.ah = 0x49;
    r.es = StoreBlock;
    pcInt(0x21, r);
    StoreBlock = 0;
}

void swapCylinderBuffers() {
    if (TransferBuffer == CylinderBufferA) {
        TransferBuffer = CylinderBufferB;
        StagingBuffer = CylinderBufferA;
    } else {
        TransferBuffer = CylinderBufferA;
        StagingBuffer = CylinderBufferB;
    }
}
