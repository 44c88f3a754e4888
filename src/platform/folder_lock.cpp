// What a folder lock does the same on every platform; taking and releasing
// it are the platform's own (posix/, win32/).
#include "platform/files.h"

#include <utility>

namespace quarnel::platform {

FolderLock::~FolderLock()
{
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), error_(other.error_), handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_))
{
    other.state_ = State::Failed;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        Release();
        state_ = std::exchange(other.state_, State::Failed);
        error_ = other.error_;
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

} // namespace quarnel::platform
