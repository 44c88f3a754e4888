#include "chats/export/archive.h"

#include "base/digest.h"
#include "chats/model/sqlite_handle.h"
#include "chats/paths.h"
#include "output/output_file.h"
#include "platform/error.h"
#include "platform/files.h"
#include "report/messages.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

namespace quarnel::chats {
namespace {

// Changed only with a way to read the older form.
constexpr char kSchema[] = "quarnel-chats-archive 1";

// Kinds by name, not by number, so that a kind added to the model never
// changes what an older archive says.
constexpr std::array<std::string_view, 16> kMessageKinds = {
    "text",  "image",  "voice",  "video",      "sticker",  "link", "file",         "location",
    "quote", "recall", "system", "red_packet", "transfer", "call", "contact_card", "unknown"};
static_assert(kMessageKinds.size() == static_cast<std::size_t>(MessageKind::Unknown) + 1);
constexpr std::array<std::string_view, 4> kConversationKinds = {"person", "group", "official", "system"};
static_assert(kConversationKinds.size() == static_cast<std::size_t>(ConversationKind::System) + 1);

template <typename Kind, std::size_t N>
Kind KindNamed(const std::array<std::string_view, N>& names, std::string_view name, Kind otherwise)
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return static_cast<Kind>(i);
    return otherwise;
}

// The message columns, in the order both tables and every statement use.
constexpr char kColumns[] =
    "key, conversation, time_ms, seq, source_id, server_id, sent, sender_id, sender_name, kind, raw_type, "
    "text, title, url, duration_ms, size_bytes, latitude, longitude, quoted, quoted_sender, quoted_text, media, "
    "thumbnail";
constexpr char kColumnTypes[] =
    "key TEXT PRIMARY KEY, conversation TEXT NOT NULL, time_ms INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "source_id TEXT, server_id TEXT, sent INTEGER, sender_id TEXT, sender_name TEXT, kind TEXT, raw_type INTEGER, "
    "text TEXT, title TEXT, url TEXT, duration_ms INTEGER, size_bytes INTEGER, latitude REAL, longitude REAL, "
    "quoted INTEGER, quoted_sender TEXT, quoted_text TEXT, media TEXT, thumbnail TEXT";

// The schema, documented in the README: what an older archive must hold.
const std::string& Schema()
{
    static const std::string schema =
        std::string("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
                    "CREATE TABLE backups (name TEXT NOT NULL, newest_ms INTEGER NOT "
                    "NULL, messages INTEGER NOT NULL, PRIMARY KEY (name, newest_ms));"
                    "CREATE TABLE conversations (id TEXT PRIMARY KEY, shown_name TEXT,"
                    " kind TEXT, seen_ms INTEGER NOT NULL);"
                    "CREATE TABLE faces (id TEXT PRIMARY KEY, path TEXT, seen_ms "
                    "INTEGER NOT NULL);"
                    "CREATE TABLE messages (") +
        kColumnTypes + ", seen_ms INTEGER NOT NULL);";
    return schema;
}

// Built once the rows are in: one sort instead of an insert per row, which
// SQLite splits among a few threads of its own (a million rows: 0.44 s on
// one, 0.35 s on four). Their sort buffers, a few MiB each, come while the
// backup's readers have gone and before the pages' writers start.
constexpr char kOrderIndex[] =
    "PRAGMA threads=4; CREATE INDEX messages_in_order ON messages (conversation, time_ms, seq, key); "
    "PRAGMA threads=0;";

// "col = excluded.col, " for every message column but the key.
std::string TakeExcluded()
{
    std::string updates;
    for (std::string_view rest = kColumns; !rest.empty();) {
        const std::size_t comma = rest.find(", ");
        const std::string_view column = rest.substr(0, comma);
        if (column != "key")
            updates += std::string(column) + " = excluded." + std::string(column) + ", ";
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    return updates;
}

// What identifies a message in every backup: the server's id where there is
// one, else where, when, who and what.
void AppendMessageKey(std::string& out, const std::string& conversation, const Message& m)
{
    if (!m.serverId.empty()) {
        out += "s:";
        out += conversation;
        out += ':';
        out += m.serverId;
        return;
    }
    std::string what = conversation;
    const std::string time = std::to_string(m.timeMs);
    for (const std::string_view part :
         {std::string_view(time), std::string_view(m.senderId),
          kMessageKinds[static_cast<std::size_t>(m.kind)], std::string_view(m.text),
          std::string_view(m.title), std::string_view(m.url)}) {
        what += '\x1f';
        what += part;
    }
    out += "c:";
    out += Sha256Hex(what);
}

// One connection that writes, each failure thrown with the archive's name.
class Writer {
public:
    Writer(const std::string& path, std::string shownPath, Language language)
        : shown_(std::move(shownPath)), language_(language)
    {
        sqlite3* raw = nullptr;
        std::string file = platform::LibraryPath(path);
        // With SQLITE_OPEN_URI (the older archive is attached by address), a
        // relative name that starts "file:" would be read as an address.
        if (file.rfind("file:", 0) == 0)
            file = "./" + file;
        const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                       LongPathVfs());
        db_.reset(raw);
        if (rc != SQLITE_OK)
            Fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        // Only the writing thread uses the connection (without SQLite's own
        // lock, which each of a row's two dozen binds took).
        // A file written whole or not at all needs no journal. Sorts (the
        // order index's among them) spill to SQLite's own temporary files,
        // nameless and gone when closed, as the readers' do: held in memory
        // they grew with the messages (150 MiB at a million). The pages the
        // staged conversations and replaced readings leave free go back at
        // the end (incremental vacuum). The cache stays small (4 MiB; twice that
        // was no faster): the rows are written once, in the order they come,
        // and the memory is the export's.
        // 16 KiB pages, set before anything is written: a message of a
        // kilobyte or so left a quarter of each 4 KiB page empty, and the
        // file is written a page a call (a million messages: 1.73 GB, now
        // 1.48 GB, and half a second less).
        Exec("PRAGMA page_size=16384; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA temp_store=FILE; "
             "PRAGMA auto_vacuum=INCREMENTAL; PRAGMA cache_size=-4096;");
    }

    sqlite3* Db() const { return db_.get(); }

    void Exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string why = message ? message : sqlite3_errmsg(db_.get());
            sqlite3_free(message);
            Fail(why);
        }
    }
    Statement Prepare(const std::string& sql)
    {
        std::string error;
        Statement s = chats::Prepare(db_.get(), sql, error);
        if (!s)
            Fail(error);
        return s;
    }
    void Step(sqlite3_stmt* s)
    {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            Fail(sqlite3_errmsg(db_.get()));
    }
    std::int64_t Number(const std::string& sql)
    {
        Statement s = Prepare(sql);
        std::int64_t n = 0;
        if (sqlite3_step(s.get()) == SQLITE_ROW)
            n = sqlite3_column_int64(s.get(), 0);
        return n;
    }
    std::int64_t Size() { return Number("PRAGMA page_count") * Number("PRAGMA page_size"); }
    void Close() { db_.reset(); }

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw Error(Text(language_, Msg::ChatsArchiveFailed, {shown_, why}));
    }

private:
    SqliteDb db_;
    std::string shown_;
    Language language_;
};

void Bind(sqlite3_stmt* s, int at, std::string_view text)
{
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Without a copy: `text` must outlive the statement's next step, and every
// step is preceded by binding each parameter afresh.
void BindHeld(sqlite3_stmt* s, int at, std::string_view text)
{
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// A path kept relative to the archive's folder, so the tree may move.
std::string Kept(const std::string& path, const std::string& folder)
{
    return path.empty() ? std::string() : RelativePath(path, folder);
}

std::string Found(std::string_view kept, const std::string& folder)
{
    return kept.empty() ? std::string() : JoinPath(folder, kept);
}

// Attaches the older archive, after checking it is one of ours, and copies
// all but its messages, which are folded in after the backup's.
void TakeOlder(Writer& w, const std::string& older, Language language)
{
    Statement attach = w.Prepare("ATTACH DATABASE ?1 AS older");
    Bind(attach.get(), 1, ReadOnlyUri(older));
    if (sqlite3_step(attach.get()) != SQLITE_DONE)
        throw Error(Text(language, Msg::ChatsArchiveNotOurs, {older}));
    attach.reset();
    std::string schema;
    {
        std::string error;
        Statement s = chats::Prepare(w.Db(), "SELECT value FROM older.meta WHERE key = 'schema'", error);
        if (s && sqlite3_step(s.get()) == SQLITE_ROW)
            schema = std::string(ColumnBytes(s.get(), 0));
    }
    if (schema != kSchema)
        throw Error(Text(language, Msg::ChatsArchiveNotOurs, {older}));
    w.Exec("INSERT INTO meta SELECT * FROM older.meta WHERE key <> 'schema';"
           "INSERT INTO backups SELECT * FROM older.backups;"
           "INSERT INTO conversations SELECT * FROM older.conversations;"
           "INSERT INTO faces SELECT * FROM older.faces;");
}

// An older reading replaces the backup's only when it is strictly newer: the
// same rows as folding the backup into the older archive with "not older".
// Every row of the backup carries `seen` (its newest message), so an older
// row that is neither newer nor missing is passed over with one key look-up,
// before SQLite builds the row to insert (a million such rows: 0.9 s, now
// 0.35 s).
void FoldOlderMessages(Writer& w, std::int64_t seen)
{
    Statement fold =
        w.Prepare(std::string("INSERT INTO messages (") + kColumns + ", seen_ms) SELECT " + kColumns +
                  ", seen_ms FROM older.messages AS o WHERE o.seen_ms > ?1 OR NOT EXISTS (SELECT 1 "
                  "FROM main.messages AS m WHERE m.key = o.key) ON CONFLICT (key) DO UPDATE SET " +
                  TakeExcluded() + "seen_ms = excluded.seen_ms WHERE excluded.seen_ms > messages.seen_ms");
    sqlite3_bind_int64(fold.get(), 1, seen);
    w.Step(fold.get());
}

struct Taken {
    std::uint64_t messages = 0;
    std::int64_t newestMs = 0;
};

// What a reading thread hands the writing one, in the backup's order: its
// pieces packed one after another into buffers that each lane reuses, so a
// message is copied once, without an allocation per text, and a lane holds
// no more than its buffers. (Held as a message each, allocating and freeing
// them took a fifth of the readers' time, and the heap they left behind
// stayed under the pages' writers.)
enum class PieceKind : char { Conversation, Face, Row, Finished };

// A row's numbers, packed before its texts.
struct RowNumbers {
    std::int64_t timeMs = 0;
    std::int64_t rawType = 0;
    std::uint64_t sizeBytes = 0;
    double latitude = 0;
    double longitude = 0;
    std::uint32_t durationMs = 0;
    std::uint8_t kind = 0;
    bool sent = false;
    bool quoted = false;
};

// A row's texts, in the order they are packed.
enum RowText : std::size_t {
    kKey,
    kSourceId,
    kServerId,
    kSenderId,
    kSenderName,
    kText,
    kTitle,
    kUrl,
    kQuotedSender,
    kQuotedText,
    kMedia,
    kThumbnail,
    kRowTexts
};

class Packer {
public:
    explicit Packer(std::string& out) : out_(out) {}
    void Kind(PieceKind kind) { out_.push_back(static_cast<char>(kind)); }
    template <typename T>
    void Raw(const T& value)
    {
        out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void Text(std::string_view text)
    {
        Raw(text.size());
        out_.append(text);
    }
    // A text that `write` appends, its length set once written.
    template <typename Write>
    void TextBy(Write&& write)
    {
        const std::size_t at = out_.size();
        Raw(std::size_t{0});
        write(out_);
        const std::size_t size = out_.size() - at - sizeof(std::size_t);
        std::memcpy(out_.data() + at, &size, sizeof size);
    }

private:
    std::string& out_;
};

// Reads what Packer wrote; the texts point into the buffer.
class Unpacker {
public:
    explicit Unpacker(std::string_view in) : in_(in) {}
    bool AtEnd() const { return at_ == in_.size(); }
    PieceKind Kind() { return static_cast<PieceKind>(in_[at_++]); }
    template <typename T>
    T Raw()
    {
        T value;
        std::memcpy(&value, in_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::string_view Text()
    {
        const auto size = Raw<std::size_t>();
        const std::string_view text = in_.substr(at_, size);
        at_ += size;
        return text;
    }

private:
    std::string_view in_;
    std::size_t at_ = 0;
};

// Buffers between one reader and one writer: the reader fills one and puts
// it in the queue, the writer takes them in turn and gives each back, once
// written, to be filled again. A lane has a fixed number of them, which
// bounds what it reads ahead of the writer.
class Handoff {
public:
    static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

    explicit Handoff(std::size_t buffers) : buffers_(buffers) {}

    // An empty buffer to fill; false once the writer has given up.
    bool Fresh(std::string& buffer)
    {
        std::unique_lock lock(guard_);
        roomy_.wait(lock, [&] { return cancelled_ || !free_.empty() || made_ < buffers_; });
        if (cancelled_)
            return false;
        if (free_.empty()) {
            ++made_;
            buffer = std::string();
        } else {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
        lock.unlock();
        buffer.reserve(kBatchBytes);
        return true;
    }
    void Put(std::string&& batch)
    {
        std::lock_guard lock(guard_);
        batches_.push_back(std::move(batch));
        filled_.notify_one();
    }
    // False once the reader has closed and every batch is taken.
    bool Take(std::string& batch)
    {
        std::unique_lock lock(guard_);
        filled_.wait(lock, [&] { return closed_ || !batches_.empty(); });
        if (batches_.empty())
            return false;
        batch = std::move(batches_.front());
        batches_.pop_front();
        return true;
    }
    // The buffer Take gave, once written. One that grew for a long message
    // gives its room back.
    void GiveBack(std::string&& batch)
    {
        if (batch.capacity() > 4 * kBatchBytes)
            batch = std::string();
        batch.clear();
        std::lock_guard lock(guard_);
        free_.push_back(std::move(batch));
        roomy_.notify_one();
    }
    void Close()
    {
        std::lock_guard lock(guard_);
        closed_ = true;
        filled_.notify_one();
    }
    void Cancel()
    {
        std::lock_guard lock(guard_);
        cancelled_ = true;
        roomy_.notify_one();
    }

private:
    const std::size_t buffers_;
    std::mutex guard_;
    std::condition_variable roomy_;
    std::condition_variable filled_;
    std::deque<std::string> batches_;
    std::vector<std::string> free_;
    std::size_t made_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
};

void PackRow(Packer& out, const std::string& conversation, const Message& m, const std::string& folder)
{
    out.Kind(PieceKind::Row);
    const RowNumbers numbers{m.timeMs,
                             m.rawType,
                             m.sizeBytes,
                             m.latitude,
                             m.longitude,
                             m.durationMs,
                             static_cast<std::uint8_t>(m.kind),
                             m.sent,
                             m.quoted.has_value()};
    out.Raw(numbers);
    out.TextBy([&](std::string& key) { AppendMessageKey(key, conversation, m); });
    for (const std::string* text : {&m.id, &m.serverId, &m.senderId, &m.senderName, &m.text, &m.title, &m.url})
        out.Text(*text);
    out.Text(m.quoted ? std::string_view(m.quoted->senderName) : std::string_view());
    out.Text(m.quoted ? std::string_view(m.quoted->text) : std::string_view());
    out.Text(Kept(m.mediaPath, folder));
    out.Text(Kept(m.thumbnailPath, folder));
}

// Reads every `step`th conversation of the backup from `first` on, on its
// own thread; the one thread that touches `source` until it is joined,
// which the destructor does whatever happens. Each conversation's pieces end
// with Finished, which ends its buffer, so the writer can take the lanes'
// conversations by turns.
class BackupReader {
public:
    BackupReader(ChatSource& source, const std::vector<Conversation>& listed, const std::string& folder,
                 std::size_t first, std::size_t step)
        : handoff_(kLaneBytes / Handoff::kBatchBytes),
          thread_([this, &source, &listed, &folder, first, step] { Run(source, listed, folder, first, step); })
    {}
    ~BackupReader()
    {
        handoff_.Cancel();
        if (thread_.joinable())
            thread_.join();
    }
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    Handoff& Pieces() { return handoff_; }

    // What one lane may hold ahead of the writer (some 3,000 messages), so
    // that the lanes read beside each other.
    static constexpr std::size_t kLaneBytes = std::size_t{4} << 20;

    // After Pieces() ran dry: the source's failure, if it had one.
    std::optional<Failure> Failed()
    {
        if (thread_.joinable())
            thread_.join();
        if (thrown_)
            std::rethrow_exception(thrown_);
        return failure_;
    }

private:
    void Run(ChatSource& source, const std::vector<Conversation>& listed, const std::string& folder,
             std::size_t first, std::size_t step)
    {
        try {
            std::string batch;
            if (!handoff_.Fresh(batch))
                return handoff_.Close();
            Packer out(batch);
            // After each piece: a full buffer goes to the writer.
            const auto flushed = [&] {
                if (batch.size() < Handoff::kBatchBytes)
                    return true;
                handoff_.Put(std::move(batch));
                return handoff_.Fresh(batch);
            };
            std::set<std::string> faced;
            const auto keepFace = [&](const std::string& id) {
                if (id.empty() || !faced.insert(id).second)
                    return true;
                const std::string path = source.FaceOf(id);
                if (path.empty())
                    return true;
                out.Kind(PieceKind::Face);
                out.Text(id);
                out.Text(Kept(path, folder));
                return flushed();
            };
            for (std::size_t i = first; i < listed.size(); i += step) {
                const Conversation& c = listed[i];
                out.Kind(PieceKind::Conversation);
                out.Raw(&c);
                if (!flushed() || !keepFace(c.id))
                    break;
                bool open = true;
                Result<Done> streamed = source.Messages(c, [&](const Message& m) {
                    PackRow(out, c.id, m, folder);
                    open = flushed() && keepFace(m.senderId);
                    return open;
                });
                if (!streamed) {
                    failure_ = streamed.failure();
                    break;
                }
                if (!open)
                    break;
                out.Kind(PieceKind::Finished);
                handoff_.Put(std::move(batch));
                if (!handoff_.Fresh(batch))
                    break;
            }
        } catch (...) {
            thrown_ = std::current_exception();
        }
        handoff_.Close();
    }

    Handoff handoff_;
    std::optional<Failure> failure_;
    std::exception_ptr thrown_;
    std::thread thread_; // last: starts once the rest is made
};

// A row unpacked, its texts in the buffer it came in.
struct PendingRow {
    RowNumbers numbers;
    std::array<std::string_view, kRowTexts> texts;
    const Conversation* conversation = nullptr;
    std::int64_t seq = 0;
};
constexpr std::size_t kRowParameters = 23;
constexpr std::size_t kRowsAtOnce = 16;

// Binds a row's columns but seen_ms from parameter `at` on.
void BindRow(sqlite3_stmt* s, int at, const PendingRow& row)
{
    const RowNumbers& n = row.numbers;
    const auto& t = row.texts;
    BindHeld(s, at, t[kKey]);
    BindHeld(s, at + 1, row.conversation->id);
    sqlite3_bind_int64(s, at + 2, n.timeMs);
    sqlite3_bind_int64(s, at + 3, row.seq);
    BindHeld(s, at + 4, t[kSourceId]);
    BindHeld(s, at + 5, t[kServerId]);
    sqlite3_bind_int(s, at + 6, n.sent ? 1 : 0);
    BindHeld(s, at + 7, t[kSenderId]);
    BindHeld(s, at + 8, t[kSenderName]);
    BindHeld(s, at + 9, kMessageKinds[n.kind]);
    sqlite3_bind_int64(s, at + 10, n.rawType);
    BindHeld(s, at + 11, t[kText]);
    BindHeld(s, at + 12, t[kTitle]);
    BindHeld(s, at + 13, t[kUrl]);
    sqlite3_bind_int64(s, at + 14, n.durationMs);
    sqlite3_bind_int64(s, at + 15, static_cast<std::int64_t>(n.sizeBytes));
    sqlite3_bind_double(s, at + 16, n.latitude);
    sqlite3_bind_double(s, at + 17, n.longitude);
    sqlite3_bind_int(s, at + 18, n.quoted ? 1 : 0);
    // Not quoting, the quote's two are NULL; quoting, text.
    for (const auto& [column, text] : {std::pair{19, t[kQuotedSender]}, std::pair{20, t[kQuotedText]}}) {
        if (n.quoted)
            BindHeld(s, at + column, text);
        else
            sqlite3_bind_null(s, at + column);
    }
    BindHeld(s, at + 21, t[kMedia]);
    BindHeld(s, at + 22, t[kThumbnail]);
}

// Streams the backup's messages straight into the (still empty) messages
// table, a later reading of a key within the backup replacing the earlier,
// and its conversations and faces into the incoming tables.
Taken TakeIncoming(Writer& w, ChatSource& source, const SourceFactory& more, const std::string& folder,
                   StageReporter& reporter, Language language)
{
    w.Exec("CREATE TABLE incoming_conversations (id TEXT PRIMARY KEY, shown_name TEXT, kind TEXT);"
           "CREATE TABLE incoming_faces (id TEXT PRIMARY KEY, path TEXT);");
    Result<std::vector<Conversation>> listed = source.Conversations();
    if (!listed)
        throw Error(listed.failure().message.In(language));
    Statement conversation = w.Prepare("INSERT OR REPLACE INTO incoming_conversations VALUES (?1, ?2, ?3)");
    Statement face = w.Prepare("INSERT OR IGNORE INTO incoming_faces VALUES (?1, ?2)");
    // seen_ms is the backup's newest message: the source's word for it up
    // front when it has one, else (or when the word proves wrong) set on
    // every row once the backup is read.
    const std::optional<std::int64_t> told = source.NewestMs();
    // Rows go in kRowsAtOnce to a statement (?1 the seen_ms of all), the
    // rest of a buffer one by one: a statement's step cost about as much as
    // the row it wrote (a million rows: the writer 2.1 s, now 1.6 s; 64 at
    // once were slower again).
    const auto inserting = [&](std::size_t rows) {
        std::string sql = std::string("INSERT INTO messages (") + kColumns + ", seen_ms) VALUES ";
        for (std::size_t r = 0; r < rows; ++r) {
            sql += r ? ", (" : "(";
            for (std::size_t at = 0; at < kRowParameters; ++at)
                sql += "?" + std::to_string(2 + r * kRowParameters + at) + ", ";
            sql += "?1)";
        }
        Statement s = w.Prepare(sql + " ON CONFLICT (key) DO UPDATE SET " + TakeExcluded() +
                                "seen_ms = excluded.seen_ms");
        sqlite3_bind_int64(s.get(), 1, told.value_or(0));
        return s;
    };
    const Statement many = inserting(kRowsAtOnce);
    const Statement one = inserting(1);
    std::array<PendingRow, kRowsAtOnce> pending;
    std::size_t held = 0;
    const auto flush = [&] {
        if (held == kRowsAtOnce) {
            for (std::size_t r = 0; r < held; ++r)
                BindRow(many.get(), static_cast<int>(2 + r * kRowParameters), pending[r]);
            w.Step(many.get());
        } else {
            for (std::size_t r = 0; r < held; ++r) {
                BindRow(one.get(), 2, pending[r]);
                w.Step(one.get());
            }
        }
        held = 0;
    };
    std::int64_t seq = 0;
    std::optional<std::int64_t> newest;
    const Conversation* c = nullptr;
    // Decoding a message costs more than writing it: three lanes read the
    // backup, each from its own source, every third conversation, and the
    // writer takes their conversations by turns, so the rows go in in the
    // backup's order. Two left the writer waiting a fifth of its time, and
    // more only take memory.
    constexpr std::size_t kMostLanes = 3;
    const std::size_t wanted = std::min<std::size_t>(kMostLanes, std::max<std::size_t>(listed->size(), 1));
    std::vector<std::unique_ptr<ChatSource>> extra;
    while (more && 1 + extra.size() < wanted) {
        Result<std::unique_ptr<ChatSource>> opened = more();
        if (!opened)
            break; // fewer lanes, same rows
        extra.push_back(std::move(*opened));
    }
    const std::size_t lanes = 1 + extra.size();
    std::vector<std::unique_ptr<BackupReader>> readers;
    for (std::size_t lane = 0; lane < lanes; ++lane)
        readers.push_back(std::make_unique<BackupReader>(lane == 0 ? source : *extra[lane - 1], *listed,
                                                         folder, lane, lanes));
    const auto failedIn = [&](BackupReader& reader) {
        if (std::optional<Failure> failed = reader.Failed())
            throw Error(failed->message.In(language));
    };
    std::string batch;
    for (std::size_t i = 0; i < listed->size(); ++i) {
        BackupReader& reader = *readers[i % lanes];
        bool finished = false;
        while (!finished) {
            if (!reader.Pieces().Take(batch)) {
                failedIn(reader);
                w.Fail("conversation read short"); // not reached: a lane closes early only on failure
            }
            for (Unpacker in(batch); !in.AtEnd();) {
                const PieceKind kind = in.Kind();
                if (kind == PieceKind::Finished) {
                    finished = true;
                    continue;
                }
                if (kind == PieceKind::Conversation) {
                    c = in.Raw<const Conversation*>();
                    Bind(conversation.get(), 1, c->id);
                    Bind(conversation.get(), 2, c->shownName);
                    Bind(conversation.get(), 3, kConversationKinds[static_cast<std::size_t>(c->kind)]);
                    w.Step(conversation.get());
                    continue;
                }
                if (kind == PieceKind::Face) {
                    Bind(face.get(), 1, in.Text());
                    Bind(face.get(), 2, in.Text());
                    w.Step(face.get());
                    continue;
                }
                if ((++seq & 1023) == 0 && reporter.StopRequested())
                    throw Failure::Stopped();
                PendingRow& row = pending[held++];
                row.numbers = in.Raw<RowNumbers>();
                for (std::string_view& text : row.texts)
                    text = in.Text();
                row.conversation = c;
                row.seq = seq;
                newest = std::max(newest.value_or(row.numbers.timeMs), row.numbers.timeMs);
                if (held == kRowsAtOnce)
                    flush();
            }
            flush(); // the texts point into the buffer
            reader.Pieces().GiveBack(std::move(batch));
        }
    }
    for (const std::unique_ptr<BackupReader>& reader : readers)
        failedIn(*reader);
    Taken taken{static_cast<std::uint64_t>(seq), newest.value_or(0)};
    if (told != newest) {
        Statement seen = w.Prepare("UPDATE messages SET seen_ms = ?1");
        sqlite3_bind_int64(seen.get(), 1, taken.newestMs);
        w.Step(seen.get());
    }
    return taken;
}

// Folds the incoming rows in: a row replaces the one it matches when its
// backup is not older, so the newest reading of each message stays.
void FoldIn(Writer& w, const ArchiveOptions& options, const Taken& taken, const Owner& owner)
{
    const std::int64_t newest = taken.newestMs;
    const std::string seen = std::to_string(newest);
    Statement backup =
        w.Prepare("INSERT INTO backups VALUES (?1, ?2, ?3) ON CONFLICT (name, newest_ms) DO UPDATE "
                  "SET messages = excluded.messages");
    Bind(backup.get(), 1, options.backupName);
    sqlite3_bind_int64(backup.get(), 2, newest);
    sqlite3_bind_int64(backup.get(), 3, static_cast<std::int64_t>(taken.messages));
    w.Step(backup.get());

    w.Exec("INSERT INTO conversations SELECT id, shown_name, kind, " + seen +
           " FROM incoming_conversations WHERE true ON CONFLICT (id) DO UPDATE SET shown_name = "
           "excluded.shown_name, kind = excluded.kind, seen_ms = excluded.seen_ms WHERE excluded.seen_ms >= "
           "conversations.seen_ms;"
           "INSERT INTO faces SELECT id, path, " +
           seen +
           " FROM incoming_faces WHERE true ON CONFLICT (id) DO UPDATE SET path = excluded.path, seen_ms = "
           "excluded.seen_ms WHERE excluded.seen_ms >= faces.seen_ms;"
           "DROP TABLE incoming_conversations; DROP TABLE incoming_faces;");
    // The owner as the newest backup names them.
    const std::int64_t ownerSeen =
        w.Number("SELECT coalesce(max(CAST(value AS INTEGER)), -1) FROM meta WHERE key = "
                 "'owner_seen_ms'");
    if (newest >= ownerSeen) {
        Statement meta = w.Prepare("INSERT OR REPLACE INTO meta VALUES (?1, ?2)");
        for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"owner_id", owner.id},
                                         {"owner_name", owner.shownName},
                                         {"owner_seen_ms", seen}}) {
            Bind(meta.get(), 1, key);
            Bind(meta.get(), 2, value);
            w.Step(meta.get());
        }
    }
}

class ArchiveSource final : public ChatSource {
public:
    // `file` holds the archive that lives at `path` (or will: the writer's
    // temporary file beside it), which failures name and media lie beside.
    static Result<std::unique_ptr<ChatSource>> Open(const std::string& file, const std::string& path,
                                                    Language language)
    {
        std::unique_ptr<ArchiveSource> source(new ArchiveSource);
        std::string error;
        source->db_ = OpenReadOnly(file, error);
        if (!source->db_)
            return Failure::Unreadable(Text(language, Msg::ChatsDbReadFailed, {path, error}));
        // A conversation streams through the order index in order, so a
        // larger cache holds pages not read again; with a source for each
        // export thread, this keeps memory flat.
        sqlite3_exec(source->db_.get(), "PRAGMA cache_size=-1024", nullptr, nullptr, nullptr);
        source->path_ = path;
        source->folder_ = ParentOf(path);
        source->language_ = language;
        Statement s = Prepare(source->db_.get(), "SELECT key, value FROM meta", error);
        if (!s)
            return source->Failed(error);
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const std::string_view key = ColumnBytes(s.get(), 0);
            if (key == "owner_id")
                source->owner_.id = ColumnBytes(s.get(), 1);
            else if (key == "owner_name")
                source->owner_.shownName = ColumnBytes(s.get(), 1);
        }
        source->messages_ = Prepare(source->db_.get(),
                                    std::string("SELECT ") + kColumns +
                                        " FROM messages WHERE conversation = ?1 ORDER BY time_ms, seq, key",
                                    error);
        source->faces_ = Prepare(source->db_.get(), "SELECT path FROM faces WHERE id = ?1", error);
        // The order index answers it with one look-up.
        source->newest_ =
            Prepare(source->db_.get(), "SELECT max(time_ms) FROM messages WHERE conversation = ?1", error);
        if (!source->messages_ || !source->faces_ || !source->newest_)
            return source->Failed(error);
        return std::unique_ptr<ChatSource>(std::move(source));
    }

    const Owner& GetOwner() const override { return owner_; }

    Result<std::vector<Conversation>> Conversations() override
    {
        std::string error;
        Statement s =
            Prepare(db_.get(),
                    "SELECT id, shown_name, kind FROM conversations c WHERE EXISTS (SELECT 1 FROM messages "
                    "m WHERE m.conversation = c.id) ORDER BY id",
                    error);
        if (!s)
            return Failed(error);
        std::vector<Conversation> list;
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            list.push_back({std::string(ColumnBytes(s.get(), 0)), std::string(ColumnBytes(s.get(), 1)),
                            KindNamed(kConversationKinds, ColumnBytes(s.get(), 2), ConversationKind::Person)});
        return list;
    }

    Result<Done> Messages(const Conversation& conversation, const MessageSink& sink) override
    {
        sqlite3_stmt* s = messages_.get();
        sqlite3_reset(s);
        Bind(s, 1, conversation.id);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            Message m;
            const auto text = [&](int column) { return std::string(ColumnBytes(s, column)); };
            m.timeMs = sqlite3_column_int64(s, 2);
            m.id = text(4);
            m.serverId = text(5);
            m.sent = sqlite3_column_int(s, 6) != 0;
            m.senderId = text(7);
            m.senderName = text(8);
            m.kind = KindNamed(kMessageKinds, ColumnBytes(s, 9), MessageKind::Unknown);
            m.rawType = sqlite3_column_int64(s, 10);
            m.text = text(11);
            m.title = text(12);
            m.url = text(13);
            m.durationMs = static_cast<std::uint32_t>(sqlite3_column_int64(s, 14));
            m.sizeBytes = static_cast<std::uint64_t>(sqlite3_column_int64(s, 15));
            m.latitude = sqlite3_column_double(s, 16);
            m.longitude = sqlite3_column_double(s, 17);
            if (sqlite3_column_int(s, 18) != 0)
                m.quoted = QuotedMessage{text(19), text(20)};
            m.mediaPath = Found(ColumnBytes(s, 21), folder_);
            m.thumbnailPath = Found(ColumnBytes(s, 22), folder_);
            if (!sink(m))
                break;
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            return Failed(sqlite3_errmsg(db_.get()));
        return Done{};
    }

    std::optional<std::int64_t> NewestMsIn(const Conversation& conversation) override
    {
        sqlite3_stmt* s = newest_.get();
        sqlite3_reset(s);
        Bind(s, 1, conversation.id);
        std::optional<std::int64_t> newest;
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
            newest = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return newest;
    }

    std::string FaceOf(std::string_view id) override
    {
        sqlite3_stmt* s = faces_.get();
        sqlite3_reset(s);
        Bind(s, 1, id);
        std::string path;
        if (sqlite3_step(s) == SQLITE_ROW)
            path = Found(ColumnBytes(s, 0), folder_);
        sqlite3_reset(s);
        return path;
    }

private:
    ArchiveSource() = default;
    Failure Failed(const std::string& why) const
    {
        return Failure::Failed(Text(language_, Msg::ChatsDbReadFailed, {path_, why}));
    }

    SqliteDb db_;
    Statement messages_;
    Statement faces_;
    Statement newest_;
    std::string path_;
    std::string folder_;
    Language language_ = Language::Chinese;
    Owner owner_;
};

// Every source is closed on return, so the file may then be renamed.
Result<ExportCounts> PagesFrom(const std::string& file, const std::string& path, const ExportOptions& options,
                               StageReporter& reporter)
{
    const Language lang = options.language;
    Result<std::unique_ptr<ChatSource>> merged = ArchiveSource::Open(file, path, lang);
    if (!merged)
        return merged.failure();
    const SourceFactory more = [file, path, lang] { return ArchiveSource::Open(file, path, lang); };
    return ExportChats(**merged, more, options, reporter);
}

} // namespace

Result<std::unique_ptr<ChatSource>> OpenArchive(const std::string& archivePath, Language language)
{
    return ArchiveSource::Open(archivePath, archivePath, language);
}

std::vector<ArchivedBackup> BackupsIn(const std::string& archivePath)
{
    std::vector<ArchivedBackup> backups;
    if (platform::KindOf(archivePath) != platform::FileKind::Regular)
        return backups;
    std::string error;
    SqliteDb db = OpenReadOnly(archivePath, error);
    if (!db)
        return backups;
    Statement s = Prepare(db.get(),
                          "SELECT name, newest_ms, messages FROM backups ORDER BY newest_ms DESC, name",
                          error);
    while (s && sqlite3_step(s.get()) == SQLITE_ROW)
        backups.push_back({std::string(ColumnBytes(s.get(), 0)), sqlite3_column_int64(s.get(), 1),
                           static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 2))});
    return backups;
}

Result<ExportCounts> ExportThroughArchive(ChatSource& source, const ExportOptions& options,
                                          const ArchiveOptions& archive, StageReporter& reporter)
{
    return ExportThroughArchive(source, nullptr, options, archive, reporter);
}

Result<ExportCounts> ExportThroughArchive(ChatSource& source, const SourceFactory& more,
                                          const ExportOptions& options, const ArchiveOptions& archive,
                                          StageReporter& reporter)
{
    const Language lang = options.language;
    Result<ExportPlace> place = PlaceOf(options);
    if (!place)
        return place.failure();
    const std::string& folder = place->folder;
    const std::string& tree = place->tree;
    const std::string path = JoinPath(folder, kArchiveFile);
    try {
        OutputFile file(tree, path, lang);
        {
            Writer w(file.TempPath(), path, lang);
            w.Exec(Schema());
            Statement schema = w.Prepare("INSERT INTO meta VALUES ('schema', ?1)");
            Bind(schema.get(), 1, kSchema);
            w.Step(schema.get());
            const bool older = archive.merge && platform::KindOf(path) == platform::FileKind::Regular;
            if (older)
                TakeOlder(w, path, lang);
            w.Exec("BEGIN");
            const Taken taken = TakeIncoming(w, source, more, folder, reporter, lang);
            if (older)
                FoldOlderMessages(w, taken.newestMs);
            FoldIn(w, archive, taken, source.GetOwner());
            w.Exec(kOrderIndex);
            w.Exec("COMMIT");
            if (older)
                w.Exec("DETACH DATABASE older");
            w.Exec("PRAGMA incremental_vacuum");
            const std::int64_t size = w.Size();
            w.Close();
            // SQLite wrote the file by its name: its length makes the writer
            // take the hash from the finished bytes.
            file.Resize(static_cast<std::uint64_t>(size));
        }
        // The pages are made from the finished archive before it goes in
        // place, its hash taken meanwhile; it goes in once they are written,
        // so a failure or stop there too leaves the older archive as it was.
        std::exception_ptr unhashed;
        Result<ExportCounts> counts = [&] {
            const std::jthread hashing([&] {
                try {
                    file.Finish();
                } catch (...) {
                    unhashed = std::current_exception();
                }
            });
            return PagesFrom(file.TempPath(), path, options, reporter);
        }();
        if (unhashed)
            std::rethrow_exception(unhashed);
        if (!counts)
            return counts;
        counts->files.push_back(file.Commit());
        return counts;
    } catch (const Failure& f) {
        return f;
    } catch (const Error& e) {
        return Failure::Failed(e.what());
    }
}

} // namespace quarnel::chats
