// Outside programs for the disk tests: nasm for the fixtures, cmake for the build's generator,
// fsck.fat, and qemu booting the images. Every child is started without a shell, watched with
// a deadline and killed by its process id.
#pragma once

#include "tests/support/scratch.h"

#include <sys/types.h>

#include <string>
#include <vector>

// Whether a program is found on PATH.
bool programInstalled(const std::string& name);

// Runs argv to completion, at most timeoutMs; output (stdout and stderr) into *output when
// given. The exit status, or -1 when it could not start, died of a signal or ran out of time.
int runProgram(const std::vector<std::string>& argv, int timeoutMs, std::string* output = nullptr);

// Scratch folders are the support library's (tests/support/scratch.h).

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile(const std::string& path);

// A running qemu whose serial console is the PC's screen and keyboard.
struct Qemu {
    pid_t pid = -1;
    int toQemu = -1, fromQemu = -1;
    std::string output; // everything written to the serial console so far
};

// Starts qemu-system-i386 with the given extra arguments. False when it could not start.
bool qemuStart(Qemu& q, const std::vector<std::string>& args);
// Reads the console until every text of wanted is in the output or timeoutMs passes; true when
// all were seen. With nothing wanted it just collects for timeoutMs.
bool qemuWaitFor(Qemu& q, const std::vector<std::string>& wanted, int timeoutMs);
// Types characters on the console, which the PC's BIOS takes as keys.
void qemuType(Qemu& q, const std::string& keys);
// Kills it and waits for it.
void qemuStop(Qemu& q);

// How often text occurs in s.
int countOf(const std::string& s, const std::string& text);
