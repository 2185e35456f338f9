// The command line: the program's folder, the file names and the switches.
#include "app/app.h"
#include "config/config.h"
#include "fdc/fdc.h"
#include "pc/pc.h"

#include <cstring>

uint8_t ProgramDirectory[80] = {0};
uint8_t DiskSpeed = 3;
uint8_t AutoStart = 0;

static void setText(uint8_t* to, const uint8_t* from, int length, int maximum) {
    if (length > maximum) length = maximum;
    if (length < 0) length = 0;
    to[0] = uint8_t(length);
    memcpy(to + 1, from, size_t(length));
}

static void appendText(uint8_t* to, const char* text, int maximum) {
    for (int i = 0; text[i] && to[0] < maximum; i++)
        to[1 + to[0]++] = uint8_t(text[i]);
}

// The program's full path, as DOS keeps it behind the environment's variables: the variables
// end with an empty one, then comes a word count of strings, then the path.
static int programPath(uint8_t* path) {
    uint16_t environment = pcRead16(ProgramPspSegment, 0x2C);
    const uint8_t* env = pcMemory(environment, 0);
    int at = 0;
    // an environment block is at most 32 KB; do not walk past it on a damaged one
    while (at < 32766 && !(env[at] == 0 && env[at + 1] == 0))
        at++;
    if (at >= 32766) return 0;
    at += 2;
    if (env[at] == 0 && env[at + 1] == 0) return 0; // no strings follow
    at += 2;
    int n = 0;
    while (n < 79 && env[at + n] != 0) {
        path[n] = env[at + n];
        n++;
    }
    return n;
}

// "X:\DIR\" of the current drive.
static void currentDirectory(uint8_t* directory) {
    Regs r{};
    r.ah = 0x19;
    pcInt(0x21, r);
    uint8_t drive = r.al;
    uint8_t* buffer = pcMemory(ProgramDataSegment, FrameDataOffset);
    memset(buffer, 0, 64);
    r = Regs{};
    r.ah = 0x47;
    r.dl = 0; // the current drive
    r.ds = ProgramDataSegment;
    r.si = FrameDataOffset;
    pcInt(0x21, r);
    directory[0] = 3;
    directory[1] = uint8_t('A' + drive);
    directory[2] = ':';
    directory[3] = '\\';
    if (!r.carry)
        for (int i = 0; i < 64 && buffer[i] != 0 && directory[0] < 79; i++)
            directory[1 + directory[0]++] = buffer[i];
    if (directory[directory[0]] != '\\' && directory[0] < 79) directory[1 + directory[0]++] = '\\';
}

static void findProgramDirectory() {
    uint8_t path[80];
    int n = programPath(path);
    int cut = n;
    while (cut > 0 && path[cut - 1] != '\\')
        cut--;
    if (cut > 0) {
        setText(ProgramDirectory, path, cut, 79);
    } else {
        currentDirectory(ProgramDirectory);
    }
    for (int i = 1; i <= ProgramDirectory[0]; i++)
        if (ProgramDirectory[i] >= 'a' && ProgramDirectory[i] <= 'z') ProgramDirectory[i] -= 32;
}

static void printUsage() {
    static const char* const Lines[] = {
        "",
        "FLOXBERG [/I=[drive:][path]filename]",
        "         [/L=[drive:][path]filename] [/S+|-] [/AC|F] [/+|0|-] [/?]",
        "",
        "/I=[drive:][path]filename    Use the specified .INI file",
        "/L=[drive:][path]filename    Use the specified .LNG file",
        "/S+                          Force sound on",
        "/S-                          Force sound off",
        "/AC                          Autostart copy",
        "/AF                          Autostart format",
        "/+                           Fastest possible disk access",
        "/0                           Normal disk speed",
        "/-                           Slow down disk access for safety purpose",
        "/?                           Display parameters",
    };
    for (const char* line : Lines)
        writeLine(line);
}

static uint8_t upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
}

// One parameter, cut to 79 characters.
static void applyParameter(const uint8_t* p, int n) {
    static const char Revision[] = "/ZoRu";
    if (n == 5 && memcmp(p, Revision, 5) == 0) {
        char line[40] = "Internal revision : ";
        size_t at = strlen(line);
        line[at++] = char('0' + ProgramRevision);
        line[at] = 0;
        writeLine(line);
        pcTerminate(0);
    }
    if (n < 2 || p[0] != '/') return;
    uint8_t third = n >= 3 ? p[2] : 0;
    switch (upper(p[1])) {
    case 'I': setText(IniFileName, p + 3, n - 3, 79); break;
    case 'L': setText(LngFileName, p + 3, n - 3, 79); break;
    case 'S':
        if (third == '+') SoundOn = 3;
        if (third == '-') SoundOn = 2;
        break;
    case 'A': AutoStart = upper(third) == 'C' ? AutoStartCopy : AutoStartFormat; break;
    case '+': DiskSpeed = uint8_t(DiskSpeed - 1); break;
    case '0': DiskSpeed = 5; break;
    case '-': DiskSpeed = uint8_t(DiskSpeed + 1); break;
    case '?': printUsage(); pcTerminate(0);
    default: break;
    }
}

void parseCommandLine() {
    DiskSpeed = 3;
    SoundOn = 0;

    findProgramDirectory();
    memcpy(IniFileName, ProgramDirectory, size_t(ProgramDirectory[0]) + 1);
    appendText(IniFileName, "FLOXBERG.INI", 79);
    memcpy(LngFileName, ProgramDirectory, size_t(ProgramDirectory[0]) + 1);
    appendText(LngFileName, "FLOXBERG.LNG", 79);

    // The command tail: a length byte at 80h, the characters from 81h. Parameters are what lies
    // between blanks and tabs.
    const uint8_t* psp = pcMemory(ProgramPspSegment, 0);
    int length = psp[0x80];
    if (length > 127) length = 127;
    uint8_t tail[128];
    memcpy(tail, psp + 0x81, size_t(length));
    int i = 0;
    while (i < length) {
        while (i < length && (tail[i] == ' ' || tail[i] == '\t'))
            i++;
        if (i >= length || tail[i] == 0x0D) break;
        int start = i;
        while (i < length && tail[i] != ' ' && tail[i] != '\t' && tail[i] != 0x0D)
            i++;
        int n = i - start;
        if (n > 79) n = 79;
        applyParameter(tail + start, n);
        if (i < length && tail[i] == 0x0D) break;
    }
}
