#include "tests/support/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

std::string makeScratchDir(const std::string& purpose) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("floxberg-" + purpose + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return "";
    return name.data();
}

void removeScratchDir(const std::string& dir) {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}
