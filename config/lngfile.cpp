// The LNG file: every text of the interface in a pool of slots, one per statement, with the
// message table and the controls' captions pointing into it.
#include "config/config.h"

#include "browse/browser.h"
#include "disk/formatdialog.h"
#include "store/store.h"
#include "ui/mainscreen.h"

#include "pc/pc.h"

#include <cstring>

Caption MessageTable[MessageCount + 1] = {};
uint16_t TextPoolNext = 0;

static const uint8_t EmptyText[1] = {0};
static const uint8_t IniNotFound[] = "\x13INI-File not found.";
static const uint8_t LngNotFound[] = "\x13LNG-File not found.";
static const uint8_t IniCorrupt[] = "\x11INI-File corrupt.";
static const uint8_t LngCorrupt[] = "\x11LNG-File corrupt.";

void setBuiltInMessages() {
    MessageTable[66] = IniNotFound;
    MessageTable[67] = LngNotFound;
    MessageTable[68] = IniCorrupt;
    MessageTable[69] = LngCorrupt;
}

Caption messageText(int n) {
    if (n < 1 || n > MessageCount || !MessageTable[n]) return EmptyText;
    return MessageTable[n];
}

// Where a key's text goes: message entries, or the caption of item i of a control array.
typedef Caption* (*CaptionSlot)(int item);

template <auto& Controls> Caption* captionOf(int item) {
    return &Controls[item].caption;
}

struct LngRange {
    uint16_t first, last;
    uint8_t maxLength;
    uint8_t message;     // first message of the range; 0 for captions
    CaptionSlot caption; // for captions
    CaptionSlot also;    // a second control that shows the same text
};

static const LngRange LngKeys[] = {
    {1, 1, 26, 1, nullptr, nullptr},
    {10, 10, 8, 3, nullptr, nullptr},
    {12, 13, 15, 0, captionOf<LayoutButtons>, nullptr},
    {20, 20, 8, 4, nullptr, nullptr},
    {22, 24, 15, 0, captionOf<SourceDriveButtons>, nullptr},
    {31, 31, 26, 2, nullptr, nullptr},
    {40, 40, 8, 5, nullptr, nullptr},
    {42, 47, 15, 0, captionOf<TargetFormatButtons>, nullptr}, // 43-47 also the format dialog's
    {50, 50, 8, 6, nullptr, nullptr},
    {52, 54, 15, 0, captionOf<TargetDriveButtons>, nullptr}, // 52-53 also the format dialog's
    {61, 66, 14, 0, captionOf<MainMenuButtons>, nullptr},
    {81, 91, 17, 0, captionOf<OptionBoxes>, nullptr},
    {101, 101, 26, 57, nullptr, nullptr},
    {110, 110, 24, 51, nullptr, nullptr},
    {111, 111, 24, 52, nullptr, nullptr},
    {120, 120, 8, 55, nullptr, nullptr},
    {122, 123, 15, 0, captionOf<FormatLayoutButtons>, nullptr},
    {130, 130, 8, 56, nullptr, nullptr},
    {132, 135, 15, 0, captionOf<FormatModeButtons>, nullptr},
    {140, 141, 14, 0, captionOf<FormatButtons>, nullptr},
    {143, 143, 8, 53, nullptr, nullptr},
    {145, 145, 8, 54, nullptr, nullptr},
    {150, 157, 17, 0, captionOf<FormatOptionBoxes>, nullptr},
    {171, 173, 8, 10, nullptr, nullptr},
    {180, 180, 10, 9, nullptr, nullptr},
    {190, 190, 12, 8, nullptr, nullptr},
    {200, 204, 8, 0, captionOf<BrowserCommandButtons>, nullptr},
    {210, 210, 12, 7, nullptr, nullptr},
    {212, 216, 8, 0, captionOf<BrowserSortButtons>, nullptr},
    {220, 221, 8, 0, captionOf<BrowserDirectionButtons>, nullptr},
    {230, 233, 8, 0, captionOf<BrowserActionButtons>, nullptr},
    {251, 254, 8, 17, nullptr, nullptr},
    {255, 256, 8, 58, nullptr, nullptr},
    {260, 260, 38, 60, nullptr, nullptr},
    {261, 262, 34, 61, nullptr, nullptr},
    {270, 270, 38, 63, nullptr, nullptr},
    {271, 271, 34, 64, nullptr, nullptr},
    {272, 272, 16, 65, nullptr, nullptr},
    {280, 280, 12, 75, nullptr, nullptr},
    {301, 301, 8, 14, nullptr, nullptr},
    {302, 302, 8, 13, nullptr, nullptr},
    {303, 303, 8, 15, nullptr, nullptr},
    {310, 316, 38, 21, nullptr, nullptr},
    {317, 320, 38, 71, nullptr, nullptr},
    {341, 351, 38, 39, nullptr, nullptr},
    {360, 370, 38, 28, nullptr, nullptr},
    {371, 375, 38, 66, nullptr, nullptr},
};

// The pointers of one key: the main one and, for the texts two screens share, the second.
struct LngSlot {
    uint8_t maxLength;
    Caption* main;
    Caption* also;
};

static bool findLngKey(int16_t key, LngSlot& slot) {
    for (const LngRange& r : LngKeys) {
        if (key < r.first || key > r.last) continue;
        int i = key - r.first;
        slot.maxLength = r.maxLength;
        slot.also = nullptr;
        if (r.message) {
            slot.main = &MessageTable[r.message + i];
        } else {
            slot.main = r.caption(i);
            if (key >= 43 && key <= 47) slot.also = &FormatFormatButtons[key - 43].caption;
            if (key >= 52 && key <= 53) slot.also = &FormatDriveButtons[key - 52].caption;
        }
        return true;
    }
    return false;
}

// Every text pointer back to the empty text, the built-in messages back in place: a key the
// new file lacks must not keep pointing into slots the new file has filled with other texts.
void clearLngTexts() {
    for (const LngRange& r : LngKeys) {
        for (int key = r.first; key <= r.last; key++) {
            LngSlot slot{};
            if (!findLngKey(int16_t(key), slot)) continue;
            *slot.main = EmptyText;
            if (slot.also) *slot.also = EmptyText;
        }
    }
    setBuiltInMessages();
}

void readLngStatement() {
    if (TokenKind != TokenIsNumber) {
        nextToken();
        return;
    }
    int16_t key = TokenNumber;
    nextToken();
    if (TokenKind != TokenIsEquals) {
        configSyntaxError();
        return;
    }
    nextToken();
    // A text is the value. Digits on the statement's own line are a value too, read as the
    // empty text; anything on a later line is the next statement's key, after an empty value.
    bool isText = TokenKind == TokenIsText;
    bool consumed = isText || (TokenKind == TokenIsNumber && !TokenOnNewLine);
    LngSlot slot;
    if (!findLngKey(key, slot)) {
        configSyntaxError();
        return;
    }
    if (TextPoolNext + slot.maxLength + 1u > TextPoolBytes) {
        configSyntaxError(); // the pool is full: repeated keys, most likely
        return;
    }
    uint8_t* p = pcMemory(TextPool, TextPoolNext);
    uint8_t n = isText ? (TokenText[0] > slot.maxLength ? slot.maxLength : TokenText[0]) : 0;
    p[0] = n;
    memcpy(p + 1, TokenText + 1, n);
    *slot.main = p;
    if (slot.also) *slot.also = p;
    TextPoolNext = uint16_t(TextPoolNext + slot.maxLength + 1);
    if (consumed) nextToken();
}

void writeLngStatement() {
    if (TokenKind != TokenIsNumber) {
        nextToken();
        return;
    }
    int16_t key = TokenNumber;
    nextToken();
    if (TokenKind != TokenIsEquals) {
        configSyntaxError();
        return;
    }
    LngSlot slot;
    if (!findLngKey(key, slot)) {
        configSyntaxError();
        return;
    }
    // The current text as the file can hold it: within the slot, and nothing from a character
    // on that would end the value when the file is read again.
    const uint8_t* text = *slot.main ? *slot.main : EmptyText;
    uint8_t s[256];
    int n = 0;
    while (n < text[0] && n < slot.maxLength) {
        uint8_t c = text[1 + n];
        if (c == 0x0D || c == 0x0A || c == '=' || c == ';') break;
        s[1 + n++] = c;
    }
    s[0] = uint8_t(n);
    replaceValue(s);
    if (ConfigStatus == ConfigOk) nextToken();
}

uint8_t loadLngFile() {
    loadConfigText(LngFileName);
    if (ConfigStatus != ConfigOk) return ConfigStatus; // the texts in use stay
    clearLngTexts();
    runStatements(readLngStatement);
    return ConfigStatus;
}

uint8_t saveLngFile() {
    return saveConfigFile(LngFieldName, LngFileName, writeLngStatement);
}
