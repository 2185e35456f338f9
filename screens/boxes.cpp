// The message box: one picture, one line of text and one to three buttons in the common dialog
// box. Every question and every error report of the program goes through it, and so does the
// abort question after Esc during disk work. While an insert-disk prompt is open the box also
// watches the drive and answers by itself when a diskette goes in.
#include "screens/screens.h"

DialogElement MessageBoxElement;
Button MessageBoxButtons[4];
uint8_t MessageBoxButtonCount = 0;

enum : uint8_t {
    ColourBoxText = 0,
    ColourBoxInterior = 9,
    ImageQuestion = 16,
    ImageError = 17,
    ImageDiskError = 18, // the wider picture of message 36
};

constexpr uint16_t BoxTextLeft = 168;
constexpr uint16_t BoxTextWidth = 304;
constexpr uint16_t ButtonRowY = 315;

static void drawBoxText(const uint8_t* text, uint16_t y) {
    drawText(centeredTextX(BoxTextLeft, text[0], BoxTextWidth), y, ColourBoxText, ColourBoxInterior,
             text);
}

// --- the buttons and the wait -----------------------------------------------------------------

static void layOutButtons(uint8_t set) {
    uint8_t captions[4];
    int n = 0;
    if (set & BoxConfirm) captions[n++] = MessageButtonConfirm;
    if (set & BoxRetry) captions[n++] = MessageButtonRetry;
    if (set & BoxIgnore) captions[n++] = MessageButtonIgnore;
    if (set & BoxCancel) captions[n++] = MessageButtonCancel;
    // 80-pixel buttons with 24-pixel gaps, centred about x = 320, in byte columns
    int first = (40 - (10 * n + 3 * (n - 1))) / 2 + 20;
    for (int i = 0; i < n; i++) {
        Button& b = MessageBoxButtons[i];
        b.x = uint16_t(8 * (i * 13 + first));
        b.y = ButtonRowY;
        b.width = 80;
        b.height = 25;
        b.style = 0;
        b.command = uint8_t(i + 1);
        b.caption = messageText(captions[i]);
    }
    MessageBoxButtonCount = uint8_t(n);
    if (n > 0) linkButtons(MessageBoxButtons, n);
}

// --- who watches the boxes ---------------------------------------------------------------------

static void nobodyWatches(uint8_t, const uint8_t*, uint8_t) {}
static uint8_t nobodyAnswers(uint8_t, uint8_t) {
    return 0;
}
static void noAnswerSeen(uint8_t, BoxAnswer) {}
static bool noUnattendedSave() {
    return false;
}
BoxWatchCalls BoxWatch = {
    .opened = nobodyWatches,
    .unattendedButton = nobodyAnswers,
    .answered = noAnswerSeen,
    .unattendedSave = noUnattendedSave,
};

// The message the next box shows, for those who watch; 0 while no box is open.
static uint8_t OpenMessage = 0;

static uint8_t waitForAnswer(uint8_t set, int promptDrive) {
    DialogElement* below = FocusedElement;
    MessageBoxElement = DialogElement{};
    MessageBoxElement.kind = KindButtons;
    MessageBoxElement.currentButton = &MessageBoxButtons[0];
    linkElements(&MessageBoxElement, 1);
    setFocusedElement(&MessageBoxElement);

    hideMouse();
    layOutButtons(set);
    for (int i = 0; i < MessageBoxButtonCount; i++)
        drawButton(&MessageBoxButtons[i], ButtonNormal);
    setFocus(&MessageBoxElement, &MessageBoxElement);
    showMouse();
    beep();

    // A keystroke of our own, so that what the user typed ahead goes with it; and a button
    // held from the click that opened the box must not press one of ours.
    Regs r{};
    r.ah = 0x05;
    r.ch = 0x39;
    r.cl = 0x20;
    pcInt(0x16, r);
    waitInputReleased();

    uint8_t escBefore = EscCount, quitBefore = QuitRequested;
    bool watching = false;
    if (set & (BoxWatchA | BoxWatchB)) watching = fdcWatchStart((set & BoxWatchB) ? 1 : 0);
    uint8_t message = OpenMessage;
    OpenMessage = 0;
    BoxWatch.opened(message, messageText(message), set);
    // Only now, with the box waiting: an autoloader answers the end of its queue with Esc, and
    // presses Enter for a box that waits for a key rather than watching the drive.
    bool loaded = promptDrive >= 0 && pcPromptDiskette(uint8_t(promptDrive), !watching);

    // Where nobody will come, whoever runs the program may answer for them; never where an
    // autoloader is about to.
    uint8_t result = loaded ? 0 : BoxWatch.unattendedButton(message, set);
    if (watching && result != 0) fdcWatchStop();
    // A box declined for nobody ends the run with its message's number, so that a batch can
    // tell why it ended.
    BoxAnswer given = answerOfButton(set, result);
    if (result != 0 && message != 0 && (given == AnswerCancel || given == AnswerEscape))
        setExitCode(message);
    while (result == 0) {
        pcPoll();
        dialogStep();
        if (watching && fdcWatchStep()) result = 1;
        if (ActivatedElement == &MessageBoxElement)
            result = MessageBoxElement.currentButton->command;
        if (KeyCode == KeyEsc) result = BoxEscape;
    }
    // The Esc that answered a box is the box's: it does not count towards the two that quit.
    setEscCount(escBefore);
    setQuitRequested(quitBefore);
    BoxWatch.answered(message, answerOfButton(set, result));
    setFocusedElement(below);
    return result;
}

uint8_t waitForButton(uint8_t set) {
    return waitForAnswer(set, -1);
}

uint8_t waitForInsertedDisk(uint8_t set, uint8_t drive) {
    return waitForAnswer(set, drive);
}

void boxShowsMessage(uint8_t message) {
    OpenMessage = message;
}

// --- the boxes --------------------------------------------------------------------------------

BoxAnswer showErrorBox(uint8_t n) {
    setExitCode(n);
    noteErrorMessage(n);
    fdcMotorOff();
    hideMouse();
    openDialogBox();
    MessageKind kind = messageKind(n);
    if (kind.tone == ToneErrorWide)
        drawImage(ImageDiskError, 21, 195);
    else
        drawImage(ImageError, 23, 195);
    drawText(232, 208, ColourBoxText, ColourBoxInterior, messageText(MessageErrorTitle));
    drawBoxText(messageText(n), 256);
    showMouse();
    // a message that is no box of its own is an error to confirm
    uint8_t set = kind.buttons ? kind.buttons : uint8_t(BoxConfirm);
    boxShowsMessage(n);
    BoxAnswer answer = answerOfButton(set, waitForButton(set));
    closeDialogBox();
    return answer;
}

BoxAnswer askQuestion(uint8_t n) {
    hideMouse();
    openDialogBox();
    drawImage(ImageQuestion, 23, 195);
    drawBoxText(messageText(n), 240);
    showMouse();
    uint8_t set = messageKind(n).buttons;
    if (set == 0) set = BoxConfirm;
    boxShowsMessage(n);
    BoxAnswer answer = answerOfButton(set, waitForButton(set));
    closeDialogBox();
    return answer;
}

bool checkUserAbort(uint8_t role, uint8_t cylinder) {
    readKey();
    if (KeyCode != KeyEsc) return false;
    fdcMotorOff();
    showMouse();
    if (askQuestion(MessageAbortQuestion) == AnswerConfirm) {
        setAbortRequested(true);
        setExitCode(255);
        hideMouse();
        return true;
    }
    // switching the motor off reset the controller: the head and the parameters go back
    uint8_t drive = role == 0 ? SourceDrive : TargetDrive;
    if (drive < 2) {
        restorePosition(drive, cylinder, 500);
        selectDriveParameters(role);
    }
    hideMouse();
    return false;
}
