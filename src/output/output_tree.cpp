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
#include <deque>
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
// large buffers; one thread writes them and another hashes them, so the
// three costs (the caller's own work, SHA-256, the system's write) overlap
// instead of adding up. Each buffer goes back to the caller once both have
// seen it: hashing the file back from the page cache instead, so that the
// writer could run ahead, costs about half as much again as hashing the
// ring while it is in the processor's cache, more than it saves, unless the
// caller has that much else to do after the file: then the last part's
// buffers go back once written, when the caller would wait. Once the
// last byte is written the ring is let go: what the hasher has not reached
// is read back from the file at its offset, so the caller goes on to the
// next items while the hash finishes, holding no memory.
class PipelinedSink final : public HashingSink {
public:
    // Buffers from `lagFrom` on (an offset) may go back to the caller once
    // written, before they are hashed.
    PipelinedSink(int fd, const std::string& shownPath, std::uint64_t lagFrom,
                  std::function<void(std::uint64_t)> pace)
        : fd_(fd), shownPath_(shownPath), lagFrom_(lagFrom), pace_(std::move(pace))
    {
        for (Buffer& b : ring_)
            b.data.reset(new char[kBufferSize]); // filled before read: no zeroing
        try {
            hasher_ = std::thread([this] { Hash(); });
            writer_ = std::thread([this] { WriteOut(); });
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
            if (fill_ == 0)
                WaitForFree();
            if (writeFailed_.load())
                Throw(Msg::FileWrite, shownPath_, writeCode_);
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
    // Waits for the writer only; the hasher goes on from the file.
    void Finish() override
    {
        if (!sealed_)
            Seal();
        if (writeFailed_.load())
            Throw(Msg::FileWrite, shownPath_, writeCode_);
    }
    std::uint64_t Written() const override { return written_; }
    std::string Hex() override
    {
        if (hasher_.joinable())
            hasher_.join();
        if (readCode_ != 0)
            Throw(Msg::FileRead, shownPath_, readCode_);
        return hash_.FinishHex();
    }

private:
    static constexpr std::size_t kBufferSize = std::size_t{4} << 20;
    static constexpr std::size_t kBuffers = 4;
    // What the hasher reads back from the file at a time.
    static constexpr std::size_t kReadBack = std::size_t{1} << 20;
    // What it hashes of a buffer between looks at whether the caller wants it.
    static constexpr std::size_t kHashPiece = std::size_t{256} << 10;

    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    void Seal()
    {
        sealed_ = true;
        if (fill_ > 0)
            Publish();
        {
            std::unique_lock guard(lock_);
            writerDone_ = true;
            ready_.notify_all();
            callerWaiting_ = true;
            // Once everything is written and the hasher reads no buffer, the
            // ring is no longer needed: what is left to hash is in the file.
            free_.wait(guard, [this] { return (wrote_ == filled_ || writeFailed_.load()) && !pinned_; });
            callerWaiting_ = false;
            gone_ = filled_;
        }
        ready_.notify_all();
        if (writer_.joinable())
            writer_.join();
        for (Buffer& b : ring_)
            b.data.reset();
    }
    // Hands the buffer being filled on.
    void Publish()
    {
        {
            std::lock_guard guard(lock_);
            ring_[filled_ % kBuffers].size = fill_;
            ++filled_;
            published_ += fill_;
        }
        fill_ = 0;
        ready_.notify_all();
    }
    std::uint64_t InUse() const { return filled_ - std::min(std::max(hashed_, gone_), wrote_); }
    // Written buffers from lagFrom_ on leave the ring unhashed; the hasher
    // reads them back from the file.
    void LetGo()
    {
        gone_ = std::max(gone_, hashed_);
        for (; gone_ < wrote_ && gone_ * kBufferSize >= lagFrom_; ++gone_) {
            if (pinned_ && hashed_ == gone_) {
                letGoWanted_.store(true, std::memory_order_relaxed); // the hasher lets go of it soon
                return;
            }
        }
    }
    // Until both threads are done with the buffer that comes next (or the
    // writer, for one that may be hashed later: only then, as hashing it
    // from the ring costs less); once the ring is full, until half of it is
    // free, so that one wake of the caller covers several buffers.
    void WaitForFree()
    {
        std::unique_lock guard(lock_);
        if (InUse() < kBuffers)
            return;
        LetGo();
        if (InUse() < kBuffers)
            return;
        callerWaiting_ = true;
        // A failed write ends the file: the hasher stops, the caller throws.
        free_.wait(guard, [this] {
            LetGo();
            return abandon_ || writeFailed_.load() || InUse() <= kBuffers / 2;
        });
        callerWaiting_ = false;
    }
    void WakeCaller(std::unique_lock<std::mutex>& guard)
    {
        const bool wake = callerWaiting_;
        guard.unlock();
        if (wake)
            free_.notify_one();
    }
    // The writer's loop: each published buffer in order, at its own offset
    // (the hasher reads at offsets too, and no call moves the other's place).
    void WriteOut()
    {
        std::uint64_t at = 0;
        for (;;) {
            std::unique_lock guard(lock_);
            ready_.wait(guard, [&] { return abandon_ || wrote_ < filled_ || writerDone_; });
            if (abandon_ || wrote_ == filled_)
                return;
            const Buffer& b = ring_[wrote_ % kBuffers];
            guard.unlock();
            int code = 0;
            if (!writeFailed_.load() && !platform::WriteAt(fd_, b.data.get(), b.size, at, &code)) {
                writeCode_ = code;
                writeFailed_.store(true);
            }
            at += b.size;
            guard.lock();
            ++wrote_;
            WakeCaller(guard);
        }
    }
    // The hasher's loop: each buffer in order, from the ring while it is
    // there, else from the file.
    void Hash()
    {
        std::unique_ptr<char[]> back;
        for (;;) {
            std::unique_lock guard(lock_);
            ready_.wait(guard,
                        [&] { return abandon_ || hashed_ < filled_ || (writerDone_ && gone_ == filled_); });
            if (abandon_ || hashed_ == filled_ || writeFailed_.load())
                return;
            const std::uint64_t offset = hashed_ * kBufferSize;
            if (pace_) {
                guard.unlock();
                pace_(offset);
                guard.lock();
            }
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, published_ - offset));
            std::size_t from = 0; // bytes of it hashed from the ring
            if (hashed_ >= gone_) {
                pinned_ = true;
                const char* data = ring_[hashed_ % kBuffers].data.get();
                guard.unlock();
                // In pieces: the caller may want the buffer back before
                // the hash is through it (the rest is then in the file).
                while (from < size && !letGoWanted_.load(std::memory_order_relaxed)) {
                    if (pace_ && from > 0)
                        pace_(offset + from);
                    const std::size_t n = std::min(size - from, kHashPiece);
                    hash_.Add(data + from, n);
                    from += n;
                }
                guard.lock();
                pinned_ = false;
                letGoWanted_.store(false, std::memory_order_relaxed);
                const bool whole = from == size;
                if (whole)
                    ++hashed_;
                WakeCaller(guard);
                if (whole)
                    continue;
            } else {
                guard.unlock(); // let go with the ring once written
            }
            if (!back)
                back.reset(new char[kReadBack]);
            if (!HashBack(back.get(), offset + from, size - from))
                return;
            guard.lock();
            ++hashed_;
        }
    }
    // Hashes `size` bytes of the file at `offset`; false (with the reason
    // kept) when they cannot all be read.
    bool HashBack(char* buffer, std::uint64_t offset, std::size_t size)
    {
        while (size > 0) {
            int code = 0;
            const long long n = platform::ReadAt(fd_, buffer, std::min(size, kReadBack), offset, &code);
            if (n <= 0) {
                readCode_ = n < 0 ? code : platform::TruncatedFileError();
                return false;
            }
            hash_.Add(buffer, static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    void Stop(bool abandon)
    {
        {
            std::lock_guard guard(lock_);
            writerDone_ = true;
            abandon_ = abandon_ || abandon;
        }
        ready_.notify_all();
        free_.notify_all();
        if (hasher_.joinable())
            hasher_.join();
        if (writer_.joinable())
            writer_.join();
    }

    int fd_;
    const std::string& shownPath_;
    const std::uint64_t lagFrom_;
    std::function<void(std::uint64_t)> pace_; // tests: holds the hasher back
    std::uint64_t written_ = 0;
    bool sealed_ = false;
    Digest hash_{Digest::Kind::Sha256};
    Buffer ring_[kBuffers];
    std::size_t fill_ = 0; // bytes in the buffer being filled
    std::mutex lock_;
    std::condition_variable ready_; // the hasher and the writer wait for a buffer
    std::condition_variable free_;  // the caller waits for room
    bool callerWaiting_ = false;
    // Buffers, counted from the first: published, written, hashed, and those
    // no longer held in the ring (below gone_: all of them once sealed).
    std::uint64_t filled_ = 0, wrote_ = 0, hashed_ = 0, gone_ = 0;
    std::uint64_t published_ = 0;          // bytes in the published buffers
    bool pinned_ = false;                  // the hasher reads ring_[hashed_ % kBuffers]
    std::atomic<bool> letGoWanted_{false}; // the caller waits for that buffer
    bool writerDone_ = false, abandon_ = false;
    std::atomic<bool> writeFailed_{false};
    int writeCode_ = 0; // the write's error, read once writeFailed_ is seen
    int readCode_ = 0;  // why the hasher could not read the file back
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
    explicit Impl(const std::string& root) : tree(root), large(root) {}
    platform::SafeTree tree;
    // Large files' folders are entered apart: a sealed one stays in its
    // folder, to be renamed there, while the small ones go elsewhere.
    platform::SafeTree large;
    std::function<void(std::uint64_t)> pace;
};

OutputTree::OutputTree(std::string root) : impl_(std::make_unique<Impl>(root)) {}

OutputTree::~OutputTree() = default;

std::string OutputTree::DiskPath(const OutputTarget& target) const
{
    return impl_->tree.FolderPath(target.folders, target.folders.size()) + target.name;
}

void OutputTree::PaceLargeHashesForTests(std::function<void(std::uint64_t offset)> pace)
{
    impl_->pace = std::move(pace);
}

struct OutputTree::Pending::Impl {
    Impl(std::string shownPath, std::string finalName, platform::SafeTree::NewFile newFile, bool large,
         std::uint64_t lagFrom, const std::function<void(std::uint64_t)>& pace)
        : shown(std::move(shownPath)), name(std::move(finalName)), file(std::move(newFile))
    {
        if (large)
            sink = std::make_unique<PipelinedSink>(file.Fd(), shown, lagFrom, pace);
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

void OutputTree::Pending::Seal()
{
    impl_->sink->Finish();
}

OutputTree::Written OutputTree::Pending::Commit()
{
    Impl& d = *impl_;
    Written written;
    d.sink->Finish();
    // Hashed before it is put in place: a file that cannot be read back for
    // its hash is removed, never left without its manifest line.
    written.sha256 = d.sink->Hex();
    written.size = d.sink->Written();
    try {
        written.replacedOlder = d.file.Commit(d.name, d.shown);
    } catch (const Error& e) {
        Rethrow(e);
    }
    return written;
}

std::unique_ptr<OutputTree::Pending> OutputTree::Begin(const OutputTarget& target, std::uint64_t expectedSize,
                                                       std::uint64_t followedBy)
{
    std::string shown = DiskPath(target);
    const bool large = expectedSize >= kLargeFrom;
    // A large file's last bytes, up to twice as many as follow it, may be
    // hashed behind the writer and read back from the file while the caller
    // goes on to what follows: reading back costs more than hashing the
    // ring, so only where there is that much to go on with.
    std::uint64_t lagFrom = UINT64_MAX;
    if (large && followedBy > 0)
        lagFrom = expectedSize - std::min(expectedSize, 2 * followedBy);
    try {
        platform::SafeTree::NewFile file =
            (large ? impl_->large : impl_->tree).Create(target.folders, target.name, shown);
        return std::unique_ptr<Pending>(new Pending(std::make_unique<Pending::Impl>(
            std::move(shown), target.name, std::move(file), large, lagFrom, impl_->pace)));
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

// The queue's two threads take the files in order, each reading the ring
// behind the caller: one makes each file's folders and temporary file,
// writes its bytes as they come, then renames it in place or drops it; the
// other hashes the same bytes, so that the caller only copies them in. A
// file is renamed only once hashed. The caller wakes a sleeping thread only
// once several files or a good part of the ring wait for it, so one wake
// covers many small files.
struct OutputTree::Queue::Impl final : ByteSink {
    explicit Impl(platform::SafeTree& t) : tree(t), ring(new char[kRing])
    {
        worker.thread = std::thread([this] { Run(); });
        try {
            hasher.thread = std::thread([this] { HashAll(); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~Impl() override { Stop(); }

    static constexpr std::size_t kRing = std::size_t{4} << 20;
    // How much waits before a sleeping thread is woken.
    static constexpr std::size_t kWakeFiles = 16;
    static constexpr std::size_t kWakeBytes = std::size_t{1} << 20;

    struct Job {
        OutputTarget target;
        std::string shown;
        std::uint64_t given = 0; // bytes put into the ring so far
        bool ended = false, whole = false;
        bool hashed = false; // every byte hashed: sha256 is set when whole
        std::string sha256;
    };

    // One of the threads behind the caller.
    struct Reader {
        std::uint64_t out = 0; // ring bytes ever taken
        std::size_t files = 0; // files added that it has not done with
        bool waiting = false;
        std::condition_variable wake;
        std::thread thread;
    };

    // The caller's side.
    void Write(const void* data, std::size_t size) override
    {
        const char* from = static_cast<const char*>(data);
        while (size > 0) {
            std::unique_lock guard(lock);
            if (Held() == kRing) {
                // Until half of it is free, so that one wake covers many files.
                callerWaiting = Waiting::Room;
                Wake(guard, true);
                room.wait(guard, [&] { return Held() <= kRing / 2; });
                callerWaiting = Waiting::No;
            }
            const std::size_t at = static_cast<std::size_t>(in % kRing);
            const std::size_t n = std::min({size, kRing - Held(), kRing - at});
            guard.unlock();
            // Past `in`: neither thread reads it until `in` moves.
            std::memcpy(ring.get() + at, from, n);
            guard.lock();
            in += n;
            jobs.back().given += n;
            from += n;
            size -= n;
            Wake(guard, false);
        }
    }
    // Ring bytes that one of the threads has still to take.
    std::size_t Held() const { return static_cast<std::size_t>(in - std::min(worker.out, hasher.out)); }
    // Notifies a sleeping thread when enough waits for it (or `now`).
    void Wake(std::unique_lock<std::mutex>& guard, bool now)
    {
        for (Reader* r : {&worker, &hasher}) {
            if (!r->waiting || !(now || r->files >= kWakeFiles || in - r->out >= kWakeBytes))
                continue;
            r->waiting = false;
            guard.unlock();
            r->wake.notify_one();
            guard.lock();
        }
    }
    void RoomMade(std::unique_lock<std::mutex>& guard)
    {
        if (callerWaiting == Waiting::No || (callerWaiting == Waiting::Room && Held() > kRing / 2))
            return;
        guard.unlock();
        room.notify_one();
        guard.lock();
    }
    template <typename Ready>
    void Sleep(Reader& r, std::unique_lock<std::mutex>& guard, Ready ready)
    {
        while (!stop && !ready()) {
            r.waiting = true;
            RoomMade(guard);
            r.wake.wait(guard, [&] { return stop || !r.waiting; });
        }
    }
    void Stop()
    {
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        for (Reader* r : {&worker, &hasher}) {
            r->wake.notify_all();
            if (r->thread.joinable())
                r->thread.join();
        }
    }

    // The worker's side.
    void Run()
    {
        for (;;) {
            std::unique_lock guard(lock);
            Sleep(worker, guard, [&] { return !jobs.empty(); });
            if (stop)
                return;
            Job& job = jobs.front(); // deque: stays in place while others are added
            guard.unlock();
            Finished done = WriteOne(job);
            guard.lock();
            if (stop)
                return;
            finished.push_back(std::move(done));
            jobs.pop_front();
            ++popped;
            --worker.files;
            --ended;
            RoomMade(guard);
        }
    }
    Finished WriteOne(Job& job)
    {
        Finished done;
        std::optional<platform::SafeTree::NewFile> file;
        try {
            file.emplace(tree.Create(job.target.folders, job.target.name, job.shown));
        } catch (const Error& e) {
            done.error = AsOutputError(e);
        }
        std::uint64_t wrote = 0;
        for (;;) {
            std::unique_lock guard(lock);
            Sleep(worker, guard, [&] { return job.given > wrote || job.ended; });
            if (stop)
                return done;
            if (job.given == wrote) { // ended, and every byte taken
                // Popped only once the hasher is done with it too.
                hashWanted = true;
                Sleep(worker, guard, [&] { return job.hashed; });
                hashWanted = false;
                if (stop)
                    return done;
                break;
            }
            const std::size_t at = static_cast<std::size_t>(worker.out % kRing);
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(job.given - wrote, kRing - at));
            guard.unlock();
            int code = 0;
            if (file && !done.error && !platform::WriteAll(file->Fd(), ring.get() + at, n, &code))
                done.error = OutputError(
                    UserMessage(Msg::FileWrite, {job.shown, UserMessage::SystemError(code)}), code);
            wrote += n;
            guard.lock();
            worker.out += n;
            RoomMade(guard);
        }
        if (!job.whole || done.error) {
            if (!job.whole)
                done.error.reset();
            return done; // dropping the file removes it
        }
        try {
            Written w;
            w.size = wrote;
            w.sha256 = std::move(job.sha256);
            w.replacedOlder = file->Commit(job.target.name, job.shown);
            done.written = std::move(w);
        } catch (const Error& e) {
            done.error = AsOutputError(e);
        }
        return done;
    }
    static OutputError AsOutputError(const Error& e)
    {
        try {
            Rethrow(e);
        } catch (const OutputError& o) {
            return o;
        }
    }

    // The hasher's side: the files in order, `index` counted from the first
    // ever added (the worker pops none it has not hashed).
    void HashAll()
    {
        std::uint64_t index = 0, took = 0; // the file, and its bytes hashed
        std::optional<Digest> hash;
        for (;;) {
            std::unique_lock guard(lock);
            const auto job = [&]() -> Job& { return jobs[static_cast<std::size_t>(index - popped)]; };
            Sleep(hasher, guard,
                  [&] { return index < popped + jobs.size() && (job().given > took || job().ended); });
            if (stop)
                return;
            Job& j = job();
            if (!hash)
                hash.emplace(Digest::Kind::Sha256);
            if (j.given > took) {
                const std::size_t at = static_cast<std::size_t>(hasher.out % kRing);
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(j.given - took, kRing - at));
                guard.unlock();
                hash->Add(ring.get() + at, n);
                guard.lock();
                took += n;
                hasher.out += n;
                RoomMade(guard);
                continue;
            }
            const bool whole = j.whole;
            guard.unlock();
            std::string hex = whole ? hash->FinishHex() : std::string();
            hash.reset();
            guard.lock();
            j.sha256 = std::move(hex);
            j.hashed = true;
            --hasher.files;
            const bool front = index == popped;
            ++index;
            took = 0;
            if (front && hashWanted && worker.waiting) {
                worker.waiting = false;
                guard.unlock();
                worker.wake.notify_one();
            }
        }
    }

    platform::SafeTree& tree;
    std::unique_ptr<char[]> ring;
    std::mutex lock;
    Reader worker, hasher;
    std::condition_variable room; // the caller waits for room or results
    enum class Waiting { No, Room, Results };
    Waiting callerWaiting = Waiting::No;
    bool stop = false;
    bool hashWanted = false;       // the worker waits for its file's hash
    std::deque<Job> jobs;          // from the one being written to the one being given
    std::deque<Finished> finished; // not yet collected
    std::uint64_t popped = 0;      // jobs ever taken off the front
    std::size_t ended = 0;         // jobs ended, not yet finished
    std::uint64_t in = 0;          // ring bytes ever put
};

OutputTree::Queue::Queue(OutputTree& tree) : impl_(std::make_unique<Impl>(tree.impl_->tree)) {}

OutputTree::Queue::~Queue() = default;

ByteSink& OutputTree::Queue::Add(const OutputTarget& target)
{
    Impl& q = *impl_;
    Impl::Job job;
    job.shown = q.tree.FolderPath(target.folders, target.folders.size()) + target.name;
    job.target = target;
    std::unique_lock guard(q.lock);
    q.jobs.push_back(std::move(job));
    ++q.worker.files;
    ++q.hasher.files;
    return q;
}

void OutputTree::Queue::End(bool whole)
{
    Impl& q = *impl_;
    std::unique_lock guard(q.lock);
    Impl::Job& job = q.jobs.back();
    job.whole = whole;
    job.ended = true;
    ++q.ended;
    q.Wake(guard, false);
}

void OutputTree::Queue::Collect(bool all, const std::function<void(Finished&)>& take)
{
    Impl& q = *impl_;
    std::unique_lock guard(q.lock);
    for (;;) {
        if (q.finished.empty()) {
            if (!all || q.ended == 0)
                return;
            q.callerWaiting = Impl::Waiting::Results;
            q.Wake(guard, true);
            q.room.wait(guard, [&] { return !q.finished.empty() || q.ended == 0; });
            q.callerWaiting = Impl::Waiting::No;
            continue;
        }
        Finished f = std::move(q.finished.front());
        q.finished.pop_front();
        guard.unlock();
        take(f);
        guard.lock();
    }
}

} // namespace quarnel
