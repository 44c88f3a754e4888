#pragma once
// Errors travel as exceptions that carry a text a user can act on.

#include <stdexcept>
#include <string>
#include <utility>

namespace quarnel {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file system call that failed on a path: what was being done, the path
// the user knows and the system's code, so that the caller can say it in the
// user's language and tell one bad name from a full disk.
class FileSystemError : public Error {
public:
    enum class Op { CreateFolder, FolderIsLink, CreateFile, WriteFile };
    FileSystemError(Op op, std::string path, int code, const std::string& text)
        : Error(text), op_(op), path_(std::move(path)), code_(code)
    {}
    Op op() const { return op_; }
    const std::string& path() const { return path_; }
    int code() const { return code_; }

private:
    Op op_;
    std::string path_;
    int code_;
};

} // namespace quarnel
