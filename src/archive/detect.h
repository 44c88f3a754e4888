#pragma once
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

// The kind one item path tells (a file item's), BackupKind::Unknown when it
// tells none. The walk asks it of each file item in archive order; the first
// that tells decides.
BackupKind KindOfItemPath(const std::string& itemPath);

} // namespace quarnel
