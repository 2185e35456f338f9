// The serial line to a Greaseweazle: a tty in raw mode, locked to this program, read and written
// through poll() so that no call waits longer than its caller allows.
#include "pc/floppy/gw_protocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string errnoText(const char* what) {
    return std::string(what) + ": " + strerror(errno);
}

} // namespace

int gwSerialOpen(const std::string& path, std::string& why) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == EBUSY ? "in use by another program" : errnoText("cannot open");
        return -1;
    }
    if (!isatty(fd)) {
        why = "not a serial device";
        close(fd);
        return -1;
    }
    // flock holds for root too, where TIOCEXCL does not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? "in use by another program" : errnoText("cannot lock");
        close(fd);
        return -1;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        why = errnoText("cannot take it exclusively");
        close(fd);
        return -1;
    }
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        why = errnoText("cannot read its line settings");
        close(fd);
        return -1;
    }
    cfmakeraw(&t); // no echo, no line editing, no XON/XOFF, no CR/LF translation, 8 bits
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        why = errnoText("cannot set raw mode");
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

void gwSerialClose(int fd) {
    if (fd < 0) return;
    ioctl(fd, TIOCNXCL);
    close(fd); // the flock goes with the last descriptor
}

bool gwSerialWrite(int fd, const uint8_t* bytes, size_t size, int timeoutMs, std::string& why) {
    int64_t deadline = nowMs() + timeoutMs;
    size_t done = 0;
    while (done < size) {
        int64_t left = deadline - nowMs();
        if (left <= 0) {
            why = "the board took no more data (" + std::to_string(done) + " of " +
                  std::to_string(size) + " bytes sent)";
            return false;
        }
        pollfd p = {fd, POLLOUT, 0};
        int r = poll(&p, 1, int(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            why = errnoText("poll");
            return false;
        }
        if (r == 0) continue;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            why = "the board went away";
            return false;
        }
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            why = errno == EIO ? "the board went away" : errnoText("write");
            return false;
        }
        done += size_t(n);
    }
    return true;
}

long gwSerialReadSome(int fd, uint8_t* bytes, size_t size, int timeoutMs, std::string& why) {
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        int64_t left = deadline - nowMs();
        if (left < 0) left = 0;
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, int(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            why = errnoText("poll");
            return -1;
        }
        if (r == 0) return 0;
        if (p.revents & POLLIN) {
            ssize_t n = read(fd, bytes, size);
            if (n > 0) return long(n);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            why = "the board went away";
            return -1;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            why = "the board went away";
            return -1;
        }
    }
}

long gwSerialReadExact(int fd, uint8_t* bytes, size_t size, int timeoutMs, std::string& why) {
    int64_t deadline = nowMs() + timeoutMs;
    size_t done = 0;
    while (done < size) {
        int64_t left = deadline - nowMs();
        if (left <= 0) break;
        long n = gwSerialReadSome(fd, bytes + done, size - done, int(left), why);
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return long(done);
}

void gwSerialDrain(int fd, int quietMs, int maxMs) {
    int64_t deadline = nowMs() + maxMs;
    uint8_t scrap[4096];
    std::string why;
    while (nowMs() < deadline)
        if (gwSerialReadSome(fd, scrap, sizeof scrap, quietMs, why) <= 0) break;
    tcflush(fd, TCIFLUSH);
}

const GwSerialOps GwSerialPort = {gwSerialOpen,      gwSerialClose,     gwSerialWrite,
                                  gwSerialReadSome,  gwSerialReadExact, gwSerialDrain,
                                  gwSerialClearComms};
