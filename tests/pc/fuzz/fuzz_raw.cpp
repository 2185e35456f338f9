// libFuzzer entry: the raw image reader and writer. The first byte picks one of the raw sizes,
// the rest fills an image of that size (over and over); it must load, save byte for byte, and
// go through an ImageDisk file and back unchanged. The input itself, as a file of its own size,
// is refused unless it is one of the sizes.
#include "image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    static Diskette d, e;
    std::string why;
    d = Diskette();
    if (imageReadRaw(input, d, why)) imagecheck::fail("an odd size loaded");
    if (size == 0) return 0;
    const RawGeometry& g = RawGeometries[data[0] % RawGeometryCount];
    std::vector<uint8_t> image(g.bytes);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = size > 1 ? data[1 + i % (size - 1)] : 0;
    d = Diskette();
    if (!imageReadRaw(image, d, why)) imagecheck::fail("a raw image is refused: " + why);
    std::vector<uint8_t> raw, imd, back;
    if (!imageRawBytes(d, raw, why)) imagecheck::fail("no raw image: " + why);
    if (raw != image) imagecheck::fail("saved, the raw image differs");
    imageImdBytes(d, "01/01/2026 00:00:00", imd);
    e = Diskette();
    if (!imageReadImd(imd, e, why)) imagecheck::fail("its ImageDisk file is refused: " + why);
    if (!imageRawBytes(e, back, why)) imagecheck::fail("back from ImageDisk, no raw image: " + why);
    if (back != image) imagecheck::fail("through ImageDisk, the raw image changed");
    return 0;
}
