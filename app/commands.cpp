// The command table of the main menu: what each button (and each auto-start switch) runs. The
// copy command is wrapped in the main loop's own steps around it.
#include "app/app.h"
#include "screens/screens.h"


// --- the copy command ---

static void runCopy() {
    setAbortRequested(false);
    takeSettingsSnapshot();
    // the command counts its copies from here, with the names of the main screen's fields
    startCopyCommand(SourceNameField.text, TargetNameField.text);
    copyCommand();
    fdcMotorOff();
    clearDiskInformation(0);
    clearDiskInformation(1);
    clearProgressBars(false);
    drawDrivePanel(SourceDrive, false, 0);
    drawDrivePanel(TargetDrive, false, 1);
    restoreSettingsSnapshot();
    closeImageFiles(); // their errors are of no use now
    if (TempFileInUse) closeStore(true);
}

// --- the other commands ---

// The format dialog; the /AF switch makes it format at once with the stored settings.
static void runFormat() {
    runFormatDialog(AutoStart == AutoStartFormat);
}

static void quitProgram() {
    setQuitRequested(true);
}

const MenuCommand MenuCommands[] = {
    {.number = MenuCopy, .autoStart = AutoStartCopy, .run = runCopy},
    {.number = MenuQuit, .autoStart = AutoStartNone, .run = quitProgram},
    {.number = MenuFormat, .autoStart = AutoStartFormat, .run = runFormat},
    {.number = MenuBrowse, .autoStart = AutoStartNone, .run = runBrowser},
    {.number = MenuShell, .autoStart = AutoStartNone, .run = runCommandShell},
    {.number = MenuSettings, .autoStart = AutoStartNone, .run = settingsDialog},
};
const uint8_t MenuCommandCount = sizeof MenuCommands / sizeof MenuCommands[0];

void runMenuCommand(uint8_t number) {
    for (const MenuCommand& c : MenuCommands)
        if (c.number == number) c.run();
}
