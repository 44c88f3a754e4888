#include "platform/file_io.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace quarnel::platform {
namespace {

HANDLE HandleOf(int fd)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int Open(const std::string& path, DWORD access, DWORD disposition, int flags, int* error)
{
    const HANDLE h = ::CreateFileW(win32::WidePath(path).c_str(), access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = static_cast<int>(::GetLastError());
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        *error = ERROR_TOO_MANY_OPEN_FILES;
        ::CloseHandle(h);
    }
    return fd;
}

} // namespace

int OpenForReading(const std::string& path, int* error)
{
    return Open(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, error);
}

int CreateForWriting(const std::string& path, int* error)
{
    return Open(path, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY, error);
}

long long ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset, int* error)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd), data, want, &got, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return 0;
        *error = static_cast<int>(code);
        return -1;
    }
    return got;
}

namespace {

// Writes in pieces the system takes (at most 1 GiB a call), at the file's
// position or, given one, at `*offset` and on.
bool PutAll(int fd, const void* data, std::size_t size, const std::uint64_t* offset, int* error)
{
    const char* p = static_cast<const char*>(data);
    std::uint64_t done = 0;
    while (size > 0) {
        const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD put = 0;
        OVERLAPPED at{};
        if (offset) {
            at.Offset = static_cast<DWORD>(*offset + done);
            at.OffsetHigh = static_cast<DWORD>((*offset + done) >> 32);
        }
        if (!::WriteFile(HandleOf(fd), p, want, &put, offset ? &at : nullptr)) {
            *error = static_cast<int>(::GetLastError());
            return false;
        }
        p += put;
        size -= put;
        done += put;
    }
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size, int* error)
{
    return PutAll(fd, data, size, nullptr, error);
}

bool WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset, int* error)
{
    return PutAll(fd, data, size, &offset, error);
}

bool ResizeOpenFile(int fd, std::uint64_t size, int* error)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end)) {
        *error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

int NotTakenWholeError()
{
    return ERROR_FILE_TOO_LARGE;
}

long long SizeOf(int fd, int* error)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(HandleOf(fd), &size)) {
        *error = static_cast<int>(::GetLastError());
        return -1;
    }
    return size.QuadPart;
}

bool CloseFile(int fd, int* error)
{
    // Closing a local file reports nothing more than a write would have:
    // the write calls above already saw every error the system gives.
    if (::_close(fd) != 0) {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    return true;
}

int TruncatedFileError()
{
    return ERROR_HANDLE_EOF;
}

KernelCopy CopyInKernel(int, std::uint64_t, int, std::uint64_t, int*)
{
    return KernelCopy::Unsupported;
}

} // namespace quarnel::platform
