// The five kinds of control and the ring of dialog elements. Every screen lays its records out
// statically; the language-file reader stores caption pointers straight into them, the INI file
// reader sets their states. Captions point at length-prefixed strings (a length byte, then the
// characters), wherever they live: the language file's text pool or the program's own texts.
#pragma once

#include <cstdint>

typedef const uint8_t* Caption;

struct Button {
    uint16_t x, y, width, height; // face of the button, screen coordinates
    uint8_t style;                // 0: images 14/15 (80 x 25), 1: 25/26 (128 x 28), 2: 27/28 (128 x 48)
    uint8_t command;              // what the owner reads when the button is activated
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
constexpr uint8_t ElementSkippedByTab = 0x01;   // reached by the mouse or by its owner only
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
