#pragma once
// The media files of a QQ backup, found by the path a message recorded on
// the phone. QQ keeps voice files on the phone's shared storage, which an app
// backup usually lacks, so a file is only linked when the extraction wrote one
// that fits: same name, and the most trailing folders of the recorded path in
// common. Two equally good fits are no answer (the wrong person's voice would
// be worse than none).

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::chats::qq {

class MediaFiles {
public:
    // `files`: regular files the extraction wrote (disk paths, links left out).
    explicit MediaFiles(const std::vector<std::string>& files);

    // The file that fits `recordedPath` (the phone's path, '/' between its
    // parts), empty when none does or two fit equally well. Notes the
    // answer; several threads may ask.
    std::string FindVoice(std::string_view recordedPath) const;

    // Distinct recorded voice files asked for so far, found and not (a
    // message read twice counts once).
    std::size_t VoicesFound() const;
    std::size_t VoicesMissing() const;

private:
    std::multimap<std::string, std::string, std::less<>> byName_; // name -> disk path
    mutable std::mutex mutex_;
    mutable std::set<std::string, std::less<>> found_, missing_;
};

} // namespace quarnel::chats::qq
