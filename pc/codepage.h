// Code page 437, the characters of the ROM font, and Unicode.
#pragma once

#include <cstdint>

// The Unicode character a code page 437 byte shows (the graphics of 01h-1Fh and 7Fh included).
uint32_t cp437ToUnicode(uint8_t character);
// The code page 437 byte for a Unicode character; false when the code page has none.
bool cp437FromUnicode(uint32_t code, uint8_t& character);
