#include "archive/stream_extract.h"

#include "archive/plans.h"
#include "base/local_time.h"
#include "output/output_tree.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/processors.h"
#include "platform/safe_tree.h"
#include "report/messages.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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
    UserMessage message;
};

constexpr std::size_t kCopyBlock = 1 << 20;
// The hidden files that hold items met before the kind was known.
const std::string kHeldPrefix = std::string(platform::kPartialPrefix) + "held-";
// Left free on the output's disk, as the job leaves it.
constexpr std::uint64_t kReserve = std::uint64_t{16} << 20;
// The reading, a large file's writer and hasher, and the small files' two
// threads: with fewer processors a hash is not left to run behind.
constexpr int kOverlapProcessors = 4;
// How far the output's disk is trusted to keep what it last said it had free.
constexpr std::uint64_t kRecheckEvery = std::uint64_t{64} << 20;

// POSIX file type bits as tar carries them, whatever the host.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeLink = 0120000;
constexpr std::uint32_t kTypeChar = 0020000;
constexpr std::uint32_t kTypeBlock = 0060000;
constexpr std::uint32_t kTypeFifo = 0010000;

// Errors that one item's name or place explains (the item is skipped); the
// others (a full or read-only disk, a failing device) end the extraction.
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

// Why an item of this kind is passed over; nothing for a regular file. A
// hard link is none of these: it is placed with the bytes it names.
std::optional<Msg> NotARegularFile(const TarItem& item)
{
    if (!item.symlinkTarget.empty())
        return Msg::ItemIsSymlink;
    switch (item.posixMode & kTypeMask) {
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

// Copies a file already written (the item a hard link names) into a sink.
void CopyFile(const std::string& path, ByteSink& sink)
{
    platform::InputFile file(path);
    if (!file.IsOpen())
        throw MessageError(UserMessage(Msg::FileOpen, {path, file.Error()}));
    std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    for (;;) {
        const std::int64_t n = file.Read(buf.get(), kCopyBlock);
        if (n < 0)
            throw MessageError(UserMessage(Msg::FileRead, {path, file.Error()}));
        if (n == 0)
            return;
        sink.Write(buf.get(), static_cast<std::size_t>(n));
    }
}

// The item path with each ".." part made a plain name, or nothing when it
// holds none.
std::optional<std::string> WithoutParentParts(const std::string& itemPath)
{
    std::string tamed = itemPath;
    bool found = false;
    std::size_t start = 0;
    while (start <= tamed.size()) {
        std::size_t end = tamed.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = tamed.size();
        if (end - start == 2 && tamed.compare(start, 2, "..") == 0) {
            tamed.replace(start, 2, "__");
            found = true;
        }
        start = end + 1;
    }
    if (!found)
        return std::nullopt;
    return tamed;
}

class Extractor final : public TarVisitor {
public:
    Extractor(const std::string& outputFolder, const std::function<bool(BackupKind)>& accept,
              StageReporter& reporter, const ExtractOptions& options)
        : outputFolder_(outputFolder), accept_(accept), reporter_(reporter), options_(options)
    {
        using enum BackupKind;
        for (const BackupKind kind : {WeChat, QQ, WeChatOppo, QQOppo})
            if (accept_(kind))
                candidates_.push_back(PlanForKind(kind));
    }
    ~Extractor() override
    {
        pending_.reset();
        DropHeld();
    }
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    ByteSink* Take(const TarItem& item) override
    {
        pending_.reset();
        pendingHeld_ = false;
        if (item.isFolder)
            return nullptr;
        if (result_.kind == BackupKind::Unknown) {
            if (KindOfItemPath(item.path) == BackupKind::Unknown)
                return Hold(item);
            Decide(item.path);
        }
        return Place(item, {});
    }

    void Taken(const TarItem& item, bool whole) override
    {
        if (queueOpen_) {
            queueOpen_ = false;
            queue_->End(whole);
            if (!whole)
                throw ItemCutShort{item.path}; // the queue drops its file
            Collect(false);
            return;
        }
        std::unique_ptr<OutputTree::Pending> pending = std::move(pending_);
        if (!pending)
            return;
        if (!whole)
            throw ItemCutShort{item.path}; // dropping `pending` removes its file
        if (pendingHeld_) {
            pending->Commit();
            held_.back().file = holding_->DiskPath(target_);
            return;
        }
        if (item.size >= OutputTree::kLargeFrom) {
            // Its hash may still be running: the walk goes on into the next
            // items, and the file is put in place once that is done.
            if (Finishing(item.path, [&] { pending->Seal(); }))
                sealed_ = {std::move(pending), item.path, target_};
            return;
        }
        Finishing(item.path, [&] { Record(item.path, target_, pending->Commit()); });
    }

    // The large file whose hash was still running, hashed and put in place
    // (or skipped, as any file that cannot be written).
    void Settle()
    {
        if (!sealed_)
            return;
        Sealed s = std::move(*sealed_);
        sealed_.reset();
        Finishing(s.itemPath, [&] { Record(s.itemPath, s.target, s.pending->Commit()); });
    }

    // The small files' results so far, in order; with `all`, once every
    // file given to the queue is done.
    void Collect(bool all)
    {
        if (!queue_)
            return;
        queue_->Collect(all, [&](OutputTree::Queue::Finished& f) {
            const Queued q = std::move(queued_.front());
            queued_.pop_front();
            lines_.front().waiting = false; // the item's place among the lines
            if (f.written) {
                Record(q.itemPath, q.target, *f.written);
            } else if (f.error) {
                if (!OnlyThisItem(f.error->code()))
                    throw *f.error;
                Skip(q.itemPath, f.error->message(), true);
            }
            Flush();
        });
    }

    // Every file is in place, or said to be skipped.
    void Finish()
    {
        Settle();
        Collect(true);
    }

    // Removes the file being written, if any: the walk has failed. Whole
    // files still being finished are kept, as the ones before them are; one
    // that fails now goes, the walk's own failure being what is said.
    void Abandon()
    {
        pending_.reset();
        if (queueOpen_) {
            queueOpen_ = false;
            queue_->End(false);
        }
        try {
            Settle();
        } catch (const std::exception&) {
            sealed_.reset();
        }
        if (!queue_)
            return;
        queue_->Collect(true, [&](OutputTree::Queue::Finished& f) {
            const Queued q = std::move(queued_.front());
            queued_.pop_front();
            if (f.written)
                Record(q.itemPath, q.target, *f.written);
        });
        for (Line& line : lines_)
            line.waiting = false;
        Flush();
    }

    StreamExtraction& Result() { return result_; }

private:
    // The decided plan's answer for one item: a sink for its bytes, or
    // nullptr when it is passed over, skipped or already written (a hard
    // link, an item held before the kind was known: `heldFile`).
    ByteSink* Place(const TarItem& item, const std::string& heldFile)
    {
        const std::optional<OutputTarget> target = plan_.place(item.path);
        if (!target) {
            // Refused for a ".." part, where the plan would take it otherwise:
            // said and counted as a link or a device is.
            if (const std::optional<std::string> tamed = WithoutParentParts(item.path);
                tamed && plan_.place(*tamed))
                Skip(item.path, UserMessage(Msg::ItemLeavesFolder));
            return nullptr;
        }
        using Mode = ExtractOptions::Mode;
        const bool writing = options_.mode == Mode::Write;
        if (writing)
            Log(Printable(item.path));
        if (const std::optional<Msg> why = NotARegularFile(item)) {
            Skip(item.path, UserMessage(*why));
            return nullptr;
        }
        std::string linkedFile = heldFile;
        if (!item.hardlinkTarget.empty()) {
            // The item it names may still be being finished: its bytes are
            // copied once it is in place.
            Settle();
            Collect(true);
            const auto found = written_.find(item.hardlinkTarget);
            if (found == written_.end()) {
                Skip(item.path, UserMessage(Msg::ItemIsHardLinkToMissing));
                return nullptr;
            }
            linkedFile = found->second;
        }
        Extraction& x = result_.extraction;
        if (!writing) {
            WrittenFile file;
            file.path = tree_->DiskPath(*target);
            // Listing writes nothing: a hard link shows the size its target
            // was listed with (a held item's bytes are on disk).
            file.size = item.size;
            if (!item.hardlinkTarget.empty()) {
                for (const WrittenFile& listed : x.files) {
                    if (listed.path == linkedFile)
                        file.size = listed.size;
                }
            } else if (!linkedFile.empty()) {
                file.size = static_cast<std::uint64_t>(std::max(platform::FileSize(linkedFile), 0LL));
            }
            Log(ListedItem(file.path, file.size, item.modified));
            written_[item.path] = file.path;
            x.files.push_back(std::move(file));
            return nullptr;
        }
        try {
            if (!linkedFile.empty()) {
                // A hard link carries no data: it gets the written item's.
                ByteSink& sink = queue_->Add(*target);
                queued_.push_back({item.path, *target});
                lines_.push_back({UserMessage(), true});
                try {
                    CopyFile(linkedFile, sink);
                } catch (...) {
                    queue_->End(false);
                    throw;
                }
                queue_->End(true);
                return nullptr;
            }
            CheckRoom(x.root, item.size);
            if (item.size < OutputTree::kLargeFrom) {
                queued_.push_back({item.path, *target});
                lines_.push_back({UserMessage(), true});
                queueOpen_ = true;
                return &queue_->Add(*target);
            }
            // One large file at a time is left to finish its hash.
            Settle();
            pending_ = tree_->Begin(*target, item.size, BytesAfter(item.size));
            target_ = *target;
            return &pending_->Sink();
        } catch (const OutputError& e) {
            if (!OnlyThisItem(e.code()))
                throw;
            Skip(item.path, e.message());
            return nullptr;
        }
    }

    // About how many bytes of the tar follow an item of `size` about to be
    // read, for its hash to be finished beside them; none said on fewer
    // processors than the threads that would then run side by side, where
    // reading the file back for its hash takes time from the others.
    std::uint64_t BytesAfter(std::uint64_t size) const
    {
        if (!options_.tarBytesLeft || processors_ < kOverlapProcessors)
            return 0;
        const std::uint64_t left = options_.tarBytesLeft();
        return left > size ? left - size : 0;
    }

    // Each item's size is known before its bytes: one that would not fit
    // stops the job with a clear line instead of filling the disk. The disk
    // is asked again once kRecheckEvery bytes went out since its last
    // answer, or when an item would not fit what that answer leaves, rather
    // than for every one of thousands of small files.
    void CheckRoom(const std::string& folder, std::uint64_t size)
    {
        if (room_ && room_->folder == folder && room_->promised < kRecheckEvery &&
            room_->promised + size + kReserve <= room_->free) {
            room_->promised += size;
            return;
        }
        room_.reset();
        const long long free = options_.freeSpace ? options_.freeSpace(folder) : platform::FreeSpace(folder);
        if (free < 0)
            return; // the system does not say: nothing to hold the item to
        if (size + kReserve > static_cast<std::uint64_t>(free)) {
            const auto [needed, left] = SizeTextsApart(size + kReserve, static_cast<unsigned long long>(free));
            throw NoRoom{UserMessage(Msg::NotEnoughSpace, {folder, needed, left})};
        }
        room_ = Room{folder, static_cast<std::uint64_t>(free), size};
    }

    // An item met before any item told the kind: a file that some plan of an
    // accepted kind would take is kept aside (its bytes in a hidden file of
    // the output folder) until the kind is known, so the decided plan gets
    // it as if the kind had been known from the start.
    ByteSink* Hold(const TarItem& item)
    {
        bool wanted = false;
        for (const ExtractionPlan& plan : candidates_)
            wanted = wanted || plan.place(item.path).has_value();
        if (!wanted)
            return nullptr;
        held_.push_back({item, {}});
        const bool regular = item.hardlinkTarget.empty() && !NotARegularFile(item);
        if (options_.mode != ExtractOptions::Mode::Write || !regular)
            return nullptr;
        if (!holding_) {
            holdRoot_ = Base();
            // A killed run's held files: ours to remove, as the caller holds
            // the output folder's lock.
            platform::RemoveStalePartials(holdRoot_, kHeldPrefix, 0);
            holding_ = std::make_unique<OutputTree>(holdRoot_);
        }
        CheckRoom(holdRoot_, item.size);
        const OutputTarget target{{}, kHeldPrefix + std::to_string(held_.size())};
        pending_ = holding_->Begin(target, item.size);
        target_ = target;
        pendingHeld_ = true;
        return &pending_->Sink();
    }

    // Removes the held files; their items were placed or are not wanted.
    void DropHeld()
    {
        for (const HeldItem& h : held_)
            if (!h.file.empty())
                platform::RemoveFile(h.file);
        held_.clear();
    }

    std::string Base() const
    {
        return platform::WithTrailingSeparator(outputFolder_.empty() ? platform::ProgramFolder()
                                                                     : outputFolder_);
    }

    // Sets the kind the item tells; throws KindRefused for one this road
    // does not extract. The items held so far then meet the kind's plan.
    void Decide(const std::string& itemPath)
    {
        const BackupKind kind = KindOfItemPath(itemPath);
        result_.kind = kind;
        if (!accept_(kind))
            throw KindRefused{};
        plan_ = PlanForKind(kind);
        if (options_.mode == ExtractOptions::Mode::List)
            reporter_.Log(UserMessage(Msg::ListHolds,
                                      {UserMessage(IsWeChat(kind) ? Msg::KindWeChat : Msg::KindQQ)}));
        Extraction& x = result_.extraction;
        x.root = options_.mode == ExtractOptions::Mode::Write
                     ? PrepareOutputRoot(outputFolder_, plan_.leaf)
                     : Base() + plan_.leaf + platform::PathSeparator();
        tree_ = std::make_unique<OutputTree>(x.root);
        if (options_.mode == ExtractOptions::Mode::Write)
            queue_ = std::make_unique<OutputTree::Queue>(*tree_);
        for (const HeldItem& h : held_)
            Place(h.item, h.file);
        DropHeld();
    }

    void Record(const std::string& itemPath, const OutputTarget& target, const OutputTree::Written& w)
    {
        const std::string path = tree_->DiskPath(target);
        result_.extraction.files.push_back({path, w.size, w.replacedOlder, w.sha256});
        if (options_.written)
            options_.written(result_.extraction.files.back());
        written_[itemPath] = path;
    }

    // The end of an item's writing: one that cannot be written is skipped
    // (false) when only it is to blame.
    template <typename Step>
    bool Finishing(const std::string& itemPath, Step step)
    {
        try {
            step();
            return true;
        } catch (const OutputError& e) {
            if (!OnlyThisItem(e.code()))
                throw;
            Skip(itemPath, e.message());
            return false;
        }
    }

    // Lines come in item order: while a small file given to the queue is
    // not done (its skip line, if any, is to come), later lines wait.
    void Log(UserMessage line)
    {
        if (lines_.empty())
            reporter_.Log(line);
        else
            lines_.push_back({std::move(line), false});
    }
    void Flush()
    {
        while (!lines_.empty() && !lines_.front().waiting) {
            if (!lines_.front().text.Empty())
                reporter_.Log(lines_.front().text);
            lines_.pop_front();
        }
    }

    // `queued`: the item's line goes where its name left room for it.
    void Skip(const std::string& itemPath, const UserMessage& why, bool queued = false)
    {
        UserMessage line(Msg::ItemSkipped, {Printable(itemPath), why});
        if (queued)
            lines_.front().text = std::move(line);
        else
            Log(std::move(line));
        ++result_.extraction.skipped;
    }

    const std::string& outputFolder_;
    const std::function<bool(BackupKind)>& accept_;
    StageReporter& reporter_;
    const ExtractOptions& options_;
    StreamExtraction result_;
    ExtractionPlan plan_;
    std::unique_ptr<OutputTree> tree_;
    // The plans of the accepted kinds, asked while no item has told the kind.
    std::vector<ExtractionPlan> candidates_;
    struct HeldItem {
        TarItem item;
        std::string file; // its bytes, for a regular file being written
    };
    std::vector<HeldItem> held_;
    std::string holdRoot_;
    std::unique_ptr<OutputTree> holding_;
    // Declared after the trees they write into, so they go first.
    // Small files, written on the queue's thread; the item and place of
    // each one given to it and not yet collected, in order.
    std::unique_ptr<OutputTree::Queue> queue_;
    struct Queued {
        std::string itemPath;
        OutputTarget target;
    };
    std::deque<Queued> queued_;
    struct Line {
        UserMessage text; // none: only a place kept
        bool waiting;     // for a queued file's result
    };
    std::deque<Line> lines_;
    bool queueOpen_ = false; // a small file's bytes are being given
    std::unique_ptr<OutputTree::Pending> pending_;
    struct Sealed {
        std::unique_ptr<OutputTree::Pending> pending;
        std::string itemPath;
        OutputTarget target;
    };
    std::optional<Sealed> sealed_;
    bool pendingHeld_ = false;
    OutputTarget target_;
    // Item path -> the file written for it, for hard links that name it.
    std::map<std::string, std::string> written_;
    // The disk's last answer for a folder, and the bytes promised since.
    struct Room {
        std::string folder;
        std::uint64_t free = 0;
        std::uint64_t promised = 0;
    };
    std::optional<Room> room_;
    const int processors_ = platform::UsableProcessors();
};

} // namespace

namespace {

// A tar file read for the walk, reporting how much of it was read and
// hearing a stop between pieces; one that is cut short fails at its end.
class WatchedTarFile final : public ByteSource {
public:
    WatchedTarFile(const std::string& path, StageReporter& reporter, bool cutShort)
        : file_(path), reporter_(reporter), step_(Msg::StepExtract), cutShort_(cutShort)
    {
        const long long size = platform::FileSize(path);
        total_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        reporter_.Progress(step_, 0, total_);
    }
    std::size_t Read(void* data, std::size_t size) override
    {
        const std::size_t n = file_.Read(data, size);
        if (n == 0 && size > 0 && cutShort_)
            throw StreamFailure{Failure::Failed(UserMessage(Msg::BackupCutShortNoFiles)), true};
        done_ += n;
        sinceReport_ += n;
        if (sinceReport_ >= kReportEvery) {
            sinceReport_ = 0;
            reporter_.Progress(step_, std::min(done_, total_), total_);
            if (reporter_.StopRequested())
                throw StreamFailure{Failure::Stopped()};
        }
        return n;
    }
    void Finish() { reporter_.Progress(step_, total_, total_); }
    std::uint64_t Left() const { return total_ > done_ ? total_ - done_ : 0; }

private:
    static constexpr std::uint64_t kReportEvery = std::uint64_t{1} << 20;

    TarFileSource file_;
    StageReporter& reporter_;
    UserMessage step_;
    bool cutShort_;
    std::uint64_t total_ = 0, done_ = 0, sinceReport_ = 0;
};

// Data that ended before the tar did: what was kept, and where.
Failure CutShort(const Extraction& kept, const ExtractOptions& options)
{
    if (kept.files.empty() || options.mode != ExtractOptions::Mode::Write)
        return Failure::Failed(UserMessage(Msg::BackupCutShortNoFiles));
    return Failure::Failed(UserMessage(Msg::BackupCutShort, {kept.root, std::to_string(kept.files.size())}));
}

// `tarName`: the tar is the user's file, and one that cannot be read as a
// tar is an unreadable input naming it; without, it is the program's own.
Result<StreamExtraction> Walk(ByteSource& source, const std::string& outputFolder,
                              const std::function<bool(BackupKind)>& accept, StageReporter& reporter,
                              const ExtractOptions& options, const std::string* tarName)
{
    Extractor extractor(outputFolder, accept, reporter, options);
    try {
        WalkTarStream(source, extractor);
        extractor.Finish();
    } catch (const KindRefused&) {
        return std::move(extractor.Result());
    } catch (const StreamFailure& f) {
        extractor.Abandon();
        if (f.cutShort)
            return CutShort(extractor.Result().extraction, options);
        return DamagedAfterKeeping(f.failure, extractor.Result().extraction, options);
    } catch (const NoRoom& full) {
        extractor.Abandon();
        return Failure::Failed(full.message);
    } catch (const ItemCutShort&) {
        // The item's own line was the last one logged.
        extractor.Abandon();
        return CutShort(extractor.Result().extraction, options);
    } catch (const TarCutShort&) {
        extractor.Abandon();
        return CutShort(extractor.Result().extraction, options);
    } catch (const TarUnreadable& e) {
        extractor.Abandon();
        if (tarName)
            return Failure::Unreadable(UserMessage(Msg::ArchiveUnreadable, {*tarName, MessageOf(e)}));
        return Failure::Failed(UserMessage(Msg::ExtractFailed, {MessageOf(e)}));
    } catch (const std::exception& e) {
        extractor.Abandon();
        return Failure::Failed(UserMessage(Msg::ExtractFailed, {MessageOf(e)}));
    }
    return std::move(extractor.Result());
}

} // namespace

Failure DamagedAfterKeeping(Failure damage, const Extraction& kept, const ExtractOptions& options)
{
    if (damage.kind != Failure::Kind::Failed || kept.files.empty() ||
        options.mode != ExtractOptions::Mode::Write)
        return damage;
    return Failure::Failed(UserMessage(Msg::DamagedFilesKept,
                                       {damage.message, kept.root, std::to_string(kept.files.size())}));
}

UserMessage ListedItem(const std::string& path, std::uint64_t size, std::optional<std::int64_t> modified)
{
    // Columns of a fixed width, so that a listing lines up as tar's does.
    std::string sizeText = std::to_string(size);
    if (sizeText.size() < 10)
        sizeText.insert(0, 10 - sizeText.size(), ' ');
    std::string when;
    if (modified) {
        const LocalTime t = ToLocalTime(*modified * 1000);
        AppendDate(when, t);
        when += ' ';
        AppendHourMinute(when, t);
    } else {
        when = std::string(15, ' ') + '-';
    }
    return UserMessage(Msg::ListWouldWrite, {Printable(path), sizeText, when});
}

Result<StreamExtraction> ExtractFromStream(ByteSource& source, const std::string& outputFolder,
                                           const std::function<bool(BackupKind)>& accept,
                                           StageReporter& reporter, const ExtractOptions& options)
{
    return Walk(source, outputFolder, accept, reporter, options, nullptr);
}

Result<StreamExtraction> ExtractFromTarFile(const std::string& tarPath, const std::string& outputFolder,
                                            const std::function<bool(BackupKind)>& accept,
                                            StageReporter& reporter, const ExtractOptions& options,
                                            bool cutShort)
{
    const std::string name = platform::FileNamePart(tarPath);
    std::optional<WatchedTarFile> source;
    try {
        source.emplace(tarPath, reporter, cutShort);
    } catch (const std::exception& e) {
        return Failure::Unreadable(UserMessage(Msg::ArchiveUnreadable, {name, MessageOf(e)}));
    }
    ExtractOptions walk = options;
    if (!walk.tarBytesLeft)
        walk.tarBytesLeft = [&source] { return source->Left(); };
    Result<StreamExtraction> got = Walk(*source, outputFolder, accept, reporter, walk, &name);
    if (got)
        source->Finish();
    return got;
}

} // namespace quarnel
