#include "archive/plans.h"

#include "base/names.h"

namespace quarnel {
namespace {

const std::string kDatabaseFolder = "com.tencent.mobileqq\\db\\";

// The tests both layouts share: no '-' anywhere (journals, write-ahead logs),
// and a database or a short file name (counted in bytes).
bool PassesSharedTests(const std::string& itemPath, const std::string& name)
{
    return !ContainsText(itemPath, "-") && (ContainsText(name, ".db") || name.size() <= 5);
}

// What the chats stage needs of the NT format, with the folders that tell
// accounts apart: the NT database folder below "databases\\nt_db\\" (so
// two accounts' nt_msg.db never meet; with each database's -wal, without
// journals), and the files/uid/ names that hold the uid.
std::optional<OutputTarget> PlaceQQNtItem(const std::string& itemPath)
{
    const ItemPathParts parts = SplitItemPath(itemPath);
    if (const std::size_t at = parts.folder.find("\\nt_db\\"); at != std::string::npos) {
        if (ContainsText(parts.name, "-shm") || ContainsText(parts.name, "-journal"))
            return std::nullopt;
        return CheckOutputPath("databases" + parts.folder.substr(at), parts.name);
    }
    const std::string folder = "\\" + parts.folder;
    const auto endsWith = [&](const std::string& end) {
        return folder.size() >= end.size() && folder.compare(folder.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith("\\f\\uid\\") || endsWith("\\files\\uid\\"))
        return CheckOutputPath("files\\uid", parts.name);
    return std::nullopt;
}

std::optional<OutputTarget> PlaceQQItem(const std::string& itemPath, const std::string& marker)
{
    const std::string name = SplitItemPath(itemPath).name;
    if (ContainsText(itemPath, marker))
        if (auto nt = PlaceQQNtItem(itemPath))
            return nt;
    if (!ContainsText(itemPath, marker) || !PassesSharedTests(itemPath, name))
        return std::nullopt;
    const bool inDatabases = ContainsText(itemPath, kDatabaseFolder);
    if (!inDatabases && !ContainsText(itemPath, "\\f\\"))
        return std::nullopt;
    return CheckOutputPath(inDatabases ? "databases" : "files", name);
}

std::optional<OutputTarget> PlaceQQOppoItem(const std::string& itemPath, const std::string& firstMarker,
                                            const std::string& secondMarker)
{
    const std::string name = SplitItemPath(itemPath).name;
    if (ContainsText(itemPath, "com.tencent.mobileqq\\"))
        if (auto nt = PlaceQQNtItem(itemPath))
            return nt;
    if (!(ContainsText(itemPath, firstMarker) || ContainsText(itemPath, secondMarker)) ||
        !PassesSharedTests(itemPath, name))
        return std::nullopt;
    // The fixed word, whatever the markers hold.
    return CheckOutputPath(ContainsText(itemPath, "databases") ? "databases" : "files", name);
}

} // namespace

ExtractionPlan QQPlan(const std::string& marker)
{
    return {names::kQQFolder, [marker](const std::string& itemPath) { return PlaceQQItem(itemPath, marker); }};
}

ExtractionPlan QQOppoPlan(const std::string& firstMarker, const std::string& secondMarker)
{
    return {names::kQQFolder, [firstMarker, secondMarker](const std::string& itemPath) {
                return PlaceQQOppoItem(itemPath, firstMarker, secondMarker);
            }};
}

} // namespace quarnel
