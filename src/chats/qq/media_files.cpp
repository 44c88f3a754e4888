#include "chats/qq/media_files.h"

namespace quarnel::chats::qq {
namespace {

// A path's parts, last first; '/' and '\\' both separate (the recorded path
// is the phone's, the disk path may be Windows').
std::vector<std::string_view> PartsFromEnd(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.find_last_of("/\\", end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (start < end)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
    return parts;
}

std::size_t CommonTail(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

MediaFiles::MediaFiles(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        if (const auto parts = PartsFromEnd(file); !parts.empty())
            byName_.emplace(parts.front(), file);
}

std::string MediaFiles::FindVoice(std::string_view recordedPath) const
{
    const auto recorded = PartsFromEnd(recordedPath);
    std::string best;
    std::size_t bestTail = 0;
    bool tie = false;
    const bool names = !recordedPath.empty() && recordedPath.back() != '/' && recordedPath.back() != '\\' &&
                       recorded.front() != "." && recorded.front() != "..";
    if (names) {
        const auto [from, to] = byName_.equal_range(recorded.front());
        for (auto it = from; it != to; ++it) {
            const std::size_t tail = CommonTail(recorded, PartsFromEnd(it->second));
            if (tail > bestTail) {
                best = it->second;
                bestTail = tail;
                tie = false;
            } else if (tail == bestTail) {
                tie = true;
            }
        }
    }
    if (tie)
        best.clear();
    const std::lock_guard lock(mutex_);
    (best.empty() ? missing_ : found_).emplace(recordedPath);
    return best;
}

std::size_t MediaFiles::VoicesFound() const
{
    const std::lock_guard lock(mutex_);
    return found_.size();
}

std::size_t MediaFiles::VoicesMissing() const
{
    const std::lock_guard lock(mutex_);
    return missing_.size();
}

} // namespace quarnel::chats::qq
