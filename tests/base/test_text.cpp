// The length-prefixed text helpers: what fits goes in, what does not is cut at the maximum, and
// nothing is written beyond it.
#include "base/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string str(const uint8_t* t) {
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// A 12-byte buffer holding "ab" with guard bytes behind its maximum.
struct Buffer {
    uint8_t b[12];
    Buffer() {
        memset(b, 0xEE, sizeof b);
        b[0] = 2;
        b[1] = 'a';
        b[2] = 'b';
    }
    bool guardsWhole(int maximum) const {
        for (int i = maximum + 1; i < int(sizeof b); i++)
            if (b[i] != 0xEE) return false;
        return true;
    }
};

TEST(Text, AppendsTextsAndNumbersUpToTheMaximum) {
    const uint8_t prefixed[] = {3, 'x', 'y', 'z'};
    struct Case {
        const char* what;
        int maximum;
        void (*append)(uint8_t*, int);
        const char* expected;
    };
    static const uint8_t* Prefixed = prefixed;
    const Case cases[] = {
        {"a C string", 8, [](uint8_t* b, int m) { appendText(b, "cde", m); }, "abcde"},
        {"a C string cut", 4, [](uint8_t* b, int m) { appendText(b, "cde", m); }, "abcd"},
        {"a prefixed text", 8, [](uint8_t* b, int m) { appendText(b, Prefixed, m); }, "abxyz"},
        {"a prefixed text cut", 3, [](uint8_t* b, int m) { appendText(b, Prefixed, m); }, "abx"},
        {"nothing into a full text", 2, [](uint8_t* b, int m) { appendText(b, "c", m); }, "ab"},
        {"zero", 8, [](uint8_t* b, int m) { appendNumber(b, 0, m); }, "ab0"},
        {"the largest number", 11, [](uint8_t* b, int m) { appendNumber(b, 4294967295u, m); },
         "ab429496729"},
        {"a number cut after its leading digits", 5,
         [](uint8_t* b, int m) { appendNumber(b, 12345, m); }, "ab123"},
    };
    for (const Case& c : cases) {
        Buffer buffer;
        c.append(buffer.b, c.maximum);
        EXPECT_EQ(str(buffer.b), c.expected) << c.what;
        EXPECT_TRUE(buffer.guardsWhole(c.maximum)) << c.what;
    }
}

TEST(Text, CopyCutTakesAtMostTheMaximumAndMayCopyOntoItself) {
    const uint8_t from[] = {5, 'h', 'e', 'l', 'l', 'o'};
    Buffer whole, cut;
    copyCut(whole.b, from, 10);
    copyCut(cut.b, from, 3);
    EXPECT_EQ(str(whole.b), "hello");
    EXPECT_EQ(str(cut.b), "hel");
    EXPECT_TRUE(cut.guardsWhole(3));
    copyCut(whole.b, whole.b, 2);
    EXPECT_EQ(str(whole.b), "he");
}

TEST(Text, UpperCaseChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(upperCase('a'), 'A');
    EXPECT_EQ(upperCase('z'), 'Z');
    for (int c : {int('A'), int('Z'), int('0'), int('`'), int('{'), int('@'), 0x84, 0xE1, 0})
        EXPECT_EQ(upperCase(uint8_t(c)), uint8_t(c)) << c;
}

} // namespace
