#include "job/checks.h"

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "report/messages.h"

#include <algorithm>
#include <mutex>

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

namespace {

std::mutex gProbeLock;
SpaceProbe gProbe;

SpaceProbe CurrentProbe()
{
    {
        std::lock_guard guard(gProbeLock);
        if (gProbe.freeSpace && gProbe.fileSystem)
            return gProbe;
    }
    return {[](const std::string& folder) { return platform::FreeSpace(folder); },
            [](const std::string& folder) { return platform::FileSystemOf(folder); }};
}

} // namespace

void OverrideSpaceProbe(SpaceProbe probe)
{
    std::lock_guard guard(gProbeLock);
    gProbe = std::move(probe);
}

Result<Done> CheckFreeSpace(const std::vector<SpaceNeed>& needs)
{
    const SpaceProbe probe = CurrentProbe();
    // Folders on one file system share its free space, so their needs add up.
    struct Disk {
        long long id;
        std::vector<std::string> folders;
        std::uint64_t bytes = 0;
    };
    std::vector<Disk> disks;
    for (const SpaceNeed& need : needs) {
        const std::string folder = need.folder.empty() ? std::string(".") : need.folder;
        const long long id = probe.fileSystem(folder);
        auto disk = std::find_if(disks.begin(), disks.end(),
                                 [&](const Disk& d) { return id >= 0 && d.id == id; });
        if (disk == disks.end())
            disk = disks.insert(disks.end(), Disk{id, {}, 0});
        const auto same = [&](const std::string& f) {
            return platform::WithTrailingSeparator(f) == platform::WithTrailingSeparator(folder);
        };
        if (std::none_of(disk->folders.begin(), disk->folders.end(), same))
            disk->folders.push_back(folder);
        disk->bytes += need.bytes;
    }
    for (const Disk& disk : disks) {
        const long long free = probe.freeSpace(disk.folders.front());
        if (free < 0 || static_cast<std::uint64_t>(free) >= disk.bytes)
            continue;
        const std::string needed = SizeText(disk.bytes);
        const std::string left = SizeText(static_cast<std::uint64_t>(free));
        if (disk.folders.size() == 1)
            return Failure::Failed(Text(Msg::NotEnoughSpace, {disk.folders.front(), needed, left}));
        std::string others = disk.folders[1];
        for (std::size_t i = 2; i < disk.folders.size(); ++i)
            others += Text(Msg::FolderListSeparator) + disk.folders[i];
        return Failure::Failed(
            Text(Msg::NotEnoughSpaceShared, {disk.folders.front(), others, needed, left}));
    }
    return Done{};
}

Result<Done> CheckFreeSpace(const std::string& folder, std::uint64_t needed)
{
    return CheckFreeSpace(std::vector<SpaceNeed>{{folder, needed}});
}

} // namespace quarnel
