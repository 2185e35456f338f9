#include "pc/devices.h"
#include "pc/bios.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/fdc.h"
#include "pc/hostprogram.h"
#include "pc/image.h"
#include "pc/mouse.h"
#include "pc/vga.h"

// Order matters: the BIOS and its timer before the devices that use the clock, DOS last,
// since it builds its tables over what the BIOS found.
void devicesPowerOn() {
    biosPowerOn();
    dmaPowerOn();
    fdcPowerOn();
    driversPowerOn();
    imagesPowerOn(); // after the drives: it puts the first diskettes in
    vgaPowerOn();
    mousePowerOn();
    dosPowerOn();
    hostProgramsPowerOn(); // after the drivers: it chains INT 2Fh
}

// The diskettes go back to their files first, while the drives still hold them.
void devicesPowerOff() {
    hostProgramsPowerOff();
    dosPowerOff();
    imagesPowerOff();
}

void devicesStartProgram(const std::string& commandTail) {
    dosStartProgram(commandTail);
}
