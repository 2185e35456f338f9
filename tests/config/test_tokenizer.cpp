// The tokenizer over text placed straight into the buffer: token kinds and texts, comments,
// blanks, the end of the data, numbers, and the in-place value replacement of the writers.
#include "config_test_util.h"

using namespace configtest;

namespace {

struct Token {
    uint8_t kind;
    std::string text;
    int16_t number;
    bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Token& t) {
    return o << "{" << int(t.kind) << " '" << t.text << "' " << t.number << "}";
}

std::vector<Token> tokens(const std::string& text) {
    placeText(text);
    std::vector<Token> out;
    for (int guard = 0; TokenKind != TokenIsEnd && guard < 1000; guard++) {
        out.push_back({TokenKind, ls(TokenText), TokenNumber});
        nextToken();
    }
    return out;
}

Token num(int16_t v, const std::string& text) {
    return {TokenIsNumber, text, v};
}
Token txt(const std::string& text) {
    return {TokenIsText, text, 0};
}
const Token Eq = {TokenIsEquals, "", 0};

struct Tokenizer : ::testing::Test {
    void SetUp() override { useTestBlock(); }
};

TEST_F(Tokenizer, KeyEqualsValueWhateverTheBlanksAndComments) {
    const std::vector<Token> want = {num(21, "21"), Eq, num(1, "1")};
    for (const char* text : {"21=1", "21 = 1", "21\t=\t1\r\n", "  21=1 ; a comment\r\n",
                             "; header\r\n21 =1;comment\r\n", "\r\n\r\n21= 1\x1a"})
        EXPECT_EQ(tokens(text), want) << "text: " << text;
}

TEST_F(Tokenizer, TextValues) {
    struct Case {
        const char* text;
        std::vector<Token> want;
    } cases[] = {
        // an inner space stays, the blanks before a comment go
        {"3=C:\\MY DISK.IMG   ; name\r\n", {num(3, "3"), Eq, txt("C:\\MY DISK.IMG")}},
        // a semicolon ends the value; the rest of the line is a comment
        {"1=Copy;Paste\r\n2=x", {num(1, "1"), Eq, txt("Copy"), num(2, "2"), Eq, txt("x")}},
        // an equals sign ends a word too
        {"a=b=c", {txt("a"), Eq, txt("b"), Eq, txt("c")}},
        // a bare LF ends a word as CR does
        {"1=ab\n2=c", {num(1, "1"), Eq, txt("ab"), num(2, "2"), Eq, txt("c")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.text), c.want) << "text: " << c.text;
}

TEST_F(Tokenizer, EndOfData) {
    EXPECT_TRUE(tokens("").empty());
    EXPECT_EQ(ConfigStatus, ConfigOk);
    EXPECT_TRUE(tokens(" \r\n\t; only a comment").empty());
    // the last line without a line end still gives its whole final token
    EXPECT_EQ(tokens("1=abc\r\n2=last word"),
              (std::vector<Token>{num(1, "1"), Eq, txt("abc"), num(2, "2"), Eq, txt("last word")}));
    EXPECT_EQ(tokens("7"), (std::vector<Token>{num(7, "7")}));
    EXPECT_EQ(tokens("7="), (std::vector<Token>{num(7, "7"), Eq}));
}

TEST_F(Tokenizer, Numbers) {
    struct Case {
        const char* word;
        bool isNumber;
        int16_t value;
    } cases[] = {
        {"0", true, 0},          {"+12", true, 12},
        {"-12", true, -12},      {"$1F", true, 31},
        {"$ff", true, 255},      {"$FFFF", true, -1},
        {"-$10", true, -16},     {"65535", true, -1},
        {"32768", true, -32768}, {"1F", false, 0},
        {"ABC", false, 0},       {"$", false, 0},
        {"-", false, 0},         {"$G1", false, 0},
        {"12 34", false, 0},     {"1.5", false, 0},
        {"65536", false, 0},     {"99999999999", false, 0},
        {"$10000", false, 0},    {"00000000000012", true, 12},
    };
    for (const Case& c : cases) {
        std::string text = std::string("1=") + c.word;
        auto t = tokens(text);
        ASSERT_EQ(t.size(), 3u) << c.word;
        EXPECT_EQ(t[2].kind, c.isNumber ? TokenIsNumber : TokenIsText) << c.word;
        EXPECT_EQ(t[2].number, c.value) << c.word;
        EXPECT_EQ(t[2].text, c.word);
    }
}

TEST_F(Tokenizer, LongWordsKeep255Characters) {
    std::string word(400, 'x');
    auto t = tokens("1=" + word + "\r\n2=y");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[2].text, std::string(255, 'x'));
    EXPECT_EQ(t[3], num(2, "2"));
}

TEST_F(Tokenizer, NewLineFlagTellsAValueFromTheNextKey) {
    for (const char* text : {"1=abc\r\n2=\r\n3", "1=abc\n2=\n3"}) {
        placeText(text);
        std::vector<bool> flags;
        while (TokenKind != TokenIsEnd) {
            flags.push_back(TokenOnNewLine);
            nextToken();
        }
        EXPECT_EQ(flags, (std::vector<bool>{false, false, false, true, false, true})) << text;
    }
}

// The same statements with CR LF, bare LF or mixed line ends give the same tokens, and the same
// line-end flags: a number value followed by the next key on its own line stays two tokens.
TEST_F(Tokenizer, LineEndsOfEitherKindGiveTheSameTokens) {
    const std::string statements[] = {"; settings", "11=6", "3=C:\\MY DISK.IMG ; name",
                                      "12=", "40=last"};
    auto joined = [&](const char* crlfOrLf, bool alternate) {
        std::string text;
        for (size_t i = 0; i < std::size(statements); i++)
            text += statements[i] + (alternate && i % 2 ? "\r\n" : crlfOrLf);
        return text;
    };
    auto withFlags = [](const std::string& text) {
        placeText(text);
        std::vector<std::pair<Token, bool>> out;
        for (int guard = 0; TokenKind != TokenIsEnd && guard < 100; guard++) {
            out.push_back({{TokenKind, ls(TokenText), TokenNumber}, TokenOnNewLine});
            nextToken();
        }
        return out;
    };
    auto want = withFlags(joined("\r\n", false));
    ASSERT_EQ(want.size(), 11u);
    EXPECT_EQ(want[2].first, num(6, "6"));
    EXPECT_EQ(want[5].first, txt("C:\\MY DISK.IMG"));
    EXPECT_EQ(withFlags(joined("\n", false)), want);
    EXPECT_EQ(withFlags(joined("\n", true)), want);
}

// --- replaceValue ----------------------------------------------------------------------------

// Finds the statement of a key, replaces its value and returns the text.
std::string replaced(const std::string& text, int key, const std::string& value) {
    placeText(text);
    while (TokenKind != TokenIsEnd) {
        if (TokenKind == TokenIsNumber && TokenNumber == key) {
            nextToken();
            uint8_t s[256];
            setLs(s, value);
            replaceValue(s);
            return bufferText();
        }
        nextToken();
    }
    return "(key not found)";
}

TEST_F(Tokenizer, ReplaceValue) {
    struct Case {
        const char* text;
        int key;
        const char* value;
        const char* want;
    } cases[] = {
        {"1=12\r\n2=3\r\n", 1, "7", "1=7 \r\n2=3\r\n"},               // shorter: padded
        {"1=1\r\n2=3\r\n", 1, "456", "1=456\r\n2=3\r\n"},             // longer: the rest moves
        {"1=1\r\n2=3", 2, "45", "1=1\r\n2=45"},                       // at the very end: grows
        {"1=1\r\n2=", 2, "", "1=1\r\n2="},                            // empty stays empty
        {"1=0      ; comment\r\n", 1, "1", "1=1      ; comment\r\n"}, // padded up to it
        {"1=old text ; c\r\n", 1, "new", "1=new      ; c\r\n"},
        {"1=a; c\r\n", 1, "abc", "1=abc; c\r\n"}, // runs into the comment
        {"1= 5\r\n", 1, "6", "1=6 \r\n"},         // the field starts at the sign
        {"9=x\r\n1=\r\n2=y", 1, "cmd", "9=x\r\n1=cmd\r\n2=y"},
        // bare LF line ends: the field ends at the LF, which stays, and the rest is untouched
        {"1=12\n2=3\n", 1, "7", "1=7 \n2=3\n"},
        {"1=1\n2=3\n", 1, "456", "1=456\n2=3\n"},
        {"9=x\n1=\n2=y", 1, "cmd", "9=x\n1=cmd\n2=y"},
        {"1=old ; c\n2=3\n", 1, "a", "1=a   ; c\n2=3\n"},
        {"1=1\r\n2=34\n3=5\r\n", 2, "6", "1=1\r\n2=6 \n3=5\r\n"}, // mixed: each kept
        // an equals sign later on the line ends the value, as it ends the reader's word (which
        // runs over blanks up to it)
        {"1=ab 2=cd\r\n", 1, "x", "1=x   =cd\r\n"},
        {"1=old=2\r\n", 1, "new", "1=new=2\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaced(c.text, c.key, c.value), c.want) << "text: " << c.text;
}

TEST_F(Tokenizer, ReplaceValueLeavesTheNextTokenToRead) {
    placeText("1=12 ; c\r\n2=3");
    nextToken();
    uint8_t s[] = {1, '9'};
    replaceValue(s);
    nextToken();
    EXPECT_EQ(TokenKind, TokenIsNumber);
    EXPECT_EQ(TokenNumber, 2);
}

TEST_F(Tokenizer, GrowingPastThePageFailsInsteadOfWritingOverThePool) {
    // As many empty statements as fit in the read limit, each to take a long value.
    std::string text;
    while (text.size() + 5 < ConfigReadLimit)
        text += "1=\r\n";
    placeText(text);
    uint8_t pool[8];
    memcpy(pool, pcMemory(TextPool, 0), sizeof pool);
    uint8_t value[80];
    setLs(value, std::string(79, 'v'));
    int replaced = 0;
    while (TokenKind != TokenIsEnd && ConfigStatus == ConfigOk) {
        if (TokenKind == TokenIsEquals) {
            replaceValue(value);
            if (ConfigStatus == ConfigOk) replaced++;
        }
        nextToken();
    }
    EXPECT_EQ(ConfigStatus, ConfigCorrupt);
    EXPECT_GT(replaced, 100);
    EXPECT_LE(ConfigLength, (TextPool - TransferBuffer) * 16);
    EXPECT_EQ(memcmp(pool, pcMemory(TextPool, 0), sizeof pool), 0);
}

} // namespace
