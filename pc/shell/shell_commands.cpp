// The command processor's internal commands: DIR, CD, COPY, DEL, REN, TYPE, MD, RD, ECHO,
// CLS, VER, MEM, PAUSE, REM and EXIT. Each works through DOS as any program would, so the host
// folders and the diskettes behave as DOS has them, and says what went wrong in DOS's words.
#include "pc/shell/shell_internal.h"

#include <cstring>

// --- shared pieces ----------------------------------------------------------------------------

static bool hasWildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The folder part of a path, with its separator ("A:", "SUB\", "" for none).
static std::string folderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

static std::string lastPart(const std::string& path) {
    size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

static bool isDirectory(const std::string& path) {
    if (path.empty() || hasWildcards(path)) return false;
    std::string last = lastPart(path);
    if (last.empty() || last == "." || last == "..") return true;
    std::vector<ShellEntry> found;
    return shellFind(path, 0x16, found) == 0 && found.size() == 1 && (found[0].attributes & 0x10);
}

// A name that ends at a folder: "X:", "X:\" or "DIR\". An empty name (a word of just "")
// does not.
static bool endsAtFolder(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == ':');
}

// "X:", "X:\", "DIR" or "DIR\" made into the pattern of everything in it.
static std::string withinFolder(const std::string& path) {
    if (path.empty()) return "*.*";
    if (endsAtFolder(path)) return path + "*.*";
    return path + "\\*.*";
}

static Regs call(Regs r) {
    return shellDos(r);
}

struct Switches {
    std::vector<std::string> words;
    std::string switches; // the letters given, upper case
    std::string bad;      // an unknown switch, as given
};

static Switches parse(const std::string& arguments, const char* known) {
    Switches s;
    for (const std::string& w : shellWords(arguments)) {
        if (w.size() >= 2 && w[0] == '/') {
            std::string name = shellUpper(w.substr(1));
            if (name.size() == 1 && strchr(known, name[0]))
                s.switches += name;
            else if (s.bad.empty())
                s.bad = shellUpper(w);
            continue;
        }
        s.words.push_back(w);
    }
    return s;
}

static bool has(const Switches& s, char c) {
    return s.switches.find(c) != std::string::npos;
}

static bool askYesNo(const std::string& question, const char* answers) {
    shellOut(question);
    for (;;) {
        char c = char(toupper(uint8_t(shellKey())));
        if (strchr(answers, c)) {
            shellOut(std::string(1, c) + "\r\n");
            return c == answers[0];
        }
    }
}

// --- DIR ----------------------------------------------------------------------------------

static std::string two(unsigned n) {
    char s[4];
    snprintf(s, sizeof s, "%02u", n % 100);
    return s;
}

static std::string dateText(uint16_t date, const ShellCountry& c) {
    unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    std::string sep(1, c.dateSeparator);
    if (c.order == 1) return two(day) + sep + two(month) + sep + two(year);
    if (c.order == 2) return two(year) + sep + two(month) + sep + two(day);
    return two(month) + sep + two(day) + sep + two(year);
}

static std::string timeText(uint16_t time, const ShellCountry& c) {
    unsigned hour = time >> 11, minute = (time >> 5) & 63;
    std::string sep(1, c.timeSeparator);
    if (c.hours24) return shellRight(std::to_string(hour) + sep + two(minute), 6);
    unsigned h = hour % 12 ? hour % 12 : 12;
    return shellRight(std::to_string(h) + sep + two(minute) + (hour < 12 ? "a" : "p"), 6);
}

static std::string bigNumber(uint64_t n) {
    if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
    return shellGrouped(uint32_t(n));
}

static uint64_t bytesFree(char drive) {
    Regs r{};
    r.ah = 0x36;
    r.dl = uint8_t(drive - 'A' + 1);
    r = call(r);
    if (r.ax == 0xFFFF) return 0;
    return uint64_t(r.ax) * r.bx * r.cx;
}

static void dirCommand(const std::string& arguments) {
    Switches s = parse(arguments, "WP");
    if (!s.bad.empty()) return shellMessage("Invalid switch - " + s.bad);
    if (s.words.size() > 1) return shellMessage("Too many parameters - " + s.words[1]);
    std::string pattern = s.words.empty() ? "" : s.words[0];
    char drive = shellDriveOf(pattern);
    if (!shellDriveExists(drive)) return shellMessage(NoSuchDriveText);
    if (pattern.empty() || pattern.back() == '\\' || pattern.back() == ':' ||
        (!hasWildcards(pattern) && isDirectory(pattern)))
        pattern = withinFolder(pattern);
    else if (lastPart(pattern).find('.') == std::string::npos)
        pattern += ".*"; // DIR NAME lists NAME.*, DIR N* lists N*.*

    std::vector<ShellEntry> label;
    uint16_t e = shellFind(std::string(1, drive) + ":\\*.*", 0x08, label);
    if (e && e != 0x02 && e != 0x03 && e != 0x12) return shellMessage(shellErrorText(e, drive));
    std::string folder;
    if (!shellFullName(pattern, folder)) return shellMessage("Invalid directory");
    folder = folder.substr(0, folder.find_last_of('\\'));
    if (folder.size() == 2) folder += '\\';
    std::string out = "\r\n";
    if (!label.empty()) {
        std::string name = label[0].name;
        size_t dot = name.find('.');
        if (dot != std::string::npos) name.erase(dot, 1);
        out += " Volume in drive " + std::string(1, drive) + " is " + name + "\r\n";
    } else {
        out += " Volume in drive " + std::string(1, drive) + " has no label\r\n";
    }
    Regs r{};
    r.ax = 0x440D;
    r.bl = uint8_t(drive - 'A' + 1);
    r.cx = 0x0866;
    r.ds = ShellSegment;
    r.dx = ShellData::Buffer;
    r = call(r);
    if (!r.carry) {
        const uint8_t* id = pcMemory(ShellSegment, ShellData::Buffer + 2);
        char serial[16];
        snprintf(serial, sizeof serial, "%02X%02X-%02X%02X", id[3], id[2], id[1], id[0]);
        out += " Volume Serial Number is " + std::string(serial) + "\r\n";
    }
    out += " Directory of " + folder + "\r\n\r\n";
    shellOut(out);

    std::vector<ShellEntry> entries;
    e = shellFind(pattern, 0x10, entries);
    if (e) {
        shellMessage(e == 0x02 || e == 0x03 || e == 0x12 ? "File not found"
                                                         : shellErrorText(e, drive));
        return;
    }
    ShellCountry c = shellCountry();
    int lines = 5;
    auto line = [&](const std::string& text) {
        if (has(s, 'P') && lines >= 23) {
            shellPause();
            shellOut("\r\n(continuing " + folder + ")\r\n");
            lines = 1;
        }
        shellOut(text + "\r\n");
        lines++;
    };
    uint64_t total = 0;
    std::string row;
    int inRow = 0;
    for (const ShellEntry& entry : entries) {
        bool dir = entry.attributes & 0x10;
        if (!dir) total += entry.size;
        if (has(s, 'W')) {
            std::string name = dir ? "[" + entry.name + "]" : entry.name;
            row += name + std::string(name.size() < 15 ? 15 - name.size() : 1, ' ');
            if (++inRow == 5) {
                line(row);
                row.clear();
                inRow = 0;
            }
            continue;
        }
        std::string base = entry.name, ext;
        size_t dot = base.find('.');
        if (dot != std::string::npos && base != "." && base != "..") {
            ext = base.substr(dot + 1);
            base.resize(dot);
        }
        base.resize(8, ' ');
        ext.resize(3, ' ');
        std::string size = dir ? "<DIR>         " : shellRight(shellGrouped(entry.size), 14);
        if (dir) size = " " + size.substr(0, 13);
        line(base + " " + ext + size + " " + dateText(entry.date, c) + "  " +
             timeText(entry.time, c));
    }
    if (!row.empty()) line(row);
    line(shellRight(std::to_string(entries.size()), 9) + " file(s)" +
         shellRight(bigNumber(total), 15) + " bytes");
    line(shellRight(bigNumber(bytesFree(drive)), 32) + " bytes free");
}

// --- CD, MD, RD and drives ------------------------------------------------------------------

static void cdCommand(const std::string& arguments) {
    std::vector<std::string> words = shellWords(arguments);
    if (words.empty()) return shellOut(shellCurrentDirectory(shellCurrentDrive()) + "\r\n");
    if (words.size() > 1) return shellMessage("Too many parameters - " + words[1]);
    const std::string& path = words[0];
    char drive = shellDriveOf(path);
    if (!shellDriveExists(drive)) return shellMessage(NoSuchDriveText);
    if (path.size() == 2 && path[1] == ':') return shellOut(shellCurrentDirectory(drive) + "\r\n");
    Regs r{};
    r.ah = 0x3B;
    r.ds = ShellSegment;
    r.dx = shellPath(ShellData::PathA, path);
    r = call(r);
    if (r.carry) shellMessage(r.ax >= 0x13 ? shellErrorText(r.ax, drive) : "Invalid directory");
}

static void mdCommand(const std::string& arguments) {
    std::vector<std::string> words = shellWords(arguments);
    if (words.empty()) return shellMessage("Required parameter missing");
    char drive = shellDriveOf(words[0]);
    if (!shellDriveExists(drive)) return shellMessage(NoSuchDriveText);
    Regs r{};
    r.ah = 0x39;
    r.ds = ShellSegment;
    r.dx = shellPath(ShellData::PathA, words[0]);
    r = call(r);
    if (!r.carry) return;
    std::vector<ShellEntry> found;
    bool there = shellFind(words[0], 0x16, found) == 0;
    if (r.ax == 0x05 && !there) return shellMessage("Access denied"); // DOS refuses the disk
    shellMessage(r.ax >= 0x13 ? shellErrorText(r.ax, drive) : "Unable to create directory");
}

static void rdCommand(const std::string& arguments) {
    std::vector<std::string> words = shellWords(arguments);
    if (words.empty()) return shellMessage("Required parameter missing");
    char drive = shellDriveOf(words[0]);
    if (!shellDriveExists(drive)) return shellMessage(NoSuchDriveText);
    Regs r{};
    r.ah = 0x3A;
    r.ds = ShellSegment;
    r.dx = shellPath(ShellData::PathA, words[0]);
    r = call(r);
    if (!r.carry) return;
    if (r.ax == 0x10) {
        std::string full;
        shellFullName(words[0], full);
        return shellMessage("Attempt to remove current directory - " + full);
    }
    bool diskette = drive == 'A' || drive == 'B';
    if (r.ax == 0x05 && diskette) return shellMessage("Access denied");
    if (r.ax >= 0x13) return shellMessage(shellErrorText(r.ax, drive));
    shellMessage("Invalid path, not directory,\r\nor directory not empty");
}

// --- TYPE and COPY --------------------------------------------------------------------------

// Reads into the transfer buffer; the bytes read, or -1 with the error.
static int readChunk(uint16_t handle, uint16_t& error) {
    Regs r{};
    r.ah = 0x3F;
    r.bx = handle;
    r.cx = ShellData::BufferSize;
    r.ds = ShellSegment;
    r.dx = ShellData::Buffer;
    r = call(r);
    if (r.carry) {
        error = r.ax;
        return -1;
    }
    return r.ax;
}

static void typeCommand(const std::string& arguments) {
    std::vector<std::string> words = shellWords(arguments);
    if (words.empty()) return shellMessage("Required parameter missing");
    for (const std::string& name : words) {
        if (hasWildcards(name)) return shellMessage("Invalid filename or file not found");
        uint16_t handle = 0;
        uint16_t e = shellOpen(name, 0x3D, 0x00, handle);
        if (e) {
            if (e == 0x02 || e == 0x03)
                shellMessage("File not found - " + shellUpper(name));
            else
                shellMessage(shellErrorText(e, shellDriveOf(name)));
            continue;
        }
        for (;;) {
            int n = readChunk(handle, e);
            if (n < 0) {
                shellMessage(shellErrorText(e, shellDriveOf(name)));
                break;
            }
            if (n == 0) break;
            std::string text(
                reinterpret_cast<const char*>(pcMemory(ShellSegment, ShellData::Buffer)),
                size_t(n));
            size_t end = text.find('\x1A'); // the end of a text file
            if (end != std::string::npos) text.resize(end);
            shellOut(text);
            if (end != std::string::npos) break;
        }
        shellClose(handle);
    }
}

// A target name made from a pattern: each '?' and '*' takes the source's character.
static std::string applyPattern(const std::string& pattern, const std::string& name) {
    auto split = [](const std::string& n, std::string& base, std::string& ext) {
        size_t dot = n.find('.');
        base = dot == std::string::npos ? n : n.substr(0, dot);
        ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    };
    std::string pb, pe, nb, ne;
    split(shellUpper(pattern), pb, pe);
    split(name, nb, ne);
    auto apply = [](const std::string& p, const std::string& n) {
        std::string out;
        for (size_t i = 0; i < p.size(); i++) {
            if (p[i] == '*') {
                if (i < n.size()) out += n.substr(i);
                break;
            }
            if (p[i] == '?') {
                if (i < n.size()) out += n[i];
            } else {
                out += p[i];
            }
        }
        return out;
    };
    std::string base = apply(pb, nb), ext = apply(pe, ne);
    return ext.empty() ? base : base + "." + ext;
}

// Copies one file's bytes and its date and time; 0, or DOS's error (0x27: the target's disk
// is full, and the part copied is taken away again).
static uint16_t copyFile(const std::string& from, const std::string& to, bool append) {
    uint16_t in = 0, out = 0, e = shellOpen(from, 0x3D, 0x00, in);
    if (e) return e;
    if (append) {
        e = shellOpen(to, 0x3D, 0x02, out);
        if (!e) {
            Regs r{};
            r.ax = 0x4202;
            r.bx = out;
            call(r);
        }
    } else {
        e = shellOpen(to, 0x3C, 0x00, out);
    }
    if (e) {
        shellClose(in);
        return e;
    }
    for (;;) {
        int n = readChunk(in, e);
        if (n <= 0) break;
        Regs r{};
        r.ah = 0x40;
        r.bx = out;
        r.cx = uint16_t(n);
        r.ds = ShellSegment;
        r.dx = ShellData::Buffer;
        r = call(r);
        if (r.carry) {
            e = r.ax;
            break;
        }
        if (r.ax < n) {
            e = 0x27;
            break;
        }
    }
    if (!append) {
        Regs r{};
        r.ax = 0x5700;
        r.bx = in;
        r = call(r);
        if (!r.carry) {
            Regs s{};
            s.ax = 0x5701;
            s.bx = out;
            s.cx = r.cx;
            s.dx = r.dx;
            call(s);
        }
    }
    shellClose(in);
    shellClose(out);
    if (e == 0x27 && !append) {
        Regs r{};
        r.ah = 0x41;
        r.ds = ShellSegment;
        r.dx = shellPath(ShellData::PathA, to);
        call(r);
    }
    return e;
}

static void copied(int count) {
    shellOut(shellRight(std::to_string(count), 9) + " file(s) copied\r\n");
}

static void copyCommand(const std::string& arguments) {
    Switches s = parse(arguments, "YABV");
    for (const std::string& w : shellWords(arguments))
        if (shellUpper(w) == "/-Y") s.bad.clear();
    if (!s.bad.empty() && s.bad != "/-Y") return shellMessage("Invalid switch - " + s.bad);
    if (s.words.empty()) return shellMessage("Required parameter missing");
    if (s.words.size() > 2) return shellMessage("Too many parameters - " + s.words[2]);
    std::string source = s.words[0];
    // no target, or an empty one (""), is the current folder
    std::string target = s.words.size() > 1 && !s.words[1].empty() ? s.words[1] : ".";
    if (!shellDriveExists(shellDriveOf(source)) || !shellDriveExists(shellDriveOf(target)))
        return shellMessage(NoSuchDriveText);
    if (isDirectory(source)) source = withinFolder(source);
    std::vector<ShellEntry> found;
    uint16_t e = shellFind(source, 0x00, found);
    if (e) {
        if (e == 0x02 || e == 0x03 || e == 0x12)
            shellMessage("File not found - " + shellUpper(s.words[0]));
        else
            shellMessage(shellErrorText(e, shellDriveOf(source)));
        return copied(0);
    }
    bool many = hasWildcards(source);
    bool intoFolder = endsAtFolder(target) || isDirectory(target);
    bool ask = !has(s, 'Y') && !ShellInBatch;
    std::string sourceFolder = folderOf(source);
    int count = 0;
    bool first = true;
    for (const ShellEntry& entry : found) {
        std::string from = sourceFolder + entry.name;
        std::string to;
        if (intoFolder) {
            std::string f = target;
            if (!endsAtFolder(f)) f += '\\';
            to = f + entry.name;
        } else if (hasWildcards(target)) {
            to = folderOf(target) + applyPattern(lastPart(target), entry.name);
        } else {
            to = target; // several files into one: they are joined
        }
        std::string fullFrom, fullTo;
        shellFullName(from, fullFrom);
        if (shellFullName(to, fullTo) && fullFrom == fullTo) {
            shellMessage("File cannot be copied onto itself");
            continue;
        }
        bool append = !intoFolder && !hasWildcards(target) && !first;
        if (many) shellOut(fullFrom + "\r\n");
        if (!append && ask) {
            std::vector<ShellEntry> there;
            if (shellFind(to, 0x16, there) == 0) {
                shellOut("Overwrite " + fullTo + " (Yes/No/All)?");
                char answer = 0;
                while (!strchr("YNA", answer))
                    answer = char(toupper(uint8_t(shellKey())));
                shellOut(std::string(1, answer) + "\r\n");
                if (answer == 'N') continue;
                if (answer == 'A') ask = false;
            }
        }
        e = copyFile(from, to, append);
        if (e == 0x27) {
            shellMessage("Insufficient disk space");
            break;
        }
        if (e) {
            shellMessage(e == 0x03 ? "Path not found"
                                   : shellErrorText(e, shellDriveOf(e == 0x05 ? to : from)));
            break;
        }
        if (!append) count++;
        first = false;
    }
    copied(count);
}

// --- DEL and REN ----------------------------------------------------------------------------

static void delCommand(const std::string& arguments) {
    Switches s = parse(arguments, "P");
    if (!s.bad.empty()) return shellMessage("Invalid switch - " + s.bad);
    if (s.words.empty()) return shellMessage("Required parameter missing");
    if (s.words.size() > 1) return shellMessage("Too many parameters - " + s.words[1]);
    std::string pattern = s.words[0];
    if (pattern.empty()) return shellMessage("Required parameter missing");
    if (!shellDriveExists(shellDriveOf(pattern))) return shellMessage(NoSuchDriveText);
    if (endsAtFolder(pattern) || isDirectory(pattern)) pattern = withinFolder(pattern);
    std::string last = lastPart(pattern);
    if (last == "*.*" || last == "????????.???" || last == "*") {
        if (!askYesNo("All files in directory will be deleted!\r\nAre you sure (Y/N)?", "YN"))
            return;
    }
    std::vector<ShellEntry> found;
    uint16_t e = shellFind(pattern, 0x00, found);
    if (e) {
        shellMessage(e == 0x02 || e == 0x03 || e == 0x12
                         ? "File not found"
                         : shellErrorText(e, shellDriveOf(pattern)));
        return;
    }
    std::string folder = folderOf(pattern);
    for (const ShellEntry& entry : found) {
        if (has(s, 'P') && !askYesNo(folder + entry.name + ",    Delete (Y/N)?", "YN")) continue;
        Regs r{};
        r.ah = 0x41;
        r.ds = ShellSegment;
        r.dx = shellPath(ShellData::PathA, folder + entry.name);
        r = call(r);
        if (r.carry) {
            shellMessage(shellErrorText(r.ax, shellDriveOf(pattern)));
            if (r.ax >= 0x13) return;
        }
    }
}

static void renCommand(const std::string& arguments) {
    std::vector<std::string> words = shellWords(arguments);
    if (words.size() < 2) return shellMessage("Required parameter missing");
    if (words.size() > 2) return shellMessage("Too many parameters - " + words[2]);
    if (words[1].find_first_of(":\\") != std::string::npos)
        return shellMessage("Invalid parameter");
    if (!shellDriveExists(shellDriveOf(words[0]))) return shellMessage(NoSuchDriveText);
    std::vector<ShellEntry> found;
    uint16_t e = shellFind(words[0], 0x00, found);
    if (e && e != 0x02 && e != 0x03 && e != 0x12)
        return shellMessage(shellErrorText(e, shellDriveOf(words[0])));
    if (e) return shellMessage("Duplicate file name or file not found");
    std::string folder = folderOf(words[0]);
    for (const ShellEntry& entry : found) {
        std::string to = folder + applyPattern(words[1], entry.name);
        Regs r{};
        r.ah = 0x56;
        r.ds = ShellSegment;
        r.dx = shellPath(ShellData::PathA, folder + entry.name);
        r.es = ShellSegment;
        r.di = shellPath(ShellData::PathB, to);
        r = call(r);
        if (r.carry) {
            shellMessage(r.ax >= 0x13 ? shellErrorText(r.ax, shellDriveOf(words[0]))
                                      : "Duplicate file name or file not found");
            if (r.ax >= 0x13) return;
        }
    }
}

// --- ECHO, CLS, VER, MEM, PAUSE, REM, EXIT ---------------------------------------------------

static void echoCommand(const std::string& arguments) {
    // the character right after ECHO only separates ("ECHO." prints an empty line)
    std::string text = arguments.empty() ? "" : arguments.substr(1);
    std::string word = shellUpper(text);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
        word.pop_back();
    size_t first = word.find_first_not_of(" \t");
    word = first == std::string::npos ? "" : word.substr(first);
    if (arguments.empty() || (word.empty() && arguments[0] != '.' && arguments[0] != ':')) {
        shellOut(ShellEcho ? "ECHO is on\r\n" : "ECHO is off\r\n");
        return;
    }
    if (word == "ON") {
        ShellEcho = true;
        return;
    }
    if (word == "OFF") {
        ShellEcho = false;
        return;
    }
    shellOut(text + "\r\n");
}

static void clsCommand(const std::string&) {
    Regs r{};
    r.ah = 0x06;
    r.al = 0;
    r.bh = 0x07;
    r.cx = 0;
    r.dh = 24;
    r.dl = 79;
    pcInt(0x10, r);
    r = Regs{};
    r.ah = 0x02;
    r.dx = 0;
    pcInt(0x10, r);
}

static void verCommand(const std::string&) {
    Regs r{};
    r.ah = 0x30;
    r = call(r);
    shellOut("\r\nDOS Version " + std::to_string(r.al) + "." + two(r.ah) + "\r\n");
}

static std::string kilobytes(uint32_t bytes) {
    return shellRight(shellGrouped(bytes / 1024) + "K", 9);
}

// Free conventional memory as the arena shows it: the blocks from the one that function 52h's
// list of lists names, free where no process owns them.
static void memCommand(const std::string&) {
    Regs r{};
    r.ah = 0x52;
    r = call(r);
    uint16_t segment = pcRead16(r.es, uint16_t(r.bx - 2));
    uint32_t freeBytes = 0, largest = 0;
    for (int n = 0; n < 0xA000; n++) {
        uint8_t type = pcRead8(segment, 0);
        if (type != 'M' && type != 'Z') {
            shellMessage("Memory allocation error");
            return;
        }
        uint16_t owner = pcRead16(segment, 1), size = pcRead16(segment, 3);
        if (owner == 0) {
            freeBytes += uint32_t(size) * 16;
            if (uint32_t(size) * 16 > largest) largest = uint32_t(size) * 16;
        }
        if (type == 'Z') break;
        segment = uint16_t(segment + 1 + size);
    }
    uint32_t total = uint32_t(pcRead16(0x0040, 0x13)) * 1024;
    uint32_t used = total > freeBytes ? total - freeBytes : 0;
    std::string row = kilobytes(total) + " " + kilobytes(used) + " " + kilobytes(freeBytes);
    shellOut("\r\nMemory Type        Total  =   Used  +   Free\r\n"
             "----------------  -------   -------   -------\r\n"
             "Conventional    " +
             row +
             "\r\n"
             "----------------  -------   -------   -------\r\n"
             "Total memory    " +
             row +
             "\r\n\r\n"
             "Largest executable program size" +
             kilobytes(largest) + " (" + shellGrouped(largest) + " bytes)\r\n");
}

static void pauseCommand(const std::string&) {
    shellPause();
}

static void remCommand(const std::string&) {}

static void exitCommand(const std::string&) {
    ShellExit = true;
}

static const struct {
    const char* name;
    ShellCommand command;
} Commands[] = {
    {"DIR", dirCommand},    {"CD", cdCommand},       {"CHDIR", cdCommand},  {"MD", mdCommand},
    {"MKDIR", mdCommand},   {"RD", rdCommand},       {"RMDIR", rdCommand},  {"TYPE", typeCommand},
    {"COPY", copyCommand},  {"DEL", delCommand},     {"ERASE", delCommand}, {"REN", renCommand},
    {"RENAME", renCommand}, {"ECHO", echoCommand},   {"CLS", clsCommand},   {"VER", verCommand},
    {"MEM", memCommand},    {"PAUSE", pauseCommand}, {"REM", remCommand},   {"EXIT", exitCommand},
};

ShellCommand shellInternal(const std::string& name) {
    for (const auto& c : Commands)
        if (name == c.name) return c.command;
    return nullptr;
}
