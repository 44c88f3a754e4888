#pragma once
#include <string>

namespace quarnel::test {

// Makes an Android backup stream of `tar` with the sample maker. `change`
// spoils it afterwards: "" (none), "cut:N" (drop the last N bytes), "tar"
// (the bare tar), "append" (bytes after the stream), "flip" (a byte in the
// middle of the data changed).
void MakeBackup(const std::string& out, const std::string& tar, int version, bool compressed, bool crlf,
                const std::string& encryption, const std::string& change);

} // namespace quarnel::test
