// The LNG file: every text of the interface in a pool of slots, one per statement, with the
// message table and the controls' captions pointing into it.
#include "config/config.h"

#include <cstring>

const uint8_t* MessageTable[MessageCount + 1] = {};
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

const uint8_t* messageText(int n) {
    if (n < 1 || n > MessageCount || !MessageTable[n]) return EmptyText;
    return MessageTable[n];
}

const LngRange* LngKeys = nullptr;
uint16_t LngKeyCount = 0;

// The pointers of one key: the main one and, for the texts two screens share, the second.
struct LngSlot {
    uint8_t maxLength;
    const uint8_t** main;
    const uint8_t** also;
};

static bool findLngKey(int16_t key, LngSlot& slot) {
    for (uint16_t k = 0; k < LngKeyCount; k++) {
        const LngRange& r = LngKeys[k];
        if (key < r.first || key > r.last) continue;
        int i = key - r.first;
        slot.maxLength = r.maxLength;
        slot.also = nullptr;
        if (r.message) {
            slot.main = &MessageTable[r.message + i];
        } else {
            slot.main = r.caption(i);
            if (r.also) slot.also = r.also(i);
        }
        return true;
    }
    return false;
}

// Every text pointer back to the empty text, the built-in messages back in place: a key the
// new file lacks must not keep pointing into slots the new file has filled with other texts.
void clearLngTexts() {
    for (uint16_t k = 0; k < LngKeyCount; k++) {
        const LngRange& r = LngKeys[k];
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
    bool isText = TokenKind == TokenIsText && !TokenOnNewLine;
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
    uint8_t* p = pcMemory(ConfigPoolSegment(), TextPoolNext);
    uint8_t n = isText ? (TokenText[0] > slot.maxLength ? slot.maxLength : TokenText[0]) : 0;
    // cut inside the text, it ends without the blanks a read drops, so that it saves as it reads
    while (n > 0 && (TokenText[n] == ' ' || TokenText[n] == 0x09 || TokenText[n] == 0x1A))
        n--;
    // nor as digits, which read again are a number: the empty text
    uint8_t cut[256];
    cut[0] = n;
    memcpy(cut + 1, TokenText + 1, n);
    if (n < TokenText[0] && configTextIsNumber(cut)) n = 0;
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
    while (n > 0 && (s[n] == ' ' || s[n] == 0x09 || s[n] == 0x1A)) // a read drops them
        n--;
    s[0] = uint8_t(n);
    replaceValue(s);
    if (ConfigStatus == ConfigOk) nextToken();
}

// A look through the text before the texts in use are given up: does it hold a statement?
static uint16_t LngStatements = 0;

static void countLngStatement() {
    bool key = TokenKind == TokenIsNumber;
    nextToken();
    if (key && TokenKind == TokenIsEquals) LngStatements++;
}

uint8_t loadLngFile() {
    loadConfigText(LngFileName);
    // Without a pool (segment 0, no memory block yet) the texts would land on the interrupt
    // vectors: the file is as good as missing.
    // a file that is there but cannot be read, or holds nothing, is as corrupt as garbage
    if (ConfigStatus == ConfigNotFound && ConfigFileOpened) ConfigStatus = ConfigCorrupt;
    if (ConfigStatus == ConfigOk && ConfigLength == 0) ConfigStatus = ConfigCorrupt;
    if (ConfigStatus == ConfigOk && ConfigPoolSegment() == 0) ConfigStatus = ConfigNotFound;
    if (ConfigStatus == ConfigOk) {
        LngStatements = 0;
        runStatements(countLngStatement);
        if (ConfigStatus == ConfigOk && LngStatements == 0) ConfigStatus = ConfigCorrupt;
        if (ConfigStatus == ConfigOk) startConfigText();
    }
    if (ConfigStatus != ConfigOk) return ConfigStatus; // the texts in use stay
    clearLngTexts();
    runStatements(readLngStatement);
    return ConfigStatus;
}

uint8_t saveLngFile() {
    return saveConfigFile(LngFieldName, LngFileName, writeLngStatement);
}
