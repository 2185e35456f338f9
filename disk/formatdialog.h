// The format dialog's controls. They hold the format settings between runs: the INI file
// selects and checks in them, the language file points their captions at its texts.
#pragma once

#include "ui/controls.h"

#include <cstdint>

extern DialogElement FormatDialogElements[8];
inline DialogElement& FormatLabelElement = FormatDialogElements[0];
inline DialogElement& FormatSerialElement = FormatDialogElements[1];
inline DialogElement& FormatLayoutGroup = FormatDialogElements[2];
inline DialogElement& FormatModeGroup = FormatDialogElements[3];
inline DialogElement& FormatOptionList = FormatDialogElements[4];
inline DialogElement& FormatButtonRow = FormatDialogElements[5];
inline DialogElement& FormatFormatGroup = FormatDialogElements[6];
inline DialogElement& FormatDriveGroup = FormatDialogElements[7];

extern TextField FormatLabelField;         // at most 22 characters
extern TextField FormatSerialField;        // at most 10 characters
extern RadioButton FormatLayoutButtons[2]; // value = LayoutVariant
extern RadioButton FormatModeButtons[4];   // value = FormatMode
extern RadioButton FormatFormatButtons[5]; // 2.88 MB, 1.44 MB, 1.2 MB, 720 KB, 360 KB
extern RadioButton FormatDriveButtons[2];  // value - 1 = format drive
extern CheckBox FormatOptionBoxes[8];
extern Button FormatButtons[2]; // start, leave

// The command list entry run after each formatted diskette: 1-5, or 0 for none. Only the INI
// file sets it.
extern uint8_t PostFormatSlot;
