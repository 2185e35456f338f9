// A small dialog of every kind of control on the virtual PC, with the picture data loaded and
// the mouse driver shown, driven through the virtual keyboard and mouse. Every test ends by
// checking that nothing was drawn while the pointer showed.
#pragma once

#include "host/host.h"
#include "pc/console/console.h"
#include "pc/machine.h"
#include "ui/controls.h"
#include "ui/graphics.h"
#include "tests/ui/pictures_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace toolkit {

// Length-prefixed texts for the records.
struct Text {
    uint8_t bytes[64];
    Text(const char* s) {
        bytes[0] = uint8_t(strlen(s));
        memcpy(bytes + 1, s, bytes[0]);
    }
    operator const uint8_t*() const { return bytes; }
};

inline std::string str(const uint8_t* p) {
    return std::string((const char*)p + 1, p[0]);
}

// Mouse states the host takes on at given virtual times (the test's hand on the mouse while the
// program waits in its own loops).
struct MouseAt {
    uint64_t time;
    int x, y;
    uint16_t buttons;
};
inline std::deque<MouseAt> Timeline;
inline void followTimeline() {
    while (!Timeline.empty() && pcNow() >= Timeline.front().time) {
        mouseMoveTo(Timeline.front().x, Timeline.front().y);
        mouseSetButtons(Timeline.front().buttons);
        Timeline.pop_front();
    }
}

const uint64_t Ms = 1000000;

struct Toolkit : ::testing::Test {
    // The records, laid out as a screen lays them out.
    Text okCaption{"OK"}, cancelCaption{"Cancel"};
    Text oneCaption{"One"}, twoCaption{"Two"}, threeCaption{"Three"};
    Text alphaCaption{"Alpha"}, betaCaption{"Beta"}, gammaCaption{"Gamma"};
    Button buttons[2] = {{400, 400, 80, 25, 0, 1, nullptr, nullptr, nullptr},
                         {504, 400, 80, 25, 0, 2, nullptr, nullptr, nullptr}};
    TextField field{80, 40, 192, 150, {0}, 0, 0};      // 24 characters show
    TextField blankField{80, 440, 160, 20, {0}, 0, 0}; // skipped by Tab, takes blanks
    RadioButton radios[3] = {{8, 8, 150, 1, nullptr, nullptr, nullptr, 0},
                             {8, 28, 150, 2, nullptr, nullptr, nullptr, 0},
                             {8, 48, 150, 3, nullptr, nullptr, nullptr, 0}};
    CheckBox boxes[3] = {{8, 8, 150, 1, nullptr, 0, nullptr, nullptr, 0},
                         {8, 28, 150, 2, nullptr, 0, nullptr, nullptr, 0},
                         {8, 48, 150, 3, nullptr, 0, nullptr, nullptr, 0}};
    ListEntry entries[30];
    ListBox list{};
    DialogElement elements[6] = {};
    DialogElement& buttonGroup = elements[0];
    DialogElement& fieldElement = elements[1];
    DialogElement& radioGroup = elements[2];
    DialogElement& checkGroup = elements[3];
    DialogElement& listElement = elements[4];
    DialogElement& blankElement = elements[5];

    void SetUp() override {
        Machine = MachineConfig();
        Machine.mousePresent = mousePresent();
        ASSERT_TRUE(machinePowerOn()) << machineError();
        Timeline.clear();
        Host.poll = followTimeline;
        loadPictures();
        hideMouseWhile([] { fillRect(0, 0, 640, 480, 13); });
        initMouse();
        QuitRequested = 0;
        buildDialog();
        drawDialog();
        mouseClearShownWrites();
    }

    void TearDown() override {
        uint64_t n = mouseShownWriteCount();
        EXPECT_EQ(n, 0u) << "drawn while the pointer showed, first at offset "
                         << (n ? mouseShownWrite(0).offset : 0);
        Host.poll = nullptr;
        Host.portAccess = nullptr;
        Host.softwareInterrupt = nullptr;
        machinePowerOff();
    }

    virtual bool mousePresent() { return true; }

    // Before initMouse the driver's own hide count keeps the pointer hidden already.
    template <typename F> void hideMouseWhile(F f) {
        hideMouse();
        f();
        showMouse();
    }

    void loadPictures() { loadTestPictures(0x3000, 0x4000, 0x5000); }

    static void setFrame(DialogElement& e, uint8_t kind, uint16_t x, uint16_t y, uint16_t w,
                         uint16_t h) {
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.width = w;
        e.height = h;
    }

    void buildDialog() {
        buttons[0].caption = okCaption;
        buttons[1].caption = cancelCaption;
        linkButtons(buttons, 2);
        radios[0].caption = oneCaption;
        radios[1].caption = twoCaption;
        radios[2].caption = threeCaption;
        linkRadioButtons(radios, 3);
        radios[1].enabled = 0;
        boxes[0].caption = alphaCaption;
        boxes[1].caption = betaCaption;
        boxes[2].caption = gammaCaption;
        linkCheckBoxes(boxes, 3);
        boxes[1].enabled = 0;
        for (int i = 0; i < 30; i++) {
            char name[16];
            snprintf(name, sizeof name, "Entry %02d", i + 1);
            entries[i].text[0] = uint8_t(strlen(name));
            memcpy(entries[i].text + 1, name, strlen(name));
            entries[i].previous = i ? &entries[i - 1] : nullptr;
            entries[i].next = i < 29 ? &entries[i + 1] : nullptr;
        }
        list.x = 40;
        list.y = 180;
        list.width = 320;
        list.height = 128; // 8 rows
        list.barX = 344;
        list.upArrowY = 180;
        list.downArrowY = 294;
        list.trackTop = 194;
        list.trackLength = 100;
        list.count = 30;
        list.firstEntry = list.currentEntry = list.topEntry = &entries[0];
        buttonGroup.kind = KindButtons;
        buttonGroup.currentButton = &buttons[0];
        fieldElement.kind = KindTextField;
        fieldElement.textField = &field;
        setFrame(radioGroup, KindRadioButtons, 40, 80, 200, 72);
        radioGroup.selectedRadioButton = &radios[0];
        setFrame(checkGroup, KindCheckBoxes, 260, 80, 200, 72);
        checkGroup.currentCheckBox = &boxes[0];
        listElement.kind = KindList;
        listElement.list = &list;
        blankElement.kind = KindTextField;
        blankElement.flags = ElementSkippedByTab | ElementAcceptsBlanks;
        blankElement.textField = &blankField;
        linkElements(elements, 6);
        initTextField(&field);
        initTextField(&blankField);
    }

    void drawDialog() {
        drawButton(&buttons[0], ButtonNormal);
        drawButton(&buttons[1], ButtonNormal);
        drawTextField(&field, false);
        drawTextField(&blankField, false);
        for (auto& r : radios)
            drawRadioButton(&radioGroup, &r, &r == radioGroup.selectedRadioButton);
        for (auto& c : boxes)
            drawCheckBox(&checkGroup, &c);
        hideMouseWhile([&] {
            drawFrame(40, 80, 240, 152, 13, 2);
            drawFrame(260, 80, 460, 152, 13, 2);
            drawImage(29, uint8_t(list.barX / 8), list.upArrowY);
            drawImage(31, uint8_t(list.barX / 8), list.downArrowY);
            fillRect(list.x, list.y, list.barX, uint16_t(list.y + list.height), 9);
        });
        setUpListThumb(&list);
        redrawList(&list);
        setFocus(&fieldElement, &fieldElement);
    }

    // --- input ----------------------------------------------------------------------------

    void press(const char* name) {
        PcKey k;
        ASSERT_TRUE(pcKeyOfName(name, k)) << name;
        ASSERT_TRUE(keyboardPress(k.scan, k.character));
    }
    // The program steps on with nothing new until the last key or click is let go of, as it
    // does between two keystrokes of a person.
    void settle() {
        if (KeyCode != 0 || (ButtonState & 1)) dialogStep();
    }
    // One key, then the step that reads it.
    void key(const char* name) {
        settle();
        press(name);
        dialogStep();
    }
    void type(const char* text) {
        for (const char* p = text; *p; p++) {
            PcKey k;
            ASSERT_TRUE(pcKeyOfCharacter(uint8_t(*p), k));
            settle();
            ASSERT_TRUE(keyboardPress(k.scan, k.character));
            dialogStep();
        }
    }
    // A click: the button goes down for the step, up again after holdMs.
    void click(int x, int y, uint64_t holdMs = 20) {
        settle();
        mouseMoveTo(x, y);
        mouseSetButtons(1);
        Timeline.push_back({pcNow() + holdMs * Ms, x, y, 0});
        dialogStep();
    }
    // Steps with no input until the virtual clock has moved on by ms.
    void idle(uint64_t ms) {
        uint64_t until = pcNow() + ms * Ms;
        while (pcNow() < until) {
            pcPoll();
            dialogStep();
        }
    }

    // --- the screen -----------------------------------------------------------------------

    std::vector<uint8_t> screen() {
        std::vector<uint8_t> s(640 * 480);
        EXPECT_TRUE(vgaIndices(s.data()));
        return s;
    }
    uint8_t pixel(int x, int y) { return screen()[y * 640 + x]; }
    bool shows(const std::string& text) { return screenShowsText(text); }
    // The text with its top-left corner at (x, y).
    bool textAt(const std::string& text, int x, int y) {
        return screenTextAt(screen().data(), text, x, y);
    }
};

} // namespace toolkit
