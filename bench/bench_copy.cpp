// The copy command as a batch file runs it: the whole program, headless, /AC, an A: to B: copy
// of a full diskette onto a new one (formatted and verified as the shipped settings ask) and
// onto a formatted one without formatting. Side by side in one run:
//   - the virtual time of the read pass and of the write pass against their physical limits:
//     the revolutions a pass must spend (one a track for reading or writing, one more for
//     verifying, one more for formatting) and the steps with the head's settling;
//   - the host time of each run against its virtual time, and the peak resident memory;
//   - the run-length encoder and decoder on the cylinders of a typical diskette, in MB/s of
//     host time, against memcpy of the same bytes;
//   - the advance of the start sector from cylinder to cylinder: the driver's own passes with
//     the fixed advance of 3 sectors and with the advance that normal speed now takes from the
//     rate and the drive.
// Each whole-program run is a child process, so that it starts from the program's load state.
#include "../tests/fdc/driver_util.h"

#include "app/app.h"
#include "pc/core/core.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// --- a typical diskette ----------------------------------------------------------------------

struct Medium {
    const char* name;
    DriveKind kind;
    const char* blank; // new=SIZE
    uint8_t sectors;   // per track
    uint8_t media, clusterSectors, fatSectors;
    uint16_t rootEntries;
    uint64_t stepNs; // SPECIFY 0Dh: 3 ms at 500 kbit/s, scaled by the rate
};

const Medium Media[] = {
    {"720 KB", Drive720K, "720K", 9, 0xF9, 2, 3, 112, 6'000'000},
    {"1.44 MB", Drive1440K, "1.44M", 18, 0xF0, 1, 9, 224, 3'000'000},
    {"2.88 MB", Drive2880K, "2.88M", 36, 0xF0, 2, 9, 240, 1'500'000},
};

// A full diskette as people have them: the system area, text, programs (binary with runs of
// zeros), archives (no structure at all) and the empty rest as a fresh format leaves it (F6h).
Bytes typicalDisk(const Medium& m) {
    size_t cylinderBytes = size_t(m.sectors) * 1024, size = 80 * cylinderBytes;
    Bytes b(size, 0);
    std::mt19937 random(42);
    static const char Words[] = "the copy reads the whole source once and writes it to every "
                                "target as fast as the drive turns; ";
    for (size_t i = cylinderBytes; i < size; i++) {
        size_t c = i / cylinderBytes;
        if (c < 20)
            b[i] = uint8_t(Words[(i * 7 + i / 61) % (sizeof Words - 1)]);
        else if (c < 45)
            b[i] = random() % 4 == 0 ? 0 : uint8_t(random() % 64 == 0 ? 0x90 : random());
        else if (c < 60)
            b[i] = uint8_t(random());
        else
            b[i] = 0xF6;
    }
    for (size_t i = cylinderBytes; i < size; i += 4096) // runs of zeros in the programs
        if (i / cylinderBytes >= 20 && i / cylinderBytes < 45) memset(b.data() + i, 0, 300);
    uint8_t* s = b.data();
    s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
    memcpy(s + 3, "BENCHDSK", 8);
    s[0x0C] = 0x02, s[0x0D] = m.clusterSectors, s[0x0E] = 1, s[0x10] = 2;
    s[0x11] = uint8_t(m.rootEntries), s[0x12] = uint8_t(m.rootEntries >> 8);
    uint16_t total = uint16_t(80 * 2 * m.sectors);
    s[0x13] = uint8_t(total), s[0x14] = uint8_t(total >> 8);
    s[0x15] = m.media, s[0x16] = m.fatSectors, s[0x18] = m.sectors, s[0x1A] = 2;
    s[0x26] = 0x29, s[0x27] = 0x78, s[0x28] = 0x56, s[0x29] = 0x34, s[0x2A] = 0x12;
    memcpy(s + 0x2B, "BENCH      FAT12   ", 19);
    s[0x1FE] = 0x55, s[0x1FF] = 0xAA;
    for (int fat = 0; fat < 2; fat++) {
        uint8_t* t = s + 512 + fat * m.fatSectors * 512;
        t[0] = m.media, t[1] = 0xFF, t[2] = 0xFF;
        for (int k = 3; k < m.fatSectors * 512 * 2 / 3 - 2; k++)
            t[k] = uint8_t(k * 3); // a full FAT
    }
    return b;
}

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
Bytes readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// --- a whole-program run ---------------------------------------------------------------------

// When the passes began and ended: the read pass from the step to cylinder 1 (cylinder 0 came
// with the analysis) to the end of the last read on A:, the write pass from the first write or
// format on B: to the end of its last command.
struct RunFigures {
    int exitCode = -1;
    bool identical = false;
    uint64_t readStart = 0, readEnd = 0, writeStart = 0, writeEnd = 0, virtualEnd = 0;
    double hostMs = 0;
    long peakKilobytes = 0;
    // Digests of every port access with its value, direction and virtual time, and of the
    // target image: equal digests from two builds mean the emulation did the same, to the ns
    uint64_t traceDigest = 0, targetDigest = 0;
};

// Word by word, cheap enough to leave the host time as it was.
uint64_t digest(uint64_t h, uint64_t word) {
    h ^= word;
    h = (h << 29 | h >> 35) * 0x9E3779B97F4A7C15ull;
    return h;
}
uint64_t digestBytes(uint64_t h, const Bytes& b) {
    for (size_t i = 0; i < b.size(); i += 8) {
        uint64_t w = 0;
        memcpy(&w, b.data() + i, b.size() - i < 8 ? b.size() - i : 8);
        h = digest(h, w);
    }
    return digest(h, b.size());
}
const uint64_t DigestStart = 0xCBF29CE484222325ull;

RunFigures* Figures = nullptr;
uint8_t Command[9];
int CommandBytes = 0, CommandWanted = 0, ResultBytes = 0;
bool DataCommand = false;
int CommandDrive = 0;

int lengthOf(uint8_t first) {
    switch (first & 0x1F) {
    case 0x03: return 3;
    case 0x04: return 2;
    case 0x05:
    case 0x06: return 9;
    case 0x07: return 2;
    case 0x08: return 1;
    case 0x0A: return 2;
    case 0x0D: return 6;
    case 0x0F: return 3;
    case 0x12: return 2;
    }
    return 1;
}

void tracePort(uint16_t port, uint8_t value, bool write) {
    uint64_t now = pcNow();
    Figures->traceDigest = digest(digest(Figures->traceDigest, now),
                                  uint64_t(port) << 9 | uint64_t(value) << 1 | write);
    if (port != 0x3F5) return;
    if (write) {
        if (CommandBytes == 0) CommandWanted = lengthOf(value);
        Command[CommandBytes++] = value;
        if (CommandBytes < CommandWanted) return;
        CommandBytes = 0;
        uint8_t op = Command[0] & 0x1F;
        DataCommand = op == 0x05 || op == 0x06 || op == 0x0D;
        CommandDrive = Command[1] & 3;
        ResultBytes = 0;
        // the read pass begins with the step to cylinder 1 (cylinder 0 came with the analysis)
        if (op == 0x0F && CommandDrive == 0 && Command[2] == 1 && Figures->readStart == 0)
            Figures->readStart = now;
        if (!DataCommand) return;
        if (CommandDrive == 1 && op != 0x06 && Figures->writeStart == 0) Figures->writeStart = now;
        return;
    }
    if (!DataCommand || ++ResultBytes < 7) return;
    if (CommandDrive == 0) Figures->readEnd = now;
    if (CommandDrive == 1 && Figures->writeStart != 0) Figures->writeEnd = now;
}

std::string ProgramDirectoryPath;

RunFigures runCopy(const Medium& m, const std::string& dir, bool formatted,
                   const std::string& switches) {
    RunFigures result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        static RunFigures f;
        f.traceDigest = DigestStart;
        Figures = &f;
        Machine = MachineConfig();
        Machine.driveKind[0] = Machine.driveKind[1] = m.kind;
        Machine.programDir = ProgramDirectoryPath;
        Machine.mounts = {{'C', dir}};
        Machine.fixedClock = true;
        Machine.clockText = "2026-01-15T10:00:00";
        Machine.autoloadSingleDiskette = true;
        Machine.diskettes[0] = {dir + "/src.img"};
        Machine.diskettes[1] = {dir + "/dst.img" +
                                (formatted ? "" : std::string(":new=") + m.blank)};
        if (machinePowerOn()) {
            PortTrace = tracePort;
            std::string tail = " /I=C:\\T.INI /AC" + switches;
            // the host time of the program's run, which the virtual time measures too (loading
            // and saving the diskette images at power-on and -off take no virtual time)
            auto hostStart = Clock::now();
            f.exitCode = machineRunProgram(programMain, tail);
            f.hostMs = std::chrono::duration<double, std::milli>(Clock::now() - hostStart).count();
            f.virtualEnd = pcNow();
            PortTrace = nullptr;
            machinePowerOff();
        }
        Bytes target = readBytes(dir + "/dst.img");
        f.identical = readBytes(dir + "/src.img") == target;
        f.targetDigest = digestBytes(DigestStart, target);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        f.peakKilobytes = usage.ru_maxrss;
        if (write(pipeFds[1], &f, sizeof f) != sizeof f) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    if (read(pipeFds[0], &result, sizeof result) != sizeof result) result = RunFigures();
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return result;
}

std::string shippedIniWith(const std::string& key, const std::string& value) {
    std::ifstream f(ProgramDirectoryPath + "/FLOXBERG.INI", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    std::string head = "\n" + key + "=";
    size_t at = text.find(head);
    if (at != std::string::npos) {
        size_t end = text.find_first_of(" \t;\r\n", at + head.size());
        text.replace(at + 1, end - at - 1, key + "=" + value);
    }
    return text;
}

// --- the encoder and the decoder -------------------------------------------------------------

struct CodeFigures {
    double encodeMBs = 0, decodeMBs = 0, memcpyMBs = 0;
    int compressed = 0, plain = 0;
    size_t codedBytes = 0, cylinderBytes = 0;
};

CodeFigures codeThroughput(const Medium& m) {
    Bytes disk = typicalDisk(m);
    size_t n = size_t(m.sectors) * 1024;
    CodeFigures f;
    std::vector<Bytes> codes(80);
    std::vector<bool> isCompressed(80);
    Bytes in(n + 1), out(n + 2), back(n);
    for (int c = 0; c < 80; c++) {
        memcpy(in.data(), disk.data() + c * n, n);
        bool compressed = false;
        uint16_t l = encodeCylinder(in.data(), uint16_t(n), out.data(), compressed);
        isCompressed[c] = compressed;
        codes[c].assign(out.begin(), out.begin() + (compressed ? l : 0));
        (compressed ? f.compressed : f.plain)++;
        f.codedBytes += compressed ? l : n;
        f.cylinderBytes += n;
    }
    const int rounds = 40;
    volatile uint8_t sink = 0;
    auto t0 = Clock::now();
    size_t encoded = 0;
    for (int r = 0; r < rounds; r++)
        for (int c = 0; c < 80; c++) {
            bool compressed = false;
            encodeCylinder(disk.data() + c * n, uint16_t(n), out.data(), compressed);
            sink = sink + out[0];
            encoded += n;
        }
    double encodeS = std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    size_t decoded = 0;
    for (int r = 0; r < rounds; r++)
        for (int c = 0; c < 80; c++) {
            if (!isCompressed[c]) continue;
            uint16_t produced = 0;
            decodeCylinder(codes[c].data(), uint16_t(codes[c].size()), back.data(), uint16_t(n),
                           produced);
            sink = sink + back[n - 1];
            decoded += produced;
        }
    double decodeS = std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    size_t copied = 0;
    for (int r = 0; r < rounds; r++)
        for (int c = 0; c < 80; c++) {
            memcpy(back.data(), disk.data() + c * n, n);
            sink = sink + back[n / 2];
            copied += n;
        }
    double copyS = std::chrono::duration<double>(Clock::now() - t0).count();
    f.encodeMBs = encoded / 1e6 / encodeS;
    f.decodeMBs = decoded / 1e6 / decodeS;
    f.memcpyMBs = copied / 1e6 / copyS;
    return f;
}

// --- the driver's passes at an advance -------------------------------------------------------

static void quietWork(uint8_t, uint8_t, uint8_t, uint8_t) {}
static void quietCounter(uint8_t, uint8_t, uint8_t) {}
static void quietStore(bool) {}

Diskette* driverDiskette(const Medium& m) {
    if (m.kind == Drive720K) return fdct::make720();
    if (m.kind == Drive2880K) return fdct::make288();
    return fdct::make144();
}

uint8_t rateOf(const Medium& m) {
    if (m.kind == Drive720K) return FdcRate250K;
    if (m.kind == Drive2880K) return FdcRate1M;
    return FdcRate500K;
}

// One read or write pass of the driver over the diskette: READ ID, then for every cylinder a
// seek and a cylinder transfer from a start sector advanced by advance; the time in ns, 0 when a
// cylinder failed.
uint64_t driverPass(const Medium& m, uint8_t advance, bool writing) {
    if (!drv::machine(m.kind, driverDiskette(m))) return 0;
    PortTrace = nullptr;
    drv::Tracing = false;
    FdcDrawProgress = quietWork;
    FdcDrawTrackCounter = quietCounter;
    FdcStoreStep = quietStore;
    drv::geometry(m.sectors, 80, rateOf(m));
    if (!drv::ready(0)) return 0;
    selectDriveParameters(writing ? 1 : 0);
    uint64_t t0 = pcNow();
    StartSector = fdcReadId(0, 0) ? uint8_t(FdcResult[5] % m.sectors + 1) : 2;
    for (uint8_t c = 0; c < 80; c++) {
        if (c > 0) {
            StartSector = uint8_t(StartSector + advance);
            if (StartSector > m.sectors) StartSector = uint8_t(StartSector - m.sectors);
            fdcSeek(0, c);
        }
        if (writing) {
            windowsCriticalSection(true);
            writeTargetCylinder(0, c, true);
        } else {
            OverlapWork = true;
            readSourceCylinder(0, c);
        }
        if (FdcStatus != FdcOk || AbortRequested) return 0;
    }
    return pcNow() - t0;
}

// --- the report ------------------------------------------------------------------------------

int main(int, char** argv) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string exe = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    ProgramDirectoryPath = exe.substr(0, exe.find_last_of('/')) + "/floxberg";
    if (!fs::exists(ProgramDirectoryPath + "/floxberg.dat")) {
        std::printf("the program's folder %s lacks floxberg.dat: build the program first\n",
                    ProgramDirectoryPath.c_str());
        return 1;
    }
    std::string dir = (fs::temp_directory_path() / ("floxberg-bench-" + std::to_string(getpid())));
    fs::create_directories(dir);

    const uint64_t revolution = 60'000'000'000ull / Profile::Rpm300;
    bool passGoals = true, hostGoal = true, memoryGoal = true, codeGoal = true;
    bool threeTurnsMissed = false;
    double worstSpeedUp = 1e12;

    std::printf("Whole-program copies, A: to B:, headless, /AC (virtual time against the physical "
                "limit)\n");
    std::printf("  %-8s %-32s %10s %10s %7s %10s %8s %8s\n", "medium", "pass", "virtual", "limit",
                "ratio", "host", "speed-up", "peak");
    for (const Medium& m : Media) {
        uint64_t stepSettle = m.stepNs > Profile::HeadSettle35 ? m.stepNs : Profile::HeadSettle35;
        uint64_t steps = 79 * stepSettle;
        writeBytes(dir + "/src.img", typicalDisk(m));
        struct Variant {
            const char* what;
            bool formatted;
            const char* formatKey;
            int writeTurns; // revolutions a track: writing, verifying, formatting
        } variants[] = {
            {"onto a new diskette: format, write, verify", false, "1", 3},
            {"onto a formatted one: write, verify", true, "0", 2},
        };
        for (const Variant& v : variants) {
            fs::remove(dir + "/dst.img");
            if (v.formatted) writeBytes(dir + "/dst.img", Bytes(80 * m.sectors * 1024, 0xF6));
            std::string ini = shippedIniWith("29", v.formatKey);
            writeBytes(dir + "/T.INI", Bytes(ini.begin(), ini.end()));
            RunFigures f = runCopy(m, dir, v.formatted, "");
            if (f.exitCode != 0 || !f.identical) {
                std::printf("  %-8s %s: the copy failed (exit code %d, %s)\n", m.name, v.what,
                            f.exitCode, f.identical ? "identical" : "not identical");
                passGoals = false;
                continue;
            }
            uint64_t readTime = f.readEnd - f.readStart, writeTime = f.writeEnd - f.writeStart;
            uint64_t readLimit = 158 * revolution + steps; // cylinders 1-79
            uint64_t writeLimit = 160 * v.writeTurns * revolution + steps;
            double speedUp = f.virtualEnd / 1e6 / f.hostMs;
            double rr = double(readTime) / double(readLimit),
                   wr = double(writeTime) / double(writeLimit);
            // With formatting, each cylinder's first format waits for the index hole after the
            // step: that, not the three turns a track, bounds the pass.
            double bound = v.formatted ? wr : double(writeTime) / double(80 * 7 * revolution);
            if (rr > 1.05 || bound > 1.05) passGoals = false;
            if (wr > 1.05) threeTurnsMissed = true;
            if (speedUp < worstSpeedUp) worstSpeedUp = speedUp;
            if (speedUp < 1000) hostGoal = false;
            if (f.peakKilobytes > 64 * 1024) memoryGoal = false;
            std::printf("  %-8s %-32s %8.3f s %8.3f s %7.3f\n", m.name, "read pass", readTime / 1e9,
                        readLimit / 1e9, rr);
            std::printf(
                "  %-8s %-32s %8.3f s %8.3f s %7.3f %8.1f ms %7.0fx %5ld MB\n", "",
                v.formatted ? "write pass (write, verify)" : "write pass (format, write, verify)",
                writeTime / 1e9, writeLimit / 1e9, wr, f.hostMs, speedUp, f.peakKilobytes / 1024);
            if (!v.formatted) {
                // A format starts at the index hole: with the step after each cylinder's last
                // verification the next index has just gone by.
                uint64_t indexBound = 80 * 7 * revolution;
                std::printf("  %-8s %-32s %8.3f s %8.3f s %7.3f\n", "",
                            "  (each cylinder from its index)", writeTime / 1e9, indexBound / 1e9,
                            double(writeTime) / double(indexBound));
            }
            std::printf("  %-8s %-32s %8.3f s (the whole run, start-up to exit)\n", "",
                        "virtual time", f.virtualEnd / 1e9);
            std::printf("  %-8s %-32s %llu ns, port trace %016llx, target %016llx\n", "",
                        "  (to compare builds)", (unsigned long long)f.virtualEnd,
                        (unsigned long long)f.traceDigest, (unsigned long long)f.targetDigest);
        }
    }

    std::printf("\nRun-length code on the cylinders of a typical diskette (host time)\n");
    std::printf("  %-8s %9s %9s %9s %11s %12s\n", "medium", "encode", "decode", "memcpy",
                "compressed", "image/disk");
    for (const Medium& m : Media) {
        CodeFigures c = codeThroughput(m);
        if (c.encodeMBs < 1000 || c.decodeMBs < 1000) codeGoal = false;
        std::printf("  %-8s %6.0f MB/s %6.0f MB/s %6.0f MB/s %5d of 80 %11.3f\n", m.name,
                    c.encodeMBs, c.decodeMBs, c.memcpyMBs, c.compressed,
                    double(c.codedBytes) / double(c.cylinderBytes));
    }

    std::printf("\nThe start sector's advance from cylinder to cylinder: the driver's passes "
                "(virtual time against the limit)\n");
    std::printf("  %-8s %-22s %-22s %-22s %-22s\n", "medium", "read, fixed 3", "write, fixed 3",
                "read, normal speed", "write, normal speed");
    for (const Medium& m : Media) {
        uint64_t stepSettle = m.stepNs > Profile::HeadSettle35 ? m.stepNs : Profile::HeadSettle35;
        uint64_t limit = 160 * revolution + 79 * stepSettle;
        uint8_t normal = normalSectorAdvance(uint8_t(m.kind), rateOf(m), m.sectors, false);
        std::printf("  %-8s", m.name);
        for (uint8_t advance : {uint8_t(3), normal})
            for (bool writing : {false, true}) {
                uint64_t t = driverPass(m, advance, writing);
                if (t == 0)
                    std::printf(" %-22s", "failed");
                else
                    std::printf(" %7.3f s %.3f (%d)   ", t / 1e9, double(t) / double(limit),
                                advance);
            }
        std::printf("\n");
    }

    std::printf("\ngoals: every pass within 1.05 of its limit (a formatting pass: of its index "
                "bound): %s%s\n",
                passGoals ? "met" : "MISSED",
                threeTurnsMissed ? "; formatting passes miss the limit of three turns a track, "
                                   "bounded by the index hole"
                                 : "");
    std::printf("       host at least 1000 times faster than virtual time: %s (the slowest run "
                "%.0fx)\n",
                hostGoal ? "met" : "MISSED", worstSpeedUp);
    std::printf("       peak memory under 64 MB: %s; run-length code at least 1 GB/s: %s\n",
                memoryGoal ? "met" : "MISSED", codeGoal ? "met" : "MISSED");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
