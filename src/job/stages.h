#pragma once
// The steps of a job, each behind one small interface, so that a test can
// drive whole jobs with steps of its own. The job runs them in order, hears
// a stop between them, and turns what they found into its closing lines, in
// the request's language. A step says what happened (its failure with its
// facts, the files it wrote) and leaves the wording of the end to the job.
// To add a step after the extraction: write a JobStage in its own folder and
// add it in StagesFor() (stages.cpp); give it a JobRequest option when users
// choose it.

#include "archive/detect.h"
#include "job/job.h"
#include "job/temporaries.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// Asks the front end for the backup's password and waits for the answer:
// the password, nothing when the user declined, or Stopped.
using PasswordAsker = std::function<Result<std::optional<std::string>>(const PasswordQuestion&)>;

// What the steps of one job share: its request and side, and what they
// found and wrote so far, which the job's end reads.
struct StageContext {
    const JobRequest& request;
    StageReporter& reporter;
    PasswordAsker askPassword;
    // Files removed and locks released at the job's end, however it ends.
    Temporaries& temporaries;
    std::string output; // the output folder, ending in a separator

    BackupKind kind = BackupKind::Unknown;
    std::string extracted{};            // the folder the extraction wrote into; empty when none
    std::vector<WrittenFile> written{}; // every file written, in order
    std::size_t skipped = 0;            // items (or exports) refused
    // Why the chats of an account or app were not recovered, one worded
    // reason each; a backup with no chat database leaves it empty.
    std::vector<std::string> chatsNotRecovered{};
};

class JobStage {
public:
    virtual ~JobStage() = default;
    // Runs the step; a failure ends the job with its message.
    virtual Result<Done> Run(StageContext& context) = 0;
};

// The steps of one request, in the order they run (job.h's StageMaker makes them).
using StageList = std::vector<std::unique_ptr<JobStage>>;

// The real steps: the extraction (for a job on an earlier job's output:
// taking that folder), then those the request wants after it.
StageList StagesFor(const JobRequest& request);

// The extraction on every road (job.cpp): checks, locks, the password, the
// conversion and the walk; fills `kind`, `extracted`, `written` and
// `skipped`.
std::unique_ptr<JobStage> MakeExtractionStage();

// The step "recover chats" on `context.extracted`, with the request's chats
// options, in the request's language. What it finds or misses it says in
// its own lines and in `chatsNotRecovered`: it fails only when stopped, so
// the extraction before it stands whatever happens. The index pages it
// writes are added to `written`; an export refused because a link stands
// where it goes counts in `skipped`.
std::unique_ptr<JobStage> MakeChatsStage();

} // namespace quarnel
