// The copy options as the options panel shows them, and the snapshot that puts the user's
// settings back after a command changed them for its own run.
#include "screens/screens.h"

SettingsSnapshotRecord SettingsSnapshot = {};

void readCopyOptions() {
    bool options[CopyOptionCount];
    for (int i = 0; i < CopyOptionCount; i++)
        options[i] = OptionBoxes[i].checked != 0;
    setCopyOptions(options);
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
    setSourceDrive(SettingsSnapshot.sourceDrive);
    setTargetDrive(SettingsSnapshot.targetDrive);
    setLayoutVariant(SettingsSnapshot.layoutVariant);
    setFormatCode(SettingsSnapshot.formatCode);
    // The controls show the settings: put the selections back where the values say.
    if (SourceDrive <= 2) SourceDriveGroup.selectedRadioButton = &SourceDriveButtons[SourceDrive];
    if (TargetDrive <= 2) TargetDriveGroup.selectedRadioButton = &TargetDriveButtons[TargetDrive];
    LayoutGroup.selectedRadioButton = &LayoutButtons[LayoutVariant == LayoutPcBackup ? 1 : 0];
    TargetFormatGroup.selectedRadioButton = formatItemOfCode(FormatCode);
}
