// The keyboard as the host feeds it: a key press goes into the BIOS buffer at 0040:001E.
#pragma once

#include <cstdint>

// A key press with its PC scan code and its character (0 for keys without one). Returns false
// when the BIOS buffer is full (the key is lost, as on a PC, with a beep the BIOS would give).
bool keyboardPress(uint8_t scanCode, uint8_t character);
// Keys waiting in the BIOS buffer.
int keyboardPending();
