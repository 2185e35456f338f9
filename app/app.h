// The program frame: the DOS program's entry point.
#pragma once

#include <cstdint>

void programMain();

// Sectors by which the start sector advances from one cylinder to the next: 3 normally, fewer
// for a quicker drive; 5 marks a normal speed chosen on the command line until the INI file has
// been read.
extern uint8_t DiskSpeed;

// Program-wide state the message boxes and prompts use. The frame defines it; until it does,
// the floppy driver's weak definitions stand in.
extern uint8_t ExitCode;       // the number of the last error message, 255 after an abort
extern bool PollForDisk;       // copy option 4: notice an inserted diskette without a key
extern bool CheckTargetData;   // copy option 8: ask before overwriting a target with data
