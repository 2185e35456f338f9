// The command assignment: the browser opens it for a program instead of starting the program.
// The user places a command line, prefilled with the program's path, into one of the five
// entries of the command list and gives the matching browser button a caption.
#include "screens/screens.h"

#include <cstring>

static const uint8_t NoText[1] = {0};

static constexpr Button button(uint16_t x, uint16_t y, uint8_t command) {
    return Button{x, y, 80, 25, 0, command, NoText, nullptr, nullptr};
}

TextField AssignCommandField = {184, 227, 272, 80, {0}, 1, 0};
TextField AssignCaptionField = {320, 258, 64, 8, {0}, 1, 0};
Button AssignButtons[6] = {button(176, 285, 1), button(280, 285, 2), button(384, 285, 3),
                           button(176, 315, 4), button(280, 315, 5), button(384, 315, 6)};
DialogElement AssignElements[3] = {
    {KindTextField, ElementAcceptsBlanks, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
     &AssignCommandField, nullptr, nullptr},
    {KindTextField, ElementAcceptsBlanks, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
     &AssignCaptionField, nullptr, nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &AssignButtons[0], nullptr, nullptr, nullptr,
     nullptr},
};
static DialogElement& AssignButtonRow = AssignElements[2];

enum : uint8_t { ColourText = 0, ColourFrame = 1, ColourBox = 9 };
constexpr int CommandLength = 79, CaptionLength = 8;

// Where a changed caption goes. The language file's slot of the button when it has one (so
// that saving the file writes the new caption under keys 200-204); a button the file left
// without a text gets one of these.
static uint8_t OwnCaptions[5][CaptionLength + 1];

static uint8_t* captionSlot(int n) {
    Caption c = BrowserCommandButtons[n].caption;
    const uint8_t* pool = pcMemory(ConfigPoolSegment(), 0);
    if (c && c >= pool && c + CaptionLength + 1 <= pool + TextPoolBytes)
        return const_cast<uint8_t*>(c);
    BrowserCommandButtons[n].caption = OwnCaptions[n];
    return OwnCaptions[n];
}

static void drawFieldFrame(const TextField& f) {
    drawFrame(uint16_t(f.x - 10), uint16_t(f.y - 2), uint16_t(f.x + f.width + 10),
              uint16_t(f.y + 18), ColourFrame, 2);
}

static void drawAssignDialog() {
    hideMouse();
    openDialogBox();
    const uint8_t* title = messageText(MessageAssignTitle);
    drawText(centeredTextX(168, title[0], 304), 180, ColourText, ColourBox, title);
    drawText(184, 207, ColourText, ColourBox, messageText(MessageAssignCommandCaption));
    drawText(184, 258, ColourText, ColourBox, messageText(MessageAssignCaptionCaption));
    // the caption field's frame stays clear of its caption: the caption may be long
    drawFieldFrame(AssignCommandField);
    drawTextField(&AssignCommandField, false);
    drawTextField(&AssignCaptionField, false);
    for (int i = 0; i < 5; i++)
        AssignButtons[i].caption = BrowserCommandButtons[i].caption;
    AssignButtons[5].caption = messageText(MessageButtonConfirm);
    for (Button& b : AssignButtons)
        drawButton(&b, ButtonNormal);
    setFocus(FocusedElement, FocusedElement);
    showMouse();
}

void assignCommand(const uint8_t* path) {
    DialogElement* below = FocusedElement;
    copyCut(AssignCommandField.text, path, CommandLength);
    AssignCaptionField.text[0] = 0;
    initTextField(&AssignCommandField);
    initTextField(&AssignCaptionField);
    linkElements(AssignElements, 3);
    linkButtons(AssignButtons, 6);
    AssignButtonRow.currentButton = &AssignButtons[0];
    setFocusedElement(&AssignButtonRow);
    drawAssignDialog();

    for (;;) {
        pcPoll();
        dialogStep();
        DialogElement* a = ActivatedElement;
        uint8_t chosen = 0;
        if (KeyCode == KeyEsc) chosen = 6;
        if (a == &AssignElements[0] || a == &AssignElements[1])
            setFocus(FocusedElement, &AssignButtonRow);
        if (a == &AssignButtonRow) chosen = AssignButtonRow.currentButton->command;
        if (chosen == 6) break;
        if (chosen == 0) continue;

        int n = chosen - 1;
        setCommandSlot(n, AssignCommandField.text);
        copyCut(captionSlot(n), AssignCaptionField.text, CaptionLength);
        drawButton(&BrowserCommandButtons[n], ButtonNormal);
        closeDialogBox();
        askQuestion(MessageCommandAssigned);
        // the dialog again, with the fields as they were, for the next button
        drawAssignDialog();
    }
    closeDialogBox();
    setFocusedElement(below);
}

void setCommandCaption(int n, const uint8_t* caption) {
    if (n >= 0 && n < 5) BrowserCommandButtons[n].caption = caption;
}
