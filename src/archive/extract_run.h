#pragma once
// The run that the WeChat and QQ routines share: output root, one pass over
// the archive's file items, a log line per item taken, the closing lines, and
// the clean-up. The routines differ only in which items they take and where
// those go.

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
    bool deleteTar;   // the Xiaomi road's tar is the job's own file
    bool rethrow;     // let an extraction error go on after logging it
    // Where a file item goes (its path with '\'), or nothing to pass it over.
    std::function<std::optional<OutputTarget>(const std::string& itemPath)> place;
};

// A failure to make the output root is logged and always goes on; a later
// one is logged and goes on only when the plan says so.
void RunExtraction(const std::string& tarPath, const std::string& outputFolder,
                   const ExtractionPlan& plan);

} // namespace quarnel
