// The directory browser's records: positions, values and states. Captions stay empty until
// the language file is read; the drive buttons get theirs from the drive list.
#include "screens/screens.h"

static const uint8_t NoText[1] = {0};

static constexpr RadioButton radio(uint16_t x, uint16_t y, uint16_t width, uint8_t value) {
    return RadioButton{x, y, width, value, NoText, nullptr, nullptr, 1};
}

static constexpr RadioButton drive(uint8_t value) {
    return radio(48, uint16_t(16 * value + 37), 40, value);
}

static constexpr Button button(uint16_t x, uint16_t y, uint8_t command) {
    return Button{x, y, 80, 25, 0, command, NoText, nullptr, nullptr};
}

TextField BrowserFilterField = {224, 93, 200, 150, {0}, 1, 0};
RadioButton BrowserDriveButtons[16] = {
    drive(1), drive(2),  drive(3),  drive(4),  drive(5),  drive(6),  drive(7),  drive(8),
    drive(9), drive(10), drive(11), drive(12), drive(13), drive(14), drive(15), drive(16)};
// The list area; the browser lays out its scroll bar when it fills the list.
ListBox BrowserList = {128, 140, 384, 288, 0,   0,   0,       0,       0,      0,
                       0,   0,   0,   0,   0.0, 0.0, nullptr, nullptr, nullptr};
RadioButton BrowserSortButtons[5] = {radio(8, 37, 90, 1), radio(8, 53, 90, 2), radio(8, 69, 90, 3),
                                     radio(8, 85, 90, 4), radio(8, 101, 90, 5)};
RadioButton BrowserDirectionButtons[2] = {radio(8, 10, 90, 1), radio(8, 26, 90, 2)};
Button BrowserActionButtons[4] = {button(528, 317, 1), button(528, 347, 2), button(528, 377, 3),
                                  button(528, 407, 4)};
Button BrowserCommandButtons[5] = {button(120, 438, 1), button(200, 438, 2), button(280, 438, 3),
                                   button(360, 438, 4), button(440, 438, 5)};

DialogElement BrowserElements[7] = {
    {KindTextField, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &BrowserFilterField, nullptr,
     nullptr},
    {KindRadioButtons, 0, 17, 135, 101, 0, // its height follows the drives found
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {KindList, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &BrowserList},
    {KindRadioButtons, 0, 520, 135, 103, 125, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 520, 260, 103, 50, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &BrowserActionButtons[0], nullptr, nullptr,
     nullptr, nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &BrowserCommandButtons[0], nullptr, nullptr,
     nullptr, nullptr},
};
