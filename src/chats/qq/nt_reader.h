#pragma once
// QQ NT: `nt_msg.db` is the app's 1024-byte header, then a SQLCipher body
// whose passphrase comes from the account's uid and a random text in that
// header. Once decrypted (by the page decryptor, into a plain copy), its
// message tables are read as a chat source.
//
// What the reader assumes of the plain tables (public descriptions, numeric
// column names): c2c_msg_table and group_msg_table with 40001 message id,
// 40011 message type, 40027 the peer's uin (the group's number in a group),
// 40033 the sender's uin, 40050 the time in seconds, 40090 the sender's name
// in the group, 40093 the sender's nickname, 40800 the body. The body is
// protobuf: repeated field 40800 of elements, each with 45002 its type
// (1 text, 2 picture, 6 face...) and 45101 the text of a text element.
//
// Shown names come from the account's other NT databases, decrypted as
// nt_msg.db is (each has a header, and so a passphrase, of its own). What is
// assumed of them (public descriptions): profile_info.db, table
// profile_info_v6 with 1002 a person's uin, 20002 their nickname, 20009 the
// owner's remark for them; group_info.db, table group_list with 60001 the
// group's number and 60007 its name. A file, table or column that is not
// there leaves the names to the message rows, else to the number.

#include "chats/model/conversation.h"
#include "report/messages.h"
#include "chats/qq/sqlite_db.h"
#include "report/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnel::chats::qq {

constexpr std::size_t kNtHeaderSize = 1024;

struct NtHeader {
    std::string rand;     // the random text the passphrase is made with
    std::string hmacName; // "SHA1", "SHA256" or empty when the header names none
};

// The databases beside nt_msg.db that hold shown names.
constexpr std::string_view kNtProfileDb = "profile_info.db";
constexpr std::string_view kNtGroupDb = "group_info.db";

// Plain copies of those, each empty when there is none.
struct NtNameFiles {
    std::string profiles;
    std::string groups;
};

// Reads the plain header; nullopt when it is not an NT database header.
std::optional<NtHeader> ParseNtHeader(std::string_view header);

// The account folder's name for a uid: nt_qq_<md5hex(md5hex(uid)+"nt_kernel")>.
std::string NtFolderName(std::string_view uid);
// The database's passphrase: md5hex(md5hex(uid) + rand).
std::string NtPassphrase(std::string_view uid, std::string_view rand);

// What a body holds: the text elements joined, pictures and faces as markers.
// The markers are in `language`, as the rest of the export.
Message DecodeNtBody(std::int64_t msgType, std::string_view body, Language language = Language::Chinese);

class NtQqSource final : public ChatSource {
public:
    // `plainDb` is the decrypted copy; `names` the plain copies that give
    // shown names (a file that cannot be read there only costs the names).
    static Result<std::unique_ptr<NtQqSource>> Open(const std::string& plainDb, const std::string& ownerUin,
                                                    const NtNameFiles& names = {},
                                                    Language language = Language::Chinese);

    const Owner& GetOwner() const override { return owner_; }
    Result<std::vector<Conversation>> Conversations() override;
    Result<Done> Messages(const Conversation& conversation, const MessageSink& sink) override;
    std::optional<std::int64_t> NewestMs() override;

private:
    NtQqSource() = default;
    struct Person {
        std::string remark;
        std::string nickname;
    };
    const Person& PersonNamed(std::int64_t uin);
    const std::string& GroupNamed(std::int64_t number);

    std::unique_ptr<Database> db_;
    std::unique_ptr<Database> profiles_;
    std::unique_ptr<Database> groups_;
    Statement person_;
    Statement group_;
    // Bounded: cleared when full, since a database may name any number of people.
    std::unordered_map<std::int64_t, Person> people_;
    std::unordered_map<std::int64_t, std::string> groupNames_;
    Owner owner_;
    Language language_ = Language::Chinese;
};

} // namespace quarnel::chats::qq
