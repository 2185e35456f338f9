// Image files on the host: reading one named by its option text, and writing a changed diskette
// back through a temporary file, so that a failed write never leaves half a file behind. A file
// the program did not load the diskette from, nor make in this run, is never replaced.
#include "pc/floppy/floppy.h"
#include "pc/core/core.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// No diskette image comes near this; a larger file is something else.
static const long MaxImageBytes = 16l << 20;

static bool endsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Whether a file may be written: it has a write bit and we may write it. access() alone
// passes every file for root, but a file without write bits is kept as it is whoever runs us.
static bool fileWritable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) && access(path.c_str(), W_OK) == 0;
}

// The files this run has made for diskettes (saves under a name no file had), each as the run
// last left it: one may be replaced again while it is still so.
static std::vector<FileSeen> SavedThisRun;

static FileSeen* madeThisRun(const std::string& path) {
    for (FileSeen& f : SavedThisRun)
        if (f.path == path) return &f;
    return nullptr;
}

// What a stat says of a file, to hold against what a diskette saw of it.
static FileSeen seenOf(const std::string& path, const struct stat& st) {
    return FileSeen{path, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                    int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Whether the file at path (named so by the diskette) is still the one the diskette saw:
// another run, or any other program, that has written it since has its work kept.
static bool stillAsSeen(const FileSeen& seen, const std::string& named, const std::string& path) {
    struct stat st;
    if (seen.path != named || stat(path.c_str(), &st) != 0) return false;
    FileSeen now = seenOf(named, st);
    return now.device == seen.device && now.inode == seen.inode && now.size == seen.size &&
           now.modifiedNs == seen.modifiedNs;
}

// Opened without waiting (a FIFO would block the open for ever) and read only when it is a
// regular file.
static bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why,
                          struct stat* seen = nullptr) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "not a regular file";
        return false;
    }
    if (st.st_size > MaxImageBytes) {
        close(fd);
        why = "not a diskette image (" + std::to_string(st.st_size) + " bytes is far too large)";
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    int error = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got += size_t(n);
    }
    if (seen) fstat(fd, seen);
    close(fd);
    if (error || got != bytes.size()) {
        why = error ? strerror(error) : "the file changed while it was read";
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
    imageSweepLeftovers(path);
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
        d->fileFormat = imageFormatOfName(path);
        d->medium = densityOf(blank->rateKbps, blank->rpm);
        return d;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    struct stat seen;
    bool ok = readWholeFile(path, bytes, why, &seen) && imageReadAny(bytes, *d, why);
    if (!ok) {
        message = path + ": " + why;
        delete d;
        return nullptr;
    }
    // the medium is the densest one its tracks were written for
    for (auto& cylinder : d->tracks)
        for (Track& t : cylinder)
            if (t.formatted && densityOf(t.rateKbps, t.rpm) > d->medium)
                d->medium = densityOf(t.rateKbps, t.rpm);
    d->writeProtected = readOnly || !fileWritable(path);
    d->changed = false;
    d->fileOurs = true;
    d->seen = seenOf(path, seen);
    return d;
}

static std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts the written temporary file in place: over the old file, or only where no file is.
static int placeFile(const char* temporary, const char* path, bool replace) {
    if (replace) return rename(temporary, path) == 0 ? 0 : errno;
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // a file system without the no-replace rename: a hard link fails the same way on a name
    // that is taken
    if (link(temporary, path) != 0) return errno;
    unlink(temporary);
    return 0;
}

// WriteChanged: the file to replace is no longer the one this run saw.
enum WriteOutcome { WriteDone, WriteFailed, WriteNameTaken, WriteChanged };

// A save's temporary file is "NAME.~floxberg-PID-N" beside the file it becomes: the run that
// writes it is named in it, and holds it locked until it is in place or gone.
static const char TemporaryMark[] = ".~floxberg-";

// Removes the temporary files of runs that ended before they finished a save (killed, the
// power gone): only where the run named in the name is gone and nobody holds the file.
void imageSweepLeftovers(const std::string& path) {
    std::string folder = folderOf(path);
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        size_t at = n.find(TemporaryMark);
        if (at == std::string::npos || at == 0) continue;
        const char* digits = n.c_str() + at + sizeof TemporaryMark - 1;
        char* end = nullptr;
        long pid = strtol(digits, &end, 10);
        if (end == digits || *end != '-' || pid <= 0) continue;
        if (pid == long(getpid())) continue;
        if (kill(pid_t(pid), 0) == 0 || errno == EPERM) continue; // that run lives
        std::string full = folder + "/" + n;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        int fd = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(full.c_str());
        close(fd);
    }
    closedir(d);
}

// Replaces (replace) or makes the file. With seen (a diskette's save) only a file that is still
// as the diskette saw it is replaced, and seen becomes the file written.
static WriteOutcome writeFileAtomically(const std::string& named, const std::vector<uint8_t>& bytes,
                                        bool replace, std::string& message,
                                        FileSeen* seen = nullptr) {
    // Through a symbolic link the file it points to is replaced, not the link.
    std::string path = named;
    struct stat link;
    if (replace && lstat(named.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* target = realpath(named.c_str(), nullptr);
        if (target) {
            path = target;
            free(target);
        }
    }
    imageSweepLeftovers(path);
    static unsigned counter = 0;
    std::string temporary;
    int fd = -1;
    int injected = 0;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        temporary =
            path + TemporaryMark + std::to_string(getpid()) + "-" + std::to_string(++counter);
        injected = coreFaultBefore("create", temporary);
        if (injected) {
            errno = injected;
            break;
        }
        fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        message = "cannot save " + named + ": " + strerror(errno) + "; the file is left as it was";
        return WriteFailed;
    }
    flock(fd, LOCK_EX);
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back(0);
    // The new file takes the old one's owner and permissions, or those of a newly made file.
    // Only root may give a file to someone else; anyone else keeps at least the group where
    // they may.
    struct stat st;
    mode_t mode;
    bool ok = true;
    if (replace && stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, uid_t(-1), st.st_gid) != 0) {
            // the file becomes ours: the rename that replaces it is allowed us all the same
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        if ((injected = coreFaultBefore("write", temporary)) != 0) {
            errno = injected;
            ok = false;
            break;
        }
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    int error = ok ? 0 : errno;
    if (ok && ((injected = coreFaultBefore("commit", temporary)) != 0 || fsync(fd) != 0)) {
        ok = false;
        error = injected ? injected : errno;
    }
    // put in place while still locked, so no sweep takes it for a leftover
    if (ok && (injected = coreFaultBefore("rename", path)) != 0) {
        ok = false;
        error = injected;
    }
    bool changed = false;
    if (ok) {
        // The look and the rename under the folder's lock, which every run's save takes: no
        // other run's save comes between them.
        int folder = seen ? open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (folder >= 0) flock(folder, LOCK_EX);
        bool over = replace;
        struct stat now;
        if (seen && replace && stat(path.c_str(), &now) != 0 && errno == ENOENT)
            over = false; // gone meanwhile: made anew where no file is
        else if (seen && replace)
            changed = !stillAsSeen(*seen, named, path);
        if (!changed) {
            error = placeFile(name.data(), path.c_str(), over);
            ok = error == 0;
        }
        struct stat st;
        if (seen && ok && !changed && fstat(fd, &st) == 0) *seen = seenOf(named, st);
        if (folder >= 0) close(folder);
    }
    close(fd); // after the sync and the rename a failed close loses nothing
    if (changed) {
        unlink(name.data());
        return WriteChanged;
    }
    if (!ok) {
        unlink(name.data());
        if (error == EEXIST) return WriteNameTaken; // only a rename that replaces nothing says so
        message = "cannot save " + named + ": " + strerror(error ? error : EIO) +
                  "; the file is left as it was";
        return WriteFailed;
    }
    // The new name is in the folder only once the folder itself is on the disk. The file is in
    // place whatever this says, so a folder that cannot be synced (some file systems refuse)
    // does not make the save a failure.
    int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return WriteDone;
}

bool imageWriteFileAtomically(const std::string& named, const std::vector<uint8_t>& bytes,
                              std::string& message) {
    return writeFileAtomically(named, bytes, true, message) == WriteDone;
}

bool imageWriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& message) {
    WriteOutcome outcome = writeFileAtomically(path, bytes, false, message);
    if (outcome == WriteNameTaken) message = path + " exists; it is left as it was";
    return outcome == WriteDone;
}

bool imageReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    return readWholeFile(path, bytes, why);
}

// The k-th other name for a file: "disk.img.IMD" becomes "disk.img-2.IMD", "blank" "blank-2".
static std::string numberedName(const std::string& path, int k) {
    size_t slash = path.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= start) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(k) + path.substr(dot);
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

uint32_t ImagesNotSaved = 0;

void imageSaveAsInterrupted(Diskette& d, const char* by) {
    if (!d.changed || d.writeProtected || d.path.empty()) return;
    std::string was = d.path;
    size_t slash = was.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = was.find_last_of('.');
    if (dot == std::string::npos || dot <= start) dot = was.size();
    d.path = was.substr(0, dot) + "-interrupted" + was.substr(dot);
    d.fileOurs = false; // someone else's file of that name is never replaced
    tellUser(was + ": cut short " + by + "; it is left as it was and the diskette goes to " +
             d.path);
    if (Host.disketteSavedAs) Host.disketteSavedAs(was.c_str(), d.path.c_str());
}

static bool saveOnce(Diskette& d);

bool imageSave(Diskette& d) {
    // a real drive's medium was written as the controller wrote it
    if (d.device || !d.changed || d.writeProtected || d.path.empty()) return true;
    if (saveOnce(d)) return true;
    ImagesNotSaved++;
    return false;
}

static bool saveOnce(Diskette& d) {
    // A file made read-only since it was loaded stays as it is; the rename would replace it.
    if (access(d.path.c_str(), F_OK) == 0 && !fileWritable(d.path)) {
        tellUser("cannot save " + d.path + ": the file is read-only; it is left as it was");
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string path = d.path, why, message;
    DisketteFileFormat format = d.fileFormat == DisketteNoFile ? DisketteRaw : d.fileFormat;
    if (format != DisketteImd && !imageBytesAs(d, format, imdStamp(), bytes, why)) {
        path = d.path + ".IMD";
        message = d.path + ": " +
                  (format == DisketteRaw ? "a raw image"
                                         : imageFormatName(format) + std::string(" file")) +
                  " cannot hold this diskette (" + why + "); saved as " + path;
        format = DisketteImd;
    }
    if (format == DisketteImd) imageImdBytes(d, imdStamp(), bytes);
    // The file the diskette came from, or one made in this run, is replaced, and only while it
    // is as the diskette or the run left it; any other file of that name (anyone's, or one
    // written since by another run or program) is left alone and the diskette goes under the
    // first free name after it.
    const bool own = path == d.path && d.fileOurs;
    FileSeen* made = madeThisRun(path);
    bool replace = own || made;
    FileSeen expected = own ? d.seen : made ? *made : FileSeen{};
    std::string failure, wanted = path;
    WriteOutcome outcome = writeFileAtomically(path, bytes, replace, failure, &expected);
    const bool changedMeanwhile = outcome == WriteChanged;
    for (int k = 2; outcome == WriteNameTaken || outcome == WriteChanged; k++) {
        if (k > 999) {
            tellUser("cannot save " + wanted + ": it and the names after it are taken");
            return false;
        }
        path = numberedName(wanted, k);
        made = madeThisRun(path);
        replace = made;
        expected = made ? *made : FileSeen{};
        outcome = writeFileAtomically(path, bytes, replace, failure, &expected);
    }
    if (outcome == WriteFailed) {
        tellUser(failure);
        return false;
    }
    if (path != wanted) {
        if (message.empty())
            message = d.path + ": saved as " + path;
        else
            message = message.substr(0, message.size() - wanted.size()) + path;
        message += changedMeanwhile ? " (" + wanted +
                                          " was written by another run or program since this run "
                                          "read or saved it; it is left as it was)"
                                    : " (" + wanted + " is another file, left as it was)";
    }
    if (!message.empty()) tellUser(message);
    if (path != d.path && Host.disketteSavedAs) Host.disketteSavedAs(d.path.c_str(), path.c_str());
    if (!replace) SavedThisRun.push_back(expected);
    if ((made = madeThisRun(path)) != nullptr) *made = expected;
    d.seen = expected;
    d.path = path;
    d.fileFormat = format;
    d.fileOurs = true;
    d.changed = false;
    return true;
}
