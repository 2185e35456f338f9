// The main screen's records: positions, values and states. Captions stay empty until the
// language file is read.
#include "screens/screens.h"

#include <cstdint>

static const uint8_t NoText[1] = {0};

static constexpr RadioButton radio(uint16_t x, uint16_t y, uint16_t width, uint8_t value) {
    return RadioButton{x, y, width, value, NoText, nullptr, nullptr, 1};
}

static constexpr CheckBox check(uint16_t y, uint8_t number) {
    return CheckBox{18, y, 160, number, NoText, 0, nullptr, nullptr, 1};
}

static constexpr Button button(uint16_t y, uint16_t height, uint8_t style, uint8_t command) {
    return Button{256, y, 128, height, style, command, NoText, nullptr, nullptr};
}

RadioButton LayoutButtons[2] = {radio(72, 10, 148, 1), radio(72, 26, 148, 2)};
RadioButton SourceDriveButtons[3] = {radio(72, 10, 148, 1), radio(72, 26, 148, 2),
                                     radio(72, 42, 148, 3)};
RadioButton TargetFormatButtons[6] = {radio(72, 10, 148, 1), radio(72, 26, 148, 2),
                                      radio(72, 42, 148, 3), radio(72, 58, 148, 4),
                                      radio(72, 74, 148, 5), radio(72, 90, 148, 6)};
RadioButton TargetDriveButtons[3] = {radio(72, 10, 148, 1), radio(72, 26, 148, 2),
                                     radio(72, 42, 148, 3)};
CheckBox OptionBoxes[11] = {check(5, 1),   check(21, 2),   check(42, 3),  check(58, 4),
                            check(79, 5),  check(95, 6),   check(111, 7), check(132, 8),
                            check(148, 9), check(164, 10), check(180, 11)};
Button MainMenuButtons[6] = {button(228, 48, 2, 1), button(280, 28, 1, 2), button(312, 28, 1, 3),
                             button(344, 28, 1, 4), button(376, 28, 1, 5), button(408, 28, 1, 6)};

TextField SourceNameField = {32, 446, 192, 150, {0}, 1, 0};
TextField TargetNameField = {416, 446, 192, 150, {0}, 1, 0};

DialogElement MainScreenElements[8] = {
    {KindRadioButtons, 0, 16, 264, 224, 50, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 16, 376, 224, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindTextField, ElementSkippedByTab, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
     &SourceNameField, nullptr, nullptr},
    {KindCheckBoxes, 0, 230, 18, 181, 203, nullptr, nullptr, nullptr, nullptr, nullptr,
     &OptionBoxes[0], nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &MainMenuButtons[0], nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 401, 264, 222, 112, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 401, 376, 222, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindTextField, ElementSkippedByTab, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
     &TargetNameField, nullptr, nullptr},
};
