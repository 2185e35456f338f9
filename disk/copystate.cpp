// The copy command's options and counters.
#include "disk/disk.h"

bool NewSourceEachCopy = false;
bool MultipleCopies = false;
bool UsedCylindersOnly = false;
bool PollForDisk = false;
bool ShowImageInfo = false;
bool RunPostCopyCommand = false;
bool CheckTargetData = false;

uint16_t CopiesThisCommand = 0;
uint8_t DescriptionTemplate[81] = {0};

void startCopyCommand(const uint8_t* sourceTemplate, const uint8_t* targetTemplate) {
    CopiesThisCommand = 0;
    SourceSeriesNumber = 0;
    TargetSeriesNumber = 0;
    copyCut(SourceImageTemplate, sourceTemplate, 79);
    copyCut(TargetImageTemplate, targetTemplate, 79);
}

void setCopyOptions(const bool* options) {
    NewSourceEachCopy = options[OptionNewSourceEachCopy - 1];
    MultipleCopies = options[OptionMultipleCopies - 1];
    UsedCylindersOnly = options[OptionUsedCylindersOnly - 1];
    PollForDisk = options[OptionPollForDisk - 1];
    setReorganiseFiles(options[OptionReorganiseFiles - 1]);
    ShowImageInfo = options[OptionShowImageInfo - 1];
    RunPostCopyCommand = options[OptionRunPostCopyCommand - 1];
    CheckTargetData = options[OptionCheckTargetData - 1];
    setFormatTarget(options[OptionFormatTarget - 1]);
    setSkewedFormat(options[OptionSkewedFormat - 1]);
    setVerifyWrites(options[OptionVerifyWrites - 1]);
}
