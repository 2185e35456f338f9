// The message boxes and the insert prompt on the virtual PC: the driver's machine with the
// picture data loaded in mode 12h, the mouse driver shown, every message a short text of its
// own number, and a hand that presses keys, clicks and moves diskettes at given virtual times
// while the program waits in its own loops.
#pragma once

#include "tests/fdc/driver_util.h"

#include "app/app.h"
#include "config/config.h"
#include "screens/screens.h"
#include "host/host.h"
#include "pc/console/console.h"
#include "ui/graphics.h"
#include "tests/ui/pictures_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <deque>

namespace prompts {

using drv::Ms;
using drv::Second;

// At a virtual time, something the user does.
struct Act {
    uint64_t when;
    std::function<void()> what;
};
inline std::vector<Act> Hand;
// Answers for the next message boxes, each given a second after its box has opened.
inline std::deque<std::function<void()>> BoxAnswers;
inline bool BoxWasOpen = false;
inline void handPoll() {
    bool open = FocusedElement == &MessageBoxElement;
    if (open && !BoxWasOpen && !BoxAnswers.empty()) {
        auto answer = BoxAnswers.front();
        BoxAnswers.pop_front();
        answer();
    }
    BoxWasOpen = open;
    while (!Hand.empty() && pcNow() >= Hand.front().when) {
        auto what = Hand.front().what;
        Hand.erase(Hand.begin());
        what();
    }
}

// Message n reads "Mn".
inline uint8_t MessageTexts[MessageCount + 1][8];

inline std::string text(const uint8_t* p) {
    return std::string((const char*)p + 1, p[0]);
}

struct Prompts : ::testing::Test {
    uint64_t t0 = 0;

    // Drive kinds of A: and B:, and the diskette in A: (or none).
    void machine(DriveKind a, Diskette* disk, DriveKind b = DriveNone) {
        ASSERT_TRUE(drv::machine(a, disk, b)) << machineError();
        FdcShowErrorBox = showErrorBox;
        FdcCheckUserAbort = checkUserAbort;
        Hand.clear();
        BoxAnswers.clear();
        BoxWasOpen = false;
        Host.poll = handPoll;
        loadPictures();
        hideMouse();
        fillRect(0, 0, 640, 480, 13);
        showMouse();
        initMouse();
        for (int n = 1; n <= MessageCount; n++) {
            int len = snprintf((char*)MessageTexts[n] + 1, 7, "M%d", n);
            MessageTexts[n][0] = uint8_t(len);
            MessageTable[n] = MessageTexts[n];
        }
        ExitCode = 0;
        FdcLastErrorMessage = 0;
        PollForDisk = CheckTargetData = false;
        CopiesThisCommand = 0;
        QuitRequested = 0;
        EscCount = 0;
        FocusedElement = nullptr;
        mouseClearShownWrites();
        t0 = pcNow();
    }

    void TearDown() override {
        uint64_t n = mouseShownWriteCount();
        EXPECT_EQ(n, 0u) << "drawn while the pointer showed";
        Host.poll = nullptr;
        Hand.clear();
        drv::Tracing = false;
        PortTrace = nullptr;
    }

    void loadPictures() { loadTestPictures(0x6000, 0x7000, 0x8000); }

    // --- the hand ---------------------------------------------------------------------------

    void at(uint64_t ms, std::function<void()> what) {
        Hand.push_back({t0 + ms * Ms, std::move(what)});
        std::stable_sort(Hand.begin(), Hand.end(),
                         [](const Act& a, const Act& b) { return a.when < b.when; });
    }
    void keyAt(uint64_t ms, uint8_t scan, uint8_t character) {
        at(ms, [=] { keyboardPress(scan, character); });
    }
    void enterAt(uint64_t ms) { keyAt(ms, 0x1C, 13); }
    void escAt(uint64_t ms) { keyAt(ms, 0x01, 27); }
    void rightAt(uint64_t ms) { keyAt(ms, 0x4D, 0); }
    // The clock jumps from event to event, so the button goes up a while after the poll
    // that saw it go down, never in the same one.
    void clickAt(uint64_t ms, int x, int y) {
        at(ms, [=] {
            mouseMoveTo(x, y);
            mouseSetButtons(1);
            Hand.insert(Hand.begin(), Act{pcNow() + 100 * Ms, [] { mouseSetButtons(0); }});
        });
    }
    // The n-th of the box's buttons (from 1) chosen by arrow keys and Enter from ms on, a
    // second apart: a key that comes while the last one is still being acted on goes unread.
    void chooseAt(uint64_t ms, int n) {
        for (int i = 1; i < n; i++)
            rightAt(ms + uint64_t(i - 1) * 1000);
        enterAt(ms + uint64_t(n - 1) * 1000);
    }
    // The next box that opens is answered with button n (4: Esc), a second after it opened.
    void answerBox(int n) {
        BoxAnswers.push_back([this, n] {
            uint64_t saved = t0;
            t0 = pcNow();
            if (n == 4)
                escAt(1000);
            else
                chooseAt(1000, n);
            t0 = saved;
        });
    }
    void ejectAt(uint64_t ms, uint8_t drive = 0) {
        at(ms, [=] { delete driveEject(drive); });
    }
    void insertAt(uint64_t ms, Diskette* d, uint8_t drive = 0) {
        at(ms, [=] { driveInsert(drive, d); });
    }

    std::vector<uint8_t> screen() {
        std::vector<uint8_t> s(640 * 480);
        EXPECT_TRUE(vgaIndices(s.data()));
        return s;
    }
    bool textAt(const std::string& t, int x, int y) {
        return screenTextAt(screen().data(), t, x, y);
    }
};

// --- diskettes --------------------------------------------------------------------------------

// Logical sector lba of a diskette with this many sectors per track.
inline SectorRecord* sectorAt(Diskette* d, uint8_t sectors, int lba) {
    int c = lba / (2 * sectors), h = (lba / sectors) % 2, r = lba % sectors + 1;
    return findSector(d->tracks[c][h], uint8_t(c), uint8_t(h), uint8_t(r));
}

inline void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// An empty FAT12 file system on a diskette of the tests' patterns: boot sector, two FATs of
// fatSectors each, a cleared root directory of rootEntries entries.
inline Diskette* withFileSystem(Diskette* d, uint8_t sectors, uint8_t media, uint16_t fatSectors,
                                uint16_t rootEntries) {
    uint8_t* b = sectorAt(d, sectors, 0)->data.data();
    memset(b, 0, 512);
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    put16(b + 0x0B, 512);
    b[0x0D] = 1;
    put16(b + 0x0E, 1);
    b[0x10] = 2;
    put16(b + 0x11, rootEntries);
    b[0x15] = media;
    put16(b + 0x16, fatSectors);
    put16(b + 0x18, sectors);
    put16(b + 0x1A, 2);
    b[0x1FE] = 0x55;
    b[0x1FF] = 0xAA;
    int root = 1 + 2 * fatSectors;
    for (int s = 0; s < rootEntries * 32 / 512; s++)
        memset(sectorAt(d, sectors, root + s)->data.data(), 0, 512);
    return d;
}

// Root directory entry i gets this name and attribute.
inline void rootEntry(Diskette* d, uint8_t sectors, uint16_t fatSectors, int i, const char* name11,
                      uint8_t attribute) {
    int root = 1 + 2 * fatSectors;
    uint8_t* e = sectorAt(d, sectors, root + i * 32 / 512)->data.data() + (i * 32) % 512;
    memcpy(e, name11, 11);
    e[0x0B] = attribute;
}

} // namespace prompts
