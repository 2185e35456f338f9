// The machine as the host and the tests see it: the assembled virtual PC, its power and the
// program's run, and every room's interface (core, console, BIOS, floppy hardware, DOS, the
// command processor). The program never includes it; it sees the machine through pc/pc.h.
#pragma once

#include "pc/bios/bios.h"
#include "pc/console/console.h"
#include "pc/core/core.h"
#include "pc/dos/dos.h"
#include "pc/floppy/floppy.h"
#include "pc/shell/shell.h"

#include <string>

// Power on: clear memory, set up the BIOS data area, the vector table and every device from
// Machine. Returns false with a one-line message in machineError() when something the machine
// needs is missing (a diskette image that cannot be read, the ROM font).
bool machinePowerOn();
// Power off: write changed diskettes back to their image files; false when one could not be
// saved (what happened is told on standard error).
bool machinePowerOff();

// Run a program entry point as a DOS program with its command tail (the text after the
// program's name). Returns its exit code, whether it returned or called pcTerminate.
uint8_t machineRunProgram(ProgramEntry entry, const std::string& commandTail);

