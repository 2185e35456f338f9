// The configuration files: FLOXBERG.INI with the settings, FLOXBERG.LNG with every text of the
// interface. Both are statements "key = value", read whole into a buffer and cut into tokens.
// A save never generates a file: it loads the file again, replaces each value in place and
// writes the text back, so comments, order and keys we do not know survive. Which control or
// variable a key fills is the screens' business: they hand their key tables in (IniKeys,
// LngKeys), and the readers and writers here walk them.
#pragma once

#include "base/base.h"
#include "config/messages.h"

#include <cstdint>

struct DialogElement;
struct RadioButton;
struct CheckBox;

// ---------------------------------------------------------------------------------------------
// The tokenizer.

// The text buffer is the 64 KB page that begins at the current transfer buffer; it is free
// whenever no disk operation runs. With buffer A as the transfer buffer the page also holds the
// language file's text pool near its end. The frame points these at the track store's segments
// at start-up (they move when the memory block is taken again).
extern uint16_t (*ConfigBufferSegment)();
extern uint16_t (*ConfigPoolSegment)();
uint8_t* ConfigText();

constexpr uint16_t ConfigReadLimit = 50000; // a file longer than this is refused as corrupt

extern uint16_t ConfigLength;  // valid bytes in the buffer
extern uint16_t ConfigPos;     // index of the next character to read
extern uint8_t ConfigChar;     // the character read last
extern uint8_t TokenText[256]; // length-prefixed: the current word token
extern uint8_t TokenKind;
extern int16_t TokenNumber; // value of a number token, 0 for the others
extern uint8_t ConfigStatus;
// Set by nextToken when a line end lay between the previous token and the current one. The
// readers use it to tell a value on the statement's own line from the key of the next line.
extern bool TokenOnNewLine;

enum : uint8_t {
    TokenIsNumber = 0,
    TokenIsText = 1,
    TokenIsEquals = 2,
    TokenIsNone = 3,
    TokenIsEnd = 4, // end of the data, or forced by an error
};

enum : uint8_t {
    ConfigOk = 0,
    ConfigNotFound = 1, // missing or unreadable
    ConfigCorrupt = 2,  // syntax or range error, or too long
    ConfigWriteFailed = 3,
};

// Current file names, length-prefixed, up to 79 characters. The frame sets them at start-up
// from the program's folder or the command line.
extern uint8_t IniFileName[80];
extern uint8_t LngFileName[80];
// Either name as the frame found it (cut to 79 characters).
void setIniFileName(const uint8_t* name);
void setLngFileName(const uint8_t* name);
// The names edited in the settings dialog: the frame points these at the texts of its two name
// fields.
extern uint8_t* IniFieldName;
extern uint8_t* LngFieldName;
// Start-up: the settings dialog's fields show the names in use.
void copyFileNamesToFields();

typedef void (*StatementHandler)();

// Reads the file (a length-prefixed name) into the buffer and fetches the first token. With no
// buffer yet (segment 0) nothing is read and the file counts as not found.
void loadConfigText(const uint8_t* fileName);
// Whether the last load found its file (and failed, if it did, in reading it).
extern bool ConfigFileOpened;
// Resets the reader over the ConfigLength bytes already in the buffer and fetches the first
// token; loadConfigText ends with this.
void startConfigText();
void readConfigChar();
void nextToken();
// Whether a text (length-prefixed) reads as a number token.
bool configTextIsNumber(const uint8_t* text);
void configSyntaxError();
// Replaces the value of the statement whose equals sign has just been read (length-prefixed).
void replaceValue(const uint8_t* newText);
uint8_t loadConfigFile(const uint8_t* fileName, StatementHandler handler);
uint8_t saveConfigFile(const uint8_t* fieldName, const uint8_t* currentName,
                       StatementHandler writer);
// The statement loop of a load or save over the text already tokenised.
void runStatements(StatementHandler handler);

// ---------------------------------------------------------------------------------------------
// The INI file.

// How a key's value is read and written.
enum IniKind : uint8_t {
    IniRadio,       // group: item value + 1 selected
    IniRadioFrom1,  // group: item value selected
    IniDrive,       // variable: a drive code up to highest
    IniCheck,       // box: 0 or 1
    IniTextEmptied, // text: an empty value empties the text
    IniTextKept,    // text: an empty value leaves the text as it is
    IniTextRequired,
    IniPath,    // text: the browser's path, written with one trailing backslash
    IniCommand, // variable: a command-list key 55-59, kept as 1-5
    IniSound,   // variable: 0 or 1, unless the command line forced it (2 or 3)
    IniSpeed,   // variable: DiskSpeed from 0 normal, 1 slow, 2 fast, unless the command line set it
    IniNumber,  // number: any value
};

// One key of the INI file and where its value lives.
struct IniKey {
    uint8_t key = 0;
    uint8_t kind = 0;
    uint8_t highest = 0; // radio and drive keys: the largest value; texts: the longest text
    DialogElement* group = nullptr;
    RadioButton* items = nullptr;
    uint8_t* variable = nullptr;
    CheckBox* box = nullptr;
    uint8_t* text = nullptr; // length-prefixed
    uint16_t* number = nullptr;
};
extern const IniKey* IniKeys;
extern uint16_t IniKeyCount;

void readIniStatement();
void writeIniStatement();
uint8_t loadIniFile();
uint8_t saveIniFile();

// ---------------------------------------------------------------------------------------------
// The LNG file, the text pool and the message table.

constexpr int MessageCount = 75;
// The pool of the language file's texts: the track store's memory block lends it, behind
// cylinder buffer A up to buffer B's boundary.
constexpr uint16_t TextPoolBytes = 4960;
// Entry n (1-75) points at the text of message n: a length byte, then the characters.
extern const uint8_t* MessageTable[MessageCount + 1];
extern uint16_t TextPoolNext; // next free byte of the pool

// Before the LNG file is first read: messages 66-69 get their built-in texts.
void setBuiltInMessages();
// Never null: a message without a text is the empty text.
const uint8_t* messageText(int n);

// A range of keys of the LNG file: texts of up to maxLength characters for messages from
// message on, or for the captions that caption (and also, a second control that shows the same
// text) give for item key - first.
typedef const uint8_t** (*LngCaptionSlot)(int item);
struct LngRange {
    uint16_t first = 0, last = 0;
    uint8_t maxLength = 0;
    uint8_t message = 0; // first message of the range; 0 for captions
    LngCaptionSlot caption = nullptr;
    LngCaptionSlot also = nullptr;
};
extern const LngRange* LngKeys;
extern uint16_t LngKeyCount;

// What the frame connects at start-up: the two segments above, the key tables of the screens
// (INI and LNG) and the settings dialog's two name fields.
void connectConfiguration(uint16_t (*bufferSegment)(), uint16_t (*poolSegment)(),
                          const IniKey* iniKeys, uint16_t iniKeyCount, const LngRange* lngKeys,
                          uint16_t lngKeyCount, uint8_t* iniFieldName, uint8_t* lngFieldName);

// Every text back to empty and messages 66-69 to their built-in texts; loadLngFile does this
// once the new file has been read, so that no key it lacks keeps pointing into the pool.
void clearLngTexts();
void readLngStatement();
void writeLngStatement();
uint8_t loadLngFile();
uint8_t saveLngFile();
