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

#include "chats/export/model.h"
#include "chats/qq/sqlite_db.h"
#include "report/stage.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::chats::qq {

constexpr std::size_t kNtHeaderSize = 1024;

struct NtHeader {
    std::string rand;        // the random text the passphrase is made with
    std::string hmacName;    // "SHA1", "SHA256" or empty when the header names none
};

// Reads the plain header; nullopt when it is not an NT database header.
std::optional<NtHeader> ParseNtHeader(std::string_view header);

// The account folder's name for a uid: nt_qq_<md5hex(md5hex(uid)+"nt_kernel")>.
std::string NtFolderName(std::string_view uid);
// The database's passphrase: md5hex(md5hex(uid) + rand).
std::string NtPassphrase(std::string_view uid, std::string_view rand);

// What a body holds: the text elements joined, pictures and faces as markers.
Message DecodeNtBody(std::int64_t msgType, std::string_view body);

class NtQqSource final : public ChatSource {
public:
    // `plainDb` is the decrypted copy.
    static Result<std::unique_ptr<NtQqSource>> Open(const std::string& plainDb, const std::string& ownerUin);

    const Owner& GetOwner() const override { return owner_; }
    Result<std::vector<Conversation>> Conversations() override;
    Result<Done> Messages(const Conversation& conversation, const MessageSink& sink) override;

private:
    NtQqSource() = default;
    std::unique_ptr<Database> db_;
    Owner owner_;
};

} // namespace quarnel::chats::qq
