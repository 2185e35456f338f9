// The autoloader: each drive named with a list of diskettes gets them one per insert-disk
// prompt. At power-on the first goes in. At each prompt the diskette inside comes out (and is
// saved), and the one for this prompt goes in a moment later, so that the program sees a
// diskette arrive; the first prompt gets the first diskette again, taken out and put back,
// since that is the one it is asking for. Once every diskette of the list has answered a
// prompt, the next prompt is answered with Esc. A prompt that waits for a key rather than for a
// diskette gets Enter once its diskette is in. A drive named with a single diskette is served
// only where the machine says so (headless); in the window it is the person's.
#include "pc/floppy/floppy.h"
#include "pc/console/console.h"
#include "pc/floppy/backend.h"
#include "pc/core/core.h"

#include <cstdio>

struct LoaderQueue {
    bool active = false;                 // diskettes named for the drive and loaded at power-on
    bool pressEnter = false;             // the prompt waits for a key: Enter once it is in
    size_t served = 0;                   // prompts answered with a diskette so far
    Diskette* powerOnDiskette = nullptr; // the first, while it is still inside
    Diskette* arriving = nullptr;        // on its way in
    EventId arrival = -1;
    bool awaitingDrive = false; // a real drive's prompt waits for a key: Enter once a diskette is in
};

static LoaderQueue Queues[2];

static void tellUser(const std::string& line) {
    fprintf(stderr, "floxberg: %s\n", line.c_str());
}

// Take the diskette out of the drive and write it back; false when the drive was empty.
static bool ejectAndSave(uint8_t drive) {
    Diskette* d = driveEject(drive);
    if (!d) return false;
    if (Queues[drive].powerOnDiskette == d) Queues[drive].powerOnDiskette = nullptr;
    imageSave(*d);
    delete d;
    return true;
}

static void cancelArrival(uint8_t drive) {
    LoaderQueue& q = Queues[drive];
    pcEventCancel(q.arrival);
    delete q.arriving;
    q.arriving = nullptr;
}

static void disketteArrives(int drive) {
    LoaderQueue& q = Queues[drive];
    Diskette* d = q.arriving;
    q.arriving = nullptr;
    if (!d) return;
    // A real drive's medium that the drive has replaced meanwhile, or put back already: the
    // drive's own is the one inside.
    Diskette* in = DriveDiskette[drive];
    if (d->device &&
        (d->deviceMedium != d->device->mediumCount || (in && in->device == d->device))) {
        delete d;
        if (q.pressEnter && DriveDiskette[drive]) keyboardPress(0x1C, 0x0D);
        return;
    }
    // Someone put a diskette in by hand meanwhile: that one is swapped out, as a person
    // feeding the drive would do.
    if (DriveDiskette[drive]) ejectAndSave(uint8_t(drive));
    if (!driveInsert(uint8_t(drive), d)) {
        delete d;
        return;
    }
    if (q.pressEnter) keyboardPress(0x1C, 0x0D);
}

// A real drive has put a diskette into the drive.
void autoloaderDrivePut(uint8_t drive) {
    if (drive > 1 || !Queues[drive].awaitingDrive) return;
    Queues[drive].awaitingDrive = false;
    keyboardPress(0x1C, 0x0D);
}

// A real drive's medium that went away: the queue no longer knows it.
void autoloaderForget(Diskette* diskette) {
    for (LoaderQueue& q : Queues) {
        if (q.powerOnDiskette == diskette) q.powerOnDiskette = nullptr;
        if (q.arriving == diskette) q.arriving = nullptr;
    }
}

static bool served(uint8_t drive) {
    size_t named = Machine.diskettes[drive].size();
    return Queues[drive].active && (named > 1 || (named == 1 && Machine.autoloadSingleDiskette));
}

bool pcPromptDiskette(uint8_t drive, bool pressEnter) {
    devicePrompted(drive);
    if (drive > 1 || !served(drive)) return false;
    LoaderQueue& q = Queues[drive];
    q.awaitingDrive = false;
    q.pressEnter = pressEnter;
    if (q.arriving) return true; // already on its way
    const std::vector<std::string>& list = Machine.diskettes[drive];
    Diskette* next = nullptr;
    if (q.served == 0 && q.powerOnDiskette && DriveDiskette[drive] == q.powerOnDiskette) {
        next = driveEject(drive);
        imageSave(*next);
        q.powerOnDiskette = nullptr;
        q.served = 1;
    } else {
        // A diskette that can no longer be read is skipped, and the user told.
        while (!next && q.served < list.size()) {
            // A real drive with no medium at the start: the person puts one in (and where the
            // prompt waits for a key, Enter follows).
            if (deviceNamed(list[q.served])) {
                q.served++;
                q.awaitingDrive = pressEnter;
                return false;
            }
            std::string message;
            next = imageLoad(list[q.served++], message);
            if (!next) tellUser(message);
        }
        if (!next) {
            keyboardPress(0x01, 0x1B);
            return true;
        }
        ejectAndSave(drive);
    }
    q.arriving = next;
    pcEventSchedule(q.arrival, pcNow() + AutoloaderSwapTime);
    return true;
}

bool imageInsert(uint8_t drive, const std::string& option, std::string& message) {
    if (drive > 1) {
        message = "no such drive";
        return false;
    }
    if (deviceNamed(option)) {
        // opened first: a device that cannot be had leaves the drive as it was
        FloppyDevice* device = deviceOpen(drive, option, message);
        if (!device) return false;
        cancelArrival(drive);
        deviceDetach(drive);
        ejectAndSave(drive);
        deviceAttachOpened(drive, device);
        return true;
    }
    Diskette* d = imageLoad(option, message);
    if (!d) return false;
    cancelArrival(drive);
    deviceDetach(drive);
    ejectAndSave(drive);
    if (!driveInsert(drive, d)) {
        delete d;
        message = std::string("drive ") + char('A' + drive) + ": takes no diskette";
        return false;
    }
    return true;
}

bool imageEject(uint8_t drive) {
    if (drive > 1) return false;
    if (deviceAttached(drive)) {
        cancelArrival(drive);
        deviceDetach(drive); // the real drive is the virtual one's no longer
        return true;
    }
    return ejectAndSave(drive);
}

void imagesPowerOn() {
    devicesPowerOn();
    for (uint8_t drive = 0; drive < 2; drive++) {
        LoaderQueue& q = Queues[drive];
        delete q.arriving;
        q = LoaderQueue();
        q.arrival =
            pcEventCreate(disketteArrives, drive, drive ? "autoloader B:" : "autoloader A:");
        const std::vector<std::string>& list = Machine.diskettes[drive];
        if (list.empty()) continue;
        if (Machine.driveKind[drive] == DriveNone) {
            machineSetError(std::string("diskettes named for drive ") + char('A' + drive) +
                            ": but there is no such drive");
            return;
        }
        bool device = false;
        for (const std::string& option : list)
            device = device || deviceNamed(option);
        if (device) {
            std::string message;
            if (list.size() > 1) {
                machineSetError(std::string("drive ") + char('A' + drive) +
                                ": a real drive takes no other diskettes in its list");
                return;
            }
            if (!deviceAttach(drive, list[0], message)) {
                machineSetError(message);
                return;
            }
            q.active = true;
            q.powerOnDiskette = DriveDiskette[drive];
            continue;
        }
        // Every diskette of the list is read now, so that a bad one stops the machine at the
        // start rather than in the middle of a series; those after the first are read again
        // when their turn comes, since an earlier one may have been saved over them.
        Diskette* first = nullptr;
        for (size_t i = 0; i < list.size(); i++) {
            std::string message;
            Diskette* d = imageLoad(list[i], message);
            if (!d) {
                delete first;
                machineSetError(message);
                return;
            }
            if (i == 0)
                first = d;
            else
                delete d;
        }
        if (!driveInsert(drive, first)) {
            delete first;
            machineSetError(std::string("drive ") + char('A' + drive) + ": takes no diskette");
            return;
        }
        q.active = true;
        q.powerOnDiskette = first;
    }
}

void imagesPowerOff() {
    for (uint8_t drive = 0; drive < 2; drive++) {
        cancelArrival(drive);
        if (DriveDiskette[drive]) imageSave(*DriveDiskette[drive]);
    }
    devicesPowerOff();
}
