#include "stream/backup_stream.h"

#include "platform/input_file.h"
#include "platform/processors.h"
#include "stream/crypto.h"
#include "stream/inflater.h"
#include "stream/sniff.h"
#include "report/messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quarnel::stream {
namespace {

constexpr std::size_t kInputBytes = 1 << 20;
constexpr std::size_t kInputPieces = 4; // read ahead of the decoding, without a thread for it
constexpr std::uint64_t kTarBlock = 512;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// One piece of tar read ahead, and how far into the backup it reaches.
struct Chunk {
    std::vector<std::uint8_t> data;
    std::size_t size = 0;
    std::uint64_t backupOffset = 0;
};

// The backup's bytes read ahead on a thread of their own, in large pieces,
// so that the system's copy out of its cache overlaps with the decoding.
class InputAhead {
public:
    InputAhead(platform::InputFile& file, std::size_t pieceBytes, std::size_t pieces)
        : file_(file), ring_(pieces)
    {
        for (Piece& p : ring_)
            p.data.resize(pieceBytes);
        thread_ = std::thread([this] { Run(); });
    }
    ~InputAhead()
    {
        {
            std::lock_guard g(lock_);
            stop_ = true;
        }
        freed_.notify_all();
        thread_.join();
    }
    InputAhead(const InputAhead&) = delete;
    InputAhead& operator=(const InputAhead&) = delete;

    // The next piece, as InputFile::Read gives it (0 at the end, -1 on a
    // failure); hands back the piece given before.
    std::int64_t Next(const std::uint8_t*& data)
    {
        std::unique_lock g(lock_);
        if (holding_) {
            holding_ = false;
            ++released_;
            if (readerWaiting_ && published_ - released_ <= ring_.size() / 2)
                freed_.notify_one();
        }
        filled_.wait(g, [&] { return published_ > released_; });
        const Piece& p = ring_[released_ % ring_.size()];
        holding_ = true;
        data = p.data.data();
        return p.size;
    }

private:
    struct Piece {
        std::vector<std::uint8_t> data;
        std::int64_t size = 0;
    };

    void Run()
    {
        for (;;) {
            std::unique_lock g(lock_);
            if (!stop_ && published_ - released_ == ring_.size()) {
                // One wake for several pieces, as the decoded read ahead.
                readerWaiting_ = true;
                freed_.wait(g, [&] { return stop_ || published_ - released_ <= ring_.size() / 2; });
                readerWaiting_ = false;
            }
            if (stop_)
                return;
            Piece& p = ring_[published_ % ring_.size()];
            g.unlock();
            p.size = file_.Read(p.data.data(), p.data.size());
            g.lock();
            ++published_;
            filled_.notify_one();
            if (p.size <= 0)
                return; // the end, or a failure the reader reports
        }
    }

    platform::InputFile& file_;
    std::vector<Piece> ring_;
    std::mutex lock_;
    std::condition_variable filled_, freed_;
    std::size_t published_ = 0, released_ = 0; // pieces ever read, ever handed back
    bool holding_ = false;                     // the reader holds ring_[released_]
    bool readerWaiting_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

struct BackupStream::Impl {
    Impl(std::string p, const StreamOptions& o, StageReporter& r)
        : path(std::move(p)), options(o), reporter(r), file(path)
    {}

    std::string path;
    StreamOptions options;
    StageReporter& reporter;
    platform::InputFile file;
    BackupHeader header;
    std::optional<MasterKey> key;
    bool threaded = true;

    // The decoding's own: on the reading thread, or in the reader's calls.
    struct Decoded {
        std::size_t size = 0; // bytes of tar given, before a failure too
        bool last = false;    // the tar ended with them
        std::optional<Failure> failure;
        Problem problem = Problem::None;
    };
    std::unique_ptr<Inflater> inflater;
    std::unique_ptr<CbcDecryptor> decryptor;
    std::unique_ptr<InputAhead> input; // else the file is read in Refill
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> plain;
    const std::uint8_t* in = nullptr; // unconsumed payload bytes
    std::size_t inSize = 0;
    bool fileEnded = false;
    bool paddingWrong = false;
    bool decodedAll = false;
    std::uint64_t tarTotal = 0;

    // Shared between the reading thread and the reader.
    std::mutex lock;
    std::condition_variable filled; // the reader waits for a chunk, or the end
    std::condition_variable freed;  // the reading thread waits for room
    bool producerWaiting = false;
    std::vector<Chunk> ring;
    std::size_t published = 0; // chunks ever filled
    std::size_t released = 0;  // chunks ever handed back
    bool producerDone = false; // no chunk will follow `published`
    bool stop = false;
    // The decoding's failure (without a thread: kept for the next Read).
    std::optional<Failure> producerFailure;
    Problem producerProblem = Problem::None;
    std::atomic<std::uint64_t> bytesRead{0};
    std::thread producer;

    // The reader's own.
    std::size_t current = 0; // index of the chunk being read, once taken
    bool holding = false;
    std::size_t offsetInChunk = 0;
    std::uint64_t tarBytes = 0;
    bool ended = false;
    std::optional<Failure> failure;
    Problem problem = Problem::None;
    std::chrono::steady_clock::time_point lastProgress{};

    void Produce();
    Decoded Decode(std::uint8_t* out, std::size_t room);
    Decoded DecodeSome(std::uint8_t* out, std::size_t room);
    std::optional<Failure> Refill();
    Chunk* WaitForFreeChunk();
    void Publish(bool last);
    void FailProducer(Problem what, Failure f);
    bool StopAsked();
    void ReportProgress(std::uint64_t at);
    Result<std::size_t> ReadInline(void* data, std::size_t size);
    Result<std::size_t> Read(void* data, std::size_t size);
    void StopProducer();
};

BackupStream::BackupStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BackupStream::~BackupStream()
{
    impl_->StopProducer();
}

void BackupStream::Impl::StopProducer()
{
    {
        std::lock_guard g(lock);
        stop = true;
    }
    freed.notify_all();
    filled.notify_all();
    if (producer.joinable())
        producer.join();
}

Result<std::unique_ptr<BackupStream>> BackupStream::Open(const std::string& path, const StreamOptions& options,
                                                         StageReporter& reporter, Problem* problem)
{
    const auto fail = [&](Problem what, Failure f) {
        if (problem)
            *problem = what;
        return f;
    };
    // Nothing is opened before the sniffer has said it is a regular file.
    const Result<Sniffed> sniffed = SniffBackup(path);
    if (!sniffed)
        return fail(Problem::Unreadable, sniffed.failure());
    Result<BackupHeader> header = HeaderOf(*sniffed, path, problem);
    if (!header)
        return header.failure();
    auto impl = std::make_unique<Impl>(path, options, reporter);
    const auto unreadable = [&](const std::string& reason) {
        return Failure::Unreadable(UserMessage(Msg::StreamUnreadable, {path, reason}));
    };
    platform::InputFile& file = impl->file;
    if (!file.IsOpen())
        return fail(Problem::Unreadable, unreadable(file.Error()));
    if (!file.IsRegularFile())
        return fail(Problem::Unreadable, Failure::Unreadable(UserMessage(Msg::StreamNotAFile, {path})));
    impl->header = *header;
    if (impl->header.encrypted) {
        if (!options.password)
            return fail(Problem::NeedsPassword,
                        Failure::Failed(UserMessage(Msg::StreamNeedsPassword, {path})));
        impl->key = UnlockMasterKey(impl->header.encryption, impl->header.version, *options.password);
        if (!impl->key)
            return fail(Problem::WrongPassword,
                        Failure::Failed(UserMessage(Msg::StreamWrongPassword, {path})));
    }
    if (!file.Seek(impl->header.payloadStart))
        return fail(Problem::Unreadable, unreadable(file.Error()));

    Impl& s = *impl;
    if (s.options.progressStep.Empty())
        s.options.progressStep = UserMessage(Msg::StepRead);
    s.bytesRead = s.header.payloadStart;
    if (s.header.compressed)
        s.inflater = MakeInflater();
    if (s.key)
        s.decryptor = std::make_unique<CbcDecryptor>(*s.key);
    s.plain.resize(s.decryptor ? kInputBytes + 32 : 0);
    ReadAhead mode = s.options.readAhead;
    if (mode == ReadAhead::Auto) {
        const int processors = platform::UsableProcessors();
        mode = processors > 2 ? ReadAhead::Thread : processors == 2 ? ReadAhead::Input : ReadAhead::Inline;
    }
    s.threaded = mode == ReadAhead::Thread;
    if (mode == ReadAhead::Input)
        s.input = std::make_unique<InputAhead>(s.file, kInputBytes, kInputPieces);
    else
        s.raw.resize(kInputBytes);
    if (s.threaded) {
        s.options.chunks = std::max<std::size_t>(s.options.chunks, 2);
        s.options.chunkBytes = std::max<std::size_t>(s.options.chunkBytes, 1);
        s.ring.resize(s.options.chunks);
        for (Chunk& c : s.ring)
            c.data.resize(s.options.chunkBytes);
        s.producer = std::thread([&s] { s.Produce(); });
    }
    return std::unique_ptr<BackupStream>(new BackupStream(std::move(impl)));
}

void BackupStream::Impl::FailProducer(Problem what, Failure f)
{
    std::lock_guard g(lock);
    producerProblem = what;
    producerFailure = std::move(f);
    producerDone = true;
}

Chunk* BackupStream::Impl::WaitForFreeChunk()
{
    std::unique_lock g(lock);
    if (!stop && published - released == ring.size()) {
        // Once the ring is full, wait until half of it is free: one wake for
        // several chunks rather than a switch of threads for each.
        producerWaiting = true;
        freed.wait(g, [&] { return stop || published - released <= ring.size() / 2; });
        producerWaiting = false;
    }
    return stop ? nullptr : &ring[published % ring.size()];
}

void BackupStream::Impl::Publish(bool last)
{
    {
        std::lock_guard g(lock);
        ++published;
        producerDone = last;
    }
    filled.notify_one();
}

void BackupStream::Impl::Produce()
{
    for (;;) {
        Chunk* chunk = WaitForFreeChunk();
        if (!chunk)
            break;
        const Decoded d = Decode(chunk->data.data(), chunk->data.size());
        chunk->size = d.size;
        chunk->backupOffset = bytesRead;
        if (d.failure) {
            // What came before the failure still reaches the reader first.
            if (d.size > 0)
                Publish(false);
            FailProducer(d.problem, *d.failure);
            break;
        }
        Publish(d.last);
        if (d.last)
            break;
    }
    filled.notify_all();
}

// Reads (and decrypts) the next input; sets fileEnded at the end.
std::optional<Failure> BackupStream::Impl::Refill()
{
    if (fileEnded)
        return std::nullopt;
    const std::uint8_t* data = raw.data();
    const std::int64_t n = input ? input->Next(data) : file.Read(raw.data(), raw.size());
    if (n < 0)
        return Failure::Unreadable(UserMessage(Msg::StreamUnreadable, {path, file.Error()}));
    bytesRead += static_cast<std::uint64_t>(n);
    if (!decryptor) {
        in = data;
        inSize = static_cast<std::size_t>(n);
        fileEnded = n == 0;
        return std::nullopt;
    }
    if (n > 0) {
        inSize = decryptor->Update(data, static_cast<std::size_t>(n), plain.data());
        in = plain.data();
        return std::nullopt;
    }
    fileEnded = true;
    const std::optional<std::size_t> tail = decryptor->Finish(plain.data());
    paddingWrong = !tail;
    in = plain.data();
    inSize = tail.value_or(0);
    return std::nullopt;
}

BackupStream::Impl::Decoded BackupStream::Impl::Decode(std::uint8_t* out, std::size_t room)
{
    try {
        return DecodeSome(out, room);
    } catch (const std::exception& e) {
        Decoded d;
        d.problem = Problem::Corrupt;
        d.failure = Failure::Failed(UserMessage(Msg::StreamCorrupt, {path, e.what()}));
        return d;
    }
}

// Fills [out, out + room) with tar bytes, up to the tar's end or a failure.
BackupStream::Impl::Decoded BackupStream::Impl::DecodeSome(std::uint8_t* out, std::size_t room)
{
    Decoded d;
    const auto fail = [&](Problem what, Failure f) {
        d.problem = what;
        d.failure = std::move(f);
        return d;
    };
    if (decodedAll) {
        d.last = true;
        return d;
    }
    const std::size_t wanted = room;
    // A backup cut short: what came before the cut still reaches the reader,
    // then the failure, so every file before the cut is kept whole.
    const auto cut = [&] {
        d.size = wanted - room;
        return fail(Problem::Truncated, Failure::Failed(UserMessage(Msg::StreamTruncated, {path})));
    };
    bool last = false;
    while (room > 0 && !last) {
        if (inSize == 0) {
            // At the end of the file it leaves inSize at 0.
            if (std::optional<Failure> unreadable = Refill())
                return fail(Problem::Unreadable, *unreadable);
        }
        if (inflater) {
            const std::size_t roomBefore = room;
            const Inflater::Status st = inflater->Inflate(in, inSize, out, room);
            if (st == Inflater::Status::Corrupt) {
                const UserMessage why(Msg::StreamInflateFailed);
                return fail(Problem::Corrupt, Failure::Failed(UserMessage(Msg::StreamCorrupt, {path, why})));
            }
            // Bytes after the stream's checksum are ignored, as Android's
            // own restore ignores them.
            last = st == Inflater::Status::End;
            // The zlib stream has not ended and nothing more comes: a
            // download cut short, never a short backup.
            if (!last && inSize == 0 && fileEnded && room == roomBefore)
                return cut();
        } else if (inSize == 0) {
            last = fileEnded;
        } else {
            const std::size_t take = std::min(inSize, room);
            std::memcpy(out, in, take);
            in += take;
            inSize -= take;
            out += take;
            room -= take;
        }
    }
    d.size = wanted - room;
    d.last = last;
    tarTotal += d.size;
    decodedAll = last;
    if (last && !inflater) {
        // A stored tar is whole blocks, and an encrypted one ends in valid
        // padding: anything else was cut short or damaged. Wrong padding on
        // a block's edge is either; what came before it is handed out, for
        // the tar's reader to tell whether it had ended.
        if (paddingWrong && (file.Size() - header.payloadStart) % 16 == 0 && tarTotal > 0)
            return fail(Problem::BadPadding,
                        Failure::Failed(UserMessage(Msg::StreamCorrupt,
                                                    {path, UserMessage(Msg::StreamDecryptFailed)})));
        if (paddingWrong || tarTotal == 0 || tarTotal % kTarBlock != 0)
            return cut();
    }
    return d;
}

bool BackupStream::Impl::StopAsked()
{
    if (!reporter.StopRequested())
        return false;
    StopProducer();
    problem = Problem::Stopped;
    failure = Failure::Stopped();
    return true;
}

void BackupStream::Impl::ReportProgress(std::uint64_t at)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress >= kProgressInterval) {
        lastProgress = now;
        reporter.Progress(options.progressStep, at, file.Size());
    }
}

// Without a thread: decoded straight into the caller's buffer. A failure
// after some bytes is kept for the next call, so those bytes come first.
Result<std::size_t> BackupStream::Impl::ReadInline(void* data, std::size_t size)
{
    if (!failure && producerFailure) {
        problem = producerProblem;
        failure = producerFailure;
    }
    if (failure)
        return *failure;
    if (ended || size == 0)
        return 0;
    if (StopAsked())
        return *failure;
    const Decoded d = Decode(static_cast<std::uint8_t*>(data), size);
    ReportProgress(bytesRead);
    if (d.failure) {
        producerProblem = d.problem;
        producerFailure = d.failure;
        if (d.size == 0)
            return ReadInline(data, size);
    } else if (d.last) {
        ended = true;
        reporter.Progress(options.progressStep, file.Size(), file.Size());
    }
    tarBytes += d.size;
    return d.size;
}

Result<std::size_t> BackupStream::Impl::Read(void* data, std::size_t size)
{
    if (!threaded)
        return ReadInline(data, size);
    if (failure)
        return *failure;
    std::size_t done = 0;
    auto* dst = static_cast<std::uint8_t*>(data);
    while (done < size) {
        if (holding) {
            Chunk& c = ring[current % ring.size()];
            const std::size_t take = std::min(size - done, c.size - offsetInChunk);
            std::memcpy(dst + done, c.data.data() + offsetInChunk, take);
            offsetInChunk += take;
            done += take;
            if (offsetInChunk < c.size)
                break;
            bool wake = false;
            {
                std::lock_guard g(lock);
                holding = false;
                ++released;
                ++current;
                wake = producerWaiting && published - released <= ring.size() / 2;
            }
            if (wake)
                freed.notify_one();
            if (done > 0)
                break; // hand out what we have rather than wait
        }
        if (StopAsked())
            return *failure;
        std::unique_lock g(lock);
        filled.wait(g, [&] { return published > current || producerDone; });
        if (published > current) {
            holding = true;
            offsetInChunk = 0;
            const std::uint64_t at = ring[current % ring.size()].backupOffset;
            g.unlock();
            ReportProgress(at);
            continue;
        }
        if (producerFailure) {
            problem = producerProblem;
            failure = *producerFailure;
            return *failure;
        }
        if (!ended) {
            ended = true;
            reporter.Progress(options.progressStep, file.Size(), file.Size());
        }
        break; // the end of the tar
    }
    tarBytes += done;
    return done;
}

Result<std::size_t> BackupStream::Read(void* data, std::size_t size)
{
    return impl_->Read(data, size);
}

const BackupHeader& BackupStream::Header() const
{
    return impl_->header;
}

const std::string& BackupStream::Path() const
{
    return impl_->path;
}

Problem BackupStream::LastProblem() const
{
    return impl_->problem;
}

std::uint64_t BackupStream::TarBytes() const
{
    return impl_->tarBytes;
}

std::uint64_t BackupStream::BackupSize() const
{
    return impl_->file.Size();
}

std::uint64_t BackupStream::BackupBytesRead() const
{
    return impl_->bytesRead;
}

} // namespace quarnel::stream
