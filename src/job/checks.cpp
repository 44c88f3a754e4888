#include "job/checks.h"

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "report/messages.h"


namespace quarnel {

std::optional<BackupForm> SniffBackup(const std::string& path, int* error)
{
    int code = 0;
    const platform::UniqueFd fd(platform::OpenForReading(path, &code));
    char head[512] = {};
    const long long read = fd.Valid() ? platform::ReadAt(fd.Get(), head, sizeof head, 0, &code) : -1;
    if (read < 0) {
        if (error)
            *error = code;
        return std::nullopt;
    }
    const std::size_t got = static_cast<std::size_t>(read);
    const std::string_view bytes(head, got);
    // ustar's magic sits at offset 257 of the first header.
    if (got >= 263 && bytes.substr(257, 5) == "ustar")
        return BackupForm::Tar;
    if (bytes.substr(0, 12) == "MIUI BACKUP\n" ||
        bytes.substr(0, 101 + 15).find("ANDROID BACKUP\n") != std::string_view::npos)
        return BackupForm::Xiaomi;
    return BackupForm::Unknown;
}

Result<Done> CheckBackup(const JobRequest& request)
{
    const std::string& path = request.backupPath;
    const std::string name = platform::FileNamePart(path);
    int code = 0;
    switch (platform::KindOf(path, &code)) {
    case platform::FileKind::Missing:
        return Failure::Unreadable(Text(Msg::BackupMissing, {path}));
    case platform::FileKind::Folder:
        return Failure::Unreadable(Text(Msg::BackupIsFolder, {path}));
    case platform::FileKind::Special:
        // A FIFO or a device would block or never end: refused before it is opened.
        return Failure::Unreadable(Text(Msg::BackupIsSpecial, {path}));
    case platform::FileKind::Error:
        return Failure::Unreadable(Text(Msg::BackupUnreadable, {path, SystemReason(code)}));
    case platform::FileKind::Regular:
        break;
    }
    const std::optional<BackupForm> form = SniffBackup(path, &code);
    if (!form)
        return Failure::Unreadable(Text(Msg::BackupUnreadable, {path, SystemReason(code)}));
    if (request.brand == Brand::Xiaomi && *form == BackupForm::Tar)
        return Failure::Unsupported(Text(Msg::OppoBackupOnXiaomi, {name}));
    if (request.brand == Brand::Oppo && *form == BackupForm::Xiaomi)
        return Failure::Unsupported(Text(Msg::XiaomiBackupOnOppo, {name}));
    return Done{};
}

Result<Done> CheckFreeSpace(const std::string& folder, std::uint64_t needed)
{
    int code = 0;
    const long long free = platform::FreeSpace(folder, &code);
    // A file system that cannot tell is given the benefit of the doubt.
    if (free < 0 || static_cast<std::uint64_t>(free) >= needed)
        return Done{};
    return Failure::Failed(Text(Msg::NotEnoughSpace, {folder, SizeText(needed),
                                                      SizeText(static_cast<std::uint64_t>(free))}));
}

} // namespace quarnel
