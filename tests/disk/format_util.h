// The format command on the virtual PC: the prompts' machine (pictures, mouse, the hand that
// answers boxes) with the screens' hooks in place, the diskette in A:, the post-format command
// recorded, and readers for what a format leaves on the diskette.
#pragma once

#include "tests/screens/prompt_util.h"

#include "app/app.h"
#include "disk/disk.h"
#include "pc/bios/bios.h"

#include <string>
#include <vector>

namespace formatting {

using namespace prompts;

struct CommandRun {
    std::string display, arguments;
    uint8_t mode;
};
inline std::vector<CommandRun> Commands;
inline std::vector<bool> DialogCalls; // formatDialogAroundCommand's argument, in order

inline void recordCommand(const uint8_t* display, const uint8_t* arguments, uint8_t mode) {
    Commands.push_back({text(display), text(arguments), mode});
}
inline void recordDialog(bool after) {
    DialogCalls.push_back(after);
}

inline void setText(uint8_t* field, const std::string& s) {
    field[0] = uint8_t(s.size());
    memcpy(field + 1, s.data(), s.size());
}

// The logical sector lba of a diskette as DOS sees it, with this many sectors a track.
inline const std::vector<uint8_t>& dosSector(Diskette* d, uint8_t sectors, int lba) {
    static const std::vector<uint8_t> none;
    SectorRecord* s = sectorAt(d, sectors, lba);
    return s ? s->data : none;
}

inline uint16_t word(const std::vector<uint8_t>& s, int at) {
    return uint16_t(s[at] | s[at + 1] << 8);
}
inline uint32_t dword(const std::vector<uint8_t>& s, int at) {
    return word(s, at) | uint32_t(word(s, at + 2)) << 16;
}

inline std::vector<uint8_t> sectorOrder(Diskette* d, int c, int h) {
    std::vector<uint8_t> order;
    for (const SectorRecord& s : d->tracks[c][h].sectors)
        order.push_back(s.r);
    return order;
}

struct Formatting : Prompts {
    int tonesBefore = 0;

    // A drive of this kind as A: with the diskette (or none), the format settings of a plain
    // full format of the drive's own size with verification and serial numbers.
    void prepare(DriveKind kind, Diskette* disk, uint8_t formatCode = Format1440K) {
        machine(kind, disk);
        probeDriveTypes();
        // The frame's wiring, but the image information and the format dialog around the
        // post-format command only noted.
        connectLayers();
        FdcShowErrorBox = showErrorBox;
        FdcCheckUserAbort = checkUserAbort;
        FdcDrawProgress = [](uint8_t, uint8_t, uint8_t, uint8_t) {};
        FdcDrawTrackCounter = [](uint8_t, uint8_t, uint8_t) {};
        Screens.showImageInformation = [](const uint8_t*, uint8_t) {};
        Screens.formatDialogAroundCommand = recordDialog;
        Frame.runThroughCommandProcessor = recordCommand;
        Commands.clear();
        DialogCalls.clear();
        FormatDrive = SourceDrive = TargetDrive = 0;
        FormatCode = formatCode;
        LayoutVariant = LayoutPlain;
        FormatSettings = FormatSettingsRecord{};
        FormatSettings.mode = FormatModeFull;
        setText(FormatSettings.label, "DISK?\?/8");
        setText(FormatSettings.serial, "12/");
        options({FormatOptionVerify, FormatOptionSerial});
        SoundOn = 1;
        DiskSpeed = 3;
        FormatTarget = SkewedFormat = PollForDisk = CheckTargetData = false;
        tonesBefore = speakerToneCount();
        for (Diskette* d : ejected)
            delete d;
        ejected.clear();
        promptTexts.clear();
    }

    void options(std::initializer_list<uint8_t> on) {
        for (bool& o : FormatSettings.options)
            o = false;
        for (uint8_t n : on)
            FormatSettings.options[n - 1] = true;
    }

    std::vector<Diskette*> ejected;       // the diskettes taken out for the next one, in order
    std::vector<std::string> promptTexts; // the text each prompt showed (message numbers)
    void TearDown() override {
        Prompts::TearDown();
        for (Diskette* d : ejected)
            delete d;
        ejected.clear();
    }

    std::string boxText() {
        for (int n : {21, 22, 23, 24, 25, 29, 42, 47, 49, 71})
            if (textAt("M" + std::to_string(n), 320 - 12, 240) ||
                textAt("M" + std::to_string(n), 320 - 12, 256))
                return "M" + std::to_string(n);
        return "?";
    }

    // The next prompt is answered with OK once a fresh diskette is in (or the one inside).
    void nextDiskette(Diskette* d = nullptr) {
        BoxAnswers.push_back([this, d] {
            promptTexts.push_back(boxText());
            if (d) {
                ejected.push_back(driveEject(0));
                driveInsert(0, d);
            }
            uint64_t saved = t0;
            t0 = pcNow();
            enterAt(1000);
            t0 = saved;
        });
    }

    // The next box is answered with button n (4: Esc), its text noted.
    void answerNext(int n) {
        BoxAnswers.push_back([this, n] {
            promptTexts.push_back(boxText());
            uint64_t saved = t0;
            t0 = pcNow();
            if (n == 4)
                escAt(1000);
            else
                chooseAt(1000, n);
            t0 = saved;
        });
    }

    // Runs the command with a deadline far beyond any format: an Esc then ends whatever waits.
    void run() {
        escAt(3600 * 1000);
        drv::clearTrace();
        formatDisks();
        EXPECT_LT(pcNow(), t0 + 3600 * Second) << "the format waited for the deadline";
        Hand.clear();
    }

    int tones() const { return speakerToneCount() - tonesBefore; }

    static std::vector<std::vector<uint8_t>> formatCommands() { return drv::commandsOf({0x4D}); }
    // The cylinders the WRITE DATA commands (both forms) went to.
    static std::vector<int> writtenCylinders() {
        std::vector<int> out;
        for (auto& c : drv::commandsOf({0x45, 0xC5}))
            out.push_back(c[2]);
        return out;
    }
    // The cylinder of each FORMAT TRACK, from the SEEK (or RECALIBRATE) before it, and the
    // head from its own second byte: head 0 and head 1 in turn are checked.
    static std::vector<int> formattedCylinders() {
        std::vector<int> out;
        int cylinder = 0;
        for (auto& c : drv::commands()) {
            if (c[0] == 0x0F && c.size() == 3) cylinder = c[2];
            if (c[0] == 0x07) cylinder = 0;
            if (c[0] == 0x4D) {
                EXPECT_EQ(c[1] >> 2, int(out.size() % 2)) << "formats go head 0, head 1";
                out.push_back(cylinder);
            }
        }
        return out;
    }
    // The cylinders of the READ DATA commands with this first byte, from cylinder 'from' on.
    static std::vector<int> readCylinders(uint8_t command, int from = 0) {
        std::vector<int> out;
        for (auto& c : drv::commandsOf({command}))
            if (c[2] >= from) out.push_back(c[2]);
        return out;
    }
};

} // namespace formatting
