// The engines' calls upwards, and what stands in for them until the frame connects them.
#include "disk/disk.h"

static BoxAnswer answerEscape(uint8_t) {
    return AnswerEscape;
}
static bool cancelPrompt(uint8_t) {
    return false;
}
static bool noUserAbort(uint8_t, uint8_t) {
    return false;
}
static void noPanel(uint8_t, bool, uint8_t) {}
static void noBars(bool) {}
static void noProgress(uint8_t, uint16_t, uint16_t, uint8_t) {}
static void noCounter(uint8_t, uint8_t, uint8_t) {}
static void noSnapshot() {}
static void noDiskInformation(uint8_t) {}
static void noImageInformation(const uint8_t*, uint8_t) {}
static void noFormatDialog(bool) {}

const ScreenCalls ScreenStandIns = {
    .showErrorBox = noteErrorAndAbort,
    .askQuestion = answerEscape,
    .promptForDisk = cancelPrompt,
    .checkUserAbort = noUserAbort,
    .drawDrivePanel = noPanel,
    .clearProgressBars = noBars,
    .drawProgress = noProgress,
    .drawTrackCounter = noCounter,
    .restoreSettingsSnapshot = noSnapshot,
    .showDiskInformation = noDiskInformation,
    .clearDiskInformation = noDiskInformation,
    .showImageInformation = noImageInformation,
    .formatDialogAroundCommand = noFormatDialog,
};
ScreenCalls Screens = ScreenStandIns;

static void noPostCopyCommand() {}
static void noCommandProcessor(const uint8_t*, const uint8_t*, uint8_t) {}

const FrameCalls FrameStandIns = {
    .runPostCopyCommand = noPostCopyCommand,
    .runThroughCommandProcessor = noCommandProcessor,
};
FrameCalls Frame = FrameStandIns;

void connectEngines(const ScreenCalls& screens, const FrameCalls& frame) {
    Screens = screens;
    Frame = frame;
}
