// The drive and medium variables that the driver shares with the copy and format engines, and
// the copy options it follows.
#include "fdc/fdc.h"

uint8_t SourceDrive = 0;
uint8_t TargetDrive = 1;
uint8_t FormatDrive = 0;
uint8_t DriveTypeTable[3] = {DriveTypeNone, DriveTypeNone, DriveTypeImage};
uint8_t SourceRate = FdcRate500K;
uint8_t TargetRate = FdcRate500K;

bool FormatTarget = false;
bool SkewedFormat = false;
bool VerifyWrites = false;

void setSkewedFormat(bool on) {
    SkewedFormat = on;
}

uint8_t DiskSpeed = 3;
uint8_t SectorAdvance = 3;
