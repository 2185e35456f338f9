// The script robot: one command a line, acted on between poll points, so that a run with the
// same script, images and options goes the same way every time. The robot watches the program's
// reads of the keyboard and the mouse (it chains INT 16h and INT 33h) and gives each key, click
// or move only once the program has taken the one before and come back for more.
#include "host/host.h"
#include "pc/floppy/floppy.h"
#include "pc/console/console.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

struct Command {
    int line;
    std::string verb;
    std::vector<std::string> args; // quoted texts without their quotes, in code page 437
};

std::string ScriptName;
std::vector<Command> Script;
size_t Current = 0;
bool Started = false; // the current command has begun
bool Failed = false;
std::string Failure;

// What the current command waits for.
uint64_t Deadline = 0;
uint64_t NextLook = 0;
uint64_t LookedAtWrites = UINT64_MAX;
std::string Typing; // characters of a type command still to go
int Phase = 0;

// The program's reads, counted by the chained handlers.
InterruptHandler BiosKeyboard = nullptr;
InterruptHandler MouseDriver = nullptr;
uint64_t EmptyKeyboardLooks = 0; // INT 16h AH=01h/11h that found no key
bool WaitingForKey = false;      // inside INT 16h AH=00h/10h, which waits for a key
uint64_t MouseReads = 0;         // INT 33h AX=0003h
uint64_t Mark = 0;

// Idle watch: the last time the program did anything but look at its input.
uint64_t LastActivity = 0;
uint64_t InputLooksSinceActivity = 0;
bool IdleFired = false;
bool IdleWatching = false;
uint64_t IdleLimit = RobotIdleLimit;

void robotKeyboard(Regs& regs) {
    uint8_t function = regs.ah;
    bool waits = function == 0x00 || function == 0x10;
    if (waits) WaitingForKey = true;
    BiosKeyboard(regs);
    if (waits) WaitingForKey = false;
    if ((function == 0x01 || function == 0x11) && regs.zero) EmptyKeyboardLooks++;
    InputLooksSinceActivity++;
}

void robotMouse(Regs& regs) {
    uint16_t function = regs.ax;
    MouseDriver(regs);
    if (function == 0x0003) MouseReads++;
    InputLooksSinceActivity++;
}

void activity() {
    LastActivity = pcNow();
    InputLooksSinceActivity = 0;
}

void noteSoftwareInterrupt(uint8_t vector) {
    // Looking at the keyboard and the mouse is waiting; the timer tick's user hook is the BIOS's.
    if (vector == 0x16 || vector == 0x33 || vector == 0x1C) return;
    activity();
}

void notePortAccess(uint16_t port) {
    // A wait for the vertical retrace is no work either.
    if (port >= 0x3B0 && port <= 0x3DF) return;
    activity();
}

void fail(const std::string& why) {
    Failed = true;
    const Command& c = Script[Current];
    Failure = "floxberg: script " + ScriptName + " line " + std::to_string(c.line) + ": " + why;
    pcTerminate(uint8_t(HostExitScriptFailed));
}

// A script's text as a message shows it: a control character (a quoted text can hold one, even
// a line end, as an overlong UTF-8 sequence) as \xNN, so a message stays one line.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        uint8_t b = uint8_t(c);
        if (b < 0x20 || b == 0x7F) {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

bool parseNumber(const std::string& s, long& value, long max) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    value = strtol(s.c_str(), nullptr, 10);
    return value <= max;
}

// Splits a line into words; a word in double quotes may hold blanks, and \" and \\ inside it
// stand for themselves.
bool splitLine(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted,
               std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            i++;
            continue;
        }
        std::string w;
        if (line[i] == '"') {
            i++;
            bool closed = false, escapedQuoteLast = false;
            while (i < line.size()) {
                char c = line[i++];
                escapedQuoteLast = false;
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    escapedQuoteLast = line[i] == '"';
                    w += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    w += c;
                }
            }
            if (!closed) {
                why = "a text without its closing quote";
                // "C:\" as C:\ followed by a quote: the backslash took the quote
                if (escapedQuoteLast)
                    why += " (\\\" is a quote inside the text; write a backslash before the "
                           "closing quote as \\\\, as in \"C:\\\\\")";
                return false;
            }
            words.push_back(cp437FromUtf8(w));
            quoted.push_back(true);
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                w += line[i++];
            words.push_back(w);
            quoted.push_back(false);
        }
    }
    return true;
}

bool checkCommand(const std::vector<std::string>& w, const std::vector<bool>& q, std::string& why) {
    const std::string& verb = w[0];
    size_t n = w.size() - 1;
    long v;
    PcKey key;
    auto coordinates = [&](size_t first) {
        return n == first + 1 && parseNumber(w[first], v, 639) && parseNumber(w[first + 1], v, 479);
    };
    if (verb == "wait") {
        if (n == 1 && parseNumber(w[1], v, 100000000)) return true;
        why = "expected wait MS";
    } else if ((verb == "wait-text" || verb == "expect-text") && n >= 1 &&
               w[1].find_first_not_of(' ') == std::string::npos) {
        why = "a text of blanks shows anywhere; name one with something to see";
    } else if (verb == "wait-text") {
        if ((n == 1 || n == 2) && q[1] && !w[1].empty() &&
            (n == 1 || parseNumber(w[2], v, 100000000)))
            return true;
        why = "expected wait-text \"TEXT\" [MS]";
    } else if (verb == "expect-text") {
        if (n == 1 && q[1] && !w[1].empty()) return true;
        why = "expected expect-text \"TEXT\"";
    } else if (verb == "key") {
        if (n == 1 && pcKeyOfName(w[1], key)) return true;
        why = "unknown key (keys are named as Enter, Esc, Tab, Shift+Tab, F10, Alt+X, a)";
    } else if (verb == "type") {
        if (n == 1 && q[1]) {
            for (char c : w[1])
                if (!pcKeyOfCharacter(uint8_t(c), key)) {
                    why = "a character no key types: " + shown(std::string(1, c));
                    return false;
                }
            return true;
        }
        why = "expected type \"TEXT\"";
    } else if (verb == "click" || verb == "press" || verb == "move") {
        if (n == 2 && coordinates(1)) return true;
        why = "expected " + verb + " X Y (X 0-639, Y 0-479)";
    } else if (verb == "release") {
        if (n == 0) return true;
        why = "release takes nothing";
    } else if (verb == "insert") {
        if (n == 2 && (w[1] == "a" || w[1] == "b") && !w[2].empty()) return true;
        why = "expected insert a|b DISKETTE";
    } else if (verb == "eject") {
        if (n == 1 && (w[1] == "a" || w[1] == "b")) return true;
        why = "expected eject a|b";
    } else if (verb == "screenshot") {
        if (n == 1 && !w[1].empty()) return true;
        why = "expected screenshot FILE";
    } else if (verb == "expect-exit") {
        if (n == 1 && parseNumber(w[1], v, 255)) return true;
        why = "expected expect-exit CODE (0-255)";
    } else {
        why = "unknown command " + shown(verb);
    }
    return false;
}

const uint64_t Millisecond = 1000000;
// How long a mouse command waits for the program to read the mouse: for the button down to be
// seen, and for the looks after a release. A program that never reads the mouse again (the DOS
// prompt after the shell button) lets the script go on after that.
const uint64_t MouseDownWait = 30000 * Millisecond;
const uint64_t MouseUpWait = 2000 * Millisecond;
const long DefaultWaitTextMs = 10000;
// How often a text wait looks at the screen, at most.
const uint64_t LookInterval = 10 * Millisecond;

// The program has come back to its keyboard twice with nothing there: once to let go of the
// last key, once more for its next look.
// A program that waits in the BIOS for its next key has settled as soon as it waits again.
bool keyboardSettled() {
    return keyboardPending() == 0 && (EmptyKeyboardLooks >= Mark + 2 || WaitingForKey);
}

void markKeyboard() {
    Mark = EmptyKeyboardLooks;
}
void markMouse() {
    Mark = MouseReads;
}
bool mouseRead(uint64_t times) {
    return MouseReads >= Mark + times;
}

// Starts or goes on with the current command; true when it is done.
bool step(const Command& c) {
    uint64_t now = pcNow();
    const std::string& verb = c.verb;
    if (verb == "wait") {
        if (!Started)
            Deadline = now + uint64_t(strtol(c.args[0].c_str(), nullptr, 10)) * Millisecond;
        Started = true;
        return now >= Deadline;
    }
    if (verb == "wait-text") {
        if (!Started) {
            long ms =
                c.args.size() > 1 ? strtol(c.args[1].c_str(), nullptr, 10) : DefaultWaitTextMs;
            Deadline = now + uint64_t(ms) * Millisecond;
            NextLook = now;
            LookedAtWrites = UINT64_MAX;
            Started = true;
        }
        // Look when the screen has changed, not more often than every few milliseconds, and
        // once more at the deadline.
        if (now >= NextLook && screenChanges() != LookedAtWrites) {
            LookedAtWrites = screenChanges();
            NextLook = now + LookInterval;
            if (screenShowsText(c.args[0])) return true;
        }
        if (now >= Deadline) {
            if (screenShowsText(c.args[0])) return true;
            fail("the text \"" + shown(c.args[0]) + "\" did not show within " +
                 (c.args.size() > 1 ? c.args[1] : std::to_string(DefaultWaitTextMs)) + " ms");
        }
        return false;
    }
    if (verb == "expect-text") {
        if (!screenShowsText(c.args[0]))
            fail("the text \"" + shown(c.args[0]) + "\" is not on the screen");
        return true;
    }
    if (verb == "key" || verb == "type") {
        if (!Started) {
            Typing.clear();
            PcKey k;
            if (verb == "key") {
                pcKeyOfName(c.args[0], k);
                Typing += char(k.scan);
                Typing += char(k.character);
            } else {
                for (char ch : c.args[0]) {
                    pcKeyOfCharacter(uint8_t(ch), k);
                    Typing += char(k.scan);
                    Typing += char(k.character);
                }
            }
            Started = true;
            Phase = 0;
        }
        if (Phase == 1 && !keyboardSettled()) return false;
        if (Typing.empty()) return true;
        if (!keyboardPress(uint8_t(Typing[0]), uint8_t(Typing[1]))) return false;
        activity();
        Typing.erase(0, 2);
        markKeyboard();
        Phase = 1;
        return false;
    }
    if (verb == "click" || verb == "press" || verb == "move" || verb == "release") {
        if (!Machine.mousePresent) fail(verb + ": there is no mouse driver (--mouse=none)");
        if (!Started) {
            Started = true;
            Phase = 0;
            Deadline = now + (verb == "release" ? MouseUpWait : MouseDownWait);
            if (verb != "release") mouseMoveTo(atoi(c.args[0].c_str()), atoi(c.args[1].c_str()));
            if (verb == "click" || verb == "press") mouseSetButtons(1);
            if (verb == "release") mouseSetButtons(0);
            activity();
            markMouse();
        }
        if (verb == "click" && Phase == 0) {
            if (!mouseRead(1) && now < Deadline) return false;
            mouseSetButtons(0);
            activity();
            markMouse();
            Phase = 1;
            Deadline = now + MouseUpWait;
            return false;
        }
        // After a click or a release the program looks twice: to see the button up and for
        // its next step.
        return mouseRead(verb == "click" || verb == "release" ? 2 : 1) || now >= Deadline;
    }
    if (verb == "insert") {
        std::string message;
        if (!imageInsert(uint8_t(c.args[0] == "b"), c.args[1], message)) fail(message);
        activity();
        return true;
    }
    if (verb == "eject") {
        imageEject(uint8_t(c.args[0] == "b"));
        activity();
        return true;
    }
    if (verb == "screenshot") {
        if (!RobotScreenshot) fail("this build writes no screenshots");
        if (!RobotScreenshot(c.args[0])) fail("cannot write the screenshot " + c.args[0]);
        return true;
    }
    // expect-exit: it is settled when the program ends.
    return false;
}

} // namespace

bool (*RobotScreenshot)(const std::string& path) = nullptr;

bool robotParse(const std::string& text, const std::string& name, std::string& message) {
    ScriptName = name;
    Script.clear();
    // an editor's byte-order mark is no command
    bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream in(marked ? text.substr(3) : text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        std::vector<std::string> words;
        std::vector<bool> quoted;
        std::string why;
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        if (!splitLine(line, words, quoted, why) || !checkCommand(words, quoted, why)) {
            message = "floxberg: script " + name + " line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (!Script.empty() && Script.back().verb == "expect-exit") {
            message = "floxberg: script " + name + " line " + std::to_string(number) +
                      ": nothing can follow expect-exit";
            return false;
        }
        Script.push_back(Command{number, words[0], {words.begin() + 1, words.end()}});
    }
    return true;
}

bool robotScriptUsable(const std::string& path, std::string& message) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return true; // robotLoad says it cannot read it
    if (!S_ISREG(st.st_mode)) {
        message = "floxberg: the script " + path + " is not a regular file";
        return false;
    }
    if (st.st_size > RobotScriptLimit) {
        message = "floxberg: the script " + path + " is " + std::to_string(st.st_size) +
                  " bytes long; a script has at most " + std::to_string(RobotScriptLimit);
        return false;
    }
    return true;
}

bool robotLoad(const std::string& path, std::string& message) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        message = "floxberg: cannot read the script " + path;
        return false;
    }
    std::stringstream s;
    s << f.rdbuf();
    return robotParse(s.str(), path, message);
}

void robotStart() {
    Current = 0;
    Started = false;
    Failed = false;
    Failure.clear();
    Phase = 0;
    EmptyKeyboardLooks = MouseReads = Mark = 0;
    WaitingForKey = false;
    // Chained once: a second start on the same machine keeps the handlers it found the first time.
    if (pcGetVector(0x16) != robotKeyboard) {
        BiosKeyboard = pcGetVector(0x16);
        pcSetVector(0x16, robotKeyboard);
    }
    if (pcGetVector(0x33) != robotMouse) {
        MouseDriver = pcGetVector(0x33);
        pcSetVector(0x33, robotMouse);
    }
    LastActivity = pcNow();
    InputLooksSinceActivity = 0;
    IdleFired = false;
    IdleWatching = false;
    Host.portAccess = notePortAccess;
    Host.softwareInterrupt = noteSoftwareInterrupt;
    Host.machineBusy = activity;
}

void robotPoll() {
    while (!Failed && Current < Script.size()) {
        if (!step(Script[Current])) break;
        Current++;
        Started = false;
        // The idle time of a run whose script is done counts from the script's last act.
        activity();
    }
    // A program inside the BIOS's wait for a key (the DOS prompt, PAUSE) looks all the time.
    if (IdleWatching && !robotActive() && (InputLooksSinceActivity > 0 || WaitingForKey) &&
        pcNow() - LastActivity > IdleLimit) {
        IdleFired = true;
        pcTerminate(uint8_t(HostExitIdle));
    }
}

void robotWatchIdle(bool on, uint64_t limit) {
    IdleWatching = on;
    IdleLimit = limit;
}

bool robotActive() {
    return Current < Script.size() && Script[Current].verb != "expect-exit";
}
bool robotIdleEnded() {
    return IdleFired;
}
bool robotFailed() {
    return Failed;
}
const std::string& robotFailure() {
    return Failure;
}

int robotFinish(uint8_t programCode, std::string& message) {
    message.clear();
    if (Failed) {
        message = Failure;
        return HostExitScriptFailed;
    }
    if (IdleFired) {
        // whole seconds in a run; a test's shorter limit in milliseconds
        std::string limit = IdleLimit % 1000000000ull == 0
                                ? std::to_string(IdleLimit / 1000000000ull) + " s"
                                : std::to_string(IdleLimit / 1000000ull) + " ms";
        message = "floxberg: the program waited for input for " + limit +
                  " of virtual time with nothing going on; ended";
        std::string what = batchWaitingFor();
        if (!what.empty()) message += " (it waited at " + what + ")";
        return HostExitIdle;
    }
    // Input the program has been given counts as done even when it ended before coming back.
    if (Current < Script.size() && Started) {
        const std::string& verb = Script[Current].verb;
        bool given = ((verb == "key" || verb == "type") && Typing.empty()) ||
                     ((verb == "press" || verb == "move" || verb == "release")) ||
                     (verb == "click" && Phase == 1);
        if (given) {
            Current++;
            Started = false;
        }
    }
    if (Current < Script.size()) {
        const Command& c = Script[Current];
        if (c.verb == "expect-exit") {
            long want = strtol(c.args[0].c_str(), nullptr, 10);
            if (want != programCode) {
                message = "floxberg: script " + ScriptName + " line " + std::to_string(c.line) +
                          ": the program ended with exit code " + std::to_string(programCode) +
                          ", not " + c.args[0];
                return HostExitScriptFailed;
            }
            return programCode;
        }
        message = "floxberg: script " + ScriptName + " line " + std::to_string(c.line) +
                  ": the program ended (exit code " + std::to_string(programCode) +
                  ") before the script got here";
        return HostExitScriptFailed;
    }
    return programCode;
}
