// Image files on the host: reading one named by its option text, and writing a changed diskette
// back through a temporary file, so that a failed write never leaves half a file behind.
#include "pc/image.h"
#include "pc/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// No diskette image comes near this; a larger file is something else.
static const long MaxImageBytes = 16l << 20;

static bool endsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

static bool hasImdExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& ch : ext)
        ch = char(toupper((unsigned char)ch));
    return ext == ".IMD";
}

static bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        why = strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        why = "not a regular file";
        return false;
    }
    if (st.st_size > MaxImageBytes) {
        fclose(f);
        why = "not a diskette image (" + std::to_string(st.st_size) + " bytes is far too large)";
        return false;
    }
    bytes.resize(size_t(st.st_size));
    size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
    bool failed = ferror(f);
    fclose(f);
    if (failed || got != bytes.size()) {
        why = failed ? strerror(errno) : "the file changed while it was read";
        return false;
    }
    return true;
}

Diskette* imageLoad(const std::string& option, std::string& message) {
    std::string path = option;
    bool readOnly = false;
    const RawGeometry* blank = nullptr;
    size_t newAt = option.rfind(":new=");
    if (endsWith(option, ":ro")) {
        readOnly = true;
        path = option.substr(0, option.size() - 3);
    } else if (newAt != std::string::npos) {
        path = option.substr(0, newAt);
        std::string size = option.substr(newAt + 5);
        blank = rawGeometryNamed(size);
        if (!blank) {
            message = option + ": the size of a new diskette is one of";
            for (const RawGeometry& g : RawGeometries)
                message += std::string(" ") + g.name;
            return nullptr;
        }
    }
    if (path.empty()) {
        message = option + ": no file named";
        return nullptr;
    }
    Diskette* d = new Diskette();
    d->path = path;
    if (blank) {
        // A file of that name would be overwritten by the first save: refuse rather than lose it.
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            message = path + ": already exists (name it without :new= to use it)";
            delete d;
            return nullptr;
        }
        for (auto& cylinder : d->tracks)
            for (Track& t : cylinder) {
                t.rateKbps = blank->rateKbps;
                t.rpm = blank->rpm;
            }
        d->fileFormat = hasImdExtension(path) ? DisketteImd : DisketteRaw;
        return d;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    bool ok = readWholeFile(path, bytes, why);
    if (ok && bytes.empty()) {
        why = "not a diskette image (the file is empty)";
        ok = false;
    } else if (ok && bytes.size() >= 4 && memcmp(bytes.data(), "IMD ", 4) == 0) {
        ok = imageReadImd(bytes, *d, why);
        if (!ok) why = "damaged ImageDisk file: " + why;
    } else if (ok) {
        ok = imageReadRaw(bytes, *d, why);
        if (!ok) why = "not a diskette image (" + why + ", and it is no ImageDisk file)";
    }
    if (!ok) {
        message = path + ": " + why;
        delete d;
        return nullptr;
    }
    d->writeProtected = readOnly || access(path.c_str(), W_OK) != 0;
    d->changed = false;
    return d;
}

bool imageWriteFileAtomically(const std::string& named, const std::vector<uint8_t>& bytes,
                              std::string& message) {
    // Through a symbolic link the file it points to is replaced, not the link.
    std::string path = named;
    struct stat link;
    if (lstat(named.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* target = realpath(named.c_str(), nullptr);
        if (target) {
            path = target;
            free(target);
        }
    }
    std::string temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        message = "cannot save " + named + ": " + strerror(errno) + "; the file is left as it was";
        return false;
    }
    // The new file takes the old one's permissions, or those of a newly made file.
    struct stat st;
    mode_t mode;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    int error = ok ? 0 : errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(name.data());
        message = "cannot save " + named + ": " + strerror(error ? error : EIO) +
                  "; the file is left as it was";
    }
    return ok;
}

// The date and time an ImageDisk header carries: the machine's own, so that a run with a fixed
// clock writes the same file every time.
static std::string imdStamp() {
    int64_t seconds = machineStartSeconds() + int64_t(pcNow() / 1000000000u);
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    int year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char text[32];
    snprintf(text, sizeof text, "%02u/%02u/%04d %02d:%02d:%02d", day % 100, month % 100,
             year % 10000, int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
    return text;
}

static void tellUser(const std::string& line) {
    fprintf(stderr, "floxberg: %s\n", line.c_str());
}

bool imageSave(Diskette& d) {
    if (!d.changed || d.writeProtected || d.path.empty()) return true;
    // A file made read-only since it was loaded stays as it is; the rename would replace it.
    if (access(d.path.c_str(), F_OK) == 0 && access(d.path.c_str(), W_OK) != 0) {
        tellUser("cannot save " + d.path + ": the file is read-only; it is left as it was");
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string path = d.path, why, message;
    DisketteFileFormat format = d.fileFormat == DisketteImd ? DisketteImd : DisketteRaw;
    if (format == DisketteRaw && !imageRawBytes(d, bytes, why)) {
        format = DisketteImd;
        path = d.path + ".IMD";
        message =
            d.path + ": a raw image cannot hold this diskette (" + why + "); saved as " + path;
    }
    if (format == DisketteImd) imageImdBytes(d, imdStamp(), bytes);
    std::string failure;
    if (!imageWriteFileAtomically(path, bytes, failure)) {
        tellUser(failure);
        return false;
    }
    if (!message.empty()) tellUser(message);
    d.path = path;
    d.fileFormat = format;
    d.changed = false;
    return true;
}
