// The window's keyboard and mouse feed the virtual PC's: keys become the BIOS's scan codes and
// code page 437 characters of a US keyboard, the mouse moves the driver's pointer. A few keys
// with Ctrl belong to the host and work the drives; a file dropped on the left or right half of
// the window goes into A: or B:.
#include "host/host.h"
#include "pc/floppy/floppy.h"
#include "pc/console/console.h"

#include <SDL.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

// The PC scan code of a key where the layout is a US one.
uint8_t scanOf(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return uint8_t(0x3B + (s - SDL_SCANCODE_F1));
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return uint8_t(0x02 + (s - SDL_SCANCODE_1));
    static const struct {
        SDL_Scancode sdl;
        uint8_t pc;
    } table[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, 0x0D},
        {SDL_SCANCODE_BACKSPACE, 0x0E},
        {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_W, 0x11},
        {SDL_SCANCODE_E, 0x12},
        {SDL_SCANCODE_R, 0x13},
        {SDL_SCANCODE_T, 0x14},
        {SDL_SCANCODE_Y, 0x15},
        {SDL_SCANCODE_U, 0x16},
        {SDL_SCANCODE_I, 0x17},
        {SDL_SCANCODE_O, 0x18},
        {SDL_SCANCODE_P, 0x19},
        {SDL_SCANCODE_LEFTBRACKET, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
        {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_KP_ENTER, 0x1C},
        {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_S, 0x1F},
        {SDL_SCANCODE_D, 0x20},
        {SDL_SCANCODE_F, 0x21},
        {SDL_SCANCODE_G, 0x22},
        {SDL_SCANCODE_H, 0x23},
        {SDL_SCANCODE_J, 0x24},
        {SDL_SCANCODE_K, 0x25},
        {SDL_SCANCODE_L, 0x26},
        {SDL_SCANCODE_SEMICOLON, 0x27},
        {SDL_SCANCODE_APOSTROPHE, 0x28},
        {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_X, 0x2D},
        {SDL_SCANCODE_C, 0x2E},
        {SDL_SCANCODE_V, 0x2F},
        {SDL_SCANCODE_B, 0x30},
        {SDL_SCANCODE_N, 0x31},
        {SDL_SCANCODE_M, 0x32},
        {SDL_SCANCODE_COMMA, 0x33},
        {SDL_SCANCODE_PERIOD, 0x34},
        {SDL_SCANCODE_SLASH, 0x35},
        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_HOME, 0x47},
        {SDL_SCANCODE_UP, 0x48},
        {SDL_SCANCODE_PAGEUP, 0x49},
        {SDL_SCANCODE_LEFT, 0x4B},
        {SDL_SCANCODE_RIGHT, 0x4D},
        {SDL_SCANCODE_END, 0x4F},
        {SDL_SCANCODE_DOWN, 0x50},
        {SDL_SCANCODE_PAGEDOWN, 0x51},
        {SDL_SCANCODE_INSERT, 0x52},
        {SDL_SCANCODE_DELETE, 0x53},
    };
    for (const auto& t : table)
        if (t.sdl == s) return t.pc;
    return 0;
}

// The last diskette each drive held, for the re-insert key; new blanks are numbered.
std::string LastDiskette[2];
int BlankNumber = 0;

void tell(const std::string& text) {
    fprintf(stderr, "floxberg: %s\n", text.c_str());
}

void insertInto(uint8_t drive, const std::string& diskette) {
    std::string message;
    if (imageInsert(drive, diskette, message))
        LastDiskette[drive] = diskette;
    else
        tell(message);
}

// A new blank diskette of the drive's size, saved to a file of its own in the current folder.
void insertBlank(uint8_t drive) {
    static const char* const Sizes[8] = {nullptr, nullptr, nullptr, "360K",
                                         "720K",  "1.2M",  "1.44M", "2.88M"};
    DriveKind kind = Machine.driveKind[drive];
    if (kind == DriveNone || kind > Drive2880K) return;
    std::string path;
    struct stat st;
    do {
        path = "blank-" + std::string(1, char('a' + drive)) + "-" + std::to_string(++BlankNumber) +
               ".img";
    } while (stat(path.c_str(), &st) == 0);
    insertInto(drive, path + ":new=" + Sizes[kind]);
    tell("a new blank diskette in " + std::string(1, char('A' + drive)) + ": (saved as " + path +
         ")");
}

// Ctrl+F1/F2 eject A:/B:, Ctrl+F3/F4 put the last diskette back, Ctrl+F5/F6 a new blank.
bool driveKey(const SDL_Keysym& k) {
    if (!(k.mod & KMOD_CTRL) || (k.mod & (KMOD_ALT | KMOD_SHIFT))) return false;
    if (k.scancode < SDL_SCANCODE_F1 || k.scancode > SDL_SCANCODE_F6) return false;
    int n = k.scancode - SDL_SCANCODE_F1;
    uint8_t drive = uint8_t(n % 2);
    switch (n / 2) {
    case 0: imageEject(drive); break;
    case 1:
        if (!LastDiskette[drive].empty())
            insertInto(drive, LastDiskette[drive]);
        else if (!Machine.diskettes[drive].empty())
            insertInto(drive, Machine.diskettes[drive][0]);
        break;
    default: insertBlank(drive); break;
    }
    return true;
}

// The buttons the window's mouse holds, and those pressed that the program has not read yet: a
// quick click is held down until the program has looked once.
uint16_t HeldButtons = 0;
uint16_t UnseenButtons = 0;
uint64_t ReadsAtPress = 0;

} // namespace

void hostWindowInputPoll() {
    if (!UnseenButtons || mouseButtonReads() <= ReadsAtPress) return;
    UnseenButtons = 0;
    mouseSetButtons(HeldButtons);
}

void hostWindowEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN: {
        const SDL_Keysym& k = e.key.keysym;
        if (driveKey(k)) return;
        uint8_t scan = scanOf(k.scancode);
        if (!scan) return;
        PcKey key;
        if (pcKeyOfScan(scan, k.mod & KMOD_SHIFT, k.mod & KMOD_CTRL, k.mod & KMOD_ALT, key))
            keyboardPress(key.scan, key.character);
        break;
    }
    case SDL_MOUSEMOTION: mouseMoveTo(e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        mouseMoveTo(e.button.x, e.button.y);
        uint16_t bit = e.button.button == SDL_BUTTON_LEFT    ? 1
                       : e.button.button == SDL_BUTTON_RIGHT ? 2
                                                             : 0;
        if (!bit) break;
        if (e.type == SDL_MOUSEBUTTONDOWN) {
            HeldButtons = uint16_t(HeldButtons | bit);
            mouseSetButtons(uint16_t(HeldButtons | UnseenButtons));
            // the program must see this press before it may see the button up
            UnseenButtons = uint16_t(UnseenButtons | bit);
            ReadsAtPress = mouseButtonReads();
        } else {
            HeldButtons = uint16_t(HeldButtons & ~bit);
            if (mouseButtonReads() > ReadsAtPress) UnseenButtons = 0;
            mouseSetButtons(uint16_t(HeldButtons | UnseenButtons));
        }
        break;
    }
    case SDL_DROPFILE: {
        // Which half of the window the file came down on: left A:, right B:.
        int gx = 0, wx = 0, wy = 0, w = 1, h = 1, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        if (SDL_Window* window = SDL_GetWindowFromID(e.drop.windowID)) {
            SDL_GetWindowPosition(window, &wx, &wy);
            SDL_GetWindowSize(window, &w, &h);
        }
        uint8_t drive = uint8_t(gx - wx >= w / 2);
        if (e.drop.file) {
            insertInto(drive, e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    }
    default: break;
    }
}

// An arrow pointer of 11 x 16, black rim and white inside, drawn over the picture where the
// driver shows it.
void hostDrawPointer(uint32_t* argb) {
    if (!mousePointerShown()) return;
    static const char* const Shape[16] = {
        "X          ", "XX         ", "X.X        ", "X..X       ", "X...X      ", "X....X     ",
        "X.....X    ", "X......X   ", "X.......X  ", "X........X ", "X.....XXXXX", "X..X..X    ",
        "X.X X..X   ", "XX  X..X   ", "X    X..X  ", "     XXX   "};
    int px = mousePointerX(), py = mousePointerY();
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 11; c++) {
            int x = px + c, y = py + r;
            if (x >= 640 || y >= 480) continue;
            char s = Shape[r][c];
            if (s == 'X')
                argb[y * 640 + x] = 0xFF000000u;
            else if (s == '.')
                argb[y * 640 + x] = 0xFFFFFFFFu;
        }
}
