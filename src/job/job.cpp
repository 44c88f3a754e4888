#include "job/job.h"

#include "archive/stream_extract.h"
#include "base/names.h"
#include "job/checks.h"
#include "job/java_converter.h"
#include "job/header_cut.h"
#include "job/manifest.h"
#include "job/stages.h"
#include "job/temporaries.h"
#include "platform/files.h"
#include "platform/safe_tree.h"
#include "report/messages.h"
#include "stream/backup_stream.h"
#include "stream/crypto.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarnel {

int ExitCode(const JobResult& result)
{
    switch (result.status) {
    case JobResult::Status::Done:
        return exit_status::kDone;
    case JobResult::Status::DoneWithSkips:
        return exit_status::kSkipped;
    case JobResult::Status::ChatsNotRecovered:
        return exit_status::kChatsNotRecovered;
    case JobResult::Status::Stopped:
        return exit_status::kStopped;
    case JobResult::Status::Failed:
        break;
    }
    switch (result.failureKind) {
    case Failure::Kind::Unreadable:
        return exit_status::kUnreadable;
    case Failure::Kind::Unsupported:
        return exit_status::kUnsupported;
    case Failure::Kind::Stopped:
        return exit_status::kStopped;
    case Failure::Kind::Failed:
        break;
    }
    return exit_status::kFailed;
}

namespace {

// The temporary names beside a Xiaomi backup; users and their scripts know them.
constexpr char kCutName[] = "tmp_.tmp";
constexpr char kTarSuffix[] = ".tar";
// Left free on a disk, so the job never fills it to the last byte.
constexpr std::uint64_t kReserve = std::uint64_t{16} << 20;
// How deep below an output root a killed run's partial files are looked for.
constexpr int kPartialDepth = 32;
// Events delivered at one wake of a waiting thread, at most this long after the first.
constexpr std::size_t kEventBatch = 256;
constexpr auto kEventGather = std::chrono::milliseconds(10);

// The tar inside a backup stream, for the walk; the stream's failure (a cut
// or damaged backup, a stop) ends the walk as it stands. Wrong padding on a
// cipher block's edge ends the data there instead: a tar that had not ended
// is then read as cut short by the walk, one that had is damaged.
class BackupStreamSource final : public ByteSource {
public:
    explicit BackupStreamSource(stream::BackupStream& s) : stream_(s) {}
    std::size_t Read(void* data, std::size_t size) override
    {
        Result<std::size_t> n = stream_.Read(data, size);
        if (n)
            return *n;
        if (stream_.LastProblem() == stream::Problem::BadPadding) {
            damage_ = n.failure();
            return 0;
        }
        throw StreamFailure{n.failure(), stream_.LastProblem() == stream::Problem::Truncated};
    }
    // After a walk that reached the tar's end: the wrong padding after it,
    // if any. The rest of the stream is read for it (the walk need not).
    // The tar bytes still to come, at the ratio of tar to backup seen so
    // far: never below one, as a stream's deflate and padding only add
    // bytes, and the read ahead holds more of the backup than the tar shows.
    std::uint64_t TarBytesLeft() const
    {
        const std::uint64_t read = stream_.BackupBytesRead(), size = stream_.BackupSize();
        if (read == 0 || read >= size)
            return 0;
        const double ratio =
            std::max(1.0, static_cast<double>(stream_.TarBytes()) / static_cast<double>(read));
        return static_cast<std::uint64_t>(static_cast<double>(size - read) * ratio);
    }
    std::optional<Failure> DamageAfterTheEnd()
    {
        std::vector<char> rest(1 << 16);
        while (!damage_) {
            Result<std::size_t> n = stream_.Read(rest.data(), rest.size());
            if (!n) {
                if (stream_.LastProblem() == stream::Problem::BadPadding)
                    damage_ = n.failure();
                break;
            }
            if (*n == 0)
                break;
        }
        return damage_;
    }

private:
    stream::BackupStream& stream_;
    std::optional<Failure> damage_;
};

// The extraction on every road: checks, locks, the password, the
// conversion and the one walk, each returning what it made or one failure.
class ExtractionRoad {
public:
    explicit ExtractionRoad(StageContext& context)
        : context_(context), request_(context.request), reporter_(context.reporter),
          ask_(context.askPassword), password_(context.request.password), output_(context.output),
          temps_(&context.temporaries)
    {}

    Result<Done> Body()
    {
        if (!request_.chatsFolder.empty())
            return ChatsAlone();
        if (!platform::DirectoryExists(output_))
            return Failure::Failed(UserMessage(Msg::OutputFolderMissing));
        Result<stream::Sniffed> sniffed = CheckBackup(request_);
        if (!sniffed)
            return sniffed.failure();
        const bool xiaomi = request_.brand == Brand::Xiaomi;
        // The Java road writes its temporary files beside the backup; the
        // streaming road writes nothing there (the folder may be read-only).
        const bool javaRoad = xiaomi && request_.converter == Converter::Java;
        if (javaRoad) {
            if (Result<Done> ok = RefuseTemporaryNames(); !ok)
                return ok;
            // Only the road that runs Java asks for it.
            const JavaCheck java = CheckJavaRuntime(request_.language);
            if (!java.present)
                return Failure::Failed(java.line);
            const std::string beside = platform::FolderPart(request_.backupPath);
            if (Result<Done> ok = Lock(beside); !ok)
                return ok;
            // A killed run's converter output: ours to remove under the lock.
            platform::RemoveStalePartials(beside.empty() ? "." : beside, kExtractorPartialPrefix, 0);
        }
        if (!request_.listOnly) {
            if (Result<Done> ok = Lock(output_); !ok)
                return ok;
            // Partial files of a run that was killed: ours to remove now that
            // no live job can hold them.
            for (const char* leaf : {names::kWeChatFolder, names::kQQFolder})
                platform::RemoveStalePartials(output_ + leaf, platform::kPartialPrefix, kPartialDepth);
        }
        if (xiaomi && sniffed->Encrypted()) {
            if (Result<Done> ok = TakePassword(**sniffed->header); !ok)
                return ok;
        }
        if (reporter_.StopRequested())
            return Failure::Stopped();

        if (!xiaomi)
            return TarRoad();
        if (!javaRoad)
            return StreamRoad();
        return JavaRoad();
    }

    // An encrypted backup's password, tried on its master key before any
    // work, so a wrong one is said at once on either converter: the one
    // the request brought, then the front end's answers until one fits or
    // the user gives up.
    Result<Done> TakePassword(const stream::BackupHeader& header)
    {
        bool wrong = false;
        for (;;) {
            if (!password_) {
                Result<std::optional<std::string>> answer =
                    ask_(PasswordQuestion{platform::FileNamePart(request_.backupPath), wrong});
                if (!answer)
                    return answer.failure();
                if (!*answer)
                    return Failure::Failed(UserMessage(
                        wrong ? Msg::StreamWrongPassword : Msg::StreamNeedsPassword, {request_.backupPath}));
                password_ = std::move(*answer);
            }
            if (stream::UnlockMasterKey(header.encryption, header.version, *password_))
                return Done{};
            wrong = true;
            password_.reset();
        }
    }

    // The stage "recover chats" on the output of an earlier job.
    Result<Done> ChatsAlone()
    {
        const std::string& folder = request_.chatsFolder;
        if (!platform::DirectoryExists(folder))
            return Failure::Unreadable(UserMessage(Msg::ChatsFolderMissing, {folder}));
        if (Result<Done> ok = Lock(folder); !ok)
            return ok;
        context_.extracted = folder;
        return Done{};
    }

    Result<Done> RefuseTemporaryNames()
    {
        const std::string cut = platform::FolderPart(request_.backupPath) + kCutName;
        for (const std::string& temp : {cut, cut + kTarSuffix}) {
            if (IsTemporaryFile(request_.backupPath, temp))
                return Failure::Unsupported(UserMessage(Msg::BackupIsTemporary,
                                                        {platform::FileNamePart(request_.backupPath)}));
        }
        return Done{};
    }

    Result<Done> Lock(const std::string& folder)
    {
        const std::string shown = folder.empty() ? std::string(".") : folder;
        platform::FolderLock lock = platform::FolderLock::TryLock(folder);
        switch (lock.state()) {
        case platform::FolderLock::State::Held:
            temps_->Hold(std::move(lock));
            return Done{};
        case platform::FolderLock::State::Busy:
            return Failure::Failed(UserMessage(Msg::FolderBusy, {shown}));
        case platform::FolderLock::State::Failed:
            break;
        }
        // The lock is the job's first file in the folder: a folder that
        // refuses it refuses everything the job would write there.
        const platform::ErrorKind why = platform::ClassifyError(lock.error());
        if (why == platform::ErrorKind::AccessDenied || why == platform::ErrorKind::ReadOnly)
            return Failure::Failed(UserMessage(Msg::FolderNotWritable,
                                               {shown, UserMessage::SystemError(lock.error())}));
        return Failure::Failed(UserMessage(Msg::FolderLockFailed,
                                           {shown, UserMessage::SystemError(lock.error())}));
    }

    // The tar the Java road's first two steps make, owned by the job.
    struct ConvertedFile {
        std::string path;
        bool cutShort = false; // the backup ended early: the tar goes as far as it did
    };

    // The Xiaomi road's first two steps.
    Result<ConvertedFile> CutAndConvert()
    {
        const std::string folder = platform::FolderPart(request_.backupPath);
        const std::string cut = folder + kCutName;
        const std::string tar = cut + kTarSuffix;
        const auto size = static_cast<std::uint64_t>(std::max(platform::FileSize(request_.backupPath), 0LL));
        // The cut copy and the tar made from it stand side by side until the
        // conversion ends, and the tar holds at least what the stream inflated
        // into it held. What the output needs is checked item by item as the
        // tar is read; an output folder on the same disk shares what is left,
        // so the message names it too.
        const std::string here = folder.empty() ? "." : folder;
        if (Result<Done> ok = CheckFreeSpace({{here, size}, {here, size + kReserve}, {output_, 0}}); !ok)
            return ok.failure();

        temps_->Own(cut);
        if (Result<Done> ok = CutBackupHeader(request_.backupPath, cut, reporter_); !ok)
            return ok.failure();
        if (reporter_.StopRequested())
            return Failure::Stopped();

        reporter_.Log(UserMessage(Msg::ConvertStart));
        ConvertOptions options;
        const long long free = platform::FreeSpace(folder.empty() ? "." : folder);
        // The tar may take what is free, less a reserve; a crafted backup that
        // would inflate beyond it stops instead of filling the disk.
        options.limit = free > static_cast<long long>(kReserve) ? static_cast<std::uint64_t>(free) - kReserve
                                                                : 1;
        options.progressFile = folder + platform::kPartialPrefix + "progress";
        options.password = password_;
        options.backupName = request_.backupPath;
        temps_->Own(tar);
        temps_->Own(options.progressFile);
        Result<ConvertedTar> converted = ConvertBackup(cut, tar, options, reporter_);
        // What a killed converter left beside the tar (a decrypted one
        // perhaps) goes at once, however the conversion ended.
        platform::RemoveStalePartials(here, kExtractorPartialPrefix, 0);
        temps_->Remove(options.progressFile);
        // The cut copy is as large as the backup and of no use afterwards.
        temps_->Remove(cut);
        if (!converted)
            return converted.failure();
        if (platform::KindOf(tar) != platform::FileKind::Regular)
            return Failure::Failed(UserMessage(Msg::TemporaryVanished, {tar}));
        return ConvertedFile{tar, converted->cutShort};
    }

    Result<Done> CheckKind(BackupKind kind)
    {
        const std::string name = platform::FileNamePart(request_.backupPath);
        const bool xiaomi = request_.brand == Brand::Xiaomi;
        switch (kind) {
        case BackupKind::WeChat:
        case BackupKind::QQ:
            if (!xiaomi)
                return Failure::Unsupported(UserMessage(Msg::KindAndroidLayoutOnOppo, {name}));
            return Done{};
        case BackupKind::WeChatOppo:
        case BackupKind::QQOppo:
            if (xiaomi)
                return Failure::Unsupported(UserMessage(Msg::KindOppoLayoutOnXiaomi));
            return Done{};
        case BackupKind::Unknown:
            break;
        }
        return Failure::Unsupported(UserMessage(Msg::KindUnknown, {name}));
    }

    // The streaming Xiaomi road: the backup is read once; its stream is
    // decrypted and inflated as the tar is read, item by item, and only the
    // wanted items are written. No temporary file, no Java.
    Result<Done> StreamRoad()
    {
        reporter_.Log(UserMessage(Msg::CutStart));
        stream::StreamOptions options;
        options.password = password_;
        Result<std::unique_ptr<stream::BackupStream>> opened =
            stream::BackupStream::Open(request_.backupPath, options, reporter_);
        if (!opened)
            return opened.failure();
        reporter_.Log(UserMessage(Msg::ConvertStart));
        BackupStreamSource source(**opened);
        ExtractOptions walk = WalkOptions();
        walk.tarBytesLeft = [&source] { return source.TarBytesLeft(); };
        Result<StreamExtraction> got = ExtractFromStream(source, output_, XiaomiKinds, reporter_, walk);
        // A kind refused ended the walk early; any other success read the tar to its end.
        if (got && (got->kind == BackupKind::Unknown || XiaomiKinds(got->kind))) {
            if (std::optional<Failure> damage = source.DamageAfterTheEnd())
                return DamagedAfterKeeping(*damage, got->extraction, WalkOptions());
        }
        return AfterWalk(std::move(got));
    }

    // The OPPO road: the user's tar read once, in order, as the streaming
    // road reads its tar; memory stays flat whatever the number of items.
    Result<Done> TarRoad()
    {
        const auto oppoKinds = [](BackupKind k) {
            return k == BackupKind::WeChatOppo || k == BackupKind::QQOppo;
        };
        return AfterWalk(ExtractFromTarFile(request_.backupPath, output_, oppoKinds, reporter_,
                                            WalkOptions()));
    }

    // The Java road: the converter's tar read once, as the OPPO road reads
    // the user's, then removed before any later stage needs the disk.
    Result<Done> JavaRoad()
    {
        Result<ConvertedFile> tar = CutAndConvert();
        if (!tar)
            return tar.failure();
        // A tar cut short is read as the streaming road reads a cut stream:
        // its complete files kept, its end the incomplete-backup line.
        Result<StreamExtraction> got =
            ExtractFromTarFile(tar->path, output_, XiaomiKinds, reporter_, WalkOptions(), tar->cutShort);
        temps_->Remove(tar->path);
        // A tar the conversion made is ours: its fault is no unreadable backup.
        if (!got && got.failure().kind == Failure::Kind::Unreadable)
            return Failure::Failed(got.failure().message);
        return AfterWalk(std::move(got));
    }

    static bool XiaomiKinds(BackupKind k) { return k == BackupKind::WeChat || k == BackupKind::QQ; }

    ExtractOptions WalkOptions() const
    {
        // Each file written is the job's at once, so an end that cuts the
        // walk short still lists it in the manifest.
        return {request_.listOnly ? ExtractOptions::Mode::List : ExtractOptions::Mode::Write,
                FreeSpaceOf,
                [&written = context_.written](const WrittenFile& f) { written.push_back(f); },
                {}};
    }

    // A walk's end on either road: the kind it found, what it wrote.
    Result<Done> AfterWalk(Result<StreamExtraction> got)
    {
        if (!got)
            return got.failure();
        if (Result<Done> ok = CheckKind(got->kind); !ok)
            return ok;
        if (request_.listOnly) {
            // The walk said what the backup holds as soon as it knew.
            if (got->extraction.files.empty())
                reporter_.Log(UserMessage(Msg::ListNothing));
            return Done{};
        }
        return Finish(got->kind, got->extraction);
    }

    // What a written extraction leaves on every road, for the steps after it.
    Result<Done> Finish(BackupKind kind, const Extraction& extracted)
    {
        context_.kind = kind;
        context_.extracted = extracted.root;
        // context_.written was filled file by file as the walk wrote (WalkOptions).
        context_.skipped = extracted.skipped;
        reporter_.Log(" ");
        reporter_.Log(UserMessage(Msg::ExtractedIn, {extracted.root}));
        return Done{};
    }

private:
    StageContext& context_;
    const JobRequest& request_;
    StageReporter& reporter_;
    const PasswordAsker& ask_;
    std::optional<std::string> password_;
    const std::string& output_;
    Temporaries* temps_;
};

class ExtractionStage final : public JobStage {
public:
    Result<Done> Run(StageContext& context) override { return ExtractionRoad(context).Body(); }
};

} // namespace

std::unique_ptr<JobStage> MakeExtractionStage()
{
    return std::make_unique<ExtractionStage>();
}

namespace {

std::string OutputFolderOf(const JobRequest& request)
{
    return platform::WithTrailingSeparator(request.outputFolder.empty() ? platform::ProgramFolder()
                                                                        : request.outputFolder);
}

// One job's body on its own thread: its steps in order, each returning what
// it made or one failure, which this one place turns into the closing lines.
JobResult RunStages(const JobRequest& request, StageReporter& reporter, PasswordAsker ask,
                    const StageList& stages)
{
    std::optional<Temporaries> temps{std::in_place};
    StageContext c{request, reporter, std::move(ask), *temps, OutputFolderOf(request)};
    Result<Done> body = Done{};
    try {
        for (const std::unique_ptr<JobStage>& stage : stages) {
            if (reporter.StopRequested()) {
                body = Failure::Stopped();
                break;
            }
            body = stage->Run(c);
            if (!body)
                break;
        }
    } catch (const std::exception& e) {
        // A fault of ours, not the user's: still a clear last line.
        body = Failure::Failed(UserMessage(Msg::ExtractFailed, {e.what()}));
    }
    // Every end that wrote files says what it wrote, a stop or a failure
    // too, while the folder's lock is still held. A job on an earlier job's
    // output leaves that job's manifest as it was.
    if (!c.written.empty() && request.chatsFolder.empty()) {
        Result<WrittenFile> manifest = WriteManifest(c.output, c.written, request.language);
        if (!manifest && body)
            body = manifest.failure();
        else if (!manifest)
            reporter.Log(manifest.failure().message);
    }
    // The temporary files go before the last line, so "done" means done.
    temps.reset();

    JobResult result;
    result.written = std::move(c.written);
    result.skipped = c.skipped;
    if (!body) {
        const Failure& f = body.failure();
        if (f.kind == Failure::Kind::Stopped) {
            result.status = JobResult::Status::Stopped;
            result.reason = Text(request.language, Msg::Stopped);
        } else {
            result.status = JobResult::Status::Failed;
            result.failureKind = f.kind;
            result.reason = f.message.In(request.language);
        }
        reporter.Log(result.reason);
        return result;
    }
    if (!c.chatsNotRecovered.empty()) {
        // One line for all of them, so the end shows it beside the last line.
        UserMessage why = c.chatsNotRecovered.front();
        for (std::size_t i = 1; i < c.chatsNotRecovered.size(); ++i)
            why = UserMessage(Msg::ReasonListJoin, {why, c.chatsNotRecovered[i]});
        reporter.Log(UserMessage(Msg::ChatsNotRecovered, {why}));
        result.chatsNotRecovered = true;
    }
    if (result.skipped > 0) {
        result.status = JobResult::Status::DoneWithSkips;
        reporter.Log(UserMessage(Msg::DoneWithSkips, {std::to_string(result.skipped)}));
    } else if (!c.chatsNotRecovered.empty()) {
        result.status = JobResult::Status::ChatsNotRecovered;
    } else {
        result.status = JobResult::Status::Done;
        reporter.Log(UserMessage(Msg::Done));
    }
    return result;
}

} // namespace

// ------------------------------------------------------------ the Job object

struct Job::State {
    State(JobRequest r, StageMaker m) : request(std::move(r)), makeStages(std::move(m)) {}

    const JobRequest request;
    const StageMaker makeStages;
    std::atomic<bool> stop{false};

    std::mutex lock;
    std::condition_variable queued;
    std::deque<std::function<void(JobObserver&)>> events;
    std::function<void()> wake;
    bool wakePending = false;

    // The password question in flight; the answer, once given.
    bool asking = false;
    std::optional<std::optional<std::string>> answer;
    std::condition_variable answered;

    JobObserver* observer = nullptr; // front end's thread only
    bool started = false;
    bool ended = false; // OnEnded delivered
    JobResult result;
    std::thread thread;

    void Post(std::function<void(JobObserver&)> event)
    {
        std::function<void()> toWake;
        bool notify = false;
        {
            std::lock_guard guard(lock);
            events.push_back(std::move(event));
            if (!wakePending) {
                wakePending = true;
                toWake = wake;
            }
            // A waiter sleeps while nothing is queued, then while a batch
            // gathers (WaitForEvents): only those two moments need a wake.
            notify = events.size() == 1 || events.size() == kEventBatch;
        }
        if (notify)
            queued.notify_all();
        if (toWake)
            toWake();
    }
};

namespace {

// The job's side of each stage: lines and progress become events.
class EventReporter final : public StageReporter {
public:
    explicit EventReporter(Job::State& state) : state_(state) {}

    void Log(const UserMessage& line) override
    {
        state_.Post([line = line.In(state_.request.language)](JobObserver& o) { o.OnLog(line); });
    }

    void Progress(const UserMessage& step, std::uint64_t done, std::uint64_t total) override
    {
        // About ten a second, but every change of step and every end.
        const auto now = std::chrono::steady_clock::now();
        std::string worded = step.In(state_.request.language);
        const bool newStep = worded != lastStep_;
        if (!newStep && done != total && now - lastSent_ < std::chrono::milliseconds(100))
            return;
        lastStep_ = std::move(worded);
        lastSent_ = now;
        JobProgress p{lastStep_, done, total};
        state_.Post([p](JobObserver& o) { o.OnProgress(p); });
    }

    bool StopRequested() const override { return state_.stop.load(); }

private:
    Job::State& state_;
    std::string lastStep_;
    std::chrono::steady_clock::time_point lastSent_{};
};

// The job's thread: posts the question and waits for its answer, polling
// the stop request meanwhile.
Result<std::optional<std::string>> AskPassword(Job::State& s, const PasswordQuestion& question)
{
    {
        std::lock_guard guard(s.lock);
        s.asking = true;
        s.answer.reset();
    }
    s.Post([&s, question](JobObserver& o) {
        if (!o.OnPasswordNeeded(question)) {
            std::lock_guard guard(s.lock);
            s.answer.emplace();
            s.answered.notify_all();
        }
    });
    std::unique_lock guard(s.lock);
    while (!s.answer) {
        if (s.stop.load()) {
            s.asking = false;
            return Failure::Stopped();
        }
        s.answered.wait_for(guard, std::chrono::milliseconds(100));
    }
    s.asking = false;
    std::optional<std::string> given = std::move(*s.answer);
    s.answer.reset();
    return given;
}

} // namespace

Job::Job(JobRequest request) : Job(std::move(request), StagesFor) {}

Job::Job(JobRequest request, StageMaker stages)
    : state_(std::make_shared<State>(std::move(request), std::move(stages)))
{}

void Job::AnswerPassword(std::optional<std::string> password)
{
    State& s = *state_;
    std::lock_guard guard(s.lock);
    if (!s.asking || s.answer)
        return;
    s.answer.emplace(std::move(password));
    s.answered.notify_all();
}

Job::~Job()
{
    RequestStop();
    if (state_->thread.joinable())
        state_->thread.join();
}

void Job::Start(JobObserver& observer, std::function<void()> wake)
{
    State& s = *state_;
    if (s.started)
        return;
    s.observer = &observer;
    {
        std::lock_guard guard(s.lock);
        s.wake = std::move(wake);
    }
    s.thread = std::thread([&s] {
        s.Post([](JobObserver& o) { o.OnInputsLocked(true); });
        EventReporter reporter(s);
        JobResult result = RunStages(
            s.request, reporter, [&s](const PasswordQuestion& q) { return AskPassword(s, q); },
            s.makeStages(s.request));
        s.Post([](JobObserver& o) { o.OnInputsLocked(false); });
        // The last event: the front end keeps the result and hears of the end.
        s.Post([&s, result = std::move(result)](JobObserver& o) {
            s.result = result;
            s.ended = true;
            o.OnEnded(s.result);
        });
    });
    s.started = true;
}

void Job::RequestStop()
{
    state_->stop.store(true);
}

void Job::DeliverEvents()
{
    State& s = *state_;
    // One event at a time, so an observer that itself waits or delivers
    // (a modal box, a nested loop) keeps the order.
    for (;;) {
        std::function<void(JobObserver&)> event;
        {
            std::lock_guard guard(s.lock);
            if (s.events.empty()) {
                s.wakePending = false;
                return;
            }
            event = std::move(s.events.front());
            s.events.pop_front();
        }
        if (s.observer)
            event(*s.observer);
    }
}

bool Job::WaitForEvents(std::chrono::milliseconds timeout)
{
    State& s = *state_;
    std::unique_lock guard(s.lock);
    if (!s.queued.wait_for(guard, timeout, [&] { return !s.events.empty(); }))
        return false;
    // A line comes for every file written: gathering a moment lets one wake
    // of this thread deliver many, instead of a switch of threads a file.
    s.queued.wait_for(guard, kEventGather, [&] { return s.events.size() >= kEventBatch; });
    return true;
}

const JobResult& Job::Wait()
{
    State& s = *state_;
    if (!s.started)
        return s.result;
    while (!s.ended) {
        WaitForEvents(std::chrono::milliseconds(100));
        DeliverEvents();
    }
    if (s.thread.joinable())
        s.thread.join();
    return s.result;
}

bool Job::Ended() const
{
    return state_->ended;
}

const JobRequest& Job::Request() const
{
    return state_->request;
}

} // namespace quarnel
