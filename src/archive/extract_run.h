#pragma once
// The run that the WeChat and QQ routines share: output root, one pass over
// the archive's file items, a log line per item taken, the closing lines.
// The routines differ only in which items they take and where those go.

#include "archive/detect.h"
#include "archive/extract.h"
#include "archive/sevenzip.h"
#include "report/messages.h"
#include "archive/output_file.h"

#include <functional>
#include <optional>
#include <string>

namespace quarnel {

// Byte-wise, case-sensitive substring test.
inline bool ContainsText(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct ExtractionPlan {
    std::string leaf; // the folder made under the output folder
    // Where a file item goes (its path with '\'), or nothing to pass it over.
    std::function<std::optional<OutputTarget>(const std::string& itemPath)> place;
};

// The routines' plans (extract_wx.cpp, extract_qq.cpp), and the plan of each
// kind with the markers the job gives them (none for bkUnknown).
ExtractionPlan WeChatPlan(const std::string& marker, bool xiaomiRoad);
ExtractionPlan QQPlan(const std::string& marker);
ExtractionPlan QQOppoPlan(const std::string& firstMarker, const std::string& secondMarker);
ExtractionPlan PlanForKind(TBackupKind kind);

// True for errors that one item's name or place explains (the item is
// skipped); the others (a full or read-only disk) end the extraction.
bool OnlyThisItem(int code);

// Why an item of this kind is passed over; nothing for a regular file.
std::optional<Msg> NotARegularFile(const T7zInArchive::ItemInfo& info);

Result<Extraction> RunExtraction(const std::string& tarPath, const std::string& outputFolder,
                                 const ExtractionPlan& plan, StageReporter& reporter,
                                 const ExtractOptions& options);

} // namespace quarnel
