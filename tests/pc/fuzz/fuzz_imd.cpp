// libFuzzer entry: the ImageDisk reader. What it accepts it writes back, and that file reads
// back as the same diskette and writes as the same bytes (load, save, load); where a raw image
// holds the diskette, that goes round the same way. What it refuses it says why.
#include "image_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    static Diskette first, second;
    first = Diskette();
    std::string why;
    bool unsupported = false;
    if (!imageReadImd(bytes, first, why, unsupported)) {
        if (why.empty()) imagecheck::fail("refused without a reason");
        return 0;
    }
    std::vector<uint8_t> saved, again;
    imageImdBytes(first, "01/01/2026 00:00:00", saved);
    second = Diskette();
    if (!imageReadImd(saved, second, why)) imagecheck::fail("its own file is refused: " + why);
    imagecheck::same(first, second);
    imageImdBytes(second, "01/01/2026 00:00:00", again);
    if (again != saved) imagecheck::fail("written twice, the files differ");
    imagecheck::rawRoundTrip(first);
    return 0;
}
