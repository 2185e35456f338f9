// The copy command in whole runs of the program on the virtual PC (each in a child process),
// where the controller's traffic is counted: with only the used cylinders copied, the source is
// read and the target written on those cylinders alone, and mtools reads the same files from
// the target. And the image information dialog's seam after an image file is written.
#include "tests/app/frame_fixture.h"
#include "tests/support/process.h"

#include <filesystem>

namespace frame {
namespace {

namespace fs = std::filesystem;

// --- counting the controller's commands ------------------------------------------------------

// Per cylinder: READ DATA and SEEK on the source drive (A:), and WRITE DATA, FORMAT TRACK,
// SEEK and READ DATA (the verification) on the target drive (B:). FORMAT TRACK names no
// cylinder: it counts for the one the drive's last seek went to.
enum Kind { SourceRead, TargetWrite, TargetFormat, TargetSeek, SourceSeek, TargetRead, Kinds };
constexpr int Cylinders = 85; // Kinds x Cylinders + 1 counts fit the 512 values

int& count(Kind k, int cylinder) {
    return noting()->values[k * Cylinders + cylinder];
}

uint8_t CommandBytes[9];
int CommandLength = 0, CommandWanted = 0;
int LastSeek[2] = {0, 0};

int lengthOf(uint8_t first) {
    switch (first & 0x1F) {
    case 0x03: return 3;
    case 0x04: return 2;
    case 0x05:
    case 0x06: return 9;
    case 0x07: return 2;
    case 0x08: return 1;
    case 0x0A: return 2;
    case 0x0D: return 6;
    case 0x0F: return 3;
    case 0x12: return 2;
    }
    return 1;
}

void commandSent() {
    uint8_t op = CommandBytes[0] & 0x1F;
    int drive = CommandLength > 1 ? CommandBytes[1] & 3 : 0;
    int c = CommandLength > 2 ? CommandBytes[2] : 0;
    if (c >= Cylinders) return;
    if (op == 0x0F) {
        LastSeek[drive & 1] = c;
        count(drive == 0 ? SourceSeek : TargetSeek, c)++;
    } else if (op == 0x06) {
        count(drive == 0 ? SourceRead : TargetRead, c)++;
    } else if (op == 0x05 && drive == 1) {
        count(TargetWrite, c)++;
    } else if (op == 0x0D && drive == 1) {
        count(TargetFormat, LastSeek[1])++;
    }
}

// The beeps: each loads timer 2 with 0F89h, low byte first.
constexpr int BeepSlot = Kinds * Cylinders;
void countBeep(uint16_t port, uint8_t value, bool write) {
    if (port == 0x42 && write && value == 0x89) noting()->values[BeepSlot]++;
}

void tracePort(uint16_t port, uint8_t value, bool write) {
    countBeep(port, value, write);
    if (port != 0x3F5 || !write) return;
    if (CommandLength == 0) CommandWanted = lengthOf(value);
    CommandBytes[CommandLength++] = value;
    if (CommandLength == CommandWanted) {
        commandSent();
        CommandLength = 0;
    }
}

void countedProgram() {
    noting()->valueCount = Kinds * Cylinders;
    PortTrace = tracePort;
    programMain();
}

// The cylinders with a count of this kind, as ranges.
std::string cylindersOf(const Observation& o, Kind k) {
    std::string s;
    int c = 0;
    while (c < Cylinders) {
        if (o.values[k * Cylinders + c] == 0) {
            c++;
            continue;
        }
        int from = c;
        while (c + 1 < Cylinders && o.values[k * Cylinders + c + 1] != 0)
            c++;
        if (!s.empty()) s += ",";
        s += from == c ? std::to_string(c) : std::to_string(from) + "-" + std::to_string(c);
        c++;
    }
    return s;
}

struct Folder {
    std::string path = makeScratchDir();
    ~Folder() { removeScratchDir(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

// A 1.44 MB diskette whose files lie on its first cylinders.
bool makeSource(const Folder& f, const std::string& name) {
    std::string image = f.at(name);
    ::writeFile(image, std::vector<unsigned char>(1474560, 0));
    if (::runProgram({"mformat", "-i", image, "-f", "1440", "-v", "FEW", "::"}, 20000) != 0)
        return false;
    std::vector<unsigned char> data(50000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 31 + i / 7);
    ::writeFile(f.at("A.BIN"), data);
    ::writeFile(f.at("B.TXT"), std::vector<unsigned char>(3000, 'b'));
    return ::runProgram({"mcopy", "-i", image, f.at("A.BIN"), f.at("B.TXT"), "::"}, 20000) == 0;
}

std::string fileOn(const Folder& f, const std::string& image, const std::string& name) {
    std::string out = f.at("out.bin");
    fs::remove(out);
    if (::runProgram({"mcopy", "-n", "-i", image, "::" + name, out}, 20000) != 0) return "?";
    return readFile(out);
}

TEST(CopyCommand, UsedCylindersOnlyReadsAndWritesTheUsedCylindersAlone) {
    for (const char* tool : {"mformat", "mcopy", "fsck.fat"})
        if (!programInstalled(tool)) GTEST_SKIP() << tool << " is not installed";
    struct Case {
        const char* what;
        const char* format; // INI key 29
        bool blank;         // a new unformatted target, else a formatted empty one
        const char *writes, *formats, *targetSeeks, *verifies;
    } cases[] = {
        {"formatting a new diskette", "1", true, "0-3", "0-79", "0-79", "0-79"},
        // without formatting the head stays on the used cylinders
        {"onto a formatted diskette", "0", false, "0-3", "", "0-3", "0-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        ASSERT_TRUE(makeSource(f, "src.img"));
        if (!c.blank) {
            ::writeFile(f.at("copy.img"), std::vector<unsigned char>(1474560, 0));
            ASSERT_EQ(::runProgram({"mformat", "-i", f.at("copy.img"), "-f", "1440", "::"}, 20000),
                      0);
        }
        fs::create_directory(f.at("c"));
        writeFile(f.at("c/T.INI"), iniWith({{23, "1"}, {29, c.format}}));
        RunSetup run;
        run.script = "";
        run.entry = countedProgram;
        run.mounts = {{'C', f.at("c")}};
        run.tail = "/I=C:\\T.INI /AC";
        run.diskettes[0] = {f.at("src.img")};
        run.diskettes[1] = {f.at("copy.img") + (c.blank ? ":new=1.44M" : "")};
        Observation o = runProgram(run);
        EXPECT_EQ(o.exitCode, 0) << o.failure;
        // the analysis reads cylinder 0, the read pass cylinders 1-3, nothing else
        EXPECT_EQ(cylindersOf(o, SourceRead), "0-3");
        EXPECT_EQ(cylindersOf(o, SourceSeek), "0-3");
        EXPECT_EQ(cylindersOf(o, TargetWrite), c.writes);
        EXPECT_EQ(cylindersOf(o, TargetFormat), c.formats);
        EXPECT_EQ(cylindersOf(o, TargetSeek), c.targetSeeks);
        // the prompt's boot sector and the verification
        EXPECT_EQ(cylindersOf(o, TargetRead), c.verifies);
        // the two prompts, and the end of the copy
        EXPECT_EQ(o.values[BeepSlot], 3);
        // mtools reads the same files from the copy
        for (const char* name : {"A.BIN", "B.TXT"})
            EXPECT_TRUE(fileOn(f, f.at("copy.img"), name) == fileOn(f, f.at("src.img"), name))
                << name;
        std::string log;
        EXPECT_EQ(::runProgram({"fsck.fat", "-n", f.at("copy.img")}, 20000, &log), 0) << log;
    }
}

// --- the image information after the copy ---------------------------------------------------

void beepCountedProgram() {
    PortTrace = countBeep;
    programMain();
}

TEST(CopyCommand, AFinishedImageFileIsShownInTheImageInformationWhenAskedFor) {
    if (!programInstalled("mformat")) GTEST_SKIP() << "mformat is not installed";
    for (const char* show : {"1", "0"}) {
        SCOPED_TRACE(show);
        Folder f;
        ASSERT_TRUE(makeSource(f, "src.img"));
        fs::create_directory(f.at("c"));
        writeFile(
            f.at("c/T.INI"),
            iniWith({{12, "2"}, {13, "C:\\SET??.IMG/7"}, {26, show}, {101, "%n copied, copy %i"}}));
        RunSetup run;
        // the dialog in its after-copy role: the file's name, and Save as the current button
        run.script = show[0] == '1' ? "wait-text \"" + lngText(280) +
                                          "\" 120000\nwait 500\nexpect-text \"C:SET07.IMG\"\n"
                                          "key Enter\n"
                                    : "";
        run.entry = beepCountedProgram;
        run.mounts = {{'C', f.at("c")}};
        run.tail = "/I=C:\\T.INI /AC";
        run.diskettes[0] = {f.at("src.img")};
        Observation o = runProgram(run);
        EXPECT_EQ(o.exitCode, 0) << o.failure;
        ASSERT_TRUE(fs::exists(f.at("c/SET07.IMG")));
        // the source's prompt beeps; the end of a copy to one image file does not
        EXPECT_EQ(o.values[BeepSlot], 1);
        std::vector<unsigned char> image = ::readFile(f.at("c/SET07.IMG"));
        ASSERT_GT(image.size(), 86u);
        if (show[0] == '0') {
            EXPECT_EQ(image[85] & 0x04, 0) << "no description without the dialog";
            continue;
        }
        // the template filled with the disk's label and the copy's number, saved at the end
        std::string description = "FEW copied, copy 1";
        EXPECT_EQ(image[85] & 0x04, 0x04);
        EXPECT_EQ(image.back(), description.size());
        EXPECT_EQ(std::string(image.end() - 1 - long(description.size()), image.end() - 1),
                  description);
    }
}

} // namespace
} // namespace frame
