// The configuration files: FLOXBERG.INI with the settings, FLOXBERG.LNG with every text of the
// interface. Both are statements "key = value", read whole into a buffer and cut into tokens.
// A save never generates a file: it loads the file again, replaces each value in place and
// writes the text back, so comments, order and keys we do not know survive.
#pragma once

#include "ui/controls.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// The tokenizer.

// The text buffer is the 64 KB page that begins at the current transfer buffer; it is free
// whenever no disk operation runs.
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
// The names edited in the settings dialog: the texts of its two name fields.
extern uint8_t* const IniFieldName;
extern uint8_t* const LngFieldName;
// Start-up: the settings dialog's fields show the names in use.
void copyFileNamesToFields();

typedef void (*StatementHandler)();

// Reads the file (a length-prefixed name) into the buffer and fetches the first token.
void loadConfigText(const uint8_t* fileName);
// Resets the reader over the ConfigLength bytes already in the buffer and fetches the first
// token; loadConfigText ends with this.
void startConfigText();
void readConfigChar();
void nextToken();
void configSyntaxError();
// Replaces the value of the statement whose equals sign has just been read (length-prefixed).
void replaceValue(const uint8_t* newText);
uint8_t loadConfigFile(const uint8_t* fileName, StatementHandler handler);
uint8_t saveConfigFile(const uint8_t* fieldName, const uint8_t* currentName,
                       StatementHandler writer);
// The statement loop of a load or save over the text already tokenised.
void runStatements(StatementHandler handler);

// Where the tokenizer keeps the ASCIIZ file name for DOS, in the program's data segment.
constexpr uint16_t ConfigDataOffset = 0xFD00; // 128 bytes

// ---------------------------------------------------------------------------------------------
// The INI file.

void readIniStatement();
void writeIniStatement();
uint8_t loadIniFile();
uint8_t saveIniFile();

// Settings the INI file holds for other subsystems, defined by their owners (the command list
// by the browser's command assignment).
extern uint8_t SourceDrive; // 0 A:, 1 B:, 2 image file
extern uint8_t TargetDrive; // the same
extern uint8_t FormatDrive; // 0 A:, 1 B:
extern uint8_t SoundOn;     // 0 off, 1 on; 2 and 3 while the command line forces it
extern uint8_t DiskSpeed;   // sector advance per cylinder: 3 normal, 4 slow, 2 fast; 5 forced
extern uint16_t PaletteOption;
// The command list: five command lines, length-prefixed, up to 79 characters.
extern uint8_t CommandSlots[5][80];
extern uint8_t PostCopySlot; // 1-5, or 0 for none

// ---------------------------------------------------------------------------------------------
// The LNG file, the text pool and the message table.

constexpr int MessageCount = 75;
// Entry n (1-75) points at the text of message n: a length byte, then the characters.
extern Caption MessageTable[MessageCount + 1];
extern uint16_t TextPoolNext; // next free byte of the pool

// Before the LNG file is first read: messages 66-69 get their built-in texts.
void setBuiltInMessages();
// Never null: a message without a text is the empty text.
Caption messageText(int n);

// Every text back to empty and messages 66-69 to their built-in texts; loadLngFile does this
// once the new file has been read, so that no key it lacks keeps pointing into the pool.
void clearLngTexts();
void readLngStatement();
void writeLngStatement();
uint8_t loadLngFile();
uint8_t saveLngFile();
