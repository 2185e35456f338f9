// libFuzzer entry: the tokenizer, the INI reader and writer and the LNG reader and writer.
#include "../fuzz_input.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failed = configfuzz::runInput(data, size)) {
        fprintf(stderr, "%s\n", failed);
        abort();
    }
    return 0;
}
