#include "pc/devices.h"
#include "pc/dos.h"

// Order matters: the BIOS and its timer before the devices that use the clock, DOS last,
// since it builds its tables over what the BIOS found.
void devicesPowerOn() {
    dosPowerOn();
}

void devicesPowerOff() {
    dosPowerOff();
}

void devicesStartProgram(const std::string& commandTail) {
    dosStartProgram(commandTail);
}
