#include "chats/export/output.h"

#include "platform/error.h"

#include <algorithm>

namespace quarnel::chats {

ExportFile::ExportFile(const std::string& root, const std::string& path, Language language)
    : output_(root, path, language)
{
    buffer_.reserve(kFlushAt + 64 * 1024);
}

void ExportFile::Flush()
{
    peak_ = std::max(peak_, buffer_.size());
    output_.Write(buffer_.data(), buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
}

void ExportFile::Write(std::string_view text)
{
    Flush();
    output_.Write(text.data(), text.size());
    written_ += text.size();
}

void ExportFile::Park()
{
    Flush();
    std::string().swap(buffer_);
}

void ExportFile::Replace(std::uint64_t offset, std::size_t width, std::string_view text)
{
    if (text.size() > width)
        throw Error("ExportFile::Replace: the text does not fit its room");
    if (offset >= written_) {
        buffer_.replace(static_cast<std::size_t>(offset - written_), width, text);
        return;
    }
    std::string room(text);
    room.resize(width, ' ');
    output_.WriteAt(offset, room.data(), room.size());
}

WrittenFile ExportFile::Commit()
{
    Flush();
    return output_.Commit();
}

} // namespace quarnel::chats
