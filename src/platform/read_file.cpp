// Reading a small file whole, or a range of one exactly, on top of each
// system's descriptor calls.
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace quarnel::platform {

bool ReadAllAt(int fd, void* data, std::size_t size, std::uint64_t offset, int* error)
{
    auto* to = static_cast<char*>(data);
    for (std::size_t got = 0; got < size;) {
        const long long n = ReadAt(fd, to + got, size - got, offset + got, error);
        if (n <= 0) {
            if (n == 0)
                *error = TruncatedFileError();
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& out, int* error)
{
    out.clear();
    // Asked first, so that a pipe or a device never blocks the open.
    const FileKind kind = KindOf(path, error);
    if (kind != FileKind::Regular) {
        if (kind == FileKind::Folder || kind == FileKind::Special)
            *error = NotTakenWholeError();
        return false;
    }
    UniqueFd fd(OpenForReading(path, error));
    if (!fd.Valid())
        return false;
    const long long size = SizeOf(fd.Get(), error);
    if (size < 0)
        return false;
    if (static_cast<unsigned long long>(size) > limit) {
        *error = NotTakenWholeError();
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < out.size()) {
        const long long n = ReadAt(fd.Get(), out.data() + got, out.size() - got, got, error);
        if (n < 0)
            return false;
        if (n == 0)
            break; // it shrank while we read: what is there
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

} // namespace quarnel::platform
