// Start-up, the main loop and shutdown.
#include "app/app.h"
#include "screens/screens.h"

#include <initializer_list>

// --- start-up and shutdown ------------------------------------------------------------------

void releaseProgramResources() {
    freeStoreBlock();
    freeExtendedMemory();
    biosSetVideoMode(SavedVideoMode);
}

// A failure before the screen exists: the line, the memory block back to DOS, the end.
[[noreturn]] static void failBeforeScreen(Caption line) {
    dosWriteLine(line);
    freeStoreBlock();
    pcTerminate(0);
}

void initialiseProgram(uint8_t mode) {
    allocateStoreBlock(); // ends the program itself when DOS refuses
    swapCylinderBuffers();
    setDataFileSegments(SheetHead, SheetTail, CylinderBufferB);

    setBuiltInMessages();
    uint8_t status = loadLngFile();
    if (status == ConfigNotFound) failBeforeScreen(messageText(MessageLngNotFound));
    if (status != ConfigOk) failBeforeScreen(messageText(MessageLngCorrupt));

    if (mode == 0) {
        status = loadIniFile();
        if (status == ConfigNotFound) failBeforeScreen(messageText(MessageIniNotFound));
        if (status != ConfigOk) failBeforeScreen(messageText(MessageIniCorrupt));
        Regs r{};
        r.ax = 0x1A00;
        pcInt(0x10, r);
        if (r.al != 0x1A) failBeforeScreen(messageText(MessageNoVga));
        loadRomFont();
    }

    loadDataFile();
    initMouse();
    if (mode != 3) initExtendedMemory();
    fdcInstallHandler(); // always last: no controller interrupt may find the program half there
}

// --- the main loop --------------------------------------------------------------------------

// The check states of the options panel as they stood before this pass's input, to tell a
// toggle from a move of the marker. Taken at the start of every pass: a command of the last
// pass (the settings dialog reloading the INI file) may have changed them.
static uint8_t LastChecked[CopyOptionCount];

static void noteCheckedStates() {
    for (int i = 0; i < CopyOptionCount; i++)
        LastChecked[i] = OptionBoxes[i].checked;
}

static void setOption(uint8_t number, bool on) {
    CheckBox* box = &OptionBoxes[number - 1];
    box->checked = on ? 1 : 0;
    drawCheckBox(&OptionsPanel, box);
}

static Button* menuButtonOfCommand(uint8_t command) {
    for (Button& b : MainMenuButtons)
        if (b.command == command) return &b;
    return &MainMenuButtons[0];
}

// Up and Down in a name field: the focus goes back to the drive group and its selection moves
// on to the previous or next item that can be chosen.
static void stepDriveSelection(DialogElement& group, DialogElement& field, bool down) {
    setFocus(&field, &group);
    RadioButton* old = group.selectedRadioButton;
    if (!old) return;
    RadioButton* r = old;
    do {
        r = down ? r->next : r->previous;
    } while (r && r != old && !r->enabled);
    if (r) selectRadioButton(&group, old, r);
}

static void nameFieldHousekeeping(DialogElement& group, DialogElement& field,
                                  RadioButton& imageItem, uint16_t key) {
    if (FocusFrom == &field && FocusTo && FocusTo != &field) setFocus(&group, FocusTo);
    if (FocusedElement == &field && (key == KeyUp || key == KeyDown))
        stepDriveSelection(group, field, key == KeyDown);
    if (FocusTo == &field && FocusFrom != &field && DriveTypeTable[2] != 0) {
        setFocus(&field, &group);
        selectRadioButton(&group, group.selectedRadioButton, &imageItem);
        setFocus(&group, &field);
    }
}

// A change of the drive selection: the variable follows, the panel shows the new drive, and
// choosing the image file takes the focus into the name field.
static bool followDriveGroup(DialogElement& group, DialogElement& field, uint8_t panel) {
    RadioButton* selected = group.selectedRadioButton;
    bool changed = false;
    uint8_t drive = panel == 0 ? SourceDrive : TargetDrive;
    if (selected && selected->value != drive + 1) {
        drive = uint8_t(selected->value - 1);
        if (panel == 0)
            setSourceDrive(drive);
        else
            setTargetDrive(drive);
        drawDrivePanel(drive, false, panel);
        changed = true;
    }
    if (FocusedElement == &group && drive == 2) setFocus(&group, &field);
    return changed;
}

static void optionToggled() {
    CheckBox* box = OptionsPanel.currentCheckBox;
    if (!box) return;
    int i = box->number - 1;
    if (i < 0 || i >= CopyOptionCount || box->checked == LastChecked[i]) return;
    bool on = box->checked != 0;
    switch (box->number) {
    case OptionNewSourceEachCopy:
        if (on) setOption(OptionMultipleCopies, true);
        break;
    case OptionMultipleCopies:
        if (!on) setOption(OptionNewSourceEachCopy, false);
        break;
    case OptionUsedCylindersOnly:
        if (!on) setOption(OptionReorganiseFiles, false);
        refreshTargetFormats();
        break;
    case OptionReorganiseFiles:
        refreshTargetFormats();
        if (on) setOption(OptionUsedCylindersOnly, true);
        break;
    default: break;
    }
}

static void layoutChosen() {
    bool enabled = LayoutVariant != LayoutPcBackup;
    for (uint8_t n : {OptionUsedCylindersOnly, OptionReorganiseFiles, OptionSkewedFormat})
        enableOption(n, enabled);
    refreshTargetFormats();
}

void mainLoopPass() {
    noteCheckedStates();
    dialogStep();
    uint16_t key = KeyCode;
    DialogElement* activated = ActivatedElement;
    // a switch starts its command as if its button had been pressed
    for (uint8_t i = 0; i < MenuCommandCount; i++) {
        const MenuCommand& c = MenuCommands[i];
        if (AutoStart == AutoStartNone || c.autoStart != AutoStart) continue;
        // its button made current even for copy, whose button starts current: a key typed
        // ahead at start-up may have moved the menu's focus
        activated = &MainMenu;
        MainMenu.currentButton = menuButtonOfCommand(c.number);
    }

    setLayoutVariant(LayoutGroup.selectedRadioButton && LayoutGroup.selectedRadioButton->value == 2
                         ? LayoutPcBackup
                         : LayoutPlain);
    RadioButton* format = TargetFormatGroup.selectedRadioButton;
    setFormatCode(format && format->value >= 1 && format->value <= 6
                      ? TargetFormatCodes[format->value - 1]
                      : uint8_t(FormatAsSource));

    nameFieldHousekeeping(SourceDriveGroup, SourceNameElement, SourceDriveButtons[2], key);
    nameFieldHousekeeping(TargetDriveGroup, TargetNameElement, TargetDriveButtons[2], key);

    followDriveGroup(SourceDriveGroup, SourceNameElement, 0);
    if (followDriveGroup(TargetDriveGroup, TargetNameElement, 1)) refreshTargetFormats();

    if (activated == &OptionsPanel) optionToggled();
    readCopyOptions();

    if ((activated == &SourceNameElement || activated == &TargetNameElement) && key == KeyEnter) {
        moveButtonFocus(&MainMenu, MainMenu.currentButton, menuButtonOfCommand(MenuCopy));
        setFocus(activated, &MainMenu);
        return;
    }
    if (activated == &LayoutGroup) layoutChosen();
    if (activated == &TargetFormatGroup) refreshTargetFormats();
    if (activated == &MainMenu && MainMenu.currentButton)
        runMenuCommand(MainMenu.currentButton->command);
    if (AutoStart != AutoStartNone) setQuitRequested(true);
}

// --- the hooks ------------------------------------------------------------------------------

// The floppy driver draws its progress through these: the drive panels of the main screen.
static void driverProgress(uint8_t panel, uint8_t done, uint8_t total, uint8_t colour) {
    drawProgress(panel, done, total, colour);
}

static uint16_t transferBufferSegment() {
    return TransferBuffer;
}

static uint16_t textPoolSegment() {
    return TextPool;
}

void connectLayers() {
    connectStoreErrorBox([](uint8_t message) { showErrorBox(message); });
    connectDriver(showErrorBox, checkUserAbort, driverProgress, drawTrackCounter);
    connectConfiguration(transferBufferSegment, textPoolSegment, ScreenIniKeys, ScreenIniKeyCount,
                         ScreenLngKeys, ScreenLngKeyCount, SettingsIniField.text,
                         SettingsLngField.text);
    connectDataFile(ProgramDirectory, releaseProgramResources);
    connectEngines(
        ScreenCalls{
            .showErrorBox = showErrorBox,
            .askQuestion = askQuestion,
            .promptForDisk = promptForDisk,
            .checkUserAbort = checkUserAbort,
            .drawDrivePanel = drawDrivePanel,
            .clearProgressBars = clearProgressBars,
            .drawProgress = drawProgress,
            .drawTrackCounter = drawTrackCounter,
            .restoreSettingsSnapshot = restoreSettingsSnapshot,
            .showDiskInformation = showDiskInformation,
            .clearDiskInformation = clearDiskInformation,
            .showImageInformation = showImageInformation,
            .formatDialogAroundCommand = formatDialogAroundCommand,
        },
        FrameCalls{
            .runPostCopyCommand = runPostCopyCommand,
            .runThroughCommandProcessor = runThroughCommandProcessor,
        });
}

[[noreturn]] void programMain() {
    connectLayers();
    initChildRunner();
    parseCommandLine();
    copyFileNamesToFields(); // the settings dialog starts with the names in use
    fdcSaveVector();
    Regs r{};
    r.ah = 0x0F;
    pcInt(0x10, r);
    setSavedVideoMode(r.al);

    initialiseProgram(0);
    // What runs that were killed left in the program's folder and in the store's drive. Only
    // here, at the start: the store's own file may stand closed between its passes.
    dosSweepTemporaries(IniFileName);
    sweepStoreLeftovers();
    if (SoundOn >= 2) setSoundOn(uint8_t(SoundOn - 2));
    if (DiskSpeed == 5) setDiskSpeed(3);

    probeDriveTypes();
    if (SourceDrive > 2 || TargetDrive > 2 || FormatDrive > 1 ||
        DriveTypeTable[SourceDrive] == DriveTypeNone ||
        DriveTypeTable[TargetDrive] == DriveTypeNone ||
        DriveTypeTable[FormatDrive] == DriveTypeNone) {
        releaseProgramResources();
        fdcRemoveHandler(); // the handler goes with the program
        dosWriteLine(messageText(MessageDriveMissing));
        pcTerminate(1);
    }

    prepareDriveList();
    drawPanelLabels();
    setDisplayRefresh(0);

    setExitCode(0);
    readCopyOptions();
    while (!QuitRequested) {
        mainLoopPass();
        pcPoll(); // the main loop is the program's busy wait for input
    }

    releaseProgramResources();
    handDrivesBackToDos();
    fdcRemoveHandler();
    pcTerminate(ExitCode);
}
