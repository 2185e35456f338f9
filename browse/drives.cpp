// Which DOS drives there are and of what kind, where the browser starts, and the country's
// date and time formats.
#include "browse/browse.h"

#include <cstring>

uint8_t BrowserPath[80] = {0};

uint8_t CommandSlots[5][80] = {};
uint8_t PostCopySlot = 0;
uint8_t PostFormatSlot = 0;

DriveListRecord DriveList[DriveListMaximum] = {};
uint8_t DriveListCount = 0;

uint8_t DateOrder = 1;
uint8_t Clock24Hour = 1;
uint8_t DateSeparator = '-';
uint8_t TimeSeparator = ':';

// --- the drive list -------------------------------------------------------------------------

static uint8_t kindOfDrive(uint8_t drive, bool& listed) {
    listed = true;
    if (drive <= 2) {
        uint8_t type = DriveTypeTable[drive - 1];
        if (type == DriveTypeNone) listed = false;
        return type == DriveType360K || type == DriveType1200K ? DriveKind525 : DriveKind35;
    }
    uint16_t bufferOffset = DosBufferRegion.offset;
    uint8_t* buffer = pcMemory(ProgramDataSegment, bufferOffset);
    memset(buffer, 0, 0x40);
    buffer[0] = 4;
    Regs r{};
    r.ax = 0x440D;
    r.cx = 0x0860;
    r.bl = drive;
    r.ds = ProgramDataSegment;
    r.dx = bufferOffset;
    pcInt(0x21, r);
    if (r.carry || r.ax == 5) {
        if (r.al == 0x0F) {
            listed = false;
            return 0;
        }
        Regs c{};
        c.ax = 0x150B;
        c.cx = uint16_t(drive - 1);
        pcInt(0x2F, c);
        if (c.bx == 0xADAD && c.ax != 0) return DriveKindCdRom;
        Regs n{};
        n.ax = 0x4409;
        n.bl = drive;
        pcInt(0x21, n);
        return (n.dx & 0x1000) ? DriveKindNetwork : DriveKindLocalUnknown;
    }
    switch (buffer[1]) {
    case 0:
    case 1:
    case 3:
    case 4: return DriveKind525;
    case 2:
    case 7:
    case 9: return DriveKind35;
    default: return DriveKindFixed;
    }
}

void buildDriveList() {
    DriveListCount = 0;
    for (uint8_t drive = 1; drive <= 26 && DriveListCount < DriveListMaximum; drive++) {
        bool listed;
        uint8_t kind = kindOfDrive(drive, listed);
        if (!listed) continue;
        DriveListRecord& d = DriveList[DriveListCount];
        d.drive = drive;
        d.kind = kind;
        d.text[0] = 2;
        d.text[1] = uint8_t('A' + drive - 1);
        d.text[2] = ':';
        DriveListCount++;
    }
}

// --- the browser's start ----------------------------------------------------------------------

static bool hasDrivePrefix(const uint8_t* p) {
    uint8_t c = upperCase(p[1]);
    return p[0] >= 2 && c >= 'A' && c <= 'Z' && p[2] == ':';
}

uint8_t settleBrowserPath() {
    uint8_t* p = BrowserPath;
    if (p[0] == 1 && (p[1] == ':' || p[1] == '\\')) {
        dosCurrentDirectory(dosCurrentDrive(), p);
    } else if (!hasDrivePrefix(p)) {
        uint8_t path[80];
        path[0] = 2;
        path[1] = uint8_t('A' + dosCurrentDrive() - 1);
        path[2] = ':';
        int n = p[0] > 77 ? 77 : p[0];
        memcpy(path + 3, p + 1, size_t(n));
        path[0] = uint8_t(2 + n);
        memcpy(p, path, size_t(path[0]) + 1);
    }
    p[1] = upperCase(p[1]);
    uint8_t drive = uint8_t(p[1] - 'A' + 1);
    if (p[0] == 2) dosCurrentDirectory(drive, p);
    while (p[0] > 2 && p[p[0]] == '\\')
        p[0]--;

    uint8_t saved[80];
    dosCurrentDirectory(drive, saved);
    if (!dosChangeDirectory(p)) {
        dosCurrentDirectory(dosCurrentDrive(), p);
        drive = uint8_t(p[1] - 'A' + 1);
    } else {
        // the directory as DOS names it: a full path in upper case, whatever the file gave
        dosCurrentDirectory(drive, p);
        dosChangeDirectory(saved);
    }
    while (p[0] > 2 && p[p[0]] == '\\')
        p[0]--;

    for (int i = 0; i < DriveListCount; i++)
        if (DriveList[i].drive == drive) return uint8_t(i);
    return 0;
}

// --- the national formats ---------------------------------------------------------------------

void readNationalFormats() {
    uint16_t bufferOffset = DosBufferRegion.offset;
    uint8_t* buffer = pcMemory(ProgramDataSegment, bufferOffset);
    memset(buffer, 0, 0x40);
    Regs r{};
    r.ax = 0x3800;
    r.ds = ProgramDataSegment;
    r.dx = bufferOffset;
    pcInt(0x21, r);
    if (r.carry) {
        DateOrder = 1;
        Clock24Hour = 1;
        DateSeparator = '-';
        TimeSeparator = ':';
        return;
    }
    DateOrder = buffer[0];
    Clock24Hour = buffer[17] & 1;
    DateSeparator = buffer[11];
    TimeSeparator = buffer[13];
}

void setBrowserPath(const uint8_t* path) {
    copyCut(BrowserPath, path, 79);
}

void setCommandSlot(int n, const uint8_t* command) {
    if (n >= 0 && n < 5) copyCut(CommandSlots[n], command, 79);
}
