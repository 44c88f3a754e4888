#pragma once
#include "report/result.h"

#include <string>

namespace quarnel {

// Which app's data an archive holds, and in which layout.
enum class BackupKind {
    Unknown,
    WeChat,     // Android backup layout: apps\com.tencent.mm...
    QQ,         // Android backup layout: apps\com.tencent.mobileqq...
    WeChatOppo, // OPPO layout: ...MicroMsg...
    QQOppo,     // OPPO layout: ...files\kc, ...files\imei or the QQ databases
};

inline bool IsWeChat(BackupKind kind)
{
    return kind == BackupKind::WeChat || kind == BackupKind::WeChatOppo;
}

// Looks at the paths of the archive's file items only, in archive order; the
// first one that matches decides. Reader errors propagate unchanged; the file
// is no longer held open when this returns.
BackupKind DetectBackupKind(const std::string& archivePath);

// The kind one item path tells (a file item's), BackupKind::Unknown when it tells none.
BackupKind KindOfItemPath(const std::string& itemPath);

// The same as a stage: a tar that cannot be read is a failure naming it.
Result<BackupKind> DetectKind(const std::string& archivePath, StageReporter& reporter);

} // namespace quarnel
