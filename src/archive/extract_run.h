#pragma once
// The run that the WeChat and QQ routines share: output root, one pass over
// the archive's file items, a log line per item taken, the closing lines.
// The routines differ only in which items they take and where those go.

#include "archive/extract.h"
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

Result<Extraction> RunExtraction(const std::string& tarPath, const std::string& outputFolder,
                                 const ExtractionPlan& plan, StageReporter& reporter,
                                 const ExtractOptions& options);

} // namespace quarnel
