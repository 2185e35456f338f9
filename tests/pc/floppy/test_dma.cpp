// The DMA channel under the floppy controller's transfers: where each byte of a transfer goes
// (or comes from) when the buffer runs over the end or the start of its 64 KB page, counts
// down, or ends at a terminal count inside a sector; and what a read of the channel's
// registers in the middle of a sector sees.
#include "tests/pc/floppy/fdc_test_util.h"

#include "pc/core/core.h"

#include <gtest/gtest.h>

using namespace fdct;

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t* at(uint32_t linear) {
    return pcMemory(uint16_t(linear >> 4), uint16_t(linear & 15));
}

uint8_t memoryPattern(uint32_t linear) {
    return uint8_t(linear * 7 + (linear >> 9) + 3);
}

TEST(DmaRuns, EveryByteGoesWhereTheChannelPointsInTurn) {
    struct Case {
        const char* name;
        uint8_t mode; // 46h/66h diskette to memory, 4Ah/6Ah memory to diskette; 20h counts down
        uint32_t start, count;
    } cases[] = {
        {"read over the end of the page, terminal count in sector 2", 0x46, 0x2FF00, 700},
        {"write over the end of the page, terminal count in sector 2", 0x4A, 0x3FF80, 600},
        {"read counting down over the start of the page", 0x66, 0x20100, 700},
        {"write counting down over the start of the page", 0x6A, 0x30040, 600},
        {"read ending one byte before the page's end", 0x46, 0x2FC01, 1022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ready(Drive1440K, make144(), 0));
        bool toMemory = (c.mode & 0x0C) == 0x04, down = c.mode & 0x20;
        uint32_t page = c.start & 0xF0000;
        // the page and its two neighbours
        for (uint32_t a = page - 0x10000; a < page + 0x20000; a++)
            *at(a) = memoryPattern(a);
        auto addressOf = [&](uint32_t k) {
            return page | ((c.start + (down ? 0x10000 - k : k)) & 0xFFFF);
        };
        std::vector<bool> inTransfer(0x30000);
        for (uint32_t k = 0; k < c.count; k++)
            inTransfer[addressOf(k) - (page - 0x10000)] = true;
        dma(c.mode, c.start, c.count);
        Bytes r = dataCommand(toMemory ? 0x46 : 0x45, 0, 0, 0, 0, 1, 18);
        EXPECT_EQ(r, (Bytes{0x00, 0, 0, 0, 0, 3, 2})); // sector 2 ends it, R on to 3
        pcOut8(0x0C, 0);
        uint16_t address = uint16_t(pcIn8(0x04) | (pcIn8(0x04) << 8));
        uint16_t count = uint16_t(pcIn8(0x05) | (pcIn8(0x05) << 8));
        EXPECT_EQ(address, addressOf(c.count) & 0xFFFF);
        EXPECT_EQ(count, 0xFFFF);
        EXPECT_EQ(pcIn8(0x08) & 0x04, 0x04);
        const Track& t = DriveDiskette[0]->tracks[0][0];
        if (toMemory) {
            uint32_t wrong = 0;
            for (uint32_t k = 0; k < c.count; k++)
                wrong += *at(addressOf(k)) != pattern(0, 0, 1 + int(k / 512), int(k % 512));
            EXPECT_EQ(wrong, 0u);
            uint32_t touched = 0; // nothing but the count's bytes, all in the page
            for (uint32_t a = page - 0x10000; a < page + 0x20000; a++)
                touched += !inTransfer[a - (page - 0x10000)] && *at(a) != memoryPattern(a);
            EXPECT_EQ(touched, 0u);
        } else {
            // Past the terminal count the rest of the sector is written with 00h.
            uint32_t wrong = 0;
            for (uint32_t k = 0; k < 1024; k++) {
                uint8_t want = k < c.count ? memoryPattern(addressOf(k)) : 0x00;
                wrong += t.sectors[k / 512].data[k % 512] != want;
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(t.sectors[2].data[0], pattern(0, 0, 3, 0));
        }
    }
}

// The controller moves its bytes when a sector ends, or when something asks the DMA channel:
// whatever the channel's count says at any moment, exactly that many bytes are in memory.
TEST(DmaRuns, ACountReadInTheMiddleOfASectorSeesExactlyTheBytesInMemory) {
    ASSERT_TRUE(ready(Drive1440K, make144(), 0));
    auto sectorByte = [](uint32_t k) { return pattern(0, 0, 1 + int(k / 512), int(k % 512)); };
    for (uint32_t k = 0; k < 1025; k++)
        *at(0x20000 + k) = uint8_t(~sectorByte(k));
    dma(0x46, 0x20000, 1024);
    ASSERT_TRUE(send({0x46, 0x00, 0, 0, 1, 2, 18, 0x1B, 0xFF}));
    int midSector = 0;
    uint32_t last = 0;
    uint64_t end = pcNow() + Second;
    while (!IrqSeen && pcNow() < end) {
        pollUntil([] { return IrqSeen; }, 97'000); // steps that fall at every place in a sector
        // low, high, low again: a borrow between the first two shows in the third
        pcOut8(0x0C, 0);
        uint8_t low = pcIn8(0x05), high = pcIn8(0x05), lowAgain = pcIn8(0x05);
        if (lowAgain > low) continue;
        uint16_t count = uint16_t(high << 8 | lowAgain);
        uint32_t moved = count == 0xFFFF ? 1024 : 1023u - count;
        ASSERT_GE(moved, last);
        last = moved;
        if (moved % 512 != 0) midSector++;
        uint32_t wrong = 0;
        for (uint32_t k = 0; k < moved; k++)
            wrong += *at(0x20000 + k) != sectorByte(k);
        ASSERT_EQ(wrong, 0u) << moved << " bytes moved";
        ASSERT_EQ(*at(0x20000 + moved), uint8_t(~sectorByte(moved))) << moved << " bytes moved";
    }
    ASSERT_TRUE(IrqSeen);
    EXPECT_EQ(result(), (Bytes{0x00, 0, 0, 0, 0, 3, 2}));
    EXPECT_EQ(last, 1024u);
    EXPECT_GT(midSector, 100); // 2 x 512 bytes at 16 us a byte, a look every 100 us
}

} // namespace
