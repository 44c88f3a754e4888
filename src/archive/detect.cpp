#include "archive/detect.h"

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

} // namespace quarnel
