// Saving a description when DOS fails one of the writes (a full disk, a file that cannot be
// written): the image ends in a valid trailer or in none, and its flags byte says which.
#include "disk_fixture.h"

using namespace diskt;

namespace {

// DOS with its n-th write of one byte or more falling short: nothing of it reaches the file.
InterruptHandler Dos = nullptr;
int WriteToFail = 0, Writes = 0;
void faultyDos(Regs& r) {
    if (r.ah == 0x40 && r.cx > 0 && ++Writes == WriteToFail) {
        r.ax = 0; // a full disk: no error, no bytes
        r.carry = false;
        return;
    }
    Dos(r);
}

struct Description : DiskMachine {};

// An image file whose header has cylinder 0 alone, stored plainly in a record of n bytes.
Bytes imageWithOneRecord(uint16_t n) {
    Bytes b(86, 0);
    b[0] = 1;
    b[85] = ImageLengthWords;
    b.push_back(uint8_t(n));
    b.push_back(uint8_t(n >> 8));
    b.insert(b.end(), n, 0x11);
    return b;
}

TEST_F(Description, AFailedWriteLeavesATrailerOnlyWhereTheFlagSaysOne) {
    struct Case {
        const char* what;
        bool oldDescription;
        int failing; // which write falls short: 1 the flag cleared, 2 the text, 3 the flag set
        bool saved;
        const char* endsWith; // the trailer's text afterwards, or nullptr for none
    } cases[] = {
        {"clearing the flag fails: nothing changes", true, 1, false, "Old one"},
        {"the text falls short", true, 2, false, nullptr},
        {"setting the flag fails", true, 3, false, nullptr},
        {"the text falls short, no old one", false, 1, false, nullptr},
        {"setting the flag fails, no old one", false, 2, false, nullptr},
        {"nothing fails", true, 0, true, "New text"},
    };
    Bytes body = imageWithOneRecord(298);
    Bytes described = body;
    described[85] = ImageLengthWords | ImageDescribed;
    for (char c : std::string("Old one"))
        described.push_back(uint8_t(c));
    described.push_back(7);

    powerOn(Drive1440K);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes& before = c.oldDescription ? described : body;
        writeHostFile(host("D.IMG"), before);
        bool saved = !c.saved;
        run([&] {
            Dos = pcGetVector(0x21);
            pcSetVector(0x21, faultyDos);
            Writes = 0;
            WriteToFail = c.failing;
            Bytes name = lp("C:\\D.IMG");
            uint16_t file = 0;
            ASSERT_TRUE(dosOpenFile(name.data(), DosReadWrite, file));
            uint8_t text[81];
            uint32_t start = 0;
            ASSERT_TRUE(readImageDescription(file, before[85], text, start));
            saved = writeImageDescription(file, start, lp("New text").data(), before[85]);
            dosCloseFile(file);
            pcSetVector(0x21, Dos);
        });
        EXPECT_EQ(saved, c.saved);
        Bytes after = readHostFile(host("D.IMG"));
        ASSERT_GE(after.size(), body.size());
        EXPECT_TRUE(std::equal(body.begin() + 86, body.end(), after.begin() + 86))
            << "the image data stay";
        if (c.endsWith) {
            std::string t = c.endsWith;
            EXPECT_EQ(after[85] & ImageDescribed, ImageDescribed);
            ASSERT_EQ(after.size(), body.size() + t.size() + 1);
            EXPECT_EQ(std::string(after.end() - 1 - long(t.size()), after.end() - 1), t);
            EXPECT_EQ(after.back(), t.size());
        } else {
            EXPECT_EQ(after[85] & ImageDescribed, 0) << "no trailer, and the flag says so";
            EXPECT_EQ(after.size(), body.size());
        }
        EXPECT_EQ(after[85] & ~ImageDescribed, ImageLengthWords) << "the other flags kept";
    }
}

// A flags byte that claims a description the file does not end in: what the trailer would be
// is the image's last record, and a save must not cut it.
TEST_F(Description, AFlagThatClaimsAMissingTrailerCutsNothingOfTheImage) {
    Bytes image = imageWithOneRecord(298);
    image.back() = 7; // the record's last byte looks like a length
    image[85] = ImageLengthWords | ImageDescribed;
    powerOn(Drive1440K);
    writeHostFile(host("D.IMG"), image);
    bool read = true, saved = false, refused = true;
    uint32_t start = 0;
    uint8_t text[81];
    run([&] {
        Bytes name = lp("C:\\D.IMG");
        uint16_t file = 0;
        ASSERT_TRUE(dosOpenFile(name.data(), DosReadWrite, file));
        read = readImageDescription(file, image[85], text, start);
        // whatever the caller makes of it, a cut into the records is refused
        refused = !writeImageDescription(file, 0, lp("Lost").data(), image[85]);
        saved = writeImageDescription(file, start, lp("Kept").data(), image[85]);
        dosCloseFile(file);
    });
    EXPECT_FALSE(read);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(start, image.size());
    EXPECT_TRUE(refused);
    EXPECT_TRUE(saved);
    Bytes after = readHostFile(host("D.IMG"));
    ASSERT_EQ(after.size(), image.size() + 5);
    EXPECT_TRUE(std::equal(image.begin() + 86, image.end(), after.begin() + 86));
    EXPECT_EQ(std::string(after.end() - 5, after.end() - 1), "Kept");
    EXPECT_EQ(after[85], ImageLengthWords | ImageDescribed);
}

// Behind the whole records a damaged one whose length runs past the end of the file: a trailer
// long enough to make it whole would be taken for its bytes and never read back, while the flag
// claimed it. Such a save is refused and changes nothing; a shorter one is made and reads back
// (found by fuzzing).
TEST_F(Description, ASaveThatWouldMakeADamagedRecordWholeIsRefused) {
    Bytes image = imageWithOneRecord(298);
    image[1] = 1;
    image.push_back(40); // cylinder 1's record: 40 bytes, of which 10 are there
    image.push_back(0);
    image.insert(image.end(), 10, 0x22);
    powerOn(Drive1440K);
    struct Case {
        const char* text;
        bool saved;
    } cases[] = {
        {"Forty characters of description, exactly", false}, // 41 bytes reach the record's end
        {"Short", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeHostFile(host("D.IMG"), image);
        bool saved = !c.saved, readBack = false;
        uint8_t text[81] = {0};
        run([&] {
            Bytes name = lp("C:\\D.IMG");
            uint16_t file = 0;
            ASSERT_TRUE(dosOpenFile(name.data(), DosReadWrite, file));
            uint32_t start = 0;
            ASSERT_TRUE(readImageDescription(file, image[85], text, start));
            saved = writeImageDescription(file, start, lp(c.text).data(), image[85]);
            uint8_t flags = 0;
            uint32_t at = 0;
            ASSERT_TRUE(dosSeekFile(file, DosFromStart, 85, at));
            ASSERT_EQ(dosReadFile(file, ProgramDataSegment, ImageScratchRegion.offset, 1), 1);
            flags = *pcMemory(ProgramDataSegment, ImageScratchRegion.offset);
            readBack = readImageDescription(file, flags, text, start);
            dosCloseFile(file);
        });
        EXPECT_EQ(saved, c.saved);
        Bytes after = readHostFile(host("D.IMG"));
        if (c.saved) {
            EXPECT_TRUE(readBack);
            EXPECT_EQ(str(text), c.text);
            EXPECT_EQ(after.size(), image.size() + strlen(c.text) + 1);
        } else {
            EXPECT_EQ(after, image) << "the refused save changes nothing";
        }
    }
}

} // namespace
