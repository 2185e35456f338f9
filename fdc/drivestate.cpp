// The drive and medium variables that the driver shares with the copy and format engines.
#include "fdc/fdc.h"

uint8_t SourceDrive = 0;
uint8_t TargetDrive = 1;
uint8_t DriveTypeTable[3] = {DriveTypeNone, DriveTypeNone, DriveTypeImage};
uint8_t SourceSectors = 0;
uint8_t TargetSectors = 0;
uint8_t SourceCylinders = 0;
uint8_t TargetCylinders = 0;
uint8_t SourceRate = FdcRate500K;
uint8_t TargetRate = FdcRate500K;
