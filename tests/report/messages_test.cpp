// The message catalogue: every identifier has a stable key and a text in
// both languages; placeholders are filled; names are made safe to print.

#include "report/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quarnel {
namespace {

TEST(Catalogue, EveryIdentifierHasItsOwnKeyAndBothTexts)
{
    std::set<std::string> keys;
    for (int i = 0; i < static_cast<int>(Msg::Count); ++i) {
        const auto id = static_cast<Msg>(i);
        const std::string key(Key(id));
        EXPECT_NE(key, "missing") << i;
        EXPECT_TRUE(keys.insert(key).second) << "key used twice: " << key;
        const std::string zh = Text(Language::Chinese, id, {"a", "b", "c"});
        const std::string en = Text(Language::English, id, {"a", "b", "c"});
        EXPECT_FALSE(zh.empty()) << key;
        EXPECT_FALSE(en.empty()) << key;
        // Every placeholder a text has is filled.
        EXPECT_EQ(zh.find('{'), std::string::npos) << key << ": " << zh;
        EXPECT_EQ(en.find('{'), std::string::npos) << key << ": " << en;
    }
}

TEST(Catalogue, EachTextInTheLanguageAsked)
{
    const Language zh = Language::Chinese, en = Language::English;
    EXPECT_EQ(Text(zh, Msg::Done), "操作已完成！");
    EXPECT_EQ(Text(zh, Msg::ExtractedIn, {"/out/微信备份/"}), "已提取在：/out/微信备份/");
    EXPECT_EQ(Text(zh, Msg::NotEnoughSpace, {"/d", "2.0 GiB", "1.0 GiB"}),
              "“/d”所在的磁盘空间不足：需要 2.0 GiB，只有 1.0 GiB 可用。");
    EXPECT_EQ(Text(en, Msg::Done), "Done!");
    EXPECT_EQ(Text(en, Msg::ItemSkipped, {"x", "why"}), "Skipped \"x\": why");
    // A message thrown through code that cannot return one keeps its words
    // unchosen until the catcher says it.
    const UserMessage said =
        MessageOf(MessageError(UserMessage(Msg::FileRead, {"/f", UserMessage::SystemError(2)})));
    EXPECT_EQ(said.In(en), "Cannot read file \"/f\": " + SystemReason(en, 2));
    EXPECT_EQ(said.In(zh), "无法读取文件“/f”：" + SystemReason(zh, 2));
}

TEST(Printable, EscapesWhatCouldForgeALine)
{
    const struct {
        std::string in, out;
    } rows[] = {
        {"apps\\com.tencent.mm\\a.db", "apps\\com.tencent.mm\\a.db"},
        {"微信\\聊天.db", "微信\\聊天.db"},
        {"a\n操作已完成！", "a\\n操作已完成！"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {"del\x7f", "del\\x7f"},
        // A C1 control in UTF-8 and a broken sequence, byte by byte.
        {"a\xc2\x85z", "a\\xc2\\x85z"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"cut\xe4\xb8", "cut\\xe4\\xb8"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Printable(row.in), row.out);
}

TEST(SizeText, ReadsAsPeopleRead)
{
    EXPECT_EQ(SizeText(0), "0 B");
    EXPECT_EQ(SizeText(1023), "1023 B");
    EXPECT_EQ(SizeText(1536), "1.5 KiB");
    EXPECT_EQ(SizeText(std::uint64_t{3} << 30), "3.0 GiB");
}

// "Needs 17.0 MiB, only 17.0 MiB free" would read as a contradiction.
TEST(SizeText, TwoDifferentSizesSideBySideReadApart)
{
    using Pair = std::pair<std::string, std::string>;
    const unsigned long long mib = 1 << 20;
    const struct {
        unsigned long long a, b;
        Pair said;
    } rows[] = {
        {17 * mib, 10 * mib, {"17.0 MiB", "10.0 MiB"}},
        {17 * mib + 40000, 17 * mib + 2000, {"17.04 MiB", "17.00 MiB"}},
        {17 * mib + 3000, 17 * mib + 2000, {"17.003 MiB", "17.002 MiB"}},
        {17 * mib + 1, 17 * mib, {"17825793 B", "17825792 B"}},
        {17 * mib, 17 * mib, {"17.0 MiB", "17.0 MiB"}},
        {2048, 100, {"2.0 KiB", "100 B"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SizeTextsApart(row.a, row.b), row.said) << row.a << " " << row.b;
}

} // namespace
} // namespace quarnel
