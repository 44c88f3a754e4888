#pragma once
// The user-visible lines of the backup stream reader, each naming the file.

#include <string>

namespace quarnel::stream::text {

std::string NotABackup(const std::string& file);
std::string BadHeader(const std::string& file, const std::string& what);
std::string UnknownVersion(const std::string& file, const std::string& version);
std::string UnknownEncryption(const std::string& file, const std::string& name);
std::string NeedsPassword(const std::string& file);
std::string WrongPassword(const std::string& file);
std::string Truncated(const std::string& file);
std::string Corrupt(const std::string& file, const std::string& detail);
std::string Unreadable(const std::string& file, const std::string& reason);
std::string NotAFile(const std::string& file);

} // namespace quarnel::stream::text
