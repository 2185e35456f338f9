#include "app/app.h"
#include "pc/pc.h"

#include <cstring>

uint8_t DiskSpeed = 3;

// Until the start-up sequence and the main loop are in, the program says so and ends.
void programMain() {
    static const char text[] = "FLOXBERG: the program frame is not built yet.\r\n$";
    memcpy(pcMemory(ProgramDataSegment, 0x100), text, sizeof text);
    Regs r{};
    r.ah = 0x09;
    r.ds = ProgramDataSegment;
    r.dx = 0x100;
    pcInt(0x21, r);
    pcTerminate(0);
}
