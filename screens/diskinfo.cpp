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

static void add(Line& line, const uint8_t* text) {
    for (int i = 1; i <= text[0] && line.text[0] < LongestLine; i++)
        line.text[1 + line.text[0]++] = text[i];
}
static void add(Line& line, const char* text) {
    for (size_t i = 0; text[i] && line.text[0] < LongestLine; i++)
        line.text[1 + line.text[0]++] = uint8_t(text[i]);
}
static void add(Line& line, uint32_t number) {
    char digits[11];
    int n = 0;
    do {
        digits[n++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    char text[12];
    for (int i = 0; i < n; i++)
        text[i] = digits[n - 1 - i];
    text[n] = 0;
    add(line, text);
}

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
    uint8_t cylinders = side == 0 ? SourceCylinders : TargetCylinders;
    uint8_t sectors = side == 0 ? SourceSectors : TargetSectors;
    uint16_t trackBytes = side == 0 ? SourceTrackBytes : TargetTrackBytes;
    const uint8_t* imageName = side == 0 ? SourceImageName : TargetImageName;

    Line label{}, size{}, geometry{};
    add(label, VolumeLabel);
    if (drive == 2) {
        // the name without its drive and directory, at most 12 characters
        int start = 1;
        for (int i = 1; i <= imageName[0]; i++)
            if (imageName[i] == ':' || imageName[i] == '\\') start = i + 1;
        uint8_t name[13];
        name[0] = 0;
        for (int i = start; i <= imageName[0] && name[0] < 12; i++)
            name[1 + name[0]++] = imageName[i];
        add(label, " (");
        add(label, name);
        add(label, ")");
    }
    for (int i = 1; i <= label.text[0]; i++)
        if (label.text[i] >= 'a' && label.text[i] <= 'z')
            label.text[i] = uint8_t(label.text[i] - 32);

    add(size, uint32_t(trackBytes) * 2 * cylinders / 1024);
    add(size, " ");
    add(size, messageText(MessageSizeUnit));
    if (SerialShown) {
        uint8_t serial[10];
        serialText(VolumeSerial, serial);
        add(size, ", ");
        add(size, serial);
    }

    add(geometry, messageText(MessageCylindersLabel));
    add(geometry, ": ");
    add(geometry, uint32_t(cylinders));
    add(geometry, ", ");
    add(geometry, messageText(MessageSectorsLabel));
    add(geometry, ": ");
    add(geometry, uint32_t(sectors));

    clearDiskInformation(side);
    hideMouse();
    drawLine(side, LabelY, label);
    drawLine(side, SizeY, size);
    drawLine(side, GeometryY, geometry);
    showMouse();
}
