/*
 * Reads, writes, resizes and copies files through plain POSIX descriptors, which the caller owns
 * from open to CloseFile. Reads and positioned writes use pread and pwrite, so they neither need
 * nor move the descriptor's position, while WriteAll and the target side of CopyInKernel carry on
 * from it. The two write functions share one loop that deals with short writes.
 */
#include "platform/file_io.h"
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel::platform {

int OpenForReading(const std::string& path, int* error)
{
    // Non-blocking while opening, so a FIFO never holds open(); reads then
    // block as a file's do.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return fd;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Clears O_NONBLOCK alone and writes the other status flags back as they were read.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

int CreateForWriting(const std::string& path, int* error)
{
    // Private: what we write is the user's own data. Never through a link.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        *error = errno;
    return fd;
}

long long ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset, int* error)
{
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
}

namespace {

// Hands `put` the bytes not yet written until it took them all; `put`
// returns how many it wrote this time, -1 on failure.
template <class Put>
bool PutAll(const void* data, std::size_t size, int* error, Put put)
{
    const char* p = static_cast<const char*>(data);
    // Lets WriteAt move its offset on after a short write: with offset 100 and 30 bytes taken, the
    // next call writes at 130. WriteAll ignores it, since write moves the descriptor's position
    // itself.
    std::uint64_t done = 0;
    while (size > 0) {
        const ssize_t n = put(p, size, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size, int* error)
{
    return PutAll(data, size, error,
                  [fd](const char* p, std::size_t n, std::uint64_t) { return ::write(fd, p, n); });
}

bool WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset, int* error)
{
    return PutAll(data, size, error, [fd, offset](const char* p, std::size_t n, std::uint64_t done) {
        return ::pwrite(fd, p, n, static_cast<off_t>(offset + done));
    });
}

bool ResizeOpenFile(int fd, std::uint64_t size, int* error)
{
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            *error = errno;
            return false;
        }
    }
    return true;
}

int NotTakenWholeError()
{
    return EFBIG;
}

long long SizeOf(int fd, int* error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool CloseFile(int fd, int* error)
{
    // Not retried on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one that another thread has just been given.
    if (::close(fd) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

int TruncatedFileError()
{
    return EIO;
}

KernelCopy CopyInKernel(int source, std::uint64_t offset, int target, std::uint64_t count, int* error)
{
#if defined(__linux__)
    // copy_file_range advances this variable and leaves the source's own position alone; the null
    // target offset makes it write at the target's position and move that.
    loff_t in = static_cast<loff_t>(offset);
    bool copiedAny = false;
    while (count > 0) {
        // Asks for at most 1 GiB a call, which fits size_t even at 32 bits: 2.5 GiB goes as 1, 1
        // and 0.5 when no call falls short.
        const std::size_t want = count < (std::uint64_t{1} << 30) ? static_cast<std::size_t>(count)
                                                                  : std::size_t{1} << 30;
        const ssize_t n = ::copy_file_range(source, &in, target, nullptr, want, 0);
        if (n < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            const bool unsupported = code == EXDEV || code == ENOSYS || code == EOPNOTSUPP || code == EINVAL;
            // Unsupported promises that nothing was copied, so the caller can start over another
            // way. Once bytes have reached the target, the same codes count as a read failure.
            if (unsupported && !copiedAny)
                return KernelCopy::Unsupported;
            *error = code;
            // One call both reads and writes, so the code has to tell the side: these three
            // concern the target's space or size limits.
            if (code == EFBIG || code == ENOSPC || code == EDQUOT)
                return KernelCopy::WriteFailed;
            return KernelCopy::ReadFailed;
        }
        // The source ended before `count` bytes; without this return the loop would never finish.
        if (n == 0) {
            *error = EIO;
            return KernelCopy::ReadFailed;
        }
        copiedAny = true;
        count -= static_cast<std::uint64_t>(n);
    }
    return KernelCopy::Done;
#else
    (void)source, (void)offset, (void)target, (void)count, (void)error;
    return KernelCopy::Unsupported;
#endif
}

} // namespace quarnel::platform
