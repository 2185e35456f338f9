// libFuzzer entry: saving the configuration files. A file that reads is saved over its own text
// as the program saves (each value replaced in place); the saved text keeps every statement's
// key in its order, reads again, gives the same settings, and saving it once more changes
// nothing. The same for the language file and its texts.
#include "../fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> text() {
    return std::vector<uint8_t>(ConfigText(), ConfigText() + ConfigLength);
}

void placeText(const std::vector<uint8_t>& t) {
    static const uint8_t none = 0; // an empty vector's data may be null, which memcpy may not get
    configfuzz::place(t.empty() ? &none : t.data(), t.size());
}

// The keys that begin the text's lines, in order: a save replaces values within their lines,
// so every line keeps its key. Lines end at CR or LF, as an editor sees them.
std::vector<std::string> lineKeys(const std::vector<uint8_t>& t) {
    std::vector<std::string> keys;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            i++;
        size_t digits = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            i++;
        size_t end = i;
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            i++;
        if (end > digits && i < t.size() && t[i] == '=')
            keys.push_back(std::string(t.begin() + long(digits), t.begin() + long(end)));
        while (i < t.size() && t[i] != '\r' && t[i] != '\n')
            i++;
        while (i < t.size() && (t[i] == '\r' || t[i] == '\n'))
            i++;
    }
    return keys;
}

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "configuration save: %s\n", what);
    abort();
}

// The settings as the INI writer puts them: every key's value written into a text of its own.
std::vector<uint8_t> iniSettings() {
    std::string all;
    for (uint16_t i = 0; i < IniKeyCount; i++)
        all += std::to_string(IniKeys[i].key) + "=0\r\n";
    configfuzz::place(reinterpret_cast<const uint8_t*>(all.data()), all.size());
    runStatements(writeIniStatement);
    return text();
}

// The language file's texts: every message and the captions it gives.
std::vector<uint8_t> lngTexts() {
    std::vector<uint8_t> all;
    auto add = [&](const uint8_t* t) {
        if (!t) {
            all.push_back(0xFF);
            return;
        }
        all.insert(all.end(), t, t + 1 + t[0]);
    };
    for (int n = 1; n <= MessageCount; n++)
        add(messageText(n));
    for (const RadioButton& r : TargetFormatButtons)
        add(r.caption);
    for (const CheckBox& c : OptionBoxes)
        add(c.caption);
    return all;
}

void roundTrip(StatementHandler reader, StatementHandler writer, std::vector<uint8_t> (*snapshot)(),
               void (*beforeRead)(), const std::vector<uint8_t>& file) {
    placeText(file);
    if (beforeRead) beforeRead();
    runStatements(reader);
    if (ConfigStatus != ConfigOk) return; // refused as the program refuses it
    std::vector<uint8_t> read = snapshot();
    placeText(file);
    runStatements(writer);
    if (ConfigStatus != ConfigOk) return;
    std::vector<uint8_t> saved = text();
    if (lineKeys(saved) != lineKeys(file)) fail("a line of the saved file lost its key");
    placeText(saved);
    if (beforeRead) beforeRead();
    runStatements(reader);
    if (ConfigStatus != ConfigOk) fail("the saved file does not read");
    if (snapshot() != read) fail("the saved file reads as other settings");
    placeText(saved);
    runStatements(writer);
    if (ConfigStatus != ConfigOk || text() != saved) fail("saved again, the file changes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    connectLayers();
    CylinderBufferA = 0x2000;
    CylinderBufferB = 0x3000;
    TransferBuffer = CylinderBufferA;
    StagingBuffer = CylinderBufferB;
    TextPool = uint16_t(0x3000 - 0x136);
    if (size > ConfigReadLimit) size = ConfigReadLimit;
    std::vector<uint8_t> file(data, data + size);
    roundTrip(readIniStatement, writeIniStatement, iniSettings, nullptr, file);
    roundTrip(readLngStatement, writeLngStatement, lngTexts, clearLngTexts, file);
    return 0;
}
