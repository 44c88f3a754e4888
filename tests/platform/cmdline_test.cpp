#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quarnel::platform {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args args;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << "[" << c.line << "]";
}

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, ReadsArgumentsLikeTheWindowsRuntime)
{
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().args) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    testing::Values(
        SplitCase{"", {}}, SplitCase{" \t ", {}}, SplitCase{"java", {"java"}},
        SplitCase{"  a b\t\tc  ", {"a", "b", "c"}}, SplitCase{"p \"\"", {"p", ""}},
        SplitCase{"p \"\" \"\"", {"p", "", ""}}, SplitCase{"p \"a b\" c", {"p", "a b", "c"}},
        SplitCase{"p a\"b c\"d", {"p", "ab cd"}}, SplitCase{"p \"unclosed  tail", {"p", "unclosed  tail"}},
        // Backslashes are literal unless they stand before a quote.
        SplitCase{"p a\\b\\\\c", {"p", "a\\b\\\\c"}}, SplitCase{"p a\\\\", {"p", "a\\\\"}},
        SplitCase{"p \\\\server\\share", {"p", "\\\\server\\share"}}, SplitCase{"p a\\\"b", {"p", "a\"b"}},
        SplitCase{"p a\\\\\\\"b", {"p", "a\\\"b"}}, SplitCase{"p a\\\\\"b c\"", {"p", "a\\b c"}},
        SplitCase{"p \"a\\\\\" b", {"p", "a\\", "b"}}, SplitCase{"p \"C:\\dir\\\\\"", {"p", "C:\\dir\\"}},
        // "" inside quotes is one quote and quoting goes on.
        SplitCase{"p \"a\"\"b\"", {"p", "a\"b"}}, SplitCase{"p a\"b\"\" c d", {"p", "ab\" c d"}},
        SplitCase{"p \"\"\"\"", {"p", "\""}},
        // The program name keeps its backslashes; quotes only switch.
        SplitCase{"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
        SplitCase{"C:\\dir\\\"x y\"\\p a", {"C:\\dir\\x y\\p", "a"}},
        SplitCase{"\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},
        SplitCase{"java -jar \"/opt/程序 目录/kxabe.jar\" unpack /tmp/a b",
                  {"java", "-jar", "/opt/程序 目录/kxabe.jar", "unpack", "/tmp/a", "b"}}));

struct QuoteCase {
    const char* argument;
    bool always;
    const char* quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os)
{
    *os << "[" << c.argument << "]" << (c.always ? " always" : "");
}

class QuoteArgumentTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgumentTest, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(QuoteArgument(GetParam().argument, GetParam().always), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteArgumentTest,
    testing::Values(QuoteCase{"abc", false, "abc"}, QuoteCase{"C:\\dir\\f", false, "C:\\dir\\f"},
                    QuoteCase{"-x", false, "-x"}, QuoteCase{"", false, "\"\""},
                    QuoteCase{"a b", false, "\"a b\""}, QuoteCase{"a\tb", false, "\"a\tb\""},
                    QuoteCase{"a\"b", false, "\"a\\\"b\""}, QuoteCase{"a\\\"b", false, "\"a\\\\\\\"b\""},
                    QuoteCase{"a b\\", false, "\"a b\\\\\""},
                    QuoteCase{"/opt/x/kxabe.jar", true, "\"/opt/x/kxabe.jar\""},
                    QuoteCase{"C:\\PROGRA~1\\", true, "\"C:\\PROGRA~1\\\\\""}));

const Args kTricky = {
    "",     " ",      "a b",     "\"",  "\"\"", "\\", "\\\\",        "a\\",        "a b\\",       "a b\\\\",
    "\\\"", "a\\\"b", "\"a b\"", "-rf", "--",   "\t", "微信 备份\\", "QQ\"备份\"", "x\\\\\"y\\z", "end\"\\",
};

TEST(QuoteArgumentRoundTrip, EveryArgumentComesBackAfterAProgram)
{
    for (const std::string& arg : kTricky)
        EXPECT_EQ(SplitCommandLine("prog " + QuoteArgument(arg)), (Args{"prog", arg}))
            << "[" << arg << "] quoted as [" << QuoteArgument(arg) << "]";
}

TEST(QuoteArgumentRoundTrip, AllArgumentsTogetherKeepTheirBoundaries)
{
    std::string line = "prog";
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict overlap
    // for a literal added in front of a temporary string.
    for (std::size_t i = 0; i < kTricky.size(); ++i) {
        line += ' ';
        line += QuoteArgument(kTricky[i], i % 2 == 0);
    }
    Args expected = {"prog"};
    expected.insert(expected.end(), kTricky.begin(), kTricky.end());
    EXPECT_EQ(SplitCommandLine(line), expected) << line;
}

TEST(QuoteArgumentRoundTrip, EveryShortStringOverTheTroubleAlphabet)
{
    // Every text of up to six characters over the characters that matter.
    const std::string alphabet = "a \"\\";
    std::vector<std::string> level = {""};
    int failures = 0;
    for (int length = 0; length <= 6 && failures < 5; ++length) {
        std::vector<std::string> next;
        for (const std::string& s : level) {
            for (const bool always : {false, true}) {
                const Args got = SplitCommandLine("p " + QuoteArgument(s, always) + " z");
                if (got != Args{"p", s, "z"}) {
                    ADD_FAILURE() << "[" << s << "] always=" << always;
                    ++failures;
                }
            }
            for (const char c : alphabet)
                next.push_back(s + c);
        }
        level = std::move(next);
    }
}

} // namespace
} // namespace quarnel::platform
