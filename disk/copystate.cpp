// State of the copy driver that other parts of the disk layer set up for it.
#include "disk/disk.h"

uint8_t SectorAdvance = 3;
