// The disk information lines of the drive panels on the real main screen: the texts, where they
// stand, the image file's name beside the label, the serial number, and the clearing that gives
// the panel back as it was.
#include "tests/app/frame_fixture.h"

#include "ui/graphics.h"

namespace frame {
namespace {

void upToTheScreen() {
    parseCommandLine();
    initialiseProgram(0);
    DriveTypeTable[0] = DriveType1440K;
    DriveTypeTable[1] = DriveType360K;
    DriveTypeTable[2] = DriveTypeImage;
    prepareDriveList();
    drawPanelLabels();
}

void setText(uint8_t* to, const char* s) {
    to[0] = uint8_t(strlen(s));
    memcpy(to + 1, s, to[0]);
}

void informationEntry() {
    upToTheScreen();
    vgaIndices(noting()->before);
    SourceDrive = 2;
    setText(SourceImageName, "C:\\IMG\\disk01.img");
    DiskShown[0] = {.cylinders = 80,
                    .sectors = 18,
                    .trackBytes = 9216,
                    .label = {},
                    .serialShown = true,
                    .serial = 0x1234ABCD};
    setText(DiskShown[0].label, "My disk");
    TargetDrive = 1;
    DiskShown[1] = DiskShown[0];
    DiskShown[1].cylinders = 40;
    DiskShown[1].sectors = 9;
    DiskShown[1].trackBytes = 4608;
    DiskShown[1].serialShown = false;
    showDiskInformation(0);
    showDiskInformation(1);
    vgaIndices(noting()->screen);
    noting()->hasScreen = true;
    pcTerminate(0);
}

TEST(DiskInformation, ThreeCentredLinesPerPanel) {
    RunSetup run;
    run.script = "";
    run.entry = informationEntry;
    std::string tracks = lngText(301), sectors = lngText(302), kb = lngText(303);
    ASSERT_FALSE(tracks.empty());
    run.find = {
        "MY DISK (DISK01.IMG)",
        "1440 " + kb + ", 1234-ABCD",
        tracks + ": 80, " + sectors + ": 18",
        "MY DISK",
        "360 " + kb,
        tracks + ": 40, " + sectors + ": 9",
    };
    Observation o = runProgram(run);
    EXPECT_STREQ(o.failure, "");
    const int y[6] = {90, 165, 185, 90, 165, 185};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(run.find[i]);
        int left = i < 3 ? 24 : 416;
        // the source's label line is found first, so the target's "MY DISK" is looked for
        // only in its own panel below
        if (i == 3) continue;
        EXPECT_EQ(o.textY[i], y[i]);
        EXPECT_EQ(o.textX[i], left + (200 - 8 * int(run.find[i].size())) / 2);
    }
    // The target's label, centred in its panel.
    int x = 416 + (200 - 8 * 7) / 2;
    EXPECT_TRUE(o.hasScreen);
    bool dark = false;
    for (int row = 90; row < 106 && !dark; row++)
        for (int col = x; col < x + 56 && !dark; col++)
            dark = pixel(o, col, row) == 0;
    EXPECT_TRUE(dark);
    EXPECT_EQ(o.writesWhileMouseShown, 0u);
}

void longLineEntry() {
    upToTheScreen();
    SourceDrive = 2;
    setText(SourceImageName, "C:\\A.B\\LONGNAME1234.IMG");
    DiskShown[0] = {.cylinders = 80,
                    .sectors = 9,
                    .trackBytes = 4608,
                    .label = {},
                    .serialShown = false,
                    .serial = 0};
    setText(DiskShown[0].label, "ELEVENCHARS");
    showDiskInformation(0);
    vgaIndices(noting()->screen);
    noting()->hasScreen = true;
    pcTerminate(0);
}

TEST(DiskInformation, TheImageNameIsCutToTwelveAndALineToThePanel) {
    RunSetup run;
    run.entry = longLineEntry;
    run.find = {"ELEVENCHARS (LONGNAME1234", "ELEVENCHARS (LONGNAME1234)"};
    Observation o = runProgram(run);
    EXPECT_EQ(o.textX[0], 24);
    EXPECT_EQ(o.textY[0], 90);
    EXPECT_EQ(o.textX[1], -1);
    // nothing beside the panel's 200 pixels changed: its frame at 226 is whole
    for (int y = 90; y < 106; y++) {
        EXPECT_EQ(pixel(o, 226, y), 15);
        EXPECT_EQ(pixel(o, 227, y), 14);
    }
}

void clearEntry() {
    upToTheScreen();
    vgaIndices(noting()->before);
    SourceDrive = 0;
    DiskShown[0] = {.cylinders = 80,
                    .sectors = 18,
                    .trackBytes = 9216,
                    .label = {},
                    .serialShown = true,
                    .serial = 0};
    setText(DiskShown[0].label, "WORK");
    showDiskInformation(0);
    clearDiskInformation(0);
    vgaIndices(noting()->screen);
    noting()->hasScreen = true;
    pcTerminate(0);
}

TEST(DiskInformation, ClearingGivesThePanelBackAsItWas) {
    RunSetup run;
    run.entry = clearEntry;
    Observation o = runProgram(run);
    int changed = 0;
    for (int i = 0; i < 640 * 480; i++)
        if (o.before[i] != o.screen[i]) {
            changed++;
        }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(o.writesWhileMouseShown, 0u);
}

} // namespace
} // namespace frame
