#include "base/ascii.h"
#include "base/digest.h"
#include "base/hex.h"
#include "base/version.h"

#include <gtest/gtest.h>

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

TEST(Version, IsTheProjectsDottedVersion)
{
    const std::string version = kVersion;
    EXPECT_FALSE(version.empty());
    EXPECT_NE(version.find('.'), std::string::npos);
    EXPECT_EQ(version.find('@'), std::string::npos);
}

} // namespace
} // namespace quarnel
