#include "archive/extract_run.h"

#include "archive/sevenzip.h"
#include "platform/files.h"
#include "report/reporting.h"

#include <exception>

namespace quarnel {
namespace {

const std::string kFailed = "提取失败：";

// Closes the reader, then (Xiaomi road) removes the tar, whichever way the
// run ends.
class RunCleanup {
public:
    explicit RunCleanup(const std::string* tarToDelete) : tarToDelete_(tarToDelete) {}
    ~RunCleanup()
    {
        if (reader) {
            try {
                reader->CloseArchive();
            } catch (const std::exception&) {
                // Releasing the reader below closes the file all the same.
            }
            reader.reset();
        }
        if (tarToDelete_)
            platform::RemoveFile(*tarToDelete_);
    }
    RunCleanup(const RunCleanup&) = delete;
    RunCleanup& operator=(const RunCleanup&) = delete;

    InArchivePtr reader;

private:
    const std::string* tarToDelete_;
};

} // namespace

void RunExtraction(const std::string& tarPath, const std::string& outputFolder,
                   const ExtractionPlan& plan)
{
    std::string root;
    try {
        root = PrepareOutputRoot(outputFolder, plan.leaf);
    } catch (const std::exception& e) {
        AddLog(kFailed + e.what());
        throw;
    }

    try {
        RunCleanup cleanup(plan.deleteTar ? &tarPath : nullptr);
        cleanup.reader = CreateInArchiveForFile(tarPath);
        T7zInArchive& reader = *cleanup.reader;
        OutputTree tree(root);
        const std::uint32_t count = reader.GetItemCount();
        for (std::uint32_t index = 0; index < count; ++index) {
            if (reader.IsItemFolder(index))
                continue;
            const std::string itemPath = reader.GetItemPathName(index);
            const std::optional<OutputTarget> target = plan.place(itemPath);
            if (!target)
                continue;
            AddLog(itemPath);
            tree.Write(*target, [&](ByteSink& sink) { reader.ExtractItemToStream(index, sink); });
        }
        AddLog(" ");
        AddLog("已提取在：" + root);
        AddLog("操作已完成！");
    } catch (const std::exception& e) {
        AddLog(kFailed + e.what());
        if (plan.rethrow)
            throw;
    }
}

} // namespace quarnel
