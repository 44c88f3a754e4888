#pragma once
// The tar walk over the 7-Zip library, loaded at run time for each walk.
//
// Library contract: one thread uses one archive object at a time; the walk
// asks for all items in one call, and the engine hands them over in order.

#include "output/byte_sink.h"
#include "platform/error.h"
#include "report/messages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarnel {

// Collects everything written into memory.
class MemorySink final : public ByteSink {
public:
    void Write(const void* data, std::size_t size) override;
    const std::string& Data() const { return data_; }
    void Clear() { data_.clear(); }

private:
    std::string data_;
};

// Where the bytes of a tar come from when it is read once, in order: an
// inflating backup stream, or a file. Read() gives up to `size` bytes, 0 only
// at the end, and throws (quarnel::Error or the source's own exception) when
// it cannot; the walk below hands that exception on unchanged.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t Read(void* data, std::size_t size) = 0;
};

// One item of a tar, as the walk meets it.
struct TarItem {
    std::uint32_t index = 0; // in archive order, from 0
    std::string path;        // UTF-8 with '\' between its parts
    bool isFolder = false;
    std::uint64_t size = 0;
    std::uint32_t posixMode = 0;          // type and permission bits; 0 when not given
    std::string symlinkTarget;            // set for a symbolic link
    std::string hardlinkTarget;           // set for a hard link: the item path it names, with '\\'
    std::optional<std::int64_t> modified; // seconds since 1970 (UTC), when the tar gives it
};

// What the walk asks about each item.
class TarVisitor {
public:
    virtual ~TarVisitor() = default;
    // A sink for the item's bytes, or nullptr to pass over them. May throw:
    // the walk ends and hands the exception on.
    virtual ByteSink* Take(const TarItem& item) = 0;
    // After a taken item: `whole` is false when its data was damaged or cut
    // short inside the tar. May throw, as Take.
    virtual void Taken(const TarItem& item, bool whole) = 0;
};

// What the walk throws when the data cannot be read as a tar at all: the
// file cannot be opened, or no item could be read from it.
class TarUnreadable : public MessageError {
public:
    using MessageError::MessageError;
};

// What the walk throws when the data ends before the tar's end-of-archive
// blocks (inside an item's padding, at a header boundary, inside a header):
// the items visited so far were whole, later ones may be missing.
class TarCutShort : public MessageError {
public:
    using MessageError::MessageError;
};

// Reads the tar from `source` once, in order, never holding more than the
// current item's header: memory stays flat whatever the number of items.
// Throws TarUnreadable for a stream that is not a tar, TarCutShort for one
// that ends early, quarnel::Error for one damaged between items, or whatever
// the source, a sink or the visitor threw.
void WalkTarStream(ByteSource& source, TarVisitor& visitor);

// The same over a tar file, read in large pieces from start to end.
void WalkTarFile(const std::string& path, TarVisitor& visitor);

// A tar file as a source, read in large pieces (one system call per header
// would dominate a walk). Throws TarUnreadable when it cannot be opened, and
// quarnel::Error when a read fails.
class TarFileSource : public ByteSource {
public:
    explicit TarFileSource(const std::string& path);
    ~TarFileSource() override;
    TarFileSource(const TarFileSource&) = delete;
    TarFileSource& operator=(const TarFileSource&) = delete;
    std::size_t Read(void* data, std::size_t size) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The library that each walk loads: by default "7z.so" beside the program, then
// the system's p7zip library ("7z.dll" beside the program on Windows).
// A non-empty path replaces that search (used by tests and benchmarks).
void SetSevenZipLibraryOverride(const std::string& path);

} // namespace quarnel
