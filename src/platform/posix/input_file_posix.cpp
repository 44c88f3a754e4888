/*
 * Opens a file for one sequential read and keeps its descriptor, kind and size from that moment.
 * The constructor either completes every step or records the error and drops the descriptor, so
 * callers check IsOpen before reading. Read and Seek share the descriptor's position, which ReadAt
 * leaves alone.
 */
#include "platform/input_file.h"

#include "platform/files.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel::platform {

struct InputFile::Impl {
    UniqueFd fd;
    bool regular = false;
};

InputFile::InputFile(const std::string& path) : impl_(std::make_unique<Impl>())
{
    // Non-blocking while opening: a FIFO put where a file was looked at would
    // hold open() until a writer came. Reads block again, as a file's do.
    impl_->fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!impl_->fd.Valid()) {
        SetError(errno);
        return;
    }
    struct stat st {};
    // Asks the open descriptor rather than the path, so kind and size belong to the very file that
    // will be read.
    if (::fstat(impl_->fd.Get(), &st) != 0) {
        SetError(errno);
        impl_->fd.Reset();
        return;
    }
    const int flags = ::fcntl(impl_->fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(impl_->fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        SetError(errno);
        impl_->fd.Reset();
        return;
    }
    impl_->regular = S_ISREG(st.st_mode);
    // A folder or device stays open with size 0, so a caller has to ask IsRegularFile to tell it
    // from an empty file.
    size_ = impl_->regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Read-ahead in large steps; the pages are not needed again.
    (void)::posix_fadvise(impl_->fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
InputFile::~InputFile() = default;

void InputFile::SetError(int code)
{
    errorCode_ = code;
    error_ = SystemErrorText(code);
}

bool InputFile::IsOpen() const
{
    return impl_->fd.Valid();
}

bool InputFile::IsRegularFile() const
{
    return impl_->regular;
}

std::int64_t InputFile::Read(void* data, std::size_t size)
{
    for (;;) {
        // May return fewer bytes than asked before the end; only 0 marks the end.
        const ssize_t n = ::read(impl_->fd.Get(), data, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            SetError(errno);
            return -1;
        }
    }
}

std::int64_t InputFile::ReadAt(void* data, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(impl_->fd.Get(), data, size, static_cast<off_t>(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            SetError(errno);
            return -1;
        }
    }
}

bool InputFile::Seek(std::uint64_t offset)
{
    if (::lseek(impl_->fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        SetError(errno);
        return false;
    }
    return true;
}

} // namespace quarnel::platform
