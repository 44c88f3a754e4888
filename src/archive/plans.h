#pragma once
// Which items of a tar each kind of backup keeps, and where below its output
// folder they go (wechat_plan.cpp, qq_plan.cpp).

#include "archive/detect.h"
#include "output/output_tree.h"

#include <functional>
#include <optional>
#include <string>

namespace quarnel {

// Byte-wise, case-sensitive substring test.
inline bool ContainsText(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// An item path's file name (after the last '\' or ':') and folder part (up to
// and including that character; empty when there is none).
struct ItemPathParts {
    std::string folder;
    std::string name;
};
ItemPathParts SplitItemPath(const std::string& itemPath);

struct ExtractionPlan {
    std::string leaf; // the folder made under the output folder
    // Where a file item goes (its path with '\'), or nothing to pass it over.
    std::function<std::optional<OutputTarget>(const std::string& itemPath)> place;
};

// The plan of each kind with the markers the job gives them; the plan of
// BackupKind::Unknown takes nothing.
ExtractionPlan WeChatPlan(const std::string& marker, bool xiaomiRoad);
ExtractionPlan QQPlan(const std::string& marker);
ExtractionPlan QQOppoPlan(const std::string& firstMarker, const std::string& secondMarker);
ExtractionPlan PlanForKind(BackupKind kind);

} // namespace quarnel
