#pragma once
#include <cstdint>
#include <string>

namespace quarnel {

// Copies a Xiaomi backup from its Android backup stream's first byte on into
// "tmp_.tmp" beside it. tempPath is set once the stream has been found and
// stays empty when the cut failed; the reason is logged. A backup that is
// itself that temporary file is refused and left untouched.
void CutBackupHeader(const std::string& sourcePath, std::string& tempPath);

// True when the backup at sourcePath is the file at temporaryPath, by name or
// through a link, so that deleting or writing the temporary file would
// destroy the backup.
bool IsTemporaryFile(const std::string& sourcePath, const std::string& temporaryPath);

// The log line for a backup refused because it is a temporary file.
std::string TemporaryFileRefusal(const std::string& sourcePath);

namespace detail {

// An open file and the path that messages about it name.
struct FileRef {
    int fd;
    std::string path;
};

enum class CopyWay { KernelFirst, BlocksOnly };

// The cut's copy, with either way open to tests: `count` bytes from `offset`
// of `source` to `target`'s current position. Throws quarnel::Error
// ("Cannot read file ...", "Cannot write file ...").
void CopyTail(const FileRef& source, const FileRef& target, std::int64_t offset,
              std::int64_t count, CopyWay way = CopyWay::KernelFirst);

} // namespace detail
} // namespace quarnel
