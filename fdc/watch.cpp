// The drive watch of a message box: while the box waits, READ ID goes out again and again. On a
// drive without a diskette the controller sees no index pulse and the command waits; once a
// diskette is in and spins, it completes. A command that completes within its second found the
// diskette already there when it went out; one that completes later waited for an arrival.
#include "fdc/fdc.h"

enum WatchState : uint8_t { WatchOff, WatchIssue, WatchPending };

static uint8_t Watch = WatchOff;
static uint8_t WatchDrive = 0;
static uint32_t WatchDeadline = 0;

bool fdcWatchStart(uint8_t drive) {
    Watch = WatchOff;
    WatchDrive = drive;
    // a controller that never answers leaves the box to wait for a button only
    if (!fdcResetUntilAnswered()) return false;
    Watch = WatchIssue;
    WatchDeadline = timerTicks() + DriveWatchTicks;
    return true;
}

void fdcWatchStop() {
    if (Watch == WatchOff) return;
    // a READ ID may be pending: only a reset ends it
    fdcMotorOff();
    fdcResetUntilAnswered();
    Watch = WatchOff;
}

bool fdcWatchStep() {
    if (Watch == WatchOff) return false;
    fdcMotorOn(WatchDrive);
    // After midnight the count starts again from 0, which postpones the end: a deadline set
    // within five minutes of midnight lies past the day's last tick and is never reached, so
    // the watch then goes on until a button answers the box.
    if (timerTicks() > WatchDeadline) {
        fdcMotorOff();
        fdcResetUntilAnswered();
        Watch = WatchOff;
        return false;
    }
    if (Watch == WatchIssue) {
        FdcIrqSeen = 0;
        FdcCommand[0] = FdcCmdReadId.opcode; // head 0
        FdcCommand[1] = WatchDrive;
        fdcSend(FdcCmdReadId.sent);
        if (FdcStatus != FdcTimeOut) {
            Watch = WatchPending;
            timerArm(FdcInterval);
        }
    } else if (Watch == WatchPending && FdcIrqSeen) {
        bool arrived = timerExpired();
        fdcReadResult(FdcCmdReadId.returned);
        if (arrived) {
            Watch = WatchOff;
            return true;
        }
        Watch = WatchIssue;
    }
    return false;
}
