// POSIX form: folders are walked with openat() from a descriptor of the root,
// so a link planted anywhere below it cannot redirect a write.
#include "archive/output_file.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel {
namespace {

using platform::UniqueFd;

std::string Reason(int code)
{
    return platform::SystemErrorText(code);
}

bool IsItemSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Appends to a descriptor; a failed write throws with the final file's name,
// which is what the user knows.
class FileSink final : public ByteSink {
public:
    FileSink(int fd, const std::string& shownPath) : fd_(fd), shownPath_(shownPath) {}

    void Write(const void* data, std::size_t size) override
    {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw Error("Cannot write file \"" + shownPath_ + "\". " + Reason(errno));
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    const std::string& shownPath_;
};

// A temporary file in an open folder; removed unless Commit() renamed it.
class TempFile {
public:
    TempFile(int dirFd, const std::string& shownPath) : dirFd_(dirFd)
    {
        // Random names keep clashes rare between runs writing into one
        // folder; O_EXCL settles any that happens.
        thread_local std::mt19937_64 random{std::random_device{}()};
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[40];
            std::snprintf(name, sizeof name, ".quarnel-%016llx.part",
                          static_cast<unsigned long long>(random()));
            const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    0666);
            if (fd >= 0) {
                name_ = name;
                fd_ = UniqueFd(fd);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw Error("Cannot create file \"" + shownPath + "\". " + Reason(errno));
    }
    ~TempFile()
    {
        fd_.Reset();
        if (!name_.empty())
            ::unlinkat(dirFd_, name_.c_str(), 0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return fd_.Get(); }

    // Closes the file and puts it in the place of `finalName`; rename replaces
    // a link there instead of following it.
    void Commit(const std::string& finalName, const std::string& shownPath)
    {
        // A delayed write error (NFS, a full disk) can surface only at close.
        if (::close(fd_.Release()) != 0)
            throw Error("Cannot write file \"" + shownPath + "\". " + Reason(errno));
        if (::renameat(dirFd_, name_.c_str(), dirFd_, finalName.c_str()) != 0)
            throw Error("Cannot write file \"" + shownPath + "\". " + Reason(errno));
        name_.clear();
    }

private:
    int dirFd_;
    std::string name_;
    UniqueFd fd_;
};

} // namespace

ItemPathParts SplitItemPath(const std::string& itemPath)
{
    const std::size_t cut = itemPath.find_last_of("\\:");
    if (cut == std::string::npos)
        return {std::string(), itemPath};
    return {itemPath.substr(0, cut + 1), itemPath.substr(cut + 1)};
}

std::optional<OutputTarget> CheckOutputPath(const std::string& folder, const std::string& name)
{
    OutputTarget target;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = start;
        while (end < folder.size() && !IsItemSeparator(folder[end]))
            ++end;
        const std::string level = folder.substr(start, end - start);
        if (level == "..")
            return std::nullopt;
        if (!level.empty() && level != ".")
            target.folders.push_back(level);
        start = end + 1;
    }
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("\\/") != std::string::npos)
        return std::nullopt;
    target.name = name;
    return target;
}

std::string PrepareOutputRoot(const std::string& outputFolder, const std::string& leaf)
{
    const std::string base =
        platform::WithTrailingSeparator(outputFolder.empty() ? platform::ProgramFolder() : outputFolder);
    const std::string folder = base + leaf;
    if (!platform::DirectoryExists(folder) && !platform::MakeDirectory(folder))
        throw Error("Cannot create folder \"" + folder + "\". " +
                    Reason(platform::LastSystemError()));
    return folder + platform::PathSeparator();
}

struct OutputTree::Impl {
    std::string root;
    UniqueFd rootFd;
    // The folder of the last write stays open: items come in archive order,
    // so runs of files share a folder.
    std::vector<std::string> lastFolders;
    UniqueFd lastFd;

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
                throw Error("Cannot open folder \"" + root + "\". " + Reason(errno));
        }
        if (folders.empty())
            return rootFd.Get();
        if (lastFd.Valid() && folders == lastFolders)
            return lastFd.Get();

        lastFd.Reset();
        UniqueFd current;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const int parent = i == 0 ? rootFd.Get() : current.Get();
            const char* level = folders[i].c_str();
            constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            int fd = ::openat(parent, level, kFlags);
            if (fd < 0 && errno == ENOENT) {
                if (::mkdirat(parent, level, 0777) != 0 && errno != EEXIST)
                    throw Error("Cannot create folder \"" + FolderPath(folders, i + 1) + "\". " +
                                Reason(errno));
                fd = ::openat(parent, level, kFlags);
            }
            if (fd < 0) {
                const int code = errno;
                struct stat st {};
                if (::fstatat(parent, level, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    throw Error("Cannot create folder \"" + FolderPath(folders, i + 1) +
                                "\". It is a symbolic link, and files are never written through one.");
                throw Error("Cannot create folder \"" + FolderPath(folders, i + 1) + "\". " +
                            Reason(code));
            }
            current = UniqueFd(fd);
        }
        lastFd = std::move(current);
        lastFolders = folders;
        return lastFd.Get();
    }
};

OutputTree::OutputTree(std::string root) : impl_(std::make_unique<Impl>())
{
    impl_->root = std::move(root);
}

OutputTree::~OutputTree() = default;

std::string OutputTree::DiskPath(const OutputTarget& target) const
{
    return impl_->FolderPath(target.folders, target.folders.size()) + target.name;
}

void OutputTree::Write(const OutputTarget& target, const std::function<void(ByteSink&)>& fill)
{
    const std::string shown = DiskPath(target);
    const int dirFd = impl_->OpenFolder(target.folders);
    TempFile temp(dirFd, shown);
    FileSink sink(temp.Fd(), shown);
    fill(sink);
    temp.Commit(target.name, shown);
}

} // namespace quarnel
