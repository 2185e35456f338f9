// The command line: the program's folder, the file names and the switches.
#include "app/app.h"
#include "screens/screens.h"

#include <cstring>

uint8_t ProgramDirectory[80] = {0};
uint8_t AutoStart = 0;

static void setText(uint8_t* to, const uint8_t* from, int length, int maximum) {
    if (length > maximum) length = maximum;
    if (length < 0) length = 0;
    to[0] = uint8_t(length);
    memcpy(to + 1, from, size_t(length));
}

static void findProgramDirectory() {
    uint8_t path[80];
    dosProgramPath(path);
    int cut = path[0];
    while (cut > 0 && path[cut] != '\\')
        cut--;
    if (cut > 0) {
        setText(ProgramDirectory, path + 1, cut, 79);
    } else {
        // no path in the environment: the current directory of the current drive
        dosCurrentDirectory(0, ProgramDirectory);
        if (ProgramDirectory[0] < 79) ProgramDirectory[++ProgramDirectory[0]] = '\\';
    }
    for (int i = 1; i <= ProgramDirectory[0]; i++)
        ProgramDirectory[i] = upperCase(ProgramDirectory[i]);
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
        dosWriteLine(line);
}

// One parameter, cut to 79 characters.
static void applyParameter(const uint8_t* p, int n) {
    static const char Revision[] = "/ZoRu";
    if (n == 5 && memcmp(p, Revision, 5) == 0) {
        char line[40] = "Internal revision : ";
        size_t at = strlen(line);
        line[at++] = char('0' + ProgramRevision);
        line[at] = 0;
        dosWriteLine(line);
        pcTerminate(0);
    }
    if (n < 2 || p[0] != '/') return;
    uint8_t third = n >= 3 ? p[2] : 0;
    uint8_t name[80];
    switch (upperCase(p[1])) {
    case 'I':
        setText(name, p + 3, n - 3, 79);
        setIniFileName(name);
        break;
    case 'L':
        setText(name, p + 3, n - 3, 79);
        setLngFileName(name);
        break;
    case 'S':
        if (third == '+') setSoundOn(3);
        if (third == '-') setSoundOn(2);
        break;
    case 'A': AutoStart = upperCase(third) == 'C' ? AutoStartCopy : AutoStartFormat; break;
    case '+': setDiskSpeed(uint8_t(DiskSpeed - 1)); break;
    case '0': setDiskSpeed(5); break;
    case '-': setDiskSpeed(uint8_t(DiskSpeed + 1)); break;
    case '?': printUsage(); pcTerminate(0);
    default: break;
    }
}

void parseCommandLine() {
    setDiskSpeed(3);
    setSoundOn(0);

    findProgramDirectory();
    uint8_t name[80];
    copyCut(name, ProgramDirectory, 79);
    appendText(name, "FLOXBERG.INI", 79);
    setIniFileName(name);
    copyCut(name, ProgramDirectory, 79);
    appendText(name, "FLOXBERG.LNG", 79);
    setLngFileName(name);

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
