// Until the drive model and the BIOS keyboard are in: the least of driveInsert, driveEject and
// keyboardPress that the image files and the autoloader need. Weak, so that the real ones take
// their place the moment they are linked; this file goes once they are.
#include "pc/drives.h"
#include "pc/keyboard.h"

__attribute__((weak)) bool driveInsert(uint8_t drive, Diskette* diskette) {
    if (drive > 1 || DriveDiskette[drive]) return false;
    DriveDiskette[drive] = diskette;
    DriveChangeCount[drive]++;
    return true;
}

__attribute__((weak)) Diskette* driveEject(uint8_t drive) {
    if (drive > 1) return nullptr;
    Diskette* d = DriveDiskette[drive];
    DriveDiskette[drive] = nullptr;
    if (d) DriveChangeCount[drive]++;
    return d;
}

static int StandinKeys = 0;
__attribute__((weak)) bool keyboardPress(uint8_t, uint8_t) {
    StandinKeys++;
    return true;
}
__attribute__((weak)) int keyboardPending() {
    return StandinKeys;
}
