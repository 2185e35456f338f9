// The host-program bridge. A command the command processor does not know is offered to it
// through INT 2Fh AE00h; it takes every name that, in lower case, is a program on the host's
// PATH, and AE01h runs it:
//   - the command line is split into words at blanks (double quotes keep blanks in a word and
//     go); a word that is a DOS path on a drive over a host folder becomes that host path (a
//     plain name only when it names an entry of the current directory); every word is one
//     entry of the program's argument vector, handed to execve: no host shell ever sees the
//     line, so no character of it can start another command;
//   - the program runs in the host folder of the current directory, with the process's own
//     environment and TERM=xterm;
//   - its standard handles follow the command processor's: the console ones are a
//     pseudo-terminal whose output libvterm turns into the text screen and whose input is the
//     keyboard; a handle redirected to a file is a pipe that the bridge empties into the file
//     (or fills from it) through INT 21h;
//   - its exit code is what function 4Dh gives next (128 + the signal for one killed).
// While it runs, the virtual clock follows the host's clock: that is the one time the machine
// depends on the host's speed.
#include "pc/shell/shell.h"
#include "pc/console/console.h"
#include "pc/dos/dos.h"
#include "pc/core/core.h"

#include <vterm.h>

#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

static InterruptHandler Previous = nullptr;

// --- the command line ---------------------------------------------------------------------------

static std::string commandLine(const Regs& r) {
    uint8_t length = pcRead8(r.ds, uint16_t(r.bx + 1));
    std::string line;
    for (uint8_t i = 0; i < length; i++) {
        char c = char(pcRead8(r.ds, uint16_t(r.bx + 2 + i)));
        if (c == '\r') break;
        line += c;
    }
    return line;
}

// The command's name ends where the command processor ends it: at a blank or a character that
// cannot be in a name.
static size_t nameEnd(const std::string& line, size_t start) {
    size_t end = start;
    while (end < line.size() && !strchr(" \t/,;=+<>|\"", line[end]))
        end++;
    return end;
}

static std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) words.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any) words.push_back(w);
    return words;
}

// The program file of a name on the host's PATH; empty for none. Only folders PATH names are
// looked in (an empty entry, the current folder, is not one).
static std::string programOnPath(const std::string& dosName) {
    std::string name;
    for (char c : dosName)
        name += char(tolower((unsigned char)c));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "";
    const char* path = getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= p.size()) {
        size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        std::string folder = p.substr(at, end - at);
        at = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        std::string file = folder + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
    }
    return "";
}

// The folders of the copies made for the running program, removed when it ends, however the
// run ends (the program done, a signal, a failed script, the power-off).
static std::vector<std::string> Copies;

// A copy's folder, with the copy in it.
static void removeCopyFolder(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (d) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                unlink((folder + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(folder.c_str());
}

// The copies' folders that runs killed before they could remove them left (their run named
// in the folder's name is gone): swept once a run, before its first copy. Only this user's
// folders, and none of a run that is still there.
static void sweepLeftCopies(const std::string& base) {
    static bool swept = false;
    if (swept) return;
    swept = true;
    DIR* d = opendir(base.c_str());
    if (!d) return;
    std::vector<std::string> left;
    while (struct dirent* e = readdir(d)) {
        int run = 0, used = 0;
        if (sscanf(e->d_name, "floxberg-file-%d-%n", &run, &used) != 1 || used == 0 || run <= 0)
            continue;
        std::string folder = base + "/" + e->d_name;
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            continue;
        if (kill(pid_t(run), 0) == 0 || errno != ESRCH) continue; // that run is still there
        left.push_back(folder);
    }
    closedir(d);
    for (const std::string& folder : left)
        removeCopyFolder(folder);
}

// A file that DOS reads but that lies in no host folder (on a diskette in A: or B:): a
// read-only copy in a folder of its own, under the file's own name, for the program to read.
// Empty when DOS cannot open it as a file.
static std::string copyForProgram(const std::string& dosPath) {
    if (dosPath.empty() || dosPath.size() > 127) return "";
    memcpy(pcMemory(DosDataSegment, DosBridgeBufferOffset), dosPath.c_str(), dosPath.size() + 1);
    Regs r{};
    r.ax = 0x3D00;
    r.ds = DosDataSegment;
    r.dx = DosBridgeBufferOffset;
    pcInt(0x21, r);
    if (r.carry) return "";
    uint16_t handle = r.ax;
    // in the host's temporary folder, the run named in the folder's name: whose copy it is shows
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    sweepLeftCopies(base);
    std::string pattern = base + "/floxberg-file-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back(0);
    bool made = mkdtemp(folder.data()) != nullptr;
    std::string name = dosPath.substr(dosPath.find_last_of("\\:") + 1);
    std::string path = std::string(folder.data()) + "/" + name;
    int fd = made ? open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    bool whole = fd >= 0;
    while (whole) {
        r = Regs{};
        r.ah = 0x3F;
        r.bx = handle;
        r.cx = DosBridgeBufferSize;
        r.ds = DosDataSegment;
        r.dx = DosBridgeBufferOffset;
        pcInt(0x21, r);
        if (r.carry) whole = false;
        if (!whole || r.ax == 0) break;
        const uint8_t* data = pcMemory(DosDataSegment, DosBridgeBufferOffset);
        whole = write(fd, data, r.ax) == ssize_t(r.ax);
    }
    r = Regs{};
    r.ah = 0x3E;
    r.bx = handle;
    pcInt(0x21, r);
    if (fd >= 0) {
        fchmod(fd, 0444);
        if (close(fd) != 0) whole = false;
    }
    if (made) Copies.push_back(folder.data());
    return whole ? path : "";
}

static void removeCopies() {
    for (const std::string& folder : Copies)
        removeCopyFolder(folder);
    Copies.clear();
}

// A word as the host program gets it.
static std::string hostArgument(const std::string& word) {
    bool drive = word.size() >= 2 && word[1] == ':' && isalpha((unsigned char)word[0]);
    bool path = drive || word.find('\\') != std::string::npos;
    std::string host;
    bool exists = false;
    if (path) {
        if (dosHostPathOf(word, host, exists)) return host;
        std::string copy = copyForProgram(word);
        return copy.empty() ? word : copy;
    }
    if (word.find('/') != std::string::npos || word == "." || word == "..") return word;
    if (dosHostPathOf(word, host, exists)) return exists ? host.substr(host.rfind('/') + 1) : word;
    // the current directory is on a diskette
    std::string copy = copyForProgram(word);
    return copy.empty() ? word : copy;
}

// --- the screen ---------------------------------------------------------------------------------

// ANSI colour numbers are red 1, green 2, blue 4; the VGA's attribute bits are blue 1, green 2,
// red 4.
static uint8_t vgaOfAnsi(uint8_t ansi) {
    return uint8_t((ansi & 8) | (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2);
}

static uint8_t ansiOfVga(uint8_t vga) {
    return vgaOfAnsi(vga); // the swap of bits 0 and 2 is its own inverse
}

static const uint8_t VgaRgb[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

static uint8_t nearestVga(uint8_t red, uint8_t green, uint8_t blue) {
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < 16; i++) {
        long dr = long(red) - VgaRgb[i][0], dg = long(green) - VgaRgb[i][1],
             db = long(blue) - VgaRgb[i][2];
        long d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return uint8_t(best);
}

static uint8_t vgaColour(VTermScreen* screen, VTermColor colour, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16)
        return vgaOfAnsi(colour.indexed.idx);
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return nearestVga(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// The terminal starts as the text screen stands, so the program's output goes on below the
// prompt that started it.
static void fillFromScreen(VTerm* vt) {
    std::string s = "\x1b[0m";
    int attribute = -1;
    for (int row = 0; row < 25; row++) {
        s += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (int col = 0; col < 80; col++) {
            const uint8_t* cell = pcMemory(0xB800, uint16_t(2 * (row * 80 + col)));
            if (cell[1] != attribute) {
                attribute = cell[1];
                s += "\x1b[38;5;" + std::to_string(ansiOfVga(cell[1] & 15)) + ";48;5;" +
                     std::to_string(ansiOfVga(cell[1] >> 4 & 7)) + "m";
            }
            appendUtf8(s, cell[0] ? cp437ToUnicode(cell[0]) : ' ');
        }
    }
    s += "\x1b[0m\x1b[" + std::to_string(*pcMemory(0x0040, 0x51) + 1) + ";" +
         std::to_string(*pcMemory(0x0040, 0x50) + 1) + "H";
    vterm_input_write(vt, s.data(), s.size());
}

// The terminal's picture into the text screen, and its cursor through the video BIOS.
static void showScreen(VTerm* vt) {
    VTermScreen* screen = vterm_obtain_screen(vt);
    for (int row = 0; row < 25; row++)
        for (int col = 0; col < 80; col++) {
            VTermScreenCell cell;
            VTermPos pos{row, col};
            if (!vterm_screen_get_cell(screen, pos, &cell)) continue;
            uint8_t ch = ' ';
            if (cell.chars[0] && !cp437FromUnicode(cell.chars[0], ch)) ch = '?';
            if (ch == 0) ch = ' ';
            uint8_t fg = vgaColour(screen, cell.fg, true), bg = vgaColour(screen, cell.bg, false);
            if (cell.attrs.bold && fg < 8) fg = uint8_t(fg + 8);
            if (cell.attrs.reverse) {
                uint8_t t = fg;
                fg = bg;
                bg = t;
            }
            uint8_t* at = pcMemory(0xB800, uint16_t(2 * (row * 80 + col)));
            at[0] = ch;
            at[1] = uint8_t((bg & 7) << 4 | (fg & 15));
        }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    Regs r{};
    r.ah = 0x02;
    r.dh = uint8_t(cursor.row < 0 ? 0 : cursor.row > 24 ? 24 : cursor.row);
    r.dl = uint8_t(cursor.col < 0 ? 0 : cursor.col > 79 ? 79 : cursor.col);
    pcInt(0x10, r);
}

static void terminalOutput(const char* bytes, size_t length, void*);

// A BIOS key as the terminal sends it.
static void sendKey(VTerm* vt, uint16_t key) {
    uint8_t scan = uint8_t(key >> 8), c = uint8_t(key);
    if (c == 0 || c == 0xE0) {
        static const struct {
            uint8_t scan;
            VTermKey key;
        } keys[] = {{0x48, VTERM_KEY_UP},     {0x50, VTERM_KEY_DOWN},     {0x4B, VTERM_KEY_LEFT},
                    {0x4D, VTERM_KEY_RIGHT},  {0x47, VTERM_KEY_HOME},     {0x4F, VTERM_KEY_END},
                    {0x49, VTERM_KEY_PAGEUP}, {0x51, VTERM_KEY_PAGEDOWN}, {0x52, VTERM_KEY_INS},
                    {0x53, VTERM_KEY_DEL}};
        for (const auto& k : keys)
            if (k.scan == scan) return vterm_keyboard_key(vt, k.key, VTERM_MOD_NONE);
        if (scan >= 0x3B && scan <= 0x44)
            return vterm_keyboard_key(vt, VTermKey(VTERM_KEY_FUNCTION(scan - 0x3A)),
                                      VTERM_MOD_NONE);
        return;
    }
    if (c == 0x0D) return vterm_keyboard_key(vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
    if (c == 0x08) return vterm_keyboard_key(vt, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
    if (c == 0x09) return vterm_keyboard_key(vt, VTERM_KEY_TAB, VTERM_MOD_NONE);
    if (c == 0x1B) return vterm_keyboard_key(vt, VTERM_KEY_ESCAPE, VTERM_MOD_NONE);
    if (c < 0x20) {
        // a control character (Ctrl+C, Ctrl+D) goes as the byte it is: the terminal's line
        // discipline makes a signal or an end of input of it
        char byte = char(c);
        return terminalOutput(&byte, 1, nullptr);
    }
    vterm_keyboard_unichar(vt, cp437ToUnicode(c), VTERM_MOD_NONE);
}

// --- the run ------------------------------------------------------------------------------------

enum StreamKind { StreamTerminal, StreamNull, StreamFile };

struct Running {
    pid_t pid = -1;
    int master = -1;
    int in = -1;               // the write end of standard input's pipe
    int out[3] = {-1, -1, -1}; // the read ends of the output pipes (1 and 2)
    VTerm* vt = nullptr;
    // The terminal's own end, kept to see what the program left unread of its keys: each key
    // given to the terminal with the count of bytes sent before it.
    int slave = -1;
    uint64_t sent = 0;
    std::vector<std::pair<uint16_t, uint64_t>> keys;
};

static Running Run;

static void stop() {
    if (Run.pid > 0) {
        kill(Run.pid, SIGKILL);
        waitpid(Run.pid, nullptr, 0);
    }
    if (Run.master >= 0) close(Run.master);
    if (Run.slave >= 0) close(Run.slave);
    if (Run.in >= 0) close(Run.in);
    for (int& fd : Run.out)
        if (fd >= 0) close(fd), fd = -1;
    if (Run.vt) vterm_free(Run.vt);
    Run = Running();
}

static void terminalOutput(const char* bytes, size_t length, void*) {
    while (length > 0 && Run.master >= 0) {
        ssize_t n = write(Run.master, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a terminal that takes no more loses the keys, as a full buffer does
        Run.sent += uint64_t(n);
        bytes += n;
        length -= size_t(n);
    }
}

static StreamKind streamOf(uint16_t handle) {
    Regs r{};
    r.ax = 0x4400;
    r.bx = handle;
    pcInt(0x21, r);
    if (r.carry) return StreamNull;
    if (r.dx & 0x80) {
        if (r.dx & 0x04) return StreamNull;
        return (r.dx & 0x03) ? StreamTerminal : StreamNull;
    }
    return StreamFile;
}

static void writeToHandle(uint16_t handle, const char* data, size_t length) {
    while (length > 0) {
        size_t n = length < DosBridgeBufferSize ? length : DosBridgeBufferSize;
        memcpy(pcMemory(DosDataSegment, DosBridgeBufferOffset), data, n);
        Regs r{};
        r.ah = 0x40;
        r.bx = handle;
        r.cx = uint16_t(n);
        r.ds = DosDataSegment;
        r.dx = DosBridgeBufferOffset;
        pcInt(0x21, r);
        if (r.carry || r.ax == 0) return;
        data += r.ax;
        length -= r.ax;
    }
}

static uint64_t wallNanos() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// While a host program runs, a write to its input pipe after it has gone must fail with EPIPE
// rather than end this process by SIGPIPE: the diskettes are still to be written back.
struct BrokenPipesIgnored {
    struct sigaction before {};
    BrokenPipesIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &before);
    }
    ~BrokenPipesIgnored() { sigaction(SIGPIPE, &before, nullptr); }
};

// Keys typed while the program ran that it never read go back into the BIOS's buffer for the
// next prompt, as DOS's type-ahead keeps them. Out of line mode the terminal hands over what it
// holds, a line begun but not ended included.
static void giveBackTypeAhead() {
    if (Run.slave < 0 || Run.keys.empty()) return;
    struct termios t;
    if (tcgetattr(Run.slave, &t) != 0) return;
    t.c_lflag &= tcflag_t(~(ICANON | ECHO));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(Run.slave, TCSANOW, &t) != 0) return;
    fcntl(Run.slave, F_SETFL, O_NONBLOCK);
    uint64_t unread = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = read(Run.slave, buffer, sizeof buffer)) > 0)
        unread += uint64_t(n);
    if (unread == 0 || unread > Run.sent) return;
    uint64_t firstUnread = Run.sent - unread;
    for (const auto& [key, before] : Run.keys)
        if (before >= firstUnread) keyboardPress(uint8_t(key >> 8), uint8_t(key));
}

// --- waiting for the keyboard -----------------------------------------------------------------

// The start of one of a process's /proc files, or "" (the process is gone, or the host does
// not say).
static std::string procText(pid_t pid, const char* name) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + name, text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got > 0) text.assign(buffer, size_t(got));
    return text;
}

// Whether the host program does nothing but wait for a key: every process of its session is
// asleep, each reading the terminal or waiting for a child, and at least one reading the
// terminal. Only the keyboard can wake it then, so a headless run nobody types into may end
// idle. Whatever the host does not tell (no /proc, a process that cannot be looked into, one
// in poll or select, whose files cannot be seen) counts as work, as a running program does.
static bool waitsForKeyboard(pid_t session, int slave) {
    const char* terminalName = ttyname(slave);
    if (!terminalName) return false;
    const std::string terminal = terminalName;
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool reading = false, working = false;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        pid_t pid = pid_t(atoi(e->d_name));
        std::string stat = procText(pid, "stat");
        size_t name = stat.rfind(')'); // the command's name may hold anything
        if (name == std::string::npos) continue;
        char state = 0;
        int parent = 0, group = 0, sid = 0;
        if (sscanf(stat.c_str() + name + 1, " %c %d %d %d", &state, &parent, &group, &sid) != 4 ||
            sid != session)
            continue;
        long call = -1;
        unsigned long long fd = 0;
        std::string syscall = procText(pid, "syscall");
        if (state != 'S' || sscanf(syscall.c_str(), "%ld %llx", &call, &fd) != 2) {
            working = true;
            break;
        }
        if (call == SYS_wait4 || call == SYS_waitid) continue;
        char link[PATH_MAX];
        std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        ssize_t n = call == SYS_read ? readlink(path.c_str(), link, sizeof link - 1) : -1;
        if (n <= 0 || std::string(link, size_t(n)) != terminal) {
            working = true;
            break;
        }
        reading = true;
    }
    closedir(proc);
    return reading && !working;
}

static uint8_t runProgram(const std::string& file, const std::vector<std::string>& words) {
    BrokenPipesIgnored brokenPipes;
    StreamKind kinds[3] = {streamOf(0), streamOf(1), streamOf(2)};
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int slave = -1;
    if (openpty(&Run.master, &slave, nullptr, nullptr, &size) != 0) return 127;
    fcntl(Run.master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    int childEnds[3] = {-1, -1, -1};
    for (int h = 0; h < 3; h++) {
        if (kinds[h] == StreamTerminal) childEnds[h] = slave;
        if (kinds[h] == StreamNull) childEnds[h] = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (kinds[h] == StreamFile) {
            int p[2];
            if (pipe2(p, O_CLOEXEC) != 0) {
                close(slave);
                stop();
                return 127;
            }
            if (h == 0) {
                childEnds[0] = p[0];
                Run.in = p[1];
            } else {
                childEnds[h] = p[1];
                Run.out[h] = p[0];
            }
        }
    }
    // Everything the child needs is made before fork: after it, only calls that allocate
    // nothing.
    std::vector<std::string> environment;
    for (char** e = environ; *e; e++) {
        std::string v = *e;
        if (v.compare(0, 5, "TERM=") && v.compare(0, 8, "COLUMNS=") && v.compare(0, 6, "LINES="))
            environment.push_back(v);
    }
    environment.push_back("TERM=xterm");
    std::vector<char*> argv, envp;
    std::vector<std::string> arguments = words;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string folder;
    bool exists = false;
    if (!dosHostPathOf(".", folder, exists) || !exists) folder.clear();

    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        int ends[3];
        // first out of the way of 0-2, then into place
        for (int h = 0; h < 3; h++)
            ends[h] = fcntl(childEnds[h], F_DUPFD, 10);
        for (int h = 0; h < 3; h++)
            dup2(ends[h], h);
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        signal(SIGPIPE, SIG_DFL);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        execve(file.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    for (int h = 0; h < 3; h++)
        if (childEnds[h] >= 0 && childEnds[h] != slave) close(childEnds[h]);
    Run.slave = slave;
    if (pid < 0) {
        stop();
        return 127;
    }
    Run.pid = pid;
    fcntl(Run.master, F_SETFL, O_NONBLOCK);
    if (Run.in >= 0) fcntl(Run.in, F_SETFL, O_NONBLOCK);
    for (int h = 1; h < 3; h++)
        if (Run.out[h] >= 0) fcntl(Run.out[h], F_SETFL, O_NONBLOCK);

    Run.vt = vterm_new(25, 80);
    vterm_set_utf8(Run.vt, 1);
    vterm_output_set_callback(Run.vt, terminalOutput, nullptr);
    VTermScreen* screen = vterm_obtain_screen(Run.vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    fillFromScreen(Run.vt);

    uint64_t wallStart = wallNanos(), virtualStart = pcNow();
    std::string input; // what the redirected standard input still has to give
    bool inputDone = Run.in < 0;
    int status = 0;
    bool exited = false, waiting = false;
    uint64_t lookedAt = 0;
    char buffer[4096];
    try {
        for (;;) {
            // standard input from its file, a piece at a time
            if (!inputDone && input.empty()) {
                Regs r{};
                r.ah = 0x3F;
                r.bx = 0;
                r.cx = DosBridgeBufferSize;
                r.ds = DosDataSegment;
                r.dx = DosBridgeBufferOffset;
                pcInt(0x21, r);
                if (r.carry || r.ax == 0) {
                    inputDone = true;
                    close(Run.in);
                    Run.in = -1;
                } else {
                    input.assign(reinterpret_cast<const char*>(
                                     pcMemory(DosDataSegment, DosBridgeBufferOffset)),
                                 r.ax);
                }
            }
            struct pollfd fds[4];
            int n = 0;
            fds[n++] = {Run.master, POLLIN, 0};
            for (int h = 1; h < 3; h++)
                if (Run.out[h] >= 0) fds[n++] = {Run.out[h], POLLIN, 0};
            if (Run.in >= 0 && !input.empty()) fds[n++] = {Run.in, POLLOUT, 0};
            poll(fds, nfds_t(n), exited ? 0 : 10);
            bool any = false;
            ssize_t got;
            while ((got = read(Run.master, buffer, sizeof buffer)) > 0) {
                vterm_input_write(Run.vt, buffer, size_t(got));
                any = true;
            }
            bool shown = any;
            for (int h = 1; h < 3; h++) {
                while (Run.out[h] >= 0) {
                    got = read(Run.out[h], buffer, sizeof buffer);
                    if (got < 0 && errno == EINTR) continue;
                    if (got <= 0) {
                        if (got == 0) close(Run.out[h]), Run.out[h] = -1;
                        break;
                    }
                    writeToHandle(uint16_t(h), buffer, size_t(got));
                    any = true;
                    if (got < ssize_t(sizeof buffer)) break;
                }
            }
            if (Run.in >= 0 && !input.empty()) {
                ssize_t put = write(Run.in, input.data(), input.size());
                if (put > 0)
                    input.erase(0, size_t(put));
                else if (put < 0 && errno == EPIPE)
                    inputDone = true, input.clear();
            }
            if (shown) showScreen(Run.vt);
            if (exited && !any) break;
            // the keyboard goes to the terminal
            Regs k{};
            k.ah = 0x01;
            pcInt(0x16, k);
            if (!k.zero) {
                k = Regs{};
                k.ah = 0x00;
                pcInt(0x16, k);
                Run.keys.push_back({k.ax, Run.sent});
                sendKey(Run.vt, k.ax);
            }
            if (!exited && waitpid(Run.pid, &status, WNOHANG) == Run.pid) {
                exited = true;
                Run.pid = -1;
            }
            // A host program that runs is work, however quiet it is, unless it only waits for
            // a key (looked at a few times a second: the look walks the host's processes).
            if (!exited && wallNanos() - lookedAt >= 100000000ull) {
                lookedAt = wallNanos();
                waiting = waitsForKeyboard(Run.pid, Run.slave);
            }
            if (!exited && !waiting && Host.machineBusy) Host.machineBusy();
            // the virtual clock keeps to the host's while the program runs
            uint64_t target = virtualStart + (wallNanos() - wallStart);
            if (pcNow() < target) pcPoll();
        }
    } catch (...) {
        stop(); // the run ends under the program (a failed script, a signal): it goes too
        removeCopies();
        throw;
    }
    giveBackTypeAhead();
    stop();
    if (WIFEXITED(status)) return uint8_t(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return uint8_t(128 + WTERMSIG(status));
    return 127;
}

// --- INT 2Fh ------------------------------------------------------------------------------------

static void bridge(Regs& r) {
    if ((r.ax == 0xAE00 || r.ax == 0xAE01) && r.dx == 0xFFFF) {
        std::string line = commandLine(r);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) return Previous(r);
        size_t end = nameEnd(line, start);
        std::string name = line.substr(start, end - start);
        std::string file = programOnPath(name);
        if (file.empty()) return Previous(r);
        if (r.ax == 0xAE00) {
            r.al = 0xFF;
            return;
        }
        std::vector<std::string> words = {std::string()};
        for (char c : name)
            words[0] += char(tolower((unsigned char)c));
        for (const std::string& w : splitWords(line.substr(end)))
            words.push_back(hostArgument(w));
        dosSetReturnCode(runProgram(file, words));
        removeCopies();
        pcWrite8(r.ds, r.si, 0); // the name is gone: the command has run
        return;
    }
    Previous(r);
}

void hostProgramsPowerOn() {
    stop();
    Previous = pcGetVector(0x2F);
    pcSetVector(0x2F, bridge);
}

void hostProgramsPowerOff() {
    stop();
    removeCopies();
}
