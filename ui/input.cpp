// The mouse and the keyboard: a thin layer over INT 33h and INT 16h, and the two loops with
// which the dialogs wait for the user.
#include "base/base.h"
#include "ui/controls.h"

uint8_t MousePresent = 0;
uint16_t ButtonState = 0;
uint16_t MouseX = 0;
uint16_t MouseY = 0;
uint16_t KeyCode = 0;

static void mouseCall(uint16_t function, Regs& r) {
    r.ax = function;
    pcInt(0x33, r);
}

void initMouse() {
    Regs r{};
    mouseCall(0x0000, r);
    MousePresent = r.ax != 0;
    // The toolkit starts from nothing: no dialog, overwrite mode, no click window open.
    FocusedElement = ActivatedElement = FocusFrom = FocusTo = nullptr;
    InsertMode = 0;
    EscCount = 0;
    KeyCode = 0;
    ButtonState = 0;
    TimerFlag() = 0x80;
    showMouse();
}

void showMouse() {
    if (!MousePresent) return;
    Regs r{};
    mouseCall(0x0001, r);
}

void hideMouse() {
    if (!MousePresent) return;
    Regs r{};
    mouseCall(0x0002, r);
}

void pollMouse() {
    ButtonState = 0;
    if (!MousePresent) return;
    Regs r{};
    mouseCall(0x0003, r);
    ButtonState = r.bx;
    MouseX = r.cx;
    MouseY = r.dx;
}

void readKey() {
    KeyCode = 0;
    Regs r{};
    r.ah = 0x01;
    pcInt(0x16, r);
    if (r.zero) return;
    r = Regs{};
    r.ah = 0x00;
    pcInt(0x16, r);
    KeyCode = r.al != 0 ? r.al : uint16_t(256 + r.ah);
}

bool mouseIn(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    return x1 <= MouseX && MouseX <= x2 && y1 <= MouseY && MouseY <= y2;
}

void waitInputReleased() {
    do {
        pcPoll();
        pollMouse();
        readKey();
    } while (KeyCode != 0 || (ButtonState & 1));
}

void waitForInput() {
    waitInputReleased();
    do {
        pcPoll();
        pollMouse();
        readKey();
    } while (KeyCode == 0 && !(ButtonState & 1));
}
