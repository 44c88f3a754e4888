#include "sample_chats.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarnel::test {

const SampleChats& Samples()
{
    // Lives as long as the test program: the folder goes at exit.
    static TempDir dir("quarnel-chats 样例");
    static const SampleChats samples = [] {
        SampleChats s{dir / "EnMicroMsg.db", dir / "account"};
        Python("import wechat_chats, sys\n"
               "wechat_chats.write_database(sys.argv[1])\n"
               "wechat_chats.write_media(sys.argv[2])\n",
               {s.database, s.accountFolder});
        return s;
    }();
    return samples;
}

std::map<std::string, ReadConversation> ReadAll(chats::ChatSource& source)
{
    std::map<std::string, ReadConversation> all;
    auto list = source.Conversations();
    EXPECT_TRUE(list.ok()) << (list.ok() ? "" : list.failure().message);
    if (!list)
        return all;
    for (const chats::Conversation& c : *list) {
        ReadConversation& read = all[c.id];
        read.conversation = c;
        auto done = source.Messages(c, [&](const chats::Message& m) {
            read.messages.push_back(m);
            return true;
        });
        EXPECT_TRUE(done.ok()) << c.id;
    }
    return all;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace quarnel::test
