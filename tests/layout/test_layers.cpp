// The program's folders include downwards only, as tools/layers.txt draws the layers: this
// walks every source file of the program and holds each include against that file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Layers {
    std::map<std::string, int> level;                    // folder -> line, 0 at the top
    std::map<std::string, std::set<std::string>> offers; // folder -> interface headers
    std::vector<std::string> forbidden;                  // prefixes of system headers
    std::string error;
};

Layers readLayers(const std::string& path) {
    Layers l;
    std::ifstream in(path);
    if (!in) {
        l.error = "cannot read " + path;
        return l;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string entry;
        bool any = false;
        while (words >> entry) {
            size_t eq = entry.find('=');
            if (eq == std::string::npos) {
                l.error = "no '=' in " + entry;
                return l;
            }
            std::string folder = entry.substr(0, eq), list = entry.substr(eq + 1);
            std::vector<std::string> items;
            std::stringstream parts(list);
            for (std::string item; std::getline(parts, item, ',');)
                items.push_back(item);
            if (folder == "forbidden") {
                l.forbidden = items;
                continue;
            }
            l.level[folder] = n;
            l.offers[folder] = std::set<std::string>(items.begin(), items.end());
            any = true;
        }
        if (any) n++;
    }
    return l;
}

// Every include of the program's folders under root that the layers do not allow, as lines of
// "file: include (why)".
std::vector<std::string> violations(const Layers& l, const fs::path& root) {
    std::vector<std::string> out;
    static const std::regex include(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    for (const auto& [folder, level] : l.level) {
        if (folder == "pc") continue; // the machine is not part of the program
        fs::path dir = root / folder;
        if (!fs::is_directory(dir)) continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::ifstream in(file);
            std::string line, name = fs::relative(file, root).string();
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                std::string header = m[2];
                if (m[1] == "<") {
                    for (const std::string& f : l.forbidden)
                        if (("<" + header + ">").rfind(f, 0) == 0)
                            out.push_back(name + ": <" + header + "> (a host header)");
                    continue;
                }
                size_t slash = header.find('/');
                std::string to = slash == std::string::npos ? folder : header.substr(0, slash);
                if (to == folder) continue;
                auto target = l.level.find(to);
                if (target == l.level.end()) {
                    out.push_back(name + ": " + header + " (a folder outside the layers)");
                } else if (target->second <= level) {
                    out.push_back(name + ": " + header + " (" + to + " is not below " + folder +
                                  ")");
                } else if (!l.offers.at(to).count(header)) {
                    out.push_back(name + ": " + header + " (not an interface header of " + to +
                                  ")");
                }
            }
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += "  " + l + "\n";
    return s;
}

TEST(Layers, EveryFolderOfTheProgramIncludesDownwardsOnly) {
    Layers l = readLayers(std::string(FLOXBERG_SOURCE_DIR) + "/tools/layers.txt");
    ASSERT_EQ(l.error, "");
    ASSERT_GE(l.level.size(), 10u);
    for (const char* folder :
         {"app", "screens", "disk", "browse", "fdc", "store", "config", "ui", "base", "pc"})
        EXPECT_TRUE(l.level.count(folder)) << folder << " has no layer";
    std::vector<std::string> found = violations(l, FLOXBERG_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << "includes against the layers:\n" << joined(found);
}

// The check itself must catch each kind of wrong include, or the test above proves nothing.
TEST(Layers, TheCheckFindsEveryKindOfWrongInclude) {
    fs::path root = fs::temp_directory_path() / ("floxberg-layers-" + std::to_string(getpid()));
    fs::remove_all(root);
    auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    write("layers.txt", "# test\ntop=top/top.h\nmid=mid/mid.h left=left/left.h\n"
                        "low=low/low.h\nforbidden=<unistd.h>,<sys/\n");
    write("top/a.cpp", "#include \"top/own.h\"\n#include \"mid/mid.h\"\n#include \"low/low.h\"\n"
                       "#include <cstdint>\n");
    write("mid/b.cpp", "#include \"top/top.h\"\n"      // up
                       "#include \"left/left.h\"\n"    // across its own line
                       "#include \"low/internal.h\"\n" // not an interface header
                       "#include \"nowhere/x.h\"\n"    // outside the layers
                       "  #  include <sys/stat.h>\n"   // a host header
                       "#include \"helper.h\"\n");     // its own folder, by a bare name
    write("low/c.h", "#include <unistd.h>\n");
    Layers l = readLayers((root / "layers.txt").string());
    ASSERT_EQ(l.error, "");
    std::vector<std::string> found = violations(l, root);
    std::vector<std::string> expected = {
        "low/c.h: <unistd.h> (a host header)",
        "mid/b.cpp: top/top.h (top is not below mid)",
        "mid/b.cpp: left/left.h (left is not below mid)",
        "mid/b.cpp: low/internal.h (not an interface header of low)",
        "mid/b.cpp: nowhere/x.h (a folder outside the layers)",
        "mid/b.cpp: <sys/stat.h> (a host header)",
    };
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << joined(found);
    fs::remove_all(root);
}

} // namespace
