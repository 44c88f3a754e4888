#include "archive/detect.h"

#include "archive/sevenzip.h"
#include "platform/files.h"
#include "report/messages.h"

namespace quarnel {

namespace {

struct KindMark {
    const char* text;
    TBackupKind kind;
};

// Tried in this order on each path; the Android backup layout comes first
// because its WeChat paths contain "MicroMsg" too.
constexpr KindMark kMarks[] = {
    {"apps\\com.tencent.mm", bkWeChat},
    {"apps\\com.tencent.mobileqq", bkQQ},
    {"MicroMsg", bkWeChatOppo},
    {"files\\kc", bkQQOppo},
    {"files\\imei", bkQQOppo},
    // A QQ backup whose files folder was left out still holds the databases.
    {"com.tencent.mobileqq\\databases\\", bkQQOppo},
};

} // namespace

TBackupKind KindOfItemPath(const std::string& path)
{
    for (const KindMark& mark : kMarks) {
        if (path.find(mark.text) != std::string::npos)
            return mark.kind;
    }
    return bkUnknown;
}

TBackupKind DetectBackupKind(const std::string& archivePath)
{
    // The only reference to the reader lives here, so leaving this function
    // by any way closes the file.
    const InArchivePtr reader = CreateInArchiveForFile(archivePath);
    const std::uint32_t count = reader->GetItemCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (reader->IsItemFolder(i))
            continue;
        if (const TBackupKind kind = KindOfItemPath(reader->GetItemPathName(i)); kind != bkUnknown)
            return kind;
    }
    return bkUnknown;
}

Result<TBackupKind> DetectKind(const std::string& archivePath, StageReporter& reporter)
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
