// The format dialog's records: positions, values and states. Captions stay empty until the
// language file is read.
#include "screens/screens.h"

static const uint8_t NoText[1] = {0};

static constexpr RadioButton radio(uint16_t y, uint8_t value) {
    return RadioButton{72, y, 148, value, NoText, nullptr, nullptr, 1};
}

static constexpr CheckBox check(uint8_t number) {
    return CheckBox{18, uint16_t(21 * number), 160, number, NoText, 0, nullptr, nullptr, 1};
}

TextField FormatLabelField = {32, 130, 184, 22, {0}, 1, 0};
TextField FormatSerialField = {32, 180, 184, 10, {0}, 1, 0};
RadioButton FormatLayoutButtons[2] = {radio(10, 1), radio(26, 2)};
RadioButton FormatModeButtons[4] = {radio(10, 1), radio(26, 2), radio(42, 3), radio(58, 4)};
RadioButton FormatFormatButtons[5] = {radio(10, 1), radio(26, 2), radio(42, 3), radio(58, 4),
                                      radio(74, 5)};
RadioButton FormatDriveButtons[2] = {radio(10, 1), radio(26, 2)};
CheckBox FormatOptionBoxes[8] = {check(1), check(2), check(3), check(4),
                                 check(5), check(6), check(7), check(8)};
Button FormatButtons[2] = {{256, 228, 128, 48, 2, 1, NoText, nullptr, nullptr},
                           {256, 280, 128, 48, 2, 2, NoText, nullptr, nullptr}};

DialogElement FormatDialogElements[8] = {
    {KindTextField, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &FormatLabelField, nullptr,
     nullptr},
    {KindTextField, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &FormatSerialField, nullptr,
     nullptr},
    {KindRadioButtons, 0, 16, 264, 224, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 16, 376, 224, 80, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindCheckBoxes, 0, 230, 18, 181, 203, nullptr, nullptr, nullptr, nullptr, nullptr,
     &FormatOptionBoxes[0], nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &FormatButtons[0], nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 401, 264, 222, 100, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {KindRadioButtons, 0, 401, 376, 222, 48, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
};
