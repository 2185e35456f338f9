#include "pc/devices.h"
#include "pc/dma.h"
#include "pc/fdc.h"

// Order matters: the BIOS and its timer before the devices that use the clock, DOS last,
// since it builds its tables over what the BIOS found.
void devicesPowerOn() {
    dmaPowerOn();
    fdcPowerOn();
}

void devicesPowerOff() {}

void devicesStartProgram(const std::string& commandTail) { (void)commandTail; }
