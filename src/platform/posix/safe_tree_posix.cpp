// Folders are walked with openat() from a descriptor of the root, so a link
// planted anywhere below it cannot redirect a write.
#include "platform/safe_tree.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace quarnel::platform {
namespace {

[[noreturn]] void Throw(FileSystemError::Op op, const std::string& path, int code, const char* what)
{
    throw FileSystemError(op, path, code, std::string(what) + " \"" + path + "\". " + SystemErrorText(code));
}

} // namespace

struct SafeTree::Impl {
    std::string root;
    UniqueFd rootFd;
    // The open chain of the last folder written to, one descriptor a level:
    // items come in archive order, so the next file's folder mostly shares
    // all or most of its levels, and only the levels after those are opened.
    std::vector<std::string> lastFolders;
    std::vector<UniqueFd> chain;
    int currentDir = -1;

    std::string FolderPath(const std::vector<std::string>& folders, std::size_t levels) const
    {
        std::string path = root;
        for (std::size_t i = 0; i < levels; ++i)
            path += folders[i] + '/';
        return path;
    }

    int OpenFolder(const std::vector<std::string>& folders)
    {
        if (!rootFd.Valid()) {
            rootFd = UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!rootFd.Valid())
                Throw(FileSystemError::Op::CreateFolder, root, errno, "Cannot open folder");
        }
        std::size_t shared = 0;
        while (shared < chain.size() && shared < folders.size() && lastFolders[shared] == folders[shared])
            ++shared;
        chain.resize(shared);
        lastFolders.resize(shared);
        // A folder made here a moment ago holds nothing yet: its levels are
        // made at once rather than looked for first.
        bool parentMade = false;
        for (std::size_t i = shared; i < folders.size(); ++i) {
            const int parent = i == 0 ? rootFd.Get() : chain.back().Get();
            const char* level = folders[i].c_str();
            constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            int fd = parentMade ? -1 : ::openat(parent, level, kFlags);
            if (parentMade || (fd < 0 && errno == ENOENT)) {
                const bool made = ::mkdirat(parent, level, kPrivateFolderMode) == 0;
                if (!made && errno != EEXIST)
                    Throw(FileSystemError::Op::CreateFolder, FolderPath(folders, i + 1), errno,
                          "Cannot create folder");
                parentMade = made;
                // Whoever made it, it is entered without following a link.
                fd = ::openat(parent, level, kFlags);
            }
            if (fd < 0) {
                const int code = errno;
                struct stat st {};
                if (::fstatat(parent, level, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    throw FileSystemError(FileSystemError::Op::FolderIsLink, FolderPath(folders, i + 1), ELOOP,
                                          "Cannot create folder \"" + FolderPath(folders, i + 1) +
                                              "\". It is a symbolic link, and files are never "
                                              "written through one.");
                Throw(FileSystemError::Op::CreateFolder, FolderPath(folders, i + 1), code,
                      "Cannot create folder");
            }
            chain.emplace_back(fd);
            lastFolders.push_back(folders[i]);
        }
        return chain.empty() ? rootFd.Get() : chain.back().Get();
    }
};

SafeTree::SafeTree(std::string root) : impl_(std::make_unique<Impl>())
{
    impl_->root = std::move(root);
}

SafeTree::~SafeTree() = default;

std::string SafeTree::FolderPath(const std::vector<std::string>& folders, std::size_t levels) const
{
    return impl_->FolderPath(folders, levels);
}

SafeTree::NewFile SafeTree::Create(const std::vector<std::string>& folders, const std::string&,
                                   const std::string& shownPath)
{
    const int dirFd = impl_->OpenFolder(folders);
    impl_->currentDir = dirFd;
    // Random names keep clashes rare between runs writing into one folder;
    // O_EXCL settles any that happens.
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "%s%016llx.part", kPartialPrefix,
                      static_cast<unsigned long long>(random()));
        const int fd =
            ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
        if (fd >= 0)
            return NewFile(this, impl_->FolderPath(folders, folders.size()), name, fd);
        if (errno != EEXIST)
            break;
    }
    Throw(FileSystemError::Op::CreateFile, shownPath, errno, "Cannot create file");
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
        ::close(fd_);
    if (!temp_.empty())
        ::unlinkat(tree_->impl_->currentDir, temp_.c_str(), 0);
}

bool SafeTree::NewFile::Commit(const std::string& name, const std::string& shownPath)
{
    // A delayed write error (NFS, a full disk) can surface only at close.
    if (::close(std::exchange(fd_, -1)) != 0)
        Throw(FileSystemError::Op::WriteFile, shownPath, errno, "Cannot write file");
    const int dirFd = tree_->impl_->currentDir;
    // Most names are new: one call both places the file and tells that
    // nothing stood there. A file system without the flag is asked apart.
    if (::renameat2(dirFd, temp_.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) {
        temp_.clear();
        return false;
    }
    bool replaced = errno == EEXIST;
    if (errno == EINVAL || errno == ENOSYS) {
        struct stat st {};
        replaced = ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (::renameat(dirFd, temp_.c_str(), dirFd, name.c_str()) != 0)
        Throw(FileSystemError::Op::WriteFile, shownPath, errno, "Cannot write file");
    temp_.clear();
    return replaced;
}

} // namespace quarnel::platform
