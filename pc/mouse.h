// The mouse driver (INT 33h functions 0-3 with the hide count) as the host and the tests see it:
// the window moves the mouse and presses its buttons here, reads where to draw the pointer, and
// the tests read the record of screen writes made while the pointer was shown.
#pragma once

#include <cstdint>

// Power-on: installs INT 33h when Machine.mousePresent is set; without a driver the vector
// stays the BIOS's empty one, so a reset leaves AX = 0.
void mousePowerOn();

// The host's mouse: a position in screen pixels (clamped to the driver's range, 0-639 x 0-479
// in mode 12h) and the buttons (bit 0 left, bit 1 right). Ignored without a driver.
void mouseMoveTo(int x, int y);
void mouseSetButtons(uint16_t buttons);

// Where the window draws the pointer: true while the driver shows it (hide count 0).
bool mousePointerShown();
uint16_t mousePointerX();
uint16_t mousePointerY();
// The driver's hide count: 1 after a reset, 0 while shown.
int mouseHideCount();

// Every write to screen memory made while the pointer was shown: the first few in detail, and
// how many there were in all. A program that hides the pointer around all its drawing leaves
// this empty.
struct MouseShownWrite {
    uint16_t offset; // in the planes at A000h
    uint64_t time;   // ns on the machine's clock
};
constexpr int MouseShownWriteDetail = 64;
uint64_t mouseShownWriteCount();
const MouseShownWrite& mouseShownWrite(int index); // index < min(count, MouseShownWriteDetail)
void mouseClearShownWrites();
