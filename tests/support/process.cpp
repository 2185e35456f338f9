#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Spawns argv with its stdin and stdout (and stderr, when errToOut) on the given descriptors.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, bool errToOut) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (errToOut)
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Appends what is readable on fd within timeoutMs; false at end of file.
bool readSome(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, size_t(n));
    return true;
}

} // namespace

bool programInstalled(const std::string& name) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string rest = path;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        std::string candidate = rest.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

int runProgram(const std::vector<std::string>& argv, int timeoutMs, std::string* output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = spawn(argv, devNull, pipeFds[1], true);
    close(devNull);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    std::string text;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool open = true;
    while (open && msLeft(deadline) > 0)
        open = readSome(pipeFds[0], text, msLeft(deadline));
    close(pipeFds[0]);
    if (open) kill(pid, SIGKILL); // out of time
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = text;
    if (open || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

bool qemuStart(Qemu& q, const std::vector<std::string>& args) {
    signal(SIGPIPE, SIG_IGN); // typing to a qemu that has gone must not end the tests
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // No display and no default devices; the BIOS's own serial console stands in for the
    // screen and the keyboard (what "-device sga" did before it was deprecated).
    std::vector<std::string> argv = {"qemu-system-i386", "-nodefaults",  "-display",       "none",
                                     "-machine",         "graphics=off", "-serial",        "stdio",
                                     "-monitor",         "none",         "-no-user-config"};
    argv.insert(argv.end(), args.begin(), args.end());
    q.pid = spawn(argv, in[0], out[1], false);
    close(in[0]);
    close(out[1]);
    q.toQemu = in[1];
    q.fromQemu = out[0];
    q.output.clear();
    if (q.pid < 0) {
        qemuStop(q);
        return false;
    }
    return true;
}

bool qemuWaitFor(Qemu& q, const std::vector<std::string>& wanted, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto allSeen = [&] {
        if (wanted.empty()) return false;
        for (const std::string& w : wanted)
            if (q.output.find(w) == std::string::npos) return false;
        return true;
    };
    while (!allSeen() && msLeft(deadline) > 0)
        if (!readSome(q.fromQemu, q.output, msLeft(deadline))) break;
    return allSeen();
}

void qemuType(Qemu& q, const std::string& keys) {
    if (q.toQemu >= 0 && write(q.toQemu, keys.data(), keys.size()) < 0) {
        // A qemu that is gone shows in the output the test waits for.
    }
}

void qemuStop(Qemu& q) {
    if (q.pid > 0) {
        kill(q.pid, SIGKILL);
        waitpid(q.pid, nullptr, 0);
    }
    if (q.toQemu >= 0) close(q.toQemu);
    if (q.fromQemu >= 0) close(q.fromQemu);
    q.pid = -1;
    q.toQemu = q.fromQemu = -1;
}

int countOf(const std::string& s, const std::string& text) {
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size()))
        n++;
    return n;
}
