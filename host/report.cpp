// The record of a run: what the program's engines tell through their record hooks (each
// source, target and formatted diskette with its format, label, serial, cylinders, errors and
// checksums), every message box and its answer, and the run's end, as one JSON object.
#include "host/report.h"

#include "disk/disk.h"
#include "host/host.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Trouble {
    uint8_t cylinder, head, sector, message;
    std::string answer;
};

struct DiskEntry {
    uint8_t role = 0;
    uint8_t drive = 0;
    std::string image;
    std::string hostFile; // the host file of the diskette in the drive, or of the image file
    bool found = false;
    uint8_t cylinders = 0, sectors = 0;
    std::string label;
    bool serialValid = false;
    uint32_t serial = 0;
    int read = 0, written = 0, formatted = 0, verified = 0, checked = 0;
    Sha256 readSum{}, verifiedSum{}, writtenSum{};
    std::vector<Trouble> errors;
    bool open = true;
    int exitCode = -1;
    uint64_t start = 0, end = 0;
};

struct BoxEntry {
    uint8_t message;
    std::string text, answer;
    uint64_t at;
};

bool Active = false;
std::string Settings; // the JSON of the settings, taken when the first diskette begins
std::vector<DiskEntry> Disks;
std::vector<BoxEntry> Boxes;
uint64_t RunStart = 0;
std::string Ending; // the JSON of the run's end, once there is one

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        uint8_t b = uint8_t(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string dosText(const uint8_t* text) {
    return text ? utf8OfCp437(text) : "";
}

std::string seconds(uint64_t ns) {
    char text[32];
    snprintf(text, sizeof text, "%.6f", double(ns) / 1e9);
    return text;
}

const char* RoleNames[] = {"source", "target", "format"};

std::string driveName(const DiskEntry& d) {
    if (d.drive == 2) return "image";
    return std::string(1, char('A' + d.drive)) + ":";
}

std::string messageJson(int code) {
    if (code >= 1 && code <= MessageCount)
        return "{\"number\": " + std::to_string(code) +
               ", \"text\": " + quoted(dosText(messageText(code))) + "}";
    return "null";
}

std::string diskJson(const DiskEntry& d) {
    std::string j = "    {\"role\": " + quoted(RoleNames[d.role]) +
                    ", \"drive\": " + quoted(driveName(d)) + ",\n";
    j += "     \"image\": " + (d.image.empty() ? std::string("null") : quoted(d.image)) +
         ", \"hostFile\": " + (d.hostFile.empty() ? std::string("null") : quoted(d.hostFile)) +
         ",\n";
    if (d.found) {
        j += "     \"format\": {\"cylinders\": " + std::to_string(d.cylinders) +
             ", \"sectorsPerTrack\": " + std::to_string(d.sectors) + ", \"heads\": 2" +
             ", \"kilobytes\": " + std::to_string(d.cylinders * d.sectors) + "},\n";
        j += "     \"label\": " + quoted(d.label) + ", \"serial\": ";
        if (d.serialValid) {
            char serial[16];
            snprintf(serial, sizeof serial, "%04X-%04X", d.serial >> 16, d.serial & 0xFFFF);
            j += quoted(serial);
        } else {
            j += "null";
        }
        j += ",\n";
    } else {
        j += "     \"format\": null, \"label\": null, \"serial\": null,\n";
    }
    j += "     \"cylinders\": {\"read\": " + std::to_string(d.read) +
         ", \"written\": " + std::to_string(d.written) +
         ", \"formatted\": " + std::to_string(d.formatted) +
         ", \"verified\": " + std::to_string(d.verified) +
         ", \"checked\": " + std::to_string(d.checked) + "},\n";
    j += "     \"errors\": [";
    for (size_t i = 0; i < d.errors.size(); i++) {
        const Trouble& t = d.errors[i];
        j += std::string(i ? ", " : "") + "{\"cylinder\": " + std::to_string(t.cylinder) +
             ", \"head\": " + std::to_string(t.head) + ", \"sector\": " + std::to_string(t.sector) +
             ", \"message\": " + messageJson(t.message) + ", \"answer\": " + quoted(t.answer) + "}";
    }
    j += "],\n";
    j +=
        "     \"sha256Read\": " + (d.read ? quoted(sha256Hex(d.readSum)) : "null") +
        ", \"sha256Verified\": " +
        (d.verifiedSum.length ? quoted(sha256Hex(d.verifiedSum)) : "null") +
        ", \"sha256Written\": " + (d.writtenSum.length ? quoted(sha256Hex(d.writtenSum)) : "null") +
        ",\n";
    j += "     \"exitCode\": " + (d.open ? std::string("null") : std::to_string(d.exitCode)) +
         ", \"endedBy\": " + (d.open ? std::string("null") : messageJson(d.exitCode)) + ",\n";
    j += "     \"virtualStart\": " + seconds(d.start) +
         ", \"virtualEnd\": " + (d.open ? std::string("null") : seconds(d.end)) + "}";
    return j;
}

std::string documentJson() {
    std::string j = "{\n  \"program\": \"floxberg\",\n  \"switches\": [";
    for (size_t i = 0; i < Options.programArguments.size(); i++)
        j += std::string(i ? ", " : "") + quoted(Options.programArguments[i]);
    j += "],\n  \"unattended\": " + std::string(Options.unattended ? "true" : "false") +
         ", \"yes\": " + (Options.yes ? "true" : "false") +
         ", \"ignoreErrors\": " + (Options.ignoreErrors ? "true" : "false") + ",\n";
    j += "  \"settings\": " + (Settings.empty() ? std::string("null") : Settings) + ",\n";
    j += "  \"virtualStart\": " + seconds(RunStart) + ",\n  \"disks\": [\n";
    for (size_t i = 0; i < Disks.size(); i++)
        j += diskJson(Disks[i]) + (i + 1 < Disks.size() ? ",\n" : "\n");
    j += "  ],\n  \"messages\": [";
    for (size_t i = 0; i < Boxes.size(); i++) {
        const BoxEntry& b = Boxes[i];
        j += std::string(i ? ",\n    " : "\n    ") + "{\"number\": " + std::to_string(b.message) +
             ", \"text\": " + quoted(b.text) +
             ", \"answer\": " + (b.answer.empty() ? std::string("null") : quoted(b.answer)) +
             ", \"virtualTime\": " + seconds(b.at) + "}";
    }
    j += "],\n  \"end\": " + (Ending.empty() ? std::string("null") : Ending) + "\n}\n";
    return j;
}

// Whole or not at all: a reader sees the last document or the new one, never a part. Saved as
// a diskette is: a temporary file of this run's own beside it, synced and renamed over it, so
// that neither a kill nor another run writing the same report leaves a part, and what a
// killed run left is swept.
bool writeDocument() {
    if (!Active) return true;
    std::string j = documentJson();
    std::string why;
    if (imageWriteFileAtomically(Options.report, std::vector<uint8_t>(j.begin(), j.end()), why))
        return true;
    fprintf(stderr, "floxberg: cannot write the report (%s)\n", why.c_str());
    return false;
}

std::string flag(bool on) {
    return on ? "true" : "false";
}

void takeSettings() {
    std::string j = "{\"ini\": " + quoted(dosText(IniFileName)) +
                    ", \"lng\": " + quoted(dosText(LngFileName)) + ",\n    \"copy\": {";
    j += "\"sourceDrive\": " + std::to_string(SourceDrive) +
         ", \"targetDrive\": " + std::to_string(TargetDrive) +
         ", \"sourceImage\": " + quoted(dosText(SourceImageTemplate)) +
         ", \"targetImage\": " + quoted(dosText(TargetImageTemplate)) +
         ", \"layout\": " + std::to_string(LayoutVariant) +
         ", \"targetFormat\": " + std::to_string(FormatCode) + ",\n      \"options\": {";
    j += "\"newSourceEachCopy\": " + flag(NewSourceEachCopy) +
         ", \"multipleCopies\": " + flag(MultipleCopies) +
         ", \"usedCylindersOnly\": " + flag(UsedCylindersOnly) +
         ", \"pollForDisk\": " + flag(PollForDisk) +
         ", \"reorganiseFiles\": " + flag(ReorganiseFiles) +
         ", \"showImageInfo\": " + flag(ShowImageInfo) +
         ", \"runPostCopyCommand\": " + flag(RunPostCopyCommand) +
         ", \"checkTargetData\": " + flag(CheckTargetData) +
         ", \"formatTarget\": " + flag(FormatTarget) + ", \"skewedFormat\": " + flag(SkewedFormat) +
         ", \"verifyWrites\": " + flag(VerifyWrites) + "}},\n    \"format\": {";
    j += "\"drive\": " + std::to_string(FormatDrive) +
         ", \"mode\": " + std::to_string(FormatSettings.mode) +
         ", \"label\": " + quoted(dosText(FormatSettings.label)) +
         ", \"serial\": " + quoted(dosText(FormatSettings.serial)) + ", \"options\": [";
    for (int i = 0; i < FormatOptionCount; i++)
        j += std::string(i ? ", " : "") + flag(FormatSettings.options[i]);
    j += "]}}";
    Settings = j;
}

// The open entry of a role (1: the target of a copy or the diskette being formatted).
DiskEntry* openEntry(uint8_t role) {
    for (size_t i = Disks.size(); i-- > 0;) {
        DiskEntry& d = Disks[i];
        if (!d.open) continue;
        if (d.role == role || (role != RecordSource && d.role != RecordSource)) return &d;
    }
    return nullptr;
}

void diskBegins(uint8_t role, uint8_t drive, const uint8_t* imagePath) {
    if (Settings.empty()) takeSettings();
    DiskEntry d;
    d.role = role;
    d.drive = drive;
    d.image = dosText(imagePath);
    d.start = pcNow();
    sha256Start(d.readSum);
    sha256Start(d.verifiedSum);
    sha256Start(d.writtenSum);
    Disks.push_back(d);
}

void diskFound(uint8_t role, uint8_t cylinders, uint8_t sectors, const uint8_t* label,
               uint32_t serial, bool serialValid, const uint8_t* imagePath) {
    DiskEntry* d = openEntry(role);
    if (!d) return;
    d->found = true;
    d->cylinders = cylinders;
    d->sectors = sectors;
    d->label = dosText(label);
    d->serial = serial;
    d->serialValid = serialValid;
    if (imagePath) d->image = dosText(imagePath);
    // which file it is on the host: the diskette's image, or where the image file lies
    if (d->drive < 2 && DriveDiskette[d->drive]) d->hostFile = DriveDiskette[d->drive]->path;
    bool exists = false;
    std::string host;
    if (!d->image.empty() && dosHostPathOf(d->image, host, exists)) d->hostFile = host;
}

void cylinderDone(uint8_t role, uint8_t kind, uint8_t, const uint8_t* data, uint32_t bytes) {
    DiskEntry* d = openEntry(role);
    if (!d) return;
    switch (kind) {
    case CylinderWritten:
        d->written++;
        if (data) sha256Add(d->writtenSum, data, bytes);
        break;
    case CylinderVerified:
        d->verified++;
        if (data) sha256Add(d->verifiedSum, data, bytes);
        break;
    case CylinderFormatted: d->formatted++; break;
    case CylinderChecked: d->checked++; break;
    }
}

void cylinderStored(const uint8_t* data, uint32_t bytes) {
    DiskEntry* d = openEntry(RecordSource);
    if (!d) return;
    d->read++;
    sha256Add(d->readSum, data, bytes);
}

void sectorTrouble(uint8_t role, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t message,
                   BoxAnswer answer) {
    DiskEntry* d = openEntry(role);
    if (!d) return;
    d->errors.push_back(Trouble{cylinder, head, sector, message, answerName(answer)});
}

// A diskette that went to another file than its own: the latest entry of that file says where.
void disketteSavedAs(const char* wanted, const char* savedAs) {
    for (size_t i = Disks.size(); i-- > 0;)
        if (Disks[i].drive < 2 && Disks[i].hostFile == wanted) {
            Disks[i].hostFile = savedAs;
            writeDocument();
            return;
        }
}

void diskEnds(uint8_t role, uint8_t exitCode) {
    DiskEntry* d = openEntry(role);
    if (!d) return;
    d->open = false;
    d->exitCode = exitCode;
    d->end = pcNow();
    // the end of an image series: the name that was not there is no source
    if (role == RecordSource && exitCode == 0 && !d->found) Disks.pop_back();
    writeDocument();
}

} // namespace

bool reportStart(std::string& message) {
    Active = !Options.report.empty();
    if (!Active) return true;
    Disks.clear();
    Boxes.clear();
    Settings.clear();
    Ending.clear();
    RunStart = pcNow();
    RunRecord = RunRecordCalls{
        .diskBegins = diskBegins,
        .diskFound = diskFound,
        .cylinderDone = cylinderDone,
        .sectorTrouble = sectorTrouble,
        .diskEnds = diskEnds,
    };
    StoreCylinderStored = cylinderStored;
    Host.disketteSavedAs = disketteSavedAs;
    // what is there and no regular file (a FIFO, a folder, a device such as /dev/null) is
    // never replaced by the report
    struct stat st;
    if (stat(Options.report.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        message = "floxberg: --report=" + Options.report + ": not a regular file";
        Active = false;
        return false;
    }
    // nor one made read-only (without write bits, which root's access() would pass)
    if (stat(Options.report.c_str(), &st) == 0 &&
        (!(st.st_mode & 0222) || access(Options.report.c_str(), W_OK) != 0)) {
        message = "floxberg: --report=" + Options.report + ": the file is read-only";
        Active = false;
        return false;
    }
    if (!writeDocument()) {
        message = "floxberg: cannot write the report " + Options.report;
        Active = false;
        return false;
    }
    return true;
}

void reportBox(uint8_t message, const std::string& text) {
    if (Active) Boxes.push_back(BoxEntry{message, text, "", pcNow()});
}

void reportAnswer(uint8_t message, const char* answer) {
    if (!Active) return;
    for (size_t i = Boxes.size(); i-- > 0;)
        if (Boxes[i].message == message && Boxes[i].answer.empty()) {
            Boxes[i].answer = answer;
            break;
        }
}

void reportFinish(int exitCode, const std::string& endedWaitingFor, bool diskettesSaved,
                  const char* interruptedBy) {
    if (!Active) return;
    // what was still under way when the program ended ends with it
    for (DiskEntry& d : Disks)
        if (d.open) {
            d.open = false;
            d.exitCode = exitCode;
            d.end = pcNow();
        }
    Ending = "{\"exitCode\": " + std::to_string(exitCode) +
             ", \"message\": " + messageJson(exitCode) + ", \"waitingFor\": " +
             (endedWaitingFor.empty() ? std::string("null") : quoted(endedWaitingFor)) +
             ", \"diskettesSaved\": " + flag(diskettesSaved) +
             ", \"interrupted\": " + (interruptedBy ? quoted(interruptedBy) : std::string("null")) +
             ", \"virtualTime\": " + seconds(pcNow()) + "}";
    writeDocument();
}

std::string utf8OfCp437(const uint8_t* text) {
    std::string out;
    for (int i = 1; i <= text[0]; i++) appendUtf8(out, cp437ToUnicode(text[i]));
    return out;
}
