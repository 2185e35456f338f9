// The keys of FLOXBERG.LNG: which message or caption each text goes to.
#include "screens/screens.h"

// The caption of item First + item of a control array.
template <auto& Controls, int First = 0> const uint8_t** captionOf(int item) {
    return &Controls[First + item].caption;
}

const LngRange ScreenLngKeys[] = {
    {.first = 1, .last = 1, .maxLength = 26, .message = 1},
    {.first = 10, .last = 10, .maxLength = 8, .message = 3},
    {.first = 12, .last = 13, .maxLength = 15, .caption = captionOf<LayoutButtons>},
    {.first = 20, .last = 20, .maxLength = 8, .message = 4},
    {.first = 22, .last = 24, .maxLength = 15, .caption = captionOf<SourceDriveButtons>},
    {.first = 31, .last = 31, .maxLength = 26, .message = 2},
    {.first = 40, .last = 40, .maxLength = 8, .message = 5},
    {.first = 42, .last = 42, .maxLength = 15, .caption = captionOf<TargetFormatButtons>},
    {.first = 43,
     .last = 47,
     .maxLength = 15,
     .caption = captionOf<TargetFormatButtons, 1>,
     .also = captionOf<FormatFormatButtons>}, // also the format dialog's
    {.first = 50, .last = 50, .maxLength = 8, .message = 6},
    {.first = 52,
     .last = 53,
     .maxLength = 15,
     .caption = captionOf<TargetDriveButtons>,
     .also = captionOf<FormatDriveButtons>}, // also the format dialog's
    {.first = 54, .last = 54, .maxLength = 15, .caption = captionOf<TargetDriveButtons, 2>},
    {.first = 61, .last = 66, .maxLength = 14, .caption = captionOf<MainMenuButtons>},
    {.first = 81, .last = 91, .maxLength = 17, .caption = captionOf<OptionBoxes>},
    {.first = 101, .last = 101, .maxLength = 26, .message = 57},
    {.first = 110, .last = 110, .maxLength = 24, .message = 51},
    {.first = 111, .last = 111, .maxLength = 24, .message = 52},
    {.first = 120, .last = 120, .maxLength = 8, .message = 55},
    {.first = 122, .last = 123, .maxLength = 15, .caption = captionOf<FormatLayoutButtons>},
    {.first = 130, .last = 130, .maxLength = 8, .message = 56},
    {.first = 132, .last = 135, .maxLength = 15, .caption = captionOf<FormatModeButtons>},
    {.first = 140, .last = 141, .maxLength = 14, .caption = captionOf<FormatButtons>},
    {.first = 143, .last = 143, .maxLength = 8, .message = 53},
    {.first = 145, .last = 145, .maxLength = 8, .message = 54},
    {.first = 150, .last = 157, .maxLength = 17, .caption = captionOf<FormatOptionBoxes>},
    {.first = 171, .last = 173, .maxLength = 8, .message = 10},
    {.first = 180, .last = 180, .maxLength = 10, .message = 9},
    {.first = 190, .last = 190, .maxLength = 12, .message = 8},
    {.first = 200, .last = 204, .maxLength = 8, .caption = captionOf<BrowserCommandButtons>},
    {.first = 210, .last = 210, .maxLength = 12, .message = 7},
    {.first = 212, .last = 216, .maxLength = 8, .caption = captionOf<BrowserSortButtons>},
    {.first = 220, .last = 221, .maxLength = 8, .caption = captionOf<BrowserDirectionButtons>},
    {.first = 230, .last = 233, .maxLength = 8, .caption = captionOf<BrowserActionButtons>},
    {.first = 251, .last = 254, .maxLength = 8, .message = 17},
    {.first = 255, .last = 256, .maxLength = 8, .message = 58},
    {.first = 260, .last = 260, .maxLength = 38, .message = 60},
    {.first = 261, .last = 262, .maxLength = 34, .message = 61},
    {.first = 270, .last = 270, .maxLength = 38, .message = 63},
    {.first = 271, .last = 271, .maxLength = 34, .message = 64},
    {.first = 272, .last = 272, .maxLength = 16, .message = 65},
    {.first = 280, .last = 280, .maxLength = 12, .message = 75},
    {.first = 301, .last = 301, .maxLength = 8, .message = 14},
    {.first = 302, .last = 302, .maxLength = 8, .message = 13},
    {.first = 303, .last = 303, .maxLength = 8, .message = 15},
    {.first = 310, .last = 316, .maxLength = 38, .message = 21},
    {.first = 317, .last = 320, .maxLength = 38, .message = 71},
    {.first = 341, .last = 351, .maxLength = 38, .message = 39},
    {.first = 360, .last = 370, .maxLength = 38, .message = 28},
    {.first = 371, .last = 375, .maxLength = 38, .message = 66},
};
const uint16_t ScreenLngKeyCount = sizeof ScreenLngKeys / sizeof ScreenLngKeys[0];
