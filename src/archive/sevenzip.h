#pragma once
// Archive reader over the 7-Zip library, loaded at run time.
//
// Library contract: one thread uses one reader at a time; the engine wants the
// indices it extracts in increasing order (we extract one at a time).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quarnel {

// Where extracted bytes go. Write() appends at the sink's current position and
// throws quarnel::Error with a user-readable text when it cannot.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
};

// Collects everything written into memory.
class MemorySink final : public ByteSink {
public:
    void Write(const void* data, std::size_t size) override;
    const std::string& Data() const { return data_; }
    void Clear() { data_.clear(); }

private:
    std::string data_;
};

class T7zInArchive {
public:
    // Loads the library; throws quarnel::Error ("Error loading library %s",
    // "%s is not a 7z library", "%s is not a Format library").
    T7zInArchive();
    ~T7zInArchive();
    T7zInArchive(const T7zInArchive&) = delete;
    T7zInArchive& operator=(const T7zInArchive&) = delete;

    // Opens `path` read-only (others may read and write it), with the format
    // that its extension selects. Reopening closes the old archive first.
    // Throws quarnel::Error carrying the system's text for a failure code.
    void OpenArchive(const std::string& path);

    // Number of items, indexed from 0 in archive order.
    std::uint32_t GetItemCount() const;

    // The item's path in UTF-8 with '\\' between its parts; empty when the
    // engine gives none.
    std::string GetItemPathName(std::uint32_t index) const;

    // True for a folder entry; false when the engine gives no answer.
    bool IsItemFolder(std::uint32_t index) const;

    // Writes the item's bytes into `sink` from its current position.
    void ExtractItemToStream(std::uint32_t index, ByteSink& sink);

    // Closes the archive and its file; a no-op when none is open.
    void CloseArchive();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Reference-counted reader: releasing the last reference closes the file and
// frees the library.
using InArchivePtr = std::shared_ptr<T7zInArchive>;

// Creates a reader and opens `path` with it. Throws on any failure (the
// reader is released first).
InArchivePtr CreateInArchiveForFile(const std::string& path);

// The library that readers load: by default "7z.so" beside the program, then
// the system's p7zip library ("7z.dll" beside the program on Windows).
// A non-empty path replaces that search (used by tests and benchmarks).
void SetSevenZipLibraryOverride(const std::string& path);

} // namespace quarnel
