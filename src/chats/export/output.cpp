#include "chats/export/output.h"

#include "platform/error.h"
#include "platform/files.h"
#include "report/messages.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace quarnel::chats {
namespace fs = std::filesystem;

void MakeExportFolder(const std::string& folder)
{
    const fs::path path = Utf8Path(folder);
    std::error_code ec;
    // Find the levels that are missing, then make them from the top down.
    std::vector<fs::path> missing;
    for (fs::path p = path; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) && ec)
            throw Error(Text(Msg::FolderCreate, {folder, ec.message()}));
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (!fs::is_directory(path, ec))
        throw Error(Text(Msg::FolderCreate, {folder, std::make_error_code(std::errc::not_a_directory).message()}));
}

ExportFile::ExportFile(std::string target) : output_(std::move(target))
{
    if (!output_.Ok())
        throw Error(Text(Msg::FileCreate, {output_.Target(), output_.Error()}));
    buffer_.reserve(kFlushAt + 64 * 1024);
}

void ExportFile::Flush()
{
    output_.Stream().write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    if (!output_.Stream())
        throw Error(Text(Msg::FileWrite, {output_.Target(), SystemReason(platform::LastSystemError())}));
}

void ExportFile::Commit()
{
    Flush();
    if (!output_.Commit())
        throw Error(Text(Msg::FileWrite, {output_.Target(), output_.Error()}));
}

} // namespace quarnel::chats
