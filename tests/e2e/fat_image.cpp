// The whole-program tests read the diskettes they make and the program writes with the disk
// tests' image helpers.
#include "tests/disk/fat_image.cpp"
