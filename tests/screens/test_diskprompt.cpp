// The insert-disk prompt: what it learns of the diskette, when it answers by itself, and the
// target that already holds files.
#include "prompt_util.h"
#include "tests/support/scratch.h"

#include "pc/floppy/floppy.h"

#include <cstdlib>
#include <unistd.h>

using namespace prompts;

namespace {

constexpr uint64_t SafetyMs = 600000;

struct Detect : Prompts {};

// --- the prompt for a source ----------------------------------------------------------------

// Side 1 of every track numbered one behind side 0: the sector under head 1 is the one that
// has just passed under head 0.
Diskette* sidesOneBehind() {
    Diskette* d = fdct::make144();
    for (int c = 0; c < 80; c++)
        for (SectorRecord& s : d->tracks[c][1].sectors)
            s.r = uint8_t(s.r == 1 ? 18 : s.r - 1);
    return d;
}

// Every track laid 2:1 interleaved: 1, 10, 2, 11, ...
Diskette* interleaved() {
    Diskette* d = fdct::make144();
    for (int c = 0; c < 80; c++)
        for (int h = 0; h < 2; h++) {
            auto& t = d->tracks[c][h].sectors;
            for (int i = 0; i < 18; i++)
                t[i].r = uint8_t(i % 2 == 0 ? i / 2 + 1 : i / 2 + 10);
        }
    return d;
}

TEST_F(Detect, TheSourcePromptLearnsTheRateAndTheOrderOfTheSectors) {
    struct Case {
        const char* what;
        Diskette* (*make)();
        bool sideBySide;
    };
    const Case cases[] = {
        {"equal positions on both sides", fdct::make144, false},
        {"side 1 one sector behind", sidesOneBehind, true},
        {"interleaved", interleaved, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        machine(Drive1440K, k.make());
        probeDriveTypes();
        SourceDrive = 0;
        SourceSideBySide = !k.sideBySide;
        SourceRate = 0xEE;
        answerBox(1);
        escAt(SafetyMs);
        EXPECT_TRUE(promptForDisk(0));
        EXPECT_LT(pcNow(), t0 + SafetyMs * Ms);
        EXPECT_EQ(SourceRate, FdcRate500K);
        EXPECT_EQ(SourceSideBySide, k.sideBySide);
        EXPECT_EQ(ExitCode, 255);
        EXPECT_EQ(driveCylinder(0), 0);
    }
}

TEST_F(Detect, TheSourcePromptAsksAgainWhileTheDriveIsEmpty) {
    machine(Drive1440K, nullptr);
    probeDriveTypes();
    SourceDrive = 0;
    answerBox(1); // nothing in the drive: asked again
    int boxes = 0;
    BoxAnswers.push_back([&] { // and again, now with a diskette
        boxes = 2;
        driveInsert(0, fdct::make720());
        answerBox(1);
        BoxAnswers.front()();
        BoxAnswers.pop_front();
    });
    escAt(SafetyMs);
    drv::clearTrace();
    EXPECT_TRUE(promptForDisk(0));
    EXPECT_LT(pcNow(), t0 + SafetyMs * Ms);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(SourceRate, FdcRate250K);
}

TEST_F(Detect, CancelAndEscLeaveThePrompt) {
    for (int answer : {2, 4}) {
        machine(Drive1440K, fdct::make144());
        probeDriveTypes();
        answerBox(answer);
        escAt(SafetyMs);
        EXPECT_FALSE(promptForDisk(0));
        EXPECT_EQ(ExitCode, 255);
    }
}

TEST_F(Detect, ThePromptTextTellsTheFirstCopyFromTheNext) {
    struct Case {
        uint8_t role;
        uint16_t copies;
        const char* text;
    };
    for (Case k : {Case{0, 0, "M21"}, Case{1, 0, "M22"}, Case{0, 1, "M23"}, Case{1, 3, "M24"}}) {
        machine(Drive1440K, fdct::make144());
        probeDriveTypes();
        CopiesThisCommand = k.copies;
        bool seen = false;
        BoxAnswers.push_back([&] {
            seen = textAt(k.text, 320 - 12, 240);
            keyboardPress(0x01, 27);
        });
        escAt(SafetyMs);
        EXPECT_FALSE(promptForDisk(k.role));
        EXPECT_TRUE(seen) << k.text;
    }
}

TEST_F(Detect, WithPollingADisketteAlreadyInsideDoesNotAnswerButTheNextOneDoes) {
    machine(Drive1440K, fdct::make144());
    probeDriveTypes();
    PollForDisk = true;
    Diskette* next = fdct::make720();
    ejectAt(6000);
    insertAt(7000, next);
    escAt(SafetyMs);
    EXPECT_TRUE(promptForDisk(0));
    EXPECT_GT(pcNow(), t0 + 7000 * Ms);
    EXPECT_LT(pcNow(), t0 + 10000 * Ms);
    EXPECT_EQ(DriveDiskette[0], next);
    EXPECT_EQ(SourceRate, FdcRate250K);
}

// --- the prompt for a target ----------------------------------------------------------------

struct TargetCase {
    const char* what;
    const char* name; // of root entry 0, or none
    uint8_t attribute;
    bool asks;
};

Diskette* target(const TargetCase& k) {
    Diskette* d = withFileSystem(fdct::make144(), 18, 0xF0, 9, 224);
    if (k.name) rootEntry(d, 18, 9, 0, k.name, k.attribute);
    return d;
}

struct Target : Prompts {
    void prepare(Diskette* d) {
        machine(Drive1440K, d);
        probeDriveTypes();
        TargetDrive = 0;
        FormatParams = MediaRecord{0xF0, 1, 9, 224};
        nominalSectorsPerTrack = 18;
        CheckTargetData = true;
        FormatTarget = false;
    }
};

TEST_F(Target, OnlyATargetWithFilesAsksBeforeItIsWritten) {
    const TargetCase cases[] = {
        {"empty", nullptr, 0, false},
        {"only a volume label", "MYDISK     ", 0x08, false},
        {"only a deleted file", "\xE5OO     TXT", 0x20, true},
        {"a file", "FOO     TXT", 0x20, true},
        {"a directory", "SUB        ", 0x10, true},
    };
    for (const TargetCase& k : cases) {
        for (int answer : {1, 2}) {
            SCOPED_TRACE(std::string(k.what) + ", answered " + std::to_string(answer));
            prepare(target(k));
            answerBox(1); // insert the diskette
            bool asked = false;
            BoxAnswers.push_back([&] {
                asked = textAt("M71", 320 - 12, 240);
                answerBox(answer);
                BoxAnswers.front()();
                BoxAnswers.pop_front();
            });
            escAt(SafetyMs);
            bool goOn = promptForDisk(1);
            EXPECT_LT(pcNow(), t0 + SafetyMs * Ms);
            EXPECT_EQ(asked, k.asks);
            EXPECT_EQ(goOn, !k.asks || answer == 1);
            EXPECT_EQ(TargetRate, FdcRate500K);
            EXPECT_TRUE(drv::holds(0, 1, 18, 18)) << "cylinder 0 is in the buffer";
        }
    }
}

TEST_F(Target, WithoutTheCheckTheTargetsFilesAreNotLookedAt) {
    prepare(target({"a file", "FOO     TXT", 0x20, true}));
    CheckTargetData = false;
    answerBox(1);
    escAt(SafetyMs);
    EXPECT_TRUE(promptForDisk(1));
    EXPECT_TRUE(BoxAnswers.empty());
    EXPECT_LT(pcNow(), t0 + SafetyMs * Ms);
}

TEST_F(Target, FormattingTheTargetTransfersItSideBySide) {
    prepare(fdct::make144());
    CheckTargetData = false;
    FormatTarget = true;
    TargetSideBySide = false;
    answerBox(1);
    escAt(SafetyMs);
    EXPECT_TRUE(promptForDisk(1));
    EXPECT_TRUE(TargetSideBySide);
    FormatTarget = false;
}

TEST_F(Target, AnUnreadableTargetAnswersThePrompt) {
    Diskette* d = new Diskette; // never formatted
    prepare(d);
    answerBox(1);
    escAt(SafetyMs);
    EXPECT_TRUE(promptForDisk(1));
    EXPECT_LT(pcNow(), t0 + SafetyMs * Ms);
    EXPECT_NE(FdcStatus, FdcOk);
}

TEST_F(Target, ABootSectorThatLiesAboutItsSizesIsNotFollowedPastTheBuffer) {
    Diskette* d = withFileSystem(fdct::make144(), 18, 0xF0, 9, 224);
    uint8_t* b = sectorAt(d, 18, 0)->data.data();
    put16(b + 0x16, 30);     // FATs that would end past the cylinder
    put16(b + 0x11, 0xFFFF); // and a root directory of 2 MB
    prepare(d);
    answerBox(1);
    escAt(SafetyMs);
    EXPECT_TRUE(promptForDisk(1)); // nothing in the buffer looks like a file
    EXPECT_TRUE(BoxAnswers.empty());
}

// --- the autoloader -------------------------------------------------------------------------

struct Autoloader : Prompts {
    std::string dir;
    void SetUp() override {
        dir = makeScratchDir("prompt");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        Prompts::TearDown();
        machinePowerOff();
        for (uint8_t d = 0; d < 2; d++)
            delete driveEject(d);
        removeScratchDir(dir);
    }
    // A 1.44 MB raw image whose every byte is the diskette's number.
    std::string image(int i) {
        std::string path = dir + "/d" + std::to_string(i) + ".img";
        std::vector<uint8_t> bytes(1474560, uint8_t(0xA0 + i));
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
};

TEST_F(Autoloader, EachPromptGetsTheNextDisketteAndTheEndOfTheQueueCancels) {
    machine(Drive1440K, nullptr);
    std::vector<std::string> queue = {image(0), image(1), image(2)};
    machinePowerOff();
    Machine.diskettes[0] = queue;
    ASSERT_TRUE(machinePowerOn()) << machineError();
    fdcInstallHandler();
    Host.poll = handPoll;
    loadPictures();
    initMouse();
    mouseClearShownWrites();
    probeDriveTypes();
    SourceDrive = 0;
    PollForDisk = true;
    for (int prompt = 0; prompt < 3; prompt++) {
        SCOPED_TRACE(prompt);
        t0 = pcNow();
        escAt(SafetyMs);
        EXPECT_TRUE(promptForDisk(0));
        EXPECT_LT(pcNow(), t0 + 5000 * Ms) << "answered by the diskette, not by a key";
        EXPECT_EQ(*drv::buffer(0), 0xA0 + prompt) << "the boot sector of this prompt's diskette";
        Hand.clear();
    }
    t0 = pcNow();
    escAt(SafetyMs);
    EXPECT_FALSE(promptForDisk(0)) << "the queue is used up";
    EXPECT_LT(pcNow(), t0 + 5000 * Ms);
    EXPECT_EQ(ExitCode, 255);
}

} // namespace
