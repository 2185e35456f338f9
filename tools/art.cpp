// The program's pictures, drawn with a handful of procedures onto indexed canvases, and the
// picture data file made of them. Light falls from the top left: raised things have white top
// and left edges and grey or dark bottom and right edges; wells and fields the other way round.
#include "tools/art.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The colours. The code of the program gives each index its role; the values are ours.
enum : uint8_t {
    Black = 0,
    Navy = 1,     // settings field frames; a head lamp that is off; unlit segments
    DarkGrey = 2, // deep shadows, slots
    Track = 3,    // scroll-bar track
    Gold = 4,     // face of the focused button
    Segment = 5,  // lit digit segments
    Lamp = 6,     // head lamp on, drive activity light
    Focus = 7,    // focus frame of groups
    Blue = 8,     // diskettes, the question symbol, the name plate
    Dialog = 9,   // dialog interior, list background, progress trough
    Red = 10,
    Amber = 11,
    Steel = 12, // the screen's border band
    Panel = 13, // panel background
    White = 14, // fields, highlights
    Grey = 15,  // shadows, disabled captions
};

static const uint8_t Palette[48] = {
    0x00, 0x00, 0x00, // 0
    0x18, 0x24, 0x48, // 1
    0x48, 0x48, 0x54, // 2
    0x9c, 0xa4, 0xb4, // 3
    0xf4, 0xe4, 0x9c, // 4
    0x30, 0xd8, 0x58, // 5
    0x7c, 0xfc, 0x7c, // 6
    0x20, 0x40, 0x98, // 7
    0x34, 0x5c, 0xa8, // 8
    0xc0, 0xc8, 0xd8, // 9
    0xc0, 0x24, 0x20, // 10
    0xf0, 0xc4, 0x28, // 11
    0x58, 0x70, 0x90, // 12
    0xc4, 0xc4, 0xc4, // 13
    0xfc, 0xfc, 0xfc, // 14
    0x80, 0x80, 0x88, // 15
};

const ArtImage ArtImages[ArtImageCount + 1] = {
    {0, 0, 0, 0},        // 0: not an image
    {448, 49, 16, 29},   // 1: one track-counter digit (digit d at x 448 + 16 d)
    {160, 0, 160, 49},   // 2: 3.5-inch drive, idle
    {0, 0, 160, 49},     // 3: 3.5-inch drive, busy
    {160, 50, 160, 49},  // 4: 5.25-inch drive, idle
    {0, 50, 160, 49},    // 5: 5.25-inch drive, busy
    {160, 100, 160, 49}, // 6: image file, idle
    {0, 100, 160, 49},   // 7: image file, busy
    {0, 150, 96, 30},    // 8: dialog decoration, left
    {0, 0, 0, 0},        // 9: not used
    {320, 0, 16, 14},    // 10: radio button, selected
    {336, 0, 16, 14},    // 11: radio button, not selected
    {320, 14, 16, 14},   // 12: check box, checked
    {336, 14, 16, 14},   // 13: check box, not checked
    {448, 111, 80, 25},  // 14: button style 0
    {528, 111, 80, 25},  // 15: button style 0, pressed
    {416, 0, 48, 38},    // 16: question symbol
    {464, 0, 48, 38},    // 17: warning symbol (its right 8 columns are shared with 18)
    {504, 0, 48, 38},    // 18: error symbol
    {448, 78, 32, 33},   // 19-23: waiting frames
    {480, 78, 32, 33},   {512, 78, 32, 33}, {544, 78, 32, 33},
    {576, 78, 32, 33},   {560, 0, 48, 49}, // 24: empty track counter
    {448, 136, 128, 28},                   // 25: button style 1
    {448, 164, 128, 28},                   // 26: button style 1, pressed
    {448, 192, 128, 48},                   // 27: button style 2
    {320, 192, 128, 48},                   // 28: button style 2, pressed
    {368, 0, 16, 14},                      // 29: scroll arrow up
    {368, 14, 16, 14},                     // 30: scroll arrow up, pressed
    {352, 0, 16, 14},                      // 31: scroll arrow down
    {352, 14, 16, 14},                     // 32: scroll arrow down, pressed
    {616, 0, 16, 4},                       // 33: thumb, top cap
    {616, 5, 16, 1},                       // 34: thumb, middle row
    {616, 7, 16, 4},                       // 35: thumb, bottom cap
    {608, 11, 32, 12},                     // 36: directory-list symbol
    {0, 181, 112, 26},                     // 37: dialog decoration, right
    {112, 150, 144, 88},                   // 38: format dialog picture
};

// ---------------------------------------------------------------------------------------------
// Drawing: one target canvas, an origin and a clip rectangle (absolute, inclusive).

static uint8_t* Canvas;
static int CanvasRows;
static int OriginX, OriginY;
static int ClipX0, ClipY0, ClipX1, ClipY1;

static void target(std::vector<uint8_t>& pixels, int rows) {
    Canvas = pixels.data();
    CanvasRows = rows;
    OriginX = OriginY = 0;
    ClipX0 = ClipY0 = 0;
    ClipX1 = ArtWidth - 1;
    ClipY1 = rows - 1;
}

static void origin(int x, int y, int width, int height) {
    OriginX = x;
    OriginY = y;
    ClipX0 = x;
    ClipY0 = y;
    ClipX1 = std::min(x + width, ArtWidth) - 1;
    ClipY1 = std::min(y + height, CanvasRows) - 1;
}

static void pix(int x, int y, uint8_t c) {
    x += OriginX;
    y += OriginY;
    if (x < ClipX0 || x > ClipX1 || y < ClipY0 || y > ClipY1) return;
    Canvas[y * ArtWidth + x] = c;
}

static uint8_t get(int x, int y) {
    x += OriginX;
    y += OriginY;
    if (x < ClipX0 || x > ClipX1 || y < ClipY0 || y > ClipY1) return 0;
    return Canvas[y * ArtWidth + x];
}

// Inclusive rectangle.
static void box(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            pix(x, y, c);
}

static void hline(int x0, int x1, int y, uint8_t c) {
    box(x0, y, x1, y, c);
}
static void vline(int x, int y0, int y1, uint8_t c) {
    box(x, y0, x, y1, c);
}

// One-pixel edge: top and left in one colour, bottom and right in another.
static void edge(int x0, int y0, int x1, int y1, uint8_t topLeft, uint8_t bottomRight) {
    hline(x0, x1, y0, topLeft);
    vline(x0, y0, y1, topLeft);
    hline(x0, x1, y1, bottomRight);
    vline(x1, y0, y1, bottomRight);
}

static void outline(int x0, int y0, int x1, int y1, uint8_t c) {
    edge(x0, y0, x1, y1, c, c);
}

// Raised block with a two-pixel bevel and a face.
static void raised(int x0, int y0, int x1, int y1, uint8_t face) {
    box(x0, y0, x1, y1, face);
    edge(x0, y0, x1, y1, White, DarkGrey);
    edge(x0 + 1, y0 + 1, x1 - 1, y1 - 1, White, Grey);
    pix(x1, y0, Grey);
    pix(x0, y1, Grey);
}

// A well: grey and dark top-left, white and light bottom-right.
static void sunken(int x0, int y0, int x1, int y1, uint8_t inside) {
    box(x0, y0, x1, y1, inside);
    edge(x0, y0, x1, y1, Grey, White);
    edge(x0 + 1, y0 + 1, x1 - 1, y1 - 1, DarkGrey, Panel);
}

// An etched groove round a rectangle: a grey line with a white one inside-right of it.
static void groove(int x0, int y0, int x1, int y1) {
    outline(x0 + 1, y0 + 1, x1, y1, White);
    outline(x0, y0, x1 - 1, y1 - 1, Grey);
}

static void line(int x0, int y0, int x1, int y1, uint8_t c) {
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        pix(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

static void thickLine(int x0, int y0, int x1, int y1, int t, uint8_t c) {
    for (int i = 0; i < t; i++)
        for (int j = 0; j < t; j++)
            line(x0 + i, y0 + j, x1 + i, y1 + j, c);
}

// Filled disc with a shaded rim: the upper-left half of the rim in one colour, the other half in
// another (pass the same for a flat rim).
static void disc(double cx, double cy, double r, uint8_t fill, uint8_t rimLight, uint8_t rimDark,
                 double rim = 1.0) {
    for (int y = int(cy - r - 1); y <= int(cy + r + 1); y++)
        for (int x = int(cx - r - 1); x <= int(cx + r + 1); x++) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d > r) continue;
            if (d > r - rim)
                pix(x, y, dx + dy < 0 ? rimLight : rimDark);
            else
                pix(x, y, fill);
        }
}

static bool insideTriangle(double px, double py, const double* t) {
    auto side = [&](int a, int b) {
        return (t[2 * b] - t[2 * a]) * (py - t[2 * a + 1]) -
               (t[2 * b + 1] - t[2 * a + 1]) * (px - t[2 * a]);
    };
    double s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

static void triangle(double x0, double y0, double x1, double y1, double x2, double y2, uint8_t c) {
    double t[6] = {x0, y0, x1, y1, x2, y2};
    int minX = int(std::floor(std::min({x0, x1, x2}))),
        maxX = int(std::ceil(std::max({x0, x1, x2})));
    int minY = int(std::floor(std::min({y0, y1, y2}))),
        maxY = int(std::ceil(std::max({y0, y1, y2})));
    for (int y = minY; y <= maxY; y++)
        for (int x = minX; x <= maxX; x++)
            if (insideTriangle(x + 0.5, y + 0.5, t)) pix(x, y, c);
}

// Draws a small bitmap (rows of '#' and '.') at a scale.
static void bitmap(int x0, int y0, const char* const* rows, int n, int scale, uint8_t c) {
    for (int r = 0; r < n; r++)
        for (int k = 0; rows[r][k]; k++)
            if (rows[r][k] == '#')
                box(x0 + k * scale, y0 + r * scale, x0 + k * scale + scale - 1,
                    y0 + r * scale + scale - 1, c);
}

static void beginImage(int n, uint8_t background) {
    const ArtImage& im = ArtImages[n];
    origin(im.x, im.row, im.width, im.height);
    box(0, 0, im.width - 1, im.height - 1, background);
}

// ---------------------------------------------------------------------------------------------
// Pieces shared by several pictures.

// A 3.5-inch diskette seen from the front, w x w pixels at (x, y).
static void diskette35(int x, int y, int w, uint8_t body) {
    int e = x + w - 1, b = y + w - 1;
    box(x, y, e, b, body);
    outline(x, y, e, b, Black);
    pix(e, y, Panel == body ? Grey : DarkGrey); // the cut corner
    pix(e - 1, y, Black);
    pix(e, y + 1, Black);
    hline(x + 1, e - 2, y + 1, White == body ? White : Steel);
    int sx0 = x + w / 4, sx1 = x + w * 3 / 4; // metal shutter
    box(sx0, y + 1, sx1, y + w * 3 / 8, Track);
    outline(sx0, y + 1, sx1, y + w * 3 / 8, DarkGrey);
    box(sx0 + w / 8, y + 3, sx0 + w / 8 + std::max(1, w / 10), y + w * 3 / 8 - 2, DarkGrey);
    int lx0 = x + w / 8, lx1 = e - w / 8; // label
    box(lx0, b - w * 3 / 8, lx1, b - 1, White);
    hline(lx0 + 2, lx1 - 2, b - w * 3 / 8 + 3, Grey);
    if (w >= 24) hline(lx0 + 2, lx1 - 6, b - w * 3 / 8 + 6, Grey);
}

// A 5.25-inch diskette in its jacket.
static void diskette525(int x, int y, int w) {
    int e = x + w - 1, b = y + w - 1;
    box(x, y, e, b, DarkGrey);
    outline(x, y, e, b, Black);
    hline(x + 1, e - 1, y + 1, Grey);
    double c = w / 2.0;
    disc(x + c, y + c, w * 0.16, Black, Black, Black);
    disc(x + c, y + c, w * 0.09, Panel, Panel, Panel);
    box(int(x + c - w * 0.06), int(y + c + w * 0.22), int(x + c + w * 0.06), b - 2,
        Black);                                     // window
    box(x + 3, y + 3, x + w / 3, y + w / 5, White); // label
}

// Seven-segment digit, 16 x 29, at (x, y): lit segments in one colour, the others unlit.
static void sevenSegment(int x, int y, int digit, uint8_t lit, uint8_t unlit) {
    static const uint8_t segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                         0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    uint8_t on = digit < 0 ? 0 : segments[digit];
    // Segments are bevelled bars with a pixel of gap where they meet.
    auto horizontal = [&](int yc, uint8_t c) {
        hline(x + 3, x + 12, y + yc, c);
        hline(x + 4, x + 11, y + yc - 1, c);
        hline(x + 4, x + 11, y + yc + 1, c);
    };
    auto vertical = [&](int xc, int y0, int y1, uint8_t c) {
        vline(x + xc, y + y0, y + y1, c);
        vline(x + xc - 1, y + y0 + 1, y + y1 - 1, c);
        vline(x + xc + 1, y + y0 + 1, y + y1 - 1, c);
    };
    horizontal(1, on & 0x01 ? lit : unlit);        // a
    vertical(14, 3, 12, on & 0x02 ? lit : unlit);  // b
    vertical(14, 16, 25, on & 0x04 ? lit : unlit); // c
    horizontal(27, on & 0x08 ? lit : unlit);       // d
    vertical(1, 16, 25, on & 0x10 ? lit : unlit);  // e
    vertical(1, 3, 12, on & 0x20 ? lit : unlit);   // f
    horizontal(14, on & 0x40 ? lit : unlit);       // g
}

// The counter display runs from the track-counter field into the first 8 columns of each drive
// picture (the second head dot sits there), so both draw their part of the same well.
static void counterWell(int x0, int x1, bool closesRight) {
    box(x0, 4, x1, 44, Black);
    hline(x0, x1, 4, Grey);
    hline(x0, x1, 44, White);
    if (x0 == 4) vline(4, 4, 44, Grey);
    if (closesRight) {
        vline(x1, 4, 44, White);
        pix(x1, 4, Panel);
    }
}

// The drive's front plate: local x 9..153, then the etched groove of the panel at 154..155.
static void driveChassis() {
    box(0, 0, 159, 48, Panel);
    counterWell(0, 7, true);
    pix(2, 35, Navy), pix(1, 35, Navy), pix(3, 35, Navy); // the second head dot, unlit
    box(1, 34, 3, 36, Navy);
    vline(154, 0, 48, Grey);
    vline(155, 0, 48, White);
    raised(10, 2, 152, 46, Panel);
    hline(9, 153, 47, Grey); // the plate's shadow on the panel
}

static void activityLight(int x, int y, bool on, uint8_t colour) {
    box(x, y, x + 8, y + 3, on ? colour : uint8_t(DarkGrey));
    outline(x - 1, y - 1, x + 9, y + 4, Grey);
    if (on) hline(x + 1, x + 3, y, White);
}

static void drive35(bool busy) {
    driveChassis();
    // The slot with its flap.
    box(22, 11, 139, 19, Black);
    edge(21, 10, 140, 20, Grey, White);
    if (busy) {
        box(26, 13, 135, 17, Blue); // the diskette inside, with its shutter
        box(70, 13, 96, 17, Track);
        hline(26, 135, 13, Steel);
    } else {
        box(23, 12, 138, 18, DarkGrey);
        hline(23, 138, 12, Grey);
    }
    activityLight(22, 35, busy, Lamp);
    // Eject button: flush when empty, out when a diskette is in.
    if (busy) {
        raised(114, 31, 138, 40, Panel);
        hline(115, 138, 41, DarkGrey);
    } else {
        box(115, 33, 137, 39, Panel);
        edge(114, 32, 138, 40, Grey, White);
    }
    // Maker's stripes.
    hline(50, 96, 37, Steel);
    hline(50, 90, 39, Blue);
}

static void drive525(bool busy) {
    driveChassis();
    box(18, 15, 143, 21, Black);
    edge(17, 14, 144, 22, Grey, White);
    for (int i = 0; i < 4; i++)
        hline(70 + i * 2, 91 - i * 2, 13 - i, Black); // finger notch
    if (busy) {
        box(20, 17, 141, 19, DarkGrey);
        hline(20, 141, 17, Grey);
        // Door lever turned down across the slot.
        raised(76, 8, 85, 38, Panel);
        box(79, 38, 82, 40, Grey);
    } else {
        raised(58, 12, 103, 24, Panel);
        hline(62, 99, 18, Grey);
    }
    activityLight(22, 35, busy, Lamp);
    hline(112, 140, 34, Steel);
    hline(112, 134, 36, Blue);
}

static void driveImageFile(bool busy) {
    driveChassis();
    // A sheet of paper with a diskette on it: the disk kept in a file.
    box(24, 7, 47, 41, White);
    outline(23, 6, 48, 42, DarkGrey);
    triangle(41, 6, 48, 6, 48, 13, Panel);
    line(41, 6, 41, 12, DarkGrey), line(41, 12, 48, 12, DarkGrey), line(41, 6, 48, 13, DarkGrey);
    for (int y = 16; y <= 36; y += 4)
        hline(27, y < 24 ? 37 : 44, y, Grey);
    diskette35(30, 23, 14, Blue);
    // Ventilation grille and the lamp.
    for (int y = 10; y <= 34; y += 4) {
        hline(62, 138, y, Grey);
        hline(62, 138, y + 1, White);
    }
    activityLight(128, 39, busy, Amber);
    if (busy) // the head reading: an arrow from the file
        for (int i = 0; i < 4; i++)
            triangle(52 + i * 2, 20, 52 + i * 2, 28, 56 + i * 2, 24, i == 3 ? Lamp : Panel);
    box(62, 39, 110, 41, Panel);
    hline(62, 110, 40, Steel);
}

// Button faces: black outline, two pixels of bevel, face; the focus fill covers from 3 inside.
static void button(int w, int h, bool pressed) {
    box(0, 0, w - 1, h - 1, Panel);
    outline(0, 0, w - 1, h - 1, Black);
    if (pressed) {
        hline(1, w - 2, 1, Grey);
        vline(1, 1, h - 2, Grey);
    } else {
        edge(1, 1, w - 2, h - 2, White, Grey);
        edge(2, 2, w - 3, h - 3, White, Grey);
        pix(w - 2, 1, Panel), pix(1, h - 2, Panel);
    }
}

static const char* const QuestionMark[] = {
    ".####.", "##..##", "....##", "...##.", "..##..", "..##..", "......", "..##..",
};
static const char* const ExclamationMark[] = {
    "##", "##", "##", "##", "##", "..", "##",
};

// ---------------------------------------------------------------------------------------------
// The image sheet.

static void drawSheet() {
    // Drives.
    beginImage(2, Panel), drive35(false);
    beginImage(3, Panel), drive35(true);
    beginImage(4, Panel), drive525(false);
    beginImage(5, Panel), drive525(true);
    beginImage(6, Panel), driveImageFile(false);
    beginImage(7, Panel), driveImageFile(true);

    // Track counter: the empty field, then the ten digits (image 1 is the first of them).
    beginImage(24, Panel);
    counterWell(4, 47, false);
    sevenSegment(8, 8, -1, Segment, Navy);
    sevenSegment(32, 8, -1, Segment, Navy);
    box(25, 34, 27, 36, Navy);
    for (int d = 0; d < 10; d++) {
        origin(448 + 16 * d, 49, 16, 29);
        box(0, 0, 15, 28, Black);
        sevenSegment(0, 0, d, Segment, Navy);
    }

    // Radio buttons and check boxes on the panel colour.
    for (int selected = 0; selected < 2; selected++) {
        beginImage(selected ? 10 : 11, Panel);
        disc(6.5, 7, 6, White, Grey, White);
        disc(6.5, 7, 5, White, DarkGrey, Panel);
        disc(6.5, 7, 4, White, White, White);
        if (selected) disc(6.5, 7, 2.3, Black, Black, Black);
    }
    for (int checked = 0; checked < 2; checked++) {
        beginImage(checked ? 12 : 13, Panel);
        sunken(0, 0, 12, 12, White);
        if (checked) {
            static const int mark[][2] = {{3, 6}, {4, 7}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {9, 4}};
            for (auto& m : mark)
                box(m[0], m[1] - 1, m[0], m[1] + 1, Black);
        }
    }

    // Scroll arrows: a button in columns 0..13, the list background beside it.
    for (int n = 29; n <= 32; n++) {
        bool pressed = n == 30 || n == 32, up = n <= 30;
        beginImage(n, Dialog);
        box(0, 0, 13, 13, Panel);
        outline(0, 0, 13, 13, Black);
        if (pressed) {
            hline(1, 12, 1, Grey), vline(1, 1, 12, Grey);
        } else {
            edge(1, 1, 12, 12, White, Grey);
        }
        int s = pressed ? 1 : 0;
        for (int i = 0; i < 4; i++) {
            int y = up ? 5 + i : 8 - i;
            hline(7 - i + s - 0, 6 + i + s, y + s, Black);
        }
    }
    // The thumb: a raised block in columns 1..12; columns 0 and 13 carry the bar's black edges
    // and 14..15 the list background, exactly as the bar has them, so that moving the thumb
    // leaves no trace.
    for (int n = 33; n <= 35; n++) {
        beginImage(n, Panel);
        int h = ArtImages[n].height;
        vline(0, 0, h - 1, Black);
        vline(13, 0, h - 1, Black);
        box(14, 0, 15, h - 1, Dialog);
        vline(1, 0, h - 1, White);
        vline(11, 0, h - 1, Grey);
        vline(12, 0, h - 1, DarkGrey);
        if (n == 33) {
            hline(1, 12, 0, Black);
            hline(1, 11, 1, White);
            hline(4, 9, 3, Grey);
        }
        if (n == 35) {
            hline(4, 9, 0, Grey);
            hline(2, 12, 2, Grey);
            hline(1, 12, 3, Black);
            pix(12, 2, DarkGrey);
        }
    }

    // Message-box symbols on the dialog colour. 17 and 18 share eight columns, which stay
    // plain: the warning sign keeps to its left 40 columns, the error sign to its right 40.
    beginImage(16, Dialog);
    disc(22, 20, 16, Grey, Grey, Grey);
    disc(20, 18, 16, Blue, Steel, Focus, 1.5);
    disc(16, 13, 5, Blue, Blue, Blue);
    bitmap(14, 8, QuestionMark, 8, 2, White);
    beginImage(17, Dialog);
    triangle(22, 4, 39.5, 37, 4, 37, Grey);
    triangle(20, 1, 38, 35, 2, 35, Black);
    triangle(20, 4, 35.5, 33.4, 4.5, 33.4, Amber);
    bitmap(18, 12, ExclamationMark, 7, 2, Black);
    origin(512, 0, 40, 38);
    disc(22, 20, 16, Grey, Grey, Grey);
    disc(20, 18, 16, Red, Black, Black, 1.2);
    thickLine(13, 11, 25, 23, 3, White);
    thickLine(25, 11, 13, 23, 3, White);

    // Waiting: an hourglass whose sand runs down over five frames.
    for (int f = 0; f < 5; f++) {
        beginImage(19 + f, Dialog);
        box(6, 1, 25, 3, Blue), hline(6, 25, 1, Steel), hline(6, 25, 3, Focus);
        box(6, 29, 25, 31, Blue), hline(6, 25, 29, Steel), hline(6, 25, 31, Focus);
        vline(7, 4, 28, DarkGrey), vline(24, 4, 28, DarkGrey); // posts
        // Glass: two triangles meeting at the neck (15, 16).
        triangle(9, 4, 23, 4, 16, 16, White);
        triangle(16, 16, 23, 28, 9, 28, White);
        line(9, 4, 15, 15, Grey), line(23, 4, 17, 15, Grey);
        line(15, 17, 9, 28, Grey), line(17, 17, 23, 28, Grey);
        int top = 6 + f * 2;     // upper sand surface
        int bottom = 27 - f * 2; // lower sand surface
        for (int y = top; y <= 14; y++)
            for (int x = 10; x <= 22; x++)
                if (get(x, y) == White) pix(x, y, Amber);
        if (f < 4)
            for (int y = bottom; y <= 27; y++)
                for (int x = 10; x <= 22; x++)
                    if (get(x, y) == White && std::abs(x - 16) <= (y - bottom) + 2)
                        pix(x, y, Amber);
        if (f < 4) vline(16, 16, bottom, Amber);
        if (f == 4)
            for (int y = 17; y <= 27; y++)
                for (int x = 10; x <= 22; x++)
                    if (get(x, y) == White && y >= 20) pix(x, y, Amber);
    }

    // Buttons.
    beginImage(14, Panel), button(80, 25, false);
    beginImage(15, Panel), button(80, 25, true);
    beginImage(25, Panel), button(128, 28, false);
    beginImage(26, Panel), button(128, 28, true);
    beginImage(27, Panel), button(128, 48, false);
    beginImage(28, Panel), button(128, 48, true);

    // Directory symbol: a folder.
    beginImage(36, Dialog);
    box(3, 1, 9, 2, Amber);
    box(2, 3, 20, 10, Amber);
    outline(2, 3, 20, 10, DarkGrey);
    hline(3, 9, 1, DarkGrey), pix(2, 2, DarkGrey), pix(10, 2, DarkGrey);
    hline(3, 19, 4, White);
    hline(3, 20, 11, Grey);

    // Dialog decorations: a diskette sending its data over to another one.
    beginImage(8, Dialog);
    diskette35(4, 2, 26, Blue);
    for (int i = 0; i < 3; i++) {
        int y = 9 + i * 6;
        for (int x = 36 + i * 4; x < 92; x += 12)
            hline(x, x + 6, y, i == 1 ? Blue : Steel);
    }
    beginImage(37, Dialog);
    for (int i = 0; i < 3; i++) {
        int y = 7 + i * 6;
        for (int x = 2 + i * 4; x < 64; x += 12)
            hline(x, x + 6, y, i == 1 ? Blue : Steel);
    }
    triangle(66, 4, 66, 22, 76, 13, Blue);
    diskette35(84, 0, 26, Amber);

    // The format picture: a diskette's surface with its tracks, a new one being laid.
    beginImage(38, Panel);
    sunken(0, 0, 143, 87, Black);
    for (int y = 2; y < 86; y++)
        for (int x = 2; x < 142; x++) {
            double dx = x + 0.5 - 60, dy = y + 0.5 - 44;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d > 40 || d < 9) continue;
            double a = std::atan2(dy, dx);
            int ring = int((d - 9) / 4);
            uint8_t c = (int(d) % 4 == 0) ? Navy : DarkGrey;
            if (ring == 4 && a > -1.2 && a < 1.6) c = Amber;       // the track being formatted
            if (ring == 4 && std::fabs(a - 1.6) < 0.06) c = White; // where the head is
            pix(x, y, c);
        }
    disc(60, 44, 7, Black, Black, Black);
    disc(60, 44, 3, Track, Track, Track);
    box(104, 41, 136, 47, Track); // the head's arm
    outline(104, 41, 136, 47, Grey);
    box(96, 40, 104, 48, White);
    outline(96, 40, 104, 48, Grey);
    diskette35(108, 6, 28, Blue);
    diskette35(108, 52, 28, Amber);
}

// ---------------------------------------------------------------------------------------------
// The main screen.

static const char* const Wordmark[8][7] = {
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}, // F
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}, // L
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // O
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}, // X
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}, // B
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}, // E
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}, // R
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}, // G
};

static void drawBackground() {
    origin(0, 0, ArtWidth, ArtBackgroundRows);
    box(0, 0, 639, 479, Panel);
    // The border band. Dialogs are framed with pieces of it (its top rows serve their top and
    // bottom edges), so its pattern reads the same from either side: dark, two steel, dark.
    for (int d = 0; d < 4; d++)
        outline(8 + d, 3 + d, 631 - d, 471 - d, d == 0 || d == 3 ? Black : Steel);
    outline(12, 7, 627, 467, Dialog);
    // Outside the band: the monitor's dark surround, shaded once towards the band.
    box(0, 0, 639, 2, Navy), box(0, 472, 639, 479, Navy);
    box(0, 0, 7, 479, Navy), box(632, 0, 639, 479, Navy);
    outline(7, 2, 632, 472, Focus);

    // Drive panels: etched wells, the counter and drive picture, the progress trough.
    for (int p = 0; p < 2; p++) {
        int x = p ? 416 : 24; // left of counter and bar
        groove(p ? 412 : 14, 11, p ? 619 : 227, 227);
        origin(x, 110, 48, 49);
        counterWell(4, 47, false);
        sevenSegment(8, 8, -1, Segment, Navy);
        sevenSegment(32, 8, -1, Segment, Navy);
        box(25, 34, 27, 36, Navy);
        // With no drive there is no picture: an empty bay with its blank cover.
        origin(x + 48, 110, 160, 49);
        driveChassis();
        for (int y = 12; y <= 36; y += 6) {
            hline(30, 132, y, Grey);
            hline(30, 132, y + 1, White);
        }
        origin(0, 0, ArtWidth, ArtBackgroundRows);
        sunken(x - 2, 201, x + 201, 214, Dialog);
    }
    // The name on the left well, a diskette copied to another on the right one.
    for (int i = 0; i < 8; i++) {
        int x = 50 + i * 18;
        bitmap(x + 2, 32, Wordmark[i], 7, 3, Grey);
        bitmap(x, 30, Wordmark[i], 7, 3, Focus);
        bitmap(x, 30, Wordmark[i], 1, 3, Blue);
    }
    hline(40, 200, 60, Grey), hline(40, 200, 61, White);
    diskette35(452, 22, 40, Blue);
    for (int i = 0; i < 3; i++)
        for (int x = 500 + i * 3; x < 528; x += 9)
            hline(x, x + 4, 34 + i * 7, i == 1 ? Blue : Steel);
    triangle(530, 32, 530, 56, 542, 44, Blue);
    diskette525(548, 22, 40);

    // Copy options: separators between the kinds of option.
    for (int y : {56, 93, 146})
        hline(250, 404, y, Grey), hline(250, 404, y + 1, White);
    // The command buttons sit in a groove of their own.
    groove(248, 223, 391, 441);

    // Lower panels with the groups and the name fields.
    groove(13, 233, 242, 465);
    groove(398, 233, 625, 465);
    hline(16, 239, 257, Grey), hline(16, 239, 258, White);
    hline(401, 622, 257, Grey), hline(401, 622, 258, White);
    for (int x : {22, 406}) {
        sunken(x, 444, x + 211, 463, White);
    }
}

void artDraw(ArtPictures& pictures) {
    memcpy(pictures.palette, Palette, sizeof Palette);
    pictures.background.assign(size_t(ArtWidth) * ArtBackgroundRows, Panel);
    pictures.sheet.assign(size_t(ArtWidth) * ArtSheetRows, Dialog);
    target(pictures.sheet, ArtSheetRows);
    drawSheet();
    target(pictures.background, ArtBackgroundRows);
    drawBackground();
}

// ---------------------------------------------------------------------------------------------
// Planes and the byte-run scheme.

std::vector<uint8_t> artToPlanes(const std::vector<uint8_t>& pixels, int rows) {
    std::vector<uint8_t> out(size_t(rows) * ArtRowBytes, 0);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < ArtWidth; x++) {
            uint8_t c = pixels[size_t(y) * ArtWidth + x];
            for (int k = 0; k < 4; k++)
                if (c & (1 << k))
                    out[size_t(y) * ArtRowBytes + k * 80 + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return out;
}

std::vector<uint8_t> artFromPlanes(const std::vector<uint8_t>& planes, int rows) {
    std::vector<uint8_t> out(size_t(rows) * ArtWidth, 0);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < ArtWidth; x++) {
            uint8_t c = 0;
            for (int k = 0; k < 4; k++)
                if (planes[size_t(y) * ArtRowBytes + k * 80 + x / 8] & (0x80 >> (x % 8)))
                    c |= uint8_t(1 << k);
            out[size_t(y) * ArtWidth + x] = c;
        }
    return out;
}

// A run: `repeat` runs are 2..128 copies of one byte, literal runs 1..129 bytes.
struct Run {
    bool repeat;
    size_t start, length;
};

static size_t runCost(const Run& r) {
    return r.repeat ? 2 : r.length + 1;
}

static std::vector<Run> shortestRuns(const std::vector<uint8_t>& raw) {
    std::vector<Run> runs;
    size_t i = 0, n = raw.size();
    while (i < n) {
        size_t same = 1;
        while (i + same < n && same < 128 && raw[i + same] == raw[i])
            same++;
        if (same >= 2) { // a pair costs 2 either way; as a repeat it does not lengthen a literal
            runs.push_back({true, i, same});
            i += same;
            continue;
        }
        if (!runs.empty() && !runs.back().repeat && runs.back().length < 129)
            runs.back().length++;
        else
            runs.push_back({false, i, 1});
        i++;
    }
    return runs;
}

static std::vector<uint8_t> emit(const std::vector<uint8_t>& raw, const std::vector<Run>& runs) {
    std::vector<uint8_t> out;
    for (const Run& r : runs) {
        if (r.repeat) {
            out.push_back(uint8_t(257 - r.length));
            out.push_back(raw[r.start]);
        } else {
            out.push_back(uint8_t(r.length - 1));
            out.insert(out.end(), raw.begin() + long(r.start),
                       raw.begin() + long(r.start + r.length));
        }
    }
    return out;
}

std::vector<uint8_t> artCompress(const std::vector<uint8_t>& raw) {
    return emit(raw, shortestRuns(raw));
}

// Pads a stream to an exact length without changing what it decodes to: a literal run split in
// two costs one byte more; a repeat run turned into literal bytes costs its length less one.
bool artCompressToSize(const std::vector<uint8_t>& raw, size_t size, std::vector<uint8_t>& out) {
    std::vector<Run> runs = shortestRuns(raw);
    size_t total = 0;
    for (const Run& r : runs)
        total += runCost(r);
    if (total > size) return false;
    size_t deficit = size - total;
    // Turn repeat runs from the end into literals while a whole one fits the deficit.
    for (size_t k = runs.size(); k-- > 0 && deficit > 0;) {
        Run& r = runs[k];
        if (!r.repeat) continue;
        size_t gain = r.length - 1; // 2 bytes become length + 1
        if (gain <= deficit) {
            r.repeat = false;
            deficit -= gain;
        }
    }
    // Then cut the front off repeat runs as literal bytes: k bytes out of a run cost k + 1 more.
    std::vector<Run> cut;
    for (const Run& r : runs) {
        if (!r.repeat || r.length < 3 || deficit < 2) {
            cut.push_back(r);
            continue;
        }
        size_t k = std::min(deficit - 1, r.length - 2);
        cut.push_back({false, r.start, k});
        cut.push_back({true, r.start + k, r.length - k});
        deficit -= k + 1;
    }
    runs = cut;
    // Then split literal runs one byte at a time.
    std::vector<Run> padded;
    for (const Run& r : runs) {
        if (r.repeat || deficit == 0) {
            padded.push_back(r);
            continue;
        }
        size_t pieces = std::min(r.length, deficit + 1);
        for (size_t p = 0; p < pieces; p++) {
            size_t len = p + 1 < pieces ? 1 : r.length - (pieces - 1);
            padded.push_back({false, r.start + p, len});
        }
        deficit -= pieces - 1;
    }
    if (deficit != 0) return false;
    // Literal runs longer than 129 never arise: runs only shrink or keep their length, and a
    // repeat turned literal has at most 128 bytes.
    out = emit(raw, padded);
    return out.size() == size;
}

std::vector<uint8_t> artDecompress(const uint8_t* data, size_t inputEnd, size_t outputLimit,
                                   size_t& consumed) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < inputEnd && out.size() < outputLimit) {
        uint8_t c = data[i++];
        if (c <= 128) {
            for (size_t k = 0; k <= c && i < inputEnd; k++, i++)
                if (out.size() < outputLimit) out.push_back(data[i]);
        } else {
            if (i >= inputEnd) break;
            uint8_t v = data[i++];
            for (int k = 0; k < 257 - c; k++)
                if (out.size() < outputLimit) out.push_back(v);
        }
    }
    consumed = i;
    return out;
}

std::vector<uint8_t> artDataFile(const ArtPictures& pictures) {
    std::vector<uint8_t> file(pictures.palette, pictures.palette + 48);
    std::vector<uint8_t> background;
    if (!artCompressToSize(artToPlanes(pictures.background, ArtBackgroundRows),
                           ArtBackgroundStreamBytes, background))
        return {};
    file.insert(file.end(), background.begin(), background.end());
    std::vector<uint8_t> sheet = artCompress(artToPlanes(pictures.sheet, ArtSheetRows));
    if (sheet.size() > ArtSheetStreamLimit) return {};
    file.insert(file.end(), sheet.begin(), sheet.end());
    return file;
}

bool artReadDataFile(const std::vector<uint8_t>& file, ArtPictures& pictures) {
    if (file.size() < ArtSheetStart) return false;
    memcpy(pictures.palette, file.data(), 48);
    size_t consumed = 0;
    const size_t backgroundBytes = size_t(ArtBackgroundRows) * ArtRowBytes;
    const size_t sheetBytes = size_t(ArtSheetRows) * ArtRowBytes;
    std::vector<uint8_t> planes =
        artDecompress(file.data() + 48, ArtBackgroundStreamBytes, backgroundBytes, consumed);
    if (planes.size() != backgroundBytes || consumed != ArtBackgroundStreamBytes) return false;
    pictures.background = artFromPlanes(planes, ArtBackgroundRows);
    size_t sheetStream = std::min(file.size() - ArtSheetStart, ArtSheetStreamLimit);
    planes = artDecompress(file.data() + ArtSheetStart, sheetStream, sheetBytes, consumed);
    if (planes.size() != sheetBytes) return false;
    pictures.sheet = artFromPlanes(planes, ArtSheetRows);
    return true;
}
