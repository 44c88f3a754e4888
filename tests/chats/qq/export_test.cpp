// The QQ sample through the export's own writers: the pages and files a
// person opens, with hostile texts shown as text.

#include "chats/qq/qq_chats.h"
#include "chats_fixture.h"
#include "qq_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace quarnel;
using namespace quarnel::chats::qq;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(QqExport, TheSampleBecomesPagesAndSpreadsheetFiles)
{
    test::TempDir dir("qq-export");
    test::QqPython("import qq_chats as q\nq.write_sample(sys.argv[1])\n", {dir.Path()});
    test::RecordingReporter reporter;
    auto result = RecoverQqChats(dir.Path(), {}, reporter);
    ASSERT_TRUE(result) << result.failure().message.In(Language::Chinese);
    ASSERT_EQ(result->accounts.size(), 2u);
    for (const auto& a : result->accounts) {
        ASSERT_TRUE(a.exported) << a.failure;
        EXPECT_TRUE(test::Exists(a.indexPage)) << a.indexPage;
    }

    const std::string folder = dir / "聊天记录/1061234567";
    const std::string index = test::ReadFile(folder + "/index.html");
    EXPECT_TRUE(Has(index, "小明(同学)"));
    EXPECT_TRUE(Has(index, "周末爬山群🏔️&lt;script&gt;"));
    EXPECT_FALSE(Has(index, "<script>alert("));

    std::string pages, csv;
    for (const auto& file : test::ListTree(folder)) {
        const std::string body = test::ReadFile(folder + "/" + file);
        if (file.size() > 5 && file.substr(file.size() - 5) == ".html")
            pages += body;
        if (file.size() > 4 && file.substr(file.size() - 4) == ".csv") {
            EXPECT_EQ(body.substr(0, 3), "\xEF\xBB\xBF") << file;
            csv += body;
        }
    }
    EXPECT_TRUE(Has(pages, "是啊 😀👍🏻 最近怎么样？"));
    EXPECT_TRUE(Has(pages, "&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_FALSE(Has(pages, "<img src=x"));
    EXPECT_TRUE(Has(csv, "Hi from a long uin 𝄞"));
    EXPECT_FALSE(Has(csv, ",=HYPERLINK")); // a formula never starts a cell

    // NT: the names its profile and group databases give, on the pages too.
    const std::string ntIndex = test::ReadFile(dir / "聊天记录/1061234567-NT/index.html");
    EXPECT_TRUE(Has(ntIndex, "716000123"));
    EXPECT_TRUE(Has(ntIndex, "周末爬山群"));
    EXPECT_TRUE(Has(ntIndex, "同事小明"));
    const std::string ntPage = test::ReadFile(dir / "聊天记录/1061234567-NT/chats/2851234501.html");
    EXPECT_TRUE(Has(ntPage, "<span class=\"n\">同事小明</span>")) << ntPage;
}

} // namespace
