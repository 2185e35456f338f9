// The layer check: every include of every file of the product held against tools/layers.txt.
// The build runs it before anything compiles (tools/layercheck_main.cpp), the layout test runs
// it over the tree and over made-up trees.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct Layers {
    std::map<std::string, int> level;                    // folder -> line, 0 at the top
    std::map<std::string, std::set<std::string>> offers; // folder -> interface headers
    std::map<std::string, std::string> owner;            // an interface header -> its folder
    std::vector<std::string> forbidden; // prefixes of host headers the program never includes
    std::set<std::string> hosted;       // folders that may include host headers (machine, host)
    std::set<std::string> view;         // the only headers of hosted folders the program sees
    std::string error;
};

// Reads a layers file; on a fault, error says what is wrong.
Layers layersRead(const std::string& path);

// Every include under root that the layers do not allow, and every product file outside them,
// as lines of "file: include (why)", sorted.
std::vector<std::string> layersViolations(const Layers& layers, const std::string& root);
