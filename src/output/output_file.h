#pragma once
// One file of the output written as OutputTree writes its files (below one
// root folder, each level entered without following a link, beside its name,
// private to the user, renamed over it only when whole; a link planted below
// the root is refused with extraction's line), for writers that need more
// than a stream of bytes: writes at offsets (a database's pages that a log
// replaces), the file's length, a reader that opens it by name before it is
// in place, and lines in the language their request asks for. Each open file
// has a tree of its own, so threads may write files side by side. The size
// and SHA-256 of the finished file come back with it.

#include "base/digest.h"
#include "report/messages.h"
#include "report/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnel {

class OutputFile {
public:
    // `path` lies below `root` (an existing folder); the missing levels
    // between them are made. Throws quarnel::Error with a line in `language`
    // naming the path when a level is a link or cannot be made, or the file
    // cannot be created.
    OutputFile(const std::string& root, const std::string& path, Language language);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Path() const { return path_; }
    // Where the bytes are until Commit(), for a reader that opens files by
    // name (SQLite checking a database before it is put in place).
    std::string TempPath() const;

    // At the end of what is written so far. Throws quarnel::Error.
    void Write(const void* data, std::size_t size);
    // The caller hashes the bytes it hands to Write(), in order, from memory,
    // where it holds them anyway (reading them back costs more than the
    // hash), and gives its digest to TakeHash() before Finish(). Call before
    // the first Write(); a WriteAt() or Resize() afterwards voids it (the
    // finished file is then hashed as always). Throws quarnel::Error.
    void HashedByCaller();
    void TakeHash(Digest sha);
    // Out of order (pages a log replaces), and the file's length. The hash is
    // then made from the finished file at Commit(). Throw quarnel::Error.
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    void Resize(std::uint64_t size);

    // The file is whole: takes its size and hash now, so a thread may do it
    // while readers open TempPath(), and Commit() then only renames. Nothing
    // is written after it. Throws quarnel::Error.
    void Finish();

    // Renames the file over Path(). Throws quarnel::Error; the temporary
    // file is gone either way, and without Commit() it goes when this does.
    WrittenFile Commit();

    struct Impl;

private:
    std::string path_;
    Language language_;
    std::unique_ptr<Impl> impl_;
};

// Makes the missing levels from `root` down to `folder` as OutputFile does,
// for a stage that must know before it starts that nothing there is a link.
// Throws quarnel::Error as OutputFile's constructor.
void MakeFolderBelow(const std::string& root, const std::string& folder, Language language);

// The place below `root` where `path` lies, with the platform's separator:
// "a/b/c.txt" below "a/" is {"b"}, "c.txt". Exposed for tests.
struct PlaceBelow {
    std::vector<std::string> folders;
    std::string name;
};
PlaceBelow SplitBelow(const std::string& root, const std::string& path);

} // namespace quarnel
