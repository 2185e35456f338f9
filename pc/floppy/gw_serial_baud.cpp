// The board's out-of-band reset: a line speed of 10000 baud, which no <termios.h> constant
// names, set through the kernel's termios2 (whose header cannot share a file with <termios.h>).
#include "pc/floppy/gw_protocol.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

bool setSpeed(int fd, unsigned speed) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = speed;
    t.c_ospeed = speed;
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace

bool gwSerialClearComms(int fd) {
    // The board resets its command stream when the speed changes to 10000; 9600 is its normal.
    bool cleared = setSpeed(fd, 10000);
    bool back = setSpeed(fd, 9600);
    return cleared && back;
}
