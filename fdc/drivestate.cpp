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

void setStartSector(uint8_t sector) {
    StartSector = sector;
}

void advanceStartSector(uint8_t sectorsPerTrack) {
    StartSector = uint8_t(StartSector + SectorAdvance);
    if (StartSector > sectorsPerTrack) StartSector = uint8_t(StartSector - sectorsPerTrack);
}

void setDmaMode(uint8_t mode) {
    DmaMode = mode;
}

void setOverlapWork(bool on) {
    OverlapWork = on;
}

void forgetFdcFailure() {
    FdcStatus = FdcOk;
}

void setFormatTarget(bool on) {
    FormatTarget = on;
}

void setVerifyWrites(bool on) {
    VerifyWrites = on;
}

void setAbortRequested(bool on) {
    AbortRequested = on;
}

void setSourceDrive(uint8_t drive) {
    SourceDrive = drive;
}

void setTargetDrive(uint8_t drive) {
    TargetDrive = drive;
}

void setFormatCode(uint8_t code) {
    FormatCode = code;
}

void setLayoutVariant(uint8_t layout) {
    LayoutVariant = layout;
}

void setFormatDrive(uint8_t drive) {
    FormatDrive = drive;
}

void setSoundOn(uint8_t sound) {
    SoundOn = sound;
}

void setDiskSpeed(uint8_t speed) {
    DiskSpeed = speed;
}

void connectDriver(BoxAnswer (*showErrorBox)(uint8_t), bool (*checkUserAbort)(uint8_t, uint8_t),
                   void (*drawProgress)(uint8_t, uint8_t, uint8_t, uint8_t),
                   void (*drawTrackCounter)(uint8_t, uint8_t, uint8_t)) {
    FdcShowErrorBox = showErrorBox;
    FdcCheckUserAbort = checkUserAbort;
    FdcDrawProgress = drawProgress;
    FdcDrawTrackCounter = drawTrackCounter;
}

void noteErrorMessage(uint8_t message) {
    FdcLastErrorMessage = message;
}

void setSideBySide(uint8_t role, bool on) {
    if (role == 0)
        SourceSideBySide = on;
    else
        TargetSideBySide = on;
}
