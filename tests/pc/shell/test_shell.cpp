// The command processor: its internal commands and redirections against the virtual DOS, batch
// files, the line editor, and host programs run through the bridge with their arguments, their
// screen output, their keyboard and their exit codes.
#include "tests/pc/shell/shell_test_util.h"

#include <dirent.h>

using namespace shelltest;

namespace {

// --- internal commands and redirection --------------------------------------------------------

struct Case {
    const char* name;
    std::vector<std::string> lines;      // run one after the other, each as /C LINE
    std::vector<std::string> shown = {}; // in what the last line wrote
    std::vector<std::string> absent = {};
    // what DOS did on the host, checked in C:'s folder; empty when it is nothing to look at
    bool (*check)(const std::string& folder, std::string& why) = nullptr;
    int result = 0;
};

std::ostream& operator<<(std::ostream& o, const Case& c) {
    return o << c.name;
}

struct Commands : ShellMachine, ::testing::WithParamInterface<Case> {};

TEST_P(Commands, DoWhatDosSays) {
    const Case& c = GetParam();
    int code = 0;
    for (const std::string& line : c.lines)
        code = command(line);
    EXPECT_EQ(code, c.result) << Output;
    for (const std::string& s : c.shown)
        EXPECT_NE(Output.find(s), std::string::npos) << "want \"" << s << "\" in:\n" << Output;
    for (const std::string& s : c.absent)
        EXPECT_EQ(Output.find(s), std::string::npos) << "did not want \"" << s << "\" in:\n"
                                                     << Output;
    if (c.check) {
        std::string why;
        EXPECT_TRUE(c.check(folder, why)) << why;
    }
}

bool fileIs(const std::string& path, const std::string& want, std::string& why) {
    if (!hostExists(path)) {
        why = path + " is not there";
        return false;
    }
    std::string got = readHostFile(path);
    if (got != want) why = path + " holds \"" + got + "\", not \"" + want + "\"";
    return got == want;
}

bool gone(const std::string& path, std::string& why) {
    if (hostExists(path)) why = path + " is still there";
    return !hostExists(path);
}

const Case Cases[] = {
    {"DirListsTheDiskette",
     {"DIR A:"},
     {" Volume in drive A is FLOPPY\r\n", " Volume Serial Number is 1234-ABCD\r\n",
      " Directory of A:\\\r\n", "README   TXT             9 ", "DATA         <DIR>        ",
      "        2 file(s)              9 bytes\r\n", " bytes free\r\n"}},
    {"DirWide", {"DIR /W A:"}, {"README.TXT     [DATA]"}, {"<DIR>"}},
    {"DirOfAPattern", {"DIR *.TXT"}, {"ONE      TXT", " Directory of C:\\\r\n"}, {"SUB"}},
    // no extension given is any extension, wildcards or not; "*." asks for none
    {"DirOfANameWithoutExtension", {"DIR O*"}, {"ONE      TXT"}, {"File not found"}},
    {"DirOfNamesWithNoExtension", {"DIR *."}, {"SUB          <DIR>"}, {"ONE"}},
    {"DirOfAFolder",
     {"DIR SUB"},
     {" Directory of C:\\SUB\r\n", "IN       TXT", ".            <DIR>"}},
    {"DirFindsNothing", {"DIR NOPE.TXT"}, {"File not found"}},
    {"DirOfNoDrive", {"DIR Q:"}, {"Invalid drive"}, {"Volume"}},
    {"DirOfAnEmptyDrive", {"DIR B:"}, {"Not ready reading drive B"}, {"Directory of"}},
    {"DirWithABadSwitch", {"DIR /X"}, {"Invalid switch - /X"}},
    {"CdGoesIntoAFolder", {"CD SUB", "CD"}, {"C:\\SUB\r\n"}},
    {"CdBackUp", {"CD SUB", "CD..", "CD"}, {"C:\\\r\n"}, {"SUB"}},
    {"CdToNoFolder", {"CD NOPE"}, {"Invalid directory"}},
    {"CdOfAnotherDrive", {"CD A:\\DATA", "CD A:"}, {"A:\\DATA\r\n"}},
    {"DriveChange", {"A:", "CD"}, {"A:\\\r\n"}},
    {"DriveChangeToNoDrive", {"Q:"}, {"Invalid drive"}},
    {"CopyFromTheDiskette",
     {"COPY A:\\README.TXT C:\\"},
     {"        1 file(s) copied\r\n"},
     {},
     [](const std::string& f, std::string& why) {
         return fileIs(f + "/README.TXT", "read me\r\n", why);
     }},
    {"CopyWithWildcards",
     {"COPY *.TXT SUB"},
     {"C:\\ONE.TXT\r\n", "        1 file(s) copied\r\n"},
     {},
     [](const std::string& f, std::string& why) {
         return fileIs(f + "/sub/ONE.TXT", "hello world\r\n", why);
     }},
    {"CopyOfNoFile",
     {"COPY NOPE.TXT X.TXT"},
     {"File not found - NOPE.TXT\r\n", "        0 file(s) copied"}},
    {"CopyOntoTheDiskette",
     {"COPY ONE.TXT A:\\"},
     {"Access denied\r\n", "        0 file(s) copied"},
     {"1 file(s)"}},
    {"CopyOntoItself",
     {"COPY ONE.TXT C:\\ONE.TXT"},
     {"File cannot be copied onto itself", "0 file(s) copied"}},
    {"DelTakesAFile",
     {"DEL ONE.TXT"},
     {},
     {"File not found"},
     [](const std::string& f, std::string& why) { return gone(f + "/one.txt", why); }},
    {"DelOfNoFile", {"DEL NOPE.TXT"}, {"File not found"}},
    // an empty word ("") is no name: no target is here, no file to delete is none
    {"CopyToAnEmptyNameCopiesHere",
     {"COPY ONE.TXT \"\""},
     {"File cannot be copied onto itself", "0 file(s) copied"}},
    {"DelOfAnEmptyName", {"DEL \"\""}, {"Required parameter missing"}},
    {"EraseOnTheDiskette", {"ERASE A:\\README.TXT", "DIR A:"}, {"1 file(s)"}, {"README"}},
    {"RenGivesANewName",
     {"REN ONE.TXT TWO.TXT"},
     {},
     {"Duplicate"},
     [](const std::string& f, std::string& why) {
         return gone(f + "/one.txt", why) && fileIs(f + "/TWO.TXT", "hello world\r\n", why);
     }},
    {"RenOfNoFile", {"REN NOPE.TXT X.TXT"}, {"Duplicate file name or file not found"}},
    {"TypeShowsAFile", {"TYPE ONE.TXT"}, {"hello world\r\n"}},
    {"TypeFromTheDiskette", {"TYPE A:\\README.TXT"}, {"read me\r\n"}},
    {"TypeOfNoFile", {"TYPE NOPE.TXT"}, {"File not found - NOPE.TXT"}},
    {"MdMakesAFolder",
     {"MD NEW", "DIR"},
     {"NEW          <DIR>"},
     {},
     [](const std::string& f, std::string& why) {
         struct stat st;
         bool dir = stat((f + "/NEW").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
         if (!dir) why = "no folder NEW";
         return dir;
     }},
    {"MdOfAFolderThatIsThere", {"MD SUB"}, {"Unable to create directory"}},
    {"MdOnTheDiskette", {"MD A:\\X"}, {"Access denied"}},
    {"RdOfAFullFolder", {"RD SUB"}, {"Invalid path, not directory,\r\nor directory not empty"}},
    {"RdOfAnEmptyFolder",
     {"RD EMPTY"},
     {},
     {"Invalid"},
     [](const std::string& f, std::string& why) { return gone(f + "/empty", why); }},
    {"EchoText", {"ECHO hello there"}, {"hello there\r\n"}, {"ECHO"}},
    {"EchoState", {"ECHO"}, {"ECHO is on\r\n"}},
    {"VerNamesTheVersion", {"VER"}, {"DOS Version 6.22\r\n"}},
    {"MemShowsConventionalMemory",
     {"MEM"},
     {"Conventional         640K", "Largest executable program size"}},
    {"UnknownCommand", {"NOSUCHTHING"}, {"Bad command or file name\r\n"}, {}, nullptr, 1},
    {"RedirectionIntoAFile",
     {"DIR A: > LIST.TXT"},
     {},
     {"README"},
     [](const std::string& f, std::string& why) {
         bool listed = readHostFile(f + "/LIST.TXT").find("README   TXT") != std::string::npos;
         if (!listed) why = "LIST.TXT holds no listing";
         return listed;
     }},
    {"RedirectionAppends",
     {"ECHO one > F.TXT", "ECHO two>>F.TXT"},
     {},
     {"one", "two"},
     [](const std::string& f, std::string& why) {
         return fileIs(f + "/F.TXT", "one\r\ntwo\r\n", why);
     }},
    {"RedirectionOntoTheDiskette", {"ECHO x > A:\\F.TXT"}, {"Access denied"}},
    {"RedirectionToNul", {"DIR > NUL"}, {}, {"Directory", "Volume"}},
    {"RedirectionFromNoFile", {"TYPE ONE.TXT < NOPE.TXT"}, {"File not found"}, {"hello"}},
    {"RedirectionBothWaysForAHostProgram",
     {"ARGVREC --cat < ONE.TXT > OUT.TXT"},
     {},
     {"hello"},
     [](const std::string& f, std::string& why) {
         return fileIs(f + "/OUT.TXT", "hello world\r\n", why);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// A host program that ends without reading what is redirected into it: the rest of the file
// finds the pipe closed, and the machine goes on.
TEST_F(ShellMachine, InputLeftUnreadByAHostProgramEndsNothingButThatProgram) {
    writeHostFile(folder + "/big.txt", std::string(400000, 'x'));
    EXPECT_EQ(command("ARGVREC --exit=3 < BIG.TXT"), 3);
    EXPECT_EQ(command("ECHO still here"), 0);
    EXPECT_EQ(Output, "still here\r\n");
}

// --- batch files ------------------------------------------------------------------------------

using Batch = ShellMachine;

TEST_F(Batch, LinesRunInOrderWithTheirParameters) {
    writeHostFile(folder + "/t.bat", "@ECHO OFF\r\nECHO first %1\r\nREM not shown\r\n:label\r\n"
                                     "ECHO %0 %2 100%%\r\nECHO [%3]\r\n");
    EXPECT_EQ(command("T alpha beta"), 0);
    EXPECT_EQ(Output, "first alpha\r\nT beta 100%\r\n[]\r\n");
}

TEST_F(Batch, LinesAreEchoedWithThePromptUntilEchoOff) {
    writeHostFile(folder + "/e.bat", "ECHO one\r\n@ECHO two\r\nECHO OFF\r\nECHO three\r\n");
    EXPECT_EQ(command("E.BAT"), 0);
    EXPECT_EQ(Output, "\r\nC:\\>ECHO one\r\none\r\ntwo\r\n\r\nC:\\>ECHO OFF\r\nthree\r\n");
}

TEST_F(Batch, PauseWaitsForAKey) {
    writeHostFile(folder + "/p.bat", "@ECHO OFF\r\nECHO before\r\nPAUSE\r\nECHO after\r\n");
    EXPECT_EQ(command("P"), Stuck); // no key: it waits
    EXPECT_EQ(Output, "before\r\nPress any key to continue . . .");
    typeText("x");
    EXPECT_EQ(command("P"), 0);
    EXPECT_EQ(Output, "before\r\nPress any key to continue . . .\r\nafter\r\n");
}

TEST_F(Batch, AnotherBatchFileTakesOverAndExitEndsTheProcessor) {
    writeHostFile(folder + "/a.bat", "@ECHO OFF\r\nECHO in a\r\nB x\r\nECHO never\r\n");
    writeHostFile(folder + "/b.bat", "ECHO in b %1\r\nEXIT\r\nECHO never\r\n");
    EXPECT_EQ(command("A"), 0);
    EXPECT_EQ(Output, "in a\r\nin b x\r\n");
}

// A command processor started from another one (COMMAND at the prompt or in a batch file) has
// its own state: its EXIT ends it alone, and its ECHO leaves its parent's as it was.
TEST_F(Batch, ANestedCommandProcessorLeavesItsParentAsItWas) {
    writeHostFile(folder + "/n.bat", "@ECHO OFF\r\nCOMMAND /C ECHO inner\r\nECHO after\r\n");
    EXPECT_EQ(command("N"), 0);
    EXPECT_EQ(Output, "inner\r\nafter\r\n");
    typeText("COMMAND");
    typeKey("Enter");
    typeText("EXIT");
    typeKey("Enter");
    typeText("ECHO still here");
    typeKey("Enter");
    typeText("EXIT");
    typeKey("Enter");
    EXPECT_EQ(run(""), 0);
    EXPECT_NE(Output.find("still here\r\n"), std::string::npos) << Output;
}

// --- the prompt and its line editor ---------------------------------------------------------

using Prompt = ShellMachine;

TEST_F(Prompt, TheLineEditorsKeysEditTheLine) {
    // Left twice, Backspace, Del: "ECHO abcd" becomes "ECHO ad"
    typeText("ECHO abcd");
    typeKey("Left");
    typeKey("Left");
    typeKey("Backspace");
    typeKey("Delete");
    typeKey("Enter");
    // Esc throws away what was typed
    typeText("garbage");
    typeKey("Esc");
    typeText("ECHO second");
    typeKey("Enter");
    // F3 brings the last line back
    typeKey("F3");
    typeKey("Enter");
    // overwriting, and inserting after Ins; Home and End
    typeText("ECHO 12");
    typeKey("Left");
    typeText("3");
    typeKey("Enter");
    typeText("CHO 12");
    typeKey("Home");
    typeKey("Insert");
    typeText("E");
    typeKey("End");
    typeKey("Left");
    typeText("3");
    typeKey("Enter");
    // Up walks back through the lines
    typeKey("Up");
    typeKey("Up");
    typeKey("Enter");
    typeText("EXIT");
    typeKey("Enter");
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(Output, "\r\nC:\\>\r\nad\r\n\r\nC:\\>\r\nsecond\r\n\r\nC:\\>\r\nsecond\r\n"
                      "\r\nC:\\>\r\n13\r\n\r\nC:\\>\r\n132\r\n\r\nC:\\>\r\n13\r\n\r\nC:\\>\r\n");
    EXPECT_TRUE(screenHas("C:\\>ECHO ad"));
    EXPECT_TRUE(screenHas("C:\\>ECHO 132"));
    EXPECT_FALSE(screenHas("garbage"));
}

TEST_F(Prompt, ThePromptNamesTheDriveAndFolderAndClsClearsTheScreen) {
    typeText("CD SUB");
    typeKey("Enter");
    typeText("A:");
    typeKey("Enter");
    typeText("C:");
    typeKey("Enter");
    typeText("CLS");
    typeKey("Enter");
    typeText("EXIT");
    typeKey("Enter");
    EXPECT_EQ(run(""), 0);
    EXPECT_NE(Output.find("\r\nA:\\>"), std::string::npos);
    EXPECT_NE(Output.find("\r\nC:\\SUB>"), std::string::npos);
    // after CLS: the blank line and the prompt at the top, the EXIT typed on it
    EXPECT_EQ(screenRow(0), "");
    EXPECT_EQ(screenRow(1), "C:\\SUB>EXIT");
    EXPECT_EQ(screenRow(2), "");
}

// --- host programs ----------------------------------------------------------------------------

using HostPrograms = ShellMachine;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

TEST_F(HostPrograms, EveryArgumentArrivesWholeAndLiteralAndNothingElseRuns) {
    std::string weird = "it's a \"disk\"; $(touch pwned) & more`id`.img";
    writeHostFile(folder + "/" + weird, "image");
    // the name DOS gives the file
    dosStartProgram("");
    std::string alias = dostest::searchAll("C:\\*.IMG", 0);
    alias = alias.substr(0, alias.find(':'));
    ASSERT_FALSE(alias.empty());
    std::string line = "ARGVREC \"a b\" x;y $(touch pwned2) & | C:\\" + alias +
                       " c:\\sub\\in.txt ONE.TXT C:\\NEW.TXT --exit=3";
    EXPECT_EQ(command(line), 3);
    std::vector<std::string> want = {"argvrec",
                                     "a b",
                                     "x;y",
                                     "$(touch",
                                     "pwned2)",
                                     "&",
                                     "|",
                                     folder + "/" + weird,
                                     folder + "/sub/in.txt",
                                     "one.txt",
                                     folder + "/NEW.TXT",
                                     "--exit=3"};
    EXPECT_EQ(lines(readHostFile(folder + "/argv.out")), want);
    EXPECT_FALSE(hostExists(folder + "/pwned"));
    EXPECT_FALSE(hostExists(folder + "/pwned2"));
    EXPECT_FALSE(hostExists("pwned"));
    EXPECT_FALSE(hostExists("pwned2"));
}

TEST_F(HostPrograms, TheyRunInTheCurrentFolderAndALongNameIsNotADosPath) {
    EXPECT_EQ(command("CD SUB"), 0);
    EXPECT_EQ(command("ARGVREC C:\\LONGFILENAME.TXT IN.TXT"), 0);
    std::vector<std::string> want = {"argvrec", "C:\\LONGFILENAME.TXT", "in.txt"};
    EXPECT_EQ(lines(readHostFile(folder + "/sub/argv.out")), want);
}

TEST_F(HostPrograms, OutputShowsOnTheTextScreenInItsColours) {
    EXPECT_EQ(command("PRINTF \"\\033[31mRED\\033[0m plain\\n\""), 0);
    int row = -1;
    for (int r = 0; r < 25; r++)
        if (screenRow(r) == "RED plain") row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(*pcMemory(0xB800, uint16_t(2 * (row * 80) + 1)), 0x04);     // red on black
    EXPECT_EQ(*pcMemory(0xB800, uint16_t(2 * (row * 80 + 4) + 1)), 0x07); // the default
    EXPECT_TRUE(Output.empty()); // it went to the screen, not through DOS
}

TEST_F(HostPrograms, TheKeyboardIsTheirs) {
    typeText("typed");
    typeKey("Enter");
    typeKey("Ctrl+D");
    EXPECT_EQ(command("ARGVREC --cat"), 0);
    // the terminal echoes the line, the program writes it again
    int rows = 0;
    for (int r = 0; r < 25; r++)
        if (screenRow(r) == "typed") rows++;
    EXPECT_EQ(rows, 2);
}

TEST_F(HostPrograms, ANameNotOnThePathIsABadCommand) {
    EXPECT_EQ(command("NOSUCHPROGRAMHERE x"), 1);
    EXPECT_EQ(Output, "Bad command or file name\r\n");
    // a name with a folder is a DOS program, not a host one
    EXPECT_EQ(command("C:\\ARGVREC"), 1);
    EXPECT_FALSE(hostExists(folder + "/argv.out"));
}

} // namespace
