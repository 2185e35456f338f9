// The program frame: the DOS program's entry point.
#pragma once

void programMain();
