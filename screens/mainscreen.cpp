// The main screen: labels, controls, drive panels, the target-format rule, the browser's drive
// list and the dialog box over the middle of the screen.
#include "screens/screens.h"

#include <cstring>
#include <initializer_list>

static const uint8_t EmptyText[1] = {0};

uint16_t ProgressLength = 0;

const uint8_t TargetFormatCodes[6] = {FormatAsSource, Format2880K, Format1440K,
                                      Format1200K,    Format720K,  Format360K};

// Colours of the main screen's own drawing.
enum : uint8_t {
    LabelColour = 0,
    PanelColour = 13,
    BarColour = 14,
    BarTrackColour = 9,
    DialogColour = 9,
    HeadOnColour = 6,
    HeadOffColour = 1,
};

// --- labels -----------------------------------------------------------------------------------

static Caption textOf(Caption c) {
    return c ? c : EmptyText;
}

// The labels are messages 1-6: the source and target panel titles (centred), the headings of
// the layout, source drive, target format and target drive groups.
void drawPanelLabels() {
    struct Place {
        uint16_t x, y, width; // width 0: left-aligned at x
        uint8_t maximum;
    };
    static const Place Places[6] = {
        {12, 239, 231, 26}, {396, 239, 232, 26}, {24, 272, 0, 8},
        {24, 384, 0, 8},    {408, 272, 0, 8},    {408, 384, 0, 8},
    };
    hideMouse();
    for (int i = 0; i < 6; i++) {
        // the language file cuts its texts; a label never runs out of its place even so
        uint8_t text[32];
        Caption c = textOf(messageText(i + 1));
        text[0] = c[0] > Places[i].maximum ? Places[i].maximum : c[0];
        memcpy(text + 1, c + 1, text[0]);
        uint16_t x =
            Places[i].width ? centeredTextX(Places[i].x, text[0], Places[i].width) : Places[i].x;
        drawText(x, Places[i].y, LabelColour, PanelColour, text);
    }
    showMouse();
}

// --- the target formats -----------------------------------------------------------------------

void refreshTargetFormats() {
    RadioButton* items = TargetFormatButtons;
    items[0].enabled = 1;
    for (int i = 1; i < 6; i++)
        items[i].enabled = 0;
    bool pcBackup = LayoutGroup.selectedRadioButton == &LayoutButtons[1];
    if (OptionBoxes[OptionReorganiseFiles - 1].checked && !pcBackup) {
        uint8_t t = DriveTypeTable[TargetDrive <= 2 ? TargetDrive : 0];
        if (t > 2) items[5].enabled = 1;
        if (t > 3) items[4].enabled = 1;
        if (t > 4) items[3].enabled = items[2].enabled = 1;
        if (t == 7) items[1].enabled = 1;
    }
    RadioButton* selected = TargetFormatGroup.selectedRadioButton;
    if (!selected) selected = &items[0];
    // item 1 is always enabled, so this ends
    while (!selected->enabled)
        selected = selected->next ? selected->next : &items[0];
    TargetFormatGroup.selectedRadioButton = selected;
    LayoutButtons[1].enabled = selected == &items[0] ? 1 : 0;

    waitVerticalRetrace();
    hideMouse();
    drawRadioButton(&LayoutGroup, &LayoutButtons[1],
                    LayoutGroup.selectedRadioButton == &LayoutButtons[1]);
    for (int i = 0; i < 6; i++)
        drawRadioButton(&TargetFormatGroup, &items[i], &items[i] == selected);
    showMouse();
}

// --- setting up and drawing -------------------------------------------------------------------

static void disableDriveItems(uint8_t drive) {
    SourceDriveButtons[drive].enabled = 0;
    TargetDriveButtons[drive].enabled = 0;
    FormatDriveButtons[drive].enabled = 0;
}

void setUpMainScreen() {
    linkRadioButtons(LayoutButtons, 2);
    linkRadioButtons(SourceDriveButtons, 3);
    linkRadioButtons(TargetFormatButtons, 6);
    linkRadioButtons(TargetDriveButtons, 3);
    linkCheckBoxes(OptionBoxes, CopyOptionCount);
    linkButtons(MainMenuButtons, 6);
    initTextField(&SourceNameField);
    initTextField(&TargetNameField);

    linkElements(FormatDialogElements, 8);
    linkRadioButtons(FormatLayoutButtons, 2);
    linkRadioButtons(FormatModeButtons, 4);
    linkRadioButtons(FormatFormatButtons, 5);
    linkRadioButtons(FormatDriveButtons, 2);
    linkCheckBoxes(FormatOptionBoxes, 8);
    linkButtons(FormatButtons, 2);
    FormatButtonRow.currentButton = &FormatButtons[0];
    FormatOptionList.currentCheckBox = &FormatOptionBoxes[0];

    linkElements(BrowserElements, 7);
    linkRadioButtons(BrowserSortButtons, 5);
    linkRadioButtons(BrowserDirectionButtons, 2);
    linkButtons(BrowserActionButtons, 4);
    linkButtons(BrowserCommandButtons, 5);
    initTextField(&BrowserFilterField);
    BrowserActionRow.currentButton = &BrowserActionButtons[0];
    BrowserCommandRow.currentButton = &BrowserCommandButtons[0];

    // The INI file has chosen the items; a group it left without a choice starts at its first.
    SourceDriveGroup.selectedRadioButton = &SourceDriveButtons[SourceDrive <= 2 ? SourceDrive : 0];
    TargetDriveGroup.selectedRadioButton = &TargetDriveButtons[TargetDrive <= 2 ? TargetDrive : 0];
    FormatDriveGroup.selectedRadioButton = &FormatDriveButtons[FormatDrive <= 1 ? FormatDrive : 0];
    if (!LayoutGroup.selectedRadioButton) LayoutGroup.selectedRadioButton = &LayoutButtons[0];
    if (!TargetFormatGroup.selectedRadioButton)
        TargetFormatGroup.selectedRadioButton = &TargetFormatButtons[0];
    OptionsPanel.currentCheckBox = &OptionBoxes[0];
    MainMenu.currentButton = &MainMenuButtons[0];

    if (LayoutGroup.selectedRadioButton == &LayoutButtons[1]) {
        for (uint8_t n : {OptionUsedCylindersOnly, OptionReorganiseFiles, OptionSkewedFormat})
            OptionBoxes[n - 1].enabled = 0;
        TargetFormatGroup.selectedRadioButton = &TargetFormatButtons[0];
    }

    CheckBox* o = OptionBoxes;
    if (o[OptionReorganiseFiles - 1].checked) o[OptionUsedCylindersOnly - 1].checked = 1;
    if (!o[OptionUsedCylindersOnly - 1].checked) o[OptionReorganiseFiles - 1].checked = 0;
    if (o[OptionNewSourceEachCopy - 1].checked) o[OptionMultipleCopies - 1].checked = 1;
    if (!o[OptionMultipleCopies - 1].checked) o[OptionNewSourceEachCopy - 1].checked = 0;

    for (uint8_t drive = 0; drive < 2; drive++)
        if (DriveTypeTable[drive] == DriveTypeNone) disableDriveItems(drive);

    BrowserDriveGroup.selectedRadioButton = &BrowserDriveButtons[settleBrowserPath()];
    setFocusedElement(&MainMenu);
}

void redrawMainScreen() {
    hideMouse();
    drawTextField(&SourceNameField, false);
    drawTextField(&TargetNameField, false);
    for (int i = 0; i < 3; i++) {
        drawRadioButton(&SourceDriveGroup, &SourceDriveButtons[i], false);
        drawRadioButton(&TargetDriveGroup, &TargetDriveButtons[i], false);
    }
    for (int i = 0; i < 2; i++)
        drawRadioButton(&LayoutGroup, &LayoutButtons[i], false);
    for (int i = 0; i < CopyOptionCount; i++)
        drawCheckBox(&OptionsPanel, &OptionBoxes[i]);
    drawRadioButton(&SourceDriveGroup, SourceDriveGroup.selectedRadioButton, true);
    drawRadioButton(&TargetDriveGroup, TargetDriveGroup.selectedRadioButton, true);
    drawRadioButton(&LayoutGroup, LayoutGroup.selectedRadioButton, true);
    for (Button& b : MainMenuButtons)
        drawButton(&b, ButtonNormal);
    refreshTargetFormats();
    drawDrivePanel(SourceDrive, false, 0);
    drawDrivePanel(TargetDrive, false, 1);
    setFocus(FocusedElement->next, FocusedElement);
    showMouse();
}

// --- the drive panels -------------------------------------------------------------------------

void drawDrivePanel(uint8_t drive, bool busy, uint8_t panel) {
    uint8_t column = panel == 0 ? 9 : 58;
    uint8_t type = DriveTypeTable[drive <= 2 ? drive : 0];
    uint8_t image = 0;
    if (type == DriveType720K || type == DriveType1440K || type == DriveType2880K) image = 2;
    if (type == DriveType360K || type == DriveType1200K) image = 4;
    if (type == DriveTypeImage) image = 6;
    hideMouse();
    if (!busy) drawImage(24, uint8_t(column - 6), 110);
    if (image) drawImage(uint8_t(image + (busy ? 1 : 0)), column, 110);
    showMouse();
}

void restartProgressBars() {
    ProgressLength = 0;
}

void clearProgressBars(bool targetOnly) {
    ProgressLength = 0;
    hideMouse();
    fillRect(416, 203, 616, 213, BarTrackColour);
    if (!targetOnly) fillRect(24, 203, 224, 213, BarTrackColour);
    showMouse();
}

void drawProgress(uint8_t panel, uint16_t done, uint16_t total, uint8_t colour) {
    if (total == 0) return;
    uint16_t base = panel == 0 ? 24 : 416;
    uint16_t length = uint16_t(uint16_t(uint16_t(done + 1) * 200) / total);
    if (length > 200) length = 200; // a count past its total never draws beyond the bar
    if (length > ProgressLength) {
        hideMouse();
        fillRect(uint16_t(base + ProgressLength), 203, uint16_t(base + length), 213, colour);
        showMouse();
    }
    ProgressLength = length;
}

void drawTrackCounter(uint8_t panel, uint8_t cylinder, uint8_t head) {
    uint8_t column = panel == 0 ? 4 : 53;
    hideMouse();
    if (head == 0) {
        drawDigit(uint8_t(cylinder / 10 % 10), column, 118);
        drawDigit(uint8_t(cylinder % 10), uint8_t(column + 3), 118);
    }
    uint16_t x = uint16_t(8 * column);
    fillRect(uint16_t(x + 17), 144, uint16_t(x + 20), 147,
             head == 0 ? HeadOnColour : HeadOffColour);
    fillRect(uint16_t(x + 41), 144, uint16_t(x + 44), 147,
             head == 0 ? HeadOffColour : HeadOnColour);
    showMouse();
}

// --- the dialog box ---------------------------------------------------------------------------

static uint16_t at(uint16_t column, uint16_t y) {
    return uint16_t(y * 80 + column);
}

constexpr uint16_t SavedTopRow = 20, SavedTopRows = 329, OffscreenRow = 485;
constexpr uint16_t SavedLowRow = 349, SavedLowRows = 123;
static_assert((OffscreenRow + SavedTopRows) * 80u <= 0x10000, "the top rows fit the planes");
static_assert(MainScreenLowRowsBytes == 4u * 80 * SavedLowRows, "four planes of the low rows");

void saveMainScreen(uint16_t lowRowsSegment) {
    copyBlock(at(0, SavedTopRow), at(0, OffscreenRow), 80, SavedTopRows);
    saveRect(lowRowsSegment, 0, SavedLowRow, 80, SavedLowRows);
}

void restoreMainScreen(uint16_t lowRowsSegment) {
    copyBlock(at(0, OffscreenRow), at(0, SavedTopRow), 80, SavedTopRows);
    restoreRect(lowRowsSegment, 0, SavedLowRow, 80, SavedLowRows);
}

void openDialogBox() {
    saveRect(DialogBoxSaveSegment, 20, 128, 40, 231);
    // the frame is cut from the screen's own border
    copyBlock(at(1, 3), at(20, 128), 39, 5);
    copyBlock(at(78, 3), at(59, 128), 1, 18);
    copyBlock(at(1, 260), at(20, 146), 1, 212);
    copyBlock(at(78, 260), at(59, 146), 1, 212);
    copyBlock(at(2, 2), at(21, 353), 38, 5);
    copyBlock(at(1, 260), at(20, 133), 1, 13);
    fillRect(164, 133, 476, 354, DialogColour);
    drawImage(8, 25, 140);
    drawImage(37, 41, 140);
}

void closeDialogBox() {
    hideMouse();
    restoreRect(DialogBoxSaveSegment, 20, 128, 40, 231);
    showMouse();
}

// --- the browser's drive list -----------------------------------------------------------------

void prepareDriveList() {
    linkElements(MainScreenElements, 8);
    initTextField(&BrowserFilterField);
    for (int i = 0; i < DriveListMaximum; i++) {
        BrowserDriveButtons[i].x = 48;
        BrowserDriveButtons[i].width = 40;
        BrowserDriveButtons[i].value = uint8_t(i + 1);
    }
    linkRadioButtons(BrowserDriveButtons, DriveListMaximum);

    buildDriveList();
    for (int i = 0; i < DriveListCount; i++)
        BrowserDriveButtons[i].caption = DriveList[i].text;
    if (DriveListCount > 0) {
        RadioButton* last = &BrowserDriveButtons[DriveListCount - 1];
        last->next = &BrowserDriveButtons[0];
        BrowserDriveButtons[0].previous = last;
    }

    fdcFindDriveParameterBlocks();
    readNationalFormats();
    setUpMainScreen();
    redrawMainScreen();
}

void enableOption(uint8_t n, bool enabled) {
    if (n < 1 || n > 11) return;
    OptionBoxes[n - 1].enabled = enabled ? 1 : 0;
    drawCheckBox(&OptionsPanel, &OptionBoxes[n - 1]);
}
