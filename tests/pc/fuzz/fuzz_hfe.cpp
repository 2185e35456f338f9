// libFuzzer entry: the HFE reader (version 1 and the opcodes of version 3) and the track
// decoder under it. What it accepts it writes, and from there the diskette reads
// and writes the same (load, save, load, save); what it refuses it says why.
#include "format_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = [](const std::vector<uint8_t>& in, Diskette& d, std::string& why) {
        bool ok = imageReadHfe(in, d, why);
        return ok;
    };
    auto write = [](const Diskette& d, std::vector<uint8_t>& out, std::string& why) {
        return imageHfeBytes(d, out, why);
    };
    formatcheck::roundTrip(data, size, read, write);
    return 0;
}
