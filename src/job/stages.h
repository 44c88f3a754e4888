#pragma once
// The steps a job runs after the extraction (such as recovering the chats
// from the databases just written). To add one: write a function of the
// StageFunction form in its own folder and list it in AfterExtraction()
// (stages.cpp); give it a JobRequest option when users choose it.

#include "archive/detect.h"
#include "archive/extract.h"
#include "job/job.h"

#include <vector>

namespace quarnel {

// What a later stage gets: the request, what the extraction wrote, and the
// job's side. A stage appends what it writes to `written`.
struct StageContext {
    const JobRequest& request;
    BackupKind kind;
    const Extraction& extraction;
    std::vector<WrittenFile>& written;
    StageReporter& reporter;
    std::size_t& skipped; // what a stage refused to write, counted as extraction counts items
};

struct AfterExtractionStage {
    const char* name;                         // for tests and messages
    bool (*wanted)(const JobRequest& request); // whether this job runs it
    Result<Done> (*run)(StageContext& context);
};

// In the order they run.
const std::vector<AfterExtractionStage>& AfterExtraction();

// The stage "recover chats" on `folder` (a job's output folder, or its
// "微信备份" or "QQ备份"), with the request's chats options. What the stage
// finds or misses it says in its own lines: it fails only when stopped, so
// the extraction before it stands whatever happens. The index pages it
// writes are appended to `written`; an account's export refused because a
// link stands where it goes counts in `skipped`.
Result<Done> RecoverChatsIn(const std::string& folder, const JobRequest& request,
                            std::vector<WrittenFile>& written, std::size_t& skipped, StageReporter& reporter);

} // namespace quarnel
