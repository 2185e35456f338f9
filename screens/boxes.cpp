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
    if (set & BoxConfirm) captions[n++] = 17;
    if (set & BoxRetry) captions[n++] = 19;
    if (set & BoxIgnore) captions[n++] = 20;
    if (set & BoxCancel) captions[n++] = 18;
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

    bool watching = false;
    if (set & (BoxWatchA | BoxWatchB)) watching = fdcWatchStart((set & BoxWatchB) ? 1 : 0);
    // Only now, with the box waiting: an autoloader answers the end of its queue with Esc, and
    // presses Enter for a box that waits for a key rather than watching the drive.
    if (promptDrive >= 0) pcPromptDiskette(uint8_t(promptDrive), !watching);

    uint8_t result = 0;
    while (result == 0) {
        pcPoll();
        dialogStep();
        if (watching && fdcWatchStep()) result = 1;
        if (ActivatedElement == &MessageBoxElement)
            result = MessageBoxElement.currentButton->command;
        if (KeyCode == KeyEsc) result = BoxEscape;
    }
    setFocusedElement(below);
    return result;
}

uint8_t waitForButton(uint8_t set) {
    return waitForAnswer(set, -1);
}

uint8_t waitForInsertedDisk(uint8_t set, uint8_t drive) {
    return waitForAnswer(set, drive);
}

// --- the boxes --------------------------------------------------------------------------------

void showErrorBox(uint8_t n) {
    setExitCode(n);
    noteErrorMessage(n);
    fdcMotorOff();
    hideMouse();
    openDialogBox();
    if (n == 36)
        drawImage(ImageDiskError, 21, 195);
    else
        drawImage(ImageError, 23, 195);
    drawText(232, 208, ColourBoxText, ColourBoxInterior, messageText(39));
    drawBoxText(messageText(n), 256);
    showMouse();
    if (n == 30 || n == 42 || n == 47 || n == 49) {
        // retrying is all a write-protected or silent diskette leaves
        if (waitForButton(BoxRetry | BoxCancel) != 1) setAbortRequested(true);
    } else if (n >= 40 && n <= 49) {
        uint8_t r = waitForButton(BoxRetry | BoxIgnore | BoxCancel);
        if (r == 2)
            FdcStatus = FdcOk;
        else if (r >= 3)
            setAbortRequested(true);
    } else {
        waitForButton(BoxConfirm);
    }
    closeDialogBox();
}

uint8_t askQuestion(uint8_t set, const uint8_t* text) {
    hideMouse();
    openDialogBox();
    drawImage(ImageQuestion, 23, 195);
    drawBoxText(text, 240);
    showMouse();
    uint8_t r = waitForButton(set);
    closeDialogBox();
    return r;
}

bool checkUserAbort(uint8_t role, uint8_t cylinder) {
    readKey();
    if (KeyCode != KeyEsc) return false;
    fdcMotorOff();
    showMouse();
    if (askQuestion(BoxConfirm | BoxCancel, messageText(25)) == 1) {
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
