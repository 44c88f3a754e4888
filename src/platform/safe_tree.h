#pragma once
// New files below one root folder, and never through a link below it: each
// folder level is created and entered without following a symbolic link (on
// Windows: a junction or any other reparse point), and each file is written
// into a temporary file beside its final name, then renamed over it, which
// replaces a link at that name instead of following it. On Windows a level or
// a name that the system would read as something else (a drive or stream
// ":", a device such as "CON" or "COM1", trailing dots or blanks) is refused.
// Failures throw quarnel::Error with a line for the user that names the
// final path (a FileSystemError with the system's code where there is one).
// Folders and files made here are private to the user.

#include <memory>
#include <string>
#include <vector>

namespace quarnel::platform {

// The prefix of the temporary files beside their targets; a killed run may
// leave some, which the next job holding the folder's lock removes.
inline constexpr char kPartialPrefix[] = ".quarnel-";

class SafeTree {
public:
    // `root` is an existing folder ending in the platform separator; it may
    // itself be reached through links.
    explicit SafeTree(std::string root);
    ~SafeTree();
    SafeTree(const SafeTree&) = delete;
    SafeTree& operator=(const SafeTree&) = delete;

    // The root, then the first `levels` of `folders`, each followed by the
    // separator.
    std::string FolderPath(const std::vector<std::string>& folders, std::size_t levels) const;

    // A temporary file in a folder of the tree, open for writing (and reading
    // back) by descriptor (see file_io.h). Removed unless Commit() put it in
    // place.
    class NewFile {
    public:
        ~NewFile();
        NewFile(NewFile&& other) noexcept;
        NewFile& operator=(NewFile&&) = delete;
        NewFile(const NewFile&) = delete;

        int Fd() const { return fd_; }
        // Where it is until Commit(), for a reader that opens files by name
        // (SQLite checking a database before it is put in place).
        std::string TempPath() const { return folder_ + temp_; }
        // Closes the file and renames it over `name` in its folder; true when
        // something stood at `name` and was replaced.
        bool Commit(const std::string& name, const std::string& shownPath);

    private:
        friend class SafeTree;
        NewFile(SafeTree* tree, std::string folder, std::string tempName, int fd)
            : tree_(tree), folder_(std::move(folder)), temp_(std::move(tempName)), fd_(fd)
        {}
        SafeTree* tree_;
        std::string folder_;
        std::string temp_;
        int fd_;
    };

    // Creates the missing levels of `folders` and a new temporary file there.
    // `name` is the final name (checked here); `shownPath` is what messages
    // name. The folder's levels stay open until a call for another folder,
    // which opens only the levels it does not share.
    NewFile Create(const std::vector<std::string>& folders, const std::string& name,
                   const std::string& shownPath);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace quarnel::platform
