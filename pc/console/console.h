// The console: the VGA, the mouse driver, the BIOS keyboard and the code page of the ROM font,
// as the host, the robot and the tests see them.
#pragma once

#include "pc/core/core.h"

#include <cstdint>
#include <string>

// The VGA as the host, the robot and the tests see it.


// The screen as it shows now, 640 x 480 pixels as 0xAARRGGBB: mode 12h through the attribute
// palette and the DAC, text mode 3 drawn with the ROM font, black while display refresh is off.
void vgaRender(uint32_t* argb);
// The colour index (0-15, after the attribute palette) of every pixel of mode 12h, row by row,
// for reading text back; in text mode 3 each cell's attribute colours, the 400 lines of text
// drawn with the ROM font and the border below them. False in any other mode.
bool vgaIndices(uint8_t* indices);
// The current BIOS video mode (03h or 12h).
uint8_t vgaMode();
// The 8 x 16 ROM font, 256 characters of 16 rows (code page 437).
const uint8_t* vgaFont();

// Power-on: the ROM font from the installed font file (copied into the ROM area), the ports,
// video memory, INT 10h and the retrace clock; the screen starts in text mode 3. A missing font
// is a machine error.
void vgaPowerOn();
// The font file read at power-on (a PCF, gzip'd or not); null: the installed Terminus font of
// code page 437, 8 x 16, bold where present.
extern const char* VgaFontFile;
// Writes into video memory so far (the mouse driver's check that drawing hid the pointer).
uint64_t vgaMemoryWrites();
// Called with the plane offset of every write into video memory (the mouse driver's record of
// writes made while its pointer is shown); null: nobody watches.
extern void (*VgaWriteWatch)(uint16_t offset);
// Where INT 10h AX=1130h BH=06h points: the ROM font's copy in the ROM area.
constexpr uint16_t VgaFontSegment = 0xF000;
constexpr uint16_t VgaFontOffset = 0xC000;

// =============================================================================================
// The mouse driver (INT 33h functions 0-3 with the hide count) as the host and the tests see it:
// the window moves the mouse and presses its buttons here, reads where to draw the pointer, and
// the tests read the record of screen writes made while the pointer was shown.


// Power-on: installs INT 33h when Machine.mousePresent is set; without a driver the vector
// stays the BIOS's empty one, so a reset leaves AX = 0.
void mousePowerOn();

// The host's mouse: a position in screen pixels (clamped to the driver's range, 0-639 x 0-479
// in mode 12h) and the buttons (bit 0 left, bit 1 right). Ignored without a driver.
void mouseMoveTo(int x, int y);
void mouseSetButtons(uint16_t buttons);
// How often the program has read the buttons (function 3) since power-on.
uint64_t mouseButtonReads();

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

// =============================================================================================
// The keyboard as the host feeds it: a key press goes into the BIOS buffer at 0040:001E.


// A key press with its PC scan code and its character (0 for keys without one). Returns false
// when the BIOS buffer is full (the key is lost, as on a PC, with a beep the BIOS would give).
bool keyboardPress(uint8_t scanCode, uint8_t character);
// Keys waiting in the BIOS buffer.
int keyboardPending();

// =============================================================================================
// Code page 437, the characters of the ROM font, and Unicode.


// The Unicode character a code page 437 byte shows (the graphics of 01h-1Fh and 7Fh included).
uint32_t cp437ToUnicode(uint8_t character);
// The code page 437 byte for a Unicode character; false when the code page has none.
bool cp437FromUnicode(uint32_t code, uint8_t& character);
// A Unicode character of the code page (below U+10000) appended to out in UTF-8.
void appendUtf8(std::string& out, uint32_t code);

// Power-on of the keyboard's BIOS part: the buffer at 0040:001E and INT 16h.
void keyboardPowerOn();
