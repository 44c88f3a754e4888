/*
 * Implements the path, folder and error-code helpers on POSIX calls, along with taking and
 * releasing a folder lock and clearing out leftover partial files. Queries by path use stat and so
 * follow links, whereas listing and removal look at the entry itself. The lock is an flock on a
 * file inside the folder, and TryLock and Release depend on each other's order of steps: Release
 * unlinks before it closes, and TryLock checks the name after it has locked. Removal of partials
 * works from open folder descriptors rather than from rebuilt paths.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

namespace quarnel::platform {

std::string ProgramPath()
{
    // Linux names the running image through /proc; the path is resolved once.
    static const std::string path = [] {
        std::string buf(PATH_MAX, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0)
            return std::string();
        // readlink adds no terminating zero; its result is the length, so the buffer is cut to
        // that.
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }();
    return path;
}

char PathSeparator()
{
    return '/';
}

bool IsPathSeparator(char c)
{
    return c == '/';
}

bool DirectoryExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FileSystemRoots()
{
    return {"/"};
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    if (::mkdir(path.c_str(), kPrivateFolderMode) == 0)
        return true;
    // EEXIST also comes back for a file or a dangling link, so the path is looked at again. A
    // folder that another process made in the meantime counts as success.
    return errno == EEXIST && DirectoryExists(path);
}

bool ForceDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    if (DirectoryExists(path))
        return true;
    std::string trimmed = path;
    // FolderPart("/a/b/") is the whole path again, which would leave no parent to create. Trimmed
    // to "/a/b", the parent is "/a/". The size test keeps "/" itself intact.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string parent = FolderPart(trimmed);
    // The recursion ends at a folder that exists, at a relative name without a folder part, or at
    // "/", which is its own parent.
    if (!parent.empty() && parent != trimmed && !ForceDirectories(parent))
        return false;
    return MakeDirectory(trimmed);
}

bool RemoveFile(const std::string& path)
{
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& path)
{
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int* error)
{
    entries.clear();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        // errno is read before close, which could overwrite it. Once fdopendir has succeeded, the
        // descriptor belongs to `dir` and closedir closes it.
        if (error)
            *error = errno;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        FolderEntry entry;
        entry.name = e->d_name;
        if (entry.name == "." || entry.name == "..")
            continue;
        struct stat st {};
        // Looks the name up relative to the open folder, without following a link. An entry whose
        // status cannot be read is still listed, with its kind left at Other.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = S_ISREG(st.st_mode)   ? FolderEntry::Kind::Regular
                         : S_ISDIR(st.st_mode) ? FolderEntry::Kind::Folder
                         : S_ISLNK(st.st_mode) ? FolderEntry::Kind::Link
                                               : FolderEntry::Kind::Other;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

std::string ShortFolderName(const std::string&)
{
    return {};
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

std::string LibraryPath(const std::string& path)
{
    return path;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    // Device and inode number together identify a file; an inode number alone repeats across file
    // systems. If either path cannot be examined, the answer is false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string SystemErrorText(int code)
{
    char buf[256] = {};
    // The GNU form may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(code, buf, sizeof buf);
#else
    // This form returns a status instead of a text, nonzero when it has no message for the code.
    if (::strerror_r(code, buf, sizeof buf) != 0)
        return "Unknown error " + std::to_string(code);
    return buf;
#endif
}

int LastSystemError()
{
    return errno;
}

ErrorKind ClassifyError(int code)
{
    switch (code) {
    case ENOENT:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
        return ErrorKind::AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorKind::NoSpace;
    case EROFS:
        return ErrorKind::ReadOnly;
    case ENAMETOOLONG:
        return ErrorKind::NameTooLong;
    case ENOTDIR:
    // mkdir reports EEXIST when something already holds the name; MakeDirectory has by then
    // accepted the case where that is a folder.
    case EEXIST:
    case ELOOP: // a link where a folder must go, never followed
        return ErrorKind::NotAFolder;
    case EISDIR:
        return ErrorKind::IsAFolder;
    case EILSEQ:
    case EINVAL:
        return ErrorKind::InvalidName;
    case EIO:
    case ENXIO:
    case ENODEV:
        return ErrorKind::Io;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return ErrorKind::Busy;
    default:
        return ErrorKind::Other;
    }
}

FileKind KindOf(const std::string& path, int* error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int code = errno;
        if (error)
            *error = code;
        // ENOTDIR means that a file stands where the path needs a folder, so nothing can exist
        // below it. `error` is set for Missing too, not just for Error.
        return code == ENOENT || code == ENOTDIR ? FileKind::Missing : FileKind::Error;
    }
    if (S_ISREG(st.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(st.st_mode))
        return FileKind::Folder;
    return FileKind::Special;
}

long long FileSize(const std::string& path, int* error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error)
            *error = errno;
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

long long FreeSpace(const std::string& folder, int* error)
{
    struct statvfs vfs {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) != 0) {
        if (error)
            *error = errno;
        return -1;
    }
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. Both are widened before multiplying, so the product is not computed
    // in a narrower type.
    return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
}

long long FileSystemOf(const std::string& folder, int* error)
{
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
        if (error)
            *error = errno;
        return -1;
    }
    return static_cast<long long>(st.st_dev);
}

// Each early return hands back `lock` with the state it has reached; a default-constructed lock
// starts as Failed, so only Busy and Held are set explicitly.
FolderLock FolderLock::TryLock(const std::string& folder)
{
    FolderLock lock;
    lock.path_ = WithTrailingSeparator(folder.empty() ? std::string(".") : folder) + kLockFileName;
    // The lock file is removed by its holder, so a file opened just before
    // that may be one nobody will look at again: lock, then check that the
    // name still leads to the file we locked, and try again when not.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // With O_NOFOLLOW, a symbolic link under the lock file's name makes the open fail instead
        // of locking the link's target.
        const int fd = ::open(lock.path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
        if (fd < 0) {
            lock.error_ = errno;
            return lock;
        }
        // flock belongs to the open file, not to the process, so a second TryLock on the same
        // folder within one program is also told Busy.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            lock.error_ = code;
            if (code == EWOULDBLOCK)
                lock.state_ = State::Busy;
            return lock;
        }
        struct stat held {
        }, named{};
        // Compares the locked file with whatever the name leads to now. If the earlier holder
        // unlinked the file between our open and flock, lstat fails or finds another inode, and
        // the next round opens the name afresh.
        if (::fstat(fd, &held) == 0 && ::lstat(lock.path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock.handle_ = fd;
            lock.state_ = State::Held;
            return lock;
        }
        ::close(fd);
    }
    // Every round locked a file whose name had gone or changed, so the folder is in use by others
    // and is reported as Busy.
    lock.error_ = EAGAIN;
    lock.state_ = State::Busy;
    return lock;
}

void FolderLock::Release()
{
    // Makes a repeated call harmless, as when the destructor follows an explicit Release, and
    // skips moved-from locks, whose handle is -1.
    if (handle_ < 0)
        return;
    // Removed while still held, so nobody locks a file that is on its way out
    // without noticing (see TryLock).
    ::unlink(path_.c_str());
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    state_ = State::Failed;
}

namespace {

// Takes over `dirFd` and closes it on every path, through closedir or directly when fdopendir
// fails.
void RemovePartialsAt(int dirFd, const std::string& prefix, int depth)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A name shorter than the prefix never matches, while an empty prefix would match every
        // regular file.
        if (S_ISREG(st.st_mode) && name.compare(0, prefix.size(), prefix) == 0) {
            ::unlinkat(::dirfd(dir), e->d_name, 0);
        } else if (S_ISDIR(st.st_mode) && depth > 0) {
            // The name may have become a link since fstatat, so O_NOFOLLOW repeats the check at
            // the open. A depth of 1 reaches the folder's direct subfolders and no further.
            const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                RemovePartialsAt(sub, prefix, depth - 1);
        }
    }
    ::closedir(dir);
}

} // namespace

void RemoveStalePartials(const std::string& folder, const std::string& prefix, int depth)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        RemovePartialsAt(fd, prefix, depth);
}

} // namespace quarnel::platform
