// Random inputs, the same every run: fragments of statements, keys of both files, numbers at
// the 16-bit edges, comments, line ends of every kind, long words and raw bytes.
#include "fuzz_input.h"

#include "config_test_util.h"

#include <random>

namespace {

const char* const Fragments[] = {
    "=",   ";",   "\r\n",  "\n",      "\r",      " ",      "\t",     "\x1a",     "$",
    "-",   "+",   "$FFFF", "65535",   "65536",   "-32768", "99999",  "abc",      "A B",
    "0",   "1",   "2",     "5",       "54",      "55",     "59",     "60",       "3",
    "11",  "13",  "21",    "31",      "45",      "50",     "80",     "82",       "84",
    "101", "111", "121",   "131",     "141",     "200",    "204",    "255",      "310",
    "360", "375", "376",   "; c\r\n", "C:\\X\\", "%d",     "\r\n1=", "\r\n360=",
};

std::string randomInput(std::mt19937& rng) {
    std::string s;
    unsigned pieces = rng() % 200;
    if (rng() % 50 == 0) pieces = 20000; // now and then a big one
    for (unsigned i = 0; i < pieces && s.size() < ConfigReadLimit; i++) {
        unsigned pick = rng() % 100;
        if (pick < 80) {
            s += Fragments[rng() % (sizeof Fragments / sizeof *Fragments)];
        } else if (pick < 95) {
            s += char(rng() % 256);
        } else {
            s += std::string(rng() % 400, char('a' + rng() % 26));
        }
    }
    return s;
}

TEST(ConfigFuzz, RandomInputsBreakNothing) {
    configtest::restoreStartState();
    std::mt19937 rng(20261222);
    for (int i = 0; i < 3000; i++) {
        std::string input = randomInput(rng);
        const char* failed =
            configfuzz::runInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ASSERT_EQ(failed, nullptr) << failed << " on input " << i;
    }
    configtest::restoreStartState();
}

// The shipped files with single bytes changed: near-valid input reaches deep into the readers.
TEST(ConfigFuzz, MutatedShippedFilesBreakNothing) {
    configtest::restoreStartState();
    std::mt19937 rng(42);
    for (const char* name : {"FLOXBERG.INI", "FLOXBERG.LNG", "DEUTSCH.LNG"}) {
        const std::string file = configtest::shippedFile(name);
        for (int i = 0; i < 300; i++) {
            std::string input = file;
            for (unsigned k = rng() % 8 + 1; k > 0; k--)
                input[rng() % input.size()] = char(rng() % 256);
            if (rng() % 4 == 0) input.resize(rng() % input.size());
            const char* failed =
                configfuzz::runInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
            ASSERT_EQ(failed, nullptr) << failed << " on " << name << " " << i;
        }
    }
    configtest::restoreStartState();
}

} // namespace
