#pragma once
// The manifest a job writes into the output folder: every file it wrote, with
// its size, its SHA-256 and whether it replaced an older file.

#include "report/result.h"

#include <string>
#include <vector>

namespace quarnel {

// The manifest's text in `language`; paths are shown relative to
// `outputFolder`, one line each whatever their names hold.
std::string ManifestText(const std::string& outputFolder, const std::vector<WrittenFile>& files,
                         Language language);

// Writes (or replaces) "提取清单.txt" in `outputFolder`; the written file's
// entry on success.
Result<WrittenFile> WriteManifest(const std::string& outputFolder, const std::vector<WrittenFile>& files,
                                  Language language);

} // namespace quarnel
