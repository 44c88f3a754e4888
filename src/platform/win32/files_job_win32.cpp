// What a job asks of the file system beyond plain files: what stands at a
// path, sizes and free space, folder locks and a killed run's leftovers.
#include "platform/files.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <utility>

namespace quarnel::platform {

using win32::Narrow;
using win32::WidePath;

ErrorKind ClassifyError(int code)
{
    switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
        return ErrorKind::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ErrorKind::NoSpace;
    case ERROR_WRITE_PROTECT:
        return ErrorKind::ReadOnly;
    case ERROR_FILENAME_EXCED_RANGE:
        return ErrorKind::NameTooLong;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIRECTORY:
        return ErrorKind::NotAFolder;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ErrorKind::InvalidName;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
        return ErrorKind::Io;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return ErrorKind::Busy;
    default:
        return ErrorKind::Other;
    }
}

FileKind KindOf(const std::string& path, int* error)
{
    const HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (error)
            *error = static_cast<int>(code);
        return ClassifyError(static_cast<int>(code)) == ErrorKind::NotFound ? FileKind::Missing
                                                                            : FileKind::Error;
    }
    const DWORD type = ::GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (type != FILE_TYPE_DISK)
        return FileKind::Special;
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return FileKind::Folder;
    return FileKind::Regular;
}

long long FileSize(const std::string& path, int* error)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
        if (error)
            *error = static_cast<int>(::GetLastError());
        return -1;
    }
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                  data.nFileSizeLow);
}

long long FreeSpace(const std::string& folder, int* error)
{
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(WidePath(folder.empty() ? std::string(".") : folder).c_str(), &available,
                               nullptr, nullptr)) {
        if (error)
            *error = static_cast<int>(::GetLastError());
        return -1;
    }
    return static_cast<long long>(available.QuadPart);
}

long long FileSystemOf(const std::string& folder, int* error)
{
    const HANDLE h = ::CreateFileW(WidePath(folder.empty() ? std::string(".") : folder).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = static_cast<int>(::GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    if (!known) {
        if (error)
            *error = static_cast<int>(code);
        return -1;
    }
    // The volume's serial number tells one mounted volume from another.
    return static_cast<long long>(info.dwVolumeSerialNumber);
}

FolderLock FolderLock::TryLock(const std::string& folder)
{
    FolderLock lock;
    lock.path_ = WithTrailingSeparator(folder.empty() ? std::string(".") : folder) + kLockFileName;
    // Opened with no sharing: a second opener fails at once. The system
    // removes the file when the last handle goes, also when we are killed.
    const HANDLE h = ::CreateFileW(WidePath(lock.path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        lock.error_ = static_cast<int>(code);
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            lock.state_ = State::Busy;
        return lock;
    }
    lock.handle_ = reinterpret_cast<std::intptr_t>(h);
    lock.state_ = State::Held;
    return lock;
}

void FolderLock::Release()
{
    if (handle_ == -1)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    state_ = State::Failed;
}

namespace {

void RemovePartialsIn(const std::wstring& folder, const std::wstring& prefix, int depth)
{
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // Never into a junction or any other reparse point.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth > 0)
                RemovePartialsIn(path, prefix, depth - 1);
        } else if (name.compare(0, prefix.size(), prefix) == 0) {
            ::DeleteFileW(path.c_str());
        }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

} // namespace

void RemoveStalePartials(const std::string& folder, const std::string& prefix, int depth)
{
    std::wstring root = WidePath(folder);
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/'))
        root.pop_back();
    RemovePartialsIn(root, win32::Widen(prefix), depth);
}

} // namespace quarnel::platform
