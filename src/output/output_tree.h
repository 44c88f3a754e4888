#pragma once
// Writing extracted items below one output folder, and nowhere else.
//
// Every place an item would go is checked here, once, before anything is
// written: a relative folder path plus a file name, never leaving the root.
// Folders below the root are created and entered one level at a time without
// following symbolic links, and each file is streamed into a temporary file
// beside its final name, then renamed over it. So an item that fails leaves
// no new file and no temporary file, an older file of that name stays as it
// was, and a symbolic link at the file's name is replaced, never followed.

#include "output/byte_sink.h"
#include "platform/error.h"
#include "report/messages.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// A file or folder of the output that could not be made; `code` is the
// system's error code, so the caller can tell one bad name from a full disk.
class OutputError : public MessageError {
public:
    OutputError(UserMessage message, int code) : MessageError(std::move(message)), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// An item's place below the output root.
struct OutputTarget {
    std::vector<std::string> folders; // one entry per level, none empty
    std::string name;                 // the file's own name
};

// `folder` holds the levels with '\' (or '/') between them, `name` the file
// name. Empty and "." levels add nothing and are dropped. Nothing is returned
// when the place would leave the folder or names no file: a ".." level, or a
// name that is empty, "." or ".." or holds a separator.
std::optional<OutputTarget> CheckOutputPath(const std::string& folder, const std::string& name);

// The output root for `leaf` ("微信备份", "QQ备份"): `outputFolder` (the
// program's folder when empty) with a trailing separator, then `leaf` and a
// separator. Creates the one level `leaf` when it is missing; its parent must
// exist. Throws OutputError when the folder cannot be made.
std::string PrepareOutputRoot(const std::string& outputFolder, const std::string& leaf);

// Writes files below an existing root folder (a path ending in the platform
// separator). The root itself may be reached through links; nothing below it
// is. Not for use from several threads at once.
class OutputTree {
public:
    explicit OutputTree(std::string root);
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    struct Written {
        std::uint64_t size = 0;
        bool replacedOlder = false;
        std::string sha256; // lower-case hex of the bytes written
    };

    // Creates the target's missing folders (private to the user), lets `fill`
    // write the bytes into a private temporary file there and renames it over
    // the target once `fill` returns. Throws OutputError (or whatever `fill`
    // throws) after removing the temporary file.
    // `expectedSize` as for Begin below.
    Written Write(const OutputTarget& target, const std::function<void(ByteSink&)>& fill,
                  std::uint64_t expectedSize = 0);

    // The same for bytes that arrive later, as an item read from a stream:
    // Begin makes the folders and the temporary file, Sink() takes the
    // bytes, Commit() renames the file over the target. Dropped uncommitted,
    // it removes the temporary file. At most one at a time per tree, except
    // that one large file may stay sealed while others are written.
    // `expectedSize`, when known: a file of kLargeFrom bytes or more is
    // written and hashed on threads of its own while the caller produces
    // the next bytes. `followedBy`: about how many bytes the caller has
    // still to go through after this file (0: none, or not known); with
    // that much to overlap, the hash of the file's last part may fall
    // behind its writer, to be finished from the file.
    static constexpr std::uint64_t kLargeFrom = std::uint64_t{16} << 20;
    class Pending {
    public:
        ~Pending();
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ByteSink& Sink();
        // Every byte was given: waits until all are written (throwing
        // OutputError when a write failed). A large file's hash may still be
        // running, from the file once its bytes have left memory, so the
        // caller may write other files before Commit() (which waits for it).
        void Seal();
        Written Commit();

        struct Impl;

    private:
        friend class OutputTree;
        explicit Pending(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };
    std::unique_ptr<Pending> Begin(const OutputTarget& target, std::uint64_t expectedSize = 0,
                                   std::uint64_t followedBy = 0);

    // Small files written in order on a thread of their own, and hashed
    // on another, so that the system's calls for each (its folders, its
    // temporary file, the write, the rename) and its hash overlap with the
    // caller producing the next ones. Each file is checked and made as
    // Begin makes it, and renamed in place only once it is whole and
    // hashed. While a queue is open, the tree's small files go through it
    // alone (large ones still through Begin). Not for several threads.
    class Queue {
    public:
        explicit Queue(OutputTree& tree);
        // Files not yet finished are dropped, their temporary files removed.
        ~Queue();
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;

        // A new file; its bytes go into the sink until End().
        ByteSink& Add(const OutputTarget& target);
        // Its bytes are all given: whole, it is put in place; else dropped.
        void End(bool whole);

        // A file the queue is done with, in the order they were added: what
        // was written, or why it was not (nothing for a file ended unwhole).
        struct Finished {
            std::optional<Written> written;
            std::optional<OutputError> error;
        };
        // Hands each finished file to `take`, in order; with `all`, waits
        // until every ended file is finished. A failure does not stop the
        // files after it: `take` decides what it means.
        void Collect(bool all, const std::function<void(Finished&)>& take);

        struct Impl;

    private:
        std::unique_ptr<Impl> impl_;
    };

    // Tests: called on a large file's hashing thread before each piece it
    // hashes (each buffer, and each 256 KiB of one in memory), with the
    // piece's offset, so a test can hold it back.
    void PaceLargeHashesForTests(std::function<void(std::uint64_t offset)> pace);

    // The disk path of a target, for messages.
    std::string DiskPath(const OutputTarget& target) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace quarnel
