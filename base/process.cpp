// The program as a DOS process: its exit code, the video mode it found, standard output, the
// environment, the current directory and the clock.
#include "base/base.h"

#include <cstring>

uint8_t ExitCode = 0;

void setExitCode(uint8_t code) {
    ExitCode = code;
}
uint8_t SavedVideoMode = 0;

void setSavedVideoMode(uint8_t mode) {
    SavedVideoMode = mode;
}

void biosSetVideoMode(uint8_t mode) {
    Regs r{};
    r.ah = 0x00;
    r.al = mode;
    pcInt(0x10, r);
}

// --- standard output ------------------------------------------------------------------------

static void writeBytes(const uint8_t* bytes, uint16_t length) {
    uint8_t* line = pcMemory(ProgramDataSegment, StdoutLineRegion.offset);
    if (length > StdoutLineRegion.bytes - 2) length = uint16_t(StdoutLineRegion.bytes - 2);
    memcpy(line, bytes, length);
    line[length] = '\r';
    line[length + 1] = '\n';
    Regs r{};
    r.ah = 0x40;
    r.bx = 1;
    r.cx = uint16_t(length + 2);
    r.ds = ProgramDataSegment;
    r.dx = StdoutLineRegion.offset;
    pcInt(0x21, r);
}

void dosWriteLine(const uint8_t* text) {
    writeBytes(text + 1, text[0]);
}

void dosWriteLine(const char* text) {
    writeBytes(reinterpret_cast<const uint8_t*>(text), uint16_t(strlen(text)));
}

// --- the environment ------------------------------------------------------------------------

// An environment block is at most 32 KB: a damaged one must not send a walk past it.
constexpr uint16_t EnvironmentLimit = 0x8000;

static uint16_t environmentSegment() {
    return pcRead16(ProgramPspSegment, 0x2C);
}

bool dosEnvironmentValue(const char* name, uint8_t* value, uint8_t maximum) {
    value[0] = 0;
    uint16_t env = environmentSegment();
    size_t nameLength = strlen(name);
    // NAME=value strings, each ending in a zero, the list in an empty one
    uint16_t at = 0;
    while (at < EnvironmentLimit && pcRead8(env, at) != 0) {
        bool match = true;
        for (size_t i = 0; i < nameLength && match; i++)
            match = pcRead8(env, uint16_t(at + i)) == uint8_t(name[i]);
        match = match && pcRead8(env, uint16_t(at + nameLength)) == '=';
        if (match) {
            uint16_t v = uint16_t(at + nameLength + 1);
            while (v < EnvironmentLimit && pcRead8(env, v) != 0 && value[0] < maximum)
                value[1 + value[0]++] = pcRead8(env, v++);
            return true;
        }
        while (at < EnvironmentLimit && pcRead8(env, at) != 0)
            at++;
        at++;
    }
    return false;
}

void dosProgramPath(uint8_t* path) {
    path[0] = 0;
    uint16_t env = environmentSegment();
    uint16_t at = 0;
    while (at < EnvironmentLimit - 2 && !(pcRead8(env, at) == 0 && pcRead8(env, at + 1) == 0))
        at++;
    if (at >= EnvironmentLimit - 2) return;
    at = uint16_t(at + 2);
    // a word count of the strings that follow; none, no path
    if (pcRead16(env, at) == 0) return;
    at = uint16_t(at + 2);
    while (path[0] < 79 && at < EnvironmentLimit && pcRead8(env, at) != 0)
        path[1 + path[0]++] = pcRead8(env, at++);
}

// --- the current directory ------------------------------------------------------------------

uint8_t dosCurrentDrive() {
    Regs r{};
    r.ah = 0x19;
    pcInt(0x21, r);
    return uint8_t(r.al + 1);
}

void dosCurrentDirectory(uint8_t drive, uint8_t* path) {
    if (drive == 0) drive = dosCurrentDrive();
    uint8_t* buffer = pcMemory(ProgramDataSegment, DosBufferRegion.offset);
    memset(buffer, 0, 64);
    Regs r{};
    r.ah = 0x47;
    r.dl = drive;
    r.ds = ProgramDataSegment;
    r.si = DosBufferRegion.offset;
    pcInt(0x21, r);
    path[0] = 2;
    path[1] = uint8_t('A' + drive - 1);
    path[2] = ':';
    if (r.carry || buffer[0] == 0) return;
    path[++path[0]] = '\\';
    for (int i = 0; i < 64 && buffer[i] && path[0] < 79; i++)
        path[++path[0]] = buffer[i];
}

bool dosChangeDirectory(const uint8_t* path) {
    uint8_t* name = pcMemory(ProgramDataSegment, DosBufferRegion.offset);
    int n = path[0] > 78 ? 78 : path[0];
    memcpy(name, path + 1, size_t(n));
    if (n == 2 && name[1] == ':') name[n++] = '\\';
    name[n] = 0;
    Regs r{};
    r.ah = 0x3B;
    r.ds = ProgramDataSegment;
    r.dx = DosBufferRegion.offset;
    pcInt(0x21, r);
    return !r.carry;
}

// --- the clock ------------------------------------------------------------------------------

DosClock dosClock() {
    DosClock t{};
    Regs r{};
    r.ah = 0x2A;
    pcInt(0x21, r);
    t.year = r.cx;
    t.month = r.dh;
    t.day = r.dl;
    r = Regs{};
    r.ah = 0x2C;
    pcInt(0x21, r);
    t.hour = r.ch;
    t.minute = r.cl;
    t.second = r.dh;
    t.hundredths = r.dl;
    return t;
}
