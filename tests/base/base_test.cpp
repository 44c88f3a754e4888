#include "base/ascii.h"
#include "base/digest.h"
#include "base/hex.h"
#include "base/local_time.h"
#include "base/version.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>

namespace quarnel {
namespace {

TEST(Hex, SpellsEveryByteInBothCases)
{
    const std::string bytes("\x00\x01\x7f\x80\xab\xff", 6);
    EXPECT_EQ(Hex(bytes), "00017f80abff");
    EXPECT_EQ(HexUpper(bytes.data(), bytes.size()), "00017F80ABFF");
    EXPECT_EQ(Hex(std::string_view{}), "");
}

TEST(Hex, SpellsNumbersToTheirWidth)
{
    EXPECT_EQ(HexNumber(255, 4), "00ff");
    EXPECT_EQ(HexNumber(0, 3), "000");
    EXPECT_EQ(HexNumber(0xabcdef12345ull, 7), "ef12345"); // the high digits fall away
}

TEST(Hex, ReadsBackWhatItWroteAndRefusesTheRest)
{
    const std::string bytes("\x00\x10\xfe\xff", 4);
    EXPECT_EQ(FromHex(Hex(bytes)), bytes);
    EXPECT_EQ(FromHex("00A0Ff"), std::string("\x00\xa0\xff", 3));
    for (const char* bad : {"0", "abc", "0g", "zz", " 00", "0x00"})
        EXPECT_FALSE(FromHex(bad).has_value()) << bad;
}

TEST(Hex, LowersHexDigitsAndRefusesAnyOther)
{
    EXPECT_EQ(LowerHex("09AfBc"), "09afbc");
    EXPECT_EQ(LowerHex("abc"), "abc"); // digits, not bytes: any length
    EXPECT_EQ(LowerHex(""), "");
    for (const char* bad : {"0g", "G0", "0x00", " 00", "00\n", "\xef\xbc\xa1"}) // the last a full-width A
        EXPECT_FALSE(LowerHex(bad).has_value()) << bad;
}

TEST(Ascii, LowersAsciiLettersAndNoOtherByte)
{
    EXPECT_EQ(AsciiLower("AZaz09@[`{.SILK"), "azaz09@[`{.silk");
    // UTF-8's İ, then Latin-5's İ and Latin-1's É as lone bytes: a locale's
    // tolower may turn these into letters, ASCII 'i' among them.
    EXPECT_EQ(AsciiLower("\xc4\xb0\xdd\xc9"), "\xc4\xb0\xdd\xc9");
}

TEST(Digest, MatchesKnownVectorsWholeAndInPieces)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Bytes("abc")[0], 0x90);

    Digest pieces(Digest::Kind::Sha256);
    pieces.Add("a");
    pieces.Add("");
    pieces.Add("bc");
    EXPECT_EQ(pieces.FinishHex(), Sha256Hex("abc"));
}

// A zone of one offset, as the export's fixed zones are.
int FixedOffset(const void* zone, std::int64_t)
{
    return *static_cast<const int*>(zone);
}

TEST(LocalTime, CalendarPartsOfEveryOffsetAndBothSidesOfTheEpoch)
{
    struct Case {
        std::int64_t ms;
        int offset;
        const char* shown;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01 00:00:00"},
        {-1, 0, "1969-12-31 23:59:59"},
        {1709283600000, 8 * 3600, "2024-03-01 17:00:00"},
        {1709222399999, 0, "2024-02-29 15:59:59"},
        {1709251199000, 8 * 3600, "2024-03-01 07:59:59"},
        {1735689599000, 20700, "2025-01-01 05:44:59"},              // +05:45
        {1735689599000, -(3 * 3600 + 1800), "2024-12-31 20:29:59"}, // -03:30
        {1735689599000, 29143, "2025-01-01 08:05:42"},              // +08:05:43, no whole quarter hour
        {-2208988800000, 0, "1900-01-01 00:00:00"},
        {4107542400000, -3600, "2100-02-28 23:00:00"},
    };
    for (const Case& c : cases) {
        std::string shown;
        AppendDateTime(shown, ToLocalTime(c.ms, {1, FixedOffset, &c.offset}));
        EXPECT_EQ(shown, c.shown) << c.ms << " at " << c.offset;
        // Asked again at once in another zone, the answer is that zone's.
        const int other = c.offset + 3600;
        const LocalTime a = ToLocalTime(c.ms, {1, FixedOffset, &c.offset});
        const LocalTime b = ToLocalTime(c.ms, {2, FixedOffset, &other});
        EXPECT_EQ(LocalSeconds(b) - LocalSeconds(a), 3600) << c.ms;
    }
    // Every hour over four years, beside the C library's UTC.
    for (std::int64_t s = 1640995200; s < 1640995200 + 4 * 366 * 86400; s += 3600 + 17) {
        const std::time_t when = static_cast<std::time_t>(s);
        const std::tm* tm = std::gmtime(&when);
        ASSERT_NE(tm, nullptr);
        const int zero = 0;
        const LocalTime t = ToLocalTime(s * 1000, {3, FixedOffset, &zero});
        EXPECT_EQ(t.year, tm->tm_year + 1900);
        EXPECT_EQ(t.month, tm->tm_mon + 1);
        EXPECT_EQ(t.day, tm->tm_mday);
        EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, tm->tm_hour * 3600 + tm->tm_min * 60 + tm->tm_sec);
        EXPECT_EQ(LocalSeconds(t), s);
    }
}

TEST(LocalTime, SecondsAndLengthsBecomeMillisecondsWithoutWrapping)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t seconds, ms;
    } times[] = {
        {0, 0},
        {1700000000, 1700000000000},
        {-1, -1000},
        {kMax / 1000, kMax / 1000 * 1000},
        {kMax / 1000 + 1, kMax / 1000 * 1000},
        {kMax, kMax / 1000 * 1000},
        {kMin, -(kMax / 1000 * 1000)},
    };
    for (const auto& c : times)
        EXPECT_EQ(MsOfSeconds(c.seconds), c.ms) << c.seconds;

    const struct {
        std::int64_t stored;
        std::uint32_t ms, msOfSeconds;
    } lengths[] = {
        {0, 0, 0},
        {65, 65, 65000},
        {-1, 0, 0},
        {4294967, 4294967, 4294967000u},
        {4294968, 4294968, 0},
        {4294967295, 4294967295u, 0},
        {4294967296, 0, 0},
        {kMax, 0, 0},
        {kMin, 0, 0},
    };
    for (const auto& c : lengths) {
        EXPECT_EQ(LengthMs(c.stored), c.ms) << c.stored;
        EXPECT_EQ(LengthMsOfSeconds(c.stored), c.msOfSeconds) << c.stored;
    }
}

TEST(Version, IsTheProjectsDottedVersion)
{
    const std::string version = kVersion;
    EXPECT_FALSE(version.empty());
    EXPECT_NE(version.find('.'), std::string::npos);
    EXPECT_EQ(version.find('@'), std::string::npos);
}

} // namespace
} // namespace quarnel
