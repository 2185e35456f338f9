// Keys of a US keyboard as the PC's BIOS reports them: the scan code of the key and the code page
// 437 character it gives (0 for keys without one), for the window's keys, the robot's key names
// and the characters it types.
#include "host/host.h"

#include <cctype>
#include <cstring>

namespace {

// The main block: scan code, the character unshifted and with Shift.
struct MainKey {
    uint8_t scan;
    char plain, shifted;
};
const MainKey MainKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

const MainKey* mainKeyOfScan(uint8_t scan) {
    for (const MainKey& k : MainKeys)
        if (k.scan == scan) return &k;
    return nullptr;
}

// Keys without a character, by name.
struct NamedKey {
    const char* name;
    uint8_t scan;
    uint8_t character;
};
const NamedKey NamedKeys[] = {
    {"Esc", 0x01, 27},    {"Backspace", 0x0E, 8}, {"Tab", 0x0F, 9},      {"Enter", 0x1C, 13},
    {"Space", 0x39, ' '}, {"F1", 0x3B, 0},        {"F2", 0x3C, 0},       {"F3", 0x3D, 0},
    {"F4", 0x3E, 0},      {"F5", 0x3F, 0},        {"F6", 0x40, 0},       {"F7", 0x41, 0},
    {"F8", 0x42, 0},      {"F9", 0x43, 0},        {"F10", 0x44, 0},      {"Home", 0x47, 0},
    {"Up", 0x48, 0},      {"PageUp", 0x49, 0},    {"Left", 0x4B, 0},     {"Right", 0x4D, 0},
    {"End", 0x4F, 0},     {"Down", 0x50, 0},      {"PageDown", 0x51, 0}, {"Insert", 0x52, 0},
    {"Delete", 0x53, 0},
};

bool sameName(const std::string& a, const char* b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

} // namespace

bool pcKeyOfCharacter(uint8_t character, PcKey& key) {
    if (character == '\r' || character == '\n') {
        key = {0x1C, 13};
        return true;
    }
    if (character == '\t') {
        key = {0x0F, 9};
        return true;
    }
    for (const MainKey& k : MainKeys)
        if (uint8_t(k.plain) == character || uint8_t(k.shifted) == character) {
            key = {k.scan, character};
            return true;
        }
    // Characters beyond the keys (code page 437's upper half) come as the BIOS gives a character
    // typed on the numeric pad with Alt held: no scan code.
    if (character >= 0x80) {
        key = {0, character};
        return true;
    }
    return false;
}

bool pcKeyOfName(const std::string& name, PcKey& key) {
    std::string rest = name;
    bool shift = false, alt = false, ctrl = false;
    for (;;) {
        size_t plus = rest.find('+');
        if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) break;
        std::string modifier = rest.substr(0, plus);
        if (sameName(modifier, "Shift"))
            shift = true;
        else if (sameName(modifier, "Alt"))
            alt = true;
        else if (sameName(modifier, "Ctrl"))
            ctrl = true;
        else
            return false;
        rest = rest.substr(plus + 1);
    }
    if (int(shift) + int(alt) + int(ctrl) > 1) return false;
    const NamedKey* named = nullptr;
    for (const NamedKey& k : NamedKeys)
        if (sameName(rest, k.name)) named = &k;
    if (named) {
        uint8_t scan = named->scan;
        if (!shift && !alt && !ctrl) {
            key = {scan, named->character};
            return true;
        }
        if (shift && scan == 0x0F) { // Shift+Tab: the back-tab, no character
            key = {0x0F, 0};
            return true;
        }
        if (scan >= 0x3B && scan <= 0x44) { // F1-F10 with Shift 54h-5Dh, Ctrl 5Eh-67h, Alt 68h-71h
            uint8_t base = shift ? 0x54 : ctrl ? 0x5E : 0x68;
            key = {uint8_t(base + scan - 0x3B), 0};
            return true;
        }
        return false;
    }
    if (rest.size() != 1) return false;
    uint8_t c = uint8_t(rest[0]);
    const MainKey* main = nullptr;
    for (const MainKey& k : MainKeys)
        if (uint8_t(k.plain) == uint8_t(tolower(c)) || uint8_t(k.shifted) == c) main = &k;
    if (!main) return false;
    if (alt) {
        if (isalpha(c)) {
            key = {main->scan, 0};
            return true;
        }
        if (isdigit(c)) { // Alt+1 .. Alt+0: 78h-81h
            key = {uint8_t(0x78 + main->scan - 0x02), 0};
            return true;
        }
        return false;
    }
    if (ctrl) {
        if (!isalpha(c)) return false;
        key = {main->scan, uint8_t(tolower(c) - 'a' + 1)};
        return true;
    }
    if (shift) {
        key = {main->scan, uint8_t(main->shifted)};
        return true;
    }
    key = {main->scan, c};
    return true;
}

bool pcKeyOfScan(uint8_t scan, bool shift, bool ctrl, bool alt, PcKey& key) {
    if (const MainKey* k = mainKeyOfScan(scan)) {
        bool letter = isalpha((unsigned char)k->plain);
        if (alt) {
            if (letter)
                key = {scan, 0};
            else if (scan >= 0x02 && scan <= 0x0B)
                key = {uint8_t(0x78 + scan - 0x02), 0};
            else
                return false;
            return true;
        }
        if (ctrl) {
            if (!letter) return false;
            key = {scan, uint8_t(k->plain - 'a' + 1)};
            return true;
        }
        key = {scan, uint8_t(shift ? k->shifted : k->plain)};
        return true;
    }
    for (const NamedKey& n : NamedKeys) {
        if (n.scan != scan || n.scan == 0x39) continue;
        std::string name = std::string(shift  ? "Shift+"
                                       : ctrl ? "Ctrl+"
                                       : alt  ? "Alt+"
                                              : "") +
                           n.name;
        if (pcKeyOfName(name, key)) return true;
        return pcKeyOfName(n.name, key); // the modifier means nothing to this key
    }
    return false;
}
