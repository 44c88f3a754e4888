#pragma once
// What a WeChat or QQ extraction makes (stream_extract.h walks the tar): the
// wanted items of a tar copied into "<outputFolder>/微信备份" or
// "<outputFolder>/QQ备份", logging each one.
// An empty outputFolder stands for the program's folder. Each item is streamed
// into a temporary file beside its output file and renamed over it when
// whole; nothing is written outside the output folder or through a link.
// An item that cannot be written is skipped with a line naming it and the
// reason; the others are written. The tar itself is never changed or removed:
// the job owns it.

#include "report/result.h"

#include <functional>
#include <string>
#include <vector>

namespace quarnel {

struct Extraction {
    std::string root;               // the output root, ending in a separator
    std::vector<WrittenFile> files; // in archive order
    std::size_t skipped = 0;        // items that could not be written
};

struct ExtractOptions {
    enum class Mode {
        Write, // write the items, logging each
        List,  // log what would be written, write nothing
    };
    Mode mode = Mode::Write;
    // Free bytes where a folder is (-1: cannot tell), asked before each item
    // is written; empty: the file system's own answer.
    std::function<long long(const std::string& folder)> freeSpace;
    // Told of each file once it is written whole, so a walk that fails
    // (a full disk, a cut archive, a stop) still tells what it left.
    std::function<void(const WrittenFile& file)> written;
    // About how many bytes of the tar are still to come after those read so
    // far (empty: not known), so a large file's hash may go on beside them.
    std::function<std::uint64_t()> tarBytesLeft;
};

} // namespace quarnel
