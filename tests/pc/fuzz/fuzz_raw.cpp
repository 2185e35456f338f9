// libFuzzer entry: the raw image reader and writer. The first byte picks one of the raw sizes,
// the rest fills an image of that size (over and over); it must load, save byte for byte, and
// go through an ImageDisk file and back unchanged. The input itself, as a file of its own size,
// is refused unless it is one of the sizes. Then the diskette read back is spoilt in one of
// the ways a raw image cannot hold (a sector of another size, numbered twice, with another
// cylinder's ID, deleted or bad, a track blank, in FM or with a sector too many): the raw
// writer must refuse it and say why; a track whose sectors merely pass in another order still
// saves the same. Each flaw is tried in turn on one track, chosen by the input's length.
//
// The images are megabytes for inputs of a few bytes: the buffers stay from input to input
// (a fresh one each time cost more than the readers themselves) and are filled by copying
// what is already there.
#include "image_check.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<uint8_t> Input, Image, Raw, Imd, Back;

// The pattern's bytes over and over to the image's end, the filled part doubling each step.
void fill(std::vector<uint8_t>& image, size_t bytes, const uint8_t* pattern, size_t length) {
    image.resize(bytes);
    if (length == 0) {
        memset(image.data(), 0, bytes);
        return;
    }
    size_t done = std::min(length, bytes);
    memcpy(image.data(), pattern, done);
    while (done < bytes) {
        size_t n = std::min(done, bytes - done);
        memcpy(image.data() + done, image.data(), n);
        done += n;
    }
}

enum Flaw {
    FlawNone,
    FlawSize,
    FlawTwice,
    FlawOtherId,
    FlawDeleted,
    FlawBad,
    FlawBlank,
    FlawFm,
    FlawExtra,
    FlawOrder,
    FlawCount
};

// Spoils track t of d (sector where of it); false for a flaw a raw image still holds.
bool spoil(Diskette& d, Track& t, int flaw, size_t where) {
    SectorRecord& s = t.sectors[where % t.sectors.size()];
    switch (flaw) {
    case FlawSize:
        s.n = 3;
        s.data.resize(1024);
        return true;
    case FlawTwice: s.r = t.sectors[(where + 1) % t.sectors.size()].r; return true;
    case FlawOtherId: s.c = uint8_t(s.c + 1); return true;
    case FlawDeleted: s.deleted = true; return true;
    case FlawBad: s.dataCrcError = true; return true;
    case FlawBlank:
        // not the last, which would only make the diskette smaller
        d.tracks[0][0].formatted = false;
        d.tracks[0][0].sectors.clear();
        return true;
    case FlawFm: t.mfm = false; return true;
    case FlawExtra: t.sectors.push_back(s); return true;
    case FlawOrder: std::reverse(t.sectors.begin(), t.sectors.end()); return false;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input.assign(data, data + size);
    static Diskette d, e;
    std::string why;
    d = Diskette();
    if (imageReadRaw(Input, d, why)) imagecheck::fail("an odd size loaded");
    if (size == 0) return 0;
    const RawGeometry& g = RawGeometries[data[0] % RawGeometryCount];
    fill(Image, g.bytes, data + 1, size - 1);
    d = Diskette();
    if (!imageReadRaw(Image, d, why)) imagecheck::fail("a raw image is refused: " + why);
    if (!imageRawBytes(d, Raw, why)) imagecheck::fail("no raw image: " + why);
    if (Raw != Image) imagecheck::fail("saved, the raw image differs");
    imageImdBytes(d, "01/01/2026 00:00:00", Imd);
    e = Diskette();
    if (!imageReadImd(Imd, e, why)) imagecheck::fail("its ImageDisk file is refused: " + why);
    if (!imageRawBytes(e, Back, why)) imagecheck::fail("back from ImageDisk, no raw image: " + why);
    if (Back != Image) imagecheck::fail("through ImageDisk, the raw image changed");
    // every flaw in turn on one track (and the first), put back after each
    Track& t = e.tracks[size % g.cylinders][(size / g.cylinders) % g.heads];
    const Track kept = t, first = e.tracks[0][0];
    for (int flaw = FlawNone + 1; flaw < FlawCount; flaw++) {
        why.clear();
        if (spoil(e, t, flaw, data[0])) {
            if (imageRawBytes(e, Back, why)) imagecheck::fail("a spoilt diskette saved as raw");
            if (why.empty()) imagecheck::fail("a spoilt diskette refused without a reason");
        } else if (!imageRawBytes(e, Back, why) || Back != Image) {
            imagecheck::fail("a diskette whose sectors pass in another order saved otherwise");
        }
        t = kept;
        e.tracks[0][0] = first;
    }
    return 0;
}
