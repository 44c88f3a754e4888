#include "archive/extract.h"

#include "archive/extract_run.h"

namespace quarnel {
namespace {

const char* const kWantedNames[] = {"EnMicroMsg.db", "CompatibleInfo.cfg", "systemInfo.cfg"};

// `cutAtMarker`: keep the folders from the character after the marker's first
// one (with "\MicroMsg\", from "MicroMsg\" down); otherwise the whole folder part.
std::optional<OutputTarget> PlaceWeChatItem(const std::string& itemPath, const std::string& marker,
                                            bool cutAtMarker)
{
    if (!ContainsText(itemPath, marker))
        return std::nullopt;
    bool wanted = false;
    for (const char* name : kWantedNames)
        wanted = wanted || ContainsText(itemPath, name);
    if (!wanted)
        return std::nullopt;
    ItemPathParts parts = SplitItemPath(itemPath);
    if (cutAtMarker) {
        // A marker that does not end in '\' may sit in the file name: then no
        // folder is left.
        const std::size_t at = itemPath.find(marker);
        parts.folder = at < parts.folder.size() ? parts.folder.substr(at + 1) : std::string();
    }
    return CheckOutputPath(parts.folder, parts.name);
}

Result<Extraction> ExtractWeChat(const std::string& tarPath, const std::string& outputFolder,
                                 const std::string& marker, bool xiaomiRoad,
                                 StageReporter& reporter, const ExtractOptions& options)
{
    return RunExtraction(tarPath, outputFolder,
                         {"微信备份", [&](const std::string& itemPath) {
                              return PlaceWeChatItem(itemPath, marker, xiaomiRoad);
                          }},
                         reporter, options);
}

} // namespace

ExtractionPlan WeChatPlan(const std::string& marker, bool xiaomiRoad)
{
    return {"微信备份", [marker, xiaomiRoad](const std::string& itemPath) {
                return PlaceWeChatItem(itemPath, marker, xiaomiRoad);
            }};
}

Result<Extraction> ExtractStream_wx(const std::string& tarPath, const std::string& outputFolder,
                                    const std::string& marker, StageReporter& reporter,
                                    const ExtractOptions& options)
{
    return ExtractWeChat(tarPath, outputFolder, marker, true, reporter, options);
}

Result<Extraction> ExtractStream_wx_oppo(const std::string& tarPath, const std::string& outputFolder,
                                         const std::string& marker, StageReporter& reporter,
                                         const ExtractOptions& options)
{
    return ExtractWeChat(tarPath, outputFolder, marker, false, reporter, options);
}

} // namespace quarnel
