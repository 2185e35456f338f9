// Runs that nobody watches: every message box of a headless run on standard error as it opens
// and as it is answered, and, for a headless /AC or /AF without a script, the answers a person
// would have given who risks nothing: a box that only informs is closed, a question gets the
// choice that writes nothing more (Cancel, Abort), and the image information after a copy
// saves the description its template filled in. --yes and --ignore-errors choose otherwise
// where a user would want them.
#include "app/app.h"
#include "host/host.h"
#include "host/report.h"
#include "host/window.h"
#include "screens/screens.h"

#include <cstdio>

namespace {

bool Logging = false;

// The box that waits now: its message number and text, for the idle end.
bool BoxOpen = false;
bool AnsweredForUser = false;
uint8_t OpenMessage = 0;
std::string OpenText;

std::string utf8Of(const uint8_t* text) {
    return utf8OfCp437(text);
}

bool unattended() {
    return Options.unattended && AutoStart != AutoStartNone;
}

void boxOpened(uint8_t message, const uint8_t* text, uint8_t) {
    BoxOpen = true;
    AnsweredForUser = false;
    OpenMessage = message;
    OpenText = utf8Of(text);
    reportBox(message, OpenText);
    if (Logging) fprintf(stderr, "floxberg: message %u: %s\n", message, OpenText.c_str());
}

// The questions that --yes answers with OK: they make a folder or write over what is there.
bool yesAnswers(uint8_t message) {
    return message == MessageCreatePathQuestion || message == MessageOverwriteImage ||
           message == MessageTargetHoldsFiles;
}

uint8_t unattendedButton(uint8_t message, uint8_t set) {
    if (!unattended()) return 0;
    BoxAnswer answer = AnswerCancel;
    if (set == BoxConfirm)
        answer = AnswerConfirm; // it only informs
    else if (Options.yes && yesAnswers(message))
        answer = AnswerConfirm;
    else if (Options.ignoreErrors && (set & BoxIgnore))
        answer = AnswerIgnore;
    uint8_t button = buttonOfAnswer(set, answer);
    AnsweredForUser = true;
    // a set without the answer wanted (none is used so) is left with Esc, which cancels
    return button ? button : BoxEscape;
}

void boxAnswered(uint8_t message, BoxAnswer answer) {
    BoxOpen = false;
    std::string given = answerName(answer);
    if (AnsweredForUser) given += " (unattended)";
    reportAnswer(message, given.c_str());
    if (Logging)
        fprintf(stderr, "floxberg: message %u answered %s%s\n", message, answerName(answer),
                AnsweredForUser ? " (unattended)" : "");
    AnsweredForUser = false;
}

bool unattendedSave() {
    if (!unattended()) return false;
    if (Logging) fprintf(stderr, "floxberg: image information saved as the template fills it\n");
    return true;
}

// The line of the text screen the cursor is on, without its trailing blanks.
std::string cursorLine() {
    uint8_t row = *biosData(0x51);
    std::string line;
    if (row >= 25) return line;
    for (int column = 0; column < 80; column++)
        line += char(pcRead8(0xB800, uint16_t((row * 80 + column) * 2)));
    size_t end = line.find_last_not_of(' ');
    line.resize(end == std::string::npos ? 0 : end + 1);
    std::string text(1, char(line.size()));
    text += line;
    return utf8Of(reinterpret_cast<const uint8_t*>(text.data()));
}

} // namespace

void batchStart() {
    Logging = !windowIsOpen();
    BoxOpen = false;
    BoxWatch.opened = boxOpened;
    BoxWatch.unattendedButton = unattendedButton;
    BoxWatch.answered = boxAnswered;
    BoxWatch.unattendedSave = unattendedSave;
}

std::string batchWaitingFor() {
    if (BoxOpen) return "message " + std::to_string(OpenMessage) + ": " + OpenText;
    if ((*biosData(0x49) & 0x7F) == 3) {
        std::string line = cursorLine();
        if (!line.empty()) return "the text screen's line \"" + line + "\"";
    }
    return "";
}
