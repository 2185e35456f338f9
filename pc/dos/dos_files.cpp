// DOS's drives over host folders: names as DOS sees them (upper case 8.3, with NAME~1.EXT
// aliases for host names that do not fit, stable for the whole run), files, directories,
// attributes, searches and free space. No path ever reaches outside the folder behind a drive:
// ".." stops at the root, and an entry that leads out of the folder (a symbolic link) does not
// exist for DOS.
#include "pc/dos/dos_internal.h"
#include "pc/core/core.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

struct HostEntry {
    std::string hostName;
    char fcb[11];
    uint8_t attributes;
    uint32_t size;
    uint16_t date, time;
};

struct HostAlias {
    std::string hostName, dosName;
};

struct HostFolder {
    std::vector<HostAlias> names; // every host name seen here and the DOS name it was given
    std::vector<HostEntry> entries;
    std::vector<std::string> outward; // DOS names of links that lead out of the drive's folder
};

static std::map<std::string, HostFolder> Folders;
// Searches name their folder by number in the DTA.
struct SearchFolder {
    uint8_t drive;
    std::string hostPath;
    bool root;
};
static std::vector<SearchFolder> SearchFolders;
// Hidden, system and archive bits set through function 43h: the host keeps none of them.
static std::map<std::string, uint8_t> AttributeOverlay;
// The files made by create-new in this run that are still under the name they were made with:
// the program's temporary files, until it deletes them or renames them into place. The run
// holds each locked (a descriptor of its own) for as long, open or not, so that another run's
// sweep never takes one for a leftover.
struct MadeNewFile {
    std::string hostPath;
    int hold;
};
static std::vector<MadeNewFile> MadeNew;

static void forgetMadeNew(const std::string& hostPath) {
    for (size_t i = 0; i < MadeNew.size(); i++)
        if (MadeNew[i].hostPath == hostPath) {
            if (MadeNew[i].hold >= 0) ::close(MadeNew[i].hold);
            MadeNew.erase(MadeNew.begin() + long(i));
            return;
        }
}
static uint8_t Buffer[0x10000];

void hostReset() {
    for (MadeNewFile& f : MadeNew)
        if (f.hold >= 0) ::close(f.hold);
    MadeNew.clear();
    Folders.clear();
    SearchFolders.clear();
    AttributeOverlay.clear();
}

// --- names ------------------------------------------------------------------------------------

static std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        c = char(toupper((unsigned char)c));
    return u;
}

// A host name fits when it is already an 8.3 name of plain characters, whatever its case.
static bool fits83(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name)
        if ((unsigned char)c >= 0x80 || c == '?' || c == '*' || c == ' ') return false;
    char fcb[11];
    if (!dosFcbName(name, fcb)) return false;
    return dosNameOfFcb(fcb) == upper(name);
}

static std::string cleanForAlias(const std::string& s) {
    std::string out;
    for (char c : s) {
        unsigned char u = (unsigned char)c;
        if (c == ' ' || c == '.') continue;
        char fcb[11];
        std::string one(1, c);
        bool ok = u < 0x80 && c != '?' && c != '*' && dosFcbName(one, fcb);
        out += ok ? char(toupper(u)) : '_';
    }
    return out;
}

static bool taken(const HostFolder& f, const std::string& dosName) {
    for (const HostAlias& a : f.names)
        if (a.dosName == dosName) return true;
    return false;
}

static std::string makeAlias(const HostFolder& f, const std::string& hostName) {
    std::string n = hostName;
    size_t start = n.find_first_not_of('.');
    n = start == std::string::npos ? "" : n.substr(start);
    size_t dot = n.rfind('.');
    std::string base = cleanForAlias(dot == std::string::npos ? n : n.substr(0, dot));
    std::string ext = dot == std::string::npos ? "" : cleanForAlias(n.substr(dot + 1));
    if (ext.size() > 3) ext.resize(3);
    if (base.empty()) base.push_back('_'); // g++ 12 at -O2 warns falsely on base = "_"
    for (int k = 1; k < 1000000; k++) {
        // Built up piece by piece: g++ 12 at -O2 warns falsely about operator+ on strings here.
        std::string suffix(1, '~');
        suffix += std::to_string(k);
        std::string candidate = base.substr(0, 8 - suffix.size());
        candidate += suffix;
        if (!ext.empty()) {
            candidate += '.';
            candidate += ext;
        }
        if (!taken(f, candidate)) return candidate;
    }
    return "_";
}

static bool inside(const std::string& root, const std::string& real) {
    if (root == "/") return true;
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

static bool realPath(const std::string& path, std::string& real) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return false;
    real = buffer;
    return true;
}

static void stampOf(time_t t, uint16_t& date, uint16_t& time) {
    struct tm local;
    localtime_r(&t, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) {
        date = (0 << 9) | (1 << 5) | 1;
        time = 0;
        return;
    }
    if (year > 2107) year = 2107;
    date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

static uint8_t attributesOf(const std::string& hostPath, const std::string& hostName,
                            const struct stat& st) {
    bool dir = S_ISDIR(st.st_mode);
    uint8_t a = dir ? AttrDirectory : AttrArchive;
    if (!(st.st_mode & S_IWUSR)) a |= AttrReadOnly;
    if (!hostName.empty() && hostName[0] == '.') a |= AttrHidden; // the host's hidden files
    auto o = AttributeOverlay.find(hostPath);
    if (o != AttributeOverlay.end()) a = uint8_t((a & (AttrReadOnly | AttrDirectory)) | o->second);
    return a;
}

// Lists a folder as DOS sees it: regular files and folders, each under its DOS name.
static HostFolder& listFolder(uint8_t drive, const std::string& dir) {
    HostFolder& f = Folders[dir];
    f.entries.clear();
    f.outward.clear();
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    const std::string& root = DosDrives[drive].root;
    std::vector<HostEntry> found;
    for (const std::string& n : names) {
        std::string full = dir + "/" + n;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            std::string real;
            if (!realPath(full, real) || !inside(root, real) || stat(full.c_str(), &st) != 0) {
                // a link out of the folder, or to nothing: no entry of DOS's, and a path
                // through it is refused
                f.outward.push_back(upper(n));
                continue;
            }
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        HostEntry e;
        e.hostName = n;
        e.attributes = attributesOf(full, n, st);
        e.size = S_ISDIR(st.st_mode)         ? 0
                 : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                             : uint32_t(st.st_size);
        stampOf(st.st_mtime, e.date, e.time);
        found.push_back(e);
    }
    // DOS names: the ones given before stay; a fitting name is its own unless another entry
    // took it first; the rest get aliases
    auto known = [&](const std::string& n) -> const HostAlias* {
        for (const HostAlias& a : f.names)
            if (a.hostName == n) return &a;
        return nullptr;
    };
    for (HostEntry& e : found)
        if (!known(e.hostName) && fits83(e.hostName) && !taken(f, upper(e.hostName)))
            f.names.push_back({e.hostName, upper(e.hostName)});
    for (HostEntry& e : found)
        if (!known(e.hostName)) f.names.push_back({e.hostName, makeAlias(f, e.hostName)});
    for (HostEntry& e : found) {
        dosFcbName(known(e.hostName)->dosName, e.fcb);
        f.entries.push_back(e);
    }
    return f;
}

struct Resolved {
    bool exists = false;
    std::string hostPath;   // the entry (or where a new one goes)
    std::string parentPath; // its folder
    HostEntry entry{};
};

// Finds the host path of the first `count` parts of a DOS path. The last part may be missing
// (exists false); any other must be a folder.
static uint16_t resolve(const DosPath& path, size_t count, Resolved& out) {
    const DosDrive& drive = DosDrives[path.drive];
    if (drive.kind != DosDriveHost) return DosPathNotFound;
    if (drive.root.empty()) return DosNotReady; // a CD-ROM drive with no disc
    std::string dir = drive.root;
    out = Resolved();
    out.parentPath = dir;
    out.hostPath = dir;
    out.exists = true;
    out.entry.attributes = AttrDirectory;
    for (size_t i = 0; i < count; i++) {
        HostFolder& f = listFolder(path.drive, dir);
        char fcb[11];
        if (!dosFcbName(path.parts[i], fcb)) return DosPathNotFound;
        const HostEntry* hit = nullptr;
        for (const HostEntry& e : f.entries)
            if (memcmp(e.fcb, fcb, 11) == 0) hit = &e;
        bool last = i + 1 == count;
        if (!hit) {
            for (const std::string& o : f.outward)
                if (o == path.parts[i]) return DosPathNotFound;
            if (!last) return DosPathNotFound;
            out.exists = false;
            out.parentPath = dir;
            out.hostPath = dir + "/" + path.parts[i];
            break;
        }
        if (!last && !(hit->attributes & AttrDirectory)) return DosPathNotFound;
        out.parentPath = dir;
        out.entry = *hit;
        dir = dir + "/" + hit->hostName;
        out.hostPath = dir;
    }
    // the last guard: whatever the path is made of, it stays in the folder
    std::string real;
    if (!realPath(out.exists ? out.hostPath : out.parentPath, real) || !inside(drive.root, real))
        return DosPathNotFound;
    return DosOk;
}

static uint16_t resolveAll(const DosPath& path, Resolved& out) {
    return resolve(path, path.parts.size(), out);
}

bool dosHostPathOf(const std::string& dosPath, std::string& hostPath, bool& exists) {
    if (dosPath.find_first_of("*?") != std::string::npos) return false;
    // every name as DOS keeps it: a longer one would be cut, and name something else
    size_t start = dosPath.size() >= 2 && dosPath[1] == ':' ? 2 : 0;
    while (start <= dosPath.size()) {
        size_t end = dosPath.find_first_of("\\/", start);
        if (end == std::string::npos) end = dosPath.size();
        std::string part = dosPath.substr(start, end - start);
        char fcb[11];
        if (!part.empty() && part != "." && part != ".." &&
            (!dosFcbName(part, fcb) || dosNameOfFcb(fcb) != upper(part)))
            return false;
        start = end + 1;
    }
    DosPath path;
    if (dosParsePath(dosPath, path, false)) return false;
    if (DosDrives[path.drive].kind != DosDriveHost || DosDrives[path.drive].root.empty())
        return false;
    Resolved r;
    if (resolveAll(path, r)) return false;
    hostPath = r.hostPath;
    exists = r.exists;
    return true;
}

// --- files ------------------------------------------------------------------------------------

// A file open is held with a shared lock on the host for as long as it is open, so that a
// delete from any run, this one or another on the same host, is refused with a sharing
// violation, as under SHARE: the next run's sweep of leftover temporary files passes over a
// file a live run still uses.
static void holdOpen(int fd) {
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

uint16_t hostOpen(const DosPath& path, uint8_t access, DosHandle& handle) {
    dosSpend(Profile::HardDiskAccess);
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    if (r.entry.attributes & AttrDirectory) return DosAccessDenied;
    if (access != 0 && (r.entry.attributes & AttrReadOnly)) return DosAccessDenied;
    if (DosDrives[path.drive].cdrom && access != 0) return DosAccessDenied;
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = ::open(r.hostPath.c_str(), flags[access] | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? DosAccessDenied : DosFileNotFound;
    holdOpen(fd);
    handle.kind = HandleHost;
    handle.fd = fd;
    handle.hostPath = r.hostPath;
    handle.access = access;
    handle.position = 0;
    handle.date = r.entry.date;
    handle.time = r.entry.time;
    return DosOk;
}

uint16_t hostCreate(const DosPath& path, uint8_t attributes, DosHandle& handle, bool mustBeNew) {
    dosSpend(Profile::HardDiskAccess);
    if (attributes & (AttrVolume | AttrDirectory)) return DosAccessDenied;
    if (DosDrives[path.drive].cdrom) return DosAccessDenied;
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    if (r.exists && mustBeNew) return DosFileExists;
    if (coreFaultBefore("create", r.hostPath)) return DosAccessDenied;
    int fd;
    if (r.exists) {
        if (r.entry.attributes & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
        fd = ::open(r.hostPath.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    } else {
        // A new file takes its DOS name on the host too. Only one run can make it: another
        // that made it in the meantime has it, and a create-new is refused then. Another run's
        // sweep that came between the open and the lock found it unheld and deleted it: the
        // file is made again rather than written under no name.
        for (int tries = 0; tries < 8; tries++) {
            fd = ::open(r.hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST && mustBeNew) return DosFileExists;
            if (fd < 0 && errno == EEXIST)
                fd = ::open(r.hostPath.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
            if (fd < 0) return DosAccessDenied;
            holdOpen(fd);
            struct stat st;
            if (fstat(fd, &st) != 0 || st.st_nlink > 0) break;
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return DosAccessDenied;
    if (r.exists) holdOpen(fd);
    if (attributes & AttrReadOnly) {
        struct stat st;
        if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~mode_t(0222));
    }
    uint8_t kept = attributes & (AttrHidden | AttrSystem | AttrArchive);
    if (kept & (AttrHidden | AttrSystem))
        AttributeOverlay[r.hostPath] = kept | AttrArchive;
    else
        AttributeOverlay.erase(r.hostPath);
    handle.kind = HandleHost;
    handle.fd = fd;
    handle.hostPath = r.hostPath;
    handle.access = 2;
    handle.position = 0;
    handle.written = true;
    if (mustBeNew) MadeNew.push_back({r.hostPath, fcntl(fd, F_DUPFD_CLOEXEC, 0)});
    return DosOk;
}

// A transfer that goes on where the last one on the file ended finds the heads in place.
static void chargeTransfer(DosHandle& handle, uint32_t bytes) {
    uint64_t access = handle.position == handle.transferEnd ? 0 : Profile::HardDiskAccess;
    dosSpend(access + (uint64_t(bytes) * Profile::HardDiskPerKilobyte + 1023) / 1024);
    handle.transferEnd = handle.position + bytes;
}

uint16_t hostRead(DosHandle& handle, uint16_t segment, uint16_t offset, uint16_t count,
                  uint16_t& done) {
    done = 0;
    uint32_t got = 0;
    while (got < count) {
        if (coreFaultBefore("read", handle.hostPath)) return DosAccessDenied;
        ssize_t n = pread(handle.fd, Buffer + got, count - got, off_t(handle.position) + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DosAccessDenied;
        if (n == 0) break;
        got += uint32_t(n);
    }
    chargeTransfer(handle, got);
    dosWriteBytes(segment, offset, Buffer, got);
    handle.position += got;
    done = uint16_t(got);
    return DosOk;
}

uint16_t hostWrite(DosHandle& handle, uint16_t segment, uint16_t offset, uint16_t count,
                   uint16_t& done) {
    done = 0;
    // a file on a DOS disk ends below 2 GB: what would lie beyond it is not written
    const uint32_t limit = 0x7FFFFFFF;
    if (count == 0) {
        // a write of nothing sets the end of the file where the position stands
        if (handle.position > limit) return DosOk;
        dosSpend(Profile::HardDiskAccess);
        if (ftruncate(handle.fd, off_t(handle.position)) != 0) return DosAccessDenied;
        handle.written = true;
        return DosOk;
    }
    if (handle.position >= limit) return DosOk;
    uint32_t want = count;
    if (handle.position + want > limit) want = limit - handle.position;
    dosReadBytes(segment, offset, Buffer, want);
    uint32_t put = 0;
    while (put < want) {
        if (coreFaultBefore("write", handle.hostPath)) break; // as a full disk or a failed write
        ssize_t n = pwrite(handle.fd, Buffer + put, want - put, off_t(handle.position) + put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // a full disk: DOS reports the bytes it could write
        put += uint32_t(n);
    }
    chargeTransfer(handle, put);
    handle.position += put;
    handle.written = true;
    auto o = AttributeOverlay.find(handle.hostPath);
    if (o != AttributeOverlay.end()) o->second |= AttrArchive;
    done = uint16_t(put);
    return DosOk;
}

uint32_t hostSize(DosHandle& handle) {
    struct stat st;
    if (fstat(handle.fd, &st) != 0) return 0;
    return st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(st.st_size);
}

static struct timespec timeOfStamp(uint16_t date, uint16_t time) {
    struct tm t {};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    struct timespec ts;
    ts.tv_sec = mktime(&t);
    ts.tv_nsec = 0;
    return ts;
}

uint16_t hostCommit(DosHandle& handle) {
    if (handle.fd < 0) return DosInvalidHandle;
    dosSpend(Profile::HardDiskAccess);
    if (coreFaultBefore("commit", handle.hostPath)) return DosWriteFault;
    while (fsync(handle.fd) != 0)
        if (errno != EINTR) return errno == EINVAL || errno == EROFS ? DosOk : DosWriteFault;
    return DosOk;
}

uint16_t hostClose(DosHandle& handle) {
    if (handle.fd < 0) return DosOk;
    uint16_t result = DosOk;
    if (handle.written && coreFaultBefore("close", handle.hostPath)) result = DosWriteFault;
    if (handle.written || handle.stampSet) {
        // DOS stamps a written file with its own clock when it closes it
        dosSpend(Profile::HardDiskAccess);
        uint16_t date = handle.stampDate, time = handle.stampTime;
        // Without a fixed date the virtual clock runs ahead of the host's in a headless run:
        // the file keeps the host's time of its last write instead.
        bool stamp = handle.stampSet || Machine.fixedClock;
        if (!handle.stampSet) {
            DosDateTime now = dosNow();
            date = dosPackDate(now);
            time = dosPackTime(now);
        }
        struct timespec ts[2];
        ts[0] = ts[1] = timeOfStamp(date, time);
        if (stamp) futimens(handle.fd, ts);
    }
    if (::close(handle.fd) != 0 && errno != EINTR) result = DosWriteFault;
    handle.fd = -1;
    return result;
}

uint16_t hostFileStamp(DosHandle& handle, uint16_t& date, uint16_t& time) {
    if (handle.stampSet) {
        date = handle.stampDate;
        time = handle.stampTime;
        return DosOk;
    }
    struct stat st;
    if (fstat(handle.fd, &st) != 0) return DosInvalidHandle;
    stampOf(st.st_mtime, date, time);
    return DosOk;
}

uint16_t hostDelete(const DosPath& path) {
    dosSpend(Profile::HardDiskAccess);
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    if (r.entry.attributes & (AttrDirectory | AttrReadOnly)) return DosAccessDenied;
    if (DosDrives[path.drive].cdrom) return DosAccessDenied;
    for (MadeNewFile& f : MadeNew)
        if (f.hostPath == r.hostPath && f.hold >= 0) {
            // our own temporary file: only a handle of ours that is open keeps it now
            ::close(f.hold);
            f.hold = -1;
        }
    // a file some run holds open for writing stays (it is freed when that run ends, however
    // it ends)
    int fd = ::open(r.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        int locked;
        while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return DosSharingViolation;
        }
    }
    uint16_t result = DosOk;
    if (coreFaultBefore("delete", r.hostPath) || unlink(r.hostPath.c_str()) != 0)
        result = DosAccessDenied;
    if (fd >= 0) ::close(fd);
    if (result == DosOk) {
        AttributeOverlay.erase(r.hostPath);
        forgetMadeNew(r.hostPath);
    }
    return result;
}

uint16_t hostRename(const DosPath& from, const DosPath& to, bool replace) {
    dosSpend(Profile::HardDiskAccess);
    Resolved a, b;
    uint16_t e = resolveAll(from, a);
    if (e) return e;
    if (!a.exists) return DosFileNotFound;
    e = resolveAll(to, b);
    if (e) return e;
    if (DosDrives[from.drive].cdrom) return DosAccessDenied;
    struct stat st;
    if (replace) {
        // only a file over a file, never over a read-only one, a folder or an entry that
        // leads elsewhere; the new file takes the old one's permissions
        if (a.entry.attributes & AttrDirectory) return DosAccessDenied;
        if (b.exists && (b.entry.attributes & (AttrDirectory | AttrReadOnly)))
            return DosAccessDenied;
        if (!b.exists && lstat(b.hostPath.c_str(), &st) == 0) return DosAccessDenied;
        if (b.exists && lstat(b.hostPath.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return DosAccessDenied;
            chmod(a.hostPath.c_str(), st.st_mode & 07777);
        }
    } else {
        if (b.exists) return DosAccessDenied;
        if (lstat(b.hostPath.c_str(), &st) == 0) return DosAccessDenied; // never over a host file
    }
    // a folder does not move into itself
    if ((a.entry.attributes & AttrDirectory) && inside(a.hostPath, b.hostPath))
        return DosAccessDenied;
    if (coreFaultBefore("rename", b.hostPath)) return DosAccessDenied;
    if (replace) {
        if (::rename(a.hostPath.c_str(), b.hostPath.c_str()) != 0) return DosAccessDenied;
    } else if (renameat2(AT_FDCWD, a.hostPath.c_str(), AT_FDCWD, b.hostPath.c_str(),
                         RENAME_NOREPLACE) != 0) {
        // A name another run took since the look above stays its own. A file system without
        // the no-replace rename: a file goes by a hard link, which fails the same way on a
        // name that is taken; a folder by a plain rename.
        if (errno != EINVAL && errno != ENOSYS) return DosAccessDenied;
        if (a.entry.attributes & AttrDirectory) {
            if (::rename(a.hostPath.c_str(), b.hostPath.c_str()) != 0) return DosAccessDenied;
        } else {
            if (link(a.hostPath.c_str(), b.hostPath.c_str()) != 0) return DosAccessDenied;
            unlink(a.hostPath.c_str());
        }
    }
    forgetMadeNew(a.hostPath);
    {
        // the new name is on the disk only once its folder is
        int folder = ::open(b.parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            ::close(folder);
        }
    }
    auto o = AttributeOverlay.find(a.hostPath);
    if (o != AttributeOverlay.end()) {
        AttributeOverlay[b.hostPath] = o->second;
        AttributeOverlay.erase(a.hostPath);
    }
    return DosOk;
}

void hostRemoveMadeNew() {
    for (MadeNewFile& f : MadeNew) {
        unlink(f.hostPath.c_str());
        if (f.hold >= 0) ::close(f.hold);
    }
    MadeNew.clear();
}

uint16_t hostGetAttributes(const DosPath& path, uint8_t& attributes) {
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    attributes = r.entry.attributes;
    return DosOk;
}

uint16_t hostSetAttributes(const DosPath& path, uint8_t attributes) {
    dosSpend(Profile::HardDiskAccess);
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    if (!r.exists) return DosFileNotFound;
    if (attributes & (AttrVolume | AttrDirectory) || attributes & 0xC0) return DosAccessDenied;
    if (DosDrives[path.drive].cdrom) return DosAccessDenied;
    struct stat st;
    if (stat(r.hostPath.c_str(), &st) != 0) return DosFileNotFound;
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & AttrReadOnly) ? mode & ~mode_t(0222) : mode | S_IWUSR;
    if (wanted != mode && chmod(r.hostPath.c_str(), wanted) != 0) return DosAccessDenied;
    AttributeOverlay[r.hostPath] = attributes & (AttrHidden | AttrSystem | AttrArchive);
    return DosOk;
}

uint16_t hostMakeDirectory(const DosPath& path) {
    dosSpend(Profile::HardDiskAccess);
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    if (r.exists || DosDrives[path.drive].cdrom) return DosAccessDenied;
    if (coreFaultBefore("mkdir", r.hostPath)) return DosAccessDenied;
    if (mkdir(r.hostPath.c_str(), 0777) != 0) return DosAccessDenied;
    return DosOk;
}

uint16_t hostRemoveDirectory(const DosPath& path) {
    dosSpend(Profile::HardDiskAccess);
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    if (!r.exists || !(r.entry.attributes & AttrDirectory)) return DosPathNotFound;
    if (DosDrives[path.drive].cdrom) return DosAccessDenied;
    if (rmdir(r.hostPath.c_str()) != 0) return DosAccessDenied; // not empty, among others
    AttributeOverlay.erase(r.hostPath);
    return DosOk;
}

uint16_t hostIsDirectory(const DosPath& path) {
    Resolved r;
    uint16_t e = resolveAll(path, r);
    if (e) return e;
    return r.exists && (r.entry.attributes & AttrDirectory) ? DosOk : DosPathNotFound;
}

// --- searches ---------------------------------------------------------------------------------

static bool stampOfPath(const std::string& path, uint16_t& date, uint16_t& time) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    stampOf(st.st_mtime, date, time);
    return true;
}

static uint16_t searchFrom(DosSearch& s, DosFound& found) {
    if (s.dir >= SearchFolders.size()) return DosNoMoreFiles;
    const SearchFolder& sf = SearchFolders[s.dir];
    if (sf.drive != s.drive) return DosNoMoreFiles;
    auto it = Folders.find(sf.hostPath);
    if (it == Folders.end()) return DosNoMoreFiles;
    const std::vector<HostEntry>& entries = it->second.entries;
    // below the root, "." and ".." come first, as in a DOS directory
    uint32_t dots = sf.root ? 0 : 2;
    for (uint32_t i = s.index; i < dots + entries.size(); i++) {
        DosFound f{};
        if (i < dots) {
            memset(f.fcb, ' ', 11);
            f.fcb[0] = '.';
            if (i == 1) f.fcb[1] = '.';
            f.attributes = AttrDirectory;
            std::string p = i == 0 ? sf.hostPath : sf.hostPath.substr(0, sf.hostPath.rfind('/'));
            stampOfPath(p, f.date, f.time);
        } else {
            const HostEntry& e = entries[i - dots];
            memcpy(f.fcb, e.fcb, 11);
            f.attributes = e.attributes;
            f.date = e.date;
            f.time = e.time;
            f.size = e.size;
        }
        if (!dosFcbMatch(s.pattern, f.fcb) || !dosAttributeMatch(s.mask, f.attributes)) continue;
        s.index = uint16_t(i + 1);
        found = f;
        return DosOk;
    }
    s.index = uint16_t(dots + entries.size());
    return DosNoMoreFiles;
}

uint16_t hostFindFirst(const DosPath& path, uint8_t mask, DosSearch& search, DosFound& found) {
    dosSpend(Profile::HardDiskAccess);
    Resolved r;
    uint16_t e = resolve(path, path.parts.size() - 1, r);
    if (e) return e;
    if (!r.exists || !(r.entry.attributes & AttrDirectory)) return DosPathNotFound;
    char pattern[11];
    if (!dosFcbName(path.parts.back(), pattern)) return DosNoMoreFiles;
    listFolder(path.drive, r.hostPath);
    uint16_t id = 0;
    while (id < SearchFolders.size() &&
           !(SearchFolders[id].drive == path.drive && SearchFolders[id].hostPath == r.hostPath))
        id++;
    if (id == SearchFolders.size()) {
        if (SearchFolders.size() >= 0xFFFF) SearchFolders.clear(), id = 0;
        SearchFolders.push_back({path.drive, r.hostPath, path.parts.size() == 1});
    }
    search = DosSearch{};
    search.drive = path.drive;
    memcpy(search.pattern, pattern, 11);
    search.mask = mask;
    search.dir = id;
    search.index = 0;
    return searchFrom(search, found);
}

uint16_t hostFindNext(DosSearch& search, DosFound& found) {
    return searchFrom(search, found);
}

// --- free space -------------------------------------------------------------------------------

// The folder's file system as a DOS disk: 512-byte sectors, the smallest cluster of up to 64
// sectors that keeps the count of clusters in 16 bits, and for disks beyond that, at most
// 65,535 clusters, as DOS reports the space of a large disk.
uint16_t hostSpace(uint8_t drive, DosSpace& space) {
    struct statvfs v;
    if (DosDrives[drive].root.empty()) return DosNotReady;
    if (statvfs(DosDrives[drive].root.c_str(), &v) != 0) return DosInvalidDrive;
    uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
    uint64_t total = uint64_t(v.f_blocks) * unit;
    uint64_t freeBytes = DosDrives[drive].cdrom ? 0 : uint64_t(v.f_bavail) * unit;
    uint32_t spc = 1;
    while (spc < 64 && total / (uint64_t(spc) * 512) > 65535)
        spc *= 2;
    uint64_t cluster = uint64_t(spc) * 512;
    uint64_t totalClusters = total / cluster, freeClusters = freeBytes / cluster;
    space.sectorsPerCluster = uint16_t(spc);
    space.bytesPerSector = 512;
    space.totalClusters = uint16_t(totalClusters > 65535 ? 65535 : totalClusters);
    space.freeClusters = uint16_t(freeClusters > 65535 ? 65535 : freeClusters);
    space.media = 0xF8;
    return DosOk;
}
