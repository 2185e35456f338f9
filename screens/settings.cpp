// The settings dialog's records. The name fields keep their texts from one opening to the next.
#include "screens/screens.h"

static const uint8_t NoText[1] = {0};

TextField SettingsIniField = {
    184, 234, 272, 80, {12, 'F', 'L', 'O', 'X', 'B', 'E', 'R', 'G', '.', 'I', 'N', 'I'}, 1, 0};
TextField SettingsLngField = {
    184, 285, 272, 80, {12, 'F', 'L', 'O', 'X', 'B', 'E', 'R', 'G', '.', 'L', 'N', 'G'}, 1, 0};
Button SettingsButtons[3] = {{176, 315, 80, 25, 0, 1, NoText, nullptr, nullptr},
                             {280, 315, 80, 25, 0, 2, NoText, nullptr, nullptr},
                             {384, 315, 80, 25, 0, 3, NoText, nullptr, nullptr}};
DialogElement SettingsElements[3] = {
    {KindTextField, ElementAcceptsBlanks, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
     &SettingsIniField, nullptr, nullptr},
    {KindTextField, ElementAcceptsBlanks, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
     &SettingsLngField, nullptr, nullptr},
    {KindButtons, 0, 0, 0, 0, 0, nullptr, nullptr, &SettingsButtons[2], nullptr, nullptr, nullptr,
     nullptr},
};
