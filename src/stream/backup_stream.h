#pragma once
// The tar inside an Android backup, pulled in order: the stream is found in
// the file (behind a maker's header or at its start), decrypted when the
// header says AES-256, inflated when it says compressed, all while the file is
// read once. Nothing is written anywhere.
//
// The reading, decrypting and inflating run on a thread of the stream's own,
// a few MiB ahead of the reader, so that the reader's own work (parsing the
// tar, writing the wanted items) overlaps with it. On two processors the
// decrypting and inflating run in the reader's own calls instead, only the
// file read ahead: the other threads of a job (the writer, the hasher) keep
// both processors busy, and the inflated bytes handed between threads cost a
// copy of every byte, while the file's pieces are handed over as they are.

#include "report/result.h"
#include "stream/backup_header.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarnel::stream {

// Where the stream is read, decrypted and inflated.
enum class ReadAhead {
    Auto,   // Thread with more than two processors, Input with two, else Inline
    Thread, // all on a thread of its own, into pieces the reader copies from
    Input,  // the file read on a thread of its own; the rest as Inline
    Inline, // on the reader's thread, straight into the reader's buffer
};

struct StreamOptions {
    // The step name of the progress reports (bytes of the backup read, out
    // of its size); empty: the catalogue's "reading the backup".
    UserMessage progressStep;
    std::optional<std::string> password; // UTF-8; needed for an encrypted stream
    ReadAhead readAhead = ReadAhead::Auto;
    // With a thread: the size of each piece read ahead, and how many are
    // read ahead at most.
    std::size_t chunkBytes = 2 << 20;
    std::size_t chunks = 8;
};

class BackupStream {
public:
    // Opens the backup, reads its header and, for an encrypted stream, unlocks
    // the master key with the password. `reporter` must outlive the stream;
    // Read reports progress through it and polls its stop request.
    static Result<std::unique_ptr<BackupStream>> Open(const std::string& path, const StreamOptions& options,
                                                      StageReporter& reporter, Problem* problem = nullptr);
    // Stops the thread that reads ahead, if there is one.
    ~BackupStream();
    BackupStream(const BackupStream&) = delete;
    BackupStream& operator=(const BackupStream&) = delete;

    // Up to `size` bytes of the tar; 0 only at its end, after the stream has
    // proved complete (a compressed stream's checksum, a stored tar's whole
    // blocks). A failure ends the stream: every later call returns it again.
    Result<std::size_t> Read(void* data, std::size_t size);

    const BackupHeader& Header() const;
    const std::string& Path() const;
    // Why the last Read failed (Problem::None while none did).
    Problem LastProblem() const;
    // Bytes of the tar handed out so far.
    std::uint64_t TarBytes() const;
    // The backup's size, and how much of it has been read.
    std::uint64_t BackupSize() const;
    std::uint64_t BackupBytesRead() const;

    struct Impl;

private:
    explicit BackupStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quarnel::stream
