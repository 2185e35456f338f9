// How long the format command takes for a full format with verification of a 1.44 MB diskette
// on the virtual PC, from the moment the diskette is accepted to the end of the command, against
// the physical limit: one revolution per track to lay it and one to read it back, and for each
// of the 79 steps the wait for the index pulse that the next track's format must start at (the
// step and the head's settling take 15 ms, and the index that follows is the earliest start).
// Beside it the same limit with each step counted as its 15 ms alone, which no formatter can
// reach, since FORMAT TRACK begins only at the index. All figures are virtual time.
#include "../tests/fdc/driver_util.h"

#include "pc/core/core.h"

#include <chrono>
#include <cstdio>

using namespace drv;

static void quietWork(uint8_t, uint8_t, uint8_t, uint8_t) {}
static void quietCounter(uint8_t, uint8_t, uint8_t) {}

// The insert-disk prompt as a user who has the diskette in already: the head on cylinder 0, the
// target's rate, the sector order looked at (a blank diskette has none).
static bool diskAccepted(uint8_t) {
    restorePosition(FormatDrive, 0, 0);
    TargetRate = targetDataRate(FormatDrive);
    FdcRate = TargetRate;
    TargetSideBySide = false;
    FdcStatus = FdcOk;
    return true;
}

static bool formatOnce(bool verify, uint64_t* took, int* formats) {
    if (!machine(Drive1440K, new Diskette)) return false;
    PortTrace = nullptr;
    Tracing = false;
    FdcDrawProgress = quietWork;
    FdcDrawTrackCounter = quietCounter;
    Screens.promptForDisk = diskAccepted;
    FdcShowErrorBox = recordingErrorBox;
    SoundOn = 0;
    DiskSpeed = 3;
    FormatDrive = 0;
    FormatCode = Format1440K;
    LayoutVariant = LayoutPlain;
    FormatSettings = FormatSettingsRecord{};
    FormatSettings.mode = FormatModeFull;
    FormatSettings.label[0] = 0;
    FormatSettings.options[FormatOptionSerial - 1] = true;
    FormatSettings.options[FormatOptionVerify - 1] = verify;
    uint64_t t0 = pcNow();
    formatDisks();
    *took = pcNow() - t0;
    *formats = 0;
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++)
            if (DriveDiskette[0]->tracks[c][h].formatted &&
                DriveDiskette[0]->tracks[c][h].sectors.size() == 18)
                ++*formats;
    return !AbortRequested && Boxes.empty();
}

int main() {
    auto hostStart = std::chrono::steady_clock::now();
    const double revolution = 60e9 / Profile::Rpm300;  // ns
    const double step = double(Profile::HeadSettle35); // 15 ms, longer than the 3 ms step
    const double limit = 160 * 2 * revolution + 79 * revolution;
    const double strictLimit = 160 * 2 * revolution + 79 * step;

    uint64_t took = 0, plain = 0;
    int formats = 0, plainFormats = 0;
    bool ok = formatOnce(true, &took, &formats);
    bool okPlain = formatOnce(false, &plain, &plainFormats);
    std::printf("full format of a 1.44 MB diskette, 80 cylinders of 18 sectors a side\n");
    std::printf("  physical limit (320 turns, and a turn for each of 79 steps): %8.3f s\n",
                limit / 1e9);
    std::printf("  the same with each step as its 15 ms alone:                  %8.3f s\n",
                strictLimit / 1e9);
    if (!ok || formats != 160) {
        std::printf("  the format with verification failed (%d tracks laid)\n", formats);
        return 1;
    }
    std::printf("  with verification:    %8.3f s  (%.3f of the limit, %.3f of the strict one)\n",
                took / 1e9, double(took) / limit, double(took) / strictLimit);
    if (okPlain && plainFormats == 160)
        std::printf("  without verification: %8.3f s\n", plain / 1e9);
    std::printf("  of which the motor's spin-up before the first track: 0.500 s; cylinder 0 is\n"
                "  also written and read back (4 turns)\n");
    bool met = double(took) <= 1.05 * limit;
    double hostMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - hostStart)
            .count();
    std::printf("target (with verification within 1.05 of the limit): %s\n",
                met ? "met" : "MISSED");
    std::printf("host time: %.1f ms\n", hostMs);
    return met ? 0 : 1;
}
