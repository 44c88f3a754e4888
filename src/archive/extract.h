#pragma once
// WeChat and QQ extraction: copy the wanted items of a tar into
// "<outputFolder>/微信备份" or "<outputFolder>/QQ备份", logging each one.
// An empty outputFolder stands for the program's folder. Each item is streamed
// into a temporary file beside its output file and renamed over it when
// whole; nothing is written outside the output folder or through a link.
// An item that cannot be written is skipped with a line naming it and the
// reason; the others are written. The tar itself is never changed or removed:
// the job owns it.

#include "report/result.h"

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
        Write,   // write the items, logging each
        List,    // log what would be written, write nothing
        Measure, // only tell what would be written, with sizes
    };
    Mode mode = Mode::Write;
};

// Xiaomi road: keeps the folders from the marker's "MicroMsg" down.
Result<Extraction> ExtractStream_wx(const std::string& tarPath, const std::string& outputFolder,
                                    const std::string& marker, StageReporter& reporter,
                                    const ExtractOptions& options = {});

// OPPO road: keeps each item's whole folder part.
Result<Extraction> ExtractStream_wx_oppo(const std::string& tarPath, const std::string& outputFolder,
                                         const std::string& marker, StageReporter& reporter,
                                         const ExtractOptions& options = {});

// Xiaomi road: flat into "databases" and "files".
Result<Extraction> ExtractStream_qq(const std::string& tarPath, const std::string& outputFolder,
                                    const std::string& marker, StageReporter& reporter,
                                    const ExtractOptions& options = {});

// OPPO road: flat into "databases" and "files".
Result<Extraction> ExtractStream_qq_oppo(const std::string& tarPath, const std::string& outputFolder,
                                         const std::string& firstMarker,
                                         const std::string& secondMarker, StageReporter& reporter,
                                         const ExtractOptions& options = {});

} // namespace quarnel
