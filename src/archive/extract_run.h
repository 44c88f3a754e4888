#pragma once
// The run that the WeChat and QQ routines share: output root, one pass over
// the archive's file items, a log line per item taken, the closing lines.
// The routines differ only in which items they take and where those go.

#include "archive/extract.h"
#include "archive/plans.h"
#include "archive/sevenzip.h"
#include "report/messages.h"

#include <optional>
#include <string>

namespace quarnel {

// True for errors that one item's name or place explains (the item is
// skipped); the others (a full or read-only disk) end the extraction.
bool OnlyThisItem(int code);

// Why an item of this kind is passed over; nothing for a regular file.
std::optional<Msg> NotARegularFile(const T7zInArchive::ItemInfo& info);

Result<Extraction> RunExtraction(const std::string& tarPath, const std::string& outputFolder,
                                 const ExtractionPlan& plan, StageReporter& reporter,
                                 const ExtractOptions& options);

} // namespace quarnel
