/* The platform layer on Unix: encoding of paths, buffered file streams, the replacing write,
   directory reads and deletion through directory descriptors, status calls. */
#include "pb/io/pb_byte_sink_internal.h"
#include "pb/io/pb_byte_source_internal.h"
#include "pb/io/pb_io_platform_unix_private.h"
#include "pb/io/pb_stat_filesystem_private.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "pb/base/pb_boxed_pointer_private.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_path_directory_list_flags.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"

namespace {

std::atomic<bool> withholdEntryTypes{false};
std::atomic<pb___IoPlatformReplaceStepFunc> replaceStepFunc{nullptr};

void replaceStep(const std::string &target, PB_INT step)
{
    if (pb___IoPlatformReplaceStepFunc func = replaceStepFunc.load(std::memory_order_acquire))
        func(target.c_str(), step);
}

constexpr PB_INT kPiece = 1024;
constexpr int kMaxLinks = 40;

/* The path's Unix text as UTF-8. False when there is none, or when it holds NUL or a code point
   UTF-8 cannot carry: such a text would name another file. */
bool encode(pbPath *path, std::string *out)
{
    PB_ASSERT(path);
    auto text = pb::adopt(pbPathUnixTryEncode(path));
    if (!text) return false;
    const PB_CHAR *chars = pbStringBacking(text.get());
    const PB_INT length = pbStringLength(text.get());
    out->clear();
    out->reserve((size_t)length);
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR c = chars[i];
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        if (c < 0x80) {
            out->push_back((char)c);
        } else if (c < 0x800) {
            out->push_back((char)(0xC0 | (c >> 6)));
            out->push_back((char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back((char)(0xE0 | (c >> 12)));
            out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out->push_back((char)(0xF0 | (c >> 18)));
            out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
            out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

/* The text without trailing separators (the root stays), so that the last component is the
   entry itself and not what a link there points to. */
std::string withoutTrailingSeparators(std::string text)
{
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    /* Closes now and reports the close's own failure (a delayed write error). */
    bool closeChecked()
    {
        int fd = std::exchange(fd_, -1);
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

/* fsync, where a descriptor that cannot be synchronised (a device, a pipe) has nothing to force. */
bool syncDescriptor(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

bool writeAll(int fd, const uint8_t *bytes, PB_INT byteCount)
{
    while (byteCount > 0) {
        const ssize_t written = write(fd, bytes, (size_t)std::min<PB_INT>(byteCount, PB_INT(1) << 30));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        byteCount -= written;
    }
    return true;
}

/* ---- file streams ------------------------------------------------------------------------ */

void closeFile(void *file) { fclose((FILE *)file); }

FILE *fileOf(pbObj *closure) { return (FILE *)pb___BoxedPointerValue(pb___BoxedPointerFrom(closure)); }

PB_BOOL fileRead(pbObj *closure, uint8_t *bytes, PB_INT maxByteCount, PB_INT *bytesRead)
{
    FILE *file = fileOf(closure);
    *bytesRead = (PB_INT)fread(bytes, 1, (size_t)maxByteCount, file);
    return !ferror(file);
}

PB_BOOL fileSkip(pbObj *closure, PB_INT maxByteCount, PB_INT *bytesSkipped)
{
    FILE *file = fileOf(closure);
    uint8_t scratch[kPiece];
    while (*bytesSkipped < maxByteCount) {
        const PB_INT wanted = std::min(kPiece, maxByteCount - *bytesSkipped);
        const PB_INT got = (PB_INT)fread(scratch, 1, (size_t)wanted, file);
        *bytesSkipped += got;
        if (got < wanted) break;
    }
    return !ferror(file);
}

PB_BOOL fileWrite(pbObj *closure, const uint8_t *bytes, PB_INT byteCount)
{
    return fwrite(bytes, (size_t)byteCount, 1, fileOf(closure)) == 1;
}

PB_BOOL fileFlush(pbObj *closure)
{
    FILE *file = fileOf(closure);
    return fflush(file) == 0 && syncDescriptor(fileno(file));
}

/* ---- the replacing write ----------------------------------------------------------------- */

enum class Outcome { written, failed, inPlace };

/* The text up to and including its last separator ("" for a bare name). */
std::string directoryPrefix(const std::string &text)
{
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

/* Follows symbolic links at the end of text to the entry a write through the link reaches (which
   may not exist yet). False for a loop of links or a link that cannot be read. */
bool resolveLinks(std::string *text)
{
    for (int i = 0; i < kMaxLinks; i++) {
        struct stat st;
        if (lstat(text->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> target((size_t)std::max<off_t>(st.st_size, 255) + 2);
        const ssize_t n = readlink(text->c_str(), target.data(), target.size());
        if (n < 0 || (size_t)n >= target.size()) return false;
        std::string link(target.data(), (size_t)n);
        *text = link[0] == '/' ? link : directoryPrefix(*text) + link;
    }
    return false;
}

std::string temporaryName(const std::string &prefix, const std::string &base)
{
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t random[8] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != (ssize_t)sizeof random) {
        static std::atomic<uint64_t> counter{0};
        const uint64_t n = (uint64_t)getpid() << 32 ^ counter.fetch_add(1) ^ (uint64_t)(uintptr_t)&prefix;
        for (size_t i = 0; i < sizeof random; i++) random[i] = (uint8_t)(n >> (8 * i));
    }
    // A short enough name for any file system, still showing whose it is.
    std::string name = prefix + "." + base.substr(0, 200) + ".tmp";
    for (uint8_t r : random) name.push_back(kDigits[r % (sizeof kDigits - 1)]);
    return name;
}

/* Whether name is one temporaryName gives for base: its stem and eight letters or digits. */
bool isTemporaryOf(const std::string &name, const std::string &base)
{
    const std::string stem = "." + base.substr(0, 200) + ".tmp";
    if (name.size() != stem.size() + 8 || name.compare(0, stem.size(), stem) != 0) return false;
    return std::all_of(name.begin() + (long)stem.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

/* Deletes the temporaries that writers of base killed half-way left in its directory: regular
   files of exactly its pattern, never through a link, and none whose writer lives (it holds the
   file locked until its rename). */
void removeStaleTemporaries(const std::string &prefix, const std::string &base)
{
    Fd dir(open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return;
    std::vector<std::string> names;
    const int listFd = fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    DIR *list = listFd < 0 ? nullptr : fdopendir(listFd);
    if (!list) {
        if (listFd >= 0) close(listFd);
        return;
    }
    while (const struct dirent *entry = readdir(list))
        if (isTemporaryOf(entry->d_name, base)) names.push_back(entry->d_name);
    closedir(list);
    for (const std::string &name : names) {
        Fd fd(openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened, now;
        if (fd.get() < 0 || fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was opened, not one renamed in its place since.
        if (fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != opened.st_dev ||
            now.st_ino != opened.st_ino)
            continue;
        unlinkat(dir.get(), name.c_str(), 0);
    }
}

/* What a failure of the replacing way leaves: the in-place write only for a refusal the target's
   own file does not share. A full file system, no inodes, a read-only mount, no descriptors or an
   I/O error would stop the in-place write as well, after it truncated the old file. */
Outcome outcomeOfFailure(int error)
{
    // EACCES/EPERM: the directory refuses new entries or the old owner cannot be given away;
    // ENAMETOOLONG: the temporary name is longer than the target's; EBUSY: a file is mounted over
    // target; EXDEV: target and its directory are on different mounts.
    const bool closedHereOnly = error == EACCES || error == EPERM || error == ENAMETOOLONG || error == EBUSY ||
                                error == EXDEV;
    return closedHereOnly ? Outcome::inPlace : Outcome::failed;
}

/* Writes to a new file beside target and renames it over target. inPlace when that way is closed
   for a reason of its own (outcomeOfFailure, or target is not a regular file), failed on any
   other error; either way the new file is gone again and target is as it was. */
Outcome writeReplacing(const std::string &target, const uint8_t *bytes, PB_INT byteCount, PB_INT mode)
{
    struct stat old;
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return Outcome::inPlace;
    const std::string prefix = directoryPrefix(target);
    const std::string base = target.substr(prefix.size());
    if (base.empty()) return Outcome::failed;

    removeStaleTemporaries(prefix, base);
    // Kept or given modes go on with fchmod; only a new file of the plain form takes the umask.
    const mode_t createMode = (mode == -1 && !exists) ? 0666 : 0600;
    Fd tmp;
    std::string tmpName;
    for (int attempt = 0; attempt < 16 && tmp.get() < 0; attempt++) {
        tmpName = temporaryName(prefix, base);
        tmp.reset(open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode));
        if (tmp.get() < 0) {
            if (errno != EEXIST) return outcomeOfFailure(errno);
            continue;
        }
        // The lock tells other writers' clean-up that this one lives; one that took the file for
        // stale before the lock was set has deleted it, and another name is taken. Where the file
        // system has no locks, no clean-up deletes anything either.
        int locked;
        while ((locked = flock(tmp.get(), LOCK_EX)) != 0 && errno == EINTR) {}
        struct stat st;
        if (locked == 0 && fstat(tmp.get(), &st) == 0 && st.st_nlink == 0) tmp.reset();
    }
    if (tmp.get() < 0) return Outcome::failed;
    replaceStep(target, PB___IO_PLATFORM_REPLACE_STEP_MADE);
    // Holds the lock past the close that reports delayed write errors, up to the rename.
    Fd lock(fcntl(tmp.get(), F_DUPFD_CLOEXEC, 0));
    if (lock.get() < 0) {
        unlink(tmpName.c_str());
        return Outcome::failed;
    }
    auto discard = [&](Outcome outcome) {
        tmp.reset();
        unlink(tmpName.c_str());
        return outcome;
    };

    if (exists) {
        struct stat now;
        if (fstat(tmp.get(), &now) != 0) return discard(Outcome::failed);
        // The owner first: a change of owner clears set-user-ID and set-group-ID bits.
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(tmp.get(), old.st_uid, old.st_gid) != 0)
            return discard(outcomeOfFailure(errno));
    }
    if (mode != -1 || exists) {
        const mode_t bits = mode != -1 ? (mode_t)mode : old.st_mode & 07777;
        if (fchmod(tmp.get(), bits) != 0) return discard(Outcome::failed);
    }
    if (!writeAll(tmp.get(), bytes, byteCount) || fsync(tmp.get()) != 0 || !tmp.closeChecked())
        return discard(Outcome::failed);
    replaceStep(target, PB___IO_PLATFORM_REPLACE_STEP_FLUSHED);
    if (rename(tmpName.c_str(), target.c_str()) != 0) return discard(outcomeOfFailure(errno));
    replaceStep(target, PB___IO_PLATFORM_REPLACE_STEP_RENAMED);
    // The rename itself reaches the device with the directory.
    Fd dir(open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || !syncDescriptor(dir.get())) return Outcome::failed;
    return Outcome::written;
}

/* What a buffered "wb" open does, with the given mode set before any byte arrives. */
bool writeInPlace(const std::string &text, const uint8_t *bytes, PB_INT byteCount, PB_INT mode)
{
    if (mode == -1) {
        Fd fd(open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0) return false;
        return writeAll(fd.get(), bytes, byteCount) && syncDescriptor(fd.get()) && fd.closeChecked();
    }
    Fd fd(open(text.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, (mode_t)mode));
    if (fd.get() < 0) return false;
    if (fchmod(fd.get(), (mode_t)mode) != 0 || ftruncate(fd.get(), 0) != 0) return false;
    return writeAll(fd.get(), bytes, byteCount) && syncDescriptor(fd.get()) && fd.closeChecked();
}

/* The replacing write, and where that way is closed, the in-place one when allowed. */
bool writeFile(pbPath *path, const uint8_t *bytes, PB_INT byteCount, PB_INT mode, bool inPlaceAllowed)
{
    PB_ASSERT(byteCount >= 0);
    PB_ASSERT(bytes || byteCount == 0);
    PB_ASSERT(mode >= -1 && mode <= 07777);
    std::string text;
    if (!encode(path, &text) || text.empty()) return false;
    std::string target = text;
    if (!resolveLinks(&target)) return false;
    const Outcome outcome = writeReplacing(target, bytes, byteCount, mode);
    if (outcome != Outcome::inPlace) return outcome == Outcome::written;
    return inPlaceAllowed && writeInPlace(text, bytes, byteCount, mode);
}

/* ---- reading regular files --------------------------------------------------------------- */

/* Whether the entry is refused by kind or size, with the reason. */
bool refusedEntry(const struct stat &st, PB_INT maxBytes, PB_INT *refusal)
{
    if (!S_ISREG(st.st_mode)) *refusal = PB___PATH_FILE_REFUSED_NOT_REGULAR;
    else if (st.st_size > maxBytes) *refusal = PB___PATH_FILE_REFUSED_TOO_LARGE;
    else return false;
    return true;
}

/* ---- directories ------------------------------------------------------------------------- */

/* Whether the entry is a directory, from its type or else from its own status (a link is not). */
bool isDirectory(int dirFd, const struct dirent *entry)
{
    const unsigned char type = withholdEntryTypes.load(std::memory_order_relaxed) ? (unsigned char)DT_UNKNOWN : entry->d_type;
    if (type != DT_UNKNOWN) return type == DT_DIR;
    struct stat st;
    return fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool isDotOrDotDot(const char *name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

struct Entry {
    std::string name;
    bool directory;
};

/* Every entry of an open directory but "." and "..", classified; false on a read error. */
bool readEntries(DIR *dir, std::vector<Entry> *entries)
{
    for (;;) {
        errno = 0;
        const struct dirent *entry = readdir(dir);
        if (!entry) return errno == 0;
        if (isDotOrDotDot(entry->d_name)) continue;
        entries->push_back({entry->d_name, isDirectory(dirfd(dir), entry)});
    }
}

/* One directory being emptied: its stream (whose descriptor the deletions go through), its
   entries and its name in the directory below it on the stack. */
struct Frame {
    DIR *dir;
    std::vector<Entry> entries;
    size_t next;
    std::string name;
};

/* Opens name below dirFd as a directory without following a link, with its entries read. */
bool openFrame(int dirFd, const std::string &name, Frame *frame)
{
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    *frame = {dir, {}, 0, name};
    if (readEntries(dir, &frame->entries)) return true;
    closedir(dir);
    frame->dir = nullptr;
    errno = EIO;
    return false;
}

/* Deletes everything below the directory at text, depth first over an explicit stack. */
bool emptyDirectory(const std::string &text)
{
    std::vector<Frame> stack;
    struct Closer {
        std::vector<Frame> &stack;
        ~Closer()
        {
            for (Frame &f : stack) closedir(f.dir);
        }
    } closer{stack};

    Frame top;
    if (!openFrame(AT_FDCWD, text, &top)) return false;
    stack.push_back(std::move(top));
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.entries.size()) {
            const std::string name = std::move(frame.name);
            closedir(frame.dir);
            stack.pop_back();
            if (stack.empty()) return true;
            if (unlinkat(dirfd(stack.back().dir), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return false;
            continue;
        }
        Entry entry = frame.entries[frame.next++];
        const int dirFd = dirfd(frame.dir);
        for (int attempt = 0; attempt < 2; attempt++) {
            if (entry.directory) {
                Frame sub;
                if (openFrame(dirFd, entry.name, &sub)) {
                    stack.push_back(std::move(sub));
                    break;
                }
                if (errno == ENOENT) break;
                // Swapped for something else since it was read: deleted as what it is now.
                if (errno != ENOTDIR && errno != ELOOP) return false;
                entry.directory = false;
            }
            if (unlinkat(dirFd, entry.name.c_str(), 0) == 0 || errno == ENOENT) break;
            if (errno != EISDIR || attempt == 1) return false;
            entry.directory = true;
        }
    }
    return true;
}

}  // namespace

extern "C" {

void pb___IoPlatformSetWithholdEntryTypes(PB_BOOL withhold) { withholdEntryTypes.store(withhold != PB_FALSE); }

void pb___IoPlatformSetReplaceStepFunc(pb___IoPlatformReplaceStepFunc func)
{
    replaceStepFunc.store(func, std::memory_order_release);
}

void pb___IoPlatformFileRemoveStaleTemporaries(pbPath *path)
{
    std::string target;
    if (!encode(path, &target) || target.empty() || !resolveLinks(&target)) return;
    const std::string prefix = directoryPrefix(target);
    const std::string base = target.substr(prefix.size());
    if (!base.empty()) removeStaleTemporaries(prefix, base);
}

PB_BOOL pb___IoPlatformFileExists(pbPath *path)
{
    std::string text;
    struct stat st;
    return encode(path, &text) && stat(text.c_str(), &st) == 0;
}

pbByteSource *pb___IoPlatformFileOpenByteSource(pbPath *path)
{
    std::string text;
    if (!encode(path, &text)) return nullptr;
    FILE *file = fopen(text.c_str(), "rbe");
    if (!file) return nullptr;
    auto box = pb::adopt(pb___BoxedPointerCreate(file, closeFile));
    return pb___ByteSourceCreate(fileRead, fileSkip, pb___BoxedPointerObj(box.get()));
}

pbBuffer *pb___IoPlatformFileReadRegular(pbPath *path, PB_INT maxBytes, PB_INT *refusal)
{
    PB_ASSERT(maxBytes >= 0);
    PB_ASSERT(refusal);
    *refusal = PB___PATH_FILE_REFUSED_UNREADABLE;
    std::string text;
    struct stat st;
    // Checked before the open, which a device may act on, and again on what was opened; the open
    // does not wait for a writer of a FIFO put there meanwhile.
    if (!encode(path, &text) || stat(text.c_str(), &st) != 0 || refusedEntry(st, maxBytes, refusal)) return nullptr;
    Fd fd(open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || refusedEntry(st, maxBytes, refusal)) return nullptr;
    auto buf = pb::adopt(pbBufferCreate());
    std::vector<uint8_t> piece((size_t)std::min<PB_INT>(maxBytes, 64 * kPiece - 1) + 1);
    for (;;) {
        const ssize_t n = read(fd.get(), piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        // Grown since the status was read.
        if ((PB_INT)n > maxBytes - pbBufferLength(buf.get())) {
            *refusal = PB___PATH_FILE_REFUSED_TOO_LARGE;
            return nullptr;
        }
        pbBufferAppendBytes(buf.ptr(), piece.data(), (PB_INT)n);
    }
    *refusal = PB___PATH_FILE_REFUSED_NONE;
    return buf.release();
}

pbByteSink *pb___IoPlatformFileOpenByteSink(pbPath *path)
{
    std::string text;
    if (!encode(path, &text)) return nullptr;
    FILE *file = fopen(text.c_str(), "wbe");
    if (!file) return nullptr;
    auto box = pb::adopt(pb___BoxedPointerCreate(file, closeFile));
    return pb___ByteSinkCreate(fileWrite, fileFlush, pb___BoxedPointerObj(box.get()));
}

PB_BOOL pb___IoPlatformFileWrite(pbPath *path, const uint8_t *bytes, PB_INT byteCount, PB_INT mode)
{
    return writeFile(path, bytes, byteCount, mode, true);
}

PB_BOOL pb___IoPlatformFileReplace(pbPath *path, const uint8_t *bytes, PB_INT byteCount, PB_INT mode)
{
    return writeFile(path, bytes, byteCount, mode, false);
}

PB_BOOL pb___IoPlatformRename(pbPath *path, pbPath *newPath)
{
    std::string from, to;
    return encode(path, &from) && encode(newPath, &to) && rename(from.c_str(), to.c_str()) == 0;
}

PB_BOOL pb___IoPlatformFileDelete(pbPath *path)
{
    std::string text;
    return encode(path, &text) && unlink(text.c_str()) == 0;
}

PB_BOOL pb___IoPlatformDirectoryExists(pbPath *path)
{
    std::string text;
    struct stat st;
    return encode(path, &text) && stat(text.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PB_BOOL pb___IoPlatformDirectoryCreate(pbPath *path)
{
    std::string text;
    return encode(path, &text) && mkdir(text.c_str(), 0711) == 0;
}

PB_BOOL pb___IoPlatformDirectoryDelete(pbPath *path)
{
    std::string text;
    return encode(path, &text) && rmdir(text.c_str()) == 0;
}

pbVector *pb___IoPlatformDirectoryList(pbPath *path, PB_INT flags)
{
    std::string text;
    if (!encode(path, &text)) return nullptr;
    const int fd = open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return nullptr;
    }
    std::vector<Entry> entries;
    const bool ok = readEntries(dir, &entries);
    closedir(dir);
    if (!ok) return nullptr;

    auto result = pb::adopt(pbVectorCreate());
    for (const Entry &entry : entries) {
        if (entry.directory ? (flags & PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_DIRECTORIES)
                            : (flags & PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_FILES))
            continue;
        auto name = pb::adopt(pbStringCreateFromUtf8(entry.name.data(), (PB_INT)entry.name.size()));
        auto item = pb::adopt(pbPathCreate());
        if (entry.directory)
            pbPathAppendComponentDirectory(item.ptr(), name.get());
        else
            pbPathAppendComponentFilename(item.ptr(), name.get());
        pbVectorAppendObj(result.ptr(), pbPathObj(item.get()));
    }
    return result.release();
}

PB_BOOL pb___IoPlatformDirectoryDeleteRecursively(pbPath *path)
{
    std::string text;
    if (!encode(path, &text) || text.empty()) return false;
    text = withoutTrailingSeparators(std::move(text));
    return emptyDirectory(text) && rmdir(text.c_str()) == 0;
}

pbStat *pb___IoPlatformStat(pbPath *path)
{
    std::string text;
    struct stat st;
    if (!encode(path, &text) || stat(text.c_str(), &st) != 0) return nullptr;
    auto result = pb::adopt(pbStatCreate());
    if (S_ISREG(st.st_mode)) pbStatSetSize(result.ptr(), (PB_INT)st.st_size);
    // A time the calendar cannot hold leaves the status without one.
    const PB_INT seconds = (PB_INT)st.st_mtim.tv_sec;
    pb::Ref<pbTime> time;
    if (pbTimeTryConvertFromTimeT(time.ptr(), &seconds)) pbStatSetModificationTime(result.ptr(), time.get());
    return result.release();
}

pbStatFilesystem *pb___IoPlatformStatFilesystem(pbPath *path)
{
    std::string text;
    struct statvfs sv;
    if (!encode(path, &text) || statvfs(text.c_str(), &sv) != 0) return nullptr;
    const auto fits = [](unsigned long long n) { return n <= (unsigned long long)PB_INT_MAX; };
    if (!fits(sv.f_frsize) || !fits(sv.f_blocks) || !fits(sv.f_bfree)) return nullptr;
    return pb___StatFilesystemTryCreateFromBlocks((PB_INT)sv.f_frsize, (PB_INT)sv.f_blocks, (PB_INT)sv.f_bfree);
}

}  // extern "C"
