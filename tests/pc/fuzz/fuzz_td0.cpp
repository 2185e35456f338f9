// libFuzzer entry: the TeleDisk reader (both compressions, the comment, the sector
// encodings). What it accepts it writes, and from there the diskette reads
// and writes the same (load, save, load, save); what it refuses it says why.
#include "format_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = [](const std::vector<uint8_t>& in, Diskette& d, std::string& why) {
        bool ok = imageReadTd0(in, d, why);
        d.compressed = !in.empty() && in[0] == 't';
        return ok;
    };
    auto write = [](const Diskette& d, std::vector<uint8_t>& out, std::string& why) {
        return imageTd0Bytes(d, d.compressed, "01/01/2026 00:00:00", out, why);
    };
    formatcheck::roundTrip(data, size, read, write);
    return 0;
}
