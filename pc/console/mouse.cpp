// The mouse driver: reset, show, hide and read of INT 33h. The pointer itself is drawn by the
// host over the picture; the driver only keeps its position, its buttons and the hide count,
// and notes screen writes that would have collided with a pointer drawn into the planes.
#include "pc/console/console.h"
#include "pc/core/core.h"

static uint16_t PointerX = 320, PointerY = 240;
static uint16_t Buttons = 0;
static int HideCount = 1;
static bool Installed = false;
static uint64_t ButtonReads = 0;

static uint64_t ShownWrites = 0;
static MouseShownWrite ShownWriteDetail[MouseShownWriteDetail];

// The driver's range after a reset in mode 12h.
static const int MaxX = 639, MaxY = 479;

static void noteScreenWrite(uint16_t offset) {
    if (!Installed || HideCount != 0) return;
    if (ShownWrites < MouseShownWriteDetail) ShownWriteDetail[ShownWrites] = {offset, pcNow()};
    ShownWrites++;
}

static void int33(Regs& regs) {
    switch (regs.ax) {
    case 0x0000: // reset: pointer hidden, in the middle of the screen
        HideCount = 1;
        PointerX = (MaxX + 1) / 2;
        PointerY = (MaxY + 1) / 2;
        regs.ax = 0xFFFF;
        regs.bx = 2;
        break;
    case 0x0001: // show: one step back towards 0, never past it
        if (HideCount > 0) HideCount--;
        break;
    case 0x0002: // hide
        HideCount++;
        break;
    case 0x0003:
        ButtonReads++;
        regs.bx = Buttons;
        regs.cx = PointerX;
        regs.dx = PointerY;
        break;
    default: break; // functions this driver does not offer change nothing
    }
}

void mousePowerOn() {
    PointerX = 320;
    PointerY = 240;
    Buttons = 0;
    HideCount = 1;
    ShownWrites = 0;
    Installed = Machine.mousePresent;
    VgaWriteWatch = noteScreenWrite;
    if (Installed) pcSetVector(0x33, int33);
}

void mouseMoveTo(int x, int y) {
    if (!Installed) return;
    PointerX = uint16_t(x < 0 ? 0 : x > MaxX ? MaxX : x);
    PointerY = uint16_t(y < 0 ? 0 : y > MaxY ? MaxY : y);
}

void mouseSetButtons(uint16_t buttons) {
    if (Installed) Buttons = buttons & 3;
}

uint64_t mouseButtonReads() {
    return ButtonReads;
}

bool mousePointerShown() {
    return Installed && HideCount == 0;
}
uint16_t mousePointerX() {
    return PointerX;
}
uint16_t mousePointerY() {
    return PointerY;
}
int mouseHideCount() {
    return HideCount;
}

uint64_t mouseShownWriteCount() {
    return ShownWrites;
}
const MouseShownWrite& mouseShownWrite(int index) {
    return ShownWriteDetail[index];
}
void mouseClearShownWrites() {
    ShownWrites = 0;
}
