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
    TBackupKind kind;
    const Extraction& extraction;
    std::vector<WrittenFile>& written;
    StageReporter& reporter;
};

struct AfterExtractionStage {
    const char* name;                         // for tests and messages
    bool (*wanted)(const JobRequest& request); // whether this job runs it
    Result<Done> (*run)(StageContext& context);
};

// In the order they run.
const std::vector<AfterExtractionStage>& AfterExtraction();

} // namespace quarnel
