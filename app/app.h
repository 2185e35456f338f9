// The program frame: the DOS program's entry point.
#pragma once

#include <cstdint>

void programMain();

// Sectors by which the start sector advances from one cylinder to the next: 3 normally, fewer
// for a quicker drive; 5 marks a normal speed chosen on the command line until the INI file has
// been read.
extern uint8_t DiskSpeed;
