// How the layers are read and held. A file belongs to the longest layer folder that holds it;
// an included header belongs to the layer that offers it by name, else to the longest layer
// folder its path begins with. A file may include any header of its own folder, and of a folder
// on a line below its own only the headers that folder offers. The program's folders (those
// not hosted) include no host header and see of the hosted folders only the view (pc/pc.h).
#include "tools/layercheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

static std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream parts(list);
    for (std::string item; std::getline(parts, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

Layers layersRead(const std::string& path) {
    Layers l;
    std::ifstream in(path);
    if (!in) {
        l.error = "cannot read " + path;
        return l;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string entry;
        bool any = false;
        while (words >> entry) {
            size_t eq = entry.find('=');
            if (eq == std::string::npos) {
                l.error = "no '=' in " + entry;
                return l;
            }
            std::string folder = entry.substr(0, eq);
            std::vector<std::string> items = splitList(entry.substr(eq + 1));
            if (folder == "forbidden") {
                l.forbidden = items;
            } else if (folder == "hosted") {
                l.hosted.insert(items.begin(), items.end());
            } else if (folder == "view") {
                l.view.insert(items.begin(), items.end());
            } else {
                if (l.level.count(folder)) {
                    l.error = folder + " stands on two lines";
                    return l;
                }
                l.level[folder] = n;
                l.offers[folder] = std::set<std::string>(items.begin(), items.end());
                for (const std::string& h : items) l.owner[h] = folder;
                any = true;
            }
        }
        if (any) n++;
    }
    for (const std::string& f : l.hosted)
        if (!l.level.count(f)) l.error = "hosted names " + f + ", which has no layer";
    return l;
}

// The longest layer folder that path (a file or a header, relative to the root) lies in; empty
// when none.
static std::string folderOf(const Layers& l, const std::string& path) {
    std::string best;
    for (const auto& [folder, level] : l.level)
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/' && folder.size() > best.size())
            best = folder;
    return best;
}

std::vector<std::string> layersViolations(const Layers& l, const std::string& rootName) {
    std::vector<std::string> out;
    static const std::regex include(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    fs::path root(rootName);
    std::set<std::string> files;
    for (const auto& [folder, level] : l.level) {
        fs::path dir = root / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h"))
                files.insert(fs::relative(e.path(), root).generic_string());
        }
    }
    for (const std::string& name : files) {
        std::string folder = folderOf(l, name);
        // A folder inside a layer's folder that is not a layer itself has no place in them.
        if (fs::path(name).parent_path().generic_string() != folder) {
            out.push_back(name + ": (a folder outside the layers)");
            continue;
        }
        int level = l.level.at(folder);
        bool program = !l.hosted.count(folder);
        std::ifstream in(root / name);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            std::string header = m[2];
            if (m[1] == "<") {
                if (!program) continue;
                for (const std::string& f : l.forbidden)
                    if (("<" + header + ">").rfind(f, 0) == 0)
                        out.push_back(name + ": <" + header + "> (a host header)");
                continue;
            }
            std::string to;
            auto named = l.owner.find(header);
            if (named != l.owner.end()) {
                to = named->second;
            } else if (header.find('/') == std::string::npos) {
                to = folder; // a bare name is a header beside the file
            } else {
                to = folderOf(l, header);
                if (to.empty() || fs::path(header).parent_path().generic_string() != to) {
                    out.push_back(name + ": " + header + " (a folder outside the layers)");
                    continue;
                }
            }
            if (to == folder) continue;
            if (l.level.at(to) <= level) {
                out.push_back(name + ": " + header + " (" + to + " is not below " + folder + ")");
            } else if (!l.offers.at(to).count(header)) {
                out.push_back(name + ": " + header + " (not an interface header of " + to + ")");
            } else if (program && l.hosted.count(to) && !l.view.count(header)) {
                out.push_back(name + ": " + header + " (the program sees the machine only through " +
                              (l.view.empty() ? std::string("nothing") : *l.view.begin()) + ")");
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}
