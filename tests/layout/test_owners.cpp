// Each module-level variable of the program is written by its owner's folder only: the folder
// whose header declares it. The others call its procedures (setStartSector, setExitCode ...)
// or hand it a record. The check reads the headers' extern declarations and looks in every
// other folder for an assignment, an increment or a copy into one of them.
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const ProgramFolders[] = {"app",   "screens", "disk", "browse", "fdc",
                                      "store", "config",  "ui",   "base"};

std::string readText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The text without its comments and without the contents of string and character literals, so
// that neither can pass for a write. Line breaks stay where they were.
std::string codeOnly(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                i++;
            if (i < text.size()) out += '\n';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            for (i += 2; i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/'); i++)
                if (text[i] == '\n') out += '\n';
            i++;
        } else if (c == '"' || c == '\'') {
            out += c;
            for (i++; i < text.size() && text[i] != c; i++)
                if (text[i] == '\\') i++;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Variable name -> the folder whose header declares it (extern, and not itself const).
std::map<std::string, std::string> ownersUnder(const fs::path& root) {
    static const std::regex Extern(
        R"(^\s*extern\s+(?:volatile\s+)?([\w:<>]+)\s*\*?\s*(?:\(\s*\*\s*)?(\w+))");
    std::map<std::string, std::string> owners;
    for (const char* folder : ProgramFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& e : fs::directory_iterator(root / folder)) {
            if (e.path().extension() != ".h") continue;
            std::istringstream lines(codeOnly(readText(e.path())));
            std::string line;
            while (std::getline(lines, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, Extern) || m[1] == "const") continue;
                owners[m[2]] = folder;
            }
        }
    }
    return owners;
}

bool wordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether the code writes name at one of its occurrences: name (with indices and fields) on
// the left of an assignment, incremented or decremented, or the destination of a copy.
bool writes(const std::string& code, const std::string& name) {
    static const std::regex Assigned(
        R"(^(\s*\[[^\]]*\]|\s*\.\s*\w+)*\s*(\+\+|--|(<<|>>|[-+*/%|&^])?=(?!=)))");
    static const std::regex CopiedInto(
        R"((memcpy|memset|memmove|copyCut|appendText|appendNumber)\s*\(\s*&?\s*$)");
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        size_t end = at + name.size();
        if (at > 0 && (wordCharacter(code[at - 1]) || code[at - 1] == '.' ||
                       (code[at - 1] == '>' && at > 1 && code[at - 2] == '-')))
            continue;
        if (end < code.size() && wordCharacter(code[end])) continue;
        std::string after = code.substr(end, 200);
        if (std::regex_search(after, Assigned)) return true;
        size_t from = at > 40 ? at - 40 : 0;
        std::string before = code.substr(from, at - from);
        if (std::regex_search(before, CopiedInto)) return true;
        size_t back = at;
        while (back > 0 && (code[back - 1] == ' ' || code[back - 1] == '\t'))
            back--;
        if (back >= 2 &&
            (code.compare(back - 2, 2, "++") == 0 || code.compare(back - 2, 2, "--") == 0))
            return true;
    }
    return false;
}

// What a file writes of another folder's variables, as "file: variable (owner)" lines.
std::vector<std::string> writesOutsideOwners(const fs::path& root,
                                             const std::set<std::string>& allowed) {
    std::map<std::string, std::string> owners = ownersUnder(root);
    std::vector<std::string> found;
    for (const char* folder : ProgramFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& e : fs::directory_iterator(root / folder)) {
            std::string ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::string file = std::string(folder) + "/" + e.path().filename().string();
            std::string code = codeOnly(readText(e.path()));
            for (const auto& [name, owner] : owners) {
                if (owner == folder || code.find(name) == std::string::npos) continue;
                if (allowed.count(file + ":" + name) || allowed.count(file + ":*")) continue;
                if (writes(code, name)) found.push_back(file + ": " + name + " (" + owner + ")");
            }
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += "  " + l + "\n";
    return s;
}

TEST(Owners, EveryVariableIsWrittenByItsOwnersFolderOnly) {
    const std::set<std::string> allowed = {};
    std::vector<std::string> found = writesOutsideOwners(FLOXBERG_SOURCE_DIR, allowed);
    EXPECT_TRUE(found.empty()) << "variables written outside their owner's folder:\n"
                               << joined(found);
}

TEST(Owners, TheCheckFindsEveryKindOfWriteAndNoRead) {
    ScratchDir s("owners");
    ASSERT_FALSE(s.path.empty());
    fs::create_directories(s / "fdc");
    fs::create_directories(s / "disk");
    std::ofstream(s / "fdc/fdc.h") << "extern uint8_t FdcStatus;\n"
                                      "extern uint8_t CopyMap[85];\n"
                                      "extern MediaRecord FormatParams;\n"
                                      "extern uint16_t StartSector;\n"
                                      "extern uint8_t Rate;\n"
                                      "extern void (*FdcShowErrorBox)(uint8_t message);\n"
                                      "extern const uint8_t Table[3];\n"
                                      "extern uint8_t Untouched;\n";
    std::ofstream(s / "fdc/own.cpp") << "void f() { FdcStatus = 0; Untouched = 1; }\n";
    std::ofstream(s / "disk/reads.cpp")
        << "// FdcStatus = 1 in a comment\n"
           "const char* t = \"Untouched = 2\";\n"
           "void g(Record& r) {\n"
           "    if (FdcStatus == 0 && Untouched != 1) h(CopyMap[2], FormatParams.mediaByte);\n"
           "    r.Untouched = 3; p->Untouched = 4; uint8_t UntouchedToo = 5;\n"
           "    setStartSector(StartSector <= 2 ? 1 : 2);\n"
           "}\n";
    std::ofstream(s / "disk/writes.cpp") << "void g() {\n"
                                            "    FdcStatus = 0x80;\n"
                                            "    CopyMap[c + 1] |= 2;\n"
                                            "    FormatParams . mediaByte = 0xF0;\n"
                                            "    ++StartSector;\n"
                                            "    memcpy(&Rate, x, 1);\n"
                                            "    FdcShowErrorBox = box;\n"
                                            "}\n";
    std::vector<std::string> found = writesOutsideOwners(s.path, {});
    EXPECT_EQ(found, (std::vector<std::string>{
                         "disk/writes.cpp: CopyMap (fdc)",
                         "disk/writes.cpp: FdcShowErrorBox (fdc)",
                         "disk/writes.cpp: FdcStatus (fdc)",
                         "disk/writes.cpp: FormatParams (fdc)",
                         "disk/writes.cpp: Rate (fdc)",
                         "disk/writes.cpp: StartSector (fdc)",
                     }))
        << joined(found);
    // an allowance covers its file and variable only
    found = writesOutsideOwners(s.path, {"disk/writes.cpp:FdcStatus", "disk/writes.cpp:Rate"});
    EXPECT_EQ(found.size(), 4u) << joined(found);
}

} // namespace
