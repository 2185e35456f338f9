// The whole-program tests start the binary and the outside tools the same way the disk tests do.
#include "tests/disk/process.cpp"
