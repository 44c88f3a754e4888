#include "job/stages.h"

#include "chats/stage.h"
#include "platform/files.h"

#include <algorithm>

namespace quarnel {
namespace {

class ChatsStage final : public JobStage {
public:
    Result<Done> Run(StageContext& c) override
    {
        // Nothing extracted (a listing): nothing to recover.
        if (c.extracted.empty())
            return Done{};
        chats::ChatsOptions options = c.request.chats;
        options.language = c.request.language;
        chats::ChatsRequest request = chats::ChatsRequest::For(c.extracted, options);
        // The chats' archive names the backups it holds.
        request.backupName = platform::FileNamePart(c.request.backupPath);
        Result<chats::ChatsSummary> summary = chats::RecoverChats(request, c.reporter);
        if (!summary) {
            if (summary.failure().kind == Failure::Kind::Stopped)
                return summary.failure();
            const std::string why = summary.failure().message.In(c.request.language);
            c.reporter.Log(why);
            c.chatsNotRecovered.push_back(why);
            return Done{};
        }
        c.skipped += summary->refused.size();
        c.chatsNotRecovered.insert(c.chatsNotRecovered.end(), summary->notRecovered.begin(),
                                   summary->notRecovered.end());
        // The stage says what it wrote with size and hash. The window opens
        // the first page listed: the overview when it reaches more than one
        // account, else that account's own index.
        const auto listed = [&](const std::string& path) {
            const auto it = std::find_if(summary->files.begin(), summary->files.end(),
                                         [&](const WrittenFile& f) { return f.path == path; });
            if (it != summary->files.end())
                c.written.push_back(*it);
        };
        if (summary->overviewAccounts > 1)
            listed(summary->overview);
        for (const std::string& page : summary->indexPages)
            listed(page);
        return Done{};
    }
};

} // namespace

std::unique_ptr<JobStage> MakeChatsStage()
{
    return std::make_unique<ChatsStage>();
}

StageList StagesFor(const JobRequest& request)
{
    StageList stages;
    stages.push_back(MakeExtractionStage());
    // Later steps go here, in the order they run.
    if (request.chats.enabled || !request.chatsFolder.empty())
        stages.push_back(MakeChatsStage());
    return stages;
}

} // namespace quarnel
