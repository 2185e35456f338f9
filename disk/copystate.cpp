// State of the copy driver that other parts of the disk layer set up for it.
#include "disk/disk.h"

uint8_t SectorAdvance = 3;

// The copy plan of the source analysis: what each cylinder holds and how many targets so far.
uint8_t CopyMap[85] = {};
uint16_t CopiesThisCommand = 0;

// The source's system area and the target layout, for the file reorganisation.
uint8_t SourceFirstDataSector = 0;
uint8_t SourceClusterSectors = 0;
uint8_t TargetSystemSectors = 0;
