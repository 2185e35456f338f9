// The floppy controller (an 82077AA at 3F0h-3F7h, IRQ 6, DMA channel 2) and its two drives.
// The host and the tests reach the drives through pc/drives.h; the program only through ports.
#pragma once

// Power on: drives of the kinds in Machine.driveKind, heads on track 0, no diskette, the
// controller as the BIOS leaves it (reset released, DMA/IRQ gate on, motors off, 250 kbit/s).
void fdcPowerOn();
