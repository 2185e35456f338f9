// layercheck LAYERS ROOT: the build's check that every include goes down the layers. Prints
// each wrong include and fails, so the build stops before anything compiles.
#include "tools/layercheck.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: layercheck LAYERS-FILE SOURCE-ROOT\n");
        return 2;
    }
    Layers layers = layersRead(argv[1]);
    if (!layers.error.empty()) {
        fprintf(stderr, "layercheck: %s\n", layers.error.c_str());
        return 2;
    }
    std::vector<std::string> found = layersViolations(layers, argv[2]);
    for (const std::string& line : found) fprintf(stderr, "layercheck: %s\n", line.c_str());
    if (!found.empty())
        fprintf(stderr, "layercheck: %zu include(s) against tools/layers.txt\n", found.size());
    return found.empty() ? 0 : 1;
}
