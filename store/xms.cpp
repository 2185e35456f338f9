// Extended memory through the XMS driver: one block for the first cylinders of a copy, taken at
// start and kept until shutdown or a child program that may want it.
#include "store/store.h"

#include "pc/pc.h"

bool XmsAvailable = false;
uint32_t XmsEntry = 0;
uint16_t XmsKilobytes = 0;
uint16_t XmsHandle = 0;

// Whatever the driver has free, 64 KB are left for others; below this there is no point.
static const uint16_t XmsReserveKilobytes = 64;
static const uint16_t XmsMostKilobytes = 3200;
static const uint16_t XmsLeastKilobytes = 360; // we want more than this

static void xmsCall(Regs& r) {
    pcCallFar(XmsEntry, r);
}

void initExtendedMemory() {
    if (XmsAvailable) return; // still held: asking again would lose the handle
    XmsKilobytes = 0;
    Regs r{};
    r.ax = 0x4300;
    pcInt(0x2F, r);
    if (r.al != 0x80) return;
    r = Regs{};
    r.ax = 0x4310;
    pcInt(0x2F, r);
    XmsEntry = farPtr(r.es, r.bx);

    r = Regs{};
    r.ah = 0x08;
    xmsCall(r);
    uint16_t kilobytes = r.ax;
    if (kilobytes >= XmsReserveKilobytes) kilobytes = uint16_t(kilobytes - XmsReserveKilobytes);
    if (kilobytes > XmsMostKilobytes) kilobytes = XmsMostKilobytes;
    if (kilobytes <= XmsLeastKilobytes) return;

    r = Regs{};
    r.ah = 0x09;
    r.dx = kilobytes;
    xmsCall(r);
    if (r.ax != 1) return;
    XmsHandle = r.dx;
    XmsKilobytes = kilobytes;
    XmsAvailable = true;
}

void freeExtendedMemory() {
    if (!XmsAvailable) return;
    Regs r{};
    r.ah = 0x0A;
    r.dx = XmsHandle;
    xmsCall(r);
    XmsAvailable = false;
    XmsKilobytes = 0;
}

static void putDword(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

static void putWord(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The move at any place of the staging buffer; xmsMove is this at StagingFill.
bool xmsMoveAt(uint8_t direction, uint16_t stagingOffset, uint32_t length, uint32_t offset) {
    // The driver would refuse a move outside its block too, but a move past the staging buffer
    // it cannot see: both are checked here.
    if (!XmsAvailable) return false;
    if (uint32_t(stagingOffset) + length > CylinderBufferBytes) return false;
    if (uint64_t(offset) + length > uint64_t(XmsKilobytes) * 1024) return false;
    if (length == 0) return true;

    uint8_t* record = pcMemory(WorkArea, XmsMoveRecordOffset);
    uint32_t conventional = farPtr(StagingBuffer, stagingOffset);
    putDword(record + 0, length);
    if (direction == 0) {
        putWord(record + 4, 0);
        putDword(record + 6, conventional);
        putWord(record + 10, XmsHandle);
        putDword(record + 12, offset);
    } else {
        putWord(record + 4, XmsHandle);
        putDword(record + 6, offset);
        putWord(record + 10, 0);
        putDword(record + 12, conventional);
    }
    Regs r{};
    r.ah = 0x0B;
    r.ds = WorkArea;
    r.si = XmsMoveRecordOffset;
    xmsCall(r);
    return r.ax == 1;
}

bool xmsMove(uint8_t direction, uint32_t length, uint32_t offset) {
    return xmsMoveAt(direction, StagingFill, length, offset);
}
