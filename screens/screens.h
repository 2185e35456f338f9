// The screens: the main screen with its drive panels and the dialog box every dialog opens
// over it, the message boxes and the insert-disk prompt, the settings, format and browser
// dialogs' records, the settings snapshot, and the tables that tie the configuration and
// language files to the controls. The engines below reach the screens only through the hooks
// the frame sets at start-up.
#pragma once

#include "browse/browse.h"
#include "config/config.h"
#include "disk/disk.h"
#include "ui/controls.h"
#include "ui/graphics.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// The main screen's controls: the two drive panels' groups and name fields, the copy options
// and the menu. The records are the settings: the INI file selects and checks in them, the
// language file points their captions at its texts.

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
// Option n (1-11) enabled or greyed, and drawn so.
void enableOption(uint8_t n, bool enabled);
extern Button MainMenuButtons[6]; // commands 1 copy ... 6 settings

extern TextField SourceNameField; // at most 150 characters
extern TextField TargetNameField;

// The format codes of the target format items 1-6.
extern const uint8_t TargetFormatCodes[6];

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
// The bars drawn afresh from their start on the next drawProgress.
void restartProgressBars();

// The dialog box: x 160-479, y 128-358, over the middle of the main screen. One at a time; the
// caller hides the mouse before opening it. The screen behind it is saved in the data segment.
void openDialogBox();
void closeDialogBox();
constexpr uint16_t DialogBoxSaveBytes = uint16_t(DialogBoxSaveRegion.bytes);
constexpr uint16_t DialogBoxSaveSegment = ProgramDataSegment + DialogBoxSaveRegion.offset / 16;

// A dialog over the whole main screen (the browser, the format dialog) saves it first: rows
// 20-348 go to the video memory below the picture (from row 485 on), rows 349-471 to a buffer
// of MainScreenLowRowsBytes at the segment the caller names (a command in between may move
// the buffers, so the caller keeps the segment it used).
void saveMainScreen(uint16_t lowRowsSegment);
void restoreMainScreen(uint16_t lowRowsSegment);
constexpr uint32_t MainScreenLowRowsBytes = 4u * 80 * 123;

// ---------------------------------------------------------------------------------------------
// The copy options and the settings snapshot.

// Copies the check boxes of the options panel into the copy options' flags.
void readCopyOptions();

// What a command that changes settings for its own run puts back afterwards.
struct SettingsSnapshotRecord {
    uint8_t options[CopyOptionCount]; // checked flags of options 1-11
    uint8_t sourceDrive;
    uint8_t targetDrive;
    uint8_t layoutVariant;
    uint8_t formatCode;
};
extern SettingsSnapshotRecord SettingsSnapshot;
void takeSettingsSnapshot();
// Puts the values back into the controls and the variables (it does not draw).
void restoreSettingsSnapshot();

// ---------------------------------------------------------------------------------------------
// Message boxes and the insert-disk prompt.

// The button sets, the answers and each message's buttons and tone: config/messages.h.

// The message box's ring of one element and its buttons, laid out anew by each waitForButton.
extern DialogElement MessageBoxElement;
extern Button MessageBoxButtons[4];
extern uint8_t MessageBoxButtonCount;

// The error box for message n with the message's buttons: sets ExitCode, switches the motors
// off and returns the answer; what it means for the work is the caller's to decide.
BoxAnswer showErrorBox(uint8_t message);
// The question of message n with the message's buttons: the answer.
BoxAnswer askQuestion(uint8_t message);
// The buttons of a box the caller has drawn: the button number, 1-3 from the left, or
// BoxEscape. A caller that draws a message itself names it first (boxShowsMessage).
uint8_t waitForButton(uint8_t buttonSet);
// The message the next waitForButton shows (for those who watch the boxes).
void boxShowsMessage(uint8_t message);

// Whoever watches the run: each box as it opens (message 0 for a box of no message) and the
// answer it got, and, where nobody will come to answer, the answer for them. The defaults
// watch nothing and answer nothing.
struct BoxWatchCalls {
    void (*opened)(uint8_t message, const uint8_t* text, uint8_t buttonSet);
    // The button number (1-3, BoxEscape) that answers the box at once, or 0 to wait for input.
    // Never asked where an autoloader serves an insert-disk prompt. A box so cancelled sets
    // ExitCode to its message's number.
    uint8_t (*unattendedButton)(uint8_t message, uint8_t buttonSet);
    void (*answered)(uint8_t message, BoxAnswer answer);
    // The image information after a copy: true to save the description at once, as Save would.
    bool (*unattendedSave)();
};
extern BoxWatchCalls BoxWatch;
// waitForButton for the insert-disk prompt: once the box waits, an autoloader (pcPromptDiskette)
// is told that a diskette for this drive is asked for.
uint8_t waitForInsertedDisk(uint8_t buttonSet, uint8_t drive);
// The Esc check during disk work: true when the user aborted.
bool checkUserAbort(uint8_t role, uint8_t cylinder);
bool promptForDisk(uint8_t role); // 0 source, 1 target; false when the user cancelled

// ---------------------------------------------------------------------------------------------
// The format dialog's controls. They hold the format settings between runs: the INI file
// selects and checks in them, the language file points their captions at its texts.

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

// The format dialog over the main screen, until Esc, the leave button or QuitRequested.
// startAtOnce (the /AF switch): one format run with the stored settings at once, then
// QuitRequested, so that the program ends.
void runFormatDialog(bool startAtOnce);
// Which format items the format drive, the layout and the mode allow, and whether option 5
// (skewed sectors) can be chosen; redraws them.
void applyFormatConstraints();
// Screens.formatDialogAroundCommand: the focus to the main screen before the post-format
// command; the dialog drawn again afterwards.
void formatDialogAroundCommand(bool after);
// While the dialog is open, the screen's rows 349-471 behind it are kept in the work area from
// this offset on (39,360 bytes; the work area's other users do not run meanwhile).
constexpr uint16_t FormatDialogSaveOffset = 0x0400;

// ---------------------------------------------------------------------------------------------
// The directory browser's controls. The INI file and the language file write straight into
// these records; the path, the command list and the drive list are the browser's logic's
// (browse/browse.h).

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
// Command button n's (0-4) caption, length-prefixed; the text stays the caller's.
void setCommandCaption(int n, const uint8_t* caption);

// ---------------------------------------------------------------------------------------------
// The directory browser (main-menu command 4) and the two dialogs it opens: the command
// assignment for a program, the image information for any other file.

void runBrowser();
// Puts a command line, prefilled with the program's path (path + "\" + name, length-prefixed),
// and a caption into one of the command list's five entries and the browser's buttons.
void assignCommand(const uint8_t* path);

extern DialogElement AssignElements[3]; // command field, caption field, buttons
extern TextField AssignCommandField;    // at most 79 characters of the 80 it shows
extern TextField AssignCaptionField;    // at most 8 characters
extern Button AssignButtons[6];         // commands 1-5 of the list, 6 leave

// The image information of an image file (path length-prefixed): role 1 from the browser, 0
// right after the copy wrote it. The file's description can be changed and the file renamed.
// On return DosLastError holds the last DOS error.
void showImageInformation(const uint8_t* path, uint8_t role);

extern DialogElement ImageInfoElements[3]; // name field, description field, buttons
extern TextField ImageNameField;           // name and extension, at most 12 characters
extern TextField ImageDescriptionField;    // at most 80 characters
extern Button ImageInfoButtons[2];         // 1 save, 2 leave

// ---------------------------------------------------------------------------------------------
// The settings dialog's controls: the names of the configuration and language files, and its
// three buttons (load, save, leave). Their captions are messages 58, 59 and 18.

extern DialogElement SettingsElements[3];
extern TextField SettingsIniField; // at most 80 characters, blanks allowed
extern TextField SettingsLngField;
extern Button SettingsButtons[3]; // commands 1 load, 2 save, 3 leave

// Main-menu command 6: load or save the configuration and language files under the names of
// the two fields.
void settingsDialog();

// ---------------------------------------------------------------------------------------------
// The keys of FLOXBERG.INI and FLOXBERG.LNG: which control or variable each key fills. The
// frame hands them to the configuration's readers and writers at start-up.

extern const IniKey ScreenIniKeys[];
extern const uint16_t ScreenIniKeyCount;
extern const LngRange ScreenLngKeys[];
extern const uint16_t ScreenLngKeyCount;

// ---------------------------------------------------------------------------------------------
// The disk information lines of the drive panels (0 source, 1 target): the label (with the
// image file's name for the image-file pseudo-drive) at y 90, the size in KB (and the serial
// number when the record says so) at y 165, the cylinders and sectors per track at y 185, each
// centred over the panel's 200 pixels. They show the panel's DiskShown record (disk/disk.h).
void showDiskInformation(uint8_t side);
void clearDiskInformation(uint8_t side);
