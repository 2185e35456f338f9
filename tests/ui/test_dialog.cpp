// The dialog step over a small dialog of every kind of control, driven through the virtual
// keyboard and mouse: focus, keys per kind, text editing, the list, clicks and the quit keys.
#include "toolkit_fixture.h"

using namespace toolkit;

// --- the input layer ------------------------------------------------------------------------

struct KeyCodeCase {
    const char* name;
    uint16_t code;
};

TEST_F(Toolkit, KeysBecomeTheCharacterOr256PlusTheScanCode) {
    const KeyCodeCase cases[] = {
        {"Backspace", 8},
        {"Tab", 9},
        {"Enter", 13},
        {"Esc", 27},
        {"Space", 32},
        {"a", 'a'},
        {"A", 'A'},
        {"?", '?'},
        {"Shift+Tab", 271},
        {"Home", 327},
        {"Up", 328},
        {"PageUp", 329},
        {"Left", 331},
        {"Right", 333},
        {"End", 335},
        {"Down", 336},
        {"PageDown", 337},
        {"Insert", 338},
        {"Delete", 339},
        {"F1", 315},
        {"F10", 324},
        {"Alt+X", 301},
        {"Alt+A", 256 + 0x1E},
    };
    for (const KeyCodeCase& c : cases) {
        press(c.name);
        readKey();
        EXPECT_EQ(KeyCode, c.code) << c.name;
    }
    readKey();
    EXPECT_EQ(KeyCode, 0);
}

TEST_F(Toolkit, MouseInHoldsOnAllFourBorders) {
    mouseMoveTo(100, 50);
    pollMouse();
    EXPECT_TRUE(mouseIn(100, 50, 100, 50));
    EXPECT_TRUE(mouseIn(90, 40, 100, 50));
    EXPECT_FALSE(mouseIn(101, 40, 120, 60));
    EXPECT_FALSE(mouseIn(90, 51, 120, 60));
    EXPECT_FALSE(mouseIn(90, 40, 99, 60));
}

TEST_F(Toolkit, WaitInputReleasedEatsTypedAheadKeysAndAHeldButton) {
    press("a");
    press("b");
    press("c");
    mouseMoveTo(10, 10);
    mouseSetButtons(1);
    uint64_t start = pcNow();
    Timeline.push_back({start + 200 * Ms, 10, 10, 0});
    waitInputReleased();
    EXPECT_EQ(keyboardPending(), 0);
    EXPECT_GE(pcNow(), start + 200 * Ms);
    EXPECT_EQ(ButtonState & 1, 0);
}

TEST_F(Toolkit, WaitForInputReturnsOnTheNextKeyAfterTheOldOnesAreGone) {
    press("x");
    // The x is thrown away; the y, typed 50 ms later, ends the wait.
    static uint64_t at;
    at = pcNow() + 50 * Ms;
    struct Later {
        static void poll() {
            if (at && pcNow() > at && keyboardPress(0x15, 'y')) at = 0;
        }
    };
    Host.poll = Later::poll;
    waitForInput();
    EXPECT_EQ(KeyCode, 'y');
}

// --- focus ----------------------------------------------------------------------------------

TEST_F(Toolkit, TabGoesRoundTheRingPassingOverFlaggedElements) {
    // field -> radio -> check -> list -> (blank field skipped) -> buttons -> field
    DialogElement* order[] = {&radioGroup, &checkGroup, &listElement, &buttonGroup, &fieldElement};
    for (DialogElement* want : order) {
        key("Tab");
        EXPECT_EQ(FocusedElement, want);
        EXPECT_EQ(FocusTo, want);
    }
}

TEST_F(Toolkit, ShiftTabGoesBackAndFromAFlaggedElementTwoFurther) {
    key("Shift+Tab"); // field -> buttons
    EXPECT_EQ(FocusedElement, &buttonGroup);
    key("Shift+Tab"); // buttons -> (blank skipped) -> list
    EXPECT_EQ(FocusedElement, &listElement);
    // From the flagged element itself, reached by its owner: back past list to the check group.
    setFocus(&listElement, &blankElement);
    key("Shift+Tab");
    EXPECT_EQ(FocusedElement, &checkGroup);
}

TEST_F(Toolkit, TheFocusIsDrawnOnTheFocusedGroupOnly) {
    key("Tab");
    EXPECT_EQ(pixel(40, 80), 7) << "the radio group's focus frame";
    EXPECT_EQ(pixel(260, 80), 13);
    key("Tab");
    EXPECT_EQ(pixel(40, 80), 13);
    EXPECT_EQ(pixel(260, 80), 7);
    EXPECT_TRUE(textAt("\xAF", 260 + 8 - 8, 80 + 8)) << "the marker left of the current box";
}

// --- radio buttons and check boxes ----------------------------------------------------------

TEST_F(Toolkit, ArrowKeysInARadioGroupSkipDisabledButtons) {
    key("Tab");
    key("Down");
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[2]) << "Two is disabled";
    EXPECT_EQ(ActivatedElement, &radioGroup);
    key("Right");
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[0]);
    key("Up");
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[2]);
    // With every other button disabled the selection stays, and the group still reports.
    radios[0].enabled = 0;
    key("Left");
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[2]);
    EXPECT_EQ(ActivatedElement, &radioGroup);
}

TEST_F(Toolkit, ArrowKeysInACheckGroupStopOnDisabledBoxesTooAndTheyStayUnchecked) {
    key("Tab");
    key("Tab");
    key("Down");
    EXPECT_EQ(checkGroup.currentCheckBox, &boxes[1]);
    EXPECT_EQ(ActivatedElement, &checkGroup);
    key("Space");
    EXPECT_EQ(boxes[1].checked, 0) << "a disabled box is not toggled";
    key("Down");
    key("Enter");
    EXPECT_EQ(boxes[2].checked, 1);
    key("Space");
    EXPECT_EQ(boxes[2].checked, 0);
    key("Up");
    key("Up");
    EXPECT_EQ(checkGroup.currentCheckBox, &boxes[0]);
}

struct ActivationCase {
    const char* element;
    const char* key;
    bool activates;
};

TEST_F(Toolkit, EnterAndSpaceActivateByKind) {
    const ActivationCase cases[] = {
        {"buttons", "Enter", true}, {"buttons", "Space", true}, {"field", "Enter", true},
        {"field", "Space", false},  {"radio", "Enter", false},  {"radio", "Space", false},
        {"check", "Enter", true},   {"check", "Space", true},   {"list", "Enter", true},
        {"list", "Space", true},
    };
    for (const ActivationCase& c : cases) {
        std::string e = c.element;
        DialogElement* target = e == "buttons" ? &buttonGroup
                                : e == "field" ? &fieldElement
                                : e == "radio" ? &radioGroup
                                : e == "check" ? &checkGroup
                                               : &listElement;
        setFocus(FocusedElement, target);
        uint8_t length = field.text[0];
        key(c.key);
        EXPECT_EQ(ActivatedElement == target, c.activates) << c.element << " " << c.key;
        EXPECT_EQ(field.text[0], length) << "a blank goes only into fields that take blanks";
    }
    setFocus(FocusedElement, &blankElement);
    key("Space");
    EXPECT_EQ(str(blankField.text), " ");
}

// --- text fields ----------------------------------------------------------------------------

TEST_F(Toolkit, TypingPastTheVisibleWidthScrollsAndShowsTheLeftMarker) {
    type("abcdefghijklmnopqrstuvwx"); // 24: the field is full to its right edge
    EXPECT_EQ(field.cursor, 25);
    EXPECT_EQ(field.column, 24);
    EXPECT_TRUE(textAt(" ", 72, 40)) << "no left marker yet";
    EXPECT_FALSE(textAt("\xAE", 72, 40));
    type("y");
    EXPECT_EQ(str(field.text), "abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(field.cursor - field.column, 2) << "the visible part starts at position 2";
    EXPECT_TRUE(textAt("\xAE", 72, 40));
    EXPECT_TRUE(shows("bcdefghijklmnopqrstuvwxy"));
    EXPECT_FALSE(shows("abcdefghijklmnopqrstuvwxy"));
    // Home shows the start again, with the right marker for what is hidden behind.
    key("Home");
    EXPECT_EQ(field.cursor, 1);
    EXPECT_EQ(field.column, 0);
    EXPECT_TRUE(textAt("\xAF", 80 + 192, 40));
    EXPECT_TRUE(textAt(" ", 72, 40));
    EXPECT_TRUE(shows("abcdefghijklmnopqrstuvwx"));
    key("End");
    EXPECT_EQ(field.cursor, 26);
    EXPECT_EQ(field.column, 24);
}

TEST_F(Toolkit, InsertModeInsertsAndOverwriteModeReplaces) {
    type("abcd");
    key("Home");
    key("Right");
    type("X"); // overwrite is the start mode
    EXPECT_EQ(str(field.text), "aXcd");
    key("Insert");
    EXPECT_EQ(InsertMode, 1);
    type("Y");
    EXPECT_EQ(str(field.text), "aXYcd");
    EXPECT_EQ(field.cursor, 4);
    key("Delete");
    EXPECT_EQ(str(field.text), "aXYd");
    key("Backspace");
    EXPECT_EQ(str(field.text), "aXd");
    EXPECT_EQ(field.cursor, 3);
    key("Home");
    key("Backspace");
    EXPECT_EQ(str(field.text), "aXd") << "Backspace at the start changes nothing";
    key("End");
    key("Delete");
    EXPECT_EQ(str(field.text), "aXd") << "nothing under the cursor to delete";
    EXPECT_TRUE(shows("aXd"));
}

TEST_F(Toolkit, AFullFieldIgnoresInsertsWithoutRedrawingAndOverwritesInPlace) {
    field.maximumLength = 5;
    type("abcde");
    type("f");
    EXPECT_EQ(str(field.text), "abcde") << "overwrite past the end of a full field: nothing";
    key("Insert");
    key("Home");
    uint64_t writes = vgaMemoryWrites();
    type("z");
    EXPECT_EQ(str(field.text), "abcde");
    EXPECT_EQ(vgaMemoryWrites(), writes) << "no redraw";
    key("Insert");
    type("zy");
    EXPECT_EQ(str(field.text), "zycde");
    EXPECT_EQ(field.cursor, 3);
}

TEST_F(Toolkit, AClickInATextFieldMovesTheCursorToTheClickedColumn) {
    type("hello_world");
    click(80 + 3 * 8 + 5, 45); // on the second l
    EXPECT_EQ(field.column, 3);
    EXPECT_EQ(field.cursor, 4);
    type("L");
    EXPECT_EQ(str(field.text), "helLo_world");
    // Beyond the end of the text: behind the last character.
    click(80 + 20 * 8, 45);
    EXPECT_EQ(field.column, 11);
    EXPECT_EQ(field.cursor, 12);
    // The focus comes to a field that is clicked.
    key("Tab");
    click(85, 45);
    EXPECT_EQ(FocusedElement, &fieldElement);
}

// --- the list -------------------------------------------------------------------------------

TEST_F(Toolkit, ListKeysMoveTheHighlightAndScrollAtTheEdges) {
    setFocus(FocusedElement, &listElement);
    for (int i = 0; i < 7; i++)
        key("Down");
    EXPECT_EQ(list.row, 7);
    EXPECT_EQ(list.index, 7);
    EXPECT_EQ(list.topEntry, &entries[0]);
    key("Down"); // scrolls one row
    EXPECT_EQ(list.row, 7);
    EXPECT_EQ(list.index, 8);
    EXPECT_EQ(list.topEntry, &entries[1]);
    EXPECT_EQ(list.currentEntry, &entries[8]);
    EXPECT_TRUE(textAt("Entry 09", 48, 180 + 7 * 16)) << "the new row, highlighted";
    EXPECT_TRUE(textAt("Entry 02", 48, 180)) << "the rows moved up";
    EXPECT_EQ(pixel(48 + 1, 180 + 6 * 16 + 1), 9) << "the row above is no longer highlighted";
    EXPECT_GT(list.thumbPosition, list.trackTop);
    for (int i = 0; i < 7; i++)
        key("Up");
    key("Up"); // scrolls back
    EXPECT_EQ(list.topEntry, &entries[0]);
    EXPECT_EQ(list.index, 0);
    EXPECT_TRUE(textAt("Entry 01", 48, 180));
    key("Up");
    EXPECT_EQ(list.index, 0);
}

TEST_F(Toolkit, PagingMovesByAWindowAndThenToTheLastEntry) {
    setFocus(FocusedElement, &listElement);
    key("PageDown");
    EXPECT_EQ(list.topEntry, &entries[8]);
    EXPECT_EQ(list.index, 8);
    EXPECT_EQ(list.row, 0);
    key("PageDown");
    key("PageDown"); // top at 24: 22 is the last possible top (30 - 8)
    EXPECT_EQ(list.topEntry, &entries[22]);
    key("PageDown"); // the last page shows: to the last entry
    EXPECT_EQ(list.currentEntry, &entries[29]);
    EXPECT_EQ(list.row, 7);
    EXPECT_EQ(list.index, 29);
    key("Down");
    EXPECT_EQ(list.index, 29) << "Down on the last entry changes nothing";
    EXPECT_EQ(list.thumbBottom, list.downArrowY - 1) << "the thumb at the end of its track";
    key("PageUp");
    EXPECT_EQ(list.topEntry, &entries[14]);
    EXPECT_EQ(list.index, 21);
    key("PageUp");
    key("PageUp");
    EXPECT_EQ(list.topEntry, &entries[0]);
    key("PageUp");
    EXPECT_EQ(list.index, 0);
    EXPECT_EQ(list.row, 0);
    EXPECT_EQ(uint16_t(list.thumbPosition), list.trackTop);
    EXPECT_TRUE(textAt("Entry 01", 48, 180));
}

TEST_F(Toolkit, TheScrollArrowsScrollWhileHeldOnThem) {
    uint16_t x = list.barX + 8;
    // Held 300 ms on the down arrow: the pressed picture, then rows go by.
    click(x, list.downArrowY + 7, 300);
    EXPECT_GT(list.topEntry - entries, 3);
    EXPECT_EQ(list.index, list.topEntry - entries) << "the current row stays in its place";
    int top = int(list.topEntry - entries);
    EXPECT_TRUE(textAt(str(list.topEntry->text), 48, 180));
    // Moving off the arrow stops it.
    settle();
    mouseMoveTo(x, list.upArrowY + 7);
    mouseSetButtons(1);
    Timeline.push_back({pcNow() + 150 * Ms, x, 470, 1});
    Timeline.push_back({pcNow() + 400 * Ms, x, 470, 0});
    dialogStep();
    EXPECT_LT(list.topEntry - entries, top);
    EXPECT_GT(list.topEntry - entries, 0);
}

TEST_F(Toolkit, ClicksOnTheTrackPageAndDraggingTheThumbScrolls) {
    uint16_t x = list.barX + 8;
    click(x, list.thumbBottom + 5);
    EXPECT_EQ(list.topEntry, &entries[8]);
    click(x, list.trackTop + 1);
    EXPECT_EQ(list.topEntry, &entries[0]);
    // Drag the thumb down by 30 pixels.
    settle();
    uint16_t grabY = uint16_t(list.thumbPosition + 2);
    mouseMoveTo(x, grabY);
    mouseSetButtons(1);
    uint64_t t = pcNow();
    Timeline.push_back({t + 20 * Ms, x, grabY + 10, 1});
    Timeline.push_back({t + 40 * Ms, x, grabY + 30, 1});
    Timeline.push_back({t + 60 * Ms, x, grabY + 30, 0});
    dialogStep();
    int n = int(std::lround((list.thumbPosition - list.trackTop) / list.step));
    EXPECT_GT(n, 0);
    EXPECT_EQ(list.topEntry, &entries[n]);
    EXPECT_EQ(list.index, n + list.row);
    EXPECT_TRUE(textAt(str(entries[n].text), 48, 180));
    // Dragged past the end, the thumb stops at the track's end.
    settle();
    grabY = uint16_t(list.thumbPosition + 2);
    mouseMoveTo(x, grabY);
    mouseSetButtons(1);
    t = pcNow();
    Timeline.push_back({t + 20 * Ms, x, 470, 1});
    Timeline.push_back({t + 40 * Ms, x, 470, 0});
    dialogStep();
    EXPECT_EQ(list.thumbBottom, list.downArrowY - 1);
    EXPECT_EQ(list.topEntry, &entries[22]);
}

TEST_F(Toolkit, ADoubleClickWithinAThirdOfASecondActivatesTheList) {
    int rowY = 180 + 2 * 16 + 5;
    click(60, rowY);
    EXPECT_EQ(list.currentEntry, &entries[2]) << "the first click moves the highlight";
    EXPECT_EQ(list.row, 2);
    EXPECT_EQ(ActivatedElement, nullptr);
    uint64_t first = pcNow();
    idle(100);
    click(60, rowY);
    EXPECT_LT(pcNow() - first, 300 * Ms);
    EXPECT_EQ(ActivatedElement, &listElement) << "0.1 s later on the same entry: a double click";
    // Slower than 0.3 s: only a new window.
    first = pcNow();
    idle(400);
    click(60, rowY);
    EXPECT_GT(pcNow() - first, 300 * Ms);
    EXPECT_EQ(ActivatedElement, nullptr);
    first = pcNow();
    idle(100);
    click(60, rowY);
    EXPECT_LT(pcNow() - first, 300 * Ms);
    EXPECT_EQ(ActivatedElement, &listElement);
    // A click on another entry is never the second of a double click.
    idle(50);
    click(60, rowY + 16);
    EXPECT_EQ(ActivatedElement, nullptr);
    EXPECT_EQ(list.currentEntry, &entries[3]);
}

// --- buttons and the quit keys --------------------------------------------------------------

TEST_F(Toolkit, AClickedButtonShowsPressedUntilTheMouseButtonIsReleased) {
    static uint8_t SeenWhileHeld;
    static bool CaptionWhileHeld;
    SeenWhileHeld = 0xFF;
    CaptionWhileHeld = false;
    struct Watch {
        static void poll() {
            // 100 ms into the hold, look at the button's face: the pressed picture.
            static bool looked = false;
            if (!looked && !Timeline.empty() && pcNow() + 100 * Ms >= Timeline.front().time) {
                looked = true;
                std::vector<uint8_t> s(640 * 480);
                vgaIndices(s.data());
                SeenWhileHeld = s[405 * 640 + 509];
                CaptionWhileHeld = screenShowsText("Cancel");
            }
            followTimeline();
        }
    };
    std::vector<uint8_t> before = screen();
    Host.poll = Watch::poll;
    uint64_t t = pcNow();
    click(504 + 40, 412, 300);
    EXPECT_GE(pcNow(), t + 300 * Ms) << "the step waits for the release";
    EXPECT_EQ(ActivatedElement, &buttonGroup);
    EXPECT_EQ(buttonGroup.currentButton, &buttons[1]);
    EXPECT_EQ(FocusedElement, &buttonGroup);
    // While held the face differed from the normal picture; now it is the focused face.
    EXPECT_NE(SeenWhileHeld, 0xFF);
    EXPECT_NE(SeenWhileHeld, 4);
    EXPECT_TRUE(CaptionWhileHeld) << "the caption reads on the pressed picture too";
    EXPECT_EQ(pixel(509, 405), 4);
    EXPECT_TRUE(shows("Cancel"));
}

TEST_F(Toolkit, EscEscRaisesQuitButEscTabEscDoesNot) {
    key("Esc");
    key("Tab");
    key("Esc");
    EXPECT_EQ(QuitRequested, 0);
    click(10, 10); // a click anywhere counts the Esc keys anew too
    key("Esc");
    EXPECT_EQ(QuitRequested, 0);
    key("Esc");
    EXPECT_EQ(QuitRequested, 1);
    EXPECT_EQ(KeyCode, 27) << "the caller sees the Esc";
}

TEST_F(Toolkit, KeysTypedFasterThanTheStepsRunAreDiscardedByTheDebounce) {
    press("a");
    press("b");
    press("c");
    dialogStep();
    EXPECT_EQ(str(field.text), "a");
    EXPECT_EQ(keyboardPending(), 2);
    dialogStep();
    EXPECT_EQ(str(field.text), "a");
    EXPECT_EQ(keyboardPending(), 0);
}

TEST_F(Toolkit, OtherKeysStayForTheCaller) {
    key("F10");
    EXPECT_EQ(KeyCode, 324);
    EXPECT_EQ(ActivatedElement, nullptr);
    EXPECT_EQ(str(field.text), "");
}

// --- texts on the screen --------------------------------------------------------------------

TEST_F(Toolkit, EveryTextOfTheDialogCanBeReadBackInItsColours) {
    // Captions on button pictures (transparent), on the panel (0 and 15 on 13), the field
    // (0 over 14), list rows (0 on 9) and the highlighted row (0 on 14).
    type("typed_text");
    setFocus(FocusedElement, &listElement);
    for (const char* t : {"OK", "Cancel", "One", "Two", "Three", "Alpha", "Beta", "Gamma",
                          "typed_text", "Entry 01", "Entry 02", "Entry 08"})
        EXPECT_TRUE(shows(t)) << t;
    EXPECT_EQ(pixel(48 + 2 * 8 + 7, 180 + 1), 14) << "Entry 01 is highlighted";
    EXPECT_FALSE(shows("Entry 09")) << "below the window";
    EXPECT_FALSE(shows("Four"));
    EXPECT_FALSE(shows("Cancel!"));
    // The focused button: caption over the focused face.
    setFocus(FocusedElement, &buttonGroup);
    EXPECT_TRUE(shows("OK"));
}

// --- without a mouse ------------------------------------------------------------------------

struct ToolkitWithoutMouse : Toolkit {
    bool mousePresent() override { return false; }
};

TEST_F(ToolkitWithoutMouse, EveryControlWorksFromTheKeyboard) {
    EXPECT_EQ(MousePresent, 0);
    mouseMoveTo(100, 100);
    pollMouse();
    EXPECT_EQ(ButtonState, 0);
    type("name");
    key("Tab");
    key("Down");
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[2]);
    key("Tab");
    key("Space");
    EXPECT_EQ(boxes[0].checked, 1);
    key("Tab");
    key("PageDown");
    EXPECT_EQ(list.index, 8);
    key("Tab");
    key("Right");
    key("Enter");
    EXPECT_EQ(ActivatedElement, &buttonGroup);
    EXPECT_EQ(buttonGroup.currentButton->command, 2);
    EXPECT_EQ(str(field.text), "name");
}

// --- more clicks and keys -------------------------------------------------------------------

TEST_F(Toolkit, ClicksChooseRadioButtonsAndToggleEnabledCheckBoxes) {
    click(40 + 8 + 30, 80 + 48 + 8); // Three
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[2]);
    EXPECT_EQ(FocusedElement, &radioGroup);
    EXPECT_EQ(ActivatedElement, &radioGroup);
    click(40 + 8 + 30, 80 + 28 + 8); // Two is disabled
    EXPECT_EQ(radioGroup.selectedRadioButton, &radios[2]);
    EXPECT_EQ(ActivatedElement, &radioGroup) << "the owner hears of the click all the same";
    click(260 + 8 + 30, 80 + 48 + 8); // Gamma
    EXPECT_EQ(boxes[2].checked, 1);
    EXPECT_EQ(checkGroup.currentCheckBox, &boxes[2]);
    EXPECT_EQ(FocusedElement, &checkGroup);
    click(260 + 8 + 30, 80 + 28 + 8); // Beta: the marker moves, the box stays as it is
    EXPECT_EQ(boxes[1].checked, 0);
    EXPECT_EQ(checkGroup.currentCheckBox, &boxes[1]);
    EXPECT_TRUE(textAt("\xAF", 260, 80 + 28));
    EXPECT_TRUE(textAt(" ", 260, 80 + 48));
    click(260 + 8 + 30, 80 + 48 + 8);
    EXPECT_EQ(boxes[2].checked, 0);
}

TEST_F(Toolkit, CursorKeysMoveTheFocusWithinAButtonGroup) {
    setFocus(FocusedElement, &buttonGroup);
    key("Right");
    EXPECT_EQ(buttonGroup.currentButton, &buttons[1]);
    EXPECT_EQ(ActivatedElement, nullptr);
    EXPECT_EQ(pixel(509, 405), 4) << "the focused face moved to Cancel";
    EXPECT_NE(pixel(405, 405), 4);
    key("Down");
    EXPECT_EQ(buttonGroup.currentButton, &buttons[0]);
    key("Up");
    EXPECT_EQ(buttonGroup.currentButton, &buttons[1]);
    key("Enter");
    EXPECT_EQ(ActivatedElement, &buttonGroup);
    EXPECT_EQ(KeyCode, 13) << "the caller still reads the key that pressed the button";
}

TEST_F(Toolkit, AShortListHasAThumbAsTallAsTheTrackThatNeverMoves) {
    list.count = 5;
    entries[4].next = nullptr;
    setUpListThumb(&list);
    redrawList(&list);
    EXPECT_EQ(list.thumbHeight, list.trackLength);
    EXPECT_EQ(list.thumbBottom, list.trackTop + list.trackLength);
    double before = list.thumbPosition;
    moveListThumb(&list, list.trackTop + 50);
    EXPECT_EQ(list.thumbPosition, before);
    EXPECT_EQ(list.thumbPosition, list.trackTop);
    EXPECT_FALSE(shows("Entry 06"));
    EXPECT_EQ(pixel(list.x + 8 + 1, list.y + 5 * 16 + 1), 9) << "rows below the entries cleared";
    // Keys and clicks below the last entry go nowhere.
    setFocus(FocusedElement, &listElement);
    for (int i = 0; i < 6; i++)
        key("Down");
    EXPECT_EQ(list.index, 4);
    key("PageDown");
    EXPECT_EQ(list.index, 4);
    click(60, list.y + 7 * 16 + 4);
    EXPECT_EQ(list.index, 4);
    EXPECT_EQ(list.row, 4);
}

struct ThumbCase {
    uint16_t count;
    uint16_t thumbHeight;
};

TEST_F(Toolkit, TheThumbsLengthFollowsTheShareOfTheListInView) {
    // 8 rows in view, a track of 100 pixels.
    const ThumbCase cases[] = {{8, 100}, {16, 50}, {30, 26}, {99, 8}, {100, 16}, {200, 16}};
    for (const ThumbCase& c : cases) {
        list.count = c.count;
        setUpListThumb(&list);
        EXPECT_EQ(list.thumbHeight, c.thumbHeight) << c.count;
        if (c.count > 8) {
            EXPECT_DOUBLE_EQ(list.step, double(100 - c.thumbHeight - 1) / (c.count - 8)) << c.count;
        }
    }
    // In a list of one row the share would give a negative middle: the thumb keeps its ends.
    list.height = 16;
    list.count = 50;
    setUpListThumb(&list);
    EXPECT_EQ(list.thumbHeight, 8);
}

// --- the pointer ----------------------------------------------------------------------------

TEST_F(Toolkit, DrawingWithoutHidingThePointerIsNoticed) {
    // What every other test's end checks: the pointer shows, and drawing under it is seen.
    EXPECT_TRUE(mousePointerShown());
    fillRect(0, 0, 8, 1, 3);
    EXPECT_GT(mouseShownWriteCount(), 0u);
    mouseClearShownWrites();
    hideMouse();
    fillRect(0, 0, 8, 1, 3);
    showMouse();
    EXPECT_EQ(mouseShownWriteCount(), 0u);
}
