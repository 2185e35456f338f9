// The VGA as the host, the robot and the tests see it.
#pragma once

#include <cstdint>

// The screen as it shows now, 640 x 480 pixels as 0xAARRGGBB: mode 12h through the attribute
// palette and the DAC, text mode 3 drawn with the ROM font, black while display refresh is off.
void vgaRender(uint32_t* argb);
// The colour index (0-15, after the attribute palette) of every pixel of mode 12h, row by row,
// for reading text back; false when the screen is not in mode 12h.
bool vgaIndices(uint8_t* indices);
// The current BIOS video mode (03h or 12h).
uint8_t vgaMode();
// The 8 x 16 ROM font, 256 characters of 16 rows (code page 437).
const uint8_t* vgaFont();
