#include "chats/qq/old_reader.h"

#include "chats/qq/protobuf.h"

#include "base/ascii.h"

#include <algorithm>

namespace quarnel::chats::qq {
namespace {

constexpr std::size_t kMaxSamplesPerColumn = 4000;
constexpr std::size_t kSendersPerTable = 200;
constexpr std::size_t kMaxPathSamples = 400;
constexpr std::size_t kPathsPerTable = 20;

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Has(const std::vector<std::string>& columns, std::string_view name)
{
    return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// Whether a message table has what Messages() reads from it.
bool Streamed(const std::vector<std::string>& columns)
{
    return Has(columns, "msgData") && Has(columns, "time") && Has(columns, "msgtype");
}

// Collects up to `limit` raw values of one column (when the table has it).
void Collect(Database& db, const std::string& table, const std::string& column, std::size_t limit,
             std::vector<std::string>& out)
{
    if (!Has(db.ColumnsOf(table), column))
        return;
    Statement s = db.Prepare("SELECT " + QuoteIdentifier(column) + " FROM " + QuoteIdentifier(table) +
                             " WHERE " + QuoteIdentifier(column) + " IS NOT NULL LIMIT " +
                             std::to_string(limit));
    while (s.Step())
        out.push_back(s.Text(0));
}

bool LooksLikePath(std::string_view s)
{
    auto ends = [&](std::string_view tail) {
        if (s.size() < tail.size())
            return false;
        return AsciiLower(s.substr(s.size() - tail.size())) == tail;
    };
    return s.find('/') != std::string_view::npos || ends(".jpg") || ends(".png") || ends(".gif") ||
           ends(".amr") || ends(".slk") || ends(".jpeg") || ends(".silk");
}

std::string BaseName(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An app's id such as "com.tencent.structmsg": a card names the app that
// made it, which is not its title.
bool IsPackageName(std::string_view s)
{
    if (s.find('.') == std::string_view::npos || s.front() == '.' || s.back() == '.')
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

bool IsUrl(std::string_view s)
{
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

// Text of a body that is either clean text or a protobuf holding some.
std::vector<std::string> TextsOf(std::string_view data)
{
    auto texts = ProtoTexts(data);
    if (texts.empty() && !data.empty())
        texts.push_back(SanitizeUtf8(data));
    return texts;
}

std::vector<std::string> Split(const std::vector<std::string>& texts, bool wantPaths)
{
    std::vector<std::string> out;
    for (const auto& t : texts)
        if (LooksLikePath(t) == wantPaths && !IsUrl(t))
            out.push_back(t);
    return out;
}

} // namespace

std::optional<MessageTable> ParseMessageTableName(const std::string& name)
{
    static const std::string kFriend = "mr_friend_", kTroop = "mr_troop_", kTail = "_New";
    for (bool troop : {false, true}) {
        const std::string& head = troop ? kTroop : kFriend;
        if (name.size() == head.size() + 32 + kTail.size() && name.rfind(head, 0) == 0 &&
            name.compare(name.size() - kTail.size(), kTail.size(), kTail) == 0) {
            std::string hash = name.substr(head.size(), 32);
            if (std::all_of(hash.begin(), hash.end(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
                return MessageTable{troop, hash};
        }
    }
    return std::nullopt;
}

std::string MessageTableName(bool troop, const std::string& peerUin)
{
    return std::string(troop ? "mr_troop_" : "mr_friend_") + Md5HexUpper(peerUin) + "_New";
}

std::string DecodeUin(const XorKey& key, std::string_view stored)
{
    if (AllDigits(stored))
        return std::string(stored);
    return key.DecodeText(stored);
}

std::string RecordedVoicePath(std::string_view plainData)
{
    const auto paths = Split(TextsOf(plainData), true);
    return paths.empty() ? std::string() : paths.front();
}

Message DecodeMessageBody(std::int64_t msgType, std::string_view data, Language language)
{
    const std::string pictureMarker = "[" + Text(language, Msg::MsgKindImage) + "]";
    Message m;
    m.rawType = msgType;
    switch (msgType) {
    case -1000:
    case -1049:
    case -1051:
        m.kind = MessageKind::Text;
        m.text = SanitizeUtf8(data);
        break;
    case -2000: {
        // A picture record: its strings are paths and names of the file.
        m.kind = MessageKind::Image;
        const auto paths = Split(ProtoTexts(data), true);
        if (!paths.empty())
            m.title = BaseName(paths.front());
        break;
    }
    case -1035: {
        // Text and pictures mixed: the text pieces in order; each picture
        // shows as a marker in its place.
        m.kind = MessageKind::Text;
        if (const auto elements = ParseProto(data)) {
            for (const auto& element : *elements) {
                if (element.wireType != 2)
                    continue;
                const auto texts = ProtoTexts(element.bytes);
                const bool picture = std::any_of(texts.begin(), texts.end(), LooksLikePath);
                if (picture)
                    m.text += pictureMarker;
                else
                    for (const auto& t : texts)
                        m.text += t;
            }
        }
        if (m.text.empty())
            m.text = pictureMarker;
        break;
    }
    case -2002:
        m.kind = MessageKind::Voice;
        m.title = BaseName(RecordedVoicePath(data));
        break;
    case -5008: {
        // A share card: title, description and address among its strings.
        m.kind = MessageKind::Link;
        for (const auto& t : TextsOf(data)) {
            if (IsPackageName(t))
                continue;
            if (IsUrl(t) && m.url.empty())
                m.url = t;
            else if (!IsUrl(t) && m.title.empty())
                m.title = t;
            else if (!IsUrl(t) && m.text.empty())
                m.text = t;
        }
        break;
    }
    case -5012:
    case -5018: {
        m.kind = MessageKind::System;
        const auto texts = Split(TextsOf(data), false);
        m.text = texts.empty() ? std::string("[戳一戳]") : texts.front();
        break;
    }
    default: {
        // Only what reads as text is shown; bytes of an unknown format are not.
        m.kind = MessageKind::Unknown;
        const auto texts = ProtoTexts(data);
        if (!texts.empty())
            m.text = texts.front();
        else if (LooksLikeText(data))
            m.text = std::string(data);
        break;
    }
    }
    return m;
}

Result<KeyEvidence> GatherKeyEvidence(const OldAccountFiles& files)
{
    KeyEvidence ev;
    ev.ownerUin = files.uin;
    for (const std::string& path : {files.mainDb, files.slowDb}) {
        if (path.empty())
            continue;
        std::string error;
        auto db = Database::Open(path, &error);
        if (!db || !db->Readable()) {
            if (path == files.mainDb)
                return Failure::Unreadable(path + ": " + (db ? db->Error() : error));
            continue;
        }
        const auto tables = db->Tables();
        if (path == files.mainDb) {
            Collect(*db, "Friends", "uin", kMaxSamplesPerColumn, ev.digits);
            Collect(*db, "TroopInfoV2", "troopuin", kMaxSamplesPerColumn, ev.digits);
            Collect(*db, "TroopMemberInfo", "memberuin", kMaxSamplesPerColumn, ev.digits);
        }
        for (const auto& t : tables) {
            const auto mt = ParseMessageTableName(t);
            if (!mt)
                continue;
            ev.tableHashes.push_back(mt->hash);
            Collect(*db, t, "senderuin", kSendersPerTable, ev.digits);
            if (!Has(db->ColumnsOf(t), "msgtype"))
                continue;
            if (ev.texts.size() < kMaxSamplesPerColumn) {
                Statement s =
                    db->Prepare("SELECT msgData FROM " + QuoteIdentifier(t) +
                                " WHERE msgtype IN (-1000, -1049, -1051) AND msgData IS NOT NULL LIMIT " +
                                std::to_string(kSendersPerTable));
                while (s.Step())
                    ev.texts.push_back(s.Text(0));
            }
            // Voice bodies are the file's path; picture records start with it.
            if (ev.paths.size() < kMaxPathSamples) {
                Statement s = db->Prepare("SELECT msgtype, msgData FROM " + QuoteIdentifier(t) +
                                          " WHERE msgtype IN (-2000, -2002) AND length(msgData) > 8 LIMIT " +
                                          std::to_string(kPathsPerTable));
                while (s.Step())
                    ev.paths.push_back({s.Text(1), s.Int(0) == -2000});
            }
        }
    }
    std::sort(ev.tableHashes.begin(), ev.tableHashes.end());
    ev.tableHashes.erase(std::unique(ev.tableHashes.begin(), ev.tableHashes.end()), ev.tableHashes.end());
    return ev;
}

KeyFit CheckKey(const KeyEvidence& evidence, const XorKey& key)
{
    KeyFit fit;
    std::size_t obfuscated = 0, bad = 0;
    for (const auto& raw : evidence.digits) {
        if (AllDigits(raw))
            continue;
        ++obfuscated;
        const std::string plain = key.DecodeText(raw);
        if (!AllDigits(plain))
            ++bad;
        else if (std::binary_search(evidence.tableHashes.begin(), evidence.tableHashes.end(),
                                    Md5HexUpper(plain)))
            ++fit.confirmed;
    }
    fit.digits = obfuscated > 0 && bad <= AllowedStrays(obfuscated);
    fit.texts = TextsFit(evidence, key);
    return fit;
}

Result<std::unique_ptr<OldQqSource>> OldQqSource::Open(const OldAccountFiles& files, XorKey key,
                                                       Language language,
                                                       std::shared_ptr<const MediaFiles> media)
{
    std::unique_ptr<OldQqSource> source(new OldQqSource);
    source->media_ = std::move(media);
    source->language_ = language;
    source->files_ = files;
    source->key_ = std::move(key);
    std::string error;
    source->main_ = Database::Open(files.mainDb, &error);
    if (!source->main_ || !source->main_->Readable())
        return Failure::Unreadable(files.mainDb + ": " + (source->main_ ? source->main_->Error() : error));
    if (!files.slowDb.empty()) {
        source->slow_ = Database::Open(files.slowDb, &error);
        if (source->slow_ && !source->slow_->Readable())
            source->slow_.reset();
    }
    source->LoadNames();
    source->owner_.id = files.uin;
    const auto self = source->friendNames_.find(files.uin);
    source->owner_.shownName = self != source->friendNames_.end() ? self->second : files.uin;
    return source;
}

void OldQqSource::LoadNames()
{
    Database& db = *main_;
    auto text = [&](Statement& s, int col) { return SanitizeUtf8(key_.DecodeText(s.Bytes(col))); };
    auto select = [&](const std::string& table, std::vector<std::string> wanted) {
        const auto columns = db.ColumnsOf(table);
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (i)
                sql += ", ";
            sql += Has(columns, wanted[i]) ? QuoteIdentifier(wanted[i]) : std::string("NULL");
        }
        if (!Has(columns, wanted.front()))
            return Statement();
        return db.Prepare(sql + " FROM " + QuoteIdentifier(table));
    };
    Statement friends = select("Friends", {"uin", "remark", "name"});
    while (friends.Step())
        friendNames_[DecodeUin(key_, friends.Bytes(0))] = ShownName({text(friends, 1), text(friends, 2)});
    Statement troops = select("TroopInfoV2", {"troopuin", "troopRemark", "troopname"});
    while (troops.Step())
        troopNames_[DecodeUin(key_, troops.Bytes(0))] = ShownName({text(troops, 1), text(troops, 2)});
    Statement members = select("TroopMemberInfo", {"troopuin", "memberuin", "troopnick", "friendnick"});
    while (members.Step()) {
        std::string name = ShownName({text(members, 2), text(members, 3)});
        if (!name.empty())
            memberNames_[{DecodeUin(key_, members.Bytes(0)), DecodeUin(key_, members.Bytes(1))}] =
                std::move(name);
    }
}

Result<std::vector<Conversation>> OldQqSource::Conversations()
{
    struct Found {
        Conversation conversation;
        std::string table;
        std::int64_t last = 0;
    };
    std::map<std::string, std::string> byHash[2]; // friend, troop: hash -> uin
    for (const auto& [uin, name] : friendNames_)
        byHash[0][Md5HexUpper(uin)] = uin;
    for (const auto& [uin, name] : troopNames_)
        byHash[1][Md5HexUpper(uin)] = uin;

    std::map<std::string, Found> found; // by table name, from either database
    for (Database* db : {main_.get(), slow_.get()}) {
        if (!db)
            continue;
        for (const auto& table : db->Tables()) {
            const auto mt = ParseMessageTableName(table);
            if (!mt)
                continue;
            Statement s = db->Prepare("SELECT count(*), max(time) FROM " + QuoteIdentifier(table));
            if (!s.Step() || s.Int(0) == 0)
                continue;
            Found& f = found[table];
            f.table = table;
            f.last = std::max(f.last, s.Int(1));
            if (f.conversation.id.empty()) {
                const auto& map = byHash[mt->troop ? 1 : 0];
                const auto it = map.find(mt->hash);
                // A peer no longer among the contacts keeps its table's hash
                // as its id, so its messages are still exported.
                f.conversation.id = it != map.end() ? it->second : mt->hash;
                f.conversation.kind = mt->troop ? ConversationKind::Group : ConversationKind::Person;
                const auto& names = mt->troop ? troopNames_ : friendNames_;
                const auto name = names.find(f.conversation.id);
                f.conversation.shownName =
                    ShownName({name != names.end() ? std::string_view(name->second) : std::string_view(),
                               f.conversation.id});
            }
        }
    }
    std::vector<Found> list;
    for (auto& [table, f] : found)
        list.push_back(std::move(f));
    std::stable_sort(list.begin(), list.end(), [](const Found& a, const Found& b) { return a.last > b.last; });
    std::vector<Conversation> conversations;
    for (auto& f : list)
        conversations.push_back(std::move(f.conversation));
    return conversations;
}

std::optional<std::int64_t> OldQqSource::NewestMs()
{
    // The tables Messages() streams, in either database.
    std::optional<std::int64_t> newest;
    for (Database* db : {main_.get(), slow_.get()}) {
        if (!db)
            continue;
        for (const auto& table : db->Tables()) {
            if (!ParseMessageTableName(table) || !Streamed(db->ColumnsOf(table)))
                continue;
            if (!KeepNewest(*db, "SELECT max(time) FROM " + QuoteIdentifier(table), newest))
                return std::nullopt;
        }
    }
    return newest;
}

std::string OldQqSource::SenderName(bool troop, const std::string& peer, const std::string& sender) const
{
    if (sender == owner_.id)
        return owner_.shownName;
    if (troop) {
        const auto m = memberNames_.find({peer, sender});
        if (m != memberNames_.end())
            return m->second;
    }
    const auto f = friendNames_.find(sender);
    return f != friendNames_.end() && !f->second.empty() ? f->second : sender;
}

Result<Done> OldQqSource::Messages(const Conversation& conversation, const MessageSink& sink)
{
    // The table follows from the id alone (a uin, or the hash of a peer no
    // longer among the contacts), so a second source for another thread
    // needs no list first.
    const bool troop = conversation.kind == ConversationKind::Group;
    const bool hash = conversation.id.size() == 32 &&
                      ParseMessageTableName("mr_friend_" + conversation.id + "_New");
    const std::string table = hash
                                  ? std::string(troop ? "mr_troop_" : "mr_friend_") + conversation.id + "_New"
                                  : MessageTableName(troop, conversation.id);

    // One cursor per database, each in time order; the older (slow) table
    // goes first on equal times. Rows are merged as they come, never held.
    struct Cursor {
        Statement stmt;
        bool row = false;
        std::string label;
    };
    auto open = [&](Database* db, const char* label) {
        Cursor c;
        c.label = label;
        if (db && db->HasTable(table)) {
            const auto columns = db->ColumnsOf(table);
            if (Streamed(columns))
                c.stmt = db->Prepare(
                    std::string("SELECT msgData, ") + (Has(columns, "senderuin") ? "senderuin" : "NULL") +
                    ", time, msgtype, rowid FROM " + QuoteIdentifier(table) + " ORDER BY time, rowid");
            c.row = c.stmt.Step();
        }
        return c;
    };
    Cursor cursors[2] = {open(slow_.get(), "slow"), open(main_.get(), "main")};
    while (cursors[0].row || cursors[1].row) {
        const int pick = !cursors[1].row                                    ? 0
                         : !cursors[0].row                                  ? 1
                         : cursors[0].stmt.Int(2) <= cursors[1].stmt.Int(2) ? 0
                                                                            : 1;
        Statement& s = cursors[pick].stmt;
        const std::string data = key_.DecodeBlob(s.Bytes(0));
        Message m = DecodeMessageBody(s.Int(3), data, language_);
        if (m.kind == MessageKind::Voice && media_)
            m.mediaPath = media_->FindVoice(RecordedVoicePath(data));
        m.timeMs = MsOfSeconds(s.Int(2));
        m.id = cursors[pick].label + ":" + std::to_string(s.Int(4));
        m.senderId = s.IsNull(1) ? std::string() : DecodeUin(key_, s.Bytes(1));
        if (m.senderId.empty() && !troop)
            m.senderId = conversation.id;
        m.sent = m.senderId == owner_.id;
        m.senderName = SenderName(troop, conversation.id, m.senderId);
        if (!sink(m))
            return Done{};
        cursors[pick].row = s.Step();
        if (!cursors[pick].row && !s.ok())
            return Failure::Failed("QQ: " + table + " could not be read to its end");
    }
    return Done{};
}

} // namespace quarnel::chats::qq
