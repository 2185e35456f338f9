// libFuzzer entry: the robot's script reader. A script is taken or refused with one line that
// names the script and the line; the same text reads the same way twice.
#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string message, again;
    bool ok = robotParse(text, "fuzz.txt", message);
    if (ok != robotParse(text, "fuzz.txt", again) || message != again) {
        fprintf(stderr, "the same script read two ways\n");
        abort();
    }
    if (ok) return 0;
    if (message.rfind("floxberg: script fuzz.txt line ", 0) != 0 ||
        message.find('\n') != std::string::npos) {
        fprintf(stderr, "a refusal that does not say where: %s\n", message.c_str());
        abort();
    }
    return 0;
}
