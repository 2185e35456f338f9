// The 8237: per channel a base and current address and count, a mode, a mask bit; a byte
// pointer flip-flop shared by all channels. The 16-bit address steps inside the 64 KB page that
// the page register gives; it never carries into the page, so a buffer that crosses a 64 KB
// boundary wraps round to the start of its page, as on every PC.
#include "pc/floppy/dma.h"
#include "pc/core/core.h"

#include <cstring>

struct DmaChannel {
    uint16_t baseAddress, address, baseCount, count;
    uint8_t mode, page;
};

static DmaChannel Channels[4];
static uint8_t Mask = 0x0F; // all masked after reset
static uint8_t Status = 0;  // TC bits 0-3, request bits 4-7
static uint8_t Command = 0;
static bool FlipFlop = false; // false: the next byte is the low one
void (*DmaCatchUp)() = nullptr;

// The page registers of channels 0-3 sit at 87h, 83h, 81h, 82h.
static int pageChannel(uint16_t port) {
    switch (port) {
    case 0x87: return 0;
    case 0x83: return 1;
    case 0x81: return 2;
    case 0x82: return 3;
    }
    return -1;
}

static void masterClear() {
    Mask = 0x0F;
    Status = 0;
    Command = 0;
    FlipFlop = false;
}

static uint8_t dmaRead(uint16_t port) {
    if (DmaCatchUp) DmaCatchUp();
    int page = pageChannel(port);
    if (page >= 0) return Channels[page].page;
    if (port < 0x08) {
        DmaChannel& c = Channels[port >> 1];
        uint16_t v = (port & 1) ? c.count : c.address;
        uint8_t b = FlipFlop ? uint8_t(v >> 8) : uint8_t(v);
        FlipFlop = !FlipFlop;
        return b;
    }
    if (port == 0x08) {
        uint8_t s = Status;
        Status &= 0xF0; // reading the status clears the TC bits
        return s;
    }
    if (port == 0x0D) return 0; // temporary register: memory-to-memory only
    return 0xFF;
}

static void dmaWrite(uint16_t port, uint8_t value) {
    if (DmaCatchUp) DmaCatchUp();
    int page = pageChannel(port);
    if (page >= 0) {
        Channels[page].page = value;
        return;
    }
    if (port < 0x08) {
        DmaChannel& c = Channels[port >> 1];
        uint16_t& base = (port & 1) ? c.baseCount : c.baseAddress;
        uint16_t& current = (port & 1) ? c.count : c.address;
        if (FlipFlop)
            base = uint16_t((base & 0x00FF) | (value << 8));
        else
            base = uint16_t((base & 0xFF00) | value);
        current = base; // writing the base writes the current register too
        FlipFlop = !FlipFlop;
        return;
    }
    switch (port) {
    case 0x08: Command = value; break;
    case 0x09: // software request: channel 2 has a real device, nothing else to do
        break;
    case 0x0A: // single mask bit
        if (value & 4)
            Mask |= uint8_t(1u << (value & 3));
        else
            Mask &= uint8_t(~(1u << (value & 3)));
        break;
    case 0x0B: Channels[value & 3].mode = value; break;
    case 0x0C: FlipFlop = false; break;
    case 0x0D: masterClear(); break;
    case 0x0E: Mask = 0; break;
    case 0x0F: Mask = value & 0x0F; break;
    }
}

bool dmaChannelReady(uint8_t channel) {
    return channel < 4 && !(Mask & (1u << channel)) && !(Command & 0x04);
}

// The bytes of a run at the current address, up to the end of the page; inside one 64 KB
// page what answers is the same for every byte. The machine has 1 MB: above it nothing
// answers. The video window is the VGA's, the ROM area does not take writes.
static void moveRun(const DmaChannel& c, bool deviceToMemory, uint8_t* data, uint32_t length) {
    uint8_t type = (c.mode >> 2) & 3; // 0 verify, 1 write (to memory), 2 read (from memory)
    bool present = c.page < 0x10;
    bool writable = present && c.page != 0x0A && c.page < 0x0F;
    uint32_t linear = (uint32_t(c.page) << 16) | c.address;
    uint8_t* memory = present ? pcMemory(uint16_t(linear >> 4), uint16_t(linear & 0x0F)) : nullptr;
    if (deviceToMemory) {
        if (type == 1 && writable) memcpy(memory, data, length);
    } else if (type == 2 && present) {
        memcpy(data, memory, length);
    } else {
        memset(data, 0xFF, length); // a read transfer puts the memory on the bus; any other not
    }
}

uint32_t dmaTransfer(uint8_t channel, bool deviceToMemory, uint8_t* data, uint32_t length,
                     bool* tc) {
    *tc = false;
    if (!dmaChannelReady(channel)) return 0;
    DmaChannel& c = Channels[channel];
    uint32_t moved = 0;
    while (moved < length) {
        uint32_t toCount = uint32_t(c.count) + 1; // bytes up to and with the terminal count
        uint32_t run = length - moved < toCount ? length - moved : toCount;
        if (c.mode & 0x20) {
            // Counting down: byte by byte, each at its own address.
            for (uint32_t k = 0; k < run; k++) {
                moveRun(c, deviceToMemory, data + moved + k, 1);
                c.address--;
            }
        } else {
            // The address steps inside its page only: the page register never changes, and
            // the run goes on at the start of the page.
            uint32_t toWrap = 0x10000u - c.address;
            if (run > toWrap) run = toWrap;
            moveRun(c, deviceToMemory, data + moved, run);
            c.address = uint16_t(c.address + run);
        }
        c.count = uint16_t(c.count - run);
        moved += run;
        if (run == toCount) {
            *tc = true;
            Status |= uint8_t(1u << channel);
            if (c.mode & 0x10) { // autoinitialise
                c.address = c.baseAddress;
                c.count = c.baseCount;
            } else {
                Mask |= uint8_t(1u << channel); // the channel masks itself at terminal count
            }
            break;
        }
    }
    return moved;
}

bool dmaTransferByte(uint8_t channel, bool deviceToMemory, uint8_t* value, bool* tc) {
    return dmaTransfer(channel, deviceToMemory, value, 1, tc) == 1;
}

void dmaPowerOn() {
    for (DmaChannel& c : Channels)
        c = DmaChannel{0, 0, 0, 0, 0, 0};
    masterClear();
    DmaCatchUp = nullptr;
    pcRegisterPorts(0x00, 0x0F, dmaRead, dmaWrite);
    pcRegisterPorts(0x81, 0x83, dmaRead, dmaWrite);
    pcRegisterPorts(0x87, 0x87, dmaRead, dmaWrite);
}
