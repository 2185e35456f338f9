// The command table of the main menu: what each button (and each auto-start switch) runs. The
// copy command is wrapped in the main loop's own steps around it; a command whose screen or
// engine is not built yet says so in a box instead of doing nothing.
#include "app/app.h"
#include "screens/screens.h"

#include <cstring>
#include <initializer_list>

// "The <name> command is not built yet." in a box with one button.
static void notBuiltYet(const MenuCommand& command) {
    static const char Before[] = "The ", After[] = " command is not built yet.";
    uint8_t text[80];
    text[0] = 0;
    for (const char* part : {Before, command.name, After})
        for (size_t i = 0; part[i] && text[0] < 79; i++)
            text[1 + text[0]++] = uint8_t(part[i]);
    askQuestion(BoxConfirm, text);
}

static void runCopy(const MenuCommand& command) {
    AbortRequested = false;
    CopiesThisCommand = 0; // the command counts its copies from here
    takeSettingsSnapshot();
    notBuiltYet(command);
    fdcMotorOff();
    clearProgressBars(false);
    drawDrivePanel(SourceDrive, false, 0);
    drawDrivePanel(TargetDrive, false, 1);
    restoreSettingsSnapshot();
    if (TempFileInUse) closeStore(true);
}

static void quitProgram(const MenuCommand&) {
    QuitRequested = 1;
}

const MenuCommand MenuCommands[] = {
    {.number = MenuCopy, .autoStart = AutoStartCopy, .name = "copy", .run = runCopy},
    {.number = MenuQuit, .autoStart = AutoStartNone, .name = "quit", .run = quitProgram},
    {.number = MenuFormat, .autoStart = AutoStartFormat, .name = "format", .run = notBuiltYet},
    {.number = MenuBrowse, .autoStart = AutoStartNone, .name = "browse", .run = notBuiltYet},
    {.number = MenuShell, .autoStart = AutoStartNone, .name = "DOS shell", .run = notBuiltYet},
    {.number = MenuSettings, .autoStart = AutoStartNone, .name = "settings", .run = notBuiltYet},
};
const uint8_t MenuCommandCount = sizeof MenuCommands / sizeof MenuCommands[0];

void runMenuCommand(uint8_t number) {
    for (const MenuCommand& c : MenuCommands)
        if (c.number == number) c.run(c);
}
