// The LNG reader and writer over text in the buffer: where every key's text goes, the slots of
// the pool and their lengths, empty and numeric values, repeated keys and a full pool.
#include "config_test_util.h"

using namespace configtest;

namespace {

struct Lng : ::testing::Test {
    void SetUp() override {
        useTestBlock();
        restoreStartState();
    }
};

// The keys as the language file defines them, and where each key's text must show.
struct KeyRange {
    int first, last, maxLength;
    std::function<Caption(int)> shown; // item i of the range
};

template <typename T> std::function<Caption(int)> captions(T* items) {
    return [items](int i) { return items[i].caption; };
}

std::function<Caption(int)> messages(int first) {
    return [first](int i) { return messageText(first + i); };
}

std::vector<KeyRange> keyRanges() {
    return {
        {1, 1, 26, messages(1)},
        {10, 10, 8, messages(3)},
        {12, 13, 15, captions(LayoutButtons)},
        {20, 20, 8, messages(4)},
        {22, 24, 15, captions(SourceDriveButtons)},
        {31, 31, 26, messages(2)},
        {40, 40, 8, messages(5)},
        {42, 47, 15, captions(TargetFormatButtons)},
        {43, 47, 15, captions(FormatFormatButtons)},
        {50, 50, 8, messages(6)},
        {52, 54, 15, captions(TargetDriveButtons)},
        {52, 53, 15, captions(FormatDriveButtons)},
        {61, 66, 14, captions(MainMenuButtons)},
        {81, 91, 17, captions(OptionBoxes)},
        {101, 101, 26, messages(57)},
        {110, 110, 24, messages(51)},
        {111, 111, 24, messages(52)},
        {120, 120, 8, messages(55)},
        {122, 123, 15, captions(FormatLayoutButtons)},
        {130, 130, 8, messages(56)},
        {132, 135, 15, captions(FormatModeButtons)},
        {140, 141, 14, captions(FormatButtons)},
        {143, 143, 8, messages(53)},
        {145, 145, 8, messages(54)},
        {150, 157, 17, captions(FormatOptionBoxes)},
        {171, 173, 8, messages(10)},
        {180, 180, 10, messages(9)},
        {190, 190, 12, messages(8)},
        {200, 204, 8, captions(BrowserCommandButtons)},
        {210, 210, 12, messages(7)},
        {212, 216, 8, captions(BrowserSortButtons)},
        {220, 221, 8, captions(BrowserDirectionButtons)},
        {230, 233, 8, captions(BrowserActionButtons)},
        {251, 254, 8, messages(17)},
        {255, 256, 8, messages(58)},
        {260, 260, 38, messages(60)},
        {261, 262, 34, messages(61)},
        {270, 270, 38, messages(63)},
        {271, 271, 34, messages(64)},
        {272, 272, 16, messages(65)},
        {280, 280, 12, messages(75)},
        {301, 301, 8, messages(14)},
        {302, 302, 8, messages(13)},
        {303, 303, 8, messages(15)},
        {310, 316, 38, messages(21)},
        {317, 320, 38, messages(71)},
        {341, 351, 38, messages(39)},
        {360, 370, 38, messages(28)},
        {371, 375, 38, messages(66)},
    };
}

// A text of its own for every key, longer than any maximum.
std::string longText(int key) {
    std::string text = "K";
    text += std::to_string(key);
    text += " ";
    text += std::string(40, char('a' + key % 26));
    return text;
}

TEST_F(Lng, EveryKeyReachesItsMessageOrCaptionsCutToItsMaximum) {
    std::string text = "; every key\r\n";
    unsigned slots = 0;
    for (const KeyRange& r : keyRanges())
        for (int k = r.first; k <= r.last; k++)
            if (text.find(std::string("\n").append(std::to_string(k)).append("=")) ==
                std::string::npos) {
                text += std::to_string(k) + "=" + longText(k) + "\r\n";
                slots += r.maxLength + 1;
            }
    ASSERT_EQ(readText(text, readLngStatement), ConfigOk);
    for (const KeyRange& r : keyRanges())
        for (int k = r.first; k <= r.last; k++)
            EXPECT_EQ(ls(r.shown(k - r.first)), longText(k).substr(0, r.maxLength)) << "key " << k;
    EXPECT_EQ(TextPoolNext, slots); // one slot per key
    EXPECT_EQ(slots, 2969u);
    // the two messages without a key stay empty
    EXPECT_EQ(messageText(16)[0], 0);
    EXPECT_EQ(messageText(50)[0], 0);
}

// Cut to its slot inside the text, a text keeps no blank at its end: a read of the saved file
// would drop it, and the file would read as other texts (found by fuzzing the save).
TEST_F(Lng, ATextCutToItsSlotEndsWithoutBlanksAndSavesAsItReads) {
    std::string text = "372=" + std::string(36, 'x') + " \t tail\r\n";
    ASSERT_EQ(readText(text, readLngStatement), ConfigOk);
    EXPECT_EQ(ls(messageText(67)), std::string(36, 'x'));
    std::string saved = rewriteText(text, writeLngStatement);
    clearLngTexts();
    ASSERT_EQ(readText(saved, readLngStatement), ConfigOk);
    EXPECT_EQ(ls(messageText(67)), std::string(36, 'x'));
    EXPECT_EQ(rewriteText(saved, writeLngStatement), saved);
    // cut to digits, it would read again as a number, which is the empty text: it is that now
    ASSERT_EQ(readText("20=0       L\r\n", readLngStatement), ConfigOk);
    EXPECT_EQ(ls(messageText(4)), "");
}

TEST_F(Lng, KeysOutsideTheTableAndMissingEqualsSigns) {
    for (const char* text :
         {"1=a\r\n2=b\r\n10=c", "1=a\r\n376=b", "1=a\r\n0=b", "1\r\na\r\n", "1=a\r\n-1=b"}) {
        EXPECT_EQ(readText(text, readLngStatement), ConfigCorrupt) << text;
        EXPECT_EQ(ls(messageText(1)), "a") << text; // what came before stays
    }
    // words that are no keys are passed over
    EXPECT_EQ(readText("[texts]\r\n1=Source\r\n", readLngStatement), ConfigOk);
    EXPECT_EQ(ls(messageText(1)), "Source");
}

TEST_F(Lng, EmptyAndNumericValuesAreEmptyTextsAndTheNextKeyIsStillRead) {
    // a word on a later line is no value either (a save would give it to the key)
    for (const char* text :
         {"1=\r\n10=Layout\r\n", "1=123\r\n10=Layout\r\n", "1=  ; nothing\r\n10=Layout\r\n",
          "1=$1F\r\n10=Layout", "1=\r\nstray\r\n10=Layout\r\n"}) {
        restoreStartState();
        EXPECT_EQ(readText(text, readLngStatement), ConfigOk) << text;
        EXPECT_EQ(ls(messageText(1)), "") << text;
        EXPECT_EQ(ls(messageText(3)), "Layout") << text;
    }
    EXPECT_EQ(readText("10=Layout\r\n1=", readLngStatement), ConfigOk);
    EXPECT_EQ(ls(messageText(1)), "");
}

TEST_F(Lng, ARepeatedKeyTakesANewSlotAndTheLastWins) {
    ASSERT_EQ(readText("1=First\r\n1=Second\r\n", readLngStatement), ConfigOk);
    EXPECT_EQ(ls(messageText(1)), "Second");
    EXPECT_EQ(TextPoolNext, 2 * 27);
    EXPECT_EQ(ls(pcMemory(TextPool, 0)), "First"); // the first slot is left as it was
    EXPECT_EQ(messageText(1), pcMemory(TextPool, 27));
}

TEST_F(Lng, AFullPoolEndsTheLoad) {
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "360=text " + std::to_string(i) + "\r\n";
    EXPECT_EQ(readText(text + "1=after", readLngStatement), ConfigCorrupt);
    EXPECT_LE(TextPoolNext, TextPoolBytes);
    EXPECT_EQ(TextPoolNext, (TextPoolBytes / 39) * 39);
    EXPECT_EQ(ls(messageText(28)), "text " + std::to_string(TextPoolBytes / 39 - 1));
    EXPECT_EQ(ls(messageText(1)), "");
    // the next load starts the pool afresh
    EXPECT_EQ(readText("1=x", readLngStatement), ConfigOk);
    EXPECT_EQ(TextPoolNext, 27);
}

TEST_F(Lng, BuiltInMessagesBeforeTheFirstFile) {
    setBuiltInMessages();
    EXPECT_EQ(ls(messageText(66)), "INI-File not found.");
    EXPECT_EQ(ls(messageText(67)), "LNG-File not found.");
    EXPECT_EQ(ls(messageText(68)), "INI-File corrupt.");
    EXPECT_EQ(ls(messageText(69)), "LNG-File corrupt.");
    EXPECT_EQ(messageText(0)[0], 0);
    EXPECT_EQ(messageText(76)[0], 0);
}

TEST_F(Lng, WriterPutsTheCurrentTextsIntoTheLayout) {
    const std::string file = "; captions\r\n"
                             "202=List    ; third command button\r\n"
                             "43=2.88 MB\r\n"
                             "1=Source\r\n";
    ASSERT_EQ(readText(file, readLngStatement), ConfigOk);
    // the command assignment dialog writes a new caption into the key's slot
    uint8_t* slot = const_cast<uint8_t*>(BrowserCommandButtons[2].caption);
    setLs(slot, "VIEW");
    EXPECT_EQ(rewriteText(file, writeLngStatement), "; captions\r\n"
                                                    "202=VIEW    ; third command button\r\n"
                                                    "43=2.88 MB\r\n"
                                                    "1=Source\r\n");
    setLs(slot, "A=B;C");
    EXPECT_EQ(rewriteText("202=x", writeLngStatement), "202=A");
    EXPECT_EQ(rewriteText("999=x", writeLngStatement), "999=x");
    EXPECT_EQ(ConfigStatus, ConfigCorrupt);
}

} // namespace
