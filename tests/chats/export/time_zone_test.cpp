// Time zones: the names --tz takes, the system's zones with their changes,
// and an export whose times cross midnight only in the zone asked for.
#include "chats/export/exporter.h"
#include "chats/export/text.h"
#include "chats/time_zone.h"
#include "list_source.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;

// Built for Windows too, so without the chat fixtures' helpers.
struct QuietReporter : StageReporter {
    void Log(const UserMessage&) override {}
    void Progress(const UserMessage&, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() const override { return false; }
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(TimeZoneTest, OffsetsAreReadAndNonsenseRefused)
{
    const std::pair<const char*, int> offsets[] = {
        {"UTC", 0},        {"GMT", 0},         {"UTC+08:00", 28800}, {"UTC+8", 28800},   {"+0530", 19800},
        {"GMT-5", -18000}, {"-03:30", -12600}, {"UTC+14:00", 50400}, {"utc-12", -43200},
    };
    for (const auto& [name, seconds] : offsets) {
        const std::optional<TimeZone> zone = TimeZone::Named(name);
        ASSERT_TRUE(zone) << name;
        EXPECT_EQ(zone->OffsetAt(1700000000), seconds) << name;
        EXPECT_EQ(zone->Label(), OffsetLabel(seconds)) << name;
    }
    EXPECT_EQ(OffsetLabel(28800), "UTC+08:00");
    EXPECT_EQ(OffsetLabel(-12600), "UTC-03:30");
    for (const char* bad :
         {"", "UTC+15", "UTC+08:60", "+8:5", "UTC 8", "+", "Nowhere/City", "../../etc/passwd"})
        EXPECT_FALSE(TimeZone::Named(bad)) << bad;
}

// A zone of the system's list follows its changes: Berlin goes from UTC+1 to
// UTC+2 at 01:00 UTC on 31 March 2024.
TEST(TimeZoneTest, SystemZonesFollowTheirSummerTime)
{
    std::optional<TimeZone> berlin = TimeZone::Named("Europe/Berlin");
    if (!berlin)
        berlin = TimeZone::Named("W. Europe Standard Time"); // Windows' name for it
    ASSERT_TRUE(berlin);
    const std::int64_t change = 1711846800; // 2024-03-31 01:00:00 UTC
    EXPECT_EQ(berlin->OffsetAt(change - 1), 3600);
    EXPECT_EQ(berlin->OffsetAt(change), 7200);
    std::string before, after;
    AppendDateTime(before, ToLocalTime((change - 1) * 1000, *berlin));
    AppendDateTime(after, ToLocalTime(change * 1000, *berlin));
    EXPECT_EQ(before, "2024-03-31 01:59:59");
    EXPECT_EQ(after, "2024-03-31 03:00:00");
    EXPECT_NE(berlin->Label().find("(UTC+01:00/UTC+02:00)"), std::string::npos) << berlin->Label();
    EXPECT_FALSE(TimeZone::Machine().Label().empty());
}

// Two messages an hour apart in UTC lie on two days at UTC+08:00 and on one
// day at UTC-05:00; pages, CSV and text say so and name their zone.
TEST(TimeZoneTest, AnExportShowsItsZoneAcrossADayBoundary)
{
    ListSource source;
    const std::int64_t lateEvening = 1709308799000; // 2024-03-01 15:59:59 UTC
    source.chats.push_back({{"wxid_a", "阿", ConversationKind::Person},
                            {TextAt(lateEvening, "wxid_a", "睡了吗"),
                             TextAt(lateEvening + 1801000, "wxid_owner", "还没")}});
    const struct {
        const char* zone;
        const char* first;
        const char* second;
        int days;
    } cases[] = {
        {"UTC+08:00", "2024-03-01 23:59:59", "2024-03-02 00:30:00", 2},
        {"UTC-05:00", "2024-03-01 10:59:59", "2024-03-01 11:30:00", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        TempDir dir;
        ExportOptions options{dir / "out"};
        options.zone = TimeZone::Named(c.zone);
        QuietReporter reporter;
        ASSERT_TRUE(ExportChats(source, options, reporter).ok());
        const std::string said = std::string("时间为 ") + c.zone;
        const std::string page = ReadFile(dir / "out/chats/wxid_a.html");
        EXPECT_NE(page.find(said), std::string::npos);
        EXPECT_EQ(Count(page, "<h2 class=\"d\">"), static_cast<std::size_t>(c.days));
        EXPECT_NE(page.find(std::string("<time>") + (c.second + 11) + "</time>"), std::string::npos);
        EXPECT_NE(ReadFile(dir / "out/index.html").find(said), std::string::npos);
        const std::string csv = ReadFile(dir / "out/chats/wxid_a.csv");
        EXPECT_EQ(csv.find(std::string("\xEF\xBB\xBF时间（") + c.zone + "）,"), 0u) << csv;
        EXPECT_NE(csv.find(std::string("\r\n") + c.first + ","), std::string::npos);
        EXPECT_NE(csv.find(std::string("\r\n") + c.second + ","), std::string::npos);
        const std::string text = ReadFile(dir / "out/chats/wxid_a.txt");
        EXPECT_NE(text.find(said + "\n"), std::string::npos);
        EXPECT_NE(text.find(std::string("\n") + c.second + " "), std::string::npos);
    }
}

} // namespace
} // namespace quarnel::test
