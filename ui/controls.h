// The five kinds of control and the ring of dialog elements. Every screen lays its records out
// statically; the language-file reader stores caption pointers straight into them, the INI file
// reader sets their states. Captions point at length-prefixed strings (a length byte, then the
// characters), wherever they live: the language file's text pool or the program's own texts.
#pragma once

#include <cstdint>

typedef const uint8_t* Caption;

struct Button {
    uint16_t x, y, width, height; // face of the button, screen coordinates
    uint8_t style;   // 0: images 14/15 (80 x 25), 1: 25/26 (128 x 28), 2: 27/28 (128 x 48)
    uint8_t command; // what the owner reads when the button is activated
    Caption caption;
    Button* next;
    Button* previous;
};

struct RadioButton {
    uint16_t x, y, width; // symbol position relative to the group; clickable width x 16
    uint8_t value;        // what the owner reads
    Caption caption;
    RadioButton* next;
    RadioButton* previous;
    uint8_t enabled; // 0: cannot be chosen, caption in colour 15
};

struct CheckBox {
    uint16_t x, y, width; // as for radio buttons
    uint8_t number;       // position in the group, 1, 2, ...
    Caption caption;
    uint8_t checked;
    CheckBox* next;
    CheckBox* previous;
    uint8_t enabled;
};

struct TextField {
    uint16_t x, y, width; // width x 16 pixels; width / 8 characters visible
    uint8_t maximumLength;
    uint8_t text[256]; // length-prefixed
    uint8_t cursor;    // 1-based position where the next character goes
    uint8_t column;    // screen column of the cursor in the field, 0 .. width / 8
};

// A list entry is owned by the directory browser; the list walks only these three fields.
struct ListEntry {
    uint8_t text[54]; // length-prefixed, up to 53 characters
    ListEntry* previous;
    ListEntry* next;
};

struct ListBox {
    uint16_t x, y, width, height; // list area; rows of 16 pixels
    uint16_t barX;                // left edge of the 16-pixel scroll bar
    uint16_t upArrowY;            // top of the up arrow (16 x 14)
    uint16_t downArrowY;          // top of the down arrow; also the lower end of the track
    uint16_t trackTop;
    uint16_t trackLength;
    uint16_t thumbBottom;
    uint16_t thumbHeight; // 0: no thumb (nothing to scroll)
    uint16_t row;         // row of the current entry within the visible rows
    uint16_t count;
    uint16_t index; // index of the current entry
    double step;    // thumb pixels per entry scrolled
    double thumbPosition;
    ListEntry* firstEntry;
    ListEntry* currentEntry;
    ListEntry* topEntry;
};

enum ElementKind : uint8_t {
    KindButtons = 0,
    KindTextField = 1,
    KindRadioButtons = 2,
    KindCheckBoxes = 3,
    KindList = 4,
};

// Element flags.
constexpr uint8_t ElementSkippedByTab = 0x01;  // reached by the mouse or by its owner only
constexpr uint8_t ElementAcceptsBlanks = 0x02; // a text field that takes blanks

struct DialogElement {
    uint8_t kind;
    uint8_t flags;
    uint16_t x, y, width, height; // the group's frame (radio and check groups)
    DialogElement* next;
    DialogElement* previous;
    Button* currentButton;
    RadioButton* selectedRadioButton;
    TextField* textField;
    CheckBox* currentCheckBox;
    ListBox* list;
};

// ---------------------------------------------------------------------------------------------
// Input: the mouse driver and the BIOS keyboard.

// Key codes: the character of a key, or 256 + its PC scan code for keys without one.
enum : uint16_t {
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyEsc = 27,
    KeySpace = 32,
    KeyShiftTab = 256 + 0x0F,
    KeyHome = 256 + 0x47,
    KeyUp = 256 + 0x48,
    KeyPageUp = 256 + 0x49,
    KeyLeft = 256 + 0x4B,
    KeyRight = 256 + 0x4D,
    KeyEnd = 256 + 0x4F,
    KeyDown = 256 + 0x50,
    KeyPageDown = 256 + 0x51,
    KeyInsert = 256 + 0x52,
    KeyDelete = 256 + 0x53,
};

extern uint8_t MousePresent; // set by initMouse; clear: mouse operations do nothing
extern uint16_t ButtonState; // bit 0 left button down (the only one used), bit 1 right
extern uint16_t MouseX;      // 0-639
extern uint16_t MouseY;      // 0-479
extern uint16_t KeyCode;     // the key of the last readKey; 0 = none

// Resets the driver and shows the pointer when there is one. Called once at start-up, after the
// switch to mode 12h; it also puts the toolkit's state at its start (no focus, overwrite mode,
// wait flag expired).
void initMouse();
void showMouse();
void hideMouse();
void pollMouse();
void readKey();
// Inclusive on all four sides, against the last polled position.
bool mouseIn(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
// Empties the keyboard buffer and returns once the left button is up.
void waitInputReleased();
// Then waits for a key or the left button.
void waitForInput();

// The toolkit times itself with the base's BIOS waits (timerWait, timerArm) and the wait flag
// they share with the floppy driver (TimerFlag): see base/base.h.

// ---------------------------------------------------------------------------------------------
// Controls.

// Toolkit state, shared by every dialog.
extern DialogElement* FocusedElement;
extern DialogElement* ActivatedElement; // set when the user activates a control
extern DialogElement* FocusFrom;        // the last focus change
extern DialogElement* FocusTo;
extern uint8_t InsertMode;    // 0 overwrite, 1 insert; the Insert key toggles it
extern uint8_t EscCount;      // Esc keys in a row
extern uint8_t QuitRequested; // the main loop's end flag; two Esc keys raise it
// A dialog's own settings of the state above: the focus where its ring begins (nothing is
// drawn; setFocus moves it visibly), the end flag raised or lowered, the Esc count.
void setFocusedElement(DialogElement* element);
void setQuitRequested(bool quit);
void setEscCount(uint8_t count);
// The directory browser's last search ended with a DOS error other than 0 and 18: the list
// shows the error symbol. Set by the browser.
extern uint8_t ListSearchFailed;
void setListSearchFailed(bool failed);

// Ring builders.
void linkElements(DialogElement* elements, int n);
void linkButtons(Button* buttons, int n);
void linkRadioButtons(RadioButton* buttons, int n); // also enables them all
void linkCheckBoxes(CheckBox* boxes, int n);        // also enables them all
void initTextField(TextField* field);

// Drawing and state operations; each hides the mouse pointer for its drawing.
enum : uint8_t { ButtonNormal = 0, ButtonPressed = 1, ButtonFocused = 3 };
void drawButton(Button* button, uint8_t state);
void moveButtonFocus(DialogElement* element, Button* from, Button* to);
void drawRadioButton(DialogElement* element, RadioButton* button, bool selected);
void selectRadioButton(DialogElement* element, RadioButton* old, RadioButton* selected);
void drawCheckBox(DialogElement* element, CheckBox* box);
void moveCheckMarker(DialogElement* element, CheckBox* old, CheckBox* current);
void drawTextField(TextField* field, bool withCursor);
void typeIntoTextField(TextField* field, uint8_t character);
// The editing keys of a text field: cursor left and right, Home, End, Backspace, Delete.
void editTextField(TextField* field, uint16_t key);
// A click at x in the field: moves cursor and column to the clicked column.
void clickTextField(TextField* field, uint16_t x);
void drawListRow(ListBox* list, bool highlighted);
void redrawList(ListBox* list);
// Scrolling by one row; byArrow: from the scroll arrows (the new row unhighlighted).
void scrollListDown(ListBox* list, bool byArrow);
void scrollListUp(ListBox* list, bool byArrow);
void moveListThumb(ListBox* list, double position);
void pageList(ListBox* list, uint8_t down);
// Paints the track and the thumb for the list's count of entries (the owner calls it when it
// fills the list).
void setUpListThumb(ListBox* list);
void setFocus(DialogElement* from, DialogElement* to);

// ---------------------------------------------------------------------------------------------
// The dialog event loop: one look at the mouse and the keyboard, applied to the focused ring.
void dialogStep();
