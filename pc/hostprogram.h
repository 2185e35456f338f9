// The host-program bridge: a resident part of the machine that answers the command processor's
// installable-command calls (INT 2Fh AE00h and AE01h) for every program on the host's PATH.
#pragma once

// Power-on: the bridge chains INT 2Fh.
void hostProgramsPowerOn();
// Power-off: a host program still running (a run ended under it) is stopped.
void hostProgramsPowerOff();
