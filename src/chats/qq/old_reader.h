#pragma once
// The older QQ format: `<uin>.db` and `slowtable_<uin>.db`, plain SQLite with
// XOR-obfuscated columns, read as a chat source for the exporter.

#include "chats/model/conversation.h"
#include "report/messages.h"
#include "chats/qq/media_files.h"
#include "chats/qq/sqlite_db.h"
#include "chats/qq/xor_key.h"
#include "report/result.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::chats::qq {

struct OldAccountFiles {
    std::string uin;    // from the file name
    std::string mainDb; // <uin>.db
    std::string slowDb; // slowtable_<uin>.db, empty when the backup has none
};

// A message table's name for a peer: mr_friend_<MD5 upper>_New and
// mr_troop_<MD5 upper>_New. nullopt for any other table.
struct MessageTable {
    bool troop = false;
    std::string hash; // upper-case MD5 hex of the peer's uin
};
std::optional<MessageTable> ParseMessageTableName(const std::string& name);
std::string MessageTableName(bool troop, const std::string& peerUin);

// A uin column: kept when already plain digits, else decoded.
std::string DecodeUin(const XorKey& key, std::string_view stored);

// What a message row holds, decoded. Exposed for the tests' table of types.
// Markers for pictures are in `language`, as the rest of the export.
// The phone's path a voice message's body records, empty when it has none.
std::string RecordedVoicePath(std::string_view plainData);

Message DecodeMessageBody(std::int64_t msgType, std::string_view plainData,
                          Language language = Language::Chinese);

// The evidence the key search needs, gathered from both databases.
Result<KeyEvidence> GatherKeyEvidence(const OldAccountFiles& files);

// How well a key explains the account: every obfuscated uin decodes to
// digits, `confirmed` of them name a message table, and the text bodies
// decode to clean UTF-8.
struct KeyFit {
    bool digits = false;
    std::size_t confirmed = 0;
    bool texts = false;
    bool Fits() const { return digits && texts; }
};
KeyFit CheckKey(const KeyEvidence& evidence, const XorKey& key);

class OldQqSource final : public ChatSource {
public:
    // `media`, when given, links each voice message to its file.
    static Result<std::unique_ptr<OldQqSource>> Open(const OldAccountFiles& files, XorKey key,
                                                     Language language = Language::Chinese,
                                                     std::shared_ptr<const MediaFiles> media = nullptr);

    const Owner& GetOwner() const override { return owner_; }
    Result<std::vector<Conversation>> Conversations() override;
    Result<Done> Messages(const Conversation& conversation, const MessageSink& sink) override;
    std::optional<std::int64_t> NewestMs() override;

private:
    OldQqSource() = default;
    void LoadNames();
    std::string SenderName(bool troop, const std::string& peer, const std::string& sender) const;

    OldAccountFiles files_;
    XorKey key_;
    std::unique_ptr<Database> main_;
    std::unique_ptr<Database> slow_;
    std::shared_ptr<const MediaFiles> media_;
    Owner owner_;
    Language language_ = Language::Chinese;
    std::map<std::string, std::string> friendNames_;                         // uin -> shown name
    std::map<std::string, std::string> troopNames_;                          // troop uin -> name
    std::map<std::pair<std::string, std::string>, std::string> memberNames_; // (troop, member) -> name
};

} // namespace quarnel::chats::qq
