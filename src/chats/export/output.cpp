#include "chats/export/output.h"

#include "platform/error.h"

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
            throw Error("无法创建文件夹 \"" + folder + "\"：" + ec.message());
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (!fs::is_directory(path, ec))
        throw Error("无法创建文件夹 \"" + folder + "\"：那里已有同名的文件。");
}

ExportFile::ExportFile(std::string target) : output_(std::move(target))
{
    if (!output_.Ok())
        throw Error("无法写入 \"" + output_.Target() + "\"：" + output_.Error());
    buffer_.reserve(kFlushAt + 64 * 1024);
}

void ExportFile::Flush()
{
    output_.Stream().write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    if (!output_.Stream())
        throw Error("无法写入 \"" + output_.Target() + "\"（磁盘已满或无权写入？）");
}

void ExportFile::Commit()
{
    Flush();
    if (!output_.Commit())
        throw Error("无法写入 \"" + output_.Target() + "\"：" + output_.Error());
}

} // namespace quarnel::chats
