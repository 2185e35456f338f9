// One input through the tokenizer, the INI reader and writer and the LNG reader and writer,
// with the checks that hold for any input: every loop moves on, the text stays in its page,
// the pool and every text in it stay within their limits. Shared by the random-input test and
// the libFuzzer target.
#pragma once

#include "app/app.h"
#include "config/config.h"

#include "screens/screens.h"
#include "pc/pc.h"
#include "store/store.h"

#include <cstddef>
#include <cstring>

namespace configfuzz {

inline void place(const uint8_t* data, size_t size) {
    memcpy(ConfigText(), data, size);
    ConfigLength = uint16_t(size);
    startConfigText();
}

// Runs a statement handler to the end; false when a call did not move on.
inline bool runChecked(StatementHandler handler) {
    while (ConfigStatus == ConfigOk && TokenKind != TokenIsEnd) {
        uint16_t before = ConfigPos;
        handler();
        if (TokenKind != TokenIsEnd && ConfigStatus == ConfigOk && ConfigPos <= before)
            return false;
    }
    return true;
}

inline bool captionInBounds(Caption c, unsigned maxLength) {
    if (!c) return false;
    const uint8_t* pool = pcMemory(TextPool, 0);
    if (c >= pool && c < pool + TextPoolBytes) {
        if (c + 1 + c[0] > pool + TextPoolBytes) return false;
    }
    return c[0] <= maxLength;
}

// nullptr when every check held, else what failed.
inline const char* runInput(const uint8_t* data, size_t size) {
    // the text sits in buffer A's page, whose end holds the pool, as in the program's block
    connectLayers();
    CylinderBufferA = 0x2000;
    CylinderBufferB = 0x3000;
    TransferBuffer = CylinderBufferA;
    StagingBuffer = CylinderBufferB;
    TextPool = uint16_t(0x3000 - 0x136);
    if (size > ConfigReadLimit) size = ConfigReadLimit;
    const uint16_t room = uint16_t((TextPool - TransferBuffer) * 16);

    place(data, size);
    for (int tokens = 0; TokenKind != TokenIsEnd; tokens++) {
        uint16_t before = ConfigPos;
        nextToken();
        if (TokenKind != TokenIsEnd && ConfigPos <= before) return "tokenizer did not move on";
        if (TokenKind == TokenIsNumber && TokenText[0] == 0) return "an empty number";
    }

    place(data, size);
    if (!runChecked(readIniStatement)) return "INI reader did not move on";
    if (SourceNameField.text[0] > SourceNameField.maximumLength ||
        TargetNameField.text[0] > TargetNameField.maximumLength ||
        BrowserFilterField.text[0] > BrowserFilterField.maximumLength ||
        FormatLabelField.text[0] > FormatLabelField.maximumLength ||
        FormatSerialField.text[0] > FormatSerialField.maximumLength || BrowserPath[0] > 79 ||
        DescriptionTemplate[0] > 80)
        return "a text longer than its field";
    for (auto& slot : CommandSlots)
        if (slot[0] > 79) return "a command longer than its entry";
    if (SourceDrive > 2 || TargetDrive > 2 || FormatDrive > 1) return "a drive out of range";

    place(data, size);
    if (!runChecked(writeIniStatement)) return "INI writer did not move on";
    if (ConfigLength > room) return "INI writer grew the text into the pool";

    place(data, size);
    clearLngTexts(); // as loadLngFile does
    if (!runChecked(readLngStatement)) return "LNG reader did not move on";
    if (TextPoolNext > TextPoolBytes) return "pool overflow";
    for (int n = 1; n <= MessageCount; n++)
        if (!captionInBounds(messageText(n), 38)) return "a message out of bounds";
    for (const RadioButton& r : TargetFormatButtons)
        if (!captionInBounds(r.caption, 15)) return "a caption out of bounds";
    for (const CheckBox& c : OptionBoxes)
        if (!captionInBounds(c.caption, 17)) return "a caption out of bounds";

    place(data, size);
    if (!runChecked(writeLngStatement)) return "LNG writer did not move on";
    if (ConfigLength > room) return "LNG writer grew the text into the pool";
    return nullptr;
}

} // namespace configfuzz
