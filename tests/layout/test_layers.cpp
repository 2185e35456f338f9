// The product's folders include downwards only, as tools/layers.txt draws the layers: the
// build's own check (tools/layercheck) holds every include of every file against that file.
#include "tools/layercheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

// A made-up tree in a folder of its own, removed with the record.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("floxberg-layers-" + std::to_string(getpid()));
    Scratch() { fs::remove_all(root); }
    ~Scratch() { fs::remove_all(root); }
    void write(const std::string& path, const std::string& text) const {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
};

TEST(Layers, EveryFolderOfTheProductIncludesDownwardsOnly) {
    Layers l = layersRead(std::string(FLOXBERG_SOURCE_DIR) + "/tools/layers.txt");
    ASSERT_EQ(l.error, "");
    // Every folder of the product has its line, the machine's rooms and the host included.
    for (const auto& e : fs::directory_iterator(FLOXBERG_SOURCE_DIR)) {
        std::string name = e.path().filename().string();
        bool product = e.is_directory() && name[0] != '.' && name.rfind("build", 0) != 0 &&
                       name != "tests" && name != "tools" && name != "bench" && name != "data";
        if (product) {
            EXPECT_TRUE(l.level.count(name)) << name << " has no layer";
        }
    }
    for (const auto& e :
         fs::recursive_directory_iterator(std::string(FLOXBERG_SOURCE_DIR) + "/pc")) {
        if (e.is_directory()) {
            EXPECT_TRUE(l.level.count(fs::relative(e.path(), FLOXBERG_SOURCE_DIR).string()))
                << e.path() << " has no layer";
        }
    }
    EXPECT_EQ(l.view, std::set<std::string>{"pc/pc.h"});
    std::vector<std::string> found = layersViolations(l, FLOXBERG_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << "includes against the layers:\n" << joined(found);
}

// A made-up product with one wrong include of each kind.
void writeWrongTree(const Scratch& s) {
    s.write("layers.txt", "# test\ntop=top/top.h\nmid=mid/mid.h left=left/left.h\n"
                          "low=low/low.h\nmachine=machine/m.h\nmachine/room=machine/room/r.h,"
                          "machine/view.h\nhosted=machine,machine/room\nview=machine/view.h\n"
                          "forbidden=<unistd.h>,<sys/\n");
    s.write("top/a.cpp", "#include \"top/own.h\"\n#include \"mid/mid.h\"\n#include \"low/low.h\"\n"
                         "#include \"machine/view.h\"\n#include <cstdint>\n");
    s.write("mid/b.cpp", "#include \"top/top.h\"\n"        // up
                         "#include \"left/left.h\"\n"      // across its own line
                         "#include \"low/internal.h\"\n"   // not an interface header
                         "#include \"nowhere/x.h\"\n"      // outside the layers
                         "  #  include <sys/stat.h>\n"     // a host header
                         "#include \"machine/m.h\"\n"      // the machine past its view
                         "#include \"helper.h\"\n");       // its own folder, by a bare name
    s.write("low/c.h", "#include <unistd.h>\n");
    s.write("low/deeper/d.h", "\n"); // a folder that has no line
    s.write("machine/room/r.cpp", "#include <unistd.h>\n#include \"machine/view.h\"\n"
                                  "#include \"machine/m.h\"\n"); // a room reaching up
    s.write("machine/m.cpp", "#include \"machine/room/r.h\"\n#include \"machine/room/x.h\"\n");
}

// The check itself must catch each kind of wrong include, or the test above proves nothing.
TEST(Layers, TheCheckFindsEveryKindOfWrongInclude) {
    Scratch s;
    writeWrongTree(s);
    Layers l = layersRead((s.root / "layers.txt").string());
    ASSERT_EQ(l.error, "");
    std::vector<std::string> found = layersViolations(l, s.root.string());
    std::vector<std::string> expected = {
        "low/c.h: <unistd.h> (a host header)",
        "low/deeper/d.h: (a folder outside the layers)",
        "machine/m.cpp: machine/room/x.h (not an interface header of machine/room)",
        "machine/room/r.cpp: machine/m.h (machine is not below machine/room)",
        "mid/b.cpp: <sys/stat.h> (a host header)",
        "mid/b.cpp: left/left.h (left is not below mid)",
        "mid/b.cpp: low/internal.h (not an interface header of low)",
        "mid/b.cpp: machine/m.h (the program sees the machine only through machine/view.h)",
        "mid/b.cpp: nowhere/x.h (a folder outside the layers)",
        "mid/b.cpp: top/top.h (top is not below mid)",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << joined(found);
}

// The build runs the same check before it compiles: on a tree with a wrong include it fails,
// naming the include; on the product it passes.
TEST(Layers, TheBuildStepFailsOnAWrongInclude) {
    Scratch s;
    writeWrongTree(s);
    std::string check = FLOXBERG_LAYERCHECK;
    std::string log = (s.root / "log").string();
    int wrong = system((check + " " + (s.root / "layers.txt").string() + " " + s.root.string() +
                        " 2>" + log).c_str());
    EXPECT_TRUE(WIFEXITED(wrong) && WEXITSTATUS(wrong) == 1);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("mid/b.cpp: top/top.h (top is not below mid)"), std::string::npos) << text;
    int right = system((check + " " + FLOXBERG_SOURCE_DIR + "/tools/layers.txt " +
                        FLOXBERG_SOURCE_DIR).c_str());
    EXPECT_EQ(right, 0);
}

} // namespace
