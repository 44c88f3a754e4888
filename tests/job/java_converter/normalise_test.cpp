#include "job/java_converter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quarnel {
namespace {

struct NormaliseCase {
    const char* name;
    std::string raw;
    std::string normalised;
};

void PrintTo(const NormaliseCase& c, std::ostream* os)
{
    *os << c.name;
}

class NormaliseOutputTest : public testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseOutputTest, EveryLineEndsInCrLf)
{
    EXPECT_EQ(NormaliseOutput(GetParam().raw), GetParam().normalised);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseOutputTest,
    testing::Values(
        NormaliseCase{"Empty", "", ""}, NormaliseCase{"LoneLf", "\n", "\r\n"},
        NormaliseCase{"LoneCr", "\r", "\r\n"}, NormaliseCase{"LoneCrLf", "\r\n", "\r\n"},
        NormaliseCase{"TextWithoutLineEnd", "abc", "abc\r\n"},
        NormaliseCase{"LfLines", "a\nb\n", "a\r\nb\r\n"}, NormaliseCase{"CrLines", "a\rb\r", "a\r\nb\r\n"},
        NormaliseCase{"CrLfLines", "a\r\nb\r\n", "a\r\nb\r\n"},
        NormaliseCase{"LfCrIsTwoLineEnds", "a\n\rb", "a\r\n\r\nb\r\n"},
        NormaliseCase{"CrCrLfIsTwoLineEnds", "a\r\r\nb", "a\r\n\r\nb\r\n"},
        NormaliseCase{"EmptyLinesKept", "\n\nx\n\n", "\r\n\r\nx\r\n\r\n"},
        NormaliseCase{"MixedWithTail", "one\rtwo\nthree\r\nfour", "one\r\ntwo\r\nthree\r\nfour\r\n"},
        NormaliseCase{"CutAtNul", "ab\0cd\n"s, "ab\r\n"},
        NormaliseCase{"CutAtNulAfterLineEnd", "ab\n\0cd\n"s, "ab\r\n"},
        NormaliseCase{"NulFirstIsNothing", "\0abc"s, ""},
        NormaliseCase{"HighBytesUntouched", "\xe5\xbe\xae\xff\n", "\xe5\xbe\xae\xff\r\n"}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quarnel
