#include "chats/qq/nt_reader.h"

#include "chats/qq/protobuf.h"
#include "chats/qq/xor_key.h"

#include "base/digest.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace quarnel::chats::qq {
namespace {

constexpr std::string_view kMarker = "QQ_NT DB";

const char* TableOf(ConversationKind kind)
{
    return kind == ConversationKind::Group ? "group_msg_table" : "c2c_msg_table";
}

bool HasColumns(Database& db, const char* table, std::initializer_list<const char*> wanted)
{
    const auto columns = db.ColumnsOf(table);
    for (const char* name : wanted)
        if (std::find(columns.begin(), columns.end(), name) == columns.end())
            return false;
    return true;
}

// Whether the database has the table with every column read from it.
bool HasMessageTable(Database& db, const char* table)
{
    return db.HasTable(table) && HasColumns(db, table, {"40011", "40027", "40033", "40050", "40800"});
}

constexpr std::size_t kMostNames = 8192;

// A lookup of one row by a number, when the file has the table and the key
// column; the other columns read as NULL where they are missing.
Statement NameLookup(const std::unique_ptr<Database>& db, const char* table, const char* key,
                     std::initializer_list<const char*> columns)
{
    if (!db || !db->HasTable(table) || !HasColumns(*db, table, {key}))
        return {};
    const auto present = db->ColumnsOf(table);
    std::string sql = "SELECT ";
    bool first = true;
    for (const char* column : columns) {
        sql += first ? "" : ", ";
        first = false;
        sql += std::find(present.begin(), present.end(), column) != present.end() ? QuoteIdentifier(column)
                                                                                  : std::string("NULL");
    }
    sql += std::string(" FROM ") + table + " WHERE " + QuoteIdentifier(key) + " = ?1 LIMIT 1";
    return db->Prepare(sql);
}

std::unique_ptr<Database> OpenNames(const std::string& path)
{
    if (path.empty())
        return nullptr;
    std::string error;
    auto db = Database::Open(path, &error);
    return db && db->Readable() ? std::move(db) : nullptr;
}

} // namespace

std::optional<NtHeader> ParseNtHeader(std::string_view header)
{
    const auto at = header.find(kMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    NtHeader h;
    // The random text is the first run of eight or more printable bytes
    // after the marker.
    std::size_t i = at + kMarker.size();
    while (i < header.size()) {
        std::size_t j = i;
        while (j < header.size() && header[j] > 0x20 && header[j] < 0x7F)
            ++j;
        if (j - i >= 8) {
            h.rand = std::string(header.substr(i, j - i));
            i = j;
            break;
        }
        i = j + 1;
    }
    if (h.rand.empty())
        return std::nullopt;
    const std::string_view rest = header.substr(i);
    if (rest.find("SHA256") != std::string_view::npos || rest.find("sha256") != std::string_view::npos)
        h.hmacName = "SHA256";
    else if (rest.find("SHA1") != std::string_view::npos || rest.find("sha1") != std::string_view::npos)
        h.hmacName = "SHA1";
    return h;
}

std::string NtFolderName(std::string_view uid)
{
    return "nt_qq_" + Md5Hex(Md5Hex(uid) + "nt_kernel");
}

std::string NtPassphrase(std::string_view uid, std::string_view rand)
{
    return Md5Hex(Md5Hex(uid) + std::string(rand));
}

Message DecodeNtBody(std::int64_t msgType, std::string_view body, Language language)
{
    Message m;
    m.rawType = msgType;
    m.kind = MessageKind::Unknown;
    const auto fields = ParseProto(body);
    if (!fields)
        return m;
    bool text = false, picture = false;
    std::string pictureName;
    for (const auto& f : *fields) {
        if (f.number != 40800 || f.wireType != 2)
            continue;
        const auto element = ParseProto(f.bytes);
        if (!element)
            continue;
        std::uint64_t type = 0;
        std::string_view content, name;
        for (const auto& e : *element) {
            if (e.number == 45002 && e.wireType == 0)
                type = e.varint;
            else if (e.number == 45101 && e.wireType == 2)
                content = e.bytes;
            else if (e.number == 45402 && e.wireType == 2)
                name = e.bytes;
        }
        if (type == 1) {
            text = true;
            m.text += SanitizeUtf8(content);
        } else if (type == 2) {
            picture = true;
            m.text += "[" + Text(language, Msg::MsgKindImage) + "]";
            if (pictureName.empty())
                pictureName = SanitizeUtf8(name);
        } else if (type == 6) {
            text = true;
            m.text += "[" + Text(language, Msg::MsgKindSticker) + "]";
        }
    }
    if (text) {
        m.kind = MessageKind::Text;
    } else if (picture) {
        m.kind = MessageKind::Image;
        m.text.clear();
        m.title = pictureName;
    }
    return m;
}

Result<std::unique_ptr<NtQqSource>> NtQqSource::Open(const std::string& plainDb, const std::string& ownerUin,
                                                     const NtNameFiles& names, Language language)
{
    std::unique_ptr<NtQqSource> source(new NtQqSource);
    std::string error;
    source->db_ = Database::Open(plainDb, &error);
    if (!source->db_ || !source->db_->Readable())
        return Failure::Unreadable(plainDb + ": " + (source->db_ ? source->db_->Error() : error));
    source->profiles_ = OpenNames(names.profiles);
    source->groups_ = OpenNames(names.groups);
    source->person_ = NameLookup(source->profiles_, "profile_info_v6", "1002", {"20009", "20002"});
    source->group_ = NameLookup(source->groups_, "group_list", "60001", {"60007"});
    source->language_ = language;
    source->owner_.id = ownerUin;
    source->owner_.shownName =
        ShownName({source->PersonNamed(std::strtoll(ownerUin.c_str(), nullptr, 10)).nickname, ownerUin});
    return source;
}

const NtQqSource::Person& NtQqSource::PersonNamed(std::int64_t uin)
{
    if (auto it = people_.find(uin); it != people_.end())
        return it->second;
    if (people_.size() >= kMostNames)
        people_.clear();
    Person person;
    if (person_.valid()) {
        person_.Reset();
        person_.BindInt(1, uin);
        if (person_.Step()) {
            person.remark = SanitizeUtf8(person_.Bytes(0));
            person.nickname = SanitizeUtf8(person_.Bytes(1));
        }
        person_.Reset();
    }
    return people_.emplace(uin, std::move(person)).first->second;
}

const std::string& NtQqSource::GroupNamed(std::int64_t number)
{
    if (auto it = groupNames_.find(number); it != groupNames_.end())
        return it->second;
    if (groupNames_.size() >= kMostNames)
        groupNames_.clear();
    std::string name;
    if (group_.valid()) {
        group_.Reset();
        group_.BindInt(1, number);
        if (group_.Step())
            name = SanitizeUtf8(group_.Bytes(0));
        group_.Reset();
    }
    return groupNames_.emplace(number, std::move(name)).first->second;
}

Result<std::vector<Conversation>> NtQqSource::Conversations()
{
    struct Found {
        Conversation conversation;
        std::int64_t last = 0;
    };
    std::vector<Found> found;
    for (ConversationKind kind : {ConversationKind::Person, ConversationKind::Group}) {
        const char* table = TableOf(kind);
        if (!HasMessageTable(*db_, table))
            continue;
        // A person's shown name: the nickname on their own messages.
        Statement s = db_->Prepare(std::string("SELECT \"40027\", max(\"40050\"), max(CASE WHEN \"40033\" = "
                                               "\"40027\" THEN \"40093\" END) FROM ") +
                                   table + " GROUP BY \"40027\"");
        if (!s.valid())
            return Failure::Failed("QQ NT: " + std::string(table) + ": " + db_->Error());
        while (s.Step()) {
            Found f;
            f.conversation.id = std::to_string(s.Int(0));
            f.conversation.kind = kind;
            if (kind == ConversationKind::Person) {
                const Person& person = PersonNamed(s.Int(0));
                f.conversation.shownName =
                    ShownName({person.remark, person.nickname, SanitizeUtf8(s.Bytes(2)), f.conversation.id});
            } else {
                f.conversation.shownName = ShownName({GroupNamed(s.Int(0)), f.conversation.id});
            }
            f.last = s.Int(1);
            found.push_back(std::move(f));
        }
        if (!s.ok())
            return Failure::Failed("QQ NT: " + std::string(table) + ": " + db_->Error());
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.last > b.last; });
    std::vector<Conversation> list;
    for (auto& f : found)
        list.push_back(std::move(f.conversation));
    return list;
}

std::optional<std::int64_t> NtQqSource::NewestMs()
{
    // The rows Conversations() lists and Messages() streams: a peer's, in
    // the tables that have every column read.
    std::optional<std::int64_t> newest;
    for (ConversationKind kind : {ConversationKind::Person, ConversationKind::Group}) {
        const char* table = TableOf(kind);
        if (!HasMessageTable(*db_, table))
            continue;
        if (!KeepNewest(*db_,
                        std::string("SELECT max(\"40050\") FROM ") + table + " WHERE \"40027\" IS NOT NULL",
                        newest))
            return std::nullopt;
    }
    return newest;
}

Result<Done> NtQqSource::Messages(const Conversation& conversation, const MessageSink& sink)
{
    const char* table = TableOf(conversation.kind);
    const auto columns = db_->ColumnsOf(table);
    auto column = [&](const char* name) {
        // Appended, not "\"" + ...: GCC 12 at -O3 reports a false -Wrestrict
        // overlap for a literal added in front of a temporary string.
        return std::find(columns.begin(), columns.end(), name) != columns.end()
                   ? std::string("\"").append(name).append("\"")
                   : std::string("NULL");
    };
    Statement s = db_->Prepare("SELECT " + column("40001") + ", \"40011\", \"40033\", \"40050\", " +
                               column("40090") + ", " + column("40093") + ", \"40800\" FROM " + table +
                               " WHERE \"40027\" = ?1 ORDER BY \"40050\", rowid");
    if (!s.valid())
        return Failure::Failed("QQ NT: " + std::string(table) + ": " + db_->Error());
    s.BindInt(1, std::strtoll(conversation.id.c_str(), nullptr, 10));
    while (s.Step()) {
        Message m = DecodeNtBody(s.Int(1), s.Bytes(6), language_);
        m.id = std::to_string(s.Int(0));
        m.serverId = m.id; // the NT database's message id is the server's
        m.senderId = std::to_string(s.Int(2));
        m.timeMs = MsOfSeconds(s.Int(3));
        m.sent = m.senderId == owner_.id;
        if (m.sent) {
            m.senderName = owner_.shownName;
        } else {
            // The owner's remark, else the name in the group, else the nickname.
            const Person& person = PersonNamed(s.Int(2));
            m.senderName = ShownName({person.remark, SanitizeUtf8(s.Bytes(4)), person.nickname,
                                      SanitizeUtf8(s.Bytes(5)), m.senderId});
        }
        if (!sink(m))
            return Done{};
    }
    if (!s.ok())
        return Failure::Failed("QQ NT: " + std::string(table) + " could not be read to its end");
    return Done{};
}

} // namespace quarnel::chats::qq
