// Each folder level is opened as a handle that refuses reparse points and is
// kept open without delete sharing, so nobody can swap a level for a
// junction between our check and our write.
#include "platform/safe_tree.h"

#include "base/ascii.h"
#include "base/hex.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <random>
#include <utility>

namespace quarnel::platform {
namespace {

using win32::UniqueHandle;
using win32::WidePath;

std::string Reason(DWORD code)
{
    return SystemErrorText(static_cast<int>(code));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// Why Windows cannot take `name` as one plain name in a folder; empty when it can.
std::string NameProblem(const std::string& name)
{
    for (unsigned char c : name) {
        if (c == ':')
            return "A \":\" in a name would name a drive or a stream, not a file.";
        if (c < 0x20 || std::string_view("<>\"|?*").find(char(c)) != std::string_view::npos)
            return "Windows does not allow the character '" +
                   (c < 0x20 ? "\\x" + quarnel::Hex(&c, 1) : std::string(1, char(c))) + "' in a name.";
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return "Windows drops dots and blanks at the end of a name, so it would write another file.";
    // A device name stays a device with any extension ("NUL.txt") and
    // blanks before it.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : devices) {
        if (EqualsIgnoringCase(base, d))
            return "\"" + base + "\" is a device on Windows, not a file.";
    }
    if (base.size() == 4 &&
        (EqualsIgnoringCase(base.substr(0, 3), "COM") || EqualsIgnoringCase(base.substr(0, 3), "LPT")) &&
        base[3] >= '0' && base[3] <= '9')
        return "\"" + base + "\" is a device on Windows, not a file.";
    return {};
}

[[noreturn]] void ThrowReparse(const std::string& shown)
{
    throw Error("Cannot create folder \"" + shown +
                "\". It is a link or junction, and files are never written through one.");
}

// Opens an existing folder without following a reparse point at its name.
UniqueHandle OpenLevel(const std::wstring& path, DWORD* error)
{
    UniqueHandle h(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.Valid())
        *error = ::GetLastError();
    return h;
}

} // namespace

struct SafeTree::Impl {
    std::string root;
    // The open chain of the last folder written to: items come in archive
    // order, so runs of files share a folder.
    std::vector<std::string> lastFolders;
    std::vector<UniqueHandle> chain;
    bool open = false;
    std::wstring currentDir; // ends in '\'

    std::string FolderPath(const std::vector<std::string>& folders, std::size_t levels) const
    {
        std::string path = root;
        for (std::size_t i = 0; i < levels; ++i)
            path += folders[i] + '\\';
        return path;
    }

    void OpenFolder(const std::vector<std::string>& folders)
    {
        if (open && folders == lastFolders)
            return;
        // The levels shared with the last folder stay open as they are.
        std::size_t shared = 0;
        while (open && shared < chain.size() && shared < folders.size() &&
               lastFolders[shared] == folders[shared])
            ++shared;
        chain.resize(shared);
        lastFolders.resize(shared);
        open = false;
        std::string path = root;
        for (std::size_t i = 0; i < shared; ++i)
            path += folders[i] + '\\';
        for (std::size_t i = shared; i < folders.size(); ++i) {
            const std::string shown = FolderPath(folders, i + 1);
            if (const std::string problem = NameProblem(folders[i]); !problem.empty())
                throw Error("Cannot create folder \"" + shown + "\". " + problem);
            path += folders[i];
            const std::wstring wide = WidePath(path);
            if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
                const DWORD code = ::GetLastError();
                if (code != ERROR_ALREADY_EXISTS)
                    throw Error("Cannot create folder \"" + shown + "\". " + Reason(code));
            }
            DWORD code = 0;
            UniqueHandle level = OpenLevel(wide, &code);
            if (!level.Valid())
                throw Error("Cannot create folder \"" + shown + "\". " + Reason(code));
            FILE_BASIC_INFO info{};
            if (!::GetFileInformationByHandleEx(level.Get(), FileBasicInfo, &info, sizeof info))
                throw Error("Cannot create folder \"" + shown + "\". " + Reason(::GetLastError()));
            if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                ThrowReparse(shown);
            if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                throw Error("Cannot create folder \"" + shown + "\". " + Reason(ERROR_DIRECTORY));
            chain.push_back(std::move(level));
            lastFolders.push_back(folders[i]);
            path += '\\';
        }
        currentDir = win32::Widen(path);
        open = true;
    }
};

SafeTree::SafeTree(std::string root) : impl_(std::make_unique<Impl>())
{
    impl_->root = std::move(root);
    if (!impl_->root.empty() && impl_->root.back() != '\\' && impl_->root.back() != '/')
        impl_->root += '\\';
}

SafeTree::~SafeTree() = default;

std::string SafeTree::FolderPath(const std::vector<std::string>& folders, std::size_t levels) const
{
    return impl_->FolderPath(folders, levels);
}

SafeTree::NewFile SafeTree::Create(const std::vector<std::string>& folders, const std::string& name,
                                   const std::string& shownPath)
{
    if (const std::string problem = NameProblem(name); !problem.empty())
        throw Error("Cannot create file \"" + shownPath + "\". " + problem);
    impl_->OpenFolder(folders);
    thread_local std::mt19937_64 random{std::random_device{}()};
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char temp[40];
        std::snprintf(temp, sizeof temp, ".quarnel-%016llx.part", static_cast<unsigned long long>(random()));
        const std::wstring path = WidePath(win32::Narrow(impl_->currentDir) + temp);
        // Others may read and write it (SQLite checking a database, or
        // writing the chats' archive, before it is put in place), never
        // remove it.
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            code = ::GetLastError();
            if (code == ERROR_FILE_EXISTS)
                continue;
            break;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            ::CloseHandle(h);
            ::DeleteFileW(path.c_str());
            code = ERROR_TOO_MANY_OPEN_FILES;
            break;
        }
        return NewFile(this, win32::Narrow(impl_->currentDir), temp, fd);
    }
    throw Error("Cannot create file \"" + shownPath + "\". " + Reason(code));
}

SafeTree::NewFile::NewFile(NewFile&& other) noexcept
    : tree_(other.tree_), folder_(std::move(other.folder_)), temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1))
{
    other.temp_.clear();
}

SafeTree::NewFile::~NewFile()
{
    if (fd_ >= 0)
        ::_close(fd_);
    if (!temp_.empty())
        ::DeleteFileW(WidePath(win32::Narrow(tree_->impl_->currentDir) + temp_).c_str());
}

bool SafeTree::NewFile::Commit(const std::string& name, const std::string& shownPath)
{
    ::_close(std::exchange(fd_, -1));
    const std::string folder = win32::Narrow(tree_->impl_->currentDir);
    const std::wstring from = WidePath(folder + temp_), to = WidePath(folder + name);
    // Most names are new: one call both places the file and tells that
    // nothing stood there.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        temp_.clear();
        return false;
    }
    const DWORD first = ::GetLastError();
    // Replacing renames over the name: a link standing there is replaced,
    // never followed. A folder there makes it fail.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw Error("Cannot write file \"" + shownPath + "\". " + Reason(::GetLastError()));
    temp_.clear();
    return first == ERROR_ALREADY_EXISTS || first == ERROR_FILE_EXISTS;
}

} // namespace quarnel::platform
