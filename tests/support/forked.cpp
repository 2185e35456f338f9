#include "tests/support/forked.h"

namespace runsupport {

void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) break;
        p += n;
        size -= size_t(n);
    }
}

size_t readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

} // namespace runsupport
