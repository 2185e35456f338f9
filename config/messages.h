// The messages of the language file by name, and for each message that a box shows its buttons
// and its tone (which picture, whether it carries the error title). One table: no message number
// is written anywhere else, and no box chooses its buttons by comparing numbers.
#pragma once

#include <cstdint>

enum Message : uint8_t {
    MessageLeftColumn = 1,
    MessageRightColumn = 2,
    MessageLayoutHeading = 3,
    MessageSourceHeading = 4,
    MessageTargetFormatHeading = 5,
    MessageTargetDriveHeading = 6,
    MessageBrowserSortCaption = 7,
    MessageBrowserDriveCaption = 8,
    MessageBrowserFilterCaption = 9,
    MessageBrowserSizeUnit = 10,
    MessageBrowserFreeUnit = 11,
    MessageBrowserNamesUnit = 12,
    MessageSectorsLabel = 13,
    MessageCylindersLabel = 14,
    MessageSizeUnit = 15,
    MessageButtonConfirm = 17,
    MessageButtonCancel = 18,
    MessageButtonRetry = 19,
    MessageButtonIgnore = 20,
    MessageInsertSource = 21,
    MessageInsertTarget = 22,
    MessageInsertNextSource = 23,
    MessageInsertNextTarget = 24,
    MessageAbortQuestion = 25,
    MessageDeleteQuestion = 26,
    MessageCreatePathQuestion = 27,
    MessageSourceMissing = 28,
    MessageSourceUnusable = 29,
    MessageNoUse = 30,
    MessageCannotWriteImage = 31,
    MessageDriveMissing = 32,
    MessageNoSpace = 33,
    MessageNoVga = 34,
    MessageListTooLong = 35,
    MessageFilesDoNotFit = 36,
    MessageNeedsMarks = 37,
    MessageLayoutDiffers = 38,
    MessageErrorTitle = 39,
    MessageBadCommand = 40,
    MessageNoAddressMark = 41,
    MessageWriteProtected = 42,
    MessageSectorNotFound = 43,
    MessageDmaOverrun = 44,
    MessageDmaBoundary = 45,
    MessageCrcError = 46,
    MessageControllerFailed = 47,
    MessageSeekFailed = 48,
    MessageTimeOut = 49,
    MessageFormatLabelCaption = 51,
    MessageFormatSerialCaption = 52,
    MessageFormatFormatHeading = 53,
    MessageFormatDriveHeading = 54,
    MessageFormatLayoutHeading = 55,
    MessageFormatModeHeading = 56,
    MessageFormatHeading = 57,
    MessageButtonLoad = 58,
    MessageButtonSave = 59,
    MessageSettingsTitle = 60,
    MessageSettingsIniCaption = 61,
    MessageSettingsLngCaption = 62,
    MessageAssignTitle = 63,
    MessageAssignCommandCaption = 64,
    MessageAssignCaptionCaption = 65,
    MessageIniNotFound = 66,
    MessageLngNotFound = 67,
    MessageIniCorrupt = 68,
    MessageLngCorrupt = 69,
    MessageConfigWriteFailed = 70,
    MessageTargetHoldsFiles = 71,
    MessageSettingsSaved = 72,
    MessageCommandAssigned = 73,
    MessageOverwriteImage = 74,
    MessageImageNameCaption = 75,
};

// Button-set flags of a message box. Buttons are numbered from the left in this order:
// confirm or retry, ignore, then cancel or abort.
enum : uint8_t {
    BoxConfirm = 0x01, // message 17
    BoxCancel = 0x02,  // message 18
    BoxRetry = 0x04,   // message 19
    BoxIgnore = 0x08,  // message 20
    BoxWatchA = 0x10,  // answer 1 by itself when a diskette arrives in A:
    BoxWatchB = 0x20,
};
constexpr uint8_t BoxEscape = 4; // the button number of any box's answer to Esc

// How a box looks and sounds: a question (or a note with one button) under the question
// picture; an error under the error picture with the error title; the wide error picture for
// the one message whose text needs it. ToneNone: the message is a caption or a line of the
// text screen, never a box.
enum MessageTone : uint8_t { ToneNone, ToneQuestion, ToneError, ToneErrorWide };

struct MessageKind {
    uint8_t buttons; // the button set (0: not a box)
    MessageTone tone;
};
// Any number, also one outside 1-75 (a caption's kind: no buttons, no tone).
MessageKind messageKind(int message);

// What the user answered a box, by meaning rather than by button position.
enum BoxAnswer : uint8_t {
    AnswerConfirm = 1, // confirm, OK, yes
    AnswerRetry,
    AnswerIgnore,
    AnswerCancel, // cancel, abort, no
    AnswerEscape, // the Esc key: as cancel wherever a box asks
};
// The meaning of button number `button` (1-3 from the left, BoxEscape) in a button set.
BoxAnswer answerOfButton(uint8_t buttonSet, uint8_t button);
// The button number that gives an answer in a set (0: the set has no such button).
uint8_t buttonOfAnswer(uint8_t buttonSet, BoxAnswer answer);
// The answer's name as a batch log writes it ("Retry", "Esc", ...).
const char* answerName(BoxAnswer answer);
