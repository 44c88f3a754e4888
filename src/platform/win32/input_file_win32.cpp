#include "platform/input_file.h"

#include "platform/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace quarnel::platform {

struct InputFile::Impl {
    win32::UniqueHandle file;
    bool regular = false;
    std::uint64_t position = 0;
};

InputFile::InputFile(const std::string& path) : impl_(std::make_unique<Impl>())
{
    // Shared with writers and deleters: a backup open in another program
    // can still be read. Sequential: the system reads ahead in large steps.
    impl_->file = win32::UniqueHandle(::CreateFileW(
        win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!impl_->file.Valid()) {
        SetError(static_cast<int>(::GetLastError()));
        return;
    }
    impl_->regular = ::GetFileType(impl_->file.Get()) == FILE_TYPE_DISK;
    LARGE_INTEGER size{};
    if (impl_->regular && !::GetFileSizeEx(impl_->file.Get(), &size)) {
        SetError(static_cast<int>(::GetLastError()));
        impl_->file.Reset();
        return;
    }
    size_ = impl_->regular ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

InputFile::~InputFile() = default;

void InputFile::SetError(int code)
{
    errorCode_ = code;
    error_ = SystemErrorText(code);
}

bool InputFile::IsOpen() const
{
    return impl_->file.Valid();
}

bool InputFile::IsRegularFile() const
{
    return impl_->regular;
}

std::int64_t InputFile::Read(void* data, std::size_t size)
{
    const std::int64_t n = ReadAt(data, size, impl_->position);
    if (n > 0)
        impl_->position += static_cast<std::uint64_t>(n);
    return n;
}

std::int64_t InputFile::ReadAt(void* data, std::size_t size, std::uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(impl_->file.Get(), data, want, &got, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
            return 0;
        SetError(static_cast<int>(code));
        return -1;
    }
    return got;
}

bool InputFile::Seek(std::uint64_t offset)
{
    impl_->position = offset;
    return true;
}

} // namespace quarnel::platform
