#include "archive/detect.h"

#include "archive/sevenzip.h"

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
};

} // namespace

TBackupKind DetectBackupKind(const std::string& archivePath)
{
    // The only reference to the reader lives here, so leaving this function
    // by any way closes the file.
    const InArchivePtr reader = CreateInArchiveForFile(archivePath);
    const std::uint32_t count = reader->GetItemCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (reader->IsItemFolder(i))
            continue;
        const std::string path = reader->GetItemPathName(i);
        for (const KindMark& mark : kMarks) {
            if (path.find(mark.text) != std::string::npos)
                return mark.kind;
        }
    }
    return bkUnknown;
}

} // namespace quarnel
