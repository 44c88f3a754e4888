#include "archive/stream_extract.h"

#include "archive/extract_run.h"
#include "archive/output_file.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "report/messages.h"

#include <map>
#include <memory>
#include <optional>

namespace quarnel {
namespace {

// Ends the walk when the decided kind is not one this road extracts.
struct KindRefused {};
// Ends the walk when an item's data was cut short inside the tar.
struct ItemCutShort {
    std::string path;
};

// Ends the walk when the next item would not fit the output's disk.
struct NoRoom {
    std::string message;
};

constexpr std::size_t kCopyBlock = 1 << 20;
// Left free on the output's disk, as the job leaves it.
constexpr std::uint64_t kReserve = std::uint64_t{16} << 20;

// Copies a file already written (the item a hard link names) into a sink.
void CopyFile(const std::string& path, ByteSink& sink)
{
    platform::InputFile file(path);
    if (!file.IsOpen())
        throw Error(Text(Msg::FileOpen, {path, file.Error()}));
    std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    for (;;) {
        const std::int64_t n = file.Read(buf.get(), kCopyBlock);
        if (n < 0)
            throw Error(Text(Msg::FileRead, {path, file.Error()}));
        if (n == 0)
            return;
        sink.Write(buf.get(), static_cast<std::size_t>(n));
    }
}

class Extractor final : public TarVisitor {
public:
    Extractor(const std::string& outputFolder, const std::function<bool(TBackupKind)>& accept,
              StageReporter& reporter, const ExtractOptions& options)
        : outputFolder_(outputFolder), accept_(accept), reporter_(reporter), options_(options)
    {
    }

    ByteSink* Take(const TarItem& item) override
    {
        pending_.reset();
        if (item.isFolder)
            return nullptr;
        if (result_.kind == bkUnknown && !Decide(item.path))
            return nullptr;
        const std::optional<OutputTarget> target = plan_.place(item.path);
        if (!target)
            return nullptr;
        using Mode = ExtractOptions::Mode;
        const bool writing = options_.mode == Mode::Write;
        if (writing)
            reporter_.Log(Printable(item.path));
        T7zInArchive::ItemInfo info;
        info.size = item.size;
        info.posixMode = item.posixMode;
        info.symlinkTarget = item.symlinkTarget;
        info.hardlinkTarget = item.hardlinkTarget;
        if (const std::optional<Msg> why = NotARegularFile(info)) {
            Skip(item.path, Text(*why));
            return nullptr;
        }
        std::string linkedFile;
        if (!item.hardlinkTarget.empty()) {
            const auto found = written_.find(item.hardlinkTarget);
            if (found == written_.end()) {
                Skip(item.path, Text(Msg::ItemIsHardLinkToMissing));
                return nullptr;
            }
            linkedFile = found->second;
        }
        Extraction& x = result_.extraction;
        if (!writing) {
            WrittenFile file;
            file.path = tree_->DiskPath(*target);
            if (options_.mode == Mode::List)
                reporter_.Log(Text(Msg::ListWouldWrite, {Printable(file.path)}));
            file.size = linkedFile.empty() ? item.size : platform::FileSize(linkedFile);
            written_[item.path] = file.path;
            x.files.push_back(std::move(file));
            return nullptr;
        }
        try {
            if (!linkedFile.empty()) {
                // A hard link carries no data: it gets the written item's.
                const OutputTree::Written w =
                    tree_->Write(*target, [&](ByteSink& sink) { CopyFile(linkedFile, sink); });
                Record(item.path, *target, w);
                return nullptr;
            }
            // Each item's size is known before its bytes: one that would not
            // fit stops the job with a clear line instead of filling the disk.
            const long long free = platform::FreeSpace(x.root);
            if (free >= 0 && item.size + kReserve > static_cast<std::uint64_t>(free))
                throw NoRoom{Text(Msg::NotEnoughSpace, {x.root, SizeText(item.size + kReserve),
                                                        SizeText(static_cast<unsigned long long>(free))})};
            pending_ = tree_->Begin(*target);
            target_ = *target;
            return &pending_->Sink();
        } catch (const OutputError& e) {
            if (!OnlyThisItem(e.code()))
                throw;
            Skip(item.path, e.what());
            return nullptr;
        }
    }

    void Taken(const TarItem& item, bool whole) override
    {
        std::unique_ptr<OutputTree::Pending> pending = std::move(pending_);
        if (!pending)
            return;
        if (!whole)
            throw ItemCutShort{item.path}; // dropping `pending` removes its file
        try {
            Record(item.path, target_, pending->Commit());
        } catch (const OutputError& e) {
            if (!OnlyThisItem(e.code()))
                throw;
            Skip(item.path, e.what());
        }
    }

    // Removes the file being written, if any: the walk has failed.
    void Abandon() { pending_.reset(); }

    StreamExtraction& Result() { return result_; }

private:
    // True when the item decides a kind this road extracts; throws
    // KindRefused for one it does not.
    bool Decide(const std::string& itemPath)
    {
        const TBackupKind kind = KindOfItemPath(itemPath);
        if (kind == bkUnknown)
            return false;
        result_.kind = kind;
        if (!accept_(kind))
            throw KindRefused{};
        plan_ = PlanForKind(kind);
        if (options_.mode == ExtractOptions::Mode::List)
            reporter_.Log(Text(Msg::ListHolds, {Text(kind == bkWeChat || kind == bkWeChatOppo ? Msg::KindWeChat
                                                                                             : Msg::KindQQ)}));
        Extraction& x = result_.extraction;
        const std::string base = platform::WithTrailingSeparator(
            outputFolder_.empty() ? platform::ProgramFolder() : outputFolder_);
        x.root = options_.mode == ExtractOptions::Mode::Write ? PrepareOutputRoot(outputFolder_, plan_.leaf)
                                                             : base + plan_.leaf + platform::PathSeparator();
        tree_ = std::make_unique<OutputTree>(x.root);
        return true;
    }

    void Record(const std::string& itemPath, const OutputTarget& target, const OutputTree::Written& w)
    {
        const std::string path = tree_->DiskPath(target);
        result_.extraction.files.push_back({path, w.size, w.replacedOlder, w.sha256});
        written_[itemPath] = path;
    }

    void Skip(const std::string& itemPath, const std::string& why)
    {
        if (options_.mode != ExtractOptions::Mode::Measure)
            reporter_.Log(Text(Msg::ItemSkipped, {Printable(itemPath), why}));
        ++result_.extraction.skipped;
    }

    const std::string& outputFolder_;
    const std::function<bool(TBackupKind)>& accept_;
    StageReporter& reporter_;
    const ExtractOptions& options_;
    StreamExtraction result_;
    ExtractionPlan plan_;
    std::unique_ptr<OutputTree> tree_;
    std::unique_ptr<OutputTree::Pending> pending_;
    OutputTarget target_;
    // Item path -> the file written for it, for hard links that name it.
    std::map<std::string, std::string> written_;
};

} // namespace

Result<StreamExtraction> ExtractFromStream(ByteSource& source, const std::string& outputFolder,
                                           const std::function<bool(TBackupKind)>& accept,
                                           StageReporter& reporter, const ExtractOptions& options)
{
    Extractor extractor(outputFolder, accept, reporter, options);
    try {
        WalkTarStream(source, extractor);
    } catch (const KindRefused&) {
        return std::move(extractor.Result());
    } catch (const StreamFailure& f) {
        extractor.Abandon();
        return f.failure;
    } catch (const NoRoom& full) {
        return Failure::Failed(full.message);
    } catch (const ItemCutShort& cut) {
        return Failure::Failed(Text(Msg::ExtractFailed, {Text(Msg::ItemCutShort, {Printable(cut.path)})}));
    } catch (const std::exception& e) {
        extractor.Abandon();
        return Failure::Failed(Text(Msg::ExtractFailed, {e.what()}));
    }
    return std::move(extractor.Result());
}

} // namespace quarnel
