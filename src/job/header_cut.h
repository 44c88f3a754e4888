#pragma once
#include "report/result.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quarnel {

// Copies a Xiaomi backup from its Android backup stream's first byte on
// (where stream::SniffBackup finds it) into `temporaryPath`, reporting bytes
// of the backup read. A header that does not parse is refused with the
// streaming converter's own line. The temporary file belongs to the caller, also when the
// cut fails or stops midway. A backup that is itself the temporary file is
// refused and left untouched.
Result<Done> CutBackupHeader(const std::string& sourcePath, const std::string& temporaryPath,
                             StageReporter& reporter);

// True when the backup at sourcePath is the file at temporaryPath, by name or
// through a link, so that deleting or writing the temporary file would
// destroy the backup.
bool IsTemporaryFile(const std::string& sourcePath, const std::string& temporaryPath);

namespace detail {

// An open file and the path that messages about it name.
struct FileRef {
    int fd;
    std::string path;
};

enum class CopyWay { KernelFirst, BlocksOnly };

// Told the source offset reached now and then; false stops the copy.
using CopyProgress = std::function<bool(std::int64_t offset)>;

// Why the copy could not go on: a file that cannot be read or written,
// named with the system's reason.
struct CopyFailure {
    UserMessage message;
};

// The cut's copy, with either way open to tests: `count` bytes from `offset`
// of `source` to `target`'s current position. Throws CopyFailure; false
// when `progress` stopped it.
bool CopyTail(const FileRef& source, const FileRef& target, std::int64_t offset, std::int64_t count,
              CopyWay way = CopyWay::KernelFirst, const CopyProgress& progress = {});

} // namespace detail
} // namespace quarnel
