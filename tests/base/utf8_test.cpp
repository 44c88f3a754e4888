#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quarnel {
namespace {

constexpr char kBad[] = "\xEF\xBF\xBD"; // U+FFFD

TEST(Utf8, RepairKeepsValidTextAndReplacesEachBadByte)
{
    const std::pair<std::string, std::string> cases[] = {
        {"中文 😀 abc", "中文 😀 abc"},
        {"\xff", kBad},
        {"a\xe4\xbd", std::string("a") + kBad + kBad},                // cut short
        {"\xc0\xaf", std::string(kBad) + kBad},                       // overlong '/'
        {"\xed\xa0\x80", std::string(kBad) + kBad + kBad},            // a surrogate
        {"\xf4\x90\x80\x80", std::string(kBad) + kBad + kBad + kBad}, // past U+10FFFF
        {std::string("a\0b", 3), std::string("a") + kBad + "b"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(RepairUtf8(in), want);
}

TEST(Utf8, AppendsEveryRangeAndReplacesWhatIsNoCharacter)
{
    const std::pair<char32_t, std::string> cases[] = {
        {U'a', "a"}, {0xE9, "é"}, {0x6708, "月"}, {0x1F600, "😀"}, {0, kBad}, {0xD800, kBad}, {0x110000, kBad},
    };
    for (const auto& [cp, want] : cases) {
        std::string out;
        AppendUtf8(out, cp);
        EXPECT_EQ(out, want) << static_cast<unsigned>(cp);
    }
}

TEST(Utf8, Utf16KeepsLoneSurrogatesSoSplitPairsMeetAgain)
{
    EXPECT_EQ(Utf8ToUtf16KeepingSurrogates("a月😀"), (std::u16string{u'a', 0x6708, 0xD83D, 0xDE00}));
    // Each half of U+1F600 written as its own three bytes.
    const std::u16string halves = Utf8ToUtf16KeepingSurrogates("\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(halves, (std::u16string{0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(halves), "😀");
    // A bad byte is one unit; an overlong form too, its tail bytes each another.
    EXPECT_EQ(Utf8ToUtf16KeepingSurrogates("\xff"
                                           "b"),
              (std::u16string{0xFFFD, u'b'}));
    EXPECT_EQ(Utf8ToUtf16KeepingSurrogates("\xe0\x81\x81"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
    // Back to UTF-8 a half alone is no character.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xDC00, 0xD800}), std::string("x") + kBad + kBad);
}

} // namespace
} // namespace quarnel
