// The INI file: every setting that outlives the program, read straight into the controls that
// show it and written back from them.
#include "config/config.h"

#include "browse/browser.h"
#include "disk/formatdialog.h"
#include "ui/mainscreen.h"
#include "ui/settings.h"

#include <cstring>

uint8_t* const IniFieldName = SettingsIniField.text;
uint8_t* const LngFieldName = SettingsLngField.text;

enum IniKind : uint8_t {
    IniRadio,      // item value + 1 selected
    IniRadioFrom1, // item value selected
    IniDrive,
    IniCheck,
    IniTextEmptied, // an empty value empties the text
    IniTextKept,    // an empty value leaves the text as it is
    IniTextRequired,
    IniPath, // the browser's path, written with one trailing backslash
    IniCommand,
    IniSound,
    IniSpeed,
    IniPalette,
};

struct IniKey {
    uint8_t key;
    uint8_t kind;
    uint8_t highest; // radio and drive keys: the largest value; texts: the longest text
    DialogElement* group;
    RadioButton* items;
    uint8_t* variable; // drive codes and command entries
    CheckBox* box;
    uint8_t* text; // length-prefixed
};

// Texts the reader takes are cut to what their field can hold, so that a field is never
// longer than its own maximum.
static const IniKey IniKeys[] = {
    {1, IniRadio, 1, &LayoutGroup, LayoutButtons, nullptr, nullptr, nullptr},
    {2, IniDrive, 2, nullptr, nullptr, &SourceDrive, nullptr, nullptr},
    // An empty value for a file name or the filter leaves what is there; the next line's key
    // is not taken for the value, or the program's own saves could not be read again.
    {3, IniTextKept, 150, nullptr, nullptr, nullptr, nullptr, SourceNameField.text},
    {11, IniRadio, 5, &TargetFormatGroup, TargetFormatButtons, nullptr, nullptr, nullptr},
    {12, IniDrive, 2, nullptr, nullptr, &TargetDrive, nullptr, nullptr},
    {13, IniTextKept, 150, nullptr, nullptr, nullptr, nullptr, TargetNameField.text},
    {21, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[0], nullptr},
    {22, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[1], nullptr},
    {23, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[2], nullptr},
    {24, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[3], nullptr},
    {25, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[4], nullptr},
    {26, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[5], nullptr},
    {27, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[6], nullptr},
    {28, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[7], nullptr},
    {29, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[8], nullptr},
    {30, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[9], nullptr},
    {31, IniCheck, 1, nullptr, nullptr, nullptr, &OptionBoxes[10], nullptr},
    {41, IniRadio, 4, &BrowserSortGroup, BrowserSortButtons, nullptr, nullptr, nullptr},
    {43, IniRadio, 1, &BrowserDirectionGroup, BrowserDirectionButtons, nullptr, nullptr, nullptr},
    {45, IniTextKept, 150, nullptr, nullptr, nullptr, nullptr, BrowserFilterField.text},
    {50, IniPath, 79, nullptr, nullptr, nullptr, nullptr, BrowserPath},
    {55, IniTextEmptied, 79, nullptr, nullptr, nullptr, nullptr, CommandSlots[0]},
    {56, IniTextEmptied, 79, nullptr, nullptr, nullptr, nullptr, CommandSlots[1]},
    {57, IniTextEmptied, 79, nullptr, nullptr, nullptr, nullptr, CommandSlots[2]},
    {58, IniTextEmptied, 79, nullptr, nullptr, nullptr, nullptr, CommandSlots[3]},
    {59, IniTextEmptied, 79, nullptr, nullptr, nullptr, nullptr, CommandSlots[4]},
    {71, IniDrive, 1, nullptr, nullptr, &FormatDrive, nullptr, nullptr},
    {73, IniRadioFrom1, 5, &FormatFormatGroup, FormatFormatButtons, nullptr, nullptr, nullptr},
    {75, IniRadio, 1, &FormatLayoutGroup, FormatLayoutButtons, nullptr, nullptr, nullptr},
    {77, IniRadio, 3, &FormatModeGroup, FormatModeButtons, nullptr, nullptr, nullptr},
    {80, IniTextKept, 22, nullptr, nullptr, nullptr, nullptr, FormatLabelField.text},
    {82, IniTextRequired, 10, nullptr, nullptr, nullptr, nullptr, FormatSerialField.text},
    {84, IniCommand, 0, nullptr, nullptr, &PostFormatSlot, nullptr, nullptr},
    {86, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[0], nullptr},
    {87, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[1], nullptr},
    {88, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[2], nullptr},
    {89, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[3], nullptr},
    {90, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[4], nullptr},
    {91, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[5], nullptr},
    {92, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[6], nullptr},
    {93, IniCheck, 1, nullptr, nullptr, nullptr, &FormatOptionBoxes[7], nullptr},
    {101, IniTextKept, 80, nullptr, nullptr, nullptr, nullptr, DescriptionTemplate},
    {111, IniCommand, 0, nullptr, nullptr, &PostCopySlot, nullptr, nullptr},
    {121, IniSound, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {131, IniSpeed, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {141, IniPalette, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static const IniKey* findIniKey(int16_t key) {
    for (const IniKey& k : IniKeys)
        if (k.key == key) return &k;
    return nullptr;
}

static void storeText(uint8_t* text, const uint8_t* from, uint8_t longest) {
    uint8_t n = from[0] > longest ? longest : from[0];
    memmove(text + 1, from + 1, n);
    text[0] = n;
}

// The value of a text key. A number on the statement's own line is a text that happens to be
// made of digits (a label "2024", a serial "12345678"); a token on a later line, an equals sign
// or the end means the value was left empty.
static bool valueIsText() {
    return TokenKind == TokenIsText || (TokenKind == TokenIsNumber && !TokenOnNewLine);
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
            if (SoundOn < 2) SoundOn = uint8_t(v);
            break;
        case IniSpeed:
            if (DiskSpeed == 3) {
                if (v == 1) DiskSpeed = 4;
                if (v == 2) DiskSpeed = 2;
            }
            break;
        case IniPalette: PaletteOption = uint16_t(v); break;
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
    case IniSound: putNumber(s, SoundOn); break;
    case IniSpeed: putNumber(s, DiskSpeed >= 3 ? DiskSpeed - 3u : 2u); break;
    case IniPalette: putNumber(s, PaletteOption); break;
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
    memcpy(IniFieldName, IniFileName, sizeof IniFileName);
    memcpy(LngFieldName, LngFileName, sizeof LngFileName);
}
