#pragma once
// WeChat and QQ extraction: copy the wanted items of a tar into
// "<outputFolder>/微信备份" or "<outputFolder>/QQ备份", logging each one.
// An empty outputFolder stands for the program's folder. Each item is streamed
// into a temporary file beside its output file and renamed over it when
// whole; nothing is written outside the output folder or through a link.

#include <string>

namespace quarnel {

// Xiaomi road: keeps the folders from the marker's "MicroMsg" down and deletes
// the tar at the end. Errors propagate (after one "提取失败：" log line).
void ExtractStream_wx(const std::string& tarPath, const std::string& outputFolder,
                      const std::string& marker);

// OPPO road: keeps each item's whole folder part and leaves the tar alone.
void ExtractStream_wx_oppo(const std::string& tarPath, const std::string& outputFolder,
                           const std::string& marker);

// Xiaomi road: flat into "databases" and "files"; deletes the tar at the end.
// Extraction errors end it after one "提取失败：" log line and do not
// propagate; only a failure to create "QQ备份" does (after the same line).
void ExtractStream_qq(const std::string& tarPath, const std::string& outputFolder,
                      const std::string& marker);

// OPPO road: flat into "databases" and "files"; leaves the tar alone.
void ExtractStream_qq_oppo(const std::string& tarPath, const std::string& outputFolder,
                           const std::string& firstMarker, const std::string& secondMarker);

} // namespace quarnel
