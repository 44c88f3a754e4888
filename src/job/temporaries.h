#pragma once
// The one owner of a job's temporary files and folder locks: whatever way the
// job ends (done, failed, an exception, a stop), what it registered here is
// removed and its locks are released when the owner goes.

#include "platform/files.h"

#include <string>
#include <vector>

namespace quarnel {

class Temporaries {
public:
    Temporaries() = default;
    ~Temporaries();
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;

    // `path` is removed at the end (or by Remove); register before creating.
    void Own(const std::string& path);
    // Removes it now.
    void Remove(const std::string& path);

    // Holds a folder's lock until the end. Locks are released after the files
    // are removed, so no other job sees them half gone.
    platform::FolderLock& Hold(platform::FolderLock lock);

private:
    std::vector<std::string> files_;
    std::vector<platform::FolderLock> locks_;
};

} // namespace quarnel
