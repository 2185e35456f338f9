// The main screen as it is drawn: its labels, the drive panels (drive picture, track counter,
// progress bar), the rule of the target formats, the browser's drive list, and the dialog box
// every dialog opens over the screen. The control records themselves are in ui/mainscreen.h.
#pragma once

#include "pc/pc.h"
#include "ui/controls.h"
#include "ui/mainscreen.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Building and drawing the main screen.

// Builds the browser's drive list and reads the national formats, then sets up and draws the
// main screen.
void prepareDriveList();
// Links the rings of the main screen's items, of the format dialog and of the browser, puts the
// settings into the controls and makes them consistent; the focus goes to the menu.
void setUpMainScreen();
void drawPanelLabels();
void redrawMainScreen();
// Which target formats the current layout, option 5 and target drive allow; redraws them.
void refreshTargetFormats();

// The drive picture of a panel (0 source, 1 target) for a drive code, idle or busy. An idle
// picture also empties the track counter.
void drawDrivePanel(uint8_t drive, bool busy, uint8_t panel);
void clearProgressBars(bool targetOnly);
void drawProgress(uint8_t panel, uint16_t done, uint16_t total, uint8_t colour);
void drawTrackCounter(uint8_t panel, uint8_t cylinder, uint8_t head);

// The last drawn length of the bars, 0-200.
extern uint16_t ProgressLength;

// ---------------------------------------------------------------------------------------------
// The dialog box: x 160-479, y 128-358, over the middle of the main screen. One at a time; the
// caller hides the mouse before opening it.
void openDialogBox();
void closeDialogBox();

// The saved background lives in a segment of its own: 4 planes x 231 rows x 40 bytes.
constexpr uint16_t DialogBoxSaveBytes = 36960;
// It lies in the program's data segment from offset 4000h to D060h.
constexpr uint16_t DialogBoxSaveSegment = ProgramDataSegment + 0x0400;

// ---------------------------------------------------------------------------------------------
// The browser's drive list and the national formats.

struct DriveListRecord {
    uint8_t drive;   // 1 = A:
    uint8_t kind;    // DriveKind...
    uint8_t text[3]; // length-prefixed "X:"
};
enum : uint8_t {
    DriveKind525 = 0,
    DriveKind35 = 2,
    DriveKindFixed = 4,
    DriveKindLocalUnknown = 6,
    DriveKindNetwork = 8,
    DriveKindCdRom = 10,
};
constexpr int DriveListMaximum = 16;
extern DriveListRecord DriveList[DriveListMaximum];
extern uint8_t DriveListCount;

// Date order (0 month-day-year, 1 day-month-year, 2 year-month-day), 24-hour clock, separators.
extern uint8_t DateOrder;
extern uint8_t Clock24Hour;
extern uint8_t DateSeparator;
extern uint8_t TimeSeparator;

// The format codes of the target format items 1-6.
extern const uint8_t TargetFormatCodes[6];
