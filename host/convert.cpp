// The converter: one image file into another without the machine. The diskette read from IN
// is written as OUT's format and read back, and whatever came back otherwise than it went in
// is what OUT cannot carry: that is told, the file is kept.
#include "host/host.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

static bool formatNamed(const std::string& name, DisketteFileFormat& format, bool& compressed) {
    std::string n;
    for (char c : name)
        n += char(tolower((unsigned char)c));
    compressed = n == "td0-advanced";
    static const struct {
        const char* name;
        DisketteFileFormat format;
    } names[] = {{"raw", DisketteRaw}, {"img", DisketteRaw}, {"ima", DisketteRaw},
                 {"imd", DisketteImd}, {"td0", DisketteTd0}, {"td0-advanced", DisketteTd0},
                 {"dmk", DisketteDmk}, {"hfe", DisketteHfe}, {"mfi", DisketteMfi}};
    for (const auto& k : names)
        if (n == k.name) {
            format = k.format;
            return true;
        }
    return false;
}

static std::string where(int c, int h) {
    return "cylinder " + std::to_string(c) + " side " + std::to_string(h);
}

// What of the diskette a is not in b, one line each.
static std::vector<std::string> losses(const Diskette& a, const Diskette& b) {
    std::vector<std::string> lines;
    bool placesLost = false;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track &s = a.tracks[c][h], &t = b.tracks[c][h];
            if (!s.formatted && !t.formatted) continue;
            if (s.formatted != t.formatted || s.sectors.size() != t.sectors.size()) {
                lines.push_back(where(c, h) + ": its " + std::to_string(s.sectors.size()) +
                                " sectors are not carried");
                continue;
            }
            if (s.mfm != t.mfm || s.rateKbps * 300 / s.rpm != t.rateKbps * 300 / t.rpm)
                lines.push_back(where(c, h) + ": its density is not carried");
            for (size_t i = 0; i < s.sectors.size(); i++) {
                const SectorRecord &x = s.sectors[i], &y = t.sectors[i];
                std::string at = where(c, h) + " sector " + std::to_string(x.r) + ": ";
                if (x.c != y.c || x.h != y.h || x.r != y.r || x.n != y.n)
                    lines.push_back(at + "its ID field is not carried");
                else if (x.noData != y.noData)
                    lines.push_back(at + "an ID without data is not carried");
                else if (x.deleted != y.deleted)
                    lines.push_back(at + "the deleted-data mark is not carried");
                else if (x.idCrcError != y.idCrcError)
                    lines.push_back(at + "the CRC error of its ID field is not carried");
                else if (x.dataCrcError != y.dataCrcError)
                    lines.push_back(at + "the CRC error of its data is not carried");
                else if (!x.noData && x.data != y.data)
                    lines.push_back(at + "its data is not carried");
                if (x.position != y.position) placesLost = true;
            }
        }
    if (a.comment != b.comment) lines.push_back("the comment is not carried");
    if (placesLost)
        lines.push_back("the places of the sectors on their tracks (the gaps) are not carried");
    return lines;
}

static std::string stampNow() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char text[64];
    snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mday % 100,
             (tm.tm_mon + 1) % 100, (tm.tm_year + 1900) % 10000, tm.tm_hour % 100, tm.tm_min % 100,
             tm.tm_sec % 100);
    return text;
}

int hostConvert(const std::string& in, const std::string& out, const std::string& to, bool force) {
    auto fail = [](const std::string& line) {
        fprintf(stderr, "floxberg: %s\n", line.c_str());
        return 1;
    };
    DisketteFileFormat format = imageFormatOfName(out);
    bool compressed = false;
    if (!to.empty() && !formatNamed(to, format, compressed))
        return fail("--to=" + to +
                    ": the format is one of raw, imd, td0, td0-advanced, dmk, hfe, mfi");
    struct stat st;
    if (!force && lstat(out.c_str(), &st) == 0)
        return fail(out + " exists; it is left as it was (--force replaces it)");
    // IN is read as it is, never written: a ":ro" or ":new=" in its name is part of the name
    std::vector<uint8_t> bytes;
    std::string why;
    Diskette source;
    if (!imageReadFile(in, bytes, why) || !imageReadAny(bytes, source, why))
        return fail(in + ": " + why);
    if (to.empty() && format == DisketteTd0) compressed = false;
    source.compressed = compressed;
    std::vector<uint8_t> written;
    if (!imageBytesAs(source, format, stampNow(), written, why))
        return fail("cannot write " + out + ": a " + std::string(imageFormatName(format)) +
                    " file cannot hold this diskette (" + why + "); nothing written");
    Diskette back;
    std::string again;
    if (!imageReadAny(written, back, again))
        return fail("cannot write " + out + ": what was made does not read back (" + again + ")");
    std::string message;
    bool ok = force ? imageWriteFileAtomically(out, written, message)
                    : imageWriteNewFile(out, written, message);
    if (!ok) return fail(message);
    std::vector<std::string> lost = losses(source, back);
    const size_t shown = 20;
    for (size_t i = 0; i < lost.size() && i < shown; i++)
        fprintf(stderr, "floxberg: %s: %s\n", out.c_str(), lost[i].c_str());
    if (lost.size() > shown)
        fprintf(stderr, "floxberg: %s: and %zu more things not carried\n", out.c_str(),
                lost.size() - shown);
    return 0;
}
