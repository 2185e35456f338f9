// libFuzzer entry: the converter's read, convert, write and read back, in memory. The first
// byte picks the format written (raw, IMD, TeleDisk plain or compressed, DMK, HFE, MFI), the
// rest is the file read. What is written must read back, and what it does not carry is named.
#include "host/host.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const struct {
        DisketteFileFormat format;
        bool compressed;
    } to[] = {{DisketteRaw, false}, {DisketteImd, false}, {DisketteTd0, false}, {DisketteTd0, true},
              {DisketteDmk, false}, {DisketteHfe, false}, {DisketteMfi, false}};
    const auto& out = to[data[0] % (sizeof to / sizeof to[0])];
    std::vector<uint8_t> in(data + 1, data + size), written;
    std::vector<std::string> lost;
    std::string why;
    ConvertFailure r =
        hostConvertBytes(in, out.format, out.compressed, "03/01/2027 09:00:00", written, lost, why);
    if (r != ConvertDone && why.empty()) {
        fprintf(stderr, "convert check: not converted, without a reason\n");
        abort();
    }
    // what the converter wrote it must take as its own input too
    if (r == ConvertNoReadBack) {
        fprintf(stderr, "convert check: its own file does not read back: %s\n", why.c_str());
        abort();
    }
    return 0;
}
