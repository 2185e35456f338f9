// The kinds of the messages that boxes show, and what their buttons mean.
#include "config/config.h"

namespace {

constexpr uint8_t Ok = BoxConfirm;
constexpr uint8_t OkCancel = BoxConfirm | BoxCancel;
constexpr uint8_t RetryAbort = BoxRetry | BoxCancel;
constexpr uint8_t RetryIgnoreAbort = BoxRetry | BoxIgnore | BoxCancel;

struct KindEntry {
    Message message;
    MessageKind kind;
};

// Every message a box shows; any other is a caption or a line of the text screen.
constexpr KindEntry Kinds[] = {
    // the insert-disk prompts (a prompt that watches the drive adds the watch itself)
    {MessageInsertSource, {OkCancel, ToneQuestion}},
    {MessageInsertTarget, {OkCancel, ToneQuestion}},
    {MessageInsertNextSource, {OkCancel, ToneQuestion}},
    {MessageInsertNextTarget, {OkCancel, ToneQuestion}},
    // questions
    {MessageAbortQuestion, {OkCancel, ToneQuestion}},
    {MessageDeleteQuestion, {OkCancel, ToneQuestion}},
    {MessageCreatePathQuestion, {OkCancel, ToneQuestion}},
    {MessageTargetHoldsFiles, {OkCancel, ToneQuestion}},
    {MessageOverwriteImage, {OkCancel, ToneQuestion}},
    // notes with one button
    {MessageSettingsSaved, {Ok, ToneQuestion}},
    {MessageCommandAssigned, {Ok, ToneQuestion}},
    // errors that only inform
    {MessageSourceMissing, {Ok, ToneError}},
    {MessageSourceUnusable, {Ok, ToneError}},
    {MessageCannotWriteImage, {Ok, ToneError}},
    {MessageNoSpace, {Ok, ToneError}},
    {MessageListTooLong, {Ok, ToneError}},
    {MessageFilesDoNotFit, {Ok, ToneErrorWide}},
    {MessageNeedsMarks, {Ok, ToneError}},
    {MessageLayoutDiffers, {Ok, ToneError}},
    {MessageIniNotFound, {Ok, ToneError}},
    {MessageLngNotFound, {Ok, ToneError}},
    {MessageIniCorrupt, {Ok, ToneError}},
    {MessageLngCorrupt, {Ok, ToneError}},
    {MessageConfigWriteFailed, {Ok, ToneError}},
    // disk errors: retrying is all a write-protected or silent diskette leaves
    {MessageNoUse, {RetryAbort, ToneError}},
    {MessageWriteProtected, {RetryAbort, ToneError}},
    {MessageControllerFailed, {RetryAbort, ToneError}},
    {MessageTimeOut, {RetryAbort, ToneError}},
    {MessageBadCommand, {RetryIgnoreAbort, ToneError}},
    {MessageNoAddressMark, {RetryIgnoreAbort, ToneError}},
    {MessageSectorNotFound, {RetryIgnoreAbort, ToneError}},
    {MessageDmaOverrun, {RetryIgnoreAbort, ToneError}},
    {MessageDmaBoundary, {RetryIgnoreAbort, ToneError}},
    {MessageCrcError, {RetryIgnoreAbort, ToneError}},
    {MessageSeekFailed, {RetryIgnoreAbort, ToneError}},
};

// The answers of a set's buttons from the left, as the box lays them out.
int answersOf(uint8_t set, BoxAnswer* answers) {
    int n = 0;
    if (set & BoxConfirm) answers[n++] = AnswerConfirm;
    if (set & BoxRetry) answers[n++] = AnswerRetry;
    if (set & BoxIgnore) answers[n++] = AnswerIgnore;
    if (set & BoxCancel) answers[n++] = AnswerCancel;
    return n;
}

} // namespace

MessageKind messageKind(int message) {
    for (const KindEntry& e : Kinds)
        if (e.message == message) return e.kind;
    return MessageKind{0, ToneNone};
}

BoxAnswer answerOfButton(uint8_t buttonSet, uint8_t button) {
    if (button == BoxEscape) return AnswerEscape;
    BoxAnswer answers[4];
    int n = answersOf(buttonSet, answers);
    if (button < 1 || button > n) return AnswerEscape;
    return answers[button - 1];
}

uint8_t buttonOfAnswer(uint8_t buttonSet, BoxAnswer answer) {
    if (answer == AnswerEscape) return BoxEscape;
    BoxAnswer answers[4];
    int n = answersOf(buttonSet, answers);
    for (int i = 0; i < n; i++)
        if (answers[i] == answer) return uint8_t(i + 1);
    return 0;
}

const char* answerName(BoxAnswer answer) {
    switch (answer) {
    case AnswerConfirm: return "OK";
    case AnswerRetry: return "Retry";
    case AnswerIgnore: return "Ignore";
    case AnswerCancel: return "Cancel";
    case AnswerEscape: return "Esc";
    }
    return "?";
}
