// Where items go below the output root; the platform's SafeTree walks the
// folders without following links.
#include "output/output_tree.h"

#include "base/digest.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/safe_tree.h"
#include "report/messages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace quarnel {
namespace {

[[noreturn]] void Throw(Msg id, const std::string& path, int code)
{
    throw OutputError(UserMessage(id, {path, UserMessage::SystemError(code)}), code);
}

// The platform's failure in the user's language, with its code kept.
[[noreturn]] void Rethrow(const Error& e)
{
    const auto* fs = dynamic_cast<const FileSystemError*>(&e);
    if (!fs)
        throw OutputError(std::string(e.what()), 0);
    switch (fs->op()) {
    case FileSystemError::Op::CreateFolder:
        Throw(Msg::FolderCreate, fs->path(), fs->code());
    case FileSystemError::Op::FolderIsLink:
        throw OutputError(UserMessage(Msg::FolderIsLink, {fs->path()}), fs->code());
    case FileSystemError::Op::CreateFile:
        Throw(Msg::FileCreate, fs->path(), fs->code());
    case FileSystemError::Op::WriteFile:
        break;
    }
    Throw(Msg::FileWrite, fs->path(), fs->code());
}

bool IsItemSeparator(char c)
{
    return c == '\\' || c == '/';
}

// What a file's bytes pass through on their way to its descriptor: counted
// and hashed for the manifest. A failed write throws with the final file's
// name, which is what the user knows.
class HashingSink : public ByteSink {
public:
    // After the last Write: every byte is on its way to the file (or a
    // write failed, which this throws).
    virtual void Finish() = 0;
    virtual std::uint64_t Written() const = 0;
    virtual std::string Hex() = 0;
};

// Hashes and writes on the caller's thread: for small files.
class FileSink final : public HashingSink {
public:
    FileSink(int fd, const std::string& shownPath) : fd_(fd), shownPath_(shownPath) {}

    void Write(const void* data, std::size_t size) override
    {
        hash_.Add(data, size);
        written_ += size;
        int code = 0;
        if (!platform::WriteAll(fd_, data, size, &code))
            Throw(Msg::FileWrite, shownPath_, code);
    }
    void Finish() override {}
    std::uint64_t Written() const override { return written_; }
    std::string Hex() override { return hash_.FinishHex(); }

private:
    int fd_;
    const std::string& shownPath_;
    std::uint64_t written_ = 0;
    Digest hash_{Digest::Kind::Sha256};
};

// For a large file: the caller only copies its bytes into a small ring of
// large buffers; one thread hashes them and another writes them, so the
// three costs (the caller's own work, SHA-256, the system's write) overlap
// instead of adding up. Each buffer goes back to the caller once both have
// seen it.
class PipelinedSink final : public HashingSink {
public:
    PipelinedSink(int fd, const std::string& shownPath) : fd_(fd), shownPath_(shownPath)
    {
        for (Buffer& b : ring_)
            b.data.reset(new char[kBufferSize]); // filled before read: no zeroing
        try {
            hasher_ = std::thread([this] {
                Consume(hashed_, [this](const Buffer& b) { hash_.Add(b.data.get(), b.size); });
            });
            writer_ = std::thread([this] {
                Consume(wrote_, [this](const Buffer& b) {
                    int code = 0;
                    if (!failed_.load() && !platform::WriteAll(fd_, b.data.get(), b.size, &code)) {
                        code_ = code;
                        failed_.store(true);
                    }
                });
            });
        } catch (...) {
            Stop(true); // a thread that could not start: the other one ends
            throw;
        }
    }
    ~PipelinedSink() override { Stop(true); }
    PipelinedSink(const PipelinedSink&) = delete;
    PipelinedSink& operator=(const PipelinedSink&) = delete;

    void Write(const void* data, std::size_t size) override
    {
        const char* from = static_cast<const char*>(data);
        while (size > 0) {
            if (failed_.load())
                Throw(Msg::FileWrite, shownPath_, code_);
            if (fill_ == 0)
                WaitForFree();
            const std::size_t n = std::min(size, kBufferSize - fill_);
            std::memcpy(ring_[filled_ % kBuffers].data.get() + fill_, from, n);
            fill_ += n;
            written_ += n;
            from += n;
            size -= n;
            if (fill_ == kBufferSize)
                Publish();
        }
    }
    void Finish() override
    {
        if (fill_ > 0)
            Publish();
        Stop(false);
        if (failed_.load())
            Throw(Msg::FileWrite, shownPath_, code_);
    }
    std::uint64_t Written() const override { return written_; }
    std::string Hex() override { return hash_.FinishHex(); }

private:
    static constexpr std::size_t kBufferSize = std::size_t{4} << 20;
    static constexpr std::size_t kBuffers = 4;

    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    // Hands the buffer being filled on.
    void Publish()
    {
        {
            std::lock_guard guard(lock_);
            ring_[filled_ % kBuffers].size = fill_;
            ++filled_;
        }
        fill_ = 0;
        ready_.notify_all();
    }
    std::uint64_t InUse() const { return filled_ - std::min(hashed_, wrote_); }
    // Until both threads are done with the buffer that comes next; once the
    // ring is full, until half of it is free, so that one wake of the caller
    // covers several buffers.
    void WaitForFree()
    {
        std::unique_lock guard(lock_);
        if (InUse() < kBuffers)
            return;
        callerWaiting_ = true;
        free_.wait(guard, [this] { return InUse() <= kBuffers / 2; });
        callerWaiting_ = false;
    }
    // One thread's loop: each published buffer in order, until told to end
    // (at once, or once all published ones are done).
    template <typename Work>
    void Consume(std::uint64_t& done, Work work)
    {
        for (;;) {
            std::unique_lock guard(lock_);
            ready_.wait(guard, [&] { return abandon_ || done < filled_ || ending_; });
            if (abandon_ || (ending_ && done == filled_))
                return;
            const Buffer& b = ring_[done % kBuffers];
            guard.unlock();
            work(b);
            guard.lock();
            ++done;
            const bool wake = callerWaiting_ && InUse() <= kBuffers / 2;
            guard.unlock();
            if (wake)
                free_.notify_one();
        }
    }
    void Stop(bool abandon)
    {
        {
            std::lock_guard guard(lock_);
            ending_ = true;
            abandon_ = abandon_ || abandon;
        }
        ready_.notify_all();
        if (hasher_.joinable())
            hasher_.join();
        if (writer_.joinable())
            writer_.join();
    }

    int fd_;
    const std::string& shownPath_;
    std::uint64_t written_ = 0;
    Digest hash_{Digest::Kind::Sha256};
    Buffer ring_[kBuffers];
    std::size_t fill_ = 0; // bytes in the buffer being filled
    std::mutex lock_;
    std::condition_variable ready_; // the hasher and the writer wait for a buffer
    std::condition_variable free_;  // the caller waits for room
    bool callerWaiting_ = false;
    std::uint64_t filled_ = 0, hashed_ = 0, wrote_ = 0; // buffers, counted from the first
    bool ending_ = false, abandon_ = false;
    std::atomic<bool> failed_{false};
    int code_ = 0; // the write's error, read once failed_ is seen
    std::thread hasher_, writer_;
};

} // namespace

std::optional<OutputTarget> CheckOutputPath(const std::string& folder, const std::string& name)
{
    OutputTarget target;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = start;
        while (end < folder.size() && !IsItemSeparator(folder[end]))
            ++end;
        const std::string level = folder.substr(start, end - start);
        if (level == "..")
            return std::nullopt;
        if (!level.empty() && level != ".")
            target.folders.push_back(level);
        start = end + 1;
    }
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos)
        return std::nullopt;
    target.name = name;
    return target;
}

std::string PrepareOutputRoot(const std::string& outputFolder, const std::string& leaf)
{
    const std::string base =
        platform::WithTrailingSeparator(outputFolder.empty() ? platform::ProgramFolder() : outputFolder);
    const std::string folder = base + leaf;
    if (!platform::DirectoryExists(folder) && !platform::MakeDirectory(folder)) {
        Throw(Msg::FolderCreate, folder, platform::LastSystemError());
    }
    return folder + platform::PathSeparator();
}

struct OutputTree::Impl {
    explicit Impl(std::string root) : tree(std::move(root)) {}
    platform::SafeTree tree;
};

OutputTree::OutputTree(std::string root) : impl_(std::make_unique<Impl>(std::move(root))) {}

OutputTree::~OutputTree() = default;

std::string OutputTree::DiskPath(const OutputTarget& target) const
{
    return impl_->tree.FolderPath(target.folders, target.folders.size()) + target.name;
}

// Below this size a file's bytes are hashed and written on the caller's
// thread: two threads would cost more than they save.
constexpr std::uint64_t kPipelinedFrom = std::uint64_t{16} << 20;

struct OutputTree::Pending::Impl {
    Impl(std::string shownPath, std::string finalName, platform::SafeTree::NewFile newFile,
         std::uint64_t expectedSize)
        : shown(std::move(shownPath)), name(std::move(finalName)), file(std::move(newFile))
    {
        if (expectedSize >= kPipelinedFrom)
            sink = std::make_unique<PipelinedSink>(file.Fd(), shown);
        else
            sink = std::make_unique<FileSink>(file.Fd(), shown);
    }
    std::string shown;
    std::string name;
    platform::SafeTree::NewFile file;
    // Goes before the file: its threads write to the file's descriptor.
    std::unique_ptr<HashingSink> sink;
};

OutputTree::Pending::Pending(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OutputTree::Pending::~Pending() = default;

ByteSink& OutputTree::Pending::Sink()
{
    return *impl_->sink;
}

OutputTree::Written OutputTree::Pending::Commit()
{
    Impl& d = *impl_;
    Written written;
    d.sink->Finish();
    try {
        written.replacedOlder = d.file.Commit(d.name, d.shown);
    } catch (const Error& e) {
        Rethrow(e);
    }
    written.size = d.sink->Written();
    written.sha256 = d.sink->Hex();
    return written;
}

std::unique_ptr<OutputTree::Pending> OutputTree::Begin(const OutputTarget& target, std::uint64_t expectedSize)
{
    std::string shown = DiskPath(target);
    try {
        platform::SafeTree::NewFile file = impl_->tree.Create(target.folders, target.name, shown);
        return std::unique_ptr<Pending>(new Pending(
            std::make_unique<Pending::Impl>(std::move(shown), target.name, std::move(file), expectedSize)));
    } catch (const OutputError&) {
        throw;
    } catch (const Error& e) {
        Rethrow(e);
    }
}

OutputTree::Written OutputTree::Write(const OutputTarget& target, const std::function<void(ByteSink&)>& fill,
                                      std::uint64_t expectedSize)
{
    const std::unique_ptr<Pending> pending = Begin(target, expectedSize);
    fill(pending->Sink());
    return pending->Commit();
}

} // namespace quarnel
