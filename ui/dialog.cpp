// The dialog event loop: one look at the mouse and one at the keyboard per step, applied to the
// ring of the focused element. The caller decides, after each step, what happened and when its
// dialog ends.
#include "base/base.h"
#include "ui/controls.h"
#include "ui/graphics.h"

#include <cmath>

enum : uint8_t {
    ImageUpArrow = 29,
    ImageUpArrowPressed = 30,
    ImageDownArrow = 31,
    ImageDownArrowPressed = 32,
};

// The double-click window after a click on a list entry.
static const uint32_t DoubleClickMicros = 300000;
// How long a pressed scroll arrow waits before it repeats.
static const uint32_t ArrowRepeatDelayMicros = 100000;

static bool leftButtonDown() {
    return ButtonState & 1;
}

// --- the mouse ------------------------------------------------------------------------------

static void clickRadioGroup(DialogElement* e) {
    RadioButton* first = e->selectedRadioButton;
    RadioButton* r = first;
    do {
        if (mouseIn(uint16_t(e->x + r->x), uint16_t(e->y + r->y), uint16_t(e->x + r->x + r->width),
                    uint16_t(e->y + r->y + 15))) {
            selectRadioButton(e, e->selectedRadioButton, r);
            setFocus(FocusedElement, e);
            return;
        }
        r = r->next;
    } while (r != first);
}

static void clickCheckGroup(DialogElement* e) {
    CheckBox* first = e->currentCheckBox;
    CheckBox* c = first;
    do {
        if (mouseIn(uint16_t(e->x + c->x), uint16_t(e->y + c->y), uint16_t(e->x + c->x + c->width),
                    uint16_t(e->y + c->y + 15))) {
            if (c->enabled) c->checked = !c->checked;
            moveCheckMarker(e, e->currentCheckBox, c);
            setFocus(FocusedElement, e);
            return;
        }
        c = c->next;
    } while (c != first);
}

static void clickButtonGroup(DialogElement* e) {
    Button* first = e->currentButton;
    Button* b = first;
    do {
        if (mouseIn(b->x, b->y, uint16_t(b->x + b->width), uint16_t(b->y + b->height))) {
            moveButtonFocus(e, e->currentButton, b);
            setFocus(FocusedElement, e);
            ActivatedElement = e;
            return;
        }
        b = b->next;
    } while (b != first);
}

static void clickTextFieldElement(DialogElement* e) {
    TextField* f = e->textField;
    if (mouseIn(f->x, f->y, uint16_t(f->x + f->width), uint16_t(f->y + 16))) {
        clickTextField(f, MouseX);
        setFocus(FocusedElement, e);
    }
}

static void moveCurrentBy(ListBox* l, int delta) {
    while (delta < 0 && l->currentEntry->previous) {
        l->currentEntry = l->currentEntry->previous;
        l->index--;
        l->row--;
        delta++;
    }
    while (delta > 0 && l->currentEntry->next) {
        l->currentEntry = l->currentEntry->next;
        l->index++;
        l->row++;
        delta--;
    }
}

static void clickListEntries(DialogElement* e, ListBox* l) {
    uint16_t v = uint16_t(l->height / 16);
    uint16_t t = uint16_t((MouseY - l->y) / 16);
    if (t >= v) t = uint16_t(v - 1);
    volatile uint8_t& flag = TimerFlag();
    if (t != l->row) {
        drawListRow(l, false);
        if (t < l->row)
            moveCurrentBy(l, t - l->row);
        else if (l->index - l->row + t < l->count)
            moveCurrentBy(l, t - l->row);
        drawListRow(l, true);
    } else if (flag == 0) {
        // The second click of a double click, on the entry the first one made current.
        ActivatedElement = e;
        flag = 0x80;
    }
    if (flag != 0) timerArm(DoubleClickMicros);
}

// Holding a scroll arrow: one row per retrace while the button stays down on the arrow.
static void holdArrow(ListBox* l, bool down) {
    uint16_t arrowY = down ? l->downArrowY : l->upArrowY;
    uint8_t column = uint8_t(l->barX / 8);
    uint16_t v = uint16_t(l->height / 16);
    hideMouse();
    drawImage(down ? ImageDownArrowPressed : ImageUpArrowPressed, column, arrowY);
    showMouse();
    drawListRow(l, false);
    timerWait(ArrowRepeatDelayMicros);
    while (leftButtonDown() &&
           mouseIn(l->barX, arrowY, uint16_t(l->barX + 16), uint16_t(arrowY + 14))) {
        if (down) {
            if (l->index - l->row + v < l->count) scrollListDown(l, true);
        } else if (l->topEntry->previous) {
            scrollListUp(l, true);
        }
        pcPoll();
        pollMouse();
    }
    hideMouse();
    drawImage(down ? ImageDownArrow : ImageUpArrow, column, arrowY);
    showMouse();
    drawListRow(l, true);
}

static void dragThumb(ListBox* l) {
    uint16_t grab = uint16_t(MouseY - uint16_t(std::floor(l->thumbPosition)));
    ListEntry* oldTop = l->topEntry;
    while (leftButtonDown()) {
        pcPoll();
        pollMouse();
        int d = int(MouseY) - grab - l->trackTop + 1;
        if (d < 0) d = 0;
        moveListThumb(l, l->trackTop + std::floor(d / l->step) * l->step);
        int n = int(std::lround((l->thumbPosition - l->trackTop) / l->step));
        ListEntry* top = l->firstEntry;
        int moved = 0;
        while (moved < n && top->next) {
            top = top->next;
            moved++;
        }
        l->topEntry = top;
        l->index = uint16_t(moved + l->row);
        ListEntry* current = top;
        for (int i = 0; i < l->row && current->next; i++)
            current = current->next;
        l->currentEntry = current;
    }
    if (l->topEntry != oldTop) {
        redrawList(l);
        drawListRow(l, true);
    }
}

static void clickList(DialogElement* e) {
    ListBox* l = e->list;
    if (mouseIn(l->x, l->y, uint16_t(l->x + l->width), uint16_t(l->y + l->height)) &&
        e != FocusedElement)
        setFocus(FocusedElement, e);
    if (!l->currentEntry) return; // nothing in the list to pick or scroll
    uint16_t thumbTop = uint16_t(std::floor(l->thumbPosition));
    if (mouseIn(l->x, l->y, l->barX, uint16_t(l->y + l->height - 3))) {
        clickListEntries(e, l);
    } else if (mouseIn(l->barX, l->upArrowY, uint16_t(l->barX + 16), uint16_t(l->upArrowY + 14))) {
        holdArrow(l, false);
    } else if (mouseIn(l->barX, l->downArrowY, uint16_t(l->barX + 16),
                       uint16_t(l->downArrowY + 14))) {
        holdArrow(l, true);
    } else if (l->thumbHeight == 0) {
        // no thumb: the track has nothing to page or drag
    } else if (mouseIn(l->barX, uint16_t(l->thumbBottom + 1), uint16_t(l->barX + 16),
                       l->downArrowY)) {
        pageList(l, 1);
    } else if (mouseIn(l->barX, l->trackTop, uint16_t(l->barX + 16), thumbTop)) {
        pageList(l, 0);
    } else if (mouseIn(l->barX, thumbTop, uint16_t(l->barX + 16), l->thumbBottom) &&
               l->thumbHeight < l->trackLength && l->step > 0) {
        dragThumb(l);
    }
}

static void dispatchClick() {
    DialogElement* first = FocusedElement;
    DialogElement* e = first;
    do {
        EscCount = 0;
        switch (e->kind) {
        case KindRadioButtons: clickRadioGroup(e); break;
        case KindCheckBoxes: clickCheckGroup(e); break;
        case KindButtons: clickButtonGroup(e); break;
        case KindTextField: clickTextFieldElement(e); break;
        case KindList: clickList(e); break;
        default: break;
        }
        e = e->next;
    } while (e != first);
}

// --- the keyboard ---------------------------------------------------------------------------

static void radioStep(DialogElement* e, bool forward) {
    RadioButton* start = e->selectedRadioButton;
    RadioButton* r = forward ? start->next : start->previous;
    while (r != start && !r->enabled)
        r = forward ? r->next : r->previous;
    selectRadioButton(e, start, r);
}

static void listKeyUp(ListBox* l) {
    if (l->row > 0) {
        drawListRow(l, false);
        l->row--;
        l->index--;
        l->currentEntry = l->currentEntry->previous;
        drawListRow(l, true);
    } else if (l->index > 0) {
        drawListRow(l, false); // the row that moves down is no longer the current one
        scrollListUp(l, false);
    }
}

static void listKeyDown(ListBox* l) {
    uint16_t v = uint16_t(l->height / 16);
    if (l->count == 0) return;
    if (l->row + 1 < v && l->index < l->count - 1) {
        drawListRow(l, false);
        l->row++;
        l->index++;
        l->currentEntry = l->currentEntry->next;
        drawListRow(l, true);
    } else if (l->index < l->count - 1) {
        drawListRow(l, false);
        scrollListDown(l, false);
    }
}

static void dispatchKey(DialogElement* e) {
    uint16_t key = KeyCode;
    bool next = key == KeyDown || key == KeyRight;
    bool previous = key == KeyUp || key == KeyLeft;
    if (key == KeyTab) {
        DialogElement* t = e->next;
        if (t->flags & ElementSkippedByTab) t = t->next;
        setFocus(e, t);
        return;
    }
    if (key == KeyShiftTab) {
        DialogElement* t = e;
        if (t->flags & ElementSkippedByTab) t = t->previous;
        t = t->previous;
        if (t->flags & ElementSkippedByTab) t = t->previous;
        setFocus(e, t);
        return;
    }
    if (key == KeyInsert) {
        InsertMode = !InsertMode;
        return;
    }
    if (key == KeyEsc) {
        if (++EscCount >= 2) QuitRequested = 1;
        return;
    }
    switch (e->kind) {
    case KindRadioButtons:
        if (next || previous) radioStep(e, next);
        break;
    case KindCheckBoxes:
        if (next)
            moveCheckMarker(e, e->currentCheckBox, e->currentCheckBox->next);
        else if (previous)
            moveCheckMarker(e, e->currentCheckBox, e->currentCheckBox->previous);
        else if (key == KeyEnter || key == KeySpace) {
            CheckBox* c = e->currentCheckBox;
            if (c->enabled) c->checked = !c->checked;
            moveCheckMarker(e, c, c);
        }
        break;
    case KindButtons:
        if (next)
            moveButtonFocus(e, e->currentButton, e->currentButton->next);
        else if (previous)
            moveButtonFocus(e, e->currentButton, e->currentButton->previous);
        else if (key == KeyEnter || key == KeySpace)
            ActivatedElement = e;
        break;
    case KindTextField: {
        TextField* f = e->textField;
        if (key == KeyEnter)
            ActivatedElement = e;
        else if (key == KeySpace) {
            if (e->flags & ElementAcceptsBlanks) typeIntoTextField(f, ' ');
        } else if (key >= 33 && key <= 255) {
            typeIntoTextField(f, uint8_t(key));
        } else if (next || previous || key == KeyHome || key == KeyEnd || key == KeyBackspace ||
                   key == KeyDelete) {
            editTextField(f, key);
        }
        break;
    }
    case KindList: {
        ListBox* l = e->list;
        if (key == KeyEnter || key == KeySpace)
            ActivatedElement = e;
        else if (!l->currentEntry)
            break;
        else if (key == KeyUp || key == KeyLeft)
            listKeyUp(l);
        else if (key == KeyDown || key == KeyRight)
            listKeyDown(l);
        else if (key == KeyPageUp)
            pageList(l, 0);
        else if (key == KeyPageDown)
            pageList(l, 1);
        break;
    }
    default: break;
    }
}

// --- the step -------------------------------------------------------------------------------

void dialogStep() {
    // What the last step acted on is let go of first: keys typed meanwhile go unread, a held
    // button is waited out.
    if (KeyCode != 0 || leftButtonDown()) waitInputReleased();
    ActivatedElement = FocusFrom = FocusTo = nullptr;
    if (MousePresent) {
        pollMouse();
        if (leftButtonDown()) dispatchClick();
    }
    readKey();
    if (KeyCode != 0) {
        if (KeyCode != KeyEsc) EscCount = 0;
        dispatchKey(FocusedElement);
    }
    if (ActivatedElement && ActivatedElement->kind == KindButtons) {
        // The pressed picture stays while the mouse button is held; the caller still reads
        // the key that pressed it.
        Button* b = ActivatedElement->currentButton;
        uint16_t key = KeyCode;
        drawButton(b, ButtonPressed);
        waitInputReleased();
        drawButton(b, ButtonNormal);
        drawButton(b, ButtonFocused);
        KeyCode = key;
    }
    // Every dialog loops over its steps: each step is one turn of a waiting loop.
    pcPoll();
}
