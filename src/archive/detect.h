#pragma once
#include "report/result.h"

#include <string>

namespace quarnel {

// Which app's data an archive holds, and in which layout.
enum TBackupKind : int {
    bkUnknown = 0,
    bkWeChat = 1,     // Android backup layout: apps\com.tencent.mm...
    bkQQ = 2,         // Android backup layout: apps\com.tencent.mobileqq...
    bkWeChatOppo = 3, // OPPO layout: ...MicroMsg...
    bkQQOppo = 4,     // OPPO layout: ...files\kc, ...files\imei or the QQ databases
};

// Looks at the paths of the archive's file items only, in archive order; the
// first one that matches decides. Reader errors propagate unchanged; the file
// is no longer held open when this returns.
TBackupKind DetectBackupKind(const std::string& archivePath);

// The kind one item path tells (a file item's), bkUnknown when it tells none.
TBackupKind KindOfItemPath(const std::string& itemPath);

// The same as a stage: a tar that cannot be read is a failure naming it.
Result<TBackupKind> DetectKind(const std::string& archivePath, StageReporter& reporter);

} // namespace quarnel
