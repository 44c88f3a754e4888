#pragma once
// The sample WeChat chats (tools/samples/wechat_chats.py), made once per test
// program, and helpers to read what the reader and the exporter give.

#include "chats/model/conversation.h"

#include <map>
#include <string>
#include <vector>

namespace quarnel::test {

struct SampleChats {
    std::string database;      // plain EnMicroMsg database
    std::string accountFolder; // with the media files some messages name
};
const SampleChats& Samples();

struct ReadConversation {
    chats::Conversation conversation;
    std::vector<chats::Message> messages;
};
// Every conversation of a source with its messages, by id.
std::map<std::string, ReadConversation> ReadAll(chats::ChatSource& source);

// How often `what` stands in `text`.
std::size_t Count(const std::string& text, const std::string& what);

// The sample maker's talker ids.
inline constexpr char kGroup[] = "20881234567@chatroom";
inline constexpr char kHostileGroup[] = "30990000001@chatroom";

} // namespace quarnel::test
