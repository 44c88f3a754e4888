#include "platform/files.h"

#include "platform/win32/wide.h"

#include <windows.h>

namespace quarnel::platform {

using win32::Narrow;
using win32::WidePath;

std::string ProgramPath()
{
    static const std::string path = [] {
        std::wstring buf(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
            if (n == 0)
                return std::string();
            if (n < buf.size()) {
                buf.resize(n);
                return Narrow(win32::WithoutExtendedPrefix(buf));
            }
            buf.resize(buf.size() * 2);
        }
    }();
    return path;
}

char PathSeparator()
{
    return '\\';
}

bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

namespace {

DWORD Attributes(const std::string& path)
{
    return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(WidePath(path).c_str());
}

} // namespace

bool DirectoryExists(const std::string& path)
{
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> FileSystemRoots()
{
    std::vector<std::string> roots;
    // One bit per drive letter in use: no buffer to size.
    const DWORD drives = ::GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter)
        if (drives & (DWORD{1} << letter))
            roots.push_back(std::string{static_cast<char>('A' + letter), ':', '\\'});
    return roots;
}

bool FileExists(const std::string& path)
{
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool MakeDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    if (::CreateDirectoryW(WidePath(path).c_str(), nullptr))
        return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS && DirectoryExists(path))
        return true;
    ::SetLastError(code);
    return false;
}

bool ForceDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    if (DirectoryExists(path))
        return true;
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    // "C:" or "\\server\share" alone: nothing above it can be made.
    if (trimmed.size() == 2 && trimmed[1] == ':')
        return DirectoryExists(trimmed + '\\');
    const std::string parent = FolderPart(trimmed);
    if (!parent.empty() && parent != trimmed && !ForceDirectories(parent))
        return false;
    return MakeDirectory(trimmed);
}

bool RemoveFile(const std::string& path)
{
    return !path.empty() && ::DeleteFileW(WidePath(path).c_str()) != 0;
}

bool RemoveEmptyFolder(const std::string& path)
{
    return !path.empty() && ::RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int* error)
{
    entries.clear();
    std::string pattern = folder;
    if (!pattern.empty() && !IsPathSeparator(pattern.back()))
        pattern += '\\';
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(WidePath(pattern + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        if (error)
            *error = static_cast<int>(::GetLastError());
        return false;
    }
    do {
        FolderEntry entry;
        entry.name = win32::Narrow(found.cFileName);
        if (entry.name == "." || entry.name == "..")
            continue;
        const DWORD a = found.dwFileAttributes;
        entry.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? FolderEntry::Kind::Link
                     : (a & FILE_ATTRIBUTE_DIRECTORY)   ? FolderEntry::Kind::Folder
                     : (a & FILE_ATTRIBUTE_DEVICE)      ? FolderEntry::Kind::Other
                                                        : FolderEntry::Kind::Regular;
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return true;
}

std::string ShortFolderName(const std::string& folder)
{
    if (folder.empty())
        return {};
    const std::wstring wide = WidePath(folder);
    const DWORD n = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (n == 0)
        return {};
    std::wstring shortForm(n, L'\0');
    const DWORD got = ::GetShortPathNameW(wide.c_str(), shortForm.data(), n);
    if (got == 0 || got >= n)
        return {};
    shortForm.resize(got);
    return Narrow(win32::WithoutExtendedPrefix(shortForm));
}

std::string AbsolutePath(const std::string& path)
{
    const std::wstring full = win32::FullPath(win32::Widen(path));
    return full.empty() ? path : Narrow(full);
}

std::string LibraryPath(const std::string& path)
{
    return Narrow(win32::ExtendedPath(path));
}

bool SameFile(const std::string& a, const std::string& b)
{
    // The volume's serial number and the file's index name one file, as
    // st_dev and st_ino do on POSIX.
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
        const HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = ::GetFileInformationByHandle(h, info) != 0;
        ::CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return identity(a, &ia) && identity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string SystemErrorText(int code)
{
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf),
                                     0, nullptr);
    if (n == 0 || !buf)
        return "Unknown error " + std::to_string(code);
    std::wstring text(buf, n);
    ::LocalFree(buf);
    // The system's texts end in ".\r\n".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return Narrow(text);
}

int LastSystemError()
{
    return static_cast<int>(::GetLastError());
}

} // namespace quarnel::platform
