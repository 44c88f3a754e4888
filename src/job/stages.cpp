#include "job/stages.h"

#include "base/digest.h"
#include "chats/stage.h"
#include "platform/input_file.h"

#include <cstdint>

namespace quarnel {
namespace {

// The index page as the manifest lists files: its size and SHA-256.
WrittenFile Listed(const std::string& path)
{
    WrittenFile f;
    f.path = path;
    platform::InputFile in(path);
    if (!in.IsOpen())
        return f;
    Digest sha256(Digest::Kind::Sha256);
    char buffer[1 << 16];
    std::int64_t n = 0;
    while ((n = in.Read(buffer, sizeof buffer)) > 0) {
        sha256.Add(buffer, static_cast<std::size_t>(n));
        f.size += static_cast<std::uint64_t>(n);
    }
    if (n == 0)
        f.sha256 = sha256.FinishHex();
    return f;
}

Result<Done> RecoverChatsAfterExtraction(StageContext& c)
{
    return RecoverChatsIn(c.extraction.root, c.request, c.written, c.reporter);
}

} // namespace

Result<Done> RecoverChatsIn(const std::string& folder, const JobRequest& request,
                            std::vector<WrittenFile>& written, StageReporter& reporter)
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
    // The window opens the first page listed: the overview when it reaches
    // more than one account, else that account's own index.
    if (summary->overviewAccounts > 1)
        written.push_back(Listed(summary->overview));
    for (const std::string& page : summary->indexPages)
        written.push_back(Listed(page));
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
