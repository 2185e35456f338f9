// The VGA as the host, the robot and the tests see it.
#pragma once

#include <cstdint>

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
