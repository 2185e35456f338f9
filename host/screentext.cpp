// Reading text back off the screen with the ROM font: a string shows where its glyphs stand side
// by side, 8 pixels apart, at any x and y, drawn in one colour over one background colour or
// over whatever picture was there.
#include "host/host.h"
#include "pc/console/console.h"

#include <vector>

namespace {

const int Width = 640, Height = 480;

// How one glyph sits in the cell at (x, y). Opaque: every stroke pixel has one colour, every
// other pixel another. Transparent: every stroke pixel has one colour, and no pixel next to a
// stroke has it, so the glyph's outline is what the eye sees (the rest of the cell may hold any
// picture). A glyph without strokes (a blank) matches opaque when the cell is all background;
// over a picture it matches when the cell holds no pixel of the text's colour.
struct Match {
    int fg = -1, bg = -1;
};

bool glyphAt(const uint8_t* screen, const uint8_t* glyph, int x, int y, bool transparent,
             Match& m) {
    bool strokes = false;
    for (int r = 0; r < 16; r++)
        if (glyph[r]) strokes = true;
    if (strokes) {
        for (int r = 0; r < 16; r++) {
            const uint8_t* row = screen + (y + r) * Width + x;
            for (int b = 0; b < 8; b++) {
                uint8_t p = row[b];
                if (glyph[r] & (0x80 >> b)) {
                    if (m.fg < 0)
                        m.fg = p;
                    else if (m.fg != p)
                        return false;
                } else if (!transparent) {
                    if (m.bg < 0)
                        m.bg = p;
                    else if (m.bg != p)
                        return false;
                }
                if (m.fg >= 0 && m.fg == m.bg) return false;
            }
        }
        if (!transparent) return m.fg != m.bg;
        // Beside a stroke the text's colour must not go on, or the glyph is not what shows.
        for (int r = 0; r < 16; r++)
            for (int b = 0; b < 8; b++) {
                if (glyph[r] & (0x80 >> b)) continue;
                bool beside = (b > 0 && (glyph[r] & (0x80 >> (b - 1)))) ||
                              (b < 7 && (glyph[r] & (0x80 >> (b + 1)))) ||
                              (r > 0 && (glyph[r - 1] & (0x80 >> b))) ||
                              (r < 15 && (glyph[r + 1] & (0x80 >> b)));
                if (beside && screen[(y + r) * Width + x + b] == m.fg) return false;
            }
        return true;
    }
    // A blank.
    for (int r = 0; r < 16; r++)
        for (int b = 0; b < 8; b++) {
            uint8_t p = screen[(y + r) * Width + x + b];
            if (transparent) {
                if (m.fg >= 0 && p == m.fg) return false;
            } else {
                if (m.bg < 0)
                    m.bg = p;
                else if (m.bg != p)
                    return false;
                if (m.fg >= 0 && p == m.fg) return false;
            }
        }
    return true;
}

// The glyphs of a text, those with strokes first, so that blanks are judged against the text's
// colour.
struct Glyphs {
    const uint8_t* glyph[80];
    int column[80];
    int n = 0;
};

Glyphs glyphsOf(const uint8_t* font, const std::string& text) {
    Glyphs g;
    for (int pass = 0; pass < 2; pass++)
        for (size_t i = 0; i < text.size() && i < 80; i++) {
            const uint8_t* glyph = font + uint8_t(text[i]) * 16;
            bool strokes = false;
            for (int r = 0; r < 16; r++)
                if (glyph[r]) strokes = true;
            if (strokes != (pass == 0)) continue;
            g.glyph[g.n] = glyph;
            g.column[g.n++] = int(i);
        }
    return g;
}

bool textAt(const uint8_t* screen, const Glyphs& g, int x, int y, bool transparent) {
    Match m;
    for (int i = 0; i < g.n; i++)
        if (!glyphAt(screen, g.glyph[i], x + g.column[i] * 8, y, transparent, m)) return false;
    return true;
}

} // namespace

bool findTextOnScreen(const uint8_t* screen, const std::string& text, int& foundX, int& foundY) {
    if (text.empty()) return false;
    int width = int(text.size()) * 8;
    if (width > Width || text.size() > 80) return false;
    Glyphs g = glyphsOf(vgaFont(), text);
    // A quick look first: in either kind of text a stroke pixel and the pixel beside it differ,
    // and two stroke pixels agree. Pairs of them from the first glyph with strokes.
    struct Pair {
        int stroke, beside, other; // offsets from the text's corner
    };
    Pair pairs[4];
    int pairCount = 0;
    if (g.n > 0) {
        const uint8_t* glyph = g.glyph[0];
        int base = g.column[0] * 8, firstStroke = -1;
        for (int r = 0; r < 16 && pairCount < 4; r++)
            for (int b = 0; b < 7 && pairCount < 4; b++) {
                bool on = glyph[r] & (0x80 >> b), next = glyph[r] & (0x80 >> (b + 1));
                if (!on || next) continue;
                int stroke = r * Width + base + b;
                if (firstStroke < 0) firstStroke = stroke;
                pairs[pairCount++] = {stroke, stroke + 1, firstStroke};
                r++; // one pair a row is enough
                b = -1;
                if (r >= 16) break;
            }
    }
    for (int y = 0; y + 16 <= Height; y++)
        for (int x = 0; x + width <= Width; x++) {
            const uint8_t* corner = screen + y * Width + x;
            bool possible = true;
            for (int i = 0; i < pairCount && possible; i++)
                possible = corner[pairs[i].stroke] != corner[pairs[i].beside] &&
                           corner[pairs[i].stroke] == corner[pairs[i].other];
            if (!possible) continue;
            if (textAt(screen, g, x, y, false) || textAt(screen, g, x, y, true)) {
                foundX = x;
                foundY = y;
                return true;
            }
        }
    return false;
}

bool screenTextAt(const uint8_t* screen, const std::string& text, int x, int y) {
    if (text.empty() || x < 0 || y < 0 || x + int(text.size()) * 8 > Width || y + 16 > Height)
        return false;
    Glyphs g = glyphsOf(vgaFont(), text);
    return textAt(screen, g, x, y, false) || textAt(screen, g, x, y, true);
}

uint64_t screenChanges() {
    if (vgaMode() != 0x03) return vgaMemoryWrites();
    // the text page is plain memory: its contents and the cursor stand for its changes
    uint64_t h = 1469598103934665603ull;
    const uint8_t* page = pcMemory(0xB800, 0);
    for (int i = 0; i < 4000; i++)
        h = (h ^ page[i]) * 1099511628211ull;
    return h ^ (uint64_t(*pcMemory(0x0040, 0x50)) << 8 | *pcMemory(0x0040, 0x51));
}

bool screenShowsText(const std::string& text) {
    static std::vector<uint8_t> screen(Width * Height);
    if (!vgaIndices(screen.data())) return false;
    int x, y;
    return findTextOnScreen(screen.data(), text, x, y);
}

std::string cp437FromUtf8(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t c = uint8_t(utf8[i]);
        uint32_t code;
        int n;
        if (c < 0x80)
            code = c, n = 1;
        else if ((c & 0xE0) == 0xC0)
            code = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0)
            code = c & 0x0F, n = 3;
        else
            code = c & 0x07, n = 4;
        for (int k = 1; k < n; k++)
            code = code << 6 | (i + k < utf8.size() ? uint8_t(utf8[i + k]) & 0x3F : 0);
        i += size_t(n);
        if (code < 0x80) {
            out += char(code);
            continue;
        }
        uint8_t mapped = '?';
        cp437FromUnicode(code, mapped);
        out += char(mapped);
    }
    return out;
}
