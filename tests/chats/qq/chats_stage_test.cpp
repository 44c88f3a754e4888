// The QQ sample through the whole chats stage, as a job or
// `quarnel-cli --chats` runs it on an output folder.

#include "chats/stage.h"
#include "chats_fixture.h"
#include "qq_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace quarnel;

namespace {

TEST(QqChatsStage, AnOutputFolderWithQqGetsItsChatsExported)
{
    test::TempDir dir("qq-chats-stage");
    test::QqPython("import qq_chats as q\nq.write_sample(sys.argv[1])\n", {dir / "QQ备份"});
    for (bool showKey : {false, true}) {
        chats::ChatsRequest request;
        request.folder = dir.Path();
        request.showKey = showKey;
        test::RecordingReporter reporter;
        auto summary = chats::RecoverChats(request, reporter);
        ASSERT_TRUE(summary) << summary.failure().message.In(Language::Chinese);
        EXPECT_EQ(summary->accounts, 2u);
        EXPECT_EQ(summary->exported, 2u);
        ASSERT_EQ(summary->indexPages.size(), 2u);
        for (const auto& page : summary->indexPages)
            EXPECT_TRUE(test::Exists(page)) << page;
        EXPECT_EQ(summary->indexPages[0], dir / "QQ备份/聊天记录/1061234567/index.html");
        bool keyShown = false;
        for (const auto& line : reporter.lines)
            keyShown |= line.find("Nq8Zr2Lx5Pw7Kd3") != std::string::npos;
        EXPECT_EQ(keyShown, showKey);
    }
}

} // namespace
