// The main screen: labels, controls, drive panels, the target-format rule, the browser's drive
// list and the dialog box over the middle of the screen.
#include "ui/screen.h"
#include "app/app.h"
#include "browse/browser.h"
#include "config/config.h"
#include "disk/disk.h"
#include "disk/formatdialog.h"
#include "fdc/fdc.h"
#include "ui/graphics.h"

#include <cstring>
#include <initializer_list>

static const uint8_t EmptyText[1] = {0};

uint16_t ProgressLength = 0;

DriveListRecord DriveList[DriveListMaximum] = {};
uint8_t DriveListCount = 0;

uint8_t DateOrder = 1;
uint8_t Clock24Hour = 1;
uint8_t DateSeparator = '-';
uint8_t TimeSeparator = ':';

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

static Caption textOf(Caption c) { return c ? c : EmptyText; }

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
        uint16_t x = Places[i].width ? centeredTextX(Places[i].x, text[0], Places[i].width)
                                     : Places[i].x;
        drawText(x, Places[i].y, LabelColour, PanelColour, text);
    }
    showMouse();
}

// --- the target formats -----------------------------------------------------------------------

void refreshTargetFormats() {
    RadioButton* items = TargetFormatButtons;
    items[0].enabled = 1;
    for (int i = 1; i < 6; i++) items[i].enabled = 0;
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
    while (!selected->enabled) selected = selected->next ? selected->next : &items[0];
    TargetFormatGroup.selectedRadioButton = selected;
    LayoutButtons[1].enabled = selected == &items[0] ? 1 : 0;

    waitVerticalRetrace();
    hideMouse();
    drawRadioButton(&LayoutGroup, &LayoutButtons[1],
                    LayoutGroup.selectedRadioButton == &LayoutButtons[1]);
    for (int i = 0; i < 6; i++) drawRadioButton(&TargetFormatGroup, &items[i], &items[i] == selected);
    showMouse();
}

// --- setting up and drawing -------------------------------------------------------------------

static void disableDriveItems(uint8_t drive) {
    SourceDriveButtons[drive].enabled = 0;
    TargetDriveButtons[drive].enabled = 0;
    FormatDriveButtons[drive].enabled = 0;
}

// "X:" plus the current directory of drive (1 = A:), without a trailing backslash.
static void currentDirectoryOf(uint8_t drive, uint8_t* path) {
    uint8_t* buffer = pcMemory(ProgramDataSegment, uint16_t(FrameDataOffset + 0x80));
    memset(buffer, 0, 64);
    Regs r{};
    r.ah = 0x47;
    r.dl = drive;
    r.ds = ProgramDataSegment;
    r.si = uint16_t(FrameDataOffset + 0x80);
    pcInt(0x21, r);
    path[0] = 2;
    path[1] = uint8_t('A' + drive - 1);
    path[2] = ':';
    if (r.carry || buffer[0] == 0) return;
    path[++path[0]] = '\\';
    for (int i = 0; i < 64 && buffer[i] && path[0] < 79; i++) path[++path[0]] = buffer[i];
}

static uint8_t currentDrive() {
    Regs r{};
    r.ah = 0x19;
    pcInt(0x21, r);
    return uint8_t(r.al + 1);
}

// DOS function 3Bh on a length-prefixed path; a bare "X:" means its root.
static bool changeDirectory(const uint8_t* path) {
    uint8_t* name = pcMemory(ProgramDataSegment, uint16_t(FrameDataOffset + 0x80));
    int n = path[0] > 78 ? 78 : path[0];
    memcpy(name, path + 1, size_t(n));
    if (n == 2 && name[1] == ':') name[n++] = '\\';
    name[n] = 0;
    Regs r{};
    r.ah = 0x3B;
    r.ds = ProgramDataSegment;
    r.dx = uint16_t(FrameDataOffset + 0x80);
    pcInt(0x21, r);
    return !r.carry;
}

static uint8_t upperLetter(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

static bool hasDrivePrefix(const uint8_t* p) {
    uint8_t c = upperLetter(p[1]);
    return p[0] >= 2 && c >= 'A' && c <= 'Z' && p[2] == ':';
}

// The browser starts where the INI file left it, if that directory still exists.
static void settleBrowserPath() {
    uint8_t* p = BrowserPath;
    if (p[0] == 1 && (p[1] == ':' || p[1] == '\\')) {
        currentDirectoryOf(currentDrive(), p);
    } else if (!hasDrivePrefix(p)) {
        uint8_t path[80];
        path[0] = 2;
        path[1] = uint8_t('A' + currentDrive() - 1);
        path[2] = ':';
        int n = p[0] > 77 ? 77 : p[0];
        memcpy(path + 3, p + 1, size_t(n));
        path[0] = uint8_t(2 + n);
        memcpy(p, path, size_t(path[0]) + 1);
    }
    p[1] = upperLetter(p[1]);
    uint8_t drive = uint8_t(p[1] - 'A' + 1);
    if (p[0] == 2) currentDirectoryOf(drive, p);
    while (p[0] > 2 && p[p[0]] == '\\') p[0]--;

    uint8_t saved[80];
    currentDirectoryOf(drive, saved);
    if (!changeDirectory(p)) {
        currentDirectoryOf(currentDrive(), p);
        drive = uint8_t(p[1] - 'A' + 1);
    } else {
        changeDirectory(saved);
    }
    while (p[0] > 2 && p[p[0]] == '\\') p[0]--;

    BrowserDriveGroup.selectedRadioButton = &BrowserDriveButtons[0];
    for (int i = 0; i < DriveListCount; i++)
        if (DriveList[i].drive == drive) BrowserDriveGroup.selectedRadioButton = &BrowserDriveButtons[i];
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

    settleBrowserPath();
    FocusedElement = &MainMenu;
}

void redrawMainScreen() {
    hideMouse();
    drawTextField(&SourceNameField, false);
    drawTextField(&TargetNameField, false);
    for (int i = 0; i < 3; i++) {
        drawRadioButton(&SourceDriveGroup, &SourceDriveButtons[i], false);
        drawRadioButton(&TargetDriveGroup, &TargetDriveButtons[i], false);
    }
    for (int i = 0; i < 2; i++) drawRadioButton(&LayoutGroup, &LayoutButtons[i], false);
    for (int i = 0; i < CopyOptionCount; i++) drawCheckBox(&OptionsPanel, &OptionBoxes[i]);
    drawRadioButton(&SourceDriveGroup, SourceDriveGroup.selectedRadioButton, true);
    drawRadioButton(&TargetDriveGroup, TargetDriveGroup.selectedRadioButton, true);
    drawRadioButton(&LayoutGroup, LayoutGroup.selectedRadioButton, true);
    for (Button& b : MainMenuButtons) drawButton(&b, ButtonNormal);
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
        ImageTable[1].offset = uint16_t(DigitImageOffset + 2 * (cylinder / 10 % 10));
        drawImage(1, column, 118);
        ImageTable[1].offset = uint16_t(DigitImageOffset + 2 * (cylinder % 10));
        drawImage(1, uint8_t(column + 3), 118);
    }
    uint16_t x = uint16_t(8 * column);
    fillRect(uint16_t(x + 17), 144, uint16_t(x + 20), 147, head == 0 ? HeadOnColour : HeadOffColour);
    fillRect(uint16_t(x + 41), 144, uint16_t(x + 44), 147, head == 0 ? HeadOffColour : HeadOnColour);
    showMouse();
}

// --- the dialog box ---------------------------------------------------------------------------

static uint16_t at(uint16_t column, uint16_t y) { return uint16_t(y * 80 + column); }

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

static uint8_t kindOfDrive(uint8_t drive, bool& listed) {
    listed = true;
    if (drive <= 2) {
        uint8_t type = DriveTypeTable[drive - 1];
        if (type == DriveTypeNone) listed = false;
        return type == DriveType360K || type == DriveType1200K ? DriveKind525 : DriveKind35;
    }
    uint16_t bufferOffset = uint16_t(FrameDataOffset + 0x80);
    uint8_t* buffer = pcMemory(ProgramDataSegment, bufferOffset);
    memset(buffer, 0, 0x40);
    buffer[0] = 4;
    Regs r{};
    r.ax = 0x440D;
    r.cx = 0x0860;
    r.bl = drive;
    r.ds = ProgramDataSegment;
    r.dx = bufferOffset;
    pcInt(0x21, r);
    if (r.carry || r.ax == 5) {
        if (r.al == 0x0F) {
            listed = false;
            return 0;
        }
        Regs c{};
        c.ax = 0x150B;
        c.cx = uint16_t(drive - 1);
        pcInt(0x2F, c);
        if (c.bx == 0xADAD && c.ax != 0) return DriveKindCdRom;
        Regs n{};
        n.ax = 0x4409;
        n.bl = drive;
        pcInt(0x21, n);
        return (n.dx & 0x1000) ? DriveKindNetwork : DriveKindLocalUnknown;
    }
    switch (buffer[1]) {
    case 0: case 1: case 3: case 4: return DriveKind525;
    case 2: case 7: case 9: return DriveKind35;
    default: return DriveKindFixed;
    }
}

static void readNationalFormats() {
    uint16_t bufferOffset = uint16_t(FrameDataOffset + 0x80);
    uint8_t* buffer = pcMemory(ProgramDataSegment, bufferOffset);
    memset(buffer, 0, 0x40);
    Regs r{};
    r.ax = 0x3800;
    r.ds = ProgramDataSegment;
    r.dx = bufferOffset;
    pcInt(0x21, r);
    if (r.carry) {
        DateOrder = 1;
        Clock24Hour = 1;
        DateSeparator = '-';
        TimeSeparator = ':';
        return;
    }
    DateOrder = buffer[0];
    Clock24Hour = buffer[17] & 1;
    DateSeparator = buffer[11];
    TimeSeparator = buffer[13];
}

void prepareDriveList() {
    linkElements(MainScreenElements, 8);
    initTextField(&BrowserFilterField);
    for (int i = 0; i < DriveListMaximum; i++) {
        BrowserDriveButtons[i].x = 48;
        BrowserDriveButtons[i].width = 40;
        BrowserDriveButtons[i].value = uint8_t(i + 1);
    }
    linkRadioButtons(BrowserDriveButtons, DriveListMaximum);

    DriveListCount = 0;
    for (uint8_t drive = 1; drive <= 26 && DriveListCount < DriveListMaximum; drive++) {
        bool listed;
        uint8_t kind = kindOfDrive(drive, listed);
        if (!listed) continue;
        DriveListRecord& d = DriveList[DriveListCount];
        d.drive = drive;
        d.kind = kind;
        d.text[0] = 2;
        d.text[1] = uint8_t('A' + drive - 1);
        d.text[2] = ':';
        BrowserDriveButtons[DriveListCount].caption = d.text;
        DriveListCount++;
    }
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
