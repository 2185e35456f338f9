// The image information dialog: what an image file holds (its label, geometry and size, as the
// source analysis finds them), with its description and its name to change. The browser opens
// it for a chosen file (role 1); the copy opens it right after writing an image (role 0), when
// the description starts from the template of the configuration.
#include "screens/screens.h"

#include <cstring>

static const uint8_t NoText[1] = {0};

TextField ImageNameField = {344, 267, 96, 12, {0}, 1, 0};
TextField ImageDescriptionField = {184, 290, 272, 80, {0}, 1, 0};
Button ImageInfoButtons[2] = {{224, 315, 80, 25, 0, 1, NoText, nullptr, nullptr},
                              {328, 315, 80, 25, 0, 2, NoText, nullptr, nullptr}};
DialogElement ImageInfoElements[3] = {
    {KindTextField, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &ImageNameField, nullptr,
     nullptr},
    {KindTextField, ElementAcceptsBlanks, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
     &ImageDescriptionField, nullptr, nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &ImageInfoButtons[0], nullptr, nullptr, nullptr,
     nullptr},
};
static DialogElement& ImageInfoButtonRow = ImageInfoElements[2];

enum : uint8_t { ColourText = 0, ColourFrame = 1, ColourBox = 9 };
enum : uint8_t { InfoSave = 1, InfoLeave = 2 };

// What the analysis found in the image shown; the copy's own plan is not touched.
static SourcePlan Info = {};

// --- texts ------------------------------------------------------------------------------------

static void drawCentred(uint16_t y, const uint8_t* text) {
    uint8_t t[40];
    copyCut(t, text, 38);
    drawText(centeredTextX(168, t[0], 304), y, ColourText, ColourBox, t);
}

// The description template with its first "%t" (date and time now), "%i" (the copy's number)
// and "%n" (the disk's label) replaced; at most 80 characters.
static void fillTemplate(uint8_t* out) {
    DosClock t = dosClock();
    uint8_t now[32], clock[12];
    dateText(now, t.year, t.month, t.day, true);
    timeText(clock, t.hour, t.minute);
    appendText(now, " ");
    appendText(now, clock);
    uint8_t number[12] = {0};
    appendNumber(number, uint32_t(CopiesThisCommand) + 1);

    uint8_t text[256] = {0};
    bool didTime = false, didNumber = false, didName = false;
    const uint8_t* s = DescriptionTemplate;
    for (int i = 1; i <= s[0]; i++) {
        uint8_t next = i < s[0] ? s[i + 1] : 0;
        if (s[i] == '%' && next == 't' && !didTime) {
            appendText(text, now);
            didTime = true;
            i++;
        } else if (s[i] == '%' && next == 'i' && !didNumber) {
            appendText(text, number);
            didNumber = true;
            i++;
        } else if (s[i] == '%' && next == 'n' && !didName) {
            appendText(text, Info.volumeLabel);
            didName = true;
            i++;
        } else if (text[0] < 255) {
            text[1 + text[0]++] = s[i];
        }
    }
    copyCut(out, text, ImageDescriptionMaximum);
}

// The header into the small buffer; valid when all 86 bytes came and no cylinder entry is
// above 2. The entries start as FFh, so a short read can never pass for a table.
static bool readHeader(uint16_t file, uint8_t& flags) {
    uint8_t* h = pcMemory(ProgramDataSegment, BrowserSmallBufferOffset);
    memset(h, 0xFF, ImageFlagsOffset);
    uint32_t at = 0;
    if (!dosSeekFile(file, DosFromStart, 0, at)) return false;
    if (dosReadFile(file, ProgramDataSegment, BrowserSmallBufferOffset, ImageHeaderBytes) !=
        ImageHeaderBytes)
        return false;
    for (int c = 0; c < ImageFlagsOffset; c++)
        if (h[c] > ImageCylinderCompressed) return false;
    flags = h[ImageFlagsOffset];
    return true;
}

// --- the dialog -------------------------------------------------------------------------------

static void drawFieldFrame(const TextField& f) {
    drawFrame(uint16_t(f.x - 10), uint16_t(f.y - 2), uint16_t(f.x + f.width + 10),
              uint16_t(f.y + 18), ColourFrame, 2);
}

static void drawInformation(const uint8_t* shownName) {
    uint8_t line[64];
    hideMouse();
    openDialogBox();
    drawCentred(180, shownName);
    drawCentred(200, Info.volumeLabel);
    line[0] = 0;
    appendText(line, messageText(MessageCylindersLabel));
    appendText(line, ": ");
    appendNumber(line, Info.sourceCylinders);
    appendText(line, ", ");
    appendText(line, messageText(MessageSectorsLabel));
    appendText(line, ": ");
    appendNumber(line, Info.sourceSectors);
    drawCentred(220, line);
    line[0] = 0;
    appendNumber(line, uint32_t(Info.sourceSectors) * 512 * 2 * Info.sourceCylinders / 1024);
    appendText(line, " ");
    appendText(line, messageText(MessageSizeUnit));
    drawCentred(240, line);
    drawText(232, 267, ColourText, ColourBox, messageText(MessageImageNameCaption));
    drawFieldFrame(ImageNameField);
    drawFieldFrame(ImageDescriptionField);
    drawTextField(&ImageNameField, false);
    drawTextField(&ImageDescriptionField, false);
    ImageInfoButtons[0].caption = messageText(MessageButtonSave);
    ImageInfoButtons[1].caption = messageText(MessageButtonCancel);
    for (Button& b : ImageInfoButtons)
        drawButton(&b, ButtonNormal);
    setFocus(&ImageInfoButtonRow, &ImageInfoButtonRow);
    showMouse();
}

static uint8_t runInformationLoop() {
    for (;;) {
        pcPoll();
        dialogStep();
        DialogElement* a = ActivatedElement;
        if (KeyCode == KeyEsc) return InfoLeave;
        if (a == &ImageInfoElements[0] || a == &ImageInfoElements[1])
            setFocus(FocusedElement, &ImageInfoButtonRow);
        if (a == &ImageInfoButtonRow) return ImageInfoButtonRow.currentButton->command;
    }
}

// The browser's current entry after a save: its new size, and its new name after a rename.
static void updateBrowserEntry(uint32_t size, const uint8_t* newName) {
    BrowserEntry* e = reinterpret_cast<BrowserEntry*>(BrowserList.currentEntry);
    if (!e) return;
    uint8_t* c = e->list.text + 1;
    e->size = size;
    // the size column as the listing lays it out
    uint8_t line[DisplayLineLength + 1];
    buildDisplayLine(line, "", e->attribute, size, e->date, e->time);
    memcpy(c + 12, line + 13, 9);
    if (newName) {
        memset(c, ' ', 12);
        int i = 1, k = 0;
        for (; i <= newName[0] && newName[i] != '.' && k < 8; i++)
            c[k++] = newName[i];
        while (i <= newName[0] && newName[i] != '.')
            i++;
        for (i++, k = 9; i <= newName[0] && k < 12; i++)
            c[k++] = newName[i];
    }
    redrawList(&BrowserList);
    if (FocusedElement == &BrowserListElement) drawListRow(&BrowserList, true);
}

void showImageInformation(const uint8_t* path, uint8_t role) {
    DialogElement* below = FocusedElement;

    // 1. The path. The analysis runs on the dialog's own record: the main screen's settings and
    // a copy in progress keep their state.
    uint8_t name[80];
    copyCut(name, path, 79);

    // 2. The file without its attributes, its header, and what the analysis finds in it. The
    // information only reads what the image holds: the copy plan's options play no part.
    uint8_t attributes = 0;
    bool haveAttributes = dosGetAttributes(name, attributes);
    if (haveAttributes) dosSetAttributes(name, 0);
    uint16_t file = 0;
    // A file that cannot be written (on a diskette, say) is still shown; saving then fails.
    bool open = dosOpenFile(name, DosReadWrite, file) || dosOpenFile(name, DosReadOnly, file);
    uint8_t flags = 0;
    bool valid = open && readHeader(file, flags);
    if (valid) valid = analyseImageFile(file, Info);

    bool renamed = false;
    uint8_t newPath[96]; // the directory and a name of 12, before the length is checked
    if (valid) {
        // 3. The description, and where a new one goes.
        uint32_t writeAt = 0;
        readImageDescription(file, flags, ImageDescriptionField.text, writeAt);
        if (!(flags & ImageDescribed)) {
            if (role == 0)
                fillTemplate(ImageDescriptionField.text);
            else
                ImageDescriptionField.text[0] = 0;
        }

        // 4. The name: directory, name and extension.
        int slash = name[0];
        while (slash > 0 && name[slash] != '\\' && name[slash] != ':')
            slash--;
        uint8_t fileName[16] = {0};
        for (int i = slash + 1; i <= name[0] && fileName[0] < 12; i++)
            fileName[1 + fileName[0]++] = name[i];
        copyCut(ImageNameField.text, fileName, 12);
        uint8_t shown[20];
        bool hasDrive = name[0] >= 2 && name[2] == ':';
        shown[0] = 2;
        shown[1] = hasDrive ? upperCase(name[1]) : uint8_t('A' + dosCurrentDrive() - 1);
        shown[2] = ':';
        for (int i = 1; i <= fileName[0]; i++)
            shown[1 + shown[0]++] = upperCase(fileName[i]);

        // 5.-6. The dialog and its loop.
        initTextField(&ImageNameField);
        initTextField(&ImageDescriptionField);
        linkElements(ImageInfoElements, 3);
        linkButtons(ImageInfoButtons, 2);
        ImageInfoButtonRow.currentButton = &ImageInfoButtons[role == 0 ? 0 : 1];
        setFocusedElement(&ImageInfoButtonRow);
        drawInformation(shown);
        // after a copy nobody watches, the description is saved as its template filled it
        uint8_t result =
            role == 0 && BoxWatch.unattendedSave() ? uint8_t(InfoSave) : runInformationLoop();
        closeDialogBox();
        setFocusedElement(below);

        // 7. The description replaces the old one.
        bool saved = false;
        if (result == InfoSave)
            saved = writeImageDescription(file, writeAt, ImageDescriptionField.text, flags);
        uint32_t size = 0;
        if (saved) dosSeekFile(file, DosFromEnd, 0, size);

        // 8. Closing, the new name, and what shows the file.
        bool closed = dosCloseFile(file);
        open = false;
        if (!closed || (result == InfoSave && !saved)) {
            showErrorBox(MessageCannotWriteImage);
        } else if (saved) {
            uint8_t wanted[16];
            copyCut(wanted, ImageNameField.text, 12);
            for (int i = 1; i <= wanted[0]; i++)
                wanted[i] = upperCase(wanted[i]);
            bool same = wanted[0] == fileName[0];
            for (int i = 1; same && i <= wanted[0]; i++)
                same = wanted[i] == upperCase(fileName[i]);
            if (wanted[0] && !same) {
                memcpy(newPath, name, size_t(slash) + 1);
                newPath[0] = uint8_t(slash);
                appendText(newPath, wanted);
                // never onto a file that is there already, whatever DOS would do, and never
                // out of its directory: the field holds a name, not a path
                bool plainName =
                    !memchr(wanted + 1, '\\', wanted[0]) && !memchr(wanted + 1, '/', wanted[0]);
                uint8_t ignored;
                if (plainName && newPath[0] <= 79 && !dosGetAttributes(newPath, ignored) &&
                    dosRenameFile(name, newPath))
                    renamed = true;
                else
                    showErrorBox(MessageCannotWriteImage);
            }
            if (role == 1) {
                updateBrowserEntry(size, renamed ? wanted : nullptr);
            } else if (renamed) {
                setTargetImageName(newPath);
                clearDiskInformation(1);
                showDiskInformation(1);
            }
        }
    }
    if (open) dosCloseFile(file);

    // 9. The attributes as they were; the last DOS error stays where the caller finds it.
    uint16_t error = DosLastError;
    if (haveAttributes) dosSetAttributes(renamed ? newPath : name, attributes);
    setDosLastError(error);
    setFocusedElement(below);
}
