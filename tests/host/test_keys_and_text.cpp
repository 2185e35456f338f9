// The robot's eyes and fingers: keys by name and by character, and text read back off a
// picture at any place, in any colours, opaque or over a picture.
#include "host/host.h"
#include "pc/machine.h"
#include "pc/console/console.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct NameCase {
    const char* name;
    uint8_t scan, character;
};

TEST(Keys, NamesGiveTheBiosScanCodeAndCharacter) {
    const NameCase cases[] = {
        {"Enter", 0x1C, 13},    {"Esc", 0x01, 27},      {"Tab", 0x0F, 9},
        {"Shift+Tab", 0x0F, 0}, {"Backspace", 0x0E, 8}, {"Insert", 0x52, 0},
        {"Delete", 0x53, 0},    {"Home", 0x47, 0},      {"End", 0x4F, 0},
        {"PageUp", 0x49, 0},    {"PageDown", 0x51, 0},  {"Up", 0x48, 0},
        {"Down", 0x50, 0},      {"Left", 0x4B, 0},      {"Right", 0x4D, 0},
        {"F1", 0x3B, 0},        {"F10", 0x44, 0},       {"Alt+X", 0x2D, 0},
        {"alt+x", 0x2D, 0},     {"Alt+1", 0x78, 0},     {"Ctrl+C", 0x2E, 3},
        {"Shift+F1", 0x54, 0},  {"a", 0x1E, 'a'},       {"A", 0x1E, 'A'},
        {"?", 0x35, '?'},       {"Space", 0x39, ' '},   {"Shift+a", 0x1E, 'A'},
    };
    for (const NameCase& c : cases) {
        PcKey k{};
        ASSERT_TRUE(pcKeyOfName(c.name, k)) << c.name;
        EXPECT_EQ(k.scan, c.scan) << c.name;
        EXPECT_EQ(k.character, c.character) << c.name;
    }
    PcKey k;
    for (const char* bad : {"", "Foo", "Alt+", "Alt+Shift+X", "Hyper+X", "F13", "ab", "Alt+?"})
        EXPECT_FALSE(pcKeyOfName(bad, k)) << bad;
}

TEST(Keys, CharactersAndScanCodesOfAUsKeyboard) {
    PcKey k;
    ASSERT_TRUE(pcKeyOfCharacter('"', k));
    EXPECT_EQ(k.scan, 0x28);
    ASSERT_TRUE(pcKeyOfCharacter('\n', k));
    EXPECT_EQ(k.character, 13);
    ASSERT_TRUE(pcKeyOfCharacter(0x81, k)); // u umlaut: no key of its own
    EXPECT_EQ(k.scan, 0);
    EXPECT_FALSE(pcKeyOfCharacter(0x07, k));
    ASSERT_TRUE(pcKeyOfScan(0x1E, true, false, false, k));
    EXPECT_EQ(k.character, 'A');
    ASSERT_TRUE(pcKeyOfScan(0x0F, true, false, false, k));
    EXPECT_EQ(k.character, 0) << "back-tab";
    ASSERT_TRUE(pcKeyOfScan(0x2D, false, false, true, k));
    EXPECT_EQ(k.character, 0);
    EXPECT_EQ(k.scan, 0x2D);
}

TEST(Keys, ScriptTextsInUtf8BecomeCodePage437) {
    EXPECT_EQ(cp437FromUtf8("a\xC2\xAB"
                            "b\xC2\xBB\xC3\xBC"),
              std::string("a\xAE"
                          "b\xAF\x81"));
    EXPECT_EQ(cp437FromUtf8("\xE2\x82\xAC"), "?"); // no euro sign in the code page
}

// --- reading text -----------------------------------------------------------------------------

struct ScreenText : ::testing::Test {
    std::vector<uint8_t> picture = std::vector<uint8_t>(640 * 480, 0);
    uint32_t seed = 7;
    void SetUp() override {
        Machine = MachineConfig();
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }
    void TearDown() override { machinePowerOff(); }
    uint8_t noise() {
        seed = seed * 1103515245u + 12345u;
        return uint8_t((seed >> 16) & 15);
    }
    void fill(uint8_t colour) { std::fill(picture.begin(), picture.end(), colour); }
    void fillNoise() {
        for (auto& p : picture)
            p = noise();
    }
    // Draws as the program's drawText does: strokes in fg, the cells in bg unless bg > 16.
    void draw(int x, int y, const std::string& text, uint8_t fg, uint8_t bg) {
        const uint8_t* font = vgaFont();
        for (size_t i = 0; i < text.size(); i++)
            for (int r = 0; r < 16; r++)
                for (int b = 0; b < 8; b++) {
                    bool on = font[uint8_t(text[i]) * 16 + r] & (0x80 >> b);
                    uint8_t& p = picture[(y + r) * 640 + x + int(i) * 8 + b];
                    if (on)
                        p = fg;
                    else if (bg <= 16)
                        p = bg;
                }
    }
    bool find(const std::string& text, int& x, int& y) {
        return findTextOnScreen(picture.data(), text, x, y);
    }
};

TEST_F(ScreenText, FindsTextAtAnyPlaceInEveryColourPair) {
    int x, y;
    for (uint8_t fg = 0; fg < 16; fg++)
        for (uint8_t bg = 0; bg < 16; bg++) {
            if (fg == bg) continue;
            fill(uint8_t((bg + 1) % 16));
            draw(13 + fg, 100 + bg, "Copy 1/5", fg, bg);
            ASSERT_TRUE(find("Copy 1/5", x, y)) << int(fg) << " on " << int(bg);
            EXPECT_EQ(x, 13 + fg);
            EXPECT_EQ(y, 100 + bg);
        }
}

TEST_F(ScreenText, FindsTransparentTextOverAPicture) {
    int x, y;
    fillNoise();
    // Over noise, the strokes' neighbours must not share the text's colour: clear them.
    const uint8_t* font = vgaFont();
    std::string text = "Format";
    for (size_t i = 0; i < text.size(); i++)
        for (int r = 0; r < 16; r++)
            for (int b = 0; b < 8; b++) {
                uint8_t& p = picture[(200 + r) * 640 + 301 + int(i) * 8 + b];
                if (p == 0) p = 5;
            }
    (void)font;
    draw(301, 200, text, 0, 255);
    ASSERT_TRUE(find(text, x, y));
    EXPECT_EQ(x, 301);
    EXPECT_EQ(y, 200);
    EXPECT_FALSE(find("Formal", x, y));
}

TEST_F(ScreenText, SolidAreasAndOtherTextsAreNoMatch) {
    int x, y;
    fill(9);
    EXPECT_FALSE(find("A", x, y)) << "a plain area holds no strokes";
    fill(0);
    EXPECT_FALSE(find("A", x, y)) << "nor a black one";
    fill(13);
    draw(40, 40, "One Two", 0, 13);
    EXPECT_TRUE(find("One Two", x, y));
    EXPECT_FALSE(find("OneXTwo", x, y));
    EXPECT_FALSE(find("One  Two", x, y));
    EXPECT_FALSE(find("one Two", x, y));
    // Two halves in different colours are not one text.
    draw(40, 100, "Ab", 0, 13);
    draw(56, 100, "c", 15, 13);
    EXPECT_FALSE(find("Abc", x, y));
    EXPECT_TRUE(find("Ab", x, y));
}

// A quoted text can spell a control character, even a line end (an overlong UTF-8 sequence):
// the refusal shows it escaped and stays one line.
TEST(RobotScript, ARefusalShowsControlCharactersEscaped) {
    const struct {
        const char* line;
        const char* shows;
    } cases[] = {
        {"\"\xC0\x8A\" 1", "unknown command \\x0A"},
        {"\"go\x01\"", "unknown command go\\x01"},
        {"type \"a\xC0\x80"
         "b\"",
         "a character no key types: \\x00"},
    };
    for (const auto& k : cases) {
        std::string message;
        EXPECT_FALSE(robotParse(std::string(k.line) + "\n", "s.txt", message)) << k.line;
        EXPECT_NE(message.find(k.shows), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(message.find('\x01'), std::string::npos) << message;
    }
}

} // namespace
