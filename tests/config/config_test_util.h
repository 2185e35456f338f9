// Helpers of the configuration tests: text placed straight into the buffer, the settings put
// back to their start between tests, and running code as the DOS program over a host folder.
#pragma once

#include "app/app.h"
#include "tests/support/scratch.h"
#include "config/config.h"

#include "screens/screens.h"
#include "pc/machine.h"
#include "store/store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace configtest {

// Segments for the tests that do not run DOS: buffer A's page holds the text and, near its
// end, the text pool, as in the program's block.
constexpr uint16_t TestBufferA = 0x2000;

inline void useTestBlock() {
    connectLayers();
    CylinderBufferA = TestBufferA;
    CylinderBufferB = TestBufferA + 0x1000;
    TransferBuffer = CylinderBufferA;
    StagingBuffer = CylinderBufferB;
    TextPool = uint16_t(TestBufferA + 0x1000 - 0x136);
}

inline std::string ls(const uint8_t* s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

inline void setLs(uint8_t* s, const std::string& text) {
    s[0] = uint8_t(text.size());
    memcpy(s + 1, text.data(), text.size());
}

inline std::string bufferText() {
    return std::string(reinterpret_cast<const char*>(ConfigText()), ConfigLength);
}

// The text as if read from a file, with the first token fetched.
inline void placeText(const std::string& text) {
    memcpy(ConfigText(), text.data(), text.size());
    ConfigLength = uint16_t(text.size());
    startConfigText();
}

inline uint8_t readText(const std::string& text, StatementHandler handler) {
    placeText(text);
    runStatements(handler);
    return ConfigStatus;
}

// Writes the current values into the text and returns the result.
inline std::string rewriteText(const std::string& text, StatementHandler writer) {
    placeText(text);
    runStatements(writer);
    return bufferText();
}

// Every record the configuration writes, as it was when the program started.
struct Saved {
    void* where;
    std::vector<uint8_t> bytes;
};

inline std::vector<Saved>& savedState() {
    static std::vector<Saved> saved;
    return saved;
}

template <typename T> void keep(T& object) {
    auto* p = reinterpret_cast<uint8_t*>(&object);
    savedState().push_back({&object, std::vector<uint8_t>(p, p + sizeof(T))});
}

inline void restoreStartState() {
    if (savedState().empty()) {
        keep(MainScreenElements), keep(LayoutButtons), keep(SourceDriveButtons);
        keep(TargetFormatButtons), keep(TargetDriveButtons), keep(OptionBoxes);
        keep(MainMenuButtons), keep(SourceNameField), keep(TargetNameField);
        keep(FormatDialogElements), keep(FormatLabelField), keep(FormatSerialField);
        keep(FormatLayoutButtons), keep(FormatModeButtons), keep(FormatFormatButtons);
        keep(FormatDriveButtons), keep(FormatOptionBoxes), keep(FormatButtons);
        keep(PostFormatSlot), keep(BrowserElements), keep(BrowserFilterField);
        keep(BrowserSortButtons), keep(BrowserDirectionButtons), keep(BrowserActionButtons);
        keep(BrowserCommandButtons), keep(BrowserPath), keep(DescriptionTemplate);
        keep(SettingsIniField), keep(SettingsLngField), keep(MessageTable);
        keep(CommandSlots), keep(PostCopySlot), keep(SourceDrive), keep(TargetDrive);
        keep(FormatDrive), keep(SoundOn), keep(PaletteOption);
    }
    for (Saved& s : savedState())
        memcpy(s.where, s.bytes.data(), s.bytes.size());
    DiskSpeed = 3;
}

// --- the virtual PC ------------------------------------------------------------------------

inline std::function<void()>& programBody() {
    static std::function<void()> body;
    return body;
}

inline void programTrampoline() {
    programBody()();
}

// Runs body as the DOS program, with the memory block laid out as at start-up.
inline void runAsProgram(std::function<void()> body) {
    programBody() = [body] {
        connectLayers();
        allocateStoreBlock();
        swapCylinderBuffers();
        body();
    };
    machineRunProgram(programTrampoline, "");
}

inline std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeHostFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline std::string shippedFile(const char* name) {
    return readHostFile(std::string(FLOXBERG_SOURCE_DIR) + "/data/" + name);
}

// A fixture with drive C: on a fresh host folder, the machine powered on.
struct OnMachine : ::testing::Test {
    std::string folder;

    void SetUp() override {
        restoreStartState();
        folder = makeScratchDir("config");
        ASSERT_FALSE(folder.empty());
        Machine = MachineConfig();
        Machine.mounts.push_back({'C', folder});
        Machine.programDir = folder;
        ASSERT_TRUE(machinePowerOn()) << machineError();
    }

    void TearDown() override {
        machinePowerOff();
        removeScratchDir(folder);
        StoreBlock = 0;
        useTestBlock();
    }

    std::string hostPath(const std::string& name) { return folder + "/" + name; }
};

} // namespace configtest
