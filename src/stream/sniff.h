#pragma once
// What a backup file is, from its first bytes: the one place that reads them.
// The job's checks, both converters and the window's drop ask here, so they
// all take the same file for the same thing and find its stream at the same
// offset.

#include "report/result.h"
#include "stream/backup_header.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::stream {

enum class BackupForm {
    Unknown,       // none of the below
    Xiaomi,        // a vendor header, then an Android backup stream (.bak)
    AndroidBackup, // the stream from the first byte ("adb backup", .ab)
    Tar,           // a tar (an OPPO backup)
};

struct Sniffed {
    BackupForm form = BackupForm::Unknown;
    std::uint64_t size = 0; // of the whole file
    // Xiaomi and AndroidBackup: the stream's header, or why it cannot be
    // read (a Xiaomi header with no stream behind it, a damaged field).
    std::optional<Result<BackupHeader>> header;
    Problem headerProblem = Problem::None;

    bool HoldsStream() const { return form == BackupForm::Xiaomi || form == BackupForm::AndroidBackup; }
    // The offset of "ANDROID BACKUP", when the header was found.
    std::optional<std::uint64_t> StreamOffset() const;
    bool Encrypted() const { return header && header->ok() && (*header)->encrypted; }
};

// How many bytes SniffHead wants to see (fewer when the file is shorter).
inline constexpr std::size_t kSniffBytes = kHeadBytes;

// The same judgement over a file's first bytes; `fileName` is named in the
// header's failure.
Sniffed SniffHead(std::string_view head, const std::string& fileName);

// Looks at the file without ever blocking: a folder, a FIFO or a device is
// refused before it is opened, and only the first kSniffBytes are read.
// Fails (Failure::Unreadable, a line naming the path) when the file is
// missing, not a regular file, or cannot be read.
Result<Sniffed> SniffBackup(const std::string& path);

} // namespace quarnel::stream
