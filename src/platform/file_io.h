#pragma once
// Reading and writing open files by descriptor (a C runtime descriptor on
// Windows, so UniqueFd owns it everywhere). A failing call returns -1 or
// false and puts the system's code (errno on POSIX, GetLastError on Windows,
// as SystemErrorText reads it) into `*error`. Interrupted calls are retried.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnel::platform {

// Read-only, shared with other readers and writers: a backup is never
// written, and one that is read-only or open elsewhere still works.
int OpenForReading(const std::string& path, int* error);

// Creates the file (private to the user) or empties it, for writing from its
// start; never through a symbolic link.
int CreateForWriting(const std::string& path, int* error);

// Up to `size` bytes at `offset`, leaving the descriptor's own position
// alone on POSIX; 0 at the end of the file; -1 on failure.
long long ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset, int* error);

// Exactly `size` bytes at `offset`, as ReadAt; false on failure, or with
// TruncatedFileError() when the file ends first.
bool ReadAllAt(int fd, void* data, std::size_t size, std::uint64_t offset, int* error);

// All `size` bytes at the descriptor's position; false on failure.
bool WriteAll(int fd, const void* data, std::size_t size, int* error);

// All `size` bytes at `offset`, leaving the descriptor's own position alone
// on POSIX; false on failure. For files written out of order (pages a log
// replaces after the file's body).
bool WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset, int* error);

// Sets the open file's length, cutting or extending it with zeros.
bool ResizeOpenFile(int fd, std::uint64_t size, int* error);

// The whole of a regular file of at most `limit` bytes into `out`; false
// when it cannot be read, is larger or is no regular file (a pipe is never
// opened); `*error` then holds the system's code, NotTakenWholeError() for
// the last two.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& out, int* error);

// The open file's size; -1 on failure.
long long SizeOf(int fd, int* error);

// Closes `fd`; false when the system reports a failure that only closing
// shows (a delayed write error on a network or full disk).
bool CloseFile(int fd, int* error);

// The code for "the file ended before the bytes it had a moment ago", for a
// file that shrinks while we copy it.
int TruncatedFileError();

// The code ReadWholeFile gives a file it does not take: too large for its
// limit, or no regular file.
int NotTakenWholeError();

// The kernel's own file-to-file copy of `count` bytes at `offset` of `source`
// to `target`'s position, so the bytes never pass through our memory.
enum class KernelCopy {
    Done,
    Unsupported, // not offered here or between these file systems; nothing was copied
    ReadFailed,
    WriteFailed,
};
KernelCopy CopyInKernel(int source, std::uint64_t offset, int target, std::uint64_t count, int* error);

} // namespace quarnel::platform
