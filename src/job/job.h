#pragma once
// One extraction job, owned by its front end (the window or quarnel-cli).
//
// The front end fills a JobRequest, makes a Job from it and starts it with an
// observer. The job runs on a thread of its own, which it joins (never
// detaches); the observer hears of it only on the front end's thread, from
// DeliverEvents() (the window's event loop, woken by `wake`) or Wait(). The
// job reads nothing but its request: a brand or folder changed in the front
// end afterwards does not reach a running job.

#include "chats/options.h"
#include "report/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

enum class Brand { Xiaomi, Oppo };

// How a Xiaomi backup's Android backup stream becomes a tar.
enum class Converter {
    Stream, // read, decrypted and inflated in the program as the tar is extracted
    Java,   // cut into "tmp_.tmp", converted by kxabe.jar into "tmp_.tmp.tar"
};

// Who reads the job's lines: a refusal that asks for another choice names
// the window's control there ("OPPO") and the option (-b oppo) on the
// command line.
enum class FrontEnd { Window, CommandLine };

struct JobRequest {
    std::string backupPath; // the backup file
    Brand brand = Brand::Xiaomi;
    std::string outputFolder; // existing; empty stands for the program's folder
    // The language of every line the job says, the chats' pages included.
    Language language = Language::Chinese;
    FrontEnd frontEnd = FrontEnd::Window;
    // Shows what the backup holds and what would be written; writes nothing.
    bool listOnly = false;
    Converter converter = Converter::Stream;
    // For a backup encrypted with a password (AES-256), when the front end
    // knows it already. None given, or a wrong one: the job asks its
    // observer (OnPasswordNeeded).
    std::optional<std::string> password{};
    // Options of later stages go here, each with a default that keeps the
    // job as it is (a converter choice, a password, the chats' options).

    // The stage "recover chats" after a WeChat or QQ extraction.
    chats::ChatsOptions chats{};
    // Not empty: the job runs that stage alone, on the output of an earlier
    // job (its output folder, or its "微信备份" or "QQ备份"); the backup and
    // the brand are not used.
    std::string chatsFolder{};
};

struct JobResult {
    enum class Status {
        Done,
        DoneWithSkips,     // some items could not be written
        ChatsNotRecovered, // the files are out, the chats of some account are not
        Failed,
        Stopped,
    };
    Status status = Status::Failed;
    Failure::Kind failureKind = Failure::Kind::Failed; // when Failed
    std::string reason;                                // the last line logged, for Failed and Stopped
    std::vector<WrittenFile> written;                  // what the job wrote, in order
    std::size_t skipped = 0;                           // items that could not be written
    // Some account's chats were not recovered; true beside DoneWithSkips too,
    // where the skipped items decide the status.
    bool chatsNotRecovered = false;
};

// The exit statuses quarnel-cli gives; scripts know them by number, so the
// numbers never change.
namespace exit_status {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;            // went wrong while working
inline constexpr int kUsage = 2;             // a wrong command line (the front end's own)
inline constexpr int kUnreadable = 3;        // the backup is missing or cannot be read
inline constexpr int kUnsupported = 4;       // not a backup this program reads
inline constexpr int kSkipped = 5;           // done, but some items could not be written
inline constexpr int kChatsNotRecovered = 6; // the files are out, some chats were not recovered
inline constexpr int kStopped = 130;         // as a shell reports an end by SIGINT
} // namespace exit_status

// The exit status for a job's result.
int ExitCode(const JobResult& result);

struct JobProgress {
    std::string step; // the step's name in the user's language
    std::uint64_t done = 0;
    std::uint64_t total = 0; // 0 when unknown
};

// The job's question when its backup is encrypted.
struct PasswordQuestion {
    std::string backupName;     // the backup's file name, to show
    bool previousWrong = false; // the last answer did not unlock the backup
};

// What a front end hears; every call on the front end's thread, in the order
// the job made them. OnEnded comes exactly once, last.
class JobObserver {
public:
    virtual ~JobObserver() = default;
    virtual void OnLog(const std::string& line) = 0;
    virtual void OnProgress(const JobProgress&) {}
    // The backup needs a password; the job waits for Job::AnswerPassword.
    // True: the front end answers it, now or later; false (an observer that
    // asks nobody): the job goes on as without a password.
    virtual bool OnPasswordNeeded(const PasswordQuestion&) { return false; }
    // The inputs that chose the job are locked while it runs.
    virtual void OnInputsLocked(bool) {}
    virtual void OnEnded(const JobResult&) {}
};

class JobStage;
using StageMaker = std::function<std::vector<std::unique_ptr<JobStage>>(const JobRequest&)>;

class Job {
public:
    explicit Job(JobRequest request);
    // With steps of the caller's making (tests drive whole jobs with fakes).
    Job(JobRequest request, StageMaker stages);
    // Asks the job to stop and waits for it.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Starts the thread; the calling thread becomes the front end's thread.
    // `wake` is called from the job's thread whenever events wait and none
    // were waiting before; it must make DeliverEvents() run soon. Throws
    // std::system_error when no thread can be made. Once only.
    void Start(JobObserver& observer, std::function<void()> wake = {});

    // Any thread: the job ends soon (within a second), removing what it
    // made on the way; older output stays as it was.
    void RequestStop();

    // Front end's thread: the answer to OnPasswordNeeded; nothing when the
    // user declined, and the job ends saying the backup needs a password
    // (or that the last one was wrong). Ignored when nothing was asked.
    void AnswerPassword(std::optional<std::string> password);

    // Front end's thread: hands the waiting events to the observer.
    void DeliverEvents();
    // Front end's thread: waits until events wait or the timeout passes.
    bool WaitForEvents(std::chrono::milliseconds timeout);

    // Front end's thread: waits for the end, delivering events meanwhile,
    // and returns the result (again on later calls).
    const JobResult& Wait();

    // True once OnEnded has been delivered.
    bool Ended() const;

    const JobRequest& Request() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace quarnel
