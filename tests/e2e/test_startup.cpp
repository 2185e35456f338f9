// Whole runs of the floxberg binary, headless: what start-up says on standard output and the
// exit code it ends with when something it needs is missing or wrong, and the two switches that
// print a text and end.
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

struct TempDir : ScratchDir {
    TempDir() : ScratchDir("e2e") {}
};

struct Result {
    int exitCode = -1;
    std::string output; // standard output
};

// Runs a binary with its arguments (each quoted for the shell); standard error is dropped.
Result run(const std::string& binary, const std::vector<std::string>& arguments) {
    std::string command = "'" + binary + "' --headless";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    command += " 2>/dev/null";
    Result r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.output.append(buffer, n);
    int status = pclose(p);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

Result run(const std::vector<std::string>& arguments) {
    return run(FLOXBERG_BINARY, arguments);
}

std::string shipped(const std::string& name) {
    return readFile(std::string(FLOXBERG_PROGRAM_DIR) + "/" + name);
}

// The text a language file gives a key ("key=text" on a line of its own).
std::string lngText(const std::string& lng, int key) {
    std::string head = "\n" + std::to_string(key) + "=";
    size_t at = lng.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return lng.substr(at, lng.find_first_of("\r\n", at) - at);
}

const char* const QuitScript = "wait-text \"Copy\"\nkey Esc\nkey Esc\nexpect-exit 0\n";

// --- failures before the screen --------------------------------------------------------------

struct FileCase {
    const char* what;
    const char* switchName; // /I= or /L=
    const char* content;    // nullptr: the file does not exist
    const char* line;
};

TEST(StartUp, AMissingOrCorruptConfigurationOrLanguageFileEndsWithItsBuiltInTextAndCodeZero) {
    const FileCase cases[] = {
        {"missing INI", "/I=", nullptr, "INI-File not found."},
        {"corrupt INI", "/I=", "1=7\r\n", "INI-File corrupt."},
        {"missing LNG", "/L=", nullptr, "LNG-File not found."},
        {"corrupt LNG", "/L=", "999=Unknown\r\n", "LNG-File corrupt."},
        {"empty LNG", "/L=", "", "LNG-File corrupt."},
        {"LNG without a text", "/L=", "; only a comment, cut short by a full disk\r\n",
         "LNG-File corrupt."},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.content) writeFile(dir.path + "/TEST.CFG", c.content);
        Result r = run({"--mount=C:" + dir.path, std::string(c.switchName) + "C:\\TEST.CFG"});
        EXPECT_EQ(r.output, std::string(c.line) + "\r\n");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST(StartUp, TheLanguageFileReplacesTheBuiltInTextOfAMissingConfigurationFile) {
    TempDir dir;
    std::string lng = shipped("FLOXBERG.LNG");
    size_t at = lng.find("\n371=");
    ASSERT_NE(at, std::string::npos);
    lng.replace(at + 5, lng.find('\r', at) - at - 5, "Keine INI-Datei da.");
    writeFile(dir.path + "/OWN.LNG", lng);
    Result r = run({"--mount=C:" + dir.path, "/L=C:\\OWN.LNG", "/I=C:\\NONE.INI"});
    EXPECT_EQ(r.output, "Keine INI-Datei da.\r\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(StartUp, AConfiguredDriveTheMachineLacksEndsWithMessage32AndCodeOne) {
    std::string message = lngText(shipped("FLOXBERG.LNG"), 364);
    ASSERT_FALSE(message.empty());
    // the shipped INI copies from A: to B: and formats in B:
    for (const char* option : {"--drive-b=none", "--drive-a=none"}) {
        SCOPED_TRACE(option);
        Result r = run({option});
        EXPECT_EQ(r.output, message + "\r\n");
        EXPECT_EQ(r.exitCode, 1);
    }
}

TEST(StartUp, TooLittleDosMemoryEndsWithTheStoreLine) {
    Result r = run({"--dos-memory=200"});
    EXPECT_EQ(r.output, "Not enough memory to run Floxberg !\r\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(StartUp, AMissingPictureDataFileEndsWithItsLine) {
    // the program's own folder without floxberg.dat
    TempDir dir;
    std::string copy = "cp '" + std::string(FLOXBERG_BINARY) +
                       "' '" FLOXBERG_PROGRAM_DIR "/FLOXBERG.INI' '" FLOXBERG_PROGRAM_DIR
                       "/FLOXBERG.LNG' '" +
                       dir.path + "/'";
    ASSERT_EQ(system(copy.c_str()), 0);
    Result r = run(dir.path + "/floxberg", {});
    EXPECT_EQ(r.output, "Data-File not found !\r\n");
    EXPECT_EQ(r.exitCode, 0);
}

// --- the switches that print ------------------------------------------------------------------

TEST(Switches, QuestionMarkPrintsTheUsageTextAndEndsAtOnce) {
    const std::string usage =
        "\r\n"
        "FLOXBERG [/I=[drive:][path]filename]\r\n"
        "         [/L=[drive:][path]filename] [/S+|-] [/AC|F] [/+|0|-] [/?]\r\n"
        "\r\n"
        "/I=[drive:][path]filename    Use the specified .INI file\r\n"
        "/L=[drive:][path]filename    Use the specified .LNG file\r\n"
        "/S+                          Force sound on\r\n"
        "/S-                          Force sound off\r\n"
        "/AC                          Autostart copy\r\n"
        "/AF                          Autostart format\r\n"
        "/+                           Fastest possible disk access\r\n"
        "/0                           Normal disk speed\r\n"
        "/-                           Slow down disk access for safety purpose\r\n"
        "/?                           Display parameters\r\n";
    Result r = run({"/?"});
    EXPECT_EQ(r.output, usage);
    EXPECT_EQ(r.exitCode, 0);
    // before any file is read, and whatever follows it
    Result later = run({"/I=C:\\NONE.INI", "/?", "/ZoRu"});
    EXPECT_EQ(later.output, usage);
    EXPECT_EQ(later.exitCode, 0);
}

TEST(Switches, ZoRuPrintsTheRevisionOnlyWhenSpelledExactly) {
    Result r = run({"/ZoRu"});
    EXPECT_EQ(r.output, "Internal revision : 2\r\n");
    EXPECT_EQ(r.exitCode, 0);

    TempDir dir;
    writeFile(dir.path + "/quit.txt", QuitScript);
    for (const char* other : {"/zoru", "/ZORU", "/ZoRu2"}) {
        SCOPED_TRACE(other);
        Result normal = run({"--script=" + dir.path + "/quit.txt", other});
        EXPECT_EQ(normal.output, "");
        EXPECT_EQ(normal.exitCode, 0);
    }
}

TEST(MainScreen, EscEscEndsTheProgramWithCodeZero) {
    TempDir dir;
    writeFile(dir.path + "/quit.txt", QuitScript);
    Result r = run({"--script=" + dir.path + "/quit.txt"});
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.exitCode, 0);
}

} // namespace
