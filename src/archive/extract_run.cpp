#include "archive/extract_run.h"

#include "archive/sevenzip.h"
#include "archive/stream_extract.h"
#include "platform/files.h"
#include "report/messages.h"

#include <exception>
#include <map>

namespace quarnel {
namespace {

// Bytes between progress reports and stop checks inside one large item.
constexpr std::uint64_t kReportEvery = std::uint64_t{8} << 20;

// POSIX file type bits as tar carries them, whatever the host.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kTypeChar = 0020000;
constexpr std::uint32_t kTypeBlock = 0060000;
constexpr std::uint32_t kTypeFifo = 0010000;

struct StopExtraction {};

// Counts what passes on to the file, reports progress and hears a stop.
class WatchedSink final : public ByteSink {
public:
    WatchedSink(ByteSink& inner, StageReporter& reporter, const std::string& step,
                std::uint64_t& done, std::uint64_t total)
        : inner_(inner), reporter_(reporter), step_(step), done_(done), total_(total)
    {
    }
    void Write(const void* data, std::size_t size) override
    {
        inner_.Write(data, size);
        done_ += size;
        sinceReport_ += size;
        if (sinceReport_ >= kReportEvery) {
            sinceReport_ = 0;
            reporter_.Progress(step_, std::min(done_, total_), total_);
            if (reporter_.StopRequested())
                throw StopExtraction{};
        }
    }

private:
    ByteSink& inner_;
    StageReporter& reporter_;
    const std::string& step_;
    std::uint64_t& done_;
    std::uint64_t total_;
    std::uint64_t sinceReport_ = 0;
};

} // namespace

// Errors that one item's name or place explains; the others (a full or
// read-only disk, a failing device) end the whole extraction.
bool OnlyThisItem(int code)
{
    switch (platform::ClassifyError(code)) {
    case platform::ErrorKind::NameTooLong:
    case platform::ErrorKind::NotAFolder:
    case platform::ErrorKind::IsAFolder:
    case platform::ErrorKind::InvalidName:
    case platform::ErrorKind::AccessDenied:
        return true;
    default:
        return false;
    }
}

// Why an item of this kind is passed over; nothing for a regular file.
std::optional<Msg> NotARegularFile(const T7zInArchive::ItemInfo& info)
{
    if (!info.symlinkTarget.empty())
        return Msg::ItemIsSymlink;
    switch (info.posixMode & kTypeMask) {
    case kTypeLink:
        return Msg::ItemIsSymlink;
    case kTypeChar:
    case kTypeBlock:
        return Msg::ItemIsDevice;
    case kTypeFifo:
        return Msg::ItemIsFifo;
    default:
        return std::nullopt;
    }
}

Result<Extraction> RunExtraction(const std::string& tarPath, const std::string& outputFolder,
                                 const ExtractionPlan& plan, StageReporter& reporter,
                                 const ExtractOptions& options)
{
    const std::string tarName = platform::FileNamePart(tarPath);
    Extraction result;
    const std::string base = platform::WithTrailingSeparator(
        outputFolder.empty() ? platform::ProgramFolder() : outputFolder);
    using Mode = ExtractOptions::Mode;
    const bool writing = options.mode == Mode::Write;
    if (!writing) {
        result.root = base + plan.leaf + platform::PathSeparator();
    } else {
        try {
            result.root = PrepareOutputRoot(outputFolder, plan.leaf);
        } catch (const std::exception& e) {
            return Failure::Failed(Text(Msg::ExtractFailed, {e.what()}));
        }
    }

    InArchivePtr archive;
    try {
        archive = CreateInArchiveForFile(tarPath);
    } catch (const std::exception& e) {
        return Failure::Unreadable(Text(Msg::ArchiveUnreadable, {tarName, e.what()}));
    }
    T7zInArchive& reader = *archive;
    const std::string step = Text(Msg::StepExtract);
    const long long tarSize = platform::FileSize(tarPath);
    const std::uint64_t total = tarSize > 0 ? static_cast<std::uint64_t>(tarSize) : 0;
    std::uint64_t done = 0;
    OutputTree tree(result.root);
    // Item path -> its index, for hard links that name an item written before.
    std::map<std::string, std::uint32_t> written;

    const auto skip = [&](const std::string& itemPath, const std::string& why) {
        if (options.mode != Mode::Measure)
            reporter.Log(Text(Msg::ItemSkipped, {Printable(itemPath), why}));
        ++result.skipped;
    };

    try {
        const std::uint32_t count = reader.GetItemCount();
        for (std::uint32_t index = 0; index < count; ++index) {
            if (reporter.StopRequested())
                return Failure::Stopped();
            if (reader.IsItemFolder(index))
                continue;
            const std::string itemPath = reader.GetItemPathName(index);
            const T7zInArchive::ItemInfo info = reader.GetItemInfo(index);
            const std::uint64_t itemEnd = done + info.size;
            const std::optional<OutputTarget> target = plan.place(itemPath);
            if (!target) {
                done = itemEnd;
                continue;
            }
            if (writing)
                reporter.Log(Printable(itemPath));
            if (const std::optional<Msg> kind = NotARegularFile(info)) {
                skip(itemPath, Text(*kind));
                continue;
            }
            // A hard link carries no data of its own: it gets the content of
            // the item it names, when that one was written.
            std::uint32_t source = index;
            if (!info.hardlinkTarget.empty()) {
                const auto found = written.find(info.hardlinkTarget);
                if (found == written.end()) {
                    skip(itemPath, Text(Msg::ItemIsHardLinkToMissing));
                    continue;
                }
                source = found->second;
            }
            if (!writing) {
                WrittenFile file;
                file.path = tree.DiskPath(*target);
                file.size = info.size;
                if (options.mode == Mode::List)
                    reporter.Log(ListedItem(file.path, file.size, info.modified));
                result.files.push_back(std::move(file));
                written[itemPath] = source;
                done = itemEnd;
                continue;
            }
            try {
                const OutputTree::Written w = tree.Write(*target, [&](ByteSink& sink) {
                    WatchedSink watched(sink, reporter, step, done, total);
                    reader.ExtractItemToStream(source, watched);
                }, info.size);
                result.files.push_back({tree.DiskPath(*target), w.size, w.replacedOlder, w.sha256});
                written[itemPath] = source;
            } catch (const OutputError& e) {
                if (!OnlyThisItem(e.code()))
                    return Failure::Failed(Text(Msg::ExtractFailed, {e.what()}));
                skip(itemPath, e.what());
            }
            done = std::max(done, itemEnd);
            reporter.Progress(step, std::min(done, total), total);
        }
    } catch (const StopExtraction&) {
        return Failure::Stopped();
    } catch (const std::exception& e) {
        return Failure::Failed(Text(Msg::ExtractFailed, {e.what()}));
    }
    reporter.Progress(step, total, total);
    return result;
}

} // namespace quarnel
