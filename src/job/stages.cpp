#include "job/stages.h"

#include "chats/stage.h"

#include <algorithm>

namespace quarnel {
namespace {

Result<Done> RecoverChatsAfterExtraction(StageContext& c)
{
    return RecoverChatsIn(c.extraction.root, c.request, c.written, c.skipped, c.reporter);
}

} // namespace

Result<Done> RecoverChatsIn(const std::string& folder, const JobRequest& request,
                            std::vector<WrittenFile>& written, std::size_t& skipped, StageReporter& reporter)
{
    // The stage speaks the job's language.
    chats::ChatsOptions options = request.chats;
    options.language = request.language;
    Result<chats::ChatsSummary> summary = chats::RecoverChats(chats::ChatsRequest::For(folder, options), reporter);
    if (!summary) {
        if (summary.failure().kind == Failure::Kind::Stopped)
            return summary.failure();
        reporter.Log(summary.failure().message);
        return Done{};
    }
    skipped += summary->refused.size();
    // The stage says what it wrote with size and hash. The window opens the
    // first page listed: the overview when it reaches more than one account,
    // else that account's own index.
    const auto listed = [&](const std::string& path) {
        const auto it = std::find_if(summary->files.begin(), summary->files.end(),
                                     [&](const WrittenFile& f) { return f.path == path; });
        if (it != summary->files.end())
            written.push_back(*it);
    };
    if (summary->overviewAccounts > 1)
        listed(summary->overview);
    for (const std::string& page : summary->indexPages)
        listed(page);
    return Done{};
}

const std::vector<AfterExtractionStage>& AfterExtraction()
{
    static const std::vector<AfterExtractionStage> stages = {
        // Later stages are listed here, in the order they run.
        {"recover chats", [](const JobRequest& r) { return r.chats.enabled; }, &RecoverChatsAfterExtraction},
    };
    return stages;
}

} // namespace quarnel
