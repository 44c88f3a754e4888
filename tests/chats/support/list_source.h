#pragma once
// A chat source that gives what a test put in it: an owner, conversations
// and their messages in the order given.

#include "chats/model/conversation.h"

#include <string>
#include <utility>
#include <vector>

namespace quarnel::test {

class ListSource : public chats::ChatSource {
public:
    chats::Owner owner{"wxid_owner", "我自己"};
    std::vector<std::pair<chats::Conversation, std::vector<chats::Message>>> chats;

    const chats::Owner& GetOwner() const override { return owner; }
    Result<std::vector<chats::Conversation>> Conversations() override
    {
        std::vector<chats::Conversation> list;
        for (const auto& [conversation, messages] : chats)
            list.push_back(conversation);
        return list;
    }
    Result<Done> Messages(const chats::Conversation& conversation, const chats::MessageSink& sink) override
    {
        for (const auto& [c, messages] : chats)
            if (c.id == conversation.id)
                for (const chats::Message& m : messages)
                    if (!sink(m))
                        return Done{};
        return Done{};
    }
};

// A text message at `timeMs` from `sender` (the owner's id: sent), with the
// app's server id when one is given.
inline chats::Message TextAt(std::int64_t timeMs, std::string sender, std::string text,
                             std::string serverId = {})
{
    chats::Message m;
    m.timeMs = timeMs;
    m.senderId = sender;
    m.senderName = "名字 " + sender;
    m.sent = sender == "wxid_owner";
    m.text = std::move(text);
    m.id = serverId.empty() ? std::to_string(timeMs) : serverId;
    m.serverId = std::move(serverId);
    return m;
}

} // namespace quarnel::test
