// Length-prefixed texts, the one set of helpers every folder uses for them.
#include "base/base.h"

#include <cstring>

uint8_t upperCase(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
}

void copyCut(uint8_t* to, const uint8_t* from, int maximum) {
    int n = from[0] > maximum ? maximum : from[0];
    if (n < 0) n = 0;
    memmove(to + 1, from + 1, size_t(n));
    to[0] = uint8_t(n);
}

void appendText(uint8_t* to, const uint8_t* text, int maximum) {
    for (int i = 1; i <= text[0] && to[0] < maximum; i++)
        to[1 + to[0]++] = text[i];
}

void appendText(uint8_t* to, const char* text, int maximum) {
    for (size_t i = 0; text[i] && to[0] < maximum; i++)
        to[1 + to[0]++] = uint8_t(text[i]);
}

void appendNumber(uint8_t* to, uint32_t value, int maximum) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && to[0] < maximum)
        to[1 + to[0]++] = uint8_t(digits[--n]);
}
