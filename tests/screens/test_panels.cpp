// The drive panels and the dialog box on the real main screen: progress bars, the track counter
// with its head dots, the drive pictures, and the dialog box that gives back what it covered.
#include "tests/app/frame_fixture.h"

#include "ui/graphics.h"

namespace frame {
namespace {

// Start-up as far as the main screen, without the main loop.
void upToTheScreen() {
    parseCommandLine();
    initialiseProgram(0);
    DriveTypeTable[0] = DriveType1440K;
    DriveTypeTable[1] = DriveType1200K;
    DriveTypeTable[2] = DriveTypeImage;
    prepareDriveList();
    drawPanelLabels();
}

void grabScreen(uint8_t* into) {
    vgaIndices(into);
}

void progressEntry() {
    upToTheScreen();
    clearProgressBars(false);
    for (uint16_t done = 0; done < 80; done++) {
        drawProgress(0, done, 80, 14);
        note(ProgressLength);
    }
    grabScreen(noting()->screen);
    pcTerminate(0);
}

TEST(Panels, ProgressGrowsInStepsToTheFullBar) {
    RunSetup run;
    run.entry = progressEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 80);
    for (int done = 0; done < 80; done++)
        EXPECT_EQ(o.values[done], (done + 1) * 200 / 80);
    EXPECT_EQ(o.values[0], 2);
    EXPECT_EQ(o.values[1], 5);
    EXPECT_EQ(o.values[2], 7);
    for (int y = 203; y <= 212; y++) {
        for (int x = 24; x <= 223; x++)
            ASSERT_EQ(pixel(o, x, y), 14) << x << "," << y;
        for (int x = 416; x <= 615; x++)
            ASSERT_EQ(pixel(o, x, y), 9) << x << "," << y;
        EXPECT_NE(pixel(o, 224, y), 14);
    }
    EXPECT_NE(pixel(o, 100, 213), 14);
    EXPECT_EQ(o.writesWhileMouseShown, 0u);
}

void clearEntry() {
    upToTheScreen();
    clearProgressBars(false);
    drawProgress(0, 39, 80, 14);
    drawProgress(1, 79, 80, 14); // shares the length: the target bar grows from 100
    grabScreen(noting()->before);
    clearProgressBars(true);
    note(ProgressLength);
    grabScreen(noting()->screen);
    pcTerminate(0);
}

TEST(Panels, ClearingTheTargetBarLeavesTheSourceBar) {
    RunSetup run;
    run.entry = clearEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 1);
    EXPECT_EQ(o.values[0], 0);
    auto at = [&](const uint8_t* s, int x, int y) { return s[y * 640 + x]; };
    EXPECT_EQ(at(o.before, 24 + 99, 205), 14);
    EXPECT_EQ(at(o.before, 24 + 100, 205), 9);
    EXPECT_EQ(at(o.before, 416 + 99, 205), 9);
    EXPECT_EQ(at(o.before, 416 + 100, 205), 14);
    EXPECT_EQ(pixel(o, 24 + 99, 205), 14);
    for (int x = 416; x <= 615; x++)
        EXPECT_EQ(pixel(o, x, 205), 9);
}

void counterEntry() {
    upToTheScreen();
    drawTrackCounter(0, 37, 0);
    grabScreen(noting()->before);
    drawTrackCounter(0, 52, 1); // head 1: the digits stay
    grabScreen(noting()->screen);
    pcTerminate(0);
}

bool dotIs(const uint8_t* s, int x, uint8_t colour) {
    for (int y = 144; y <= 146; y++)
        for (int i = 0; i < 3; i++)
            if (s[y * 640 + x + i] != colour) return false;
    return true;
}

TEST(Panels, TheTrackCounterShowsTheCylinderAndWhichHeadIsWorking) {
    RunSetup run;
    run.entry = counterEntry;
    Observation o = runProgram(run);
    EXPECT_TRUE(dotIs(o.before, 49, 6));
    EXPECT_TRUE(dotIs(o.before, 73, 1));
    EXPECT_TRUE(dotIs(o.screen, 49, 1));
    EXPECT_TRUE(dotIs(o.screen, 73, 6));
    // the digits (x 32-71, y 118-146) did not change but for the dots
    int changed = 0;
    for (int y = 118; y < 147; y++)
        for (int x = 32; x < 72; x++) {
            bool dot = y >= 144 && ((x >= 49 && x <= 51) || (x >= 73 && x <= 75));
            if (!dot && o.before[y * 640 + x] != pixel(o, x, y)) changed++;
        }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(o.writesWhileMouseShown, 0u);
}

void digitsEntry() {
    upToTheScreen();
    drawTrackCounter(1, 37, 0);
    grabScreen(noting()->before);
    drawTrackCounter(1, 84, 0);
    grabScreen(noting()->screen);
    // the same digits drawn by hand from the sheet
    hideMouse();
    ImageTable[1].offset = uint16_t(DigitImageOffset + 2 * 8);
    drawImage(1, 53, 118);
    ImageTable[1].offset = uint16_t(DigitImageOffset + 2 * 4);
    drawImage(1, 56, 118);
    showMouse();
    static uint8_t again[640 * 480];
    vgaIndices(again);
    int differ = 0;
    for (int y = 118; y < 147; y++)
        for (int x = 424; x < 472; x++)
            if (again[y * 640 + x] != noting()->screen[y * 640 + x]) differ++;
    note(differ);
    pcTerminate(0);
}

TEST(Panels, HeadZeroDrawsBothDigitsOfTheCylinder) {
    RunSetup run;
    run.entry = digitsEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 1);
    EXPECT_EQ(o.values[0], 0); // 84 is the digits 8 and 4 at columns 53 and 56
    int changed = 0;
    for (int y = 118; y < 144; y++)
        for (int x = 424; x < 472; x++)
            if (o.before[y * 640 + x] != pixel(o, x, y)) changed++;
    EXPECT_GT(changed, 0); // 37 and 84 look different
    EXPECT_TRUE(dotIs(o.screen, 441, 6));
    EXPECT_TRUE(dotIs(o.screen, 465, 1));
}

void drivePictureEntry() {
    upToTheScreen();
    struct Case {
        uint8_t type;
        bool busy;
        uint8_t image; // 0: none
    } cases[] = {
        {DriveType720K, false, 2}, {DriveType1440K, true, 3}, {DriveType2880K, false, 2},
        {DriveType360K, false, 4}, {DriveType1200K, true, 5}, {DriveTypeImage, false, 6},
        {DriveTypeImage, true, 7},
    };
    static uint8_t drawn[640 * 480], expected[640 * 480];
    for (const Case& c : cases) {
        DriveTypeTable[1] = c.type;
        drawDrivePanel(1, c.busy, 1);
        vgaIndices(drawn);
        hideMouse();
        if (!c.busy) drawImage(24, 52, 110);
        drawImage(c.image, 58, 110);
        showMouse();
        vgaIndices(expected);
        note(memcmp(drawn, expected, sizeof drawn) == 0 ? 1 : 0);
    }
    pcTerminate(0);
}

TEST(Panels, TheDrivePictureFollowsTheDriveTypeAndWhetherItIsBusy) {
    RunSetup run;
    run.entry = drivePictureEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(o.values[i], 1) << "case " << i;
    EXPECT_EQ(o.writesWhileMouseShown, 0u);
}

void dialogBoxEntry() {
    upToTheScreen();
    grabScreen(noting()->before);
    hideMouse();
    openDialogBox();
    showMouse();
    static uint8_t open[640 * 480];
    vgaIndices(open);
    note(open[200 * 640 + 300]); // the interior
    note(open[350 * 640 + 470]);
    int outside = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            bool inBox = x >= 160 && x < 480 && y >= 128 && y < 359;
            if (!inBox && open[y * 640 + x] != noting()->before[y * 640 + x]) outside++;
        }
    note(outside);
    closeDialogBox();
    grabScreen(noting()->screen);
    pcTerminate(0);
}

TEST(Panels, TheDialogBoxCoversOnlyItsAreaAndGivesItBack) {
    RunSetup run;
    run.entry = dialogBoxEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 3);
    EXPECT_EQ(o.values[0], 9);
    EXPECT_EQ(o.values[1], 9);
    EXPECT_EQ(o.values[2], 0);
    EXPECT_EQ(memcmp(o.before, o.screen, sizeof o.screen), 0);
    EXPECT_EQ(o.writesWhileMouseShown, 0u);
}

} // namespace
} // namespace frame
