// What the fixtures that run the program share: the shipped INI with keys changed, and a
// record passed whole from the forked child that ran the program back to the test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace runsupport {

// An INI's text with some "key=value" lines given other values, the rest of each such line
// (its comment) dropped and its line end kept. A key the text does not have fails the test.
inline std::string iniWithKeys(std::string text,
                               const std::vector<std::pair<int, std::string>>& keys) {
    for (const auto& [key, value] : keys) {
        std::string head = std::to_string(key) + "=";
        size_t at = 0;
        bool found = false;
        while ((at = text.find(head, at)) != std::string::npos) {
            if (at == 0 || text[at - 1] == '\n') {
                size_t end = text.find_first_of("\r\n", at);
                text.replace(at, end - at, head + value);
                found = true;
                break;
            }
            at += head.size();
        }
        if (!found) ADD_FAILURE() << "the INI has no key " << key;
    }
    return text;
}

// Writes all of a record to a pipe (the child's side).
inline void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) break;
        p += n;
        size -= size_t(n);
    }
}

// Reads a record from a pipe until it is whole or the writer is gone; the bytes read.
inline size_t readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

// Runs work(record) in a forked child, so that the program's globals and the machine start
// afresh for every run, and brings back the record it filled, which must be a plain record (it
// is sent through a pipe as bytes). Records hold whole screens, so they are static. A child
// that dies before its record is whole fails the test.
template <class Record, class Work> Record runForked(Work work) {
    static Record result;
    result = Record();
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return result;
    }
    pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "no child process";
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        static Record record;
        work(record);
        writeAll(fds[1], &record, sizeof record);
        _exit(0);
    }
    close(fds[1]);
    size_t got = readAll(fds[0], &result, sizeof result);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof result) ADD_FAILURE() << "the run's child process died";
    return result;
}

} // namespace runsupport
