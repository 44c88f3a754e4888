#pragma once
// The user-visible lines of the backup stream reader, each naming the file,
// in the job's language (report/messages.h).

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
// The parts that BadHeader and Corrupt name.
std::string HeaderIncomplete();
std::string FlagInvalid(const std::string& flag);
std::string KeyParametersInvalid();
std::string RoundsInvalid(const std::string& rounds);
std::string InflateFailed();
std::string DecryptFailed();

} // namespace quarnel::stream::text
