// Faults injected into the host file operations of the virtual PC (the DOS's file layer, the
// image files' saves), for tests only: FLOXBERG_TEST_FAULT=ACTION:N[:OPERATIONS[:PATH]] counts
// the operations named (a comma list of create, write, commit, close, rename, delete, mkdir,
// read; all but read when left out) on host paths that contain PATH, and at the N-th one either
// kills the process (ACTION "kill", as a power cut would), stops it (ACTION "stop", for a test that
// runs another beside it and then lets it go on), or fails it and every one after it with
// ENOSPC or EIO. Without the variable nothing is counted. The plan is read at power-on.
#include "pc/core/core.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

struct FaultPlan {
    bool read = false, armed = false;
    int action = 0; // 0 kill, else the errno
    long at = 0, seen = 0;
    std::string operations, path;
};

static FaultPlan Plan;

void coreFaultPlanRead() {
    Plan = FaultPlan();
    Plan.read = true;
    const char* text = getenv("FLOXBERG_TEST_FAULT");
    if (!text || !*text) return;
    std::string s = text;
    std::string parts[4];
    size_t start = 0;
    for (int i = 0; i < 4 && start <= s.size(); i++) {
        size_t end = i == 3 ? std::string::npos : s.find(':', start);
        parts[i] = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (parts[0] == "kill")
        Plan.action = 0;
    else if (parts[0] == "stop")
        Plan.action = -1;
    else if (parts[0] == "ENOSPC")
        Plan.action = ENOSPC;
    else if (parts[0] == "EIO")
        Plan.action = EIO;
    else
        return;
    Plan.at = atol(parts[1].c_str());
    if (Plan.at <= 0) return;
    Plan.operations = "," + parts[2] + ",";
    Plan.path = parts[3];
    Plan.armed = true;
}

// the file layer's faults are counted from power-on
int coreFaultBefore(const char* operation, const std::string& hostPath) {
    if (!Plan.read) coreFaultPlanRead();
    if (!Plan.armed) return 0;
    // reads are counted only where named
    if (Plan.operations == ",,") {
        if (std::string(operation) == "read") return 0;
    } else {
        std::string named = ",";
        named += operation;
        named += ',';
        if (Plan.operations.find(named) == std::string::npos) return 0;
    }
    if (!Plan.path.empty() && hostPath.find(Plan.path) == std::string::npos) return 0;
    Plan.seen++;
    if (Plan.seen < Plan.at) return 0;
    if (Plan.action <= 0) {
        if (Plan.seen == Plan.at) raise(Plan.action == 0 ? SIGKILL : SIGSTOP);
        return 0;
    }
    return Plan.action;
}
