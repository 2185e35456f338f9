// The record of a run (--report=FILE): one JSON object, written anew under a temporary name
// and renamed over FILE whenever a diskette or image is done and at the end, so that whoever
// reads FILE at any moment reads a whole document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256, incremental.
struct Sha256 {
    uint32_t h[8];
    uint64_t length;
    uint8_t buffer[64];
    size_t filled;
};
void sha256Start(Sha256& s);
void sha256Add(Sha256& s, const uint8_t* data, size_t n);
// The digest so far as 64 lower-case hexadecimal digits (the sum can go on afterwards).
std::string sha256Hex(const Sha256& s);

// Points the program's record hooks at the report when Options.report names a file; false with
// a message when the file cannot be written.
bool reportStart(std::string& message);
// A message box opened and its answer (from the batch log's watch).
void reportBox(uint8_t message, const std::string& text);
void reportAnswer(uint8_t message, const char* answer);
// The run's end, after the diskettes were written back: the exit code the process ends with,
// what the idle end named (may be empty), whether every changed diskette reached its file, and
// the signal that ended the run (null: none).
void reportFinish(int exitCode, const std::string& endedWaitingFor, bool diskettesSaved,
                  const char* interruptedBy);

// A code page 437 text, length-prefixed, as UTF-8.
std::string utf8OfCp437(const uint8_t* text);
