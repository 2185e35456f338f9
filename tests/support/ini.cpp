#include "tests/support/ini.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace runsupport {

std::string iniWithKeys(std::string text, const std::vector<std::pair<int, std::string>>& keys) {
    for (const auto& [key, value] : keys) {
        std::string head = std::to_string(key) + "=";
        size_t at = 0;
        bool found = false;
        while ((at = text.find(head, at)) != std::string::npos) {
            if (at == 0 || text[at - 1] == '\n') {
                size_t end = text.find_first_of("\r\n", at);
                text.replace(at, end - at, head + value);
                found = true;
                break;
            }
            at += head.size();
        }
        if (!found) ADD_FAILURE() << "the INI has no key " << key;
    }
    return text;
}

std::string shippedIniWithKeys(const std::vector<std::pair<int, std::string>>& keys) {
    std::ifstream f(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.INI", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    if (s.str().empty()) ADD_FAILURE() << "the built program's folder has no FLOXBERG.INI";
    return iniWithKeys(s.str(), keys);
}

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string shippedLngText(int key) {
    std::string lng = fileText(std::string(FLOXBERG_PROGRAM_DIR) + "/FLOXBERG.LNG");
    std::string head = "\n" + std::to_string(key) + "=";
    size_t at = lng.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return lng.substr(at, lng.find_first_of("\r\n", at) - at);
}

} // namespace runsupport
