#include "job/stages.h"

#include "chats/files.h"
#include "chats/stage.h"
#include "platform/files.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

namespace quarnel {
namespace {

// The index page as the manifest lists files: its size and SHA-256.
WrittenFile Listed(const std::string& path)
{
    WrittenFile f;
    f.path = path;
    std::ifstream in(chats::Utf8Path(path), std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return f;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
        f.size += static_cast<std::uint64_t>(in.gcount());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &n);
    static const char* hex = "0123456789abcdef";
    for (unsigned int i = 0; i < n; ++i) {
        f.sha256 += hex[digest[i] >> 4];
        f.sha256 += hex[digest[i] & 15];
    }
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
    Result<chats::ChatsSummary> summary =
        chats::RecoverChats(chats::ChatsRequest::For(folder, request.chats), reporter);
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
