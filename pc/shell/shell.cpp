// The command processor: its start, the prompt with its line editor, the parsing of a command
// line with its redirections, batch files, and the commands that are not its own. It is a DOS
// program like any other: it reaches the machine only through INT 21h, INT 10h, INT 16h and the
// installable-command calls of INT 2Fh (AE00h, AE01h), which the machine's host-program bridge
// answers for the programs of the host's PATH.
#include "pc/shell/shell.h"
#include "pc/shell/shell_internal.h"

#include <cstring>

uint16_t ShellSegment = 0;
bool ShellEcho = true;
bool ShellInBatch = false;
bool ShellExit = false;
uint8_t ShellResult = 0;

static std::string LastLine;             // F3 brings it back
static std::vector<std::string> History; // Up and Down walk it
static const size_t HistoryLength = 16;
static const size_t LineLength = 127; // what a DOS command line holds

// --- calls and helpers --------------------------------------------------------------------------

Regs shellDos(Regs r) {
    pcInt(0x21, r);
    return r;
}

static void writeHandle(uint16_t handle, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t n = text.size() - at;
        if (n > ShellData::BufferSize) n = ShellData::BufferSize;
        memcpy(pcMemory(ShellSegment, ShellData::Buffer), text.data() + at, n);
        Regs r{};
        r.ah = 0x40;
        r.bx = handle;
        r.cx = uint16_t(n);
        r.ds = ShellSegment;
        r.dx = ShellData::Buffer;
        r = shellDos(r);
        if (r.carry || r.ax == 0) return; // a full disk or a closed handle takes no more
        at += r.ax;
    }
}

void shellOut(const std::string& text) {
    writeHandle(1, text);
}

void shellMessage(const std::string& text) {
    writeHandle(2, text + "\r\n");
}

uint16_t shellPath(uint16_t at, const std::string& path) {
    std::string p = path.substr(0, 127);
    memcpy(pcMemory(ShellSegment, at), p.c_str(), p.size() + 1);
    return at;
}

uint16_t shellKey() {
    Regs r{};
    r.ah = 0x00;
    pcInt(0x16, r);
    return r.ax;
}

void shellPause() {
    shellOut("Press any key to continue . . .");
    shellKey();
    shellOut("\r\n");
}

std::string shellErrorText(uint16_t error, char drive) {
    std::string d(1, drive);
    switch (error) {
    case 0x02: return "File not found";
    case 0x03: return "Path not found";
    case 0x04: return "Too many open files";
    case 0x05: return "Access denied";
    case 0x08: return "Insufficient memory";
    case 0x0F: return NoSuchDriveText;
    case 0x10: return "Attempt to remove current directory";
    case 0x11: return "Not same device";
    case 0x13: return "Write protect error writing drive " + d;
    case 0x15: return "Not ready reading drive " + d;
    case 0x17: return "Data error reading drive " + d;
    case 0x1B: return "Sector not found reading drive " + d;
    case 0x0D:
    case 0x1F: return "General failure reading drive " + d;
    default: return "General failure reading drive " + d;
    }
}

char shellCurrentDrive() {
    Regs r{};
    r.ah = 0x19;
    return char('A' + shellDos(r).al);
}

bool shellDriveExists(char letter) {
    // IOCTL 4409h asks DOS about the drive without reading its disk
    Regs r{};
    r.ax = 0x4409;
    r.bl = uint8_t(toupper((unsigned char)letter) - 'A' + 1);
    return !shellDos(r).carry;
}

std::string shellCurrentDirectory(char letter) {
    Regs r{};
    r.ah = 0x47;
    r.dl = uint8_t(toupper((unsigned char)letter) - 'A' + 1);
    r.ds = ShellSegment;
    r.si = ShellData::PathB;
    r = shellDos(r);
    std::string d(1, char(toupper((unsigned char)letter)));
    if (r.carry) return d + ":\\";
    return d + ":\\" +
           std::string(reinterpret_cast<const char*>(pcMemory(ShellSegment, ShellData::PathB)));
}

bool shellFullName(const std::string& path, std::string& full) {
    Regs r{};
    r.ah = 0x60;
    r.ds = ShellSegment;
    r.si = shellPath(ShellData::PathA, path);
    r.es = ShellSegment;
    r.di = ShellData::PathB;
    r = shellDos(r);
    if (r.carry) return false;
    full = reinterpret_cast<const char*>(pcMemory(ShellSegment, ShellData::PathB));
    return true;
}

ShellCountry shellCountry() {
    Regs r{};
    r.ax = 0x3800;
    r.ds = ShellSegment;
    r.dx = ShellData::Buffer;
    r = shellDos(r);
    const uint8_t* b = pcMemory(ShellSegment, ShellData::Buffer);
    if (r.carry) return ShellCountry{0, ',', '-', ':', false};
    return ShellCountry{uint16_t(b[0] | b[1] << 8), char(b[7] ? b[7] : ','), char(b[11]),
                        char(b[13]), (b[17] & 1) != 0};
}

std::string shellGrouped(uint32_t n) {
    std::string digits = std::to_string(n), out;
    char separator = shellCountry().thousands;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::string shellRight(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string shellUpper(std::string s) {
    for (char& c : s)
        c = char(toupper((unsigned char)c));
    return s;
}

uint16_t shellFind(const std::string& pattern, uint16_t mask, std::vector<ShellEntry>& found) {
    found.clear();
    Regs r{};
    r.ah = 0x1A;
    r.ds = ShellSegment;
    r.dx = ShellData::Dta;
    shellDos(r);
    r = Regs{};
    r.ah = 0x4E;
    r.cx = mask;
    r.ds = ShellSegment;
    r.dx = shellPath(ShellData::PathA, pattern);
    r = shellDos(r);
    uint16_t first = r.carry ? r.ax : 0;
    while (!r.carry) {
        const uint8_t* dta = pcMemory(ShellSegment, ShellData::Dta);
        ShellEntry e;
        e.attributes = dta[0x15];
        e.time = uint16_t(dta[0x16] | dta[0x17] << 8);
        e.date = uint16_t(dta[0x18] | dta[0x19] << 8);
        e.size = uint32_t(dta[0x1A] | dta[0x1B] << 8 | dta[0x1C] << 16 | uint32_t(dta[0x1D]) << 24);
        e.name = std::string(reinterpret_cast<const char*>(dta + 0x1E),
                             strnlen(reinterpret_cast<const char*>(dta + 0x1E), 13));
        if (!(e.attributes & 0x08) || (mask & 0x08)) found.push_back(e);
        r = Regs{};
        r.ah = 0x4F;
        r = shellDos(r);
    }
    if (first) return first;
    return found.empty() ? 0x12 : 0;
}

std::vector<std::string> shellWords(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    bool quoted = false, any = false;
    auto flush = [&]() {
        if (any) words.push_back(w);
        w.clear();
        any = false;
    };
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && strchr(" \t,;=", c)) {
            flush();
            continue;
        }
        if (!quoted && c == '/' && any) flush();
        w += c;
        any = true;
    }
    flush();
    return words;
}

// --- the screen and the line editor -------------------------------------------------------------

static void cursorAt(int& row, int& column) {
    Regs r{};
    r.ah = 0x03;
    pcInt(0x10, r);
    row = r.dh;
    column = r.dl;
}

static void moveCursor(int position) {
    Regs r{};
    r.ah = 0x02;
    r.dh = uint8_t(position / 80);
    r.dl = uint8_t(position % 80);
    pcInt(0x10, r);
}

static void putCell(int position, char c) {
    moveCursor(position);
    Regs r{};
    r.ah = 0x0A; // the character alone: the cell keeps its colour
    r.al = uint8_t(c);
    r.cx = 1;
    pcInt(0x10, r);
}

static void scrollUp(int lines) {
    Regs r{};
    r.ah = 0x06;
    r.al = uint8_t(lines);
    r.bh = 0x07;
    r.cx = 0;
    r.dh = 24;
    r.dl = 79;
    pcInt(0x10, r);
}

// The line from 'start' (a screen position) on: its characters, blanks where a longer line
// stood before, and the cursor at 'at'. A line that would run past the last row scrolls the
// screen first.
static void showLine(int& start, const std::string& line, size_t shown, size_t at) {
    int end = start + int(line.size() > shown ? line.size() : shown) + 1;
    if (end > 2000) {
        int rows = (end - 2000 + 79) / 80;
        scrollUp(rows);
        start -= rows * 80;
    }
    for (size_t i = 0; i < line.size(); i++)
        putCell(start + int(i), line[i]);
    for (size_t i = line.size(); i < shown; i++)
        putCell(start + int(i), ' ');
    moveCursor(start + int(at));
}

// Reads a line from the keyboard: Left, Right, Home and End move, Backspace and Del delete, Ins
// switches between overwriting and inserting, Esc clears the line, F3 brings back the rest of
// the last line, Up and Down walk the lines typed before, Enter ends it. Ctrl+C gives up the
// line ("^C").
static bool readLine(std::string& line) {
    int row, column;
    cursorAt(row, column);
    int start = row * 80 + column;
    line.clear();
    size_t at = 0, shown = 0;
    bool insert = false;
    size_t historyAt = History.size();
    for (;;) {
        uint16_t key = shellKey();
        uint8_t scan = uint8_t(key >> 8), c = uint8_t(key);
        size_t before = line.size() > shown ? line.size() : shown;
        if (c == 0x0D) {
            moveCursor(start + int(line.size()));
            LastLine = line;
            if (!line.empty() && (History.empty() || History.back() != line)) {
                History.push_back(line);
                if (History.size() > HistoryLength) History.erase(History.begin());
            }
            return true;
        }
        if (c == 0x03) {
            moveCursor(start + int(line.size()));
            shellOut("^C");
            return false;
        }
        if (c == 0x1B) {
            line.clear();
            at = 0;
        } else if (c == 0x08) {
            if (at > 0) line.erase(--at, 1);
        } else if (c == 0 || c == 0xE0) {
            switch (scan) {
            case 0x4B:
                if (at > 0) at--;
                break; // Left
            case 0x4D:
                if (at < line.size()) at++;
                break;                          // Right
            case 0x47: at = 0; break;           // Home
            case 0x4F: at = line.size(); break; // End
            case 0x53:
                if (at < line.size()) line.erase(at, 1);
                break;                          // Del
            case 0x52: insert = !insert; break; // Ins
            case 0x3D:                          // F3
                if (LastLine.size() > line.size()) line += LastLine.substr(line.size());
                at = line.size();
                break;
            case 0x48: // Up
                if (historyAt > 0) {
                    line = History[--historyAt];
                    at = line.size();
                }
                break;
            case 0x50: // Down
                if (historyAt + 1 < History.size()) {
                    line = History[++historyAt];
                } else {
                    historyAt = History.size();
                    line.clear();
                }
                at = line.size();
                break;
            default: break;
            }
        } else if (c >= 0x20) {
            if (at < line.size() && !insert) {
                line[at++] = char(c);
            } else if (line.size() < LineLength) {
                line.insert(at++, 1, char(c));
            }
        }
        showLine(start, line, before, at);
        shown = line.size();
    }
}

static void prompt() {
    shellOut(shellCurrentDirectory(shellCurrentDrive()) + ">");
}

// --- command lines ------------------------------------------------------------------------------

struct Redirection {
    std::string input, output;
    bool append = false;
};

// Takes the redirections out of a line: "< FILE", "> FILE" and ">> FILE", anywhere outside
// double quotes. False when one names no file.
static bool takeRedirections(std::string& line, Redirection& redirection) {
    std::string rest;
    bool quoted = false;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '<' && c != '>')) {
            rest += c;
            i++;
            continue;
        }
        bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
        i += append ? 2 : 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        std::string name;
        while (i < line.size() && !strchr(" \t<>|", line[i]))
            name += line[i++];
        if (name.empty()) return false;
        if (c == '<') {
            redirection.input = name;
        } else {
            redirection.output = name;
            redirection.append = append;
        }
        rest += ' ';
    }
    line = rest;
    return true;
}

uint16_t shellOpen(const std::string& name, uint8_t function, uint8_t mode, uint16_t& handle) {
    Regs r{};
    r.ah = function;
    r.al = mode;
    r.cx = 0;
    r.ds = ShellSegment;
    r.dx = shellPath(ShellData::PathA, name);
    r = shellDos(r);
    if (r.carry) return r.ax;
    handle = r.ax;
    return 0;
}

void shellClose(uint16_t handle) {
    Regs r{};
    r.ah = 0x3E;
    r.bx = handle;
    shellDos(r);
}

// Puts a file on a standard handle, keeping a copy of what was there in 'saved'.
static bool redirect(uint16_t standard, uint16_t file, uint16_t& saved) {
    Regs r{};
    r.ah = 0x45;
    r.bx = standard;
    r = shellDos(r);
    if (r.carry) return false;
    saved = r.ax;
    r = Regs{};
    r.ah = 0x46;
    r.bx = file;
    r.cx = standard;
    shellDos(r);
    shellClose(file);
    return true;
}

static void restore(uint16_t standard, uint16_t saved) {
    Regs r{};
    r.ah = 0x46;
    r.bx = saved;
    r.cx = standard;
    shellDos(r);
    shellClose(saved);
}

char shellDriveOf(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return char(toupper((unsigned char)path[0]));
    return shellCurrentDrive();
}

static void runCommand(const std::string& line);

// Runs a command line with its redirections.
static void runLine(std::string line) {
    Redirection redirection;
    if (!takeRedirections(line, redirection)) {
        shellMessage("Syntax error");
        return;
    }
    uint16_t savedIn = 0xFFFF, savedOut = 0xFFFF;
    if (!redirection.input.empty()) {
        uint16_t file = 0;
        uint16_t e = shellOpen(redirection.input, 0x3D, 0x00, file);
        if (e) {
            shellMessage(e == 0x02 || e == 0x03
                             ? "File not found"
                             : shellErrorText(e, shellDriveOf(redirection.input)));
            return;
        }
        redirect(0, file, savedIn);
    }
    if (!redirection.output.empty()) {
        uint16_t file = 0, e = 0;
        if (redirection.append) {
            e = shellOpen(redirection.output, 0x3D, 0x02, file);
            if (e == 0) {
                Regs r{};
                r.ax = 0x4202; // to its end
                r.bx = file;
                shellDos(r);
            }
        }
        if (!redirection.append || e) e = shellOpen(redirection.output, 0x3C, 0x00, file);
        if (e) {
            shellMessage(e == 0x05 || e >= 0x13
                             ? shellErrorText(e, shellDriveOf(redirection.output))
                             : "File creation error");
            if (savedIn != 0xFFFF) restore(0, savedIn);
            return;
        }
        redirect(1, file, savedOut);
    }
    runCommand(line);
    if (savedOut != 0xFFFF) restore(1, savedOut);
    if (savedIn != 0xFFFF) restore(0, savedIn);
}

// --- batch files ----------------------------------------------------------------------------

static std::string readWholeFile(const std::string& path, bool& ok) {
    std::string text;
    uint16_t handle = 0;
    ok = shellOpen(path, 0x3D, 0x00, handle) == 0;
    if (!ok) return text;
    for (;;) {
        Regs r{};
        r.ah = 0x3F;
        r.bx = handle;
        r.cx = ShellData::BufferSize;
        r.ds = ShellSegment;
        r.dx = ShellData::Buffer;
        r = shellDos(r);
        if (r.carry || r.ax == 0) break;
        text.append(reinterpret_cast<const char*>(pcMemory(ShellSegment, ShellData::Buffer)), r.ax);
        if (text.size() > 0x10000) break; // a batch file is a text of lines, not a disk
    }
    shellClose(handle);
    return text;
}

static std::string environmentValue(const std::string& name) {
    uint16_t env = pcRead16(ShellSegment - 0x10, 0x2C);
    std::string want = shellUpper(name) + "=";
    uint16_t at = 0;
    while (at < 0x8000) {
        std::string entry;
        for (char c; (c = char(pcRead8(env, at))) != 0 && at < 0x8000; at++)
            entry += c;
        at++;
        if (entry.empty()) break;
        if (entry.compare(0, want.size(), want) == 0) return entry.substr(want.size());
    }
    return "";
}

// %0 to %9 by the batch file's parameters, %NAME% by the environment's value, %% by %.
static std::string substitute(const std::string& line, const std::vector<std::string>& parameters) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != '%' || i + 1 >= line.size()) {
            out += line[i];
            continue;
        }
        char next = line[i + 1];
        if (next == '%') {
            out += '%';
            i++;
        } else if (next >= '0' && next <= '9') {
            size_t k = size_t(next - '0');
            if (k < parameters.size()) out += parameters[k];
            i++;
        } else {
            size_t close = line.find('%', i + 1);
            if (close == std::string::npos) {
                out += line[i];
                continue;
            }
            out += environmentValue(line.substr(i + 1, close - i - 1));
            i = close;
        }
    }
    return out;
}

static std::string BatchChain; // a batch file that a batch line started
static std::vector<std::string> BatchChainWords;

// Runs a batch file's lines in order. A line that starts another batch file hands over to it,
// as DOS does without CALL; ECHO is on again when the last one ends.
static void runBatch(std::string path, std::vector<std::string> parameters) {
    bool wasInBatch = ShellInBatch;
    for (;;) {
        bool ok;
        std::string text = readWholeFile(path, ok);
        if (!ok) {
            shellMessage("Batch file missing");
            break;
        }
        ShellInBatch = true;
        BatchChain.clear();
        size_t at = 0;
        while (at < text.size() && !ShellExit && BatchChain.empty()) {
            size_t end = text.find_first_of("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end;
            while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
                at++;
            size_t cut = line.find('\x1A');
            if (cut != std::string::npos) {
                line.resize(cut);
                at = text.size();
            }
            line = substitute(line, parameters);
            size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos) continue;
            line = line.substr(first);
            if (line[0] == ':') continue; // a label
            bool quiet = line[0] == '@';
            if (quiet) line = line.substr(1);
            if (ShellEcho && !quiet) {
                shellOut("\r\n");
                prompt();
                shellOut(line + "\r\n");
            }
            runLine(line);
        }
        if (BatchChain.empty() || ShellExit) break;
        path = BatchChain;
        parameters = BatchChainWords;
    }
    BatchChain.clear();
    ShellInBatch = wasInBatch;
    if (!ShellInBatch) ShellEcho = true;
}

// --- commands that are not internal ---------------------------------------------------------

static bool fileExists(const std::string& path) {
    std::vector<ShellEntry> found;
    if (path.find_first_of("*?") != std::string::npos) return false;
    return shellFind(path, 0x00, found) == 0 && found.size() == 1;
}

static std::string extensionOf(const std::string& name) {
    size_t slash = name.find_last_of("\\:");
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return shellUpper(name.substr(dot + 1));
}

// Looks for a program file: the name as given when it has an extension, else with .COM, .EXE
// and .BAT, in the current directory or the folder given, then (for a plain name) along PATH.
static bool findProgram(const std::string& name, std::string& found) {
    bool plain = name.find_first_of("\\:") == std::string::npos;
    std::vector<std::string> folders = {""};
    if (plain) {
        std::string path = environmentValue("PATH");
        size_t at = 0;
        while (at < path.size()) {
            size_t end = path.find(';', at);
            if (end == std::string::npos) end = path.size();
            std::string folder = path.substr(at, end - at);
            if (!folder.empty()) folders.push_back(folder.back() == '\\' ? folder : folder + "\\");
            at = end + 1;
        }
    }
    std::string ext = extensionOf(name);
    for (const std::string& folder : folders) {
        if (!ext.empty()) {
            if ((ext == "COM" || ext == "EXE" || ext == "BAT") && fileExists(folder + name)) {
                found = folder + name;
                return true;
            }
            continue;
        }
        for (const char* e : {".COM", ".EXE", ".BAT"})
            if (fileExists(folder + name + e)) {
                found = folder + name + e;
                return true;
            }
    }
    // the command processor itself, where COMSPEC names it
    std::string comspec = environmentValue("COMSPEC");
    std::string base = comspec.substr(comspec.find_last_of("\\:") + 1);
    if (plain && !comspec.empty() &&
        (shellUpper(name) == base || shellUpper(name) + ".COM" == base)) {
        found = comspec;
        return true;
    }
    return false;
}

static void execute(const std::string& program, const std::string& tail) {
    std::string t = tail.substr(0, 126);
    uint8_t* line = pcMemory(ShellSegment, ShellData::LineBuffer);
    line[0] = uint8_t(t.size());
    memcpy(line + 1, t.data(), t.size());
    line[1 + t.size()] = 0x0D;
    uint8_t* block = pcMemory(ShellSegment, ShellData::ExecBlock);
    memset(block, 0, 14);
    block[2] = uint8_t(ShellData::LineBuffer);
    block[3] = uint8_t(ShellData::LineBuffer >> 8);
    block[4] = uint8_t(ShellSegment);
    block[5] = uint8_t(ShellSegment >> 8);
    Regs r{};
    r.ax = 0x4B00;
    r.ds = ShellSegment;
    r.dx = shellPath(ShellData::PathB, program);
    r.es = ShellSegment;
    r.bx = ShellData::ExecBlock;
    // The child may be another command processor, which sets up this module's state for
    // itself: this one's (its data segment, ECHO, the batch file running) comes back after it.
    uint16_t segment = ShellSegment;
    bool echo = ShellEcho, inBatch = ShellInBatch, exit = ShellExit;
    std::string chain = BatchChain;
    std::vector<std::string> chainWords = BatchChainWords;
    r = shellDos(r);
    ShellSegment = segment;
    ShellEcho = echo;
    ShellInBatch = inBatch;
    ShellExit = exit;
    BatchChain = chain;
    BatchChainWords = chainWords;
    if (r.carry) {
        if (r.ax == 0x08)
            shellMessage("Program too big to fit in memory");
        else
            shellMessage("Cannot execute " + shellUpper(program));
        ShellResult = 1;
        return;
    }
    r = Regs{};
    r.ah = 0x4D;
    ShellResult = shellDos(r).al;
}

// Offers the command to the installable-command handlers (INT 2Fh AE00h, then AE01h to run
// it); true when one took it.
static bool installableCommand(const std::string& name, const std::string& line) {
    std::string text = line.substr(0, 126);
    uint8_t* buffer = pcMemory(ShellSegment, ShellData::LineBuffer);
    buffer[0] = 128;
    buffer[1] = uint8_t(text.size());
    memcpy(buffer + 2, text.data(), text.size());
    buffer[2 + text.size()] = 0x0D;
    uint8_t* nameBuffer = pcMemory(ShellSegment, ShellData::NameBuffer);
    std::string n = shellUpper(name).substr(0, 11);
    nameBuffer[0] = uint8_t(n.size());
    memset(nameBuffer + 1, ' ', 11);
    memcpy(nameBuffer + 1, n.data(), n.size());
    Regs r{};
    r.ax = 0xAE00;
    r.dx = 0xFFFF;
    r.ch = 0xFF;
    r.cl = uint8_t(text.size());
    r.ds = ShellSegment;
    r.bx = ShellData::LineBuffer;
    r.si = ShellData::NameBuffer;
    pcInt(0x2F, r);
    if (r.al != 0xFF) return false;
    r = Regs{};
    r.ax = 0xAE01;
    r.dx = 0xFFFF;
    r.ch = 0xFF;
    r.cl = uint8_t(text.size());
    r.ds = ShellSegment;
    r.bx = ShellData::LineBuffer;
    r.si = ShellData::NameBuffer;
    pcInt(0x2F, r);
    r = Regs{};
    r.ah = 0x4D;
    ShellResult = shellDos(r).al;
    return true;
}

// The command's name: up to a blank or a character that cannot be in one. An internal command
// also ends where "." or "\" follows it, as in "CD.." and "ECHO.".
static void splitCommand(const std::string& line, std::string& name, std::string& rest) {
    size_t end = 0;
    while (end < line.size() && !strchr(" \t/,;=+<>|\"", line[end]))
        end++;
    name = line.substr(0, end);
    rest = line.substr(end);
    std::string upper = shellUpper(name);
    size_t cut = upper.find_first_of(".\\");
    if (cut != std::string::npos && cut > 0 && shellInternal(upper.substr(0, cut))) {
        rest = name.substr(cut) + rest;
        name = name.substr(0, cut);
    }
}

static void runCommand(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    std::string line = text.substr(first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    std::string name, rest;
    splitCommand(line, name, rest);
    std::string upper = shellUpper(name);
    // "A:" changes the drive
    if (upper.size() == 2 && upper[1] == ':' && isalpha((unsigned char)upper[0]) &&
        rest.find_first_not_of(" \t") == std::string::npos) {
        Regs r{};
        r.ah = 0x0E;
        r.dl = uint8_t(upper[0] - 'A');
        shellDos(r);
        if (shellCurrentDrive() != upper[0]) shellMessage(NoSuchDriveText);
        return;
    }
    if (ShellCommand command = shellInternal(upper)) {
        ShellResult = 0;
        command(rest);
        return;
    }
    if (name.empty()) {
        shellMessage("Bad command or file name");
        ShellResult = 1;
        return;
    }
    std::string program;
    if (findProgram(name, program)) {
        if (extensionOf(program) == "BAT") {
            std::vector<std::string> parameters = {name};
            for (const std::string& w : shellWords(rest))
                parameters.push_back(w);
            if (ShellInBatch) {
                BatchChain = program;
                BatchChainWords = parameters;
            } else {
                runBatch(program, parameters);
            }
            return;
        }
        execute(program, rest);
        return;
    }
    if (name.find_first_of("\\:.") == std::string::npos && installableCommand(name, line)) return;
    shellMessage("Bad command or file name");
    ShellResult = 1;
}

// --- the start ------------------------------------------------------------------------------

void commandProcessorMain() {
    Regs r{};
    r.ah = 0x62;
    uint16_t psp = shellDos(r).bx;
    // keep the PSP and the data segment, give the rest of the memory DOS gave back
    r = Regs{};
    r.ah = 0x4A;
    r.es = psp;
    r.bx = uint16_t(0x10 + ShellData::Paragraphs);
    r = shellDos(r);
    if (r.carry) {
        static const char message[] = "Insufficient memory\r\n";
        memcpy(pcMemory(psp, 0x80), message, sizeof message - 1);
        r = Regs{};
        r.ah = 0x40;
        r.bx = 2;
        r.cx = sizeof message - 1;
        r.ds = psp;
        r.dx = 0x80;
        shellDos(r);
        r = Regs{};
        r.ax = 0x4C01;
        shellDos(r);
        return;
    }
    ShellSegment = uint16_t(psp + 0x10);
    ShellEcho = true;
    ShellInBatch = false;
    ShellExit = false;
    ShellResult = 0;
    BatchChain.clear();

    const uint8_t* p = pcMemory(psp, 0x80);
    std::string tail(reinterpret_cast<const char*>(p + 1), p[0] < 127 ? p[0] : 127);
    size_t cr = tail.find('\r');
    if (cr != std::string::npos) tail.resize(cr);
    // "/C command" runs the command and ends; "/K command" runs it and gives the prompt
    bool once = false;
    std::string command;
    size_t at = 0;
    while (at < tail.size()) {
        while (at < tail.size() && (tail[at] == ' ' || tail[at] == '\t'))
            at++;
        if (at + 1 < tail.size() && tail[at] == '/' &&
            (toupper((unsigned char)tail[at + 1]) == 'C' ||
             toupper((unsigned char)tail[at + 1]) == 'K')) {
            once = toupper((unsigned char)tail[at + 1]) == 'C';
            command = tail.substr(at + 2);
            break;
        }
        while (at < tail.size() && tail[at] != ' ' && tail[at] != '\t')
            at++; // other switches (/E:, /P) change nothing here
    }
    if (!command.empty() || once) {
        runLine(command);
        if (once) {
            r = Regs{};
            r.ah = 0x4C;
            r.al = ShellResult;
            shellDos(r);
            return;
        }
    }
    while (!ShellExit) {
        // with ECHO OFF typed at the prompt, the prompt goes too
        if (ShellEcho) {
            shellOut("\r\n");
            prompt();
        }
        std::string line;
        bool given = readLine(line);
        shellOut("\r\n");
        if (given) runLine(line);
    }
    r = Regs{};
    r.ax = 0x4C00;
    shellDos(r);
}
