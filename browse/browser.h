// The directory browser's controls and the state it keeps between visits: the current path,
// the filter, sort order and direction, the command buttons; and the description template of
// new image files. The INI file and the language file write straight into these records.
#pragma once

#include "ui/controls.h"

#include <cstdint>

extern DialogElement BrowserElements[7];
inline DialogElement& BrowserFilterElement = BrowserElements[0];
inline DialogElement& BrowserDriveGroup = BrowserElements[1];
inline DialogElement& BrowserListElement = BrowserElements[2];
inline DialogElement& BrowserSortGroup = BrowserElements[3];
inline DialogElement& BrowserDirectionGroup = BrowserElements[4];
inline DialogElement& BrowserActionRow = BrowserElements[5];
inline DialogElement& BrowserCommandRow = BrowserElements[6];

extern TextField BrowserFilterField;        // comma-separated name patterns, at most 150 characters
extern RadioButton BrowserDriveButtons[16]; // captions from the drive list
extern ListBox BrowserList;
extern RadioButton BrowserSortButtons[5];      // name, extension, size, date, directory order
extern RadioButton BrowserDirectionButtons[2]; // ascending, descending
extern Button BrowserActionButtons[4];         // delete, take as source, take as target, leave
extern Button BrowserCommandButtons[5];        // commands 1-5 of the command list

// Length-prefixed, up to 79 characters: "X:" for a root, "X:\DIR" below it.
extern uint8_t BrowserPath[80];

// The description a freshly written image file gets, up to 80 characters, length-prefixed.
extern uint8_t DescriptionTemplate[81];
