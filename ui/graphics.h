// Graphics: drawing on the VGA in mode 12h through its registers, and the picture data file
// (palette, background picture, image sheet). No operation clips; no operation hides the mouse
// pointer: every caller brackets its drawing with hideMouse and showMouse.
#pragma once

#include "base/base.h"

#include <cstdint>

// --- drawing primitives ---------------------------------------------------------------------
// Coordinates are pixels, x 0-639, y 0-479; a "column" is a byte column, x / 8. Colours are
// indices 0-15. Texts are length-prefixed (a length byte, then the characters).

void resetGraphicsState();
void putPixel(uint16_t x, uint16_t y, uint8_t colour);
// Pixels x1 <= x < x2, y1 <= y < y2.
void fillRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour);
// A border of the given thickness inside the rectangle.
void drawFrame(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour,
               uint16_t thickness);
// Background 0-16: the text cells are filled with it first; above 16: only the strokes.
void drawText(uint16_t x, uint16_t y, uint8_t foreground, uint8_t background, const uint8_t* text);
uint16_t centeredTextX(uint16_t left, uint16_t length, uint16_t width);
void drawImage(uint8_t image, uint8_t column, uint16_t y);
// Screen offsets are y * 80 + column; width in bytes.
void copyBlock(uint16_t source, uint16_t destination, uint16_t width, uint16_t rows);
// The buffer is a segment of its own (offset 0) holding 4 * rows * 2 * ((width + 1) / 2) bytes.
void saveRect(uint16_t bufferSegment, uint8_t column, uint16_t y, uint16_t width, uint16_t rows);
void restoreRect(uint16_t bufferSegment, uint8_t column, uint16_t y, uint16_t width, uint16_t rows);
void waitVerticalRetrace();
// 1: the picture off (contents kept); 0: on.
void setDisplayRefresh(uint8_t off);
void loadRomFont();
// 16 RGB triples of 8-bit components.
void setPalette(const uint8_t* palette);

// The graphics' own place in the program's data segment is GraphicsScratchRegion (base/base.h):
// the DAC table and the palette registers that setPalette hands to the BIOS.

// The ROM font's far address, as loadRomFont found it.
extern FarPtr RomFont;
// The palette option (INI key 141): non-zero gives colours 5 and 6 full red.
extern uint16_t PaletteOption;

// --- the image sheet ------------------------------------------------------------------------

struct ImageRecord {
    uint16_t offset; // top-left corner in the sheet: row * 320 + byte column
    uint16_t rows;
    uint8_t block; // the sheet block it starts in; 0 = the first
    uint8_t width; // bytes
};
constexpr int ImageCount = 38;
// Indexed by image number, 1-38 (entry 0 and image 9 are no images). Image 1 is the track
// counter digit: its offset is set to DigitImageOffset + 2 * digit before each use.
extern ImageRecord ImageTable[ImageCount + 1];
constexpr uint16_t DigitImageOffset = 0x3D78;
// Image 1 showing the decimal digit (0-9) at the byte column and row.
void drawDigit(uint8_t digit, uint8_t column, uint16_t y);

// --- the picture data file ------------------------------------------------------------------

// Sheet rows 0-202 lie in the first block, 203-239 in the second.
constexpr uint16_t SheetHeadUsedBytes = 64960;
constexpr uint16_t SheetTailUsedBytes = 11840;
constexpr uint16_t SheetRowBytes = 320;
constexpr uint16_t DataFileBufferBytes = 40000;
constexpr uint16_t BackgroundEnd = 33484; // where the sheet's stream starts in the file

// Where the blocks lie in the program's memory block, as segments (offset 0): set by the
// memory block's set-up before loadDataFile runs. The read buffer is CylinderBufferB.
extern uint16_t SheetHeadSegment;
extern uint16_t SheetTailSegment;
extern uint16_t DataFileBufferSegment;
// The program's directory (length-prefixed, ending in a backslash) where floxberg.dat lies.
extern const uint8_t* DataFileDirectory;
// Called before the program ends for a missing data file: gives back the memory block and
// extended memory and restores the video mode of start-up. Set by start-up.
extern void (*ReleaseBeforeDataFileExit)();
// Start-up's settings of the four above.
void setDataFileSegments(uint16_t sheetHead, uint16_t sheetTail, uint16_t buffer);
void connectDataFile(const uint8_t* directory, void (*releaseBeforeExit)());

// Reads floxberg.dat: mode 12h with its palette, the background on the screen (display refresh
// left off), the image sheet in its blocks. A missing file ends the program.
void loadDataFile();
// The two decoding steps of the loader, over the read buffer holding bytesRead bytes: the
// background (from offset 48) onto the screen in blocks of 203 rows, and the image sheet (from
// offset 0) into its two blocks.
void decodeBackground(uint16_t bytesRead);
void decodeImageSheet(uint16_t bytesRead);
