#include "archive/detect.h"

#include "archive/sevenzip.h"
#include "platform/files.h"
#include "report/messages.h"

namespace quarnel {

namespace {

struct KindMark {
    const char* text;
    BackupKind kind;
};

// Tried in this order on each path; the Android backup layout comes first
// because its WeChat paths contain "MicroMsg" too.
constexpr KindMark kMarks[] = {
    {"apps\\com.tencent.mm", BackupKind::WeChat},
    {"apps\\com.tencent.mobileqq", BackupKind::QQ},
    {"MicroMsg", BackupKind::WeChatOppo},
    {"files\\kc", BackupKind::QQOppo},
    {"files\\imei", BackupKind::QQOppo},
    // A QQ backup whose files folder was left out still holds the databases.
    {"com.tencent.mobileqq\\databases\\", BackupKind::QQOppo},
};

} // namespace

BackupKind KindOfItemPath(const std::string& path)
{
    for (const KindMark& mark : kMarks) {
        if (path.find(mark.text) != std::string::npos)
            return mark.kind;
    }
    return BackupKind::Unknown;
}

BackupKind DetectBackupKind(const std::string& archivePath)
{
    // The only reference to the reader lives here, so leaving this function
    // by any way closes the file.
    const InArchivePtr reader = CreateInArchiveForFile(archivePath);
    const std::uint32_t count = reader->GetItemCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (reader->IsItemFolder(i))
            continue;
        if (const BackupKind kind = KindOfItemPath(reader->GetItemPathName(i)); kind != BackupKind::Unknown)
            return kind;
    }
    return BackupKind::Unknown;
}

Result<BackupKind> DetectKind(const std::string& archivePath, StageReporter& reporter)
{
    reporter.Progress(Text(Msg::StepDetect), 0, 0);
    try {
        return DetectBackupKind(archivePath);
    } catch (const std::exception& e) {
        return Failure::Unreadable(
            Text(Msg::ArchiveUnreadable, {platform::FileNamePart(archivePath), e.what()}));
    }
}

} // namespace quarnel
