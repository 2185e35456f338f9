#include "host/host.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

HostOptions Options;

static bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

static bool parseDriveKind(const std::string& v, DriveKind& kind) {
    static const struct {
        const char* name;
        DriveKind kind;
    } kinds[] = {{"360K", Drive360K},   {"720K", Drive720K},   {"1.2M", Drive1200K},
                 {"1.44M", Drive1440K}, {"2.88M", Drive2880K}, {"none", DriveNone}};
    for (const auto& k : kinds)
        if (v == k.name) {
            kind = k.kind;
            return true;
        }
    return false;
}

static bool parseNumber(const std::string& v, uint32_t& out, uint32_t max) {
    if (v.empty() || v.size() > 9) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    unsigned long n = strtoul(v.c_str(), nullptr, 10);
    if (n > max) return false;
    out = uint32_t(n);
    return true;
}

static bool validClock(const std::string& v) {
    // YYYY-MM-DDTHH:MM:SS
    if (v.size() != 19) return false;
    for (size_t i = 0; i < v.size(); i++) {
        char c = v[i];
        if (i == 4 || i == 7) {
            if (c != '-') return false;
        } else if (i == 10) {
            if (c != 'T') return false;
        } else if (i == 13 || i == 16) {
            if (c != ':') return false;
        } else if (c < '0' || c > '9')
            return false;
    }
    int year = atoi(v.substr(0, 4).c_str()), month = atoi(v.substr(5, 2).c_str()),
        day = atoi(v.substr(8, 2).c_str()), hour = atoi(v.substr(11, 2).c_str()),
        minute = atoi(v.substr(14, 2).c_str()), second = atoi(v.substr(17, 2).c_str());
    return year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           hour < 24 && minute < 60 && second < 60;
}

static std::vector<std::string> splitList(const std::string& v) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= v.size()) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos) comma = v.size();
        parts.push_back(v.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

bool parseHostOptions(int argc, char** argv, std::string& message) {
    Options = HostOptions();
    Machine = MachineConfig();
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) Machine.mounts.push_back({'C', cwd});
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (!startsWith(a, "--")) {
            Options.programArguments.push_back(a);
            continue;
        }
        size_t eq = a.find('=');
        std::string name = a.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
        bool hasValue = eq != std::string::npos;
        auto bad = [&](const char* why) {
            message = "floxberg: " + a + ": " + why;
            return false;
        };
        if (name == "--help") {
            Options.help = true;
        } else if (name == "--headless") {
            Options.headless = true;
        } else if (name == "--shell") {
            Options.shell = true;
        } else if (name == "--yes") {
            Options.yes = true;
        } else if (name == "--ignore-errors") {
            Options.ignoreErrors = true;
        } else if (name == "--report") {
            if (value.empty()) return bad("expected --report=FILE");
            Options.report = value;
        } else if (name == "--convert") {
            if (hasValue || i + 2 >= argc) return bad("expected --convert IN OUT");
            Options.convert = true;
            Options.convertIn = argv[++i];
            Options.convertOut = argv[++i];
            if (Options.convertIn.empty() || Options.convertOut.empty())
                return bad("expected --convert IN OUT");
        } else if (name == "--to") {
            if (value.empty()) return bad("expected --to=raw, imd, td0, td0-advanced, dmk, hfe or mfi");
            Options.convertTo = value;
        } else if (name == "--force") {
            Options.force = true;
        } else if (name == "--drive-a" || name == "--drive-b") {
            if (!parseDriveKind(value, Machine.driveKind[name == "--drive-b"]))
                return bad("the drive kind is one of 360K, 720K, 1.2M, 1.44M, 2.88M, none");
            Options.driveKindNamed[name == "--drive-b"] = true;
        } else if (name == "--a" || name == "--b") {
            if (!hasValue || value.empty()) return bad("name at least one diskette");
            std::vector<std::string>& list = Machine.diskettes[name == "--b"];
            for (const std::string& d : splitList(value)) {
                if (d.empty()) return bad("an empty diskette in the list");
                // gw:DEVICE,drive=b: the drive's option belongs to the board named before it
                if (d.compare(0, 6, "drive=") == 0 && !list.empty() &&
                    list.back().compare(0, 3, "gw:") == 0) {
                    list.back() += "," + d;
                    continue;
                }
                list.push_back(d);
            }
        } else if (name == "--mount") {
            if (value.size() < 3 || value[1] != ':' || !isalpha((unsigned char)value[0]))
                return bad("expected --mount=L:DIR");
            char letter = char(toupper((unsigned char)value[0]));
            if (letter == 'A' || letter == 'B') return bad("A: and B: are the diskette drives");
            std::string dir = value.substr(2);
            bool replaced = false;
            for (auto& m : Machine.mounts)
                if (m.first == letter) {
                    m.second = dir;
                    replaced = true;
                }
            if (!replaced) Machine.mounts.push_back({letter, dir});
        } else if (name == "--env") {
            size_t e = value.find('=');
            if (e == std::string::npos || e == 0) return bad("expected --env=NAME=VALUE");
            std::string var = value.substr(0, e);
            for (auto& c : var)
                c = char(toupper((unsigned char)c));
            bool replaced = false;
            for (auto& v : Machine.env)
                if (v.first == var) {
                    v.second = value.substr(e + 1);
                    replaced = true;
                }
            if (!replaced) Machine.env.push_back({var, value.substr(e + 1)});
        } else if (name == "--xms") {
            if (!parseNumber(value, Machine.xmsKilobytes, 65535))
                return bad("expected the XMS pool in KB, 0 to 65535");
        } else if (name == "--dos-memory") {
            if (!parseNumber(value, Machine.dosMemoryKilobytes, 640))
                return bad("expected the free conventional memory in KB, 0 to 640");
        } else if (name == "--clock") {
            if (!validClock(value)) return bad("expected --clock=YYYY-MM-DDTHH:MM:SS");
            Machine.fixedClock = true;
            Machine.clockText = value;
        } else if (name == "--country") {
            std::vector<std::string> p = splitList(value);
            if (p.size() != 4 || p[1].size() != 1 || p[2].size() != 1 ||
                (p[3] != "24" && p[3] != "12"))
                return bad("expected --country=ORDER,DATESEP,TIMESEP,24|12 (ORDER is MDY, DMY "
                           "or YMD)");
            if (p[0] == "MDY")
                Machine.countryDateOrder = 0;
            else if (p[0] == "DMY")
                Machine.countryDateOrder = 1;
            else if (p[0] == "YMD")
                Machine.countryDateOrder = 2;
            else
                return bad("the date order is MDY, DMY or YMD");
            Machine.countryDateSep = p[1][0];
            Machine.countryTimeSep = p[2][0];
            Machine.country24Hour = p[3] == "24";
        } else if (name == "--speed") {
            if (value == "max")
                Options.speed = 0;
            else if (value == "real")
                Options.speed = 1;
            else {
                char* end = nullptr;
                double f = strtod(value.c_str(), &end);
                if (value.empty() || *end || !(f > 0) || f > 10000)
                    return bad("expected --speed=FACTOR, max or real");
                Options.speed = f;
            }
        } else if (name == "--renderer") {
            if (value.empty()) return bad("expected --renderer=NAME (software, opengl, auto ...)");
            Options.renderer = value;
        } else if (name == "--script") {
            if (value.empty()) return bad("expected --script=FILE");
            Options.script = value;
        } else if (name == "--screenshot") {
            if (value.empty()) return bad("expected --screenshot=FILE");
            Options.screenshot = value;
        } else if (name == "--mouse") {
            if (value != "none" && value != "present")
                return bad("expected --mouse=none or --mouse=present");
            Machine.mousePresent = value == "present";
        } else if (name == "--cdrom") {
            for (const std::string& l : splitList(value)) {
                if (l.size() != 1 || !isalpha((unsigned char)l[0]))
                    return bad("expected --cdrom=L[,L...]");
                Machine.cdromDrives.push_back(char(toupper((unsigned char)l[0])));
            }
        } else {
            return bad("unknown host option (see --help)");
        }
    }
    if (!Options.convert && (!Options.convertTo.empty() || Options.force)) {
        message = "floxberg: --to and --force belong to --convert IN OUT";
        return false;
    }
    return true;
}

std::string commandTailOf(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& a : arguments)
        tail += " " + a;
    return tail;
}

const char* hostHelpText() {
    return "usage: floxberg [host options] [program switches]\n"
           "\n"
           "Options that begin with -- belong to the host; everything else is the program's\n"
           "DOS command line, passed on in order and untouched.\n"
           "\n"
           "  --drive-a=KIND, --drive-b=KIND   drive kind: 360K, 720K, 1.2M, 1.44M, 2.88M or none\n"
           "  --a=DISKETTES, --b=DISKETTES     comma-separated diskettes for the drive, in the\n"
           "                                   order they go in: PATH, PATH:ro (write-protected)\n"
           "                                   or PATH:new=SIZE (a new blank diskette saved to\n"
           "                                   PATH; SIZE 160K, 180K, 320K, 360K, 720K, 1.2M,\n"
           "                                   1.44M, 1.68M, 1.72M or 2.88M)\n"
           "                                   A changed diskette is saved back to its file at\n"
           "                                   eject and exit; one a raw image cannot hold\n"
           "                                   without loss is saved as PATH.IMD instead\n"
           "                                   The autoloader feeds a drive its diskettes, one\n"
           "                                   per insert-disk prompt (Esc when they are used\n"
           "                                   up; Enter where the prompt waits for a key): a\n"
           "                                   drive named with several, and headless also one\n"
           "                                   named with a single diskette\n"
           "                                   A block device is a real drive: --a=/dev/sdb (a\n"
           "                                   USB floppy), a /dev/disk/by-id/ link, --a=/dev/fd0\n"
           "                                   (the PC's own drive), a loop device; DEV:ro, and\n"
           "                                   DEV:force for one larger than any diskette or\n"
           "                                   mounted. Its kind sets the drive's unless\n"
           "                                   --drive-a/--drive-b say otherwise\n"
           "                                   gw:DEV[,drive=a|b|0|1] is a drive on a Greaseweazle\n"
           "                                   board (--a=gw:/dev/ttyACM0,drive=b): a and b on a\n"
           "                                   PC cable, 0 and 1 on a straight one (a if not said)\n"
           "  --mount=L:DIR                    drive letter L: is the host folder DIR\n"
           "                                   (C: is the current folder unless told otherwise)\n"
           "  --env=NAME=VALUE                 an environment variable (COMSPEC, TEMP, TMP)\n"
           "  --xms=KB                         extended memory of the XMS driver (0: no driver)\n"
           "  --dos-memory=KB                  free conventional memory at start\n"
           "  --clock=YYYY-MM-DDTHH:MM:SS      a fixed date and time at power-on\n"
           "  --country=ORDER,DATESEP,TIMESEP,24|12\n"
           "                                   country information (ORDER: MDY, DMY or YMD)\n"
           "  --mouse=none|present             whether a mouse driver is loaded\n"
           "  --cdrom=L[,L...]                 drive letters that report as CD-ROM drives\n"
           "  --speed=FACTOR|max|real          how fast virtual time runs in the window\n"
           "  --headless                       no window (batch runs and tests)\n"
           "  --renderer=NAME                  how the window draws: SDL's render driver by\n"
           "                                   name (software, the default; opengl, opengles2,\n"
           "                                   ...), or auto for SDL's own first choice; without\n"
           "                                   the option SDL_RENDER_DRIVER may name one\n"
           "  --convert IN OUT                 write the diskette image IN (any kind the drives\n"
           "                                   take) to OUT, in the format of OUT's extension\n"
           "                                   (.img raw, .imd, .td0, .dmk, .hfe, .mfi) or of\n"
           "                                   --to=FORMAT (td0-advanced: compressed TeleDisk),\n"
           "                                   telling on standard error what OUT cannot carry;\n"
           "                                   an existing OUT is kept unless --force is given\n"
           "  --shell                          run the virtual PC's DOS command processor\n"
           "                                   (COMMAND.COM) instead of the program; the\n"
           "                                   program switches are its command line\n"
           "  --script=FILE                    drive the program by a robot script\n"
           "  --yes                            headless /AC or /AF without a script: answer OK\n"
           "                                   to \"create the folder\", \"overwrite the image\"\n"
           "                                   and \"the target holds files\" (else Cancel)\n"
           "  --ignore-errors                  headless /AC or /AF without a script: answer\n"
           "                                   Ignore where a disk error box offers it (else\n"
           "                                   Abort)\n"
           "  --report=FILE                    write a JSON record of the run to FILE, a\n"
           "                                   regular file replaced whole each time\n"
           "  --screenshot=FILE                write a PNG of the screen at exit\n"
           "  --help                           this text\n"
           "\n"
           "In the window, the keyboard is a US one, and these keys work the drives:\n"
           "  Ctrl+F1, Ctrl+F2                 take the diskette out of A:, B:\n"
           "  Ctrl+F3, Ctrl+F4                 put the last diskette back into A:, B:\n"
           "  Ctrl+F5, Ctrl+F6                 a new blank diskette into A:, B: (saved as\n"
           "                                   blank-a-N.img or blank-b-N.img here)\n"
           "Drop an image file (or a block device) on the left half of the window for A:, the\n"
           "right half for B:.\n"
           "\n"
           "A script has one command a line (# begins a comment; times in ms of virtual time):\n"
           "  wait MS, wait-text \"TEXT\" [MS] (10000 unless given), expect-text \"TEXT\",\n"
           "  key NAME (Enter, Esc, Tab, Shift+Tab, F1-F10, Alt+X, Up, PageDown, a ...),\n"
           "  type \"TEXT\", click X Y, press X Y, release, move X Y, insert a|b DISKETTE,\n"
           "  eject a|b, screenshot FILE, expect-exit CODE (the last command).\n"
           "Headless, a program that only waits for input for 300 s with its script done ends\n"
           "the run (also at the DOS prompt or PAUSE), naming what it waited at; a host\n"
           "program that runs counts as work. A mouse command that nothing reads goes on\n"
           "after 30 s (2 s for the looks after a release).\n"
           "Headless, every message box and its answer is written to standard error; /AC and\n"
           "/AF without a script answer every box themselves (see the README).\n"
           "\n"
           "Exit codes: the program's own, or 120 bad host option (or unreadable script or\n"
           "report), 121 script failed, 122 idle without input, 123 the machine could not\n"
           "start, 124 a diskette not saved (in place of 0 or 255), 125 ended by SIGTERM,\n"
           "SIGINT or SIGHUP (a reader of the output that has gone, SIGPIPE, ends nothing).\n";
}
