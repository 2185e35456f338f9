// The disk information of the drive panels: what the analysis found out about the source, and
// what the target will be, in three centred lines under and over the drive picture.
#include "screens/screens.h"

#include <cstring>
#include <initializer_list>

enum : uint8_t {
    InfoTextColour = 0,
    InfoBackground = 13,
};
static const uint16_t LabelY = 90, SizeY = 165, GeometryY = 185;
static const uint16_t PanelWidth = 200;
// The target panel's frame leaves 204 pixels: a line is cut to 25 characters (a label of 11
// with an image name of 12 loses its closing parenthesis).
static const uint8_t LongestLine = 25;

static uint16_t panelLeft(uint8_t side) {
    return side == 0 ? 24 : 416;
}

struct Line {
    uint8_t text[LongestLine + 1];
};

static void drawLine(uint8_t side, uint16_t y, const Line& line) {
    int x = panelLeft(side) + (int(PanelWidth) - 8 * line.text[0]) / 2;
    drawText(uint16_t(x), y, InfoTextColour, InfoBackground, line.text);
}

void clearDiskInformation(uint8_t side) {
    uint16_t left = panelLeft(side);
    uint16_t right = uint16_t(left + PanelWidth);
    hideMouse();
    for (uint16_t y : {LabelY, SizeY, GeometryY})
        fillRect(left, y, right, uint16_t(y + 16), InfoBackground);
    showMouse();
}

void showDiskInformation(uint8_t side) {
    uint8_t drive = side == 0 ? SourceDrive : TargetDrive;
    const DiskInformationRecord& disk = DiskShown[side];
    uint8_t cylinders = disk.cylinders;
    uint8_t sectors = disk.sectors;
    uint16_t trackBytes = disk.trackBytes;
    const uint8_t* imageName = side == 0 ? SourceImageName : TargetImageName;

    Line label{}, size{}, geometry{};
    appendText(label.text, disk.label, LongestLine);
    if (drive == 2) {
        // the name without its drive and directory, at most 12 characters
        int start = 1;
        for (int i = 1; i <= imageName[0]; i++)
            if (imageName[i] == ':' || imageName[i] == '\\') start = i + 1;
        uint8_t name[13];
        name[0] = 0;
        for (int i = start; i <= imageName[0] && name[0] < 12; i++)
            name[1 + name[0]++] = imageName[i];
        appendText(label.text, " (", LongestLine);
        appendText(label.text, name, LongestLine);
        appendText(label.text, ")", LongestLine);
    }
    for (int i = 1; i <= label.text[0]; i++)
        label.text[i] = upperCase(label.text[i]);

    appendNumber(size.text, uint32_t(trackBytes) * 2 * cylinders / 1024, LongestLine);
    appendText(size.text, " ", LongestLine);
    appendText(size.text, messageText(MessageSizeUnit), LongestLine);
    if (disk.serialShown) {
        uint8_t serial[10];
        serialText(disk.serial, serial);
        appendText(size.text, ", ", LongestLine);
        appendText(size.text, serial, LongestLine);
    }

    appendText(geometry.text, messageText(MessageCylindersLabel), LongestLine);
    appendText(geometry.text, ": ", LongestLine);
    appendNumber(geometry.text, uint32_t(cylinders), LongestLine);
    appendText(geometry.text, ", ", LongestLine);
    appendText(geometry.text, messageText(MessageSectorsLabel), LongestLine);
    appendText(geometry.text, ": ", LongestLine);
    appendNumber(geometry.text, uint32_t(sectors), LongestLine);

    clearDiskInformation(side);
    hideMouse();
    drawLine(side, LabelY, label);
    drawLine(side, SizeY, size);
    drawLine(side, GeometryY, geometry);
    showMouse();
}
