// The machine assembled from its rooms: the order in which they power on and off, and the
// program's run.
#include "pc/machine.h"

// Order matters: the core first, the BIOS and its timer before the devices that use the
// clock, DOS last, since it builds its tables over what the BIOS found.
bool machinePowerOn() {
    corePowerOn();
    wallClockPowerOn();
    biosPowerOn();
    dmaPowerOn();
    fdcPowerOn();
    driversPowerOn();
    imagesPowerOn(); // after the drives: it puts the first diskettes in
    vgaPowerOn();
    mousePowerOn();
    dosPowerOn();
    dosRegisterMachineProgram(DosCommandProcessorPath, "COMMAND", commandProcessorMain);
    hostProgramsPowerOn(); // after the drivers: it chains INT 2Fh
    return machineError().empty();
}

// The diskettes go back to their files first, before anything else can fail, while the drives
// still hold them. Power-off never runs the program again: what it costs in time polls nobody.
bool machinePowerOff() {
    Host.poll = nullptr;
    bool saved = imagesPowerOff();
    hostProgramsPowerOff();
    dosPowerOff();
    return saved;
}

uint8_t machineRunProgram(ProgramEntry entry, const std::string& commandTail) {
    dosStartProgram(commandTail);
    return coreRunProgram(entry);
}
