#pragma once
// One file of the export: text gathered in a buffer and written in large
// pieces into an AtomicOutput, so a failed or stopped export never leaves
// half a page under a real name, and every file is for the owner only.

#include "chats/files.h"

#include <string>
#include <string_view>

namespace quarnel::chats {

// Creates `folder` and its missing parents; the levels it makes are for the
// owner only, since they hold private chats. Throws quarnel::Error.
void MakeExportFolder(const std::string& folder);

class ExportFile {
public:
    // Throws quarnel::Error when the temporary file cannot be made.
    explicit ExportFile(std::string target);

    std::string& Buffer() { return buffer_; }
    void Append(std::string_view text)
    {
        buffer_ += text;
        FlushIfFull();
    }
    void FlushIfFull()
    {
        if (buffer_.size() >= kFlushAt)
            Flush();
    }
    // Writes the rest and renames the file into place. Throws quarnel::Error;
    // the temporary file is gone either way.
    void Commit();

private:
    static constexpr std::size_t kFlushAt = 256 * 1024;
    void Flush();

    AtomicOutput output_;
    std::string buffer_;
};

} // namespace quarnel::chats
