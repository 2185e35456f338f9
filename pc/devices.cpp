#include "pc/devices.h"
#include "pc/bios.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/fdc.h"

// Order matters: the BIOS and its timer before the devices that use the clock, DOS last,
// since it builds its tables over what the BIOS found.
void devicesPowerOn() {
    biosPowerOn();
    dmaPowerOn();
    fdcPowerOn();
    driversPowerOn();
    dosPowerOn();
}

void devicesPowerOff() {
    dosPowerOff();
}

void devicesStartProgram(const std::string& commandTail) {
    dosStartProgram(commandTail);
}
