// Child programs: the DOS shell, the browser's command buttons and the commands after a copy
// or a format. Each runs the DOS command processor as a child through the swapping runner,
// after the program has handed back everything it took: the drives, its memory block, usually
// its extended memory, the floppy interrupt and the graphics mode. Afterwards it takes them
// again (initialiseProgram) and redraws the main screen.
#include "app/app.h"
#include "screens/screens.h"

#include <cstring>

int16_t ChildResult = 0;

void initChildRunner() {
    // swap to wherever the library finds room (every kind bit), the rest passed through
    pcSpawnInit(".", 255, 20, 0);
}

// Removes the first "%W" of a text; false when it has none.
static bool removeWait(uint8_t* text) {
    for (int i = 1; i + 1 <= text[0]; i++) {
        if (text[i] != '%' || text[i + 1] != 'W') continue;
        memmove(text + i, text + i + 2, size_t(text[0] - i - 1));
        text[0] = uint8_t(text[0] - 2);
        return true;
    }
    return false;
}

// A line on the text screen through the BIOS's teletype.
static void screenLine(const uint8_t* text) {
    for (int i = 1; i <= text[0] + 2; i++) {
        Regs r{};
        r.ah = 0x0E;
        r.al = i <= text[0] ? text[i] : (i == text[0] + 1 ? '\r' : '\n');
        pcInt(0x10, r);
    }
}

// The five captions of the command buttons: initialiseProgram reads the language file again,
// which would put back the texts the user may have changed since the start. They are kept here
// while the child runs and the buttons point at them afterwards.
static uint8_t KeptCaptions[5][9];

static void keepCaptions() {
    for (int i = 0; i < 5; i++) {
        Caption c = BrowserCommandButtons[i].caption;
        uint8_t n = c && c[0] <= 8 ? c[0] : 0;
        KeptCaptions[i][0] = n;
        if (n) memcpy(KeptCaptions[i] + 1, c + 1, n);
    }
}

static void restoreCaptions() {
    for (int i = 0; i < 5; i++)
        setCommandCaption(i, KeptCaptions[i]);
}

void runThroughCommandProcessor(const uint8_t* displayText, const uint8_t* arguments,
                                uint8_t mode) {
    uint8_t display[80], args[80];
    copyCut(display, displayText, 79);
    copyCut(args, arguments, 79);
    handDrivesBackToDos();
    keepCaptions();
    if (XmsAvailable && mode != 3) freeExtendedMemory();
    freeStoreBlock();
    biosSetVideoMode(3);

    bool wait = removeWait(args);
    if (wait) removeWait(display);
    screenLine(display);

    fdcRemoveHandler();
    // The program's own run-time takes no other vector, so nothing more is handed back here.
    uint8_t comspec[80];
    dosEnvironmentValue("COMSPEC", comspec, 79);
    char program[80], tail[80];
    memcpy(program, comspec + 1, comspec[0]);
    program[comspec[0]] = 0;
    memcpy(tail, args + 1, args[0]);
    tail[args[0]] = 0;
    ChildResult = int16_t(pcSpawn(program, tail, 0));

    if (ChildResult == -1) {
        static const uint8_t Empty[1] = {0};
        static const uint8_t Failed[] = "\x1D"
                                        "Could not execute COMMAND.COM";
        screenLine(Empty);
        screenLine(Failed);
        waitForInput();
    }
    // where nobody watches the run, nobody is there to read the output either
    if (wait && BoxWatch.unattendedButton(0, BoxConfirm) != 0) wait = false;
    if (wait) {
        // the command's output stays on the screen until a key says it has been read
        static const uint8_t Empty[1] = {0};
        static const uint8_t Press[] = "\x19"
                                       "Press any key to continue";
        // what was typed while the command ran is no answer; a key once the text shows is
        waitInputReleased();
        screenLine(Empty);
        screenLine(Press);
        do {
            pcPoll();
            pollMouse();
            readKey();
        } while (KeyCode == 0 && !(ButtonState & 1));
    }

    // starting the mouse again clears the toolkit's state: the focus goes back where it was
    DialogElement* focus = FocusedElement;
    initialiseProgram(mode);
    setFocusedElement(focus ? focus : &MainMenu);
    restoreCaptions();
    drawPanelLabels();
    redrawMainScreen();
}

void runCommandShell() {
    static const uint8_t Display[] = "\x23"
                                     "Type EXIT to return to FLOXBERG ...";
    static const uint8_t NoArguments[1] = {0};
    runThroughCommandProcessor(Display, NoArguments, 1);
    setDisplayRefresh(0);
}

// --- the command after a copy -----------------------------------------------------------------

// Replaces the first "%" letter (exactly as given) of a command by a text, within 80
// characters; later ones stay.
static void replaceFirst(uint8_t* command, uint8_t letter, const uint8_t* by, uint8_t byLength) {
    for (int i = 1; i + 1 <= command[0]; i++) {
        if (command[i] != '%' || command[i + 1] != letter) continue;
        uint8_t tail[80];
        int tailLength = command[0] - (i + 1);
        memcpy(tail, command + i + 2, size_t(tailLength));
        int at = i - 1;
        for (int k = 0; k < byLength && at < 80; k++)
            command[1 + at++] = by[k];
        for (int k = 0; k < tailLength && at < 80; k++)
            command[1 + at++] = tail[k];
        command[0] = uint8_t(at);
        return;
    }
}

bool postCopyCommandLine(uint8_t* command) {
    command[0] = 0;
    if (!RunPostCopyCommand || PostCopySlot < 1 || PostCopySlot > 5) return false;
    const uint8_t* slot = CommandSlots[PostCopySlot - 1];
    command[0] = slot[0] > 80 ? 80 : slot[0];
    memcpy(command + 1, slot + 1, command[0]);
    if (command[0] == 0) return false;
    const uint8_t drive[2] = {uint8_t('A' + TargetDrive), ':'};
    replaceFirst(command, 'd', drive, 2);
    replaceFirst(command, 'f', TargetImageName + 1, TargetImageName[0]);
    for (int i = 1; i <= command[0]; i++)
        command[i] = upperCase(command[i]);
    return true;
}

void runPostCopyCommand() {
    uint8_t command[81];
    if (!postCopyCommandLine(command)) return;
    // "/C " and the command, which runThroughCommandProcessor cuts to 79 characters: the last
    // three of a 79-character command are lost
    uint8_t arguments[84];
    arguments[0] = uint8_t(3 + command[0]);
    memcpy(arguments + 1, "/C ", 3);
    memcpy(arguments + 4, command + 1, command[0]);
    runThroughCommandProcessor(command, arguments, 3);
    // the screen parts the command took: the source's information and its full bar
    showDiskInformation(0);
    restartProgressBars();
    drawProgress(0, 199, 200, 14);
    setDisplayRefresh(0);
}
