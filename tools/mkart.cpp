// mkart FILE: draws the palette, the main-screen background and the image sheet and writes them
// as the picture data file. The build runs it to put floxberg.dat in the program's folder.
#include "tools/art.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: mkart FILE\n");
        return 2;
    }
    ArtPictures pictures;
    artDraw(pictures);
    std::vector<uint8_t> file = artDataFile(pictures);
    if (file.empty()) {
        fprintf(stderr, "mkart: the pictures do not fit the data file's streams\n");
        return 1;
    }
    // Write beside the target and rename, so that an interrupted build leaves no half file.
    std::string temporary = std::string(argv[1]) + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0) {
        fprintf(stderr, "mkart: cannot write %s\n", temporary.c_str());
        return 1;
    }
    if (rename(temporary.c_str(), argv[1]) != 0) {
        fprintf(stderr, "mkart: cannot rename %s\n", temporary.c_str());
        return 1;
    }
    return 0;
}
