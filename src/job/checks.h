#pragma once
// What a job checks before any work: the backup is a readable regular file
// of the brand chosen, and the folders have room.

#include "job/job.h"
#include "stream/sniff.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// What the backup is (stream::SniffBackup, never blocking); fails with the
// message a user reads when it is missing, not a regular file, unreadable,
// or plainly the other brand's.
Result<stream::Sniffed> CheckBackup(const JobRequest& request);

// What a job will write into a folder.
struct SpaceNeed {
    std::string folder;
    std::uint64_t bytes = 0;
};

// The file system's answers that the space check asks for; -1 when it
// cannot tell. Tests put fakes in with OverrideSpaceProbe.
struct SpaceProbe {
    std::function<long long(const std::string& folder)> freeSpace;
    std::function<long long(const std::string& folder)> fileSystem;
};

// Puts `probe` in place of the system's answers; an empty probe restores them.
void OverrideSpaceProbe(SpaceProbe probe);

// Free bytes where `folder` is, as the probe in place tells; -1 when it
// cannot tell.
long long FreeSpaceOf(const std::string& folder);

// Fails when what the folders on one file system need, added up, is more
// than is free there; the message names those folders, the sum and the free
// size. A folder whose file system cannot be told counts alone, and one whose
// free space cannot be told is given the benefit of the doubt.
Result<Done> CheckFreeSpace(const std::vector<SpaceNeed>& needs);

// Fails when `folder` has less than `needed` bytes free.
Result<Done> CheckFreeSpace(const std::string& folder, std::uint64_t needed);

} // namespace quarnel
