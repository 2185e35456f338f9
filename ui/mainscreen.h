// The main screen's controls: the two drive panels' groups and name fields, the copy options
// and the menu. The records are the settings: the INI file selects and checks in them, the
// language file points their captions at its texts.
#pragma once

#include "ui/controls.h"

// The ring of the main screen, in Tab order.
extern DialogElement MainScreenElements[8];
inline DialogElement& LayoutGroup = MainScreenElements[0];
inline DialogElement& SourceDriveGroup = MainScreenElements[1];
inline DialogElement& SourceNameElement = MainScreenElements[2];
inline DialogElement& OptionsPanel = MainScreenElements[3];
inline DialogElement& MainMenu = MainScreenElements[4];
inline DialogElement& TargetFormatGroup = MainScreenElements[5];
inline DialogElement& TargetDriveGroup = MainScreenElements[6];
inline DialogElement& TargetNameElement = MainScreenElements[7];

extern RadioButton LayoutButtons[2];       // values 1 plain DOS, 2 PCBACKUP
extern RadioButton SourceDriveButtons[3];  // values 1 A:, 2 B:, 3 image file
extern RadioButton TargetFormatButtons[6]; // as the source, 2.88 MB ... 360 KB
extern RadioButton TargetDriveButtons[3];
extern CheckBox OptionBoxes[11];  // the eleven copy options, in panel order
extern Button MainMenuButtons[6]; // commands 1 copy ... 6 settings

extern TextField SourceNameField; // at most 150 characters
extern TextField TargetNameField;
