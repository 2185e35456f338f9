// The format dialog's records: positions, values and states. Captions stay empty until the
// language file is read.
#include "screens/screens.h"

#include <cstring>

static const uint8_t NoText[1] = {0};

static constexpr RadioButton radio(uint16_t y, uint8_t value) {
    return RadioButton{72, y, 148, value, NoText, nullptr, nullptr, 1};
}

static constexpr CheckBox check(uint8_t number) {
    return CheckBox{18, uint16_t(21 * number), 160, number, NoText, 0, nullptr, nullptr, 1};
}

TextField FormatLabelField = {32, 130, 184, 22, {0}, 1, 0};
TextField FormatSerialField = {32, 180, 184, 10, {0}, 1, 0};
RadioButton FormatLayoutButtons[2] = {radio(10, 1), radio(26, 2)};
RadioButton FormatModeButtons[4] = {radio(10, 1), radio(26, 2), radio(42, 3), radio(58, 4)};
RadioButton FormatFormatButtons[5] = {radio(10, 1), radio(26, 2), radio(42, 3), radio(58, 4),
                                      radio(74, 5)};
RadioButton FormatDriveButtons[2] = {radio(10, 1), radio(26, 2)};
CheckBox FormatOptionBoxes[8] = {check(1), check(2), check(3), check(4),
                                 check(5), check(6), check(7), check(8)};
Button FormatButtons[2] = {{256, 228, 128, 48, 2, 1, NoText, nullptr, nullptr},
                           {256, 280, 128, 48, 2, 2, NoText, nullptr, nullptr}};

DialogElement FormatDialogElements[8] = {
    {KindTextField, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &FormatLabelField, nullptr,
     nullptr},
    {KindTextField, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &FormatSerialField, nullptr,
     nullptr},
    {KindRadioButtons, 0, 16, 264, 224, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 16, 376, 224, 80, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindCheckBoxes, 0, 230, 18, 181, 203, nullptr, nullptr, nullptr, nullptr, nullptr,
     &FormatOptionBoxes[0], nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &FormatButtons[0], nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 401, 264, 222, 100, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 401, 376, 222, 48, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
};

// --- the dialog -------------------------------------------------------------------------------
//
// The dialog lays its controls over the main screen, which it saves first and puts back when
// it closes: rows 20-348 go to video memory below the picture, rows 349-471 to the work area.
// While it is open only the target panel's drive picture, bar and information lines show the
// format at work.

enum : uint8_t {
    TextColour = 0,
    FieldFrameColour = 9,
    PanelColour = 13,
    ImageFormatPicture = 38,
};

static_assert(FormatDialogSaveOffset % 16 == 0 &&
                  FormatDialogSaveOffset + MainScreenLowRowsBytes <= WorkAreaBytes,
              "the dialog's saved rows stay inside the work area");

// The format codes of the format group's items 1-5.
static const uint8_t FormatCodeOfItem[5] = {Format2880K, Format1440K, Format1200K, Format720K,
                                            Format360K};

// Which format items a drive can lay, by DriveType (0-7), plain and PCBACKUP; bit i is item i
// + 1 (2.88 MB, 1.44 MB, 1.2 MB, 720 KB, 360 KB).
enum : uint8_t { Item288 = 0x01, Item144 = 0x02, Item12 = 0x04, Item720 = 0x08, Item360 = 0x10 };
static const uint8_t PlainItems[8] = {0,
                                      0,
                                      0,
                                      Item360,
                                      Item360 | Item720,
                                      Item360 | Item720 | Item12 | Item144,
                                      Item360 | Item720 | Item12 | Item144,
                                      Item360 | Item720 | Item12 | Item144 | Item288};
static const uint8_t PcBackupItems[8] = {
    0, 0, 0, Item360, Item720, Item360 | Item12, Item720 | Item144, Item720 | Item144};

static uint8_t selectedValue(const DialogElement& group) {
    return group.selectedRadioButton ? group.selectedRadioButton->value : 0;
}

static bool quickMode(uint8_t mode) {
    return mode == FormatModeQuickErase || mode == FormatModeLabelOnly;
}

static bool pcBackupChosen() {
    return selectedValue(FormatLayoutGroup) == LayoutPcBackup;
}

void applyFormatConstraints() {
    for (RadioButton& item : FormatFormatButtons)
        item.enabled = 0;
    uint8_t mode = selectedValue(FormatModeGroup);
    if (!quickMode(mode)) {
        uint8_t type = DriveTypeTable[FormatDrive <= 1 ? FormatDrive : 0];
        uint8_t items = type < 8 ? (pcBackupChosen() ? PcBackupItems : PlainItems)[type] : 0;
        for (int i = 0; i < 5; i++)
            if (items & (1 << i)) FormatFormatButtons[i].enabled = 1;
    }
    RadioButton* selected = FormatFormatGroup.selectedRadioButton;
    if (!selected || !selected->enabled)
        for (RadioButton& item : FormatFormatButtons)
            if (item.enabled) {
                selected = &item;
                break;
            }
    if (selected) FormatFormatGroup.selectedRadioButton = selected;

    CheckBox& skew = FormatOptionBoxes[FormatOptionSkewed - 1];
    skew.enabled = !quickMode(mode) && !pcBackupChosen();
    waitVerticalRetrace();
    drawCheckBox(&FormatOptionList, &skew);
    for (RadioButton& item : FormatFormatButtons)
        drawRadioButton(&FormatFormatGroup, &item, &item == selected && item.enabled);
}

static void drawGroup(DialogElement& group, RadioButton* items, int n) {
    for (int i = 0; i < n; i++)
        drawRadioButton(&group, &items[i], &items[i] == group.selectedRadioButton);
}

static void drawLabel(uint16_t x, uint16_t y, uint8_t message) {
    drawText(x, y, TextColour, PanelColour, messageText(message));
}

static void drawFieldFrame(const TextField& f) {
    drawFrame(uint16_t(f.x - 10), uint16_t(f.y - 2), uint16_t(f.x + f.width + 10),
              uint16_t(f.y + 18), FieldFrameColour, 2);
}

static void panel(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    fillRect(x1, y1, uint16_t(x2 + 1), uint16_t(y2 + 1), PanelColour);
}

static uint16_t bottomRowsSegment() {
    return uint16_t(WorkArea + FormatDialogSaveOffset / 16);
}

// Saves the screen behind the dialog and draws the dialog over it, the start button focused.
static void drawFormatDialog() {
    initTextField(&FormatLabelField);
    initTextField(&FormatSerialField);
    hideMouse();
    saveMainScreen(bottomRowsSegment());
    // The panels, corners inclusive. Behind the option list the whole of the options panel's
    // inside: the main screen's first options and separators lie above the list's first item.
    panel(232, 20, 408, 218);
    panel(12, 110, 240, 214);  // behind the two text fields
    panel(12, 239, 243, 255);  // behind the heading
    panel(22, 260, 234, 467);  // behind the layout and mode groups
    panel(406, 260, 618, 467); // behind the format and drive groups
    // The menu buttons the dialog's two do not cover give way to the format picture.
    panel(256, 328, 383, 435);
    drawImage(ImageFormatPicture, 31, 340);
    const uint8_t* heading = messageText(MessageFormatHeading);
    drawText(centeredTextX(12, heading[0], 231), 239, TextColour, PanelColour, heading);
    drawLabel(32, 110, MessageFormatLabelCaption);
    drawLabel(32, 160, MessageFormatSerialCaption);
    drawLabel(24, 272, MessageFormatLayoutHeading);
    drawLabel(24, 384, MessageFormatModeHeading);
    drawLabel(408, 272, MessageFormatFormatHeading);
    drawLabel(408, 384, MessageFormatDriveHeading);
    drawFieldFrame(FormatLabelField);
    drawFieldFrame(FormatSerialField);
    showMouse();
    drawTextField(&FormatLabelField, false);
    drawTextField(&FormatSerialField, false);
    drawGroup(FormatLayoutGroup, FormatLayoutButtons, 2);
    drawGroup(FormatModeGroup, FormatModeButtons, 4);
    drawGroup(FormatDriveGroup, FormatDriveButtons, 2);
    for (CheckBox& box : FormatOptionBoxes)
        drawCheckBox(&FormatOptionList, &box);
    for (Button& b : FormatButtons)
        drawButton(&b, ButtonNormal);
    applyFormatConstraints();
    drawDrivePanel(FormatDrive, false, 1);
    FormatButtonRow.currentButton = &FormatButtons[0];
    setFocus(nullptr, &FormatButtonRow);
}

// The main screen as the dialog found it, back on the screen.
static void putBackMainScreen() {
    hideMouse();
    restoreMainScreen(bottomRowsSegment());
    showMouse();
}

// Before the command the main screen comes back, so that the dialog drawn again afterwards
// saves the main screen whether or not the command redrew it (a child program leaves the
// screen in another mode and the saved rows lost).
void formatDialogAroundCommand(bool after) {
    if (!after) {
        putBackMainScreen();
        setFocusedElement(&MainMenu);
        return;
    }
    drawFormatDialog();
    setDisplayRefresh(0);
}

// What the dialog's controls say, for one run of the format command.
static void takeFormatSettings() {
    FormatSettingsRecord s = FormatSettings;
    s.mode = selectedValue(FormatModeGroup);
    memcpy(s.label, FormatLabelField.text, sizeof s.label);
    s.label[0] = FormatLabelField.text[0] > 22 ? 22 : FormatLabelField.text[0];
    memcpy(s.serial, FormatSerialField.text, sizeof s.serial);
    s.serial[0] = FormatSerialField.text[0] > 10 ? 10 : FormatSerialField.text[0];
    for (int i = 0; i < FormatOptionCount; i++)
        s.options[i] = FormatOptionBoxes[i].checked != 0;
    s.command[0] = 0;
    if (PostFormatSlot >= 1 && PostFormatSlot <= 5)
        memcpy(s.command, CommandSlots[PostFormatSlot - 1], sizeof s.command);
    setFormatSettings(s);
}

static void enableModeItems(bool on) {
    FormatModeButtons[0].enabled = FormatModeButtons[1].enabled = on ? 1 : 0;
}

void runFormatDialog(bool startAtOnce) {
    takeSettingsSnapshot();
    SettingsSnapshotRecord saved = SettingsSnapshot;
    DialogElement* mainFocus = FocusedElement;

    linkRadioButtons(FormatLayoutButtons, 2);
    linkRadioButtons(FormatModeButtons, 4);
    if (!FormatLayoutGroup.selectedRadioButton)
        FormatLayoutGroup.selectedRadioButton = &FormatLayoutButtons[0];
    if (!FormatModeGroup.selectedRadioButton)
        FormatModeGroup.selectedRadioButton = &FormatModeButtons[0];
    if (!FormatFormatGroup.selectedRadioButton)
        FormatFormatGroup.selectedRadioButton = &FormatFormatButtons[1];
    if (pcBackupChosen()) {
        enableModeItems(false);
        if (selectedValue(FormatModeGroup) <= 2)
            FormatModeGroup.selectedRadioButton = &FormatModeButtons[2];
    }
    if (selectedValue(FormatModeGroup) <= 2) FormatLayoutButtons[1].enabled = 0;
    drawFormatDialog();

    for (;;) {
        setAbortRequested(false);
        dialogStep();
        DialogElement* activated = ActivatedElement;
        uint16_t key = KeyCode;
        if (startAtOnce) activated = &FormatButtonRow;
        if (key == KeyEsc) {
            setQuitRequested(false);
            setEscCount(1); // one more Esc on the main screen ends the program
            break;
        }
        setLayoutVariant(pcBackupChosen() ? LayoutPcBackup : LayoutPlain);
        uint8_t item = selectedValue(FormatFormatGroup);
        if (item >= 1 && item <= 5) setFormatCode(FormatCodeOfItem[item - 1]);

        uint8_t drive = uint8_t(selectedValue(FormatDriveGroup) - 1);
        if (drive <= 1 && drive != FormatDrive) {
            setFormatDrive(drive);
            drawDrivePanel(FormatDrive, false, 1);
            applyFormatConstraints();
        }
        if ((activated == &FormatLabelElement || activated == &FormatSerialElement) &&
            key == KeyEnter) {
            moveButtonFocus(&FormatButtonRow, FormatButtonRow.currentButton, &FormatButtons[0]);
            setFocus(activated, &FormatButtonRow);
        }
        if (activated == &FormatLayoutGroup) {
            enableModeItems(!pcBackupChosen());
            drawGroup(FormatModeGroup, FormatModeButtons, 4);
            applyFormatConstraints();
        }
        if (activated == &FormatModeGroup) {
            FormatLayoutButtons[1].enabled = selectedValue(FormatModeGroup) >= 3 ? 1 : 0;
            drawRadioButton(&FormatLayoutGroup, &FormatLayoutButtons[1], pcBackupChosen());
            applyFormatConstraints();
        }
        if (activated == &FormatOptionList && FormatOptionBoxes[FormatOptionSkewed - 1].checked) {
            FormatLayoutButtons[1].enabled = 0;
            drawRadioButton(&FormatLayoutGroup, &FormatLayoutButtons[1], pcBackupChosen());
        }
        if (activated == &FormatButtonRow) {
            if (FormatButtonRow.currentButton == &FormatButtons[1]) break;
            takeFormatSettings();
            formatDisks();
            fdcMotorOff();
            clearProgressBars(true);
            clearDiskInformation(1);
            drawDrivePanel(FormatDrive, false, 1);
        }
        if (startAtOnce) setQuitRequested(true);
        if (QuitRequested) break;
    }

    putBackMainScreen();
    SettingsSnapshot = saved;
    restoreSettingsSnapshot();
    // a post-format command may have left the main screen redrawn with the format drive there
    drawDrivePanel(TargetDrive, false, 1);
    setFocusedElement(mainFocus);
}
