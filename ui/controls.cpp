// The controls: button groups, text fields, radio-button and check-box groups and the scrolling
// list. Every operation draws what it changes, so the records always describe the screen; every
// drawing hides the mouse pointer first.
#include "ui/controls.h"
#include "ui/graphics.h"

#include <cmath>
#include <cstring>

DialogElement* FocusedElement = nullptr;
DialogElement* ActivatedElement = nullptr;
DialogElement* FocusFrom = nullptr;
DialogElement* FocusTo = nullptr;
uint8_t InsertMode = 0;
uint8_t EscCount = 0;
uint8_t QuitRequested = 0;
uint8_t ListSearchFailed = 0;

// Colours of the toolkit.
enum : uint8_t {
    ColourText = 0,
    ColourTrack = 3,
    ColourFocusedFace = 4,
    ColourFocusFrame = 7,
    ColourListBackground = 9,
    ColourPanel = 13,
    ColourFieldBackground = 14,
    ColourDisabled = 15,
    Transparent = 255,
};

// Pictures of the image sheet.
enum : uint8_t {
    ImageRadioOn = 10,
    ImageRadioOff = 11,
    ImageCheckOn = 12,
    ImageCheckOff = 13,
    ImageErrorSymbol = 18,
    ImageThumbTop = 33,
    ImageThumbMiddle = 34,
    ImageThumbBottom = 35,
};

static const uint8_t Blank[] = {1, ' '};
static const uint8_t Marker[] = {1, 0xAF};     // the check-group marker and "text hidden right"
static const uint8_t LeftMarker[] = {1, 0xAE}; // text hidden on the left

// --- ring builders --------------------------------------------------------------------------

template <typename T> static void linkRing(T* items, int n) {
    for (int i = 0; i < n; i++) {
        items[i].next = &items[(i + 1) % n];
        items[i].previous = &items[(i + n - 1) % n];
    }
}

void linkElements(DialogElement* elements, int n) {
    linkRing(elements, n);
}
void linkButtons(Button* buttons, int n) {
    linkRing(buttons, n);
}

void linkRadioButtons(RadioButton* buttons, int n) {
    linkRing(buttons, n);
    for (int i = 0; i < n; i++)
        buttons[i].enabled = 1;
}

void linkCheckBoxes(CheckBox* boxes, int n) {
    linkRing(boxes, n);
    for (int i = 0; i < n; i++)
        boxes[i].enabled = 1;
}

void initTextField(TextField* f) {
    uint8_t visible = uint8_t(f->width / 8);
    f->cursor = uint8_t(f->text[0] + 1);
    f->column = f->cursor > visible ? visible : uint8_t(f->cursor - 1);
}

// --- buttons --------------------------------------------------------------------------------

static uint8_t captionLength(Caption c) {
    return c ? c[0] : 0;
}

void drawButton(Button* b, uint8_t state) {
    static const uint8_t Base[3] = {14, 25, 27};
    uint8_t base = Base[b->style < 3 ? b->style : 0];
    hideMouse();
    if (state == ButtonFocused)
        fillRect(uint16_t(b->x + 3), uint16_t(b->y + 3), uint16_t(b->x + b->width - 3),
                 uint16_t(b->y + b->height - 3), ColourFocusedFace);
    else
        drawImage(uint8_t(base + state), uint8_t(b->x / 8), b->y);
    if (b->caption)
        drawText(centeredTextX(b->x, captionLength(b->caption), b->width),
                 uint16_t(b->y + (b->height - 14) / 2), ColourText, Transparent, b->caption);
    showMouse();
}

void moveButtonFocus(DialogElement* e, Button* from, Button* to) {
    drawButton(from, ButtonNormal);
    drawButton(to, ButtonFocused);
    e->currentButton = to;
}

// --- radio buttons and check boxes ----------------------------------------------------------

static void drawCaption(DialogElement* e, uint16_t x, uint16_t y, uint8_t enabled, Caption c) {
    if (c)
        drawText(uint16_t(e->x + x + 24), uint16_t(e->y + y), enabled ? ColourText : ColourDisabled,
                 ColourPanel, c);
}

void drawRadioButton(DialogElement* e, RadioButton* r, bool selected) {
    hideMouse();
    drawImage(selected ? ImageRadioOn : ImageRadioOff, uint8_t((e->x + r->x) / 8),
              uint16_t(e->y + r->y));
    drawCaption(e, r->x, r->y, r->enabled, r->caption);
    showMouse();
}

void selectRadioButton(DialogElement* e, RadioButton* old, RadioButton* selected) {
    if (selected != old && selected->enabled) {
        hideMouse();
        drawImage(ImageRadioOff, uint8_t((e->x + old->x) / 8), uint16_t(e->y + old->y));
        drawImage(ImageRadioOn, uint8_t((e->x + selected->x) / 8), uint16_t(e->y + selected->y));
        showMouse();
        e->selectedRadioButton = selected;
    }
    // The owner reacts to the choice at once, even to the same button.
    ActivatedElement = e;
}

static void drawCheckSymbol(DialogElement* e, CheckBox* c) {
    drawImage(c->checked ? ImageCheckOn : ImageCheckOff, uint8_t((e->x + c->x) / 8),
              uint16_t(e->y + c->y));
}

void drawCheckBox(DialogElement* e, CheckBox* c) {
    hideMouse();
    drawCheckSymbol(e, c);
    drawCaption(e, c->x, c->y, c->enabled, c->caption);
    showMouse();
}

static void drawMarker(DialogElement* e, CheckBox* c, const uint8_t* text) {
    drawText(uint16_t(e->x + c->x - 8), uint16_t(e->y + c->y), ColourText, ColourPanel, text);
}

void moveCheckMarker(DialogElement* e, CheckBox* old, CheckBox* current) {
    hideMouse();
    drawMarker(e, old, Blank);
    drawMarker(e, current, Marker);
    e->currentCheckBox = current;
    if (current->enabled) drawCheckSymbol(e, current);
    showMouse();
    ActivatedElement = e;
}

// --- text fields ----------------------------------------------------------------------------

void drawTextField(TextField* f, bool withCursor) {
    uint16_t visible = uint16_t(f->width / 8);
    uint8_t length = f->text[0];
    waitVerticalRetrace();
    hideMouse();
    // The visible part starts at position cursor - column.
    int start = f->cursor - f->column;
    if (start < 1) start = 1;
    uint8_t part[256];
    int n = length - start + 1;
    if (n < 0) n = 0;
    if (n > visible) n = visible;
    part[0] = uint8_t(n);
    memcpy(part + 1, f->text + start, size_t(n));
    fillRect(f->x, f->y, uint16_t(f->x + f->width), uint16_t(f->y + 16), ColourFieldBackground);
    if (n > 0) drawText(f->x, f->y, ColourText, Transparent, part);
    drawText(uint16_t(f->x - 8), f->y, ColourText, ColourFieldBackground,
             f->cursor > f->column + 1 ? LeftMarker : Blank);
    drawText(uint16_t(f->x + f->width), f->y, ColourText, ColourFieldBackground,
             length > f->cursor - f->column - 1 + visible ? Marker : Blank);
    if (withCursor) {
        uint16_t k = uint16_t(f->x / 8 + f->column);
        fillRect(uint16_t(8 * k), uint16_t(f->y + 14), uint16_t(8 * k + 7), uint16_t(f->y + 16),
                 ColourText);
    }
    showMouse();
}

void typeIntoTextField(TextField* f, uint8_t ch) {
    uint8_t visible = uint8_t(f->width / 8);
    uint8_t& length = f->text[0];
    if (length < f->maximumLength) {
        if (InsertMode) {
            memmove(f->text + f->cursor + 1, f->text + f->cursor, size_t(length - f->cursor + 1));
            f->text[f->cursor] = ch;
            length++;
        } else {
            f->text[f->cursor] = ch;
            if (f->cursor > length) length = f->cursor;
        }
        f->cursor++;
        if (f->column < visible) f->column++;
    } else {
        if (InsertMode) return; // a full field takes nothing more, and nothing is redrawn
        // Overwriting needs a character under the cursor; past the end of a full field there is
        // none, and the text has no room for another.
        if (f->cursor > length) return;
        f->text[f->cursor] = ch;
        if (f->cursor <= f->maximumLength) f->cursor++;
        if (f->column + 1 < visible) f->column++;
    }
    drawTextField(f, true);
}

static void deleteAt(TextField* f, uint8_t position) {
    uint8_t& length = f->text[0];
    if (position > length) return;
    memmove(f->text + position, f->text + position + 1, size_t(length - position));
    length--;
}

void editTextField(TextField* f, uint16_t key) {
    uint8_t visible = uint8_t(f->width / 8);
    uint8_t length = f->text[0];
    switch (key) {
    case KeyRight:
        if (f->cursor <= f->maximumLength && f->cursor <= length) f->cursor++;
        if (f->column < visible && f->column < length) f->column++;
        break;
    case KeyLeft:
        if (f->cursor > 1) f->cursor--;
        if (f->column > 0) f->column--;
        break;
    case KeyHome:
        f->cursor = 1;
        f->column = 0;
        break;
    case KeyEnd: initTextField(f); break;
    case KeyBackspace:
        if (f->cursor > 1) {
            f->cursor--;
            deleteAt(f, f->cursor);
            if (f->column > 0) f->column--;
        }
        break;
    case KeyDelete:
        if (f->cursor <= f->maximumLength) deleteAt(f, f->cursor);
        break;
    default: break; // cursor up and down change nothing
    }
    drawTextField(f, true);
}

void clickTextField(TextField* f, uint16_t x) {
    uint16_t column = uint16_t((x - f->x) / 8);
    uint8_t length = f->text[0];
    if (column > length) {
        // Beyond the end of the text: the cursor goes behind the last character, where the
        // column now shows it (also in a full field, so cursor and column stay in step).
        f->column = length;
        f->cursor = uint8_t(length + 1);
    } else {
        f->cursor = uint8_t(f->cursor + column - f->column);
        f->column = uint8_t(column);
    }
}

// --- the list -------------------------------------------------------------------------------

static uint16_t visibleRows(const ListBox* l) {
    return uint16_t(l->height / 16);
}

static void drawEntry(ListBox* l, ListEntry* entry, uint16_t y, uint8_t background) {
    if (entry) drawText(uint16_t(l->x + 8), y, ColourText, background, entry->text);
}

void drawListRow(ListBox* l, bool highlighted) {
    hideMouse();
    drawEntry(l, l->currentEntry, uint16_t(l->y + 16 * l->row),
              highlighted ? ColourFieldBackground : ColourListBackground);
    showMouse();
}

void redrawList(ListBox* l) {
    hideMouse();
    uint16_t offset = 0;
    ListEntry* entry = l->topEntry;
    while (offset < l->height && entry) {
        drawEntry(l, entry, uint16_t(l->y + offset), ColourListBackground);
        entry = entry->next;
        offset = uint16_t(offset + 16);
    }
    if (offset < l->height)
        fillRect(uint16_t(l->x + 8), uint16_t(l->y + offset), uint16_t(l->x + l->width - 24),
                 uint16_t(l->y + l->height), ColourListBackground);
    if (ListSearchFailed) drawImage(ImageErrorSymbol, 37, 260);
    showMouse();
}

static ListEntry* entryBelow(ListEntry* e, int n) {
    while (n-- > 0 && e)
        e = e->next;
    return e;
}

static uint16_t thumbRow(const ListBox* l) {
    return uint16_t(std::floor(l->thumbPosition));
}

void scrollListDown(ListBox* l, bool byArrow) {
    uint16_t v = visibleRows(l);
    l->topEntry = l->topEntry->next;
    l->currentEntry = l->currentEntry->next;
    l->index++;
    if (byArrow) waitVerticalRetrace();
    hideMouse();
    uint16_t column = uint16_t(l->x / 8 + 1);
    copyBlock(uint16_t((l->y + 16) * 80 + column), uint16_t(l->y * 80 + column),
              uint16_t(l->width / 8 - 4), uint16_t(l->height - 15));
    uint16_t bottom = uint16_t(l->y + 16 * (v - 1));
    if (byArrow)
        drawEntry(l, entryBelow(l->topEntry, v - 1), bottom, ColourListBackground);
    else
        drawEntry(l, l->currentEntry, uint16_t(l->y + 16 * l->row), ColourFieldBackground);
    showMouse();
    moveListThumb(l, l->thumbPosition + l->step);
}

void scrollListUp(ListBox* l, bool byArrow) {
    l->topEntry = l->topEntry->previous;
    l->currentEntry = l->currentEntry->previous;
    l->index--;
    if (byArrow) waitVerticalRetrace();
    hideMouse();
    uint16_t column = uint16_t(l->x / 8 + 1);
    copyBlock(uint16_t(l->y * 80 + column), uint16_t((l->y + 16) * 80 + column),
              uint16_t(l->width / 8 - 4), uint16_t(l->height - 15));
    if (byArrow)
        drawEntry(l, l->topEntry, l->y, ColourListBackground);
    else
        drawEntry(l, l->currentEntry, uint16_t(l->y + 16 * l->row), ColourFieldBackground);
    showMouse();
    moveListThumb(l, l->thumbPosition - l->step);
}

void moveListThumb(ListBox* l, double p) {
    if (l->thumbHeight == 0) return;
    if (p + l->thumbHeight + l->step >= l->downArrowY) p = l->downArrowY - l->thumbHeight - 1;
    if (p < l->trackTop) p = l->trackTop;
    uint16_t oldRow = thumbRow(l);
    uint16_t newRow = uint16_t(std::floor(p));
    l->thumbBottom = uint16_t(newRow + l->thumbHeight);
    if (newRow != oldRow) {
        hideMouse();
        uint16_t column = uint16_t(l->barX / 8);
        copyBlock(uint16_t(oldRow * 80 + column), uint16_t(newRow * 80 + column), 2,
                  uint16_t(l->thumbHeight + 1));
        fillRect(uint16_t(l->barX + 1), l->trackTop, uint16_t(l->barX + 13), newRow, ColourTrack);
        fillRect(uint16_t(l->barX + 1), uint16_t(l->thumbBottom + 1), uint16_t(l->barX + 13),
                 l->downArrowY, ColourTrack);
        showMouse();
    }
    l->thumbPosition = p;
}

void setUpListThumb(ListBox* l) {
    uint16_t v = visibleRows(l);
    int middle;
    if (v >= l->count)
        middle = l->trackLength - 8;
    else if (l->count < l->trackLength)
        middle = ((v * 100) / l->count * l->trackLength) / 100 - 8;
    else
        middle = 8;
    // A long list in a short track would give a negative middle: the thumb keeps its two ends.
    if (middle < 0) middle = 0;
    hideMouse();
    fillRect(uint16_t(l->barX + 1), l->trackTop, uint16_t(l->barX + 13), l->downArrowY,
             ColourTrack);
    uint8_t column = uint8_t(l->barX / 8);
    drawImage(ImageThumbTop, column, l->trackTop);
    for (int y = l->trackTop + 4; y <= l->trackTop + 4 + middle; y++)
        drawImage(ImageThumbMiddle, column, uint16_t(y));
    drawImage(ImageThumbBottom, column, uint16_t(l->trackTop + middle + 5));
    showMouse();
    l->thumbPosition = l->trackTop;
    l->thumbBottom = uint16_t(l->trackTop + middle + 8);
    l->thumbHeight = uint16_t(middle + 8);
    // Only a list longer than its window scrolls; a shorter one has nothing to step over.
    l->step = l->count > v ? double(l->trackLength - l->thumbHeight - 1) / (l->count - v) : 0;
}

void pageList(ListBox* l, uint8_t down) {
    uint16_t v = visibleRows(l);
    if (down) {
        if (l->index >= l->count) return;
        if (l->index - l->row + v < l->count) {
            l->index = uint16_t(l->index - l->row);
            int k = 0;
            while (k < v && l->index + v < l->count) {
                l->topEntry = l->topEntry->next;
                l->index++;
                k++;
            }
            l->currentEntry = l->topEntry;
            l->row = 0;
            redrawList(l);
            moveListThumb(l, l->thumbPosition + k * l->step);
        } else {
            // The last page shows already: the highlight goes to the last entry.
            drawListRow(l, false);
            while (l->currentEntry->next && l->index + 1 < l->count) {
                l->currentEntry = l->currentEntry->next;
                l->index++;
                l->row++;
            }
        }
    } else {
        if (l->index == 0) return;
        if (l->topEntry->previous) {
            l->index = uint16_t(l->index - l->row);
            l->row = uint16_t(v - 1);
            int k = 0;
            while (k < v && l->topEntry->previous) {
                l->topEntry = l->topEntry->previous;
                k++;
            }
            moveListThumb(l, l->thumbPosition - k * l->step);
            l->index = uint16_t(l->index - k + l->row);
            l->currentEntry = entryBelow(l->topEntry, l->row);
            redrawList(l);
        } else {
            drawListRow(l, false);
            l->currentEntry = l->firstEntry;
            l->row = 0;
            l->index = 0;
        }
    }
    drawListRow(l, true);
}

// --- focus ----------------------------------------------------------------------------------

static void drawGroupFrame(DialogElement* e, uint8_t colour) {
    drawFrame(e->x, e->y, uint16_t(e->x + e->width), uint16_t(e->y + e->height), colour, 2);
}

static void drawFocus(DialogElement* e, bool focused) {
    switch (e->kind) {
    case KindRadioButtons:
    case KindCheckBoxes:
        hideMouse();
        drawGroupFrame(e, focused ? ColourFocusFrame : ColourPanel);
        if (e->kind == KindCheckBoxes) drawMarker(e, e->currentCheckBox, focused ? Marker : Blank);
        showMouse();
        break;
    case KindButtons: drawButton(e->currentButton, focused ? ButtonFocused : ButtonNormal); break;
    case KindTextField: drawTextField(e->textField, focused); break;
    case KindList: drawListRow(e->list, focused); break;
    default: break;
    }
}

void setFocus(DialogElement* from, DialogElement* to) {
    FocusFrom = from;
    FocusTo = to;
    FocusedElement = to;
    if (from && from != to) drawFocus(from, false);
    drawFocus(to, true);
}

void setListSearchFailed(bool failed) {
    ListSearchFailed = failed ? 1 : 0;
}

void setFocusedElement(DialogElement* element) {
    FocusedElement = element;
}

void setQuitRequested(bool quit) {
    QuitRequested = quit ? 1 : 0;
}

void setEscCount(uint8_t count) {
    EscCount = count;
}
