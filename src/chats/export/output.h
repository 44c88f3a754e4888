#pragma once
// One file of the export: text gathered in a buffer and written in large
// pieces through the one writer (output/output_file.h), so a failed or
// stopped export never leaves half a page under a real name, nothing goes
// through a link, and every file is for the owner only.

#include "output/output_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::chats {

class ExportFile {
public:
    // `path` below the folder `root`. Throws quarnel::Error when the
    // temporary file cannot be made.
    ExportFile(const std::string& root, const std::string& path, Language language);

    std::string& Buffer() { return buffer_; }
    void Append(std::string_view text)
    {
        buffer_ += text;
        FlushIfFull();
    }
    // What is buffered, then `text` without a copy into the buffer.
    void Write(std::string_view text);
    void FlushIfFull()
    {
        if (buffer_.size() >= kFlushAt)
            Flush();
    }
    // Writes what is buffered and lets the buffer's memory go, for a file
    // that stays open a while with nothing more to add but Replace().
    void Park();
    // Where the next byte goes.
    std::uint64_t Offset() const { return written_ + buffer_.size(); }
    // Puts `text` in place of the `width` bytes at `offset` (the reserved
    // room of something known only later). While they are still in the
    // buffer the room shrinks to fit `text`, so only the last such room may
    // be replaced that way; once written they are overwritten in the file
    // and the rest of the room becomes spaces. `text` must fit.
    void Replace(std::uint64_t offset, std::size_t width, std::string_view text);
    // The most bytes the buffer has held at once: what the file cost in
    // memory, whatever its size.
    std::size_t PeakBuffered() const { return peak_; }
    // Writes the rest and renames the file into place. Throws quarnel::Error;
    // the temporary file is gone either way.
    WrittenFile Commit();

private:
    static constexpr std::size_t kFlushAt = 256 * 1024;
    void Flush();

    OutputFile output_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::size_t peak_ = 0;
};

} // namespace quarnel::chats
