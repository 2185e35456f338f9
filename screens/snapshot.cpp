// The copy options as the options panel shows them, and the snapshot that puts the user's
// settings back after a command changed them for its own run.
#include "screens/screens.h"

SettingsSnapshotRecord SettingsSnapshot = {};

// The flags of options 1-11 in panel order; four of them belong below the engines.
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
