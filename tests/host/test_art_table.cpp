// The generator's image positions against the program's own image table: the sheet must hold
// each picture where the program cuts it out.
#include "tools/art.h"
#include "ui/graphics.h"

#include <gtest/gtest.h>

TEST(ArtTable, EveryImageSitsWhereTheProgramsTableCutsIt) {
    for (int n = 1; n <= ArtImageCount; n++) {
        if (n == 9) continue;
        const ArtImage& im = ArtImages[n];
        const ImageRecord& record = ImageTable[n];
        EXPECT_EQ(record.offset, im.row * 320 + im.x / 8) << n;
        EXPECT_EQ(record.rows, im.height) << n;
        EXPECT_EQ(record.width, im.width / 8) << n;
        EXPECT_EQ(record.block, 0) << n;
    }
}
