#pragma once
// A file opened to be read once from start to end, as a backup is: the
// system is told so, and a read that fails says why in the system's words.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quarnel::platform {

class InputFile {
public:
    // Opens `path` read-only (a read-only file or folder is fine). On failure
    // the file is not open and Error() holds the system's reason.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const;
    // The system's text for the last failure (open, size or read).
    const std::string& Error() const { return error_; }
    // The system's code for it (errno on POSIX, GetLastError on Windows).
    int ErrorCode() const { return errorCode_; }
    // True when the path names a folder, a device or a pipe rather than a file.
    bool IsRegularFile() const;
    // The size when opened.
    std::uint64_t Size() const { return size_; }

    // Reads up to `size` bytes at the current position; 0 at the end, -1 on a
    // failure (Error() says which). Interrupted reads are retried.
    std::int64_t Read(void* data, std::size_t size);
    // Reads at `offset` without moving the current position.
    std::int64_t ReadAt(void* data, std::size_t size, std::uint64_t offset);
    // Moves the current position to `offset`; false on failure.
    bool Seek(std::uint64_t offset);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    void SetError(int code);

    std::string error_;
    int errorCode_ = 0;
    std::uint64_t size_ = 0;
};

} // namespace quarnel::platform
