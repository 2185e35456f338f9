// The statement files' tokenizer: a whole file in the transfer buffer's page, cut into number,
// text and equals-sign tokens; the in-place value replacement of the writers; load and save.
#include "config/config.h"

#include <cstring>

uint16_t ConfigLength = 0;
uint16_t ConfigPos = 0;
uint8_t ConfigChar = 0;
uint8_t TokenText[256] = {0};
uint8_t TokenKind = TokenIsNone;
int16_t TokenNumber = 0;
uint8_t ConfigStatus = ConfigOk;
bool TokenOnNewLine = false;

uint8_t IniFileName[80] = {0};
uint8_t LngFileName[80] = {0};

// How far the text may grow inside its page. With buffer A as the transfer buffer the page
// also holds the language file's text pool, which a save reads while it rewrites the text, so
// the text must stop short of it.
static uint16_t ConfigRoom = ConfigReadLimit;

static uint16_t noSegment() {
    return 0;
}
uint16_t (*ConfigBufferSegment)() = noSegment;
uint16_t (*ConfigPoolSegment)() = noSegment;

uint8_t* ConfigText() {
    return pcMemory(ConfigBufferSegment(), 0);
}

static uint16_t roomInPage() {
    uint16_t buffer = ConfigBufferSegment(), pool = ConfigPoolSegment();
    if (pool > buffer && pool - buffer < 0x1000) return uint16_t((pool - buffer) * 16);
    return 0xFF00; // ConfigPos must never wrap round past the end
}

static bool isSeparator(uint8_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x1A || c == ' ';
}

void readConfigChar() {
    // Past the end there is nothing to read; the position still moves on, which is how the
    // loops below notice the end.
    ConfigChar = ConfigPos < ConfigLength ? ConfigText()[ConfigPos] : 0;
    ConfigPos++;
}

void configSyntaxError() {
    ConfigStatus = ConfigCorrupt;
    TokenKind = TokenIsEnd;
}

static int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole token that is a number: leading blanks, a sign, decimal digits or "$" and hexadecimal
// digits. The value is kept as 16 bits; one that does not fit 16 bits at all is no number, so
// that 65537 never comes out as 1.
static bool convertNumber(const uint8_t* s, int16_t& value) {
    int n = s[0], i = 1;
    while (i <= n && (s[i] == ' ' || s[i] == 0x09))
        i++;
    bool negative = false;
    if (i <= n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i <= n && s[i] == '$') {
        base = 16;
        i++;
    }
    if (i > n) return false;
    uint32_t v = 0;
    for (; i <= n; i++) {
        int d = base == 16 ? hexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (d < 0) return false;
        v = v * uint32_t(base) + uint32_t(d);
        if (v > 0xFFFF) return false;
    }
    if (negative) v = 0x10000 - v;
    value = int16_t(uint16_t(v));
    return true;
}

bool configTextIsNumber(const uint8_t* text) {
    int16_t value;
    return convertNumber(text, value);
}

void nextToken() {
    TokenKind = TokenIsNone;
    TokenOnNewLine = false;
    while ((isSeparator(ConfigChar) || ConfigChar == ';') && ConfigPos <= ConfigLength) {
        if (ConfigChar == ';') {
            while (ConfigChar != 0x0A && ConfigPos < ConfigLength)
                readConfigChar();
        }
        if (ConfigChar == 0x0A || ConfigChar == 0x0D) TokenOnNewLine = true;
        readConfigChar();
    }
    if (ConfigPos > ConfigLength) {
        TokenKind = TokenIsEnd;
        TokenNumber = 0;
        TokenText[0] = 0;
        return;
    }
    if (ConfigChar == '=') {
        TokenKind = TokenIsEquals;
        TokenNumber = 0;
        TokenText[0] = 0;
        readConfigChar();
        return;
    }
    uint8_t n = 0;
    TokenText[++n] = ConfigChar;
    readConfigChar();
    // A line end ends the word whichever way the file ends its lines: CR LF as DOS writes
    // them, or a bare LF as editors on other systems do.
    while (ConfigChar != 0x0D && ConfigChar != 0x0A && ConfigChar != '=' && ConfigChar != ';' &&
           ConfigPos <= ConfigLength) {
        if (n < 255) TokenText[++n] = ConfigChar; // further characters are dropped
        readConfigChar();
    }
    // Trailing blanks go, and so does an end-of-file mark right behind the last value.
    while (n > 0 && (TokenText[n] == ' ' || TokenText[n] == 0x09 || TokenText[n] == 0x1A))
        n--;
    TokenText[0] = n;
    int16_t value = 0;
    if (convertNumber(TokenText, value)) {
        TokenNumber = value;
        TokenKind = TokenIsNumber;
    } else {
        TokenNumber = 0;
        TokenKind = TokenIsText;
    }
}

void startConfigText() {
    ConfigPos = 0;
    ConfigStatus = ConfigOk;
    ConfigRoom = roomInPage();
    TextPoolNext = 0;
    readConfigChar();
    nextToken();
}

void replaceValue(const uint8_t* newText) {
    uint8_t* text = ConfigText();
    ConfigPos--;
    uint16_t start = ConfigPos;
    // The value's field ends where its word would: at the line end (CR or a bare LF, which
    // stays as the file had it), a comment, or the equals sign of another statement on the
    // same line, which must read again as it was.
    while (ConfigPos < ConfigLength && text[ConfigPos] != 0x0D && text[ConfigPos] != 0x0A &&
           text[ConfigPos] != ';' && text[ConfigPos] != '=')
        ConfigPos++;
    uint16_t span = uint16_t(ConfigPos - start);
    uint16_t n = newText[0];
    if (span < n) {
        // A file made of many empty statements could grow past its page: then the save fails
        // rather than write over what lies behind the text.
        uint32_t grown = uint32_t(ConfigLength) + (n - span);
        if (grown > ConfigRoom) {
            configSyntaxError();
            return;
        }
        memmove(text + start + n, text + ConfigPos, ConfigLength - ConfigPos);
        ConfigLength = uint16_t(grown);
        ConfigPos = uint16_t(start + n);
    }
    memcpy(text + start, newText + 1, n);
    start = uint16_t(start + n);
    while (start < ConfigPos)
        text[start++] = ' ';
    ConfigPos = start;
    readConfigChar();
}

// --- load and save ----------------------------------------------------------------------------

bool ConfigFileOpened = false;

void loadConfigText(const uint8_t* fileName) {
    ConfigFileOpened = false;
    ConfigLength = 0;
    ConfigPos = 0;
    ConfigStatus = ConfigOk;
    TextPoolNext = 0;
    TokenKind = TokenIsEnd;
    // Before the frame has a memory block the buffer's segment is 0: the text would go over
    // the interrupt vectors. There is nowhere to read the file to, so it counts as missing,
    // and a save that cannot load a text writes nothing either.
    uint16_t segment = ConfigBufferSegment();
    if (segment == 0) {
        ConfigStatus = ConfigNotFound;
        return;
    }
    uint16_t handle = 0;
    if (!dosOpenFile(fileName, DosReadOnly, handle)) {
        ConfigStatus = ConfigNotFound;
        return;
    }
    ConfigFileOpened = true;
    uint16_t length = dosReadFile(handle, segment, 0, ConfigReadLimit);
    bool failed = DosLastError != 0;
    // One byte more tells a file that fits from one that would be cut: a cut file would lose
    // its tail on the next save.
    bool tooLong = false;
    if (!failed) {
        uint16_t more = dosReadFile(handle, segment, length, 1);
        failed = DosLastError != 0;
        tooLong = !failed && more != 0;
    }
    if (!dosCloseFile(handle)) failed = true;
    if (failed) {
        ConfigStatus = ConfigNotFound;
        return;
    }
    ConfigLength = length;
    startConfigText();
    if (tooLong) configSyntaxError();
}

void runStatements(StatementHandler handler) {
    while (ConfigStatus == ConfigOk && TokenKind != TokenIsEnd)
        handler();
}

uint8_t loadConfigFile(const uint8_t* fileName, StatementHandler handler) {
    loadConfigText(fileName);
    runStatements(handler);
    return ConfigStatus;
}

uint8_t saveConfigFile(const uint8_t* fieldName, const uint8_t* currentName,
                       StatementHandler writer) {
    loadConfigText(fieldName);
    if (ConfigStatus == ConfigNotFound) loadConfigText(currentName);
    runStatements(writer);
    if (ConfigStatus != ConfigOk) return ConfigStatus;

    // The new text goes into a file of its own beside the old one, which it replaces only once
    // it is complete and on the disk: a full disk or a kill leaves the old file as it was.
    uint16_t handle = 0;
    uint8_t temporary[80];
    if (!dosCreateTemporary(fieldName, temporary, handle)) {
        ConfigStatus = ConfigWriteFailed;
        return ConfigStatus;
    }
    uint16_t written = dosWriteFile(handle, ConfigBufferSegment(), 0, ConfigLength);
    bool failed = DosLastError != 0 || written != ConfigLength; // a full disk writes less
    if (!failed && !dosCommitFile(handle)) failed = true;
    if (!dosCloseFile(handle)) failed = true;
    if (!failed && !dosReplaceFile(temporary, fieldName)) failed = true;
    if (failed) {
        dosDeleteFile(temporary);
        ConfigStatus = ConfigWriteFailed;
    }
    return ConfigStatus;
}

void connectConfiguration(uint16_t (*bufferSegment)(), uint16_t (*poolSegment)(),
                          const IniKey* iniKeys, uint16_t iniKeyCount, const LngRange* lngKeys,
                          uint16_t lngKeyCount, uint8_t* iniFieldName, uint8_t* lngFieldName) {
    ConfigBufferSegment = bufferSegment;
    ConfigPoolSegment = poolSegment;
    IniKeys = iniKeys;
    IniKeyCount = iniKeyCount;
    LngKeys = lngKeys;
    LngKeyCount = lngKeyCount;
    IniFieldName = iniFieldName;
    LngFieldName = lngFieldName;
}

void setIniFileName(const uint8_t* name) {
    copyCut(IniFileName, name, 79);
}

void setLngFileName(const uint8_t* name) {
    copyCut(LngFileName, name, 79);
}
