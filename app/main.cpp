// Start-up, the main loop and shutdown.
#include "app/app.h"
#include "config/config.h"
#include "disk/disk.h"
#include "fdc/fdc.h"
#include "pc/pc.h"
#include "store/store.h"
#include "ui/controls.h"
#include "ui/graphics.h"
#include "ui/screen.h"

#include <cstring>
#include <initializer_list>

uint8_t ExitCode = 0;
uint8_t SavedVideoMode = 0;
uint8_t FormatDrive = 0;

bool NewSourceEachCopy = false;
bool MultipleCopies = false;
bool UsedCylindersOnly = false;
bool PollForDisk = false;
bool ReorganiseFiles = false;
bool ShowImageInfo = false;
bool RunPostCopyCommand = false;
bool CheckTargetData = false;
bool FormatTarget = false;
bool SkewedFormat = false;
bool VerifyWrites = false;

SettingsSnapshotRecord SettingsSnapshot = {};

// The commands of the menu live in their own subsystems. Until a
// subsystem is linked its command is absent and its button does nothing.
[[gnu::weak]] void initChildRunner();
[[gnu::weak]] void copyCommand();
[[gnu::weak]] void formatDialog();
[[gnu::weak]] void directoryBrowser();
[[gnu::weak]] void runCommandShell();
[[gnu::weak]] void settingsDialog();
[[gnu::weak]] void closeImageFiles();

// --- standard output ------------------------------------------------------------------------

static void writeBytes(const uint8_t* bytes, uint16_t length) {
    uint8_t* line = pcMemory(ProgramDataSegment, FrameDataOffset);
    if (length > 254) length = 254;
    memcpy(line, bytes, length);
    line[length] = '\r';
    line[length + 1] = '\n';
    Regs r{};
    r.ah = 0x40;
    r.bx = 1;
    r.cx = uint16_t(length + 2);
    r.ds = ProgramDataSegment;
    r.dx = FrameDataOffset;
    pcInt(0x21, r);
}

void writeLine(const uint8_t* text) {
    writeBytes(text + 1, text[0]);
}
void writeLine(const char* text) {
    writeBytes(reinterpret_cast<const uint8_t*>(text), uint16_t(strlen(text)));
}

// --- the copy options and the snapshot ------------------------------------------------------

static bool* const OptionFlags[CopyOptionCount] = {
    &NewSourceEachCopy, &MultipleCopies, &UsedCylindersOnly,  &PollForDisk,
    &ReorganiseFiles,   &ShowImageInfo,  &RunPostCopyCommand, &CheckTargetData,
    &FormatTarget,      &SkewedFormat,   &VerifyWrites,
};

void readCopyOptions() {
    for (int i = 0; i < CopyOptionCount; i++)
        *OptionFlags[i] = OptionBoxes[i].checked != 0;
}

void takeSettingsSnapshot() {
    for (int i = 0; i < CopyOptionCount; i++)
        SettingsSnapshot.options[i] = OptionBoxes[i].checked;
    SettingsSnapshot.sourceDrive = SourceDrive;
    SettingsSnapshot.targetDrive = TargetDrive;
    SettingsSnapshot.layoutVariant = LayoutVariant;
    SettingsSnapshot.formatCode = FormatCode;
}

static RadioButton* formatItemOfCode(uint8_t code) {
    for (int i = 0; i < 6; i++)
        if (TargetFormatCodes[i] == code) return &TargetFormatButtons[i];
    return &TargetFormatButtons[0];
}

void restoreSettingsSnapshot() {
    for (int i = 0; i < CopyOptionCount; i++)
        OptionBoxes[i].checked = SettingsSnapshot.options[i];
    readCopyOptions();
    SourceDrive = SettingsSnapshot.sourceDrive;
    TargetDrive = SettingsSnapshot.targetDrive;
    LayoutVariant = SettingsSnapshot.layoutVariant;
    FormatCode = SettingsSnapshot.formatCode;
    // The controls show the settings: put the selections back where the values say.
    if (SourceDrive <= 2) SourceDriveGroup.selectedRadioButton = &SourceDriveButtons[SourceDrive];
    if (TargetDrive <= 2) TargetDriveGroup.selectedRadioButton = &TargetDriveButtons[TargetDrive];
    LayoutGroup.selectedRadioButton = &LayoutButtons[LayoutVariant == LayoutPcBackup ? 1 : 0];
    TargetFormatGroup.selectedRadioButton = formatItemOfCode(FormatCode);
}

// --- start-up and shutdown ------------------------------------------------------------------

void releaseProgramResources() {
    freeStoreBlock();
    freeExtendedMemory();
    Regs r{};
    r.ah = 0x00;
    r.al = SavedVideoMode;
    pcInt(0x10, r);
}

// A failure before the screen exists: the line, the memory block back to DOS, the end.
[[noreturn]] static void failBeforeScreen(Caption line) {
    writeLine(line);
    freeStoreBlock();
    pcTerminate(0);
}

static void switchDisplayOn() {
    Regs r{};
    r.ah = 0x12;
    r.bl = 0x36;
    r.al = 0;
    pcInt(0x10, r);
}

void initialiseProgram(uint8_t mode) {
    allocateStoreBlock(); // ends the program itself when DOS refuses
    swapCylinderBuffers();
    SheetHeadSegment = SheetHead;
    SheetTailSegment = SheetTail;
    DataFileBufferSegment = CylinderBufferB;

    setBuiltInMessages();
    uint8_t status = loadLngFile();
    if (status == ConfigNotFound) failBeforeScreen(messageText(67));
    if (status != ConfigOk) failBeforeScreen(messageText(69));

    if (mode == 0) {
        status = loadIniFile();
        if (status == ConfigNotFound) failBeforeScreen(messageText(66));
        if (status != ConfigOk) failBeforeScreen(messageText(68));
        Regs r{};
        r.ax = 0x1A00;
        pcInt(0x10, r);
        if (r.al != 0x1A) failBeforeScreen(messageText(34));
        loadRomFont();
    }

    DataFileDirectory = ProgramDirectory;
    ReleaseBeforeDataFileExit = releaseProgramResources;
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
static bool followDriveGroup(DialogElement& group, DialogElement& field, uint8_t& drive,
                             uint8_t panel) {
    RadioButton* selected = group.selectedRadioButton;
    bool changed = false;
    if (selected && selected->value != drive + 1) {
        drive = uint8_t(selected->value - 1);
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
    uint8_t enabled = LayoutVariant == LayoutPcBackup ? 0 : 1;
    for (uint8_t n : {OptionUsedCylindersOnly, OptionReorganiseFiles, OptionSkewedFormat}) {
        OptionBoxes[n - 1].enabled = enabled;
        drawCheckBox(&OptionsPanel, &OptionBoxes[n - 1]);
    }
    refreshTargetFormats();
}

static void runCopy() {
    AbortRequested = false;
    CopiesThisCommand = 0; // the command counts its copies from here
    if (!copyCommand) return; // the copy engine is not linked
    takeSettingsSnapshot();
    copyCommand();
    fdcMotorOff();
    clearProgressBars(false);
    drawDrivePanel(SourceDrive, false, 0);
    drawDrivePanel(TargetDrive, false, 1);
    restoreSettingsSnapshot();
    if (closeImageFiles) closeImageFiles();
    if (TempFileInUse) closeStore(true);
}

static void runMenuCommand(uint8_t command) {
    switch (command) {
    case 1: runCopy(); break;
    case 2: QuitRequested = 1; break;
    case 3:
        if (formatDialog) formatDialog();
        break;
    case 4:
        if (directoryBrowser) directoryBrowser();
        break;
    case 5:
        if (runCommandShell) {
            runCommandShell();
            switchDisplayOn();
        }
        break;
    case 6:
        if (settingsDialog) settingsDialog();
        break;
    default: break;
    }
}

void mainLoopPass() {
    noteCheckedStates();
    dialogStep();
    uint16_t key = KeyCode;
    DialogElement* activated = ActivatedElement;
    if (AutoStart == AutoStartCopy) activated = &MainMenu;
    if (AutoStart == AutoStartFormat) {
        activated = &MainMenu;
        MainMenu.currentButton = menuButtonOfCommand(3);
    }

    LayoutVariant = LayoutGroup.selectedRadioButton && LayoutGroup.selectedRadioButton->value == 2
                        ? LayoutPcBackup
                        : LayoutPlain;
    RadioButton* format = TargetFormatGroup.selectedRadioButton;
    FormatCode = format && format->value >= 1 && format->value <= 6
                     ? TargetFormatCodes[format->value - 1]
                     : uint8_t(FormatAsSource);

    nameFieldHousekeeping(SourceDriveGroup, SourceNameElement, SourceDriveButtons[2], key);
    nameFieldHousekeeping(TargetDriveGroup, TargetNameElement, TargetDriveButtons[2], key);

    followDriveGroup(SourceDriveGroup, SourceNameElement, SourceDrive, 0);
    if (followDriveGroup(TargetDriveGroup, TargetNameElement, TargetDrive, 1))
        refreshTargetFormats();

    if (activated == &OptionsPanel) optionToggled();
    readCopyOptions();

    if ((activated == &SourceNameElement || activated == &TargetNameElement) && key == KeyEnter) {
        moveButtonFocus(&MainMenu, MainMenu.currentButton, menuButtonOfCommand(1));
        setFocus(activated, &MainMenu);
        return;
    }
    if (activated == &LayoutGroup) layoutChosen();
    if (activated == &TargetFormatGroup) refreshTargetFormats();
    if (activated == &MainMenu && MainMenu.currentButton)
        runMenuCommand(MainMenu.currentButton->command);
    if (AutoStart != AutoStartNone) QuitRequested = 1;
}

// The floppy driver draws its progress through these: the drive panels of the main screen.
static void driverProgress(uint8_t panel, uint8_t done, uint8_t total, uint8_t colour) {
    drawProgress(panel, done, total, colour);
}

[[noreturn]] void programMain() {
    if (initChildRunner) initChildRunner();
    parseCommandLine();
    StoreErrorBox = showErrorBox;
    FdcDrawProgress = driverProgress;
    FdcDrawTrackCounter = drawTrackCounter;
    fdcSaveVector();
    Regs r{};
    r.ah = 0x0F;
    pcInt(0x10, r);
    SavedVideoMode = r.al;

    initialiseProgram(0);
    if (SoundOn >= 2) SoundOn = uint8_t(SoundOn - 2);
    if (DiskSpeed == 5) DiskSpeed = 3;

    probeDriveTypes();
    if (SourceDrive > 2 || TargetDrive > 2 || FormatDrive > 1 ||
        DriveTypeTable[SourceDrive] == DriveTypeNone ||
        DriveTypeTable[TargetDrive] == DriveTypeNone ||
        DriveTypeTable[FormatDrive] == DriveTypeNone) {
        releaseProgramResources();
        fdcRemoveHandler(); // the handler goes with the program
        writeLine(messageText(32));
        pcTerminate(1);
    }

    prepareDriveList();
    drawPanelLabels();
    switchDisplayOn();

    ExitCode = 0;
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
