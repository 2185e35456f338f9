// Whole runs of the floxberg binary, headless: the "DOS shell" button gives a DOS prompt on the
// text screen with the program's memory handed back, and the program comes back as it was.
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
    TempDir() : ScratchDir("shell") {}
};

// The binary headless with a script; its exit code and what it said on standard error.
int runScript(const std::string& dir, const std::string& script,
              const std::vector<std::string>& options, std::string& errors) {
    writeFile(dir + "/script.txt", script);
    std::string command =
        "cd '" + dir + "' && '" FLOXBERG_BINARY "' --headless --script=script.txt";
    for (const std::string& o : options)
        command += " '" + o + "'";
    command += " >/dev/null 2>errors.txt";
    int status = system(command.c_str());
    errors = readFile(dir + "/errors.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Down four times from Copy: the menu's DOS shell button.
const char* const ToTheShellButton = "wait-text \"Settings\"\nkey Down\nkey Down\nkey Down\n"
                                     "key Down\n";

TEST(DosShell, APromptWithTheDiskettesFilesAndTheFreedMemoryThenTheMainScreenAsItWas) {
    TempDir dir;
    std::string make = "cd '" + dir.path +
                       "' && mformat -C -f 1440 -i a.img -v SHELLDISK :: && echo hello > h.txt"
                       " && mcopy -i a.img h.txt ::HELLO.TXT";
    ASSERT_EQ(system(make.c_str()), 0);
    std::string script = std::string(ToTheShellButton) +
                         "screenshot \"before.png\"\n"
                         "key Enter\n"
                         "wait-text \"Type EXIT to return to FLOXBERG ...\"\n"
                         "expect-text \"C:\\>\"\n"
                         "type \"DIR A:\"\nkey Enter\n"
                         "wait-text \"Volume in drive A is SHELLDISK\"\n"
                         "wait-text \"HELLO    TXT\"\n"
                         "type \"MEM\"\nkey Enter\n"
                         // what the program had is free: the child could have nearly all of it
                         "wait-text \"Largest executable program size     570K\"\n"
                         "screenshot \"shell.png\"\n"
                         "type \"EXIT\"\nkey Enter\n"
                         "wait-text \"Settings\"\n"
                         "screenshot \"after.png\"\n"
                         "key Esc\nkey Esc\n";
    std::string errors;
    EXPECT_EQ(runScript(dir.path, script, {"--a=a.img"}, errors), 0) << errors;
    std::string before = readFile(dir.path + "/before.png"),
                after = readFile(dir.path + "/after.png");
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before == after) << "the main screen came back with its captions and settings";
    EXPECT_NE(readFile(dir.path + "/shell.png"), before);
}

TEST(DosShell, ACommandProcessorThatIsNotThereIsSaidAndAKeyGoesOn) {
    TempDir dir;
    std::string script = std::string(ToTheShellButton) +
                         "key Enter\n"
                         "wait-text \"Could not execute COMMAND.COM\"\n"
                         "expect-text \"Type EXIT to return to FLOXBERG ...\"\n"
                         "wait 1000\nkey Space\n"
                         "wait-text \"Settings\"\n"
                         "key Esc\nkey Esc\n";
    std::string errors;
    EXPECT_EQ(runScript(dir.path, script, {"--env=COMSPEC=C:\\NOWHERE\\COMMAND.COM"}, errors), 0)
        << errors;
}

} // namespace
