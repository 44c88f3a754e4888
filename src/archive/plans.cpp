#include "archive/plans.h"

namespace quarnel {

ItemPathParts SplitItemPath(const std::string& itemPath)
{
    const std::size_t cut = itemPath.find_last_of("\\:");
    if (cut == std::string::npos)
        return {std::string(), itemPath};
    return {itemPath.substr(0, cut + 1), itemPath.substr(cut + 1)};
}

ExtractionPlan PlanForKind(BackupKind kind)
{
    switch (kind) {
    case BackupKind::WeChat:
        return WeChatPlan("\\MicroMsg\\", true);
    case BackupKind::QQ:
        return QQPlan("\\com.tencent.mobileqq\\");
    case BackupKind::WeChatOppo:
        return WeChatPlan("MicroMsg\\", false);
    case BackupKind::QQOppo:
        return QQOppoPlan("databases", "files");
    case BackupKind::Unknown:
        break;
    }
    return {"", [](const std::string&) { return std::optional<OutputTarget>(); }};
}

} // namespace quarnel
