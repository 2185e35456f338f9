// Converting a full 1.44 MB diskette between image formats, ours and MAME's floptool side by
// side in the same run (file to file, reading and writing included): raw to and from TeleDisk,
// HFE and MFI. floptool reads TeleDisk and HFE but writes neither, so those directions are ours
// alone. Also the flux decode of a 1.44 MB MFI file (inflate, PLL, track decoder), in MB of
// flux words a second.
#include "pc/floppy/floppy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

static double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// Ours: read IN, write OUT as FORMAT; the best of a few runs, in milliseconds.
static double ours(const std::string& in, const std::string& out, DisketteFileFormat format,
                   bool compressed = false) {
    double best = 1e9;
    for (int run = 0; run < 3; run++) {
        double start = seconds();
        std::vector<uint8_t> bytes, written;
        std::string why;
        static Diskette d;
        d = Diskette();
        if (!imageReadFile(in, bytes, why) || !imageReadAny(bytes, d, why)) {
            fprintf(stderr, "%s: %s\n", in.c_str(), why.c_str());
            exit(1);
        }
        d.compressed = compressed;
        if (!imageBytesAs(d, format, "03/01/2027 08:00:00", written, why) ||
            !writeFile(out, written)) {
            fprintf(stderr, "%s: %s\n", out.c_str(), why.c_str());
            exit(1);
        }
        best = std::min(best, (seconds() - start) * 1000);
    }
    return best;
}

static double theirs(const char* from, const char* to, const std::string& in,
                     const std::string& out) {
    double best = 1e9;
    for (int run = 0; run < 3; run++) {
        unlink(out.c_str());
        std::string command = std::string("timeout 60 floptool flopconvert ") + from + " " + to +
                              " " + in + " " + out + " >/dev/null 2>&1";
        double start = seconds();
        if (system(command.c_str()) != 0) return -2;
        best = std::min(best, (seconds() - start) * 1000);
    }
    return best;
}

static void row(const char* what, double us, double them) {
    if (them == -1)
        printf("  %-14s ours %8.1f ms   floptool    (does not write it)\n", what, us);
    else if (them < 0)
        printf("  %-14s ours %8.1f ms   floptool    (failed on this file)\n", what, us);
    else
        printf("  %-14s ours %8.1f ms   floptool %8.1f ms   %.1fx\n", what, us, them, them / us);
}

int main() {
    char name[] = "/tmp/floxberg-bench-convert-XXXXXX";
    if (!mkdtemp(name)) return 1;
    std::string dir = name;
    auto at = [&](const char* file) { return dir + "/" + file; };
    // a full diskette of data that compresses like a used one: text-like runs and noise
    std::vector<uint8_t> raw(1474560);
    std::mt19937 random(7);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (i / 4096) % 3 == 0 ? uint8_t(random()) : uint8_t("floxberg diskette "[i % 18]);
    if (!writeFile(at("disk.img"), raw)) return 1;
    bool floptool = system("command -v floptool >/dev/null 2>&1") == 0;

    printf("bench_convert: a full 1.44 MB diskette, best of 3, file to file\n");
    double toTd0 = ours(at("disk.img"), at("ours.td0"), DisketteTd0);
    row("raw -> TD0", toTd0, -1);
    double toTd0a = ours(at("disk.img"), at("oursa.td0"), DisketteTd0, true);
    row("raw -> TD0 adv", toTd0a, -1);
    row("TD0 -> raw", ours(at("ours.td0"), at("back1.img"), DisketteRaw),
        floptool ? theirs("td0", "pc", at("ours.td0"), at("theirs1.img")) : -1);
    row("TD0 adv -> raw", ours(at("oursa.td0"), at("back1a.img"), DisketteRaw),
        floptool ? theirs("td0", "pc", at("oursa.td0"), at("theirs1a.img")) : -1);
    row("raw -> HFE", ours(at("disk.img"), at("ours.hfe"), DisketteHfe), -1);
    row("HFE -> raw", ours(at("ours.hfe"), at("back2.img"), DisketteRaw),
        floptool ? theirs("hfe", "pc", at("ours.hfe"), at("theirs2.img")) : -1);
    row("raw -> MFI", ours(at("disk.img"), at("ours.mfi"), DisketteMfi),
        floptool ? theirs("pc", "mfi", at("disk.img"), at("theirs.mfi")) : -1);
    row("MFI -> raw", ours(at("ours.mfi"), at("back3.img"), DisketteRaw),
        floptool ? theirs("mfi", "pc", at("ours.mfi"), at("theirs3.img")) : -1);

    // the flux decode: MFI files' tracks hold 32-bit words, one a flux transition
    std::vector<uint8_t> mfi;
    std::string why;
    imageReadFile(floptool ? at("theirs.mfi") : at("ours.mfi"), mfi, why);
    uint64_t fluxBytes = 0;
    uint32_t tracks = (mfi[16] | mfi[17] << 8) * (mfi[20] | mfi[21] << 8);
    for (uint32_t t = 0; t < tracks; t++) {
        size_t e = 32 + 16 * t + 8;
        fluxBytes +=
            uint32_t(mfi[e] | mfi[e + 1] << 8 | mfi[e + 2] << 16 | uint32_t(mfi[e + 3]) << 24);
    }
    double best = 1e9;
    for (int run = 0; run < 5; run++) {
        static Diskette d;
        d = Diskette();
        double start = seconds();
        if (!imageReadMfi(mfi, d, why)) {
            fprintf(stderr, "MFI: %s\n", why.c_str());
            return 1;
        }
        best = std::min(best, seconds() - start);
    }
    printf("  MFI flux decode (%s's file): %.1f MB of flux in %.1f ms = %.0f MB/s (goal 50)\n",
           floptool ? "floptool" : "our", fluxBytes / 1e6, best * 1000, fluxBytes / 1e6 / best);
    std::vector<uint8_t> back;
    bool same = true;
    for (const char* f : {"back1.img", "back1a.img", "back2.img", "back3.img"}) {
        imageReadFile(at(f), back, why);
        if (back != raw) {
            printf("  %s differs from the diskette\n", f);
            same = false;
        }
    }
    std::string clean = "rm -rf '" + dir + "'";
    if (system(clean.c_str()) != 0) return 1;
    return same ? 0 : 1;
}
