// The insert-disk prompt: a box that asks for the source or the target diskette, waits for it
// (or watches the drive for it), and asks the driver what the copy needs to know about it
// (probeInsertedDisk): its rate, whether its sectors pass in the order the fast cylinder
// transfer expects, and, for a target, whether it already holds files.
#include "screens/screens.h"

bool promptForDisk(uint8_t role) {
    setExitCode(255);
    bool sideBySide = false, holdsFiles = false;
    hideMouse();
    openDialogBox();
    drawImage(16, 23, 195);
    bool next = CopiesThisCommand != 0 || FormattedCount != 0;
    // after the first diskette of a copy or a format series: the next one
    uint8_t message = role == 0 ? (next ? MessageInsertNextSource : MessageInsertSource)
                                : (next ? MessageInsertNextTarget : MessageInsertTarget);
    uint8_t drive = role == 0 ? SourceDrive : TargetDrive;
    const uint8_t* text = messageText(message);
    drawText(centeredTextX(168, text[0], 304), 240, 0, 9, text);
    showMouse();

    uint8_t set = messageKind(message).buttons;
    if (PollForDisk) set = uint8_t(set | (drive == 0 ? BoxWatchA : BoxWatchB));
    uint8_t result = 0;
    bool first = true;
    do {
        // the first wait tells an autoloader that a diskette is asked for
        boxShowsMessage(message);
        result = first ? waitForInsertedDisk(set, drive) : waitForButton(set);
        first = false;
        if (result != 1) break;
        DiskProbe found = probeInsertedDisk(role, drive, role == 1 && CheckTargetData);
        holdsFiles = found.holdsFiles;
        if (found.readable) sideBySide = found.sideBySide;
        result = found.answered ? 1 : 0;
    } while (result == 0);
    closeDialogBox();

    setSideBySide(role, sideBySide);
    if (holdsFiles && askQuestion(MessageTargetHoldsFiles) != AnswerConfirm) result = 2;
    if (FormatTarget) setSideBySide(1, true);
    return result != 2 && result != BoxEscape;
}
