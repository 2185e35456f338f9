// Until the BIOS keyboard is in: the least of keyboardPress that the autoloader needs. Weak, so
// that the real one takes its place the moment it is linked; this file goes once it is.
#include "pc/keyboard.h"

static int StandinKeys = 0;
__attribute__((weak)) bool keyboardPress(uint8_t, uint8_t) {
    StandinKeys++;
    return true;
}
__attribute__((weak)) int keyboardPending() { return StandinKeys; }
