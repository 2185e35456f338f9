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
