// Storage for the BIOS's motor-off hook, for builds that do not have the BIOS timer yet. It is
// weak: the BIOS's own definition takes its place when it is linked in.
#include "pc/bios.h"

__attribute__((weak)) void (*BiosMotorOffHook)() = nullptr;
