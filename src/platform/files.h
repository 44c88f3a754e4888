#pragma once
// File system helpers. Paths are UTF-8 text in the platform's own form
// ('/' on POSIX, '\\' on Windows). Each platform folder implements these.

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::platform {

// Full path of the running program file.
std::string ProgramPath();

// Folder of the running program, ending in the platform separator.
std::string ProgramFolder();

// The platform's preferred separator: '/' on POSIX, '\\' on Windows.
char PathSeparator();

// True for every character that ends a folder part: '/' on POSIX;
// '\\', '/' and ':' on Windows.
bool IsPathSeparator(char c);

// Everything up to and including the last separator; empty when there is none.
std::string FolderPart(const std::string& path);

// Everything after the last separator; the whole path when there is none.
std::string FileNamePart(const std::string& path);

// `folder` with one separator appended when it does not already end in one.
// An empty text stays empty.
std::string WithTrailingSeparator(const std::string& folder);

bool DirectoryExists(const std::string& path);

// The roots of the file systems, in the platform's form: every drive that is
// there ("C:\\", "D:\\", ...) on Windows, "/" on POSIX.
std::vector<std::string> FileSystemRoots();

// True when something that is not a folder exists at `path`
// (a symbolic link counts by its target).
bool FileExists(const std::string& path);

// Creates one folder level; true when it was created or already is a folder.
bool MakeDirectory(const std::string& path);

// Creates every missing level; true when `path` is a folder afterwards.
bool ForceDirectories(const std::string& path);

// Removes a file (not a folder); true on success. Callers that "delete and
// ignore the outcome" just drop the result.
bool RemoveFile(const std::string& path);

// Removes a folder that is empty; false when it is not, or cannot be removed.
bool RemoveEmptyFolder(const std::string& path);

// One name in a folder, as it stands there: a link is a link, never what it
// points at (on Windows: any reparse point, a junction among them).
struct FolderEntry {
    enum class Kind { Regular, Folder, Link, Other };
    std::string name;
    Kind kind = Kind::Other;
};
// The entries of `folder` without "." and "..", in no set order; false with
// `error` set when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int* error = nullptr);

// The short (8.3) form of an existing folder, or empty when the system gives
// none. POSIX has no short names: always empty there.
std::string ShortFolderName(const std::string& folder);

// `path` made absolute against the current folder (as it is when that fails).
std::string AbsolutePath(const std::string& path);

// `path` as a library that opens files itself (SQLite) should be handed it:
// on Windows the absolute "\\?\" form, since such a library keeps the
// 260-character limit otherwise; on POSIX `path` itself.
std::string LibraryPath(const std::string& path);

// True when both paths name the same file (by identity, so through links).
bool SameFile(const std::string& a, const std::string& b);

// The system's text for an error code (errno on POSIX, GetLastError on Windows).
std::string SystemErrorText(int code);

// The code of the last failed system call on this thread.
int LastSystemError();

// What a system error code means, for messages in the user's language.
enum class ErrorKind {
    NotFound,
    AccessDenied,
    NoSpace,
    ReadOnly,
    NameTooLong,
    NotAFolder, // a file stands where a folder must be
    IsAFolder,
    InvalidName, // the file system rejects the name itself
    Io,
    Busy,
    Other,
};
ErrorKind ClassifyError(int code);

// What stands at a path (links followed).
enum class FileKind { Missing, Regular, Folder, Special, Error };
// `error` gets the system's code when the answer is Error.
FileKind KindOf(const std::string& path, int* error = nullptr);

// Size of a regular file; -1 with `error` set when it cannot be read.
long long FileSize(const std::string& path, int* error = nullptr);

// Bytes an unprivileged user may still write on the file system holding
// `folder`; -1 with `error` set when it cannot be told.
long long FreeSpace(const std::string& folder, int* error = nullptr);

// Which file system holds `folder`: folders with the same answer share their
// free space. -1 with `error` set when it cannot be told.
long long FileSystemOf(const std::string& folder, int* error = nullptr);

// Files we create are private to the user; folders we create too.
// (Folders that exist already are left as they are.)
inline constexpr int kPrivateFileMode = 0600;
inline constexpr int kPrivateFolderMode = 0700;

// An exclusive lock that a job holds on a folder for as long as it runs, so
// two jobs never share one folder's temporary files. Held by an open lock
// file inside the folder; the file is removed when the lock goes.
class FolderLock {
public:
    enum class State { Held, Busy, Failed };
    // Tries once, without waiting.
    static FolderLock TryLock(const std::string& folder);

    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }
    int error() const { return error_; } // the system's code when Failed
    void Release();

private:
    State state_ = State::Failed;
    int error_ = 0;
    std::intptr_t handle_ = -1;
    std::string path_;
};

// The name of the lock file FolderLock keeps in a folder.
inline constexpr char kLockFileName[] = ".quarnel.lock";

// Removes the partial files of an earlier run that was killed: files named
// `prefix`* below `folder` (at most `depth` levels down), never following a
// link. Only call it while holding that folder's lock.
void RemoveStalePartials(const std::string& folder, const std::string& prefix, int depth);

} // namespace quarnel::platform
