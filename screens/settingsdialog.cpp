// The settings dialog: main-menu command 6. The names of the configuration and language files,
// and three buttons: load both files (which rebuilds the screen with the new texts and
// settings), save the current settings and texts under those names, or leave.
#include "screens/screens.h"
#include "store/store.h"

#include <cstring>

enum : uint8_t { ColourText = 0, ColourFrame = 1, ColourBox = 9 };
enum : uint8_t { SettingsLoad = 1, SettingsSave = 2, SettingsLeave = 3, SettingsEscape = 4 };

static DialogElement& SettingsButtonRow = SettingsElements[2];

static void drawFieldFrame(const TextField& f) {
    drawFrame(uint16_t(f.x - 10), uint16_t(f.y - 2), uint16_t(f.x + f.width + 10),
              uint16_t(f.y + 18), ColourFrame, 2);
}

static uint8_t runSettingsLoop() {
    linkButtons(SettingsButtons, 3);
    linkElements(SettingsElements, 3);
    SettingsElements[0].textField = &SettingsIniField;
    SettingsElements[1].textField = &SettingsLngField;
    SettingsButtonRow.currentButton = &SettingsButtons[2];
    SettingsButtons[0].caption = messageText(MessageButtonLoad);
    SettingsButtons[1].caption = messageText(MessageButtonSave);
    SettingsButtons[2].caption = messageText(MessageButtonCancel);
    initTextField(&SettingsIniField);
    initTextField(&SettingsLngField);

    DialogElement* below = FocusedElement;
    setFocusedElement(&SettingsButtonRow);
    hideMouse();
    openDialogBox();
    const uint8_t* title = messageText(MessageSettingsTitle);
    drawText(centeredTextX(168, title[0], 304), 185, ColourText, ColourBox, title);
    drawText(184, 214, ColourText, ColourBox, messageText(MessageSettingsIniCaption));
    drawText(184, 265, ColourText, ColourBox, messageText(MessageSettingsLngCaption));
    for (Button& b : SettingsButtons)
        drawButton(&b, ButtonNormal);
    drawFieldFrame(SettingsIniField);
    drawFieldFrame(SettingsLngField);
    drawTextField(&SettingsIniField, false);
    drawTextField(&SettingsLngField, false);
    setFocus(&SettingsButtonRow, &SettingsButtonRow);
    showMouse();

    uint8_t result = 0;
    while (result == 0) {
        pcPoll();
        dialogStep();
        DialogElement* a = ActivatedElement;
        if (a == &SettingsElements[0] || a == &SettingsElements[1])
            setFocus(FocusedElement, &SettingsButtonRow);
        if (a == &SettingsButtonRow) result = SettingsButtonRow.currentButton->command;
        if (KeyCode == KeyEsc) result = SettingsEscape;
    }
    closeDialogBox();
    setFocusedElement(below);
    return result;
}

// A file is read whole into the transfer buffer's 64 KB page, up to 50,000 bytes, and its text
// grows there as values are written: beyond the cylinder buffer lies part of the picture sheet
// (its tail behind buffer A, its head behind buffer B). Those parts wait in the work area, free
// while no disk operation runs, so that no picture drawn afterwards shows the file's text.
constexpr uint16_t SheetHeadInPage = uint16_t(0x10000 - CylinderBufferBytes);
static_assert(SheetTailUsedBytes + SheetHeadInPage <= WorkAreaBytes);

static uint8_t withPicturesKept(uint8_t (*operation)()) {
    uint8_t* kept = pcMemory(WorkArea, 0);
    memcpy(kept, pcMemory(SheetTail, 0), SheetTailUsedBytes);
    memcpy(kept + SheetTailUsedBytes, pcMemory(SheetHead, 0), SheetHeadInPage);
    uint8_t status = operation();
    memcpy(pcMemory(SheetTail, 0), kept, SheetTailUsedBytes);
    memcpy(pcMemory(SheetHead, 0), kept + SheetTailUsedBytes, SheetHeadInPage);
    return status;
}

// A file name as the configuration keeps it: at most 79 characters.
static void takeName(uint8_t* name, const uint8_t* field) {
    int n = field[0] > 79 ? 79 : field[0];
    memcpy(name + 1, field + 1, size_t(n));
    name[0] = uint8_t(n);
}

// Reads one file under the field's name. A missing file leaves everything as it was; a
// corrupt one may have half replaced the texts or settings, so the file in use is read again.
static bool loadOne(uint8_t* currentName, const uint8_t* field, uint8_t (*load)(),
                    uint8_t notFoundMessage, uint8_t corruptMessage) {
    uint8_t remembered[80];
    memcpy(remembered, currentName, sizeof remembered);
    takeName(currentName, field);
    uint8_t status = withPicturesKept(load);
    if (status == ConfigOk) return true;
    memcpy(currentName, remembered, sizeof remembered);
    if (status == ConfigNotFound) {
        showErrorBox(notFoundMessage);
    } else {
        showErrorBox(corruptMessage);
        withPicturesKept(load);
    }
    return false;
}

static void loadFiles() {
    bool language = false, configuration = false;
    if (SettingsLngField.text[0])
        language = loadOne(LngFileName, SettingsLngField.text, loadLngFile, MessageLngNotFound,
                           MessageLngCorrupt);
    if (SettingsIniField.text[0])
        configuration = loadOne(IniFileName, SettingsIniField.text, loadIniFile, MessageIniNotFound,
                                MessageIniCorrupt);
    if (!language && !configuration) return;
    hideMouse();
    loadDataFile(); // the mode again and the background repainted
    drawPanelLabels();
    if (configuration) setUpMainScreen();
    redrawMainScreen();
    showMouse();
    setDisplayRefresh(0);
}

static uint8_t saveMessage(uint8_t status, uint8_t notFound, uint8_t corrupt) {
    switch (status) {
    case ConfigOk: return 0;
    case ConfigNotFound: return notFound;
    case ConfigCorrupt: return corrupt;
    default: return MessageConfigWriteFailed;
    }
}

static void saveFiles() {
    int saved = 0;
    if (SettingsLngField.text[0]) {
        uint8_t m =
            saveMessage(withPicturesKept(saveLngFile), MessageLngNotFound, MessageLngCorrupt);
        if (m)
            showErrorBox(m);
        else
            saved++;
    }
    if (SettingsIniField.text[0]) {
        uint8_t m =
            saveMessage(withPicturesKept(saveIniFile), MessageIniNotFound, MessageIniCorrupt);
        if (m)
            showErrorBox(m);
        else
            saved++;
    }
    if (saved) askQuestion(MessageSettingsSaved);
}

void settingsDialog() {
    switch (runSettingsLoop()) {
    case SettingsLoad: loadFiles(); break;
    case SettingsSave: saveFiles(); break;
    default: break; // the third button and Esc change nothing
    }
}
