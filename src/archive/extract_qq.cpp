#include "archive/extract.h"

#include "archive/extract_run.h"

namespace quarnel {
namespace {

const std::string kDatabaseFolder = "com.tencent.mobileqq\\db\\";

// The tests both layouts share: no '-' anywhere (journals, write-ahead logs),
// and a database or a short file name (counted in bytes).
bool PassesSharedTests(const std::string& itemPath, const std::string& name)
{
    return !ContainsText(itemPath, "-") && (ContainsText(name, ".db") || name.size() <= 5);
}

std::optional<OutputTarget> PlaceQQItem(const std::string& itemPath, const std::string& marker)
{
    const std::string name = SplitItemPath(itemPath).name;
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
    if (!(ContainsText(itemPath, firstMarker) || ContainsText(itemPath, secondMarker)) ||
        !PassesSharedTests(itemPath, name))
        return std::nullopt;
    // The fixed word, whatever the markers hold.
    return CheckOutputPath(ContainsText(itemPath, "databases") ? "databases" : "files", name);
}

} // namespace

ExtractionPlan QQPlan(const std::string& marker)
{
    return {"QQ备份", [marker](const std::string& itemPath) { return PlaceQQItem(itemPath, marker); }};
}

ExtractionPlan QQOppoPlan(const std::string& firstMarker, const std::string& secondMarker)
{
    return {"QQ备份", [firstMarker, secondMarker](const std::string& itemPath) {
                return PlaceQQOppoItem(itemPath, firstMarker, secondMarker);
            }};
}

Result<Extraction> ExtractStream_qq(const std::string& tarPath, const std::string& outputFolder,
                                    const std::string& marker, StageReporter& reporter,
                                    const ExtractOptions& options)
{
    return RunExtraction(tarPath, outputFolder,
                         {"QQ备份", [&](const std::string& itemPath) { return PlaceQQItem(itemPath, marker); }},
                         reporter, options);
}

Result<Extraction> ExtractStream_qq_oppo(const std::string& tarPath, const std::string& outputFolder,
                                         const std::string& firstMarker,
                                         const std::string& secondMarker, StageReporter& reporter,
                                         const ExtractOptions& options)
{
    return RunExtraction(tarPath, outputFolder,
                         {"QQ备份",
                          [&](const std::string& itemPath) {
                              return PlaceQQOppoItem(itemPath, firstMarker, secondMarker);
                          }},
                         reporter, options);
}

} // namespace quarnel
