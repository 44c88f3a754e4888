#pragma once
#include <string>

namespace quarnel {

// Copies a Xiaomi backup from its Android backup stream's first byte on into
// "tmp_.tmp" beside it. tempPath is set once the stream has been found and
// stays empty when the cut failed; the reason is logged.
void CutBackupHeader(const std::string& sourcePath, std::string& tempPath);

} // namespace quarnel
