// INT 2Fh, the multiplex interrupt, as the resident drivers answer it: the XMS driver (43h),
// the multitasking host's critical section (1681h begin, 1682h end: with no multitasking host
// there is nothing to hold off, so both are taken and change nothing), and the CD-ROM
// extensions (1500h, 150Bh), present only when Machine.cdromDrives names drives. Everything
// else goes on to the handler that was there before.
#include "pc/bios/biosparts.h"
#include "pc/core/core.h"

static InterruptHandler Previous = nullptr;

static bool isCdrom(int letter) {
    for (char c : Machine.cdromDrives)
        if ((c & ~0x20) == letter) return true;
    return false;
}

static void cdromExtensions(Regs& regs) {
    if (regs.al == 0x00) {
        // Installation check: BX drives, CX the first drive's number (0 = A:).
        int first = -1, count = 0;
        for (int letter = 'A'; letter <= 'Z'; letter++)
            if (isCdrom(letter)) {
                if (first < 0) first = letter - 'A';
                count++;
            }
        regs.bx = uint16_t(count);
        regs.cx = uint16_t(first);
        return;
    }
    // 0Bh drive check, CX = drive number (0 = A:): AX non-zero for a CD-ROM drive, BX = ADADh
    // to say the extensions are there.
    bool cd = regs.cx < 26 && isCdrom('A' + regs.cx);
    regs.ax = cd ? 0x5AD4 : 0;
    regs.bx = 0xADAD;
}

static void int2f(Regs& regs) {
    if (regs.ah == 0x43 && xmsMultiplex(regs)) return;
    if (regs.ax == 0x1681 || regs.ax == 0x1682) return;
    if (regs.ah == 0x15 && (regs.al == 0x00 || regs.al == 0x0B)) {
        if (!Machine.cdromDrives.empty()) {
            cdromExtensions(regs);
            return;
        }
        // Without the extensions nobody answers; the drive check still says "not a CD-ROM"
        // plainly, with AX = 0.
        if (regs.al == 0x0B) {
            regs.ax = 0;
            return;
        }
    }
    if (Previous) Previous(regs);
}

void multiplexPowerOn() {
    Previous = pcGetVector(0x2F);
    pcSetVector(0x2F, int2f);
}
