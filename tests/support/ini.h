// The INI editor of the tests: the shipped FLOXBERG.INI (or any INI text) with some keys given
// other values.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace runsupport {

// An INI's text with some "key=value" lines given other values, the rest of each such line
// (its comment) dropped and its line end kept. A key the text does not have fails the test.
std::string iniWithKeys(std::string text, const std::vector<std::pair<int, std::string>>& keys);

// The shipped INI of the built program's folder, so edited.
std::string shippedIniWithKeys(const std::vector<std::pair<int, std::string>>& keys);

// A whole file as it is on the disk (empty when it cannot be read).
std::string fileText(const std::string& path);
// The shipped language file's text of a key (empty when it has none).
std::string shippedLngText(int key);

} // namespace runsupport
