// The settings dialog's controls: the names of the configuration and language files, and its
// three buttons (load, save, leave). Their captions are messages 58, 59 and 18.
#pragma once

#include "ui/controls.h"

extern DialogElement SettingsElements[3];
extern TextField SettingsIniField; // at most 80 characters, blanks allowed
extern TextField SettingsLngField;
extern Button SettingsButtons[3]; // commands 1 load, 2 save, 3 leave
