// The INI file: every setting that outlives the program, read straight into the controls that
// show it and written back from them.
#include "config/config.h"

#include "ui/controls.h"

#include <cstring>

uint8_t* IniFieldName = nullptr;
uint8_t* LngFieldName = nullptr;

const IniKey* IniKeys = nullptr;
uint16_t IniKeyCount = 0;

static const IniKey* findIniKey(int16_t key) {
    for (uint16_t i = 0; i < IniKeyCount; i++)
        if (IniKeys[i].key == key) return &IniKeys[i];
    return nullptr;
}

static void storeText(uint8_t* text, const uint8_t* from, uint8_t longest) {
    uint8_t n = from[0] > longest ? longest : from[0];
    // cut inside the text, it ends without the blanks a read drops, so that it saves as it reads
    while (n > 0 && (from[n] == ' ' || from[n] == 0x09 || from[n] == 0x1A))
        n--;
    memmove(text + 1, from + 1, n);
    text[0] = n;
}

// The value of a text key. A number on the statement's own line is a text that happens to be
// made of digits (a label "2024", a serial "12345678"); a token on a later line, an equals sign
// or the end means the value was left empty.
static bool valueIsText() {
    return (TokenKind == TokenIsText || TokenKind == TokenIsNumber) && !TokenOnNewLine;
}

void readIniStatement() {
    if (TokenKind != TokenIsNumber) {
        nextToken();
        return;
    }
    const IniKey* k = findIniKey(TokenNumber);
    nextToken();
    if (TokenKind != TokenIsEquals) {
        configSyntaxError();
        return;
    }
    nextToken();
    int v = TokenKind == TokenIsNumber ? TokenNumber : 0;
    bool consumed = true;
    if (k) {
        switch (k->kind) {
        case IniRadio:
        case IniRadioFrom1: {
            int item = k->kind == IniRadio ? v : v - 1;
            int lowest = k->kind == IniRadio ? 0 : 1;
            if (v < lowest || v > k->highest) {
                configSyntaxError();
                return;
            }
            k->group->selectedRadioButton = &k->items[item];
            break;
        }
        case IniDrive:
            if (v < 0 || v > k->highest) {
                configSyntaxError();
                return;
            }
            *k->variable = uint8_t(v);
            break;
        case IniCheck:
            if (TokenKind != TokenIsNumber || v < 0 || v > 1) {
                configSyntaxError();
                return;
            }
            k->box->checked = uint8_t(v);
            break;
        case IniTextEmptied:
        case IniTextKept:
        case IniPath:
        case IniTextRequired:
            if (valueIsText()) {
                storeText(k->text, TokenText, k->highest);
            } else if (k->kind == IniTextRequired) {
                configSyntaxError();
                return;
            } else {
                if (k->kind == IniTextEmptied) k->text[0] = 0;
                consumed = false; // the key of the next statement
            }
            break;
        case IniCommand:
            if (v < 55 || v > 59) {
                configSyntaxError();
                return;
            }
            *k->variable = uint8_t(v - 54);
            break;
        case IniSound:
            if (*k->variable < 2) *k->variable = uint8_t(v);
            break;
        case IniSpeed:
            if (*k->variable == 3) {
                if (v == 1) *k->variable = 4;
                if (v == 2) *k->variable = 2;
            }
            break;
        case IniNumber: *k->number = uint16_t(v); break;
        }
    }
    if (consumed) nextToken();
}

static void putNumber(uint8_t* s, unsigned v) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    s[0] = uint8_t(n);
    for (int i = 0; i < n; i++)
        s[1 + i] = uint8_t(digits[n - 1 - i]);
}

// A text as the file can hold it: at most 79 characters, and nothing from a character on that
// would end the value when the file is read again.
static void putText(uint8_t* s, const uint8_t* text) {
    int n = 0;
    while (n < text[0] && n < 79) {
        uint8_t c = text[1 + n];
        if (c == 0x0D || c == 0x0A || c == '=' || c == ';') break;
        s[1 + n] = c;
        n++;
    }
    while (n > 0 && (s[n] == ' ' || s[n] == 0x09 || s[n] == 0x1A)) // a read drops them
        n--;
    s[0] = uint8_t(n);
}

static unsigned selectedItem(const IniKey& k) {
    unsigned lowest = k.kind == IniRadio ? 0 : 1;
    const RadioButton* r = k.group->selectedRadioButton;
    if (r < k.items || r > k.items + (k.highest - lowest)) return lowest; // none selected
    return unsigned(r - k.items) + lowest;
}

void writeIniStatement() {
    if (TokenKind != TokenIsNumber) {
        nextToken();
        return;
    }
    const IniKey* k = findIniKey(TokenNumber);
    nextToken();
    if (TokenKind != TokenIsEquals) {
        configSyntaxError();
        return;
    }
    if (!k) {
        nextToken(); // the value stays as it is
        nextToken();
        return;
    }
    uint8_t s[256];
    switch (k->kind) {
    case IniRadio:
    case IniRadioFrom1: putNumber(s, selectedItem(*k)); break;
    case IniDrive: putNumber(s, *k->variable); break;
    case IniCheck: putNumber(s, k->box->checked ? 1 : 0); break;
    case IniTextEmptied:
    case IniTextKept:
    case IniTextRequired: putText(s, k->text); break;
    case IniPath: {
        uint8_t path[81];
        memcpy(path, k->text, 80);
        while (path[0] > 0 && path[path[0]] == '\\')
            path[0]--;
        path[++path[0]] = '\\';
        putText(s, path);
        break;
    }
    case IniCommand: putNumber(s, unsigned(*k->variable) + 54); break;
    case IniSound: putNumber(s, *k->variable); break;
    case IniSpeed: putNumber(s, *k->variable >= 3 ? *k->variable - 3u : 2u); break;
    case IniNumber: putNumber(s, *k->number); break;
    }
    replaceValue(s);
    if (ConfigStatus == ConfigOk) nextToken();
}

uint8_t loadIniFile() {
    return loadConfigFile(IniFileName, readIniStatement);
}

uint8_t saveIniFile() {
    return saveConfigFile(IniFieldName, IniFileName, writeIniStatement);
}

void copyFileNamesToFields() {
    if (IniFieldName) memcpy(IniFieldName, IniFileName, sizeof IniFileName);
    if (LngFieldName) memcpy(LngFieldName, LngFileName, sizeof LngFileName);
}
