#include "job/temporaries.h"

#include <algorithm>

namespace quarnel {

Temporaries::~Temporaries()
{
    for (auto it = files_.rbegin(); it != files_.rend(); ++it)
        platform::RemoveFile(*it);
    files_.clear();
    // Newest first: the reverse of taking them.
    while (!locks_.empty()) {
        locks_.back().Release();
        locks_.pop_back();
    }
}

void Temporaries::Own(const std::string& path)
{
    if (std::find(files_.begin(), files_.end(), path) == files_.end())
        files_.push_back(path);
}

void Temporaries::Remove(const std::string& path)
{
    platform::RemoveFile(path);
    files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
}

platform::FolderLock& Temporaries::Hold(platform::FolderLock lock)
{
    locks_.push_back(std::move(lock));
    return locks_.back();
}

} // namespace quarnel
