// The command after each copy: which slot runs, its placeholders, its upper case, and what the
// command processor is handed.
#include "frame_fixture.h"

namespace frame {
namespace {

void setText(uint8_t* to, const std::string& text) {
    to[0] = uint8_t(text.size());
    memcpy(to + 1, text.data(), text.size());
}

TEST(PostCopyCommand, TheSlotsLineWithItsPlaceholdersInUpperCase) {
    struct Case {
        const char* what;
        bool option;
        uint8_t slot;
        const char* line;
        uint8_t targetDrive;
        const char* imageName;
        const char* expected; // nullptr: nothing runs
    };
    const Case cases[] = {
        {"the image file, all upper case", true, 1, "ARCHIVE -m D:\\BACKUP %f", 2,
         "c:\\img\\disk1.img", "ARCHIVE -M D:\\BACKUP C:\\IMG\\DISK1.IMG"},
        {"%d for drive B:", true, 2, "CHECK %d", 1, "", "CHECK B:"},
        {"%d for the image file", true, 2, "CHECK %d", 2, "C:\\X.IMG", "CHECK C:"},
        {"%D is no placeholder", true, 3, "KEEP %D", 0, "", "KEEP %D"},
        {"only the first %d", true, 3, "TWO %d %d", 0, "", "TWO A: %D"},
        {"a typed %w becomes the wait", true, 4, "show %w", 0, "", "SHOW %W"},
        {"%f with no image written yet", true, 5, "LIST %f.", 1, "", "LIST ."},
        {"slot 0 runs nothing", true, 0, "CHECK %d", 1, "", nullptr},
        {"option 7 off runs nothing", false, 1, "CHECK %d", 1, "", nullptr},
        {"an empty slot runs nothing", true, 1, "", 1, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPostCopyCommand = c.option;
        PostCopySlot = c.slot;
        for (auto& s : CommandSlots)
            s[0] = 0;
        if (c.slot) setText(CommandSlots[c.slot - 1], c.line);
        TargetDrive = c.targetDrive;
        setText(TargetImageName, c.imageName);
        uint8_t command[81];
        bool runs = postCopyCommandLine(command);
        EXPECT_EQ(runs, c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(text(command), c.expected);
        }
    }
}

TEST(PostCopyCommand, ALongLineGrowsNoFurtherThanEightyCharacters) {
    RunPostCopyCommand = true;
    PostCopySlot = 1;
    setText(CommandSlots[0], "RUN %f " + std::string(70, 'x'));
    setText(TargetImageName, "C:\\A\\LONG\\PATH\\NAME.IMG");
    uint8_t command[81];
    ASSERT_TRUE(postCopyCommandLine(command));
    EXPECT_EQ(command[0], 80);
    EXPECT_EQ(text(command).substr(0, 29), "RUN C:\\A\\LONG\\PATH\\NAME.IMG X");
}

// Through the command processor: ECHO shows what it was handed.
void longCommandEntry() {
    initChildRunner();
    parseCommandLine();
    fdcSaveVector();
    initialiseProgram(0);
    probeDriveTypes();
    prepareDriveList();
    RunPostCopyCommand = true;
    PostCopySlot = 2;
    std::string line = "ECHO " + std::string(71, 'a') + "XYZ"; // 79 characters
    setText(CommandSlots[1], line);
    runPostCopyCommand();
    note(ChildResult);
    pcTerminate(0);
}

TEST(PostCopyCommand, TheCommandProcessorGetsSlashCAndTheLineCutTo79Characters) {
    RunSetup run;
    run.script = "";
    run.entry = longCommandEntry;
    Observation o = runProgram(run);
    ASSERT_EQ(o.valueCount, 1) << o.failure;
    EXPECT_EQ(o.values[0], 0);
    // "/C " takes three of the 79: the echo loses the line's last three characters
    std::string output = o.output;
    EXPECT_NE(output.find(std::string(71, 'A') + "\r\n"), std::string::npos) << output;
    EXPECT_EQ(output.find(std::string(72, 'A')), std::string::npos) << output;
    EXPECT_EQ(output.find("XYZ"), std::string::npos) << output;
}

} // namespace
} // namespace frame
