// A run in a forked child: the program's globals and the machine start afresh in it, and a
// record passed whole comes back from it to the test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sys/wait.h>
#include <unistd.h>

namespace runsupport {

// Writes all of a record to a pipe (the child's side).
void writeAll(int fd, const void* data, size_t size);
// Reads a record from a pipe until it is whole or the writer is gone; the bytes read.
size_t readAll(int fd, void* data, size_t size);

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
