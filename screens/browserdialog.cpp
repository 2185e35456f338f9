// The directory browser: main-menu command 4. It lays its controls over the main screen, lists
// one directory of any DOS drive through the filter, and lets the user move through
// directories and drives, delete a file, take a file as the source or target image, open a
// file's image information or the command assignment, and run the five commands of the
// command list on what is chosen.
#include "screens/screens.h"
#include "store/store.h"

#include <cstring>

enum : uint8_t {
    ColourText = 0,
    ColourFrame = 1,
    ColourList = 9,
    ColourPanel = 13,
    ImageQuestion = 16,
    ImageUpArrow = 29,
    ImageDownArrow = 31,
};

constexpr uint16_t ListRows = 18;

// --- the screen behind the browser -----------------------------------------------------------

// The main screen's low rows go to the staging buffer, which no work of the browser touches.
static uint16_t SavedLowSegment = 0;

static void saveScreenBehind() {
    SavedLowSegment = StagingBuffer;
    saveMainScreen(SavedLowSegment);
}

static void restoreScreenBehind() {
    restoreMainScreen(SavedLowSegment);
}

// --- texts on the panel ----------------------------------------------------------------------

static void drawCentred(uint16_t left, uint16_t width, uint16_t y, const uint8_t* text) {
    uint8_t t[80];
    t[0] = uint8_t(text[0] > width / 8 ? width / 8 : text[0]);
    memcpy(t + 1, text + 1, t[0]);
    drawText(centeredTextX(left, t[0], width), y, ColourText, ColourPanel, t);
}

static void clearLine(uint16_t x1, uint16_t x2, uint16_t y) {
    fillRect(x1, y, x2, uint16_t(y + 16), ColourPanel);
}

static void numberAndUnit(uint8_t* out, uint32_t number, int message) {
    out[0] = 0;
    appendNumber(out, number);
    appendText(out, " ");
    appendText(out, messageText(message));
}

static uint8_t* scratch(uint16_t offset) {
    return pcMemory(ProgramDataSegment, offset);
}

// An ASCIIZ copy of a length-prefixed path in the browser's scratch area.
// --- the drive header ------------------------------------------------------------------------

static uint8_t pathDrive() {
    uint8_t c = BrowserPath[1];
    c = upperCase(c);
    return uint8_t(c - 'A' + 1);
}

static void showVolumeLabel(uint8_t drive) {
    Regs r{};
    r.ah = 0x1A;
    r.ds = ProgramDataSegment;
    r.dx = BrowserDtaOffset;
    pcInt(0x21, r);
    char* p = reinterpret_cast<char*>(scratch(BrowserPathOffset));
    p[0] = char('A' + drive - 1);
    memcpy(p + 1, ":\\*.*", 6);
    r = Regs{};
    r.ah = 0x4E;
    r.cx = 0x08;
    r.ds = ProgramDataSegment;
    r.dx = BrowserPathOffset;
    pcInt(0x21, r);
    const uint8_t* dta = scratch(BrowserDtaOffset);
    if (r.carry || !(dta[0x15] & 0x08)) return;
    // the label without its ".", the part before it padded to eight characters
    char name[14];
    memcpy(name, dta + 0x1E, 13);
    name[13] = 0;
    const char* dot = strchr(name, '.');
    size_t base = dot ? size_t(dot - name) : strlen(name);
    if (base > 8) base = 8;
    uint8_t label[16];
    memset(label + 1, ' ', 8);
    memcpy(label + 1, name, base);
    label[0] = 8;
    if (dot) {
        size_t ext = strlen(dot + 1);
        memcpy(label + 9, dot + 1, ext > 3 ? 3 : ext);
        label[0] = uint8_t(8 + (ext > 3 ? 3 : ext));
    }
    drawCentred(232, 176, 20, label);
}

static void showDiskSpace(uint8_t drive) {
    Regs r{};
    r.ah = 0x36;
    r.dl = drive;
    pcInt(0x21, r);
    uint32_t sizeKb = 0, freeKb = 0;
    // an invalid drive reads as a size of -1, shown as nothing there
    if (r.ax != 0xFFFF) {
        uint64_t cluster = uint64_t(r.ax) * r.cx;
        sizeKb = uint32_t(cluster * r.dx / 1024);
        freeKb = uint32_t(cluster * r.bx / 1024);
    }
    uint8_t text[64];
    numberAndUnit(text, sizeKb, MessageBrowserSizeUnit);
    drawCentred(232, 176, 36, text);
    numberAndUnit(text, freeKb, MessageBrowserFreeUnit);
    drawCentred(232, 176, 52, text);
}

static void showSerialNumber(uint8_t drive) {
    Regs a{};
    a.ah = 0x1C;
    a.dl = drive;
    pcInt(0x21, a);
    if (a.al == 0xFF || a.cx == 0 || a.cx > BrowserSectorBytes) return;
    uint32_t sectors = uint32_t(a.al) * a.dx;
    uint8_t* sector = scratch(BrowserSectorOffset);
    sector[0x26] = 0;
    Regs r{};
    r.al = uint8_t(drive - 1);
    r.ds = ProgramDataSegment;
    if (sectors > 65535) {
        // the large-disk form: a packet of the first sector, the count and the buffer
        uint8_t* p = scratch(BrowserPacketOffset);
        memset(p, 0, 10);
        p[4] = 1;
        p[6] = uint8_t(BrowserSectorOffset);
        p[7] = uint8_t(BrowserSectorOffset >> 8);
        p[8] = uint8_t(ProgramDataSegment);
        p[9] = uint8_t(ProgramDataSegment >> 8);
        r.cx = 0xFFFF;
        r.bx = BrowserPacketOffset;
    } else {
        r.cx = 1;
        r.dx = 0;
        r.bx = BrowserSectorOffset;
    }
    pcInt(0x25, r);
    if (r.carry || sector[0x26] != ExtendedBootSignature) return;
    uint32_t serial = uint32_t(sector[0x27] | sector[0x28] << 8 | sector[0x29] << 16 |
                               uint32_t(sector[0x2A]) << 24);
    uint8_t text[12];
    serialText(serial, text);
    drawText(32, 93, ColourText, ColourPanel, text);
}

static void showDriveHeader() {
    uint8_t drive = pathDrive();
    Regs r{};
    r.ah = 0x0D; // DOS reads the disk anew
    pcInt(0x21, r);
    hideMouse();
    fillRect(232, 20, 408, 68, ColourPanel);
    clearLine(32, 112, 93);
    showVolumeLabel(drive);
    showDiskSpace(drive);
    showSerialNumber(drive);
    showMouse();
}

// --- the list --------------------------------------------------------------------------------

static uint8_t sortItem() {
    RadioButton* r = BrowserSortGroup.selectedRadioButton;
    return r ? r->value : uint8_t(SortByName);
}

static bool descending() {
    RadioButton* r = BrowserDirectionGroup.selectedRadioButton;
    return r && r->value == 2;
}

static void drawCount() {
    uint8_t text[64];
    numberAndUnit(text, BrowserNamesCount, MessageBrowserNamesUnit);
    clearLine(232, 408, 68);
    drawCentred(232, 176, 68, text);
}

static void drawPath() {
    uint8_t text[84];
    memcpy(text, BrowserPath, size_t(BrowserPath[0]) + 1);
    if (text[0] == 2) text[1 + text[0]++] = '\\';
    for (int i = 1; i <= text[0]; i++)
        text[i] = upperCase(text[i]);
    // the line holds 74 characters: a longer path shows its end
    if (text[0] > 74) {
        int cut = text[0] - 71;
        memmove(text + 4, text + 1 + cut, size_t(71));
        memcpy(text + 1, "...", 3);
        text[0] = 74;
    }
    clearLine(16, 608, 118);
    drawCentred(16, 592, 118, text);
}

// The list shows the entries from the one at index on (the first, normally): the current
// entry at that index, the list scrolled so that it is on the last row when it lies further
// down.
static void drawListing(uint16_t index) {
    ListBox& l = BrowserList;
    l.count = BrowserEntryCount;
    if (index >= l.count) index = l.count ? uint16_t(l.count - 1) : 0;
    uint16_t top = index >= ListRows ? uint16_t(index - (ListRows - 1)) : 0;
    BrowserEntry* first = BrowserFirstEntry;
    BrowserEntry* current = browserEntryAt(index);
    BrowserEntry* topEntry = browserEntryAt(top);
    l.firstEntry = first ? &first->list : nullptr;
    l.currentEntry = current ? &current->list : nullptr;
    l.topEntry = topEntry ? &topEntry->list : nullptr;
    l.index = index;
    l.row = uint16_t(index - top);
    hideMouse();
    drawCount();
    drawPath();
    showMouse();
    setUpListThumb(&l);
    if (top) moveListThumb(&l, l.trackTop + top * l.step);
    redrawList(&l);
    if (FocusedElement == &BrowserListElement) drawListRow(&l, true);
}

// Lists the current path and draws it; DOS refusing an entry's block is told after drawing.
static void listAndDraw(uint16_t index = 0) {
    bool complete = listDirectory(BrowserFilterField.text, sortItem(), descending());
    drawListing(index);
    if (!complete) showErrorBox(MessageListTooLong);
}

static BrowserEntry* currentEntry() {
    return reinterpret_cast<BrowserEntry*>(BrowserList.currentEntry);
}

static uint16_t indexOfLine(const uint8_t* line, int columns) {
    uint16_t i = 0;
    for (BrowserEntry* e = BrowserFirstEntry; e; e = reinterpret_cast<BrowserEntry*>(e->list.next))
        if (memcmp(e->list.text + 1, line + 1, size_t(columns)) == 0)
            return i;
        else
            i++;
    return 0xFFFF;
}

// path + "\" + name, length-prefixed, or false when it would be longer than 79 characters.
static bool pathWith(uint8_t* out, const uint8_t* name) {
    if (BrowserPath[0] + 1 + name[0] > 79) return false;
    memcpy(out, BrowserPath, size_t(BrowserPath[0]) + 1);
    out[1 + out[0]++] = '\\';
    memcpy(out + 1 + out[0], name + 1, name[0]);
    out[0] = uint8_t(out[0] + name[0]);
    return true;
}

// --- drawing the browser ---------------------------------------------------------------------

static void drawListFrame() {
    ListBox& l = BrowserList;
    l.barX = uint16_t(l.x + l.width - 16);
    l.upArrowY = l.y;
    l.downArrowY = uint16_t(l.y + l.height - 14);
    l.trackTop = uint16_t(l.y + 14);
    l.trackLength = uint16_t(l.downArrowY - l.trackTop);
    drawFrame(uint16_t(l.x - 2), uint16_t(l.y - 2), uint16_t(l.x + l.width + 2),
              uint16_t(l.y + l.height + 2), ColourFrame, 2);
    fillRect(l.x, l.y, l.barX, uint16_t(l.y + l.height), ColourList);
    drawImage(ImageUpArrow, uint8_t(l.barX / 8), l.upArrowY);
    drawImage(ImageDownArrow, uint8_t(l.barX / 8), l.downArrowY);
}

static void drawBrowser() {
    hideMouse();
    fillRect(16, 20, 624, 472, ColourPanel);
    drawFrame(8, 12, 632, 476, ColourFrame, 2);

    TextField& f = BrowserFilterField;
    const uint8_t* caption = messageText(MessageBrowserFilterCaption);
    drawText(uint16_t(208 - 8 * (caption[0] > 10 ? 10 : caption[0])), f.y, ColourText, ColourPanel,
             caption);
    drawFrame(uint16_t(f.x - 10), uint16_t(f.y - 2), uint16_t(f.x + f.width + 10),
              uint16_t(f.y + 18), ColourFrame, 2);
    drawTextField(&f, false);

    drawCentred(19, 100, 140, messageText(MessageBrowserDriveCaption));
    BrowserDriveGroup.height = uint16_t(16 * DriveListCount + 60);
    for (int i = 0; i < DriveListCount; i++)
        drawRadioButton(&BrowserDriveGroup, &BrowserDriveButtons[i],
                        BrowserDriveGroup.selectedRadioButton == &BrowserDriveButtons[i]);

    drawListFrame();

    drawCentred(522, 102, 140, messageText(MessageBrowserSortCaption));
    for (RadioButton& r : BrowserSortButtons)
        drawRadioButton(&BrowserSortGroup, &r, BrowserSortGroup.selectedRadioButton == &r);
    for (RadioButton& r : BrowserDirectionButtons)
        drawRadioButton(&BrowserDirectionGroup, &r,
                        BrowserDirectionGroup.selectedRadioButton == &r);
    for (Button& b : BrowserActionButtons)
        drawButton(&b, ButtonNormal);
    for (Button& b : BrowserCommandButtons)
        drawButton(&b, ButtonNormal);
    showMouse();
}

// --- the events ------------------------------------------------------------------------------

static bool SourceFieldChanged = false, TargetFieldChanged = false;
// The main screen's focus while the browser lies over it.
static DialogElement* MainScreenFocus = nullptr;

static void changeDrive() {
    RadioButton* r = BrowserDriveGroup.selectedRadioButton;
    if (!r || r->value < 1 || r->value > DriveListCount) return;
    uint8_t path[80];
    dosCurrentDirectory(DriveList[r->value - 1].drive, path);
    while (path[0] > 2 && path[path[0]] == '\\')
        path[0]--;
    setBrowserPath(path);
    showDriveHeader();
    listAndDraw();
}

static void openEntry() {
    BrowserEntry* e = currentEntry();
    if (!e) return;
    uint8_t name[16];
    entryName(e, name);
    if (isParentEntry(e)) {
        if (BrowserPath[0] <= 2) return;
        int slash = BrowserPath[0];
        while (slash > 2 && BrowserPath[slash] != '\\')
            slash--;
        uint8_t left[16] = {0};
        for (int i = slash + 1; i <= BrowserPath[0] && left[0] < 12; i++)
            left[1 + left[0]++] = BrowserPath[i];
        left[1 + left[0]] = 0;
        uint8_t up[80];
        copyCut(up, BrowserPath, uint8_t(slash > 3 ? slash - 1 : 2));
        setBrowserPath(up);
        bool complete = listDirectory(BrowserFilterField.text, sortItem(), descending());
        // the directory we came from, laid out as its entry's line is
        uint8_t line[64];
        buildDisplayLine(line, reinterpret_cast<const char*>(left + 1), 0x10, 0, 0, 0);
        uint16_t at = indexOfLine(line, 12);
        drawListing(at == 0xFFFF ? 0 : at);
        if (!complete) showErrorBox(MessageListTooLong);
        return;
    }
    uint8_t path[84];
    if (!pathWith(path, name)) return;
    if (isDirectoryEntry(e)) {
        setBrowserPath(path);
        listAndDraw();
        return;
    }
    name[1 + name[0]] = 0;
    const char* n = reinterpret_cast<const char*>(name + 1);
    if (strstr(n, ".EXE") || strstr(n, ".COM") || strstr(n, ".BAT"))
        assignCommand(path);
    else
        showImageInformation(path, 1);
}

static void deleteEntry() {
    BrowserEntry* e = currentEntry();
    if (!e || isDirectoryEntry(e)) return;
    uint8_t name[16], path[84], shown[20];
    entryName(e, name);
    if (!pathWith(path, name)) return;
    shown[0] = 2;
    shown[1] = BrowserPath[1];
    shown[2] = ':';
    appendText(shown, name);

    hideMouse();
    openDialogBox();
    drawImage(ImageQuestion, 23, 195);
    const uint8_t* question = messageText(MessageDeleteQuestion);
    drawText(centeredTextX(168, question[0], 304), 240, ColourText, ColourList, question);
    drawText(centeredTextX(168, shown[0], 304), 260, ColourText, ColourList, shown);
    showMouse();
    uint8_t set = messageKind(MessageDeleteQuestion).buttons;
    boxShowsMessage(MessageDeleteQuestion);
    BoxAnswer answer = answerOfButton(set, waitForButton(set));
    closeDialogBox();
    if (answer != AnswerConfirm) return;

    // DOS's errors here are not shown: the list tells what is left
    dosSetAttributes(path, 0);
    dosDeleteFile(path);
    // the header's free space is the drive's as it is now
    showDriveHeader();
    uint16_t at = BrowserList.index;
    listAndDraw(at);
}

static void takeAsImage(TextField& field, bool& changed) {
    BrowserEntry* e = currentEntry();
    uint8_t text[100];
    memcpy(text, BrowserPath, size_t(BrowserPath[0]) + 1);
    text[1 + text[0]++] = '\\';
    if (e && !isDirectoryEntry(e)) {
        uint8_t name[16];
        entryName(e, name);
        appendText(text, name);
    }
    for (int i = 1; i <= text[0]; i++)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = uint8_t(text[i] + 32);
    int n = text[0] > field.maximumLength ? field.maximumLength : text[0];
    memcpy(field.text + 1, text + 1, size_t(n));
    field.text[0] = uint8_t(n);
    changed = true;
}

// Replaces the first "%d", "%p" and "%f" of the command with the drive, the path and the file.
static void substitute(uint8_t* out, const uint8_t* command, const uint8_t* file) {
    bool drive = false, path = false, named = false;
    out[0] = 0;
    for (int i = 1; i <= command[0]; i++) {
        uint8_t c = command[i];
        uint8_t next = i < command[0] ? command[i + 1] : 0;
        if (c == '%' && next == 'd' && !drive) {
            uint8_t d[3] = {2, BrowserPath[1], ':'};
            appendText(out, d);
            drive = true;
            i++;
        } else if (c == '%' && next == 'p' && !path) {
            appendText(out, BrowserPath);
            path = true;
            i++;
        } else if (c == '%' && next == 'f' && !named && file) {
            appendText(out, file);
            named = true;
            i++;
        } else if (out[0] < 255) {
            out[1 + out[0]++] = c;
        }
    }
}

static void runCommand(uint8_t n) {
    if (n < 1 || n > 5 || CommandSlots[n - 1][0] == 0) return;
    BrowserEntry* e = currentEntry();
    uint8_t file[84];
    bool haveFile = false;
    uint8_t remembered[DisplayLineLength + 1] = {0};
    if (e) {
        memcpy(remembered, e->list.text, sizeof remembered);
        if (!isDirectoryEntry(e)) {
            uint8_t name[16];
            entryName(e, name);
            haveFile = pathWith(file, name);
        }
    }
    uint16_t at = BrowserList.index;

    uint8_t command[256];
    substitute(command, CommandSlots[n - 1], haveFile ? file : nullptr);
    if (command[0] > 79) command[0] = 79;
    for (int i = 1; i <= command[0]; i++)
        command[i] = upperCase(command[i]);
    uint8_t arguments[84] = {3, '/', 'C', ' '};
    appendText(arguments, command);
    if (arguments[0] > 79) arguments[0] = 79;

    // The main screen goes back before the command: the child runner takes the screen and,
    // when it returns, draws the main screen anew; the browser then lies over it again.
    freeBrowserEntries();
    hideMouse();
    restoreScreenBehind();
    showMouse();
    // the runner draws the main screen again with the focus that screen had
    DialogElement* browserFocus = FocusedElement;
    setFocusedElement(MainScreenFocus);
    Frame.runThroughCommandProcessor(command, arguments, 1);
    setFocusedElement(browserFocus);
    hideMouse();
    saveScreenBehind();
    showMouse();
    drawBrowser();
    showDriveHeader();

    // The list read again: the entry that was current when it is still there, else the same
    // place in the list.
    bool complete = listDirectory(BrowserFilterField.text, sortItem(), descending());
    uint16_t same = remembered[0] ? indexOfLine(remembered, 12) : 0xFFFF;
    drawListing(same != 0xFFFF ? same : at < BrowserEntryCount ? at : 0);
    setFocus(FocusedElement, FocusedElement);
    setDisplayRefresh(0);
    if (!complete) showErrorBox(MessageListTooLong);
}

// --- the browser -----------------------------------------------------------------------------

void runBrowser() {
    DialogElement* below = FocusedElement;
    MainScreenFocus = below;
    SourceFieldChanged = TargetFieldChanged = false;
    if (!BrowserSortGroup.selectedRadioButton)
        BrowserSortGroup.selectedRadioButton = &BrowserSortButtons[0];
    if (!BrowserDirectionGroup.selectedRadioButton)
        BrowserDirectionGroup.selectedRadioButton = &BrowserDirectionButtons[0];
    if (!BrowserDriveGroup.selectedRadioButton)
        BrowserDriveGroup.selectedRadioButton = &BrowserDriveButtons[0];
    initTextField(&BrowserFilterField);

    hideMouse();
    saveScreenBehind();
    showMouse();
    drawBrowser();
    showDriveHeader();
    bool complete = listDirectory(BrowserFilterField.text, sortItem(), descending());
    setFocusedElement(BrowserEntryCount ? &BrowserListElement : &BrowserFilterElement);
    drawListing(0);
    setFocus(FocusedElement, FocusedElement);
    if (!complete) showErrorBox(MessageListTooLong);

    bool leave = false;
    while (!leave) {
        pcPoll();
        dialogStep();
        DialogElement* a = ActivatedElement;
        if (KeyCode == KeyEsc) {
            // as in the format dialog: one more Esc on the main screen ends the program
            setQuitRequested(false);
            setEscCount(1);
            break;
        }
        if (a == &BrowserDriveGroup) {
            changeDrive();
        } else if (a == &BrowserSortGroup || a == &BrowserDirectionGroup) {
            if (sortItem() == SortUnsorted) {
                listAndDraw();
            } else {
                sortEntries(sortItem(), descending());
                drawListing(0);
            }
        } else if (a == &BrowserListElement) {
            openEntry();
        } else if (a == &BrowserFilterElement) {
            listAndDraw();
            if (BrowserEntryCount) setFocus(&BrowserFilterElement, &BrowserListElement);
        } else if (a == &BrowserActionRow) {
            switch (BrowserActionRow.currentButton->command) {
            case 1: deleteEntry(); break;
            case 2: takeAsImage(SourceNameField, SourceFieldChanged); break;
            case 3: takeAsImage(TargetNameField, TargetFieldChanged); break;
            default: leave = true; break;
            }
        } else if (a == &BrowserCommandRow) {
            runCommand(BrowserCommandRow.currentButton->command);
        }
    }

    hideMouse();
    restoreScreenBehind();
    if (SourceFieldChanged) initTextField(&SourceNameField);
    if (TargetFieldChanged) initTextField(&TargetNameField);
    drawTextField(&SourceNameField, false);
    drawTextField(&TargetNameField, false);
    showMouse();
    freeBrowserEntries();
    setFocusedElement(below);
}
