#pragma once
// What a job checks before any work: the backup is a readable regular file
// of the brand chosen, and the folders have room.

#include "job/job.h"

#include <optional>
#include <string>

namespace quarnel {

// What the first bytes of a file say it is.
enum class BackupForm { Unknown, Tar, Xiaomi };
// Nothing when the file cannot be read; `error` then gets the system's code.
std::optional<BackupForm> SniffBackup(const std::string& path, int* error = nullptr);

// Fails with the message a user reads when the backup is missing, not a
// regular file, unreadable, or plainly the other brand's.
Result<Done> CheckBackup(const JobRequest& request);

// Fails when `folder` has less than `needed` bytes free.
Result<Done> CheckFreeSpace(const std::string& folder, std::uint64_t needed);

} // namespace quarnel
