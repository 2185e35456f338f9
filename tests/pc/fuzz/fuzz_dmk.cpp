// libFuzzer entry: the DMK reader (pointer tables, single and double density, one or two
// sides). What it accepts it writes, and from there the diskette reads
// and writes the same (load, save, load, save); what it refuses it says why.
#include "format_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = [](const std::vector<uint8_t>& in, Diskette& d, std::string& why) {
        bool ok = imageReadDmk(in, d, why);
        return ok;
    };
    auto write = [](const Diskette& d, std::vector<uint8_t>& out, std::string& why) {
        return imageDmkBytes(d, out, why);
    };
    formatcheck::roundTrip(data, size, read, write);
    return 0;
}
