#include "job/checks.h"

#include "platform/files.h"
#include "report/messages.h"

#include <algorithm>
#include <mutex>

namespace quarnel {

Result<stream::Sniffed> CheckBackup(const JobRequest& request)
{
    Result<stream::Sniffed> sniffed = stream::SniffBackup(request.backupPath);
    if (!sniffed)
        return sniffed;
    const std::string name = platform::FileNamePart(request.backupPath);
    const bool window = request.frontEnd == FrontEnd::Window;
    if (request.brand == Brand::Xiaomi && sniffed->form == stream::BackupForm::Tar)
        return Failure::Unsupported(UserMessage(window ? Msg::OppoBackupOnXiaomi : Msg::CliOppoBackupOnXiaomi,
                                                {name}));
    if (request.brand == Brand::Oppo && sniffed->HoldsStream())
        return Failure::Unsupported(UserMessage(window ? Msg::XiaomiBackupOnOppo : Msg::CliXiaomiBackupOnOppo,
                                                {name}));
    return sniffed;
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

long long FreeSpaceOf(const std::string& folder)
{
    return CurrentProbe().freeSpace(folder);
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
        auto disk =
            std::find_if(disks.begin(), disks.end(), [&](const Disk& d) { return id >= 0 && d.id == id; });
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
        const auto [needed, left] = SizeTextsApart(disk.bytes, static_cast<std::uint64_t>(free));
        if (disk.folders.size() == 1)
            return Failure::Failed(UserMessage(Msg::NotEnoughSpace, {disk.folders.front(), needed, left}));
        UserMessage others = disk.folders[1];
        for (std::size_t i = 2; i < disk.folders.size(); ++i)
            others = UserMessage(Msg::FolderListJoin, {others, disk.folders[i]});
        return Failure::Failed(UserMessage(Msg::NotEnoughSpaceShared,
                                           {disk.folders.front(), others, needed, left}));
    }
    return Done{};
}

Result<Done> CheckFreeSpace(const std::string& folder, std::uint64_t needed)
{
    return CheckFreeSpace(std::vector<SpaceNeed>{{folder, needed}});
}

} // namespace quarnel
