// The message search's data: its strings stay strings whatever a message
// holds, and its times are the pages' local times.
#include "chats/export/search.h"

#include <gtest/gtest.h>

#include <ctime>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;

TEST(SearchData, StringsAreLiteralsNoTextCanEndOrLeave)
{
    const struct {
        std::string text, literal;
    } cases[] = {
        {"你好 😀", "\"你好 😀\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"</script><script>alert(1)</script>",
         "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
        {"&amp;", "\"\\u0026amp;\""},
        {"一\n二\r三\t四", "\"一\\n二\\u000d三\\u0009四\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"\x7F", "\"\\u007f\""},
        {"行\u2028分\u2029段", "\"行\\u2028分\\u2029段\""},
        {"—…₂", "\"—…₂\""}, // other characters that start with E2 stay as they are
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendJsString(out, c.text);
        EXPECT_EQ(out, c.literal) << c.text;
    }
}

TEST(SearchData, WallSecondsCountTheCalendarAsTheUtcClockDoes)
{
    for (const LocalTime& t : {LocalTime{1970, 1, 1, 0, 0, 0}, LocalTime{2024, 2, 29, 23, 59, 59},
                               LocalTime{2024, 3, 1, 0, 0, 0}, LocalTime{2000, 12, 31, 12, 30, 5},
                               LocalTime{1969, 12, 31, 23, 0, 0}, LocalTime{2100, 3, 1, 8, 0, 0}}) {
        std::tm tm{};
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        tm.tm_mday = t.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
        EXPECT_EQ(WallSeconds(t), static_cast<std::int64_t>(timegm(&tm)))
            << t.year << "-" << t.month << "-" << t.day;
    }
}

TEST(SearchData, AChunkNamesItsPageAndSharesEachSenderOnce)
{
    SearchChunk chunk;
    const LocalTime t{2024, 3, 1, 9, 0, 0};
    std::string out;
    chunk.Begin(out, "a_2.html");
    chunk.Add(out, "张三", t, "m1", "早上好");
    // The words are in the file as soon as they come.
    EXPECT_EQ(out, "Q(\"a_2.html\",[\"早上好\"");
    chunk.Add(out, "李四", t, "m2", "\"hi\"");
    chunk.Add(out, "张三", t, "m3", "开会");
    chunk.Add(out, "", t, "n4", "撤回了一条消息");
    chunk.Finish(out);
    EXPECT_EQ(out, "Q(\"a_2.html\",[\"早上好\",\"\\\"hi\\\"\",\"开会\",\"撤回了一条消息\"],"
                   "[\"m1\",\"m2\",\"m3\",\"n4\"],[1709283600,1709283600,1709283600,1709283600],[0,1,0,2],"
                   "[\"张三\",\"李四\",\"\"]);\n");
    // Finished, it starts again for the next page.
    EXPECT_TRUE(chunk.Empty());
    out.clear();
    chunk.Begin(out, "a_3.html");
    chunk.Add(out, "王五", t, "m5", "x");
    chunk.Finish(out);
    EXPECT_EQ(out, "Q(\"a_3.html\",[\"x\"],[\"m5\"],[1709283600],[0],[\"王五\"]);\n");
}

} // namespace
} // namespace quarnel::test
