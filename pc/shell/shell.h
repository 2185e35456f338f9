// The command processor and the host-program bridge.
#pragma once

#include "pc/core/core.h"


// The machine's DOS command processor, the program at C:\COMMAND.COM that COMSPEC names by
// default. DOS's function 4Bh starts it as a child; the host may start it as the first program.

// Its entry point, as a DOS program's: the command tail of its PSP says what to do ("/C
// command" runs one command line and ends with its result; no argument gives the prompt, which
// ends on EXIT).
void commandProcessorMain();

// =============================================================================================
// The host-program bridge: a resident part of the machine that answers the command processor's
// installable-command calls (INT 2Fh AE00h and AE01h) for every program on the host's PATH.

// Power-on: the bridge chains INT 2Fh.
void hostProgramsPowerOn();
// Power-off: a host program still running (a run ended under it) is stopped.
void hostProgramsPowerOff();
