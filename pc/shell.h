// The machine's DOS command processor, the program at C:\COMMAND.COM that COMSPEC names by
// default. DOS's function 4Bh starts it as a child; the host may start it as the first program.
#pragma once

// Its entry point, as a DOS program's: the command tail of its PSP says what to do ("/C
// command" runs one command line and ends with its result; no argument gives the prompt, which
// ends on EXIT).
void commandProcessorMain();
