// The message box: where its buttons lie and what each answers, the error box with its
// retry/ignore/abort outcome, the abort question after Esc during disk work, and the drive
// watch of a box that waits for a diskette.
#include "prompt_util.h"

using namespace prompts;

namespace {

struct SetCase {
    uint8_t set;
    std::vector<int> xs;
    std::vector<std::string> captions;
};

const SetCase Sets[] = {
    {0x01, {280}, {"M17"}},
    {0x03, {224, 328}, {"M17", "M18"}},
    {0x06, {224, 328}, {"M19", "M18"}},
    {0x0E, {176, 280, 384}, {"M19", "M20", "M18"}},
};

// A box that is not answered within ten minutes gets an Esc, so a fault cannot hang the run;
// the tests check that their answer came long before.
constexpr uint64_t SafetyMs = 600000;

struct Boxes : Prompts {
    void SetUp() override { machine(Drive1440K, fdct::make144()); }

    // A box of any button set, as the browser draws its own.
    uint8_t ask(uint8_t set) {
        escAt(SafetyMs);
        hideMouse();
        openDialogBox();
        showMouse();
        uint8_t r = waitForButton(set);
        closeDialogBox();
        done();
        return r;
    }
    void done() {
        EXPECT_LT(pcNow(), t0 + SafetyMs * Ms) << "the box waited for the safety Esc";
        Hand.clear();
        t0 = pcNow();
    }
};

TEST_F(Boxes, ButtonsLieCentredInTheRowAndEachAnswersWithItsNumber) {
    for (const SetCase& k : Sets) {
        SCOPED_TRACE(int(k.set));
        int n = int(k.xs.size());
        for (int choice = 1; choice <= n; choice++) {
            chooseAt(1000, choice);
            EXPECT_EQ(ask(k.set), choice) << "by keys";
        }
        ASSERT_EQ(MessageBoxButtonCount, n);
        for (int i = 0; i < n; i++) {
            const Button& b = MessageBoxButtons[i];
            EXPECT_EQ(b.x, k.xs[i]);
            EXPECT_EQ(b.y, 315);
            EXPECT_EQ(b.width, 80);
            EXPECT_EQ(b.height, 25);
            EXPECT_EQ(b.command, i + 1);
            EXPECT_EQ(text(b.caption), k.captions[i]);
        }
        for (int choice = 1; choice <= n; choice++) {
            clickAt(1000, k.xs[choice - 1] + 40, 327);
            EXPECT_EQ(ask(k.set), choice) << "by the mouse";
        }
        escAt(1000);
        EXPECT_EQ(ask(k.set), BoxEscape);
    }
}

TEST_F(Boxes, TheQuestionShowsItsTextAndTheButtonsOfItsMessage) {
    at(1000, [this] {
        EXPECT_TRUE(textAt("M25", 320 - 12, 240));
        EXPECT_TRUE(textAt("M17", 224 + 28, 320));
        EXPECT_TRUE(textAt("M18", 328 + 28, 320));
        keyboardPress(0x01, 27);
    });
    escAt(SafetyMs);
    EXPECT_EQ(askQuestion(MessageAbortQuestion), AnswerEscape);
    done();
    EXPECT_EQ(MessageBoxButtonCount, 2);
    // a note has one button, and its answer is OK
    chooseAt(1000, 1);
    escAt(SafetyMs);
    EXPECT_EQ(askQuestion(MessageSettingsSaved), AnswerConfirm);
    done();
    EXPECT_EQ(MessageBoxButtonCount, 1);
}

TEST_F(Boxes, TheBoxLeavesTheScreenAndTheFocusAsItFoundThem) {
    DialogElement below{};
    FocusedElement = &below;
    std::vector<uint8_t> before = screen();
    bool drawn = false;
    at(1000, [&] {
        drawn = screen() != before;
        keyboardPress(0x01, 27);
    });
    EXPECT_EQ(ask(0x0E), BoxEscape);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(screen() == before);
    EXPECT_EQ(FocusedElement, &below);
}

TEST_F(Boxes, AnEscThatAnswersABoxIsNoStepTowardsQuitting) {
    // one Esc on the screen below, then the box's own: still one towards the two that quit
    EscCount = 1;
    QuitRequested = 0;
    escAt(1000);
    EXPECT_EQ(ask(0x03), BoxEscape);
    EXPECT_EQ(EscCount, 1);
    EXPECT_EQ(QuitRequested, 0);
    EscCount = 0;
}

TEST_F(Boxes, KeysTypedBeforeTheBoxOpenedDoNotAnswerIt) {
    keyboardPress(0x1C, 13);
    keyboardPress(0x1C, 13);
    escAt(500);
    EXPECT_EQ(ask(0x03), BoxEscape);
}

struct ErrorCase {
    uint8_t message;
    int answer; // button number, or 4 for Esc
    BoxAnswer meaning;
    int buttons;
};

TEST_F(Boxes, TheErrorBoxSetsTheExitCodeAndReturnsItsAnswer) {
    const ErrorCase cases[] = {
        // write-protected and the time-outs: retry or abort
        {42, 1, AnswerRetry, 2},
        {42, 2, AnswerCancel, 2},
        {42, 4, AnswerEscape, 2},
        {49, 1, AnswerRetry, 2},
        {30, 2, AnswerCancel, 2},
        {47, 4, AnswerEscape, 2},
        // the other disk errors: retry, ignore or abort
        {46, 1, AnswerRetry, 3},
        {46, 2, AnswerIgnore, 3},
        {46, 3, AnswerCancel, 3},
        {44, 4, AnswerEscape, 3},
        {40, 2, AnswerIgnore, 3},
        {48, 3, AnswerCancel, 3},
        // anything else is information with one button
        {33, 1, AnswerConfirm, 1},
        {70, 4, AnswerEscape, 1},
        {36, 1, AnswerConfirm, 1},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.message) + " answered " + std::to_string(k.answer));
        FdcStatus = FdcAbnormal;
        AbortRequested = false;
        ExitCode = 0;
        fdcMotorOn(0);
        if (k.answer == 4)
            escAt(1000);
        else
            chooseAt(1000, k.answer);
        at(900, [&] {
            EXPECT_EQ(pcIn8(0x3F2) & 0xF0, 0) << "the motors are off";
            EXPECT_TRUE(textAt("M39", 232, 208));
            int len = int(std::to_string(k.message).size()) + 1;
            std::string text = "M";
            text += std::to_string(k.message);
            EXPECT_TRUE(textAt(text, 168 + (304 - 8 * len) / 2, 256));
        });
        escAt(SafetyMs);
        EXPECT_EQ(showErrorBox(k.message), k.meaning);
        done();
        EXPECT_EQ(MessageBoxButtonCount, k.buttons);
        EXPECT_EQ(ExitCode, k.message);
        // the box only answers: what the answer means is the driver's business
        EXPECT_FALSE(AbortRequested);
        EXPECT_EQ(FdcStatus, FdcAbnormal);
    }
}

TEST(ErrorAnswers, TheDriverAppliesTheAnswerToItsWork) {
    const struct {
        BoxAnswer answer;
        bool aborts, ignores;
    } cases[] = {
        {AnswerRetry, false, false}, {AnswerIgnore, false, true},   {AnswerCancel, true, false},
        {AnswerEscape, true, false}, {AnswerConfirm, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(answerName(k.answer));
        AbortRequested = false;
        FdcStatus = FdcAbnormal;
        applyErrorAnswer(k.answer);
        EXPECT_EQ(AbortRequested, k.aborts);
        EXPECT_EQ(FdcStatus, k.ignores ? FdcOk : FdcAbnormal);
    }
    AbortRequested = false;
}

TEST(MessageTable, EveryBoxMessageHasItsButtonsAndTone) {
    // the sets the boxes use, and only those
    const uint8_t sets[] = {0x01, 0x03, 0x06, 0x0E};
    int boxes = 0;
    for (int n = 1; n <= MessageCount; n++) {
        MessageKind k = messageKind(n);
        if (k.buttons == 0) {
            EXPECT_EQ(k.tone, ToneNone) << n;
            continue;
        }
        boxes++;
        EXPECT_NE(std::find(std::begin(sets), std::end(sets), k.buttons), std::end(sets)) << n;
        EXPECT_NE(k.tone, ToneNone) << n;
        // the buttons' meanings go back to their positions
        for (uint8_t b = 1; b <= 3; b++) {
            BoxAnswer a = answerOfButton(k.buttons, b);
            if (a != AnswerEscape) {
                EXPECT_EQ(buttonOfAnswer(k.buttons, a), b) << n;
            }
        }
    }
    EXPECT_GT(boxes, 30);
    for (int n = MessageBadCommand; n <= MessageTimeOut; n++)
        EXPECT_EQ(messageKind(n).tone, ToneError) << n;
    EXPECT_EQ(messageKind(MessageFilesDoNotFit).tone, ToneErrorWide);
    EXPECT_EQ(messageKind(MessageWriteProtected).buttons, BoxRetry | BoxCancel);
    EXPECT_EQ(messageKind(MessageCrcError).buttons, BoxRetry | BoxIgnore | BoxCancel);
    EXPECT_EQ(messageKind(MessageSourceUnusable).buttons, BoxConfirm);
    EXPECT_EQ(messageKind(MessageCreatePathQuestion).buttons, BoxConfirm | BoxCancel);
    EXPECT_EQ(messageKind(MessageLeftColumn).buttons, 0);
    EXPECT_EQ(messageKind(0).buttons, 0);
    EXPECT_EQ(messageKind(200).buttons, 0);
}

TEST_F(Boxes, TheDriverSeesTheAnswerOfItsErrorBox) {
    // sector 5 of cylinder 2, side 1, cannot be read: the fallback asks, ignore goes on
    DriveDiskette[0]->tracks[2][1].sectors[4].dataCrcError = true;
    drv::geometry(18, 80, FdcRate500K);
    ASSERT_TRUE(drv::ready());
    fdcSeek(0, 2);
    answerBox(2);
    escAt(SafetyMs);
    readSourceCylinder(0, 2);
    EXPECT_LT(pcNow(), t0 + SafetyMs * Ms);
    EXPECT_EQ(ExitCode, 46);
    EXPECT_EQ(FdcLastErrorMessage, 46);
    EXPECT_FALSE(AbortRequested);
    EXPECT_EQ(FdcStatus, FdcOk);
}

// --- Esc during disk work ---------------------------------------------------------------------

TEST_F(Boxes, EscDuringDiskWorkAsksWhetherToAbort) {
    drv::geometry(18, 80, FdcRate500K);
    SourceDrive = 0;
    for (int answer : {1, 2, 4}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(drv::ready());
        fdcSeek(0, 7);
        AbortRequested = false;
        ExitCode = 0;
        keyboardPress(0x01, 27); // pressed while the cylinder was being read
        if (answer == 4)
            escAt(1000);
        else
            chooseAt(1000, answer);
        at(900, [] { EXPECT_EQ(pcIn8(0x3F2) & 0xF0, 0) << "the motors are off"; });
        escAt(SafetyMs);
        hideMouse(); // as during disk work
        bool aborted = checkUserAbort(0, 7);
        showMouse();
        Hand.clear();
        t0 = pcNow();
        EXPECT_EQ(aborted, answer == 1);
        EXPECT_EQ(AbortRequested, answer == 1);
        EXPECT_EQ(ExitCode, answer == 1 ? 255 : 0);
        if (answer != 1) {
            // the head is back where the work stopped, the medium's parameters in place
            EXPECT_EQ(driveCylinder(0), 7);
            EXPECT_EQ(FdcRate, SourceRate);
            EXPECT_EQ(CurrentSectors, 18);
        }
    }
}

TEST_F(Boxes, AnotherKeyDuringDiskWorkIsNoAbort) {
    keyboardPress(0x1E, 'a');
    EXPECT_FALSE(checkUserAbort(0, 0));
    EXPECT_EQ(KeyCode, 'a');
    EXPECT_FALSE(checkUserAbort(0, 0)); // and nothing at all
    EXPECT_EQ(ExitCode, 0);
    EXPECT_FALSE(AbortRequested);
}

TEST_F(Boxes, EscDuringTheSourceFallbackAbortsTheCylinder) {
    DriveDiskette[0]->tracks[3][0].sectors[0].dataCrcError = true;
    drv::geometry(18, 80, FdcRate500K);
    ASSERT_TRUE(drv::ready());
    fdcSeek(0, 3);
    keyboardPress(0x01, 27);
    answerBox(1);
    escAt(SafetyMs);
    readSourceCylinder(0, 3);
    EXPECT_LT(pcNow(), t0 + SafetyMs * Ms);
    EXPECT_TRUE(AbortRequested);
    EXPECT_EQ(ExitCode, 255); // the question, not an error box
    EXPECT_EQ(FdcLastErrorMessage, 0);
}

// --- the drive watch --------------------------------------------------------------------------

size_t readIds() {
    return drv::commandsOf({0x4A}).size();
}

TEST_F(Boxes, ADisketteLeftInTheDriveDoesNotAnswerTheWatch) {
    FdcRate = FdcRate500K;
    escAt(8000);
    drv::clearTrace();
    EXPECT_EQ(waitForButton(0x13), BoxEscape);
    EXPECT_GE(pcNow(), t0 + 8000 * Ms);
    EXPECT_GT(readIds(), 10u) << "the drive was watched all the time";
}

TEST_F(Boxes, ADisketteInsertedAfterTheOldOneCameOutAnswersTheWatch) {
    FdcRate = FdcRate500K;
    ejectAt(2000);
    insertAt(3500, fdct::make144());
    escAt(SafetyMs);
    EXPECT_EQ(waitForButton(0x13), 1);
    EXPECT_GT(pcNow(), t0 + 3500 * Ms);
    EXPECT_LT(pcNow(), t0 + 5000 * Ms);
}

TEST_F(Boxes, TheWatchOfDriveBLooksAtDriveB) {
    machine(Drive1440K, fdct::make144(), Drive1440K);
    FdcRate = FdcRate500K;
    insertAt(2500, fdct::make144(), 1);
    escAt(SafetyMs);
    drv::clearTrace();
    EXPECT_EQ(waitForButton(0x23), 1);
    EXPECT_LT(pcNow(), t0 + 4000 * Ms);
    auto ids = drv::commandsOf({0x4A});
    ASSERT_FALSE(ids.empty());
    for (auto& c : ids)
        EXPECT_EQ(c[1], 1);
}

TEST_F(Boxes, WithoutAWatchAnInsertedDisketteWaitsForAButton) {
    FdcRate = FdcRate500K;
    ejectAt(1000);
    insertAt(2500, fdct::make144());
    enterAt(6000);
    drv::clearTrace();
    EXPECT_EQ(waitForButton(0x03), 1);
    EXPECT_GE(pcNow(), t0 + 6000 * Ms);
    EXPECT_EQ(readIds(), 0u);
}

} // namespace

namespace {

void setTicks(uint32_t t) {
    uint8_t* p = pcMemory(0x0040, 0x006C);
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(t >> (8 * i));
}

TEST_F(Boxes, TheWatchEndsAfterFiveMinutesWithoutADiskette) {
    FdcRate = FdcRate500K;
    ejectAt(0);
    insertAt(310000, fdct::make144()); // too late: only a button answers now
    escAt(320000);
    EXPECT_EQ(waitForButton(0x13), BoxEscape);
    EXPECT_GE(pcNow(), t0 + 320000 * Ms);
}

TEST_F(Boxes, TheWatchGoesOnPastMidnight) {
    // the tick count wraps to 0 a minute into the watch: the five minutes start again
    FdcRate = FdcRate500K;
    setTicks(0x1800B0 - 1092);
    ejectAt(0);
    insertAt(310000, fdct::make144());
    escAt(SafetyMs);
    EXPECT_EQ(waitForButton(0x13), 1);
    EXPECT_LT(pcNow(), t0 + 312000 * Ms);
}

} // namespace

namespace {

TEST(DiskErrors, TheStatusBecomesACodeAndTheCodeAMessage) {
    struct Case {
        uint8_t status, st1, st2, code, message;
    };
    const Case cases[] = {
        {FdcTimeOut, 0x00, 0x00, 0x80, 49},
        {FdcAbnormal, 0x01, 0x00, 0x02, 41},
        {FdcAbnormal, 0x02, 0x00, 0x03, 42},
        {FdcAbnormal, 0x04, 0x00, 0x04, 43},
        {FdcAbnormal, 0x10, 0x00, 0x08, 44},
        {FdcAbnormal, 0x20, 0x00, 0x10, 46},
        {FdcAbnormal, 0x34, 0x00, 0x04, 43}, // the first bit found, in that order
        // nothing in ST1: the data field's bits in ST2, else a controller failure
        {FdcAbnormal, 0x00, 0x20, 0x10, 46},
        {FdcAbnormal, 0x00, 0x01, 0x02, 41},
        {FdcAbnormal, 0x00, 0x10, 0x40, 48},
        {FdcAbnormal, 0x80, 0x00, 0x20, 47}, // end of cylinder alone
        {FdcFormatFailed, 0x00, 0x00, 0x20, 47},
    };
    for (const Case& k : cases) {
        FdcStatus = k.status;
        FdcResult[0] = 0x40;
        FdcResult[1] = k.st1;
        FdcResult[2] = k.st2;
        EXPECT_EQ(diskErrorCode(), k.code) << std::hex << int(k.status) << " " << int(k.st1);
        EXPECT_EQ(diskErrorMessage(k.code), k.message);
    }
    EXPECT_EQ(diskErrorMessage(0x01), 40);
    EXPECT_EQ(diskErrorMessage(0x09), 45);
}

} // namespace
