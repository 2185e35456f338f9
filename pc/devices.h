// The machine's devices and services, each powered on in turn. Every device module adds its
// own power-on, power-off and program-start calls to devices.cpp.
#pragma once

#include <string>

void devicesPowerOn();
void devicesPowerOff();
// Before the program runs: DOS builds its PSP, command tail and environment.
void devicesStartProgram(const std::string& commandTail);
