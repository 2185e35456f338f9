// The INI reader and writer over text in the buffer: every key in and out of range, where a
// bad statement stops the load, the command-line overrides, the text keys' empty values, and
// the writer that keeps everything it does not own.
#include "config_test_util.h"

using namespace configtest;

namespace {

struct Ini : ::testing::Test {
    void SetUp() override {
        useTestBlock();
        restoreStartState();
    }
};

int radioIndex(DialogElement& group, RadioButton* items) {
    return group.selectedRadioButton ? int(group.selectedRadioButton - items) : -1;
}

// A key with numbers in a range, and how to see the value the reader applied.
struct RangeKey {
    int key;
    int lowest, highest;
    std::function<int()> applied;
    bool textIsZero; // radio keys take a text as 0
};

std::vector<RangeKey> rangeKeys() {
    std::vector<RangeKey> keys = {
        {1, 0, 1, [] { return radioIndex(LayoutGroup, LayoutButtons); }, true},
        {11, 0, 5, [] { return radioIndex(TargetFormatGroup, TargetFormatButtons); }, true},
        {41, 0, 4, [] { return radioIndex(BrowserSortGroup, BrowserSortButtons); }, true},
        {43, 0, 1, [] { return radioIndex(BrowserDirectionGroup, BrowserDirectionButtons); }, true},
        {73, 1, 5, [] { return radioIndex(FormatFormatGroup, FormatFormatButtons) + 1; }, true},
        {75, 0, 1, [] { return radioIndex(FormatLayoutGroup, FormatLayoutButtons); }, true},
        {77, 0, 3, [] { return radioIndex(FormatModeGroup, FormatModeButtons); }, true},
        {2, 0, 2, [] { return int(SourceDrive); }, true},
        {12, 0, 2, [] { return int(TargetDrive); }, true},
        {71, 0, 1, [] { return int(FormatDrive); }, true},
        {84, 55, 59, [] { return PostFormatSlot + 54; }, false},
        {111, 55, 59, [] { return PostCopySlot + 54; }, false},
    };
    for (int n = 1; n <= 11; n++)
        keys.push_back({20 + n, 0, 1, [n] { return int(OptionBoxes[n - 1].checked); }, false});
    for (int n = 1; n <= 8; n++)
        keys.push_back(
            {85 + n, 0, 1, [n] { return int(FormatOptionBoxes[n - 1].checked); }, false});
    return keys;
}

TEST_F(Ini, EveryNumberKeyInRange) {
    for (const RangeKey& k : rangeKeys()) {
        for (int v = k.lowest; v <= k.highest; v++) {
            restoreStartState();
            std::string text = std::to_string(k.key) + "=" + std::to_string(v) + "\r\n";
            EXPECT_EQ(readText(text, readIniStatement), ConfigOk) << text;
            EXPECT_EQ(k.applied(), v) << text;
        }
    }
}

TEST_F(Ini, EveryNumberKeyOutOfRangeStopsTheLoadThere) {
    for (const RangeKey& k : rangeKeys()) {
        std::vector<std::string> bad = {std::to_string(k.lowest - 1), std::to_string(k.highest + 1),
                                        "-1", "$100"};
        if (!k.textIsZero || k.lowest > 0) bad.push_back("yes");
        for (const std::string& v : bad) {
            restoreStartState();
            // 131 before and 141 after: the first is applied, the second never read
            std::string text = "131=1\r\n" + std::to_string(k.key) + "=" + v + "\r\n141=1\r\n";
            EXPECT_EQ(readText(text, readIniStatement), ConfigCorrupt) << text;
            EXPECT_EQ(DiskSpeed, 4) << text;
            EXPECT_EQ(PaletteOption, 0) << text;
        }
    }
}

TEST_F(Ini, RadioKeysTakeATextAsZero) {
    EXPECT_EQ(readText("11=abc\r\n", readIniStatement), ConfigOk);
    EXPECT_EQ(TargetFormatGroup.selectedRadioButton, &TargetFormatButtons[0]); // as the source
    EXPECT_EQ(readText("73=abc\r\n", readIniStatement), ConfigCorrupt);
}

TEST_F(Ini, MissingEqualsSignAndStrayWords) {
    EXPECT_EQ(readText("2\r\n1\r\n", readIniStatement), ConfigCorrupt);
    EXPECT_EQ(readText("2=1\r\n12\r\n", readIniStatement), ConfigCorrupt);
    EXPECT_EQ(SourceDrive, 1);
    // a statement whose key is no number is passed over word by word
    EXPECT_EQ(readText("[floppy]\r\nname=x\r\n12=2\r\n999=whatever\r\n", readIniStatement),
              ConfigOk);
    EXPECT_EQ(TargetDrive, 2);
}

// --- text keys -------------------------------------------------------------------------------

enum EmptyMeans { Emptied, Kept, Corrupt };

struct TextKey {
    int key;
    uint8_t* text;
    int longest;
    EmptyMeans empty;
};

std::vector<TextKey> textKeys() {
    std::vector<TextKey> keys = {
        {3, SourceNameField.text, 150, Kept},     {13, TargetNameField.text, 150, Kept},
        {45, BrowserFilterField.text, 150, Kept}, {50, BrowserPath, 79, Kept},
        {80, FormatLabelField.text, 22, Kept},    {82, FormatSerialField.text, 10, Corrupt},
        {101, DescriptionTemplate, 80, Kept},
    };
    for (int n = 1; n <= 5; n++)
        keys.push_back({54 + n, CommandSlots[n - 1], 79, Emptied});
    return keys;
}

TEST_F(Ini, TextKeysStoreTheirTextCutToTheirField) {
    for (const TextKey& k : textKeys()) {
        std::string key = std::to_string(k.key);
        restoreStartState();
        EXPECT_EQ(readText(key + "=A B;c\r\n", readIniStatement), ConfigOk) << key;
        EXPECT_EQ(ls(k.text), "A B") << key;
        std::string longText(300, 'x');
        EXPECT_EQ(readText(key + "=" + longText + "\r\n2=1", readIniStatement), ConfigOk);
        EXPECT_EQ(ls(k.text), std::string(k.longest, 'x')) << key;
        // digits on the statement's own line are a text made of digits
        EXPECT_EQ(readText(key + "=2024\r\n", readIniStatement), ConfigOk) << key;
        EXPECT_EQ(ls(k.text), "2024") << key;
    }
}

// Cut to its field inside the text, a text keeps no blank at its end, so that the saved file
// reads as it was saved (found by fuzzing the save).
TEST_F(Ini, ATextCutToItsFieldEndsWithoutBlanksAndSavesAsItReads) {
    for (const TextKey& k : textKeys()) {
        if (k.text == BrowserPath) continue; // a path keeps its backslash (a test of its own)
        std::string key = std::to_string(k.key);
        restoreStartState();
        std::string text = key + "=" + std::string(k.longest - 1, 'x') + "  tail\r\n";
        ASSERT_EQ(readText(text, readIniStatement), ConfigOk) << key;
        EXPECT_EQ(ls(k.text), std::string(k.longest - 1, 'x')) << key;
        // the writer's own cut at 79 characters drops a blank there too
        std::string written = std::string(size_t(std::min(k.longest - 1, 78)), 'x');
        if (k.longest > 79) setLs(k.text, written + " y");
        std::string saved = rewriteText(text, writeIniStatement);
        ASSERT_EQ(readText(saved, readIniStatement), ConfigOk) << key;
        EXPECT_EQ(ls(k.text), written) << key;
        EXPECT_EQ(rewriteText(saved, writeIniStatement), saved) << key;
    }
}

TEST_F(Ini, TextKeysWithAnEmptyValueFollowedByTheNextKey) {
    for (const TextKey& k : textKeys()) {
        // a word on a later line is no value either (a save would give it to the key)
        for (const char* after :
             {"\r\n12=1\r\n", " ; nothing here\r\n12=1\r\n", "", "\r\nstray words\r\n12=1\r\n"}) {
            restoreStartState();
            setLs(k.text, "old");
            std::string text = std::to_string(k.key) + "=" + after;
            uint8_t status = readText(text, readIniStatement);
            if (k.empty == Corrupt) {
                EXPECT_EQ(status, ConfigCorrupt) << text;
                continue;
            }
            EXPECT_EQ(status, ConfigOk) << text;
            EXPECT_EQ(ls(k.text), k.empty == Emptied ? "" : "old") << text;
            if (*after) {
                EXPECT_EQ(TargetDrive, 1) << text << ": the next key was lost";
            }
        }
    }
}

TEST_F(Ini, CommandEntryEmptiedAndTheNextOneSet) {
    setLs(CommandSlots[0], "OLD");
    EXPECT_EQ(readText("55=\r\n56=DIR %d\r\n", readIniStatement), ConfigOk);
    EXPECT_EQ(ls(CommandSlots[0]), "");
    EXPECT_EQ(ls(CommandSlots[1]), "DIR %d");
}

// --- sound and speed against the command line ------------------------------------------------

TEST_F(Ini, SoundKeyUnlessTheCommandLineForcedIt) {
    struct Case {
        uint8_t before, value, after, written; // written after the start-up mapping
    } cases[] = {{0, 1, 1, 1}, {0, 0, 0, 0}, {2, 1, 2, 0}, {3, 0, 3, 1}};
    for (const Case& c : cases) {
        restoreStartState();
        SoundOn = c.before;
        EXPECT_EQ(readText("121=" + std::to_string(c.value), readIniStatement), ConfigOk);
        EXPECT_EQ(SoundOn, c.after);
        if (SoundOn >= 2) SoundOn = uint8_t(SoundOn - 2); // what start-up does next
        EXPECT_EQ(rewriteText("121=9", writeIniStatement), "121=" + std::to_string(c.written));
    }
}

TEST_F(Ini, SpeedKeyUnlessTheCommandLineSetTheSpeed) {
    struct Case {
        uint8_t before, value, after;
    } cases[] = {
        {3, 0, 3}, {3, 1, 4}, {3, 2, 2}, {3, 7, 3}, // no switch
        {2, 1, 2}, {4, 2, 4}, {5, 1, 5}, {5, 2, 5}, // /+, /-, /0
    };
    for (const Case& c : cases) {
        DiskSpeed = c.before;
        EXPECT_EQ(readText("131=" + std::to_string(c.value), readIniStatement), ConfigOk);
        EXPECT_EQ(DiskSpeed, c.after) << int(c.before) << " " << int(c.value);
    }
    struct Written {
        uint8_t speed;
        const char* text;
    } written[] = {{3, "131=0"}, {4, "131=1"}, {2, "131=2"}, {1, "131=2"}, {6, "131=3"}};
    for (const Written& w : written) {
        DiskSpeed = w.speed;
        EXPECT_EQ(rewriteText("131=0", writeIniStatement), w.text);
    }
}

TEST_F(Ini, PaletteKeyTakesAnyNumber) {
    EXPECT_EQ(readText("141=$FFFF", readIniStatement), ConfigOk);
    EXPECT_EQ(PaletteOption, 0xFFFF);
    EXPECT_EQ(rewriteText("141=0", writeIniStatement), "141=65535");
}

// --- the writer ------------------------------------------------------------------------------

TEST_F(Ini, BrowserPathWithOneTrailingBackslashBothWays) {
    EXPECT_EQ(readText("50=A:\\IMAGES\\\r\n", readIniStatement), ConfigOk);
    EXPECT_EQ(ls(BrowserPath), "A:\\IMAGES\\"); // the browser drops it when it takes the path
    for (const char* path : {"A:\\IMAGES", "A:\\IMAGES\\", "A:\\IMAGES\\\\"}) {
        setLs(BrowserPath, path);
        EXPECT_EQ(rewriteText("50=x\r\n", writeIniStatement), "50=A:\\IMAGES\\\r\n") << path;
    }
    setLs(BrowserPath, "C:");
    EXPECT_EQ(rewriteText("50=\r\n", writeIniStatement), "50=C:\\\r\n");
}

TEST_F(Ini, WriterCutsTextsTo79AndAtWhatWouldEndThem) {
    setLs(BrowserFilterField.text, std::string(100, 'f'));
    EXPECT_EQ(rewriteText("45=*.IMG\r\n", writeIniStatement),
              "45=" + std::string(79, 'f') + "\r\n");
    TargetDrive = 0;
    setLs(CommandSlots[2], "SET A=1");
    setLs(CommandSlots[3], "ECHO a;b");
    EXPECT_EQ(rewriteText("57=x\r\n58=y\r\n12=0", writeIniStatement),
              "57=SET A\r\n58=ECHO a\r\n12=0");
}

TEST_F(Ini, NoPostFormatCommandIsWrittenAs54AndThenRefused) {
    PostFormatSlot = 0;
    std::string text = rewriteText("84=55\r\n", writeIniStatement);
    EXPECT_EQ(text, "84=54\r\n");
    EXPECT_EQ(readText(text, readIniStatement), ConfigCorrupt);
}

TEST_F(Ini, WriterKeepsUnknownKeysCommentsAndOrder) {
    const std::string before = "; settings\r\n"
                               "999=keep me   ; not ours\r\n"
                               "[section]\r\n"
                               "12=0          ; target\r\n"
                               "\r\n"
                               "1000=$10\r\n"
                               "21=0\r\n";
    TargetDrive = 2;
    OptionBoxes[0].checked = 1;
    EXPECT_EQ(rewriteText(before, writeIniStatement), "; settings\r\n"
                                                      "999=keep me   ; not ours\r\n"
                                                      "[section]\r\n"
                                                      "12=2          ; target\r\n"
                                                      "\r\n"
                                                      "1000=$10\r\n"
                                                      "21=1\r\n");
    EXPECT_EQ(ConfigStatus, ConfigOk);
    EXPECT_EQ(rewriteText("12\r\n0\r\n", writeIniStatement), "12\r\n0\r\n");
    EXPECT_EQ(ConfigStatus, ConfigCorrupt);
}

// Every setting away from the shipped file's values, written into the shipped file and read
// back from it.
TEST_F(Ini, SaveAndReloadReproducesEverySetting) {
    LayoutGroup.selectedRadioButton = &LayoutButtons[1];
    SourceDrive = 2;
    setLs(SourceNameField.text, "D:\\IN\\SRC??.IMG/5");
    TargetFormatGroup.selectedRadioButton = &TargetFormatButtons[4];
    TargetDrive = 0;
    setLs(TargetNameField.text, "");
    for (int i = 0; i < 11; i++)
        OptionBoxes[i].checked = uint8_t(i % 2);
    BrowserSortGroup.selectedRadioButton = &BrowserSortButtons[3];
    BrowserDirectionGroup.selectedRadioButton = &BrowserDirectionButtons[1];
    setLs(BrowserFilterField.text, "*.IMD");
    setLs(BrowserPath, "D:\\ARCHIVE");
    for (int i = 0; i < 5; i++)
        setLs(CommandSlots[i], i == 3 ? "" : "CMD" + std::to_string(i) + " %f");
    FormatDrive = 0;
    FormatFormatGroup.selectedRadioButton = &FormatFormatButtons[4];
    FormatLayoutGroup.selectedRadioButton = &FormatLayoutButtons[1];
    FormatModeGroup.selectedRadioButton = &FormatModeButtons[2];
    setLs(FormatLabelField.text, "2024");
    setLs(FormatSerialField.text, "12345678");
    PostFormatSlot = 3;
    for (int i = 0; i < 8; i++)
        FormatOptionBoxes[i].checked = uint8_t((i + 1) % 2);
    setLs(DescriptionTemplate, "");
    PostCopySlot = 5;
    SoundOn = 0;
    DiskSpeed = 4;
    PaletteOption = 1;

    std::vector<std::pair<void*, std::vector<uint8_t>>> wanted;
    auto note = [&](void* p, size_t n) {
        wanted.push_back({p, std::vector<uint8_t>((uint8_t*)p, (uint8_t*)p + n)});
    };
    for (DialogElement* e :
         {&LayoutGroup, &TargetFormatGroup, &BrowserSortGroup, &BrowserDirectionGroup,
          &FormatFormatGroup, &FormatLayoutGroup, &FormatModeGroup})
        note(&e->selectedRadioButton, sizeof e->selectedRadioButton);
    for (uint8_t* v : {&SourceDrive, &TargetDrive, &FormatDrive, &PostFormatSlot, &PostCopySlot,
                       &SoundOn, &DiskSpeed})
        note(v, 1);
    for (CheckBox& b : OptionBoxes)
        note(&b.checked, 1);
    for (CheckBox& b : FormatOptionBoxes)
        note(&b.checked, 1);
    for (uint8_t* t :
         {SourceNameField.text, TargetNameField.text, BrowserFilterField.text,
          FormatLabelField.text, FormatSerialField.text, DescriptionTemplate, CommandSlots[0],
          CommandSlots[1], CommandSlots[2], CommandSlots[3], CommandSlots[4]})
        note(t, t[0] + 1u);
    note(&PaletteOption, 2);

    std::string saved = rewriteText(shippedFile("FLOXBERG.INI"), writeIniStatement);
    ASSERT_EQ(ConfigStatus, ConfigOk);
    restoreStartState();
    ASSERT_EQ(readText(saved, readIniStatement), ConfigOk);
    for (auto& [p, bytes] : wanted)
        EXPECT_EQ(memcmp(p, bytes.data(), bytes.size()), 0)
            << "setting at offset " << (uint8_t*)p - (uint8_t*)&SourceDrive;
    EXPECT_EQ(ls(BrowserPath), "D:\\ARCHIVE\\");
}

} // namespace
