#include "chats/export/output.h"

namespace quarnel::chats {

ExportFile::ExportFile(const std::string& root, const std::string& path, Language language)
    : output_(root, path, language)
{
    buffer_.reserve(kFlushAt + 64 * 1024);
}

void ExportFile::Flush()
{
    output_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

WrittenFile ExportFile::Commit()
{
    Flush();
    return output_.Commit();
}

} // namespace quarnel::chats
