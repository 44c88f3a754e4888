// The export's text helpers: escaping, CSV cells, file names, addresses.
#include "chats/export/search.h"
#include "chats/export/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;

TEST(ExportText, HtmlEscapesEveryCharacterThatOpensMarkupOrEndsAnAttribute)
{
    EXPECT_EQ(Html("<script>alert('x')</script>"), "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;");
    EXPECT_EQ(Html("\"><img src=x onerror=alert(1)>"), "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;");
    EXPECT_EQ(Html("a & b &amp; 😀"), "a &amp; b &amp;amp; 😀");
    EXPECT_EQ(Html(""), "");
}

// The escapers look at eight bytes at a time: a special byte is found
// wherever it lies among bytes just beside the special ones in value.
TEST(ExportText, EscapingFindsASpecialByteAtEveryPlace)
{
    const auto html = [](std::string_view t) { return Html(t); };
    const auto continued = [](std::string_view t) {
        std::string out;
        AppendContinued(out, t);
        return out;
    };
    const auto js = [](std::string_view t) {
        std::string out;
        AppendJsString(out, t);
        return out.substr(1, out.size() - 2);
    };
    const auto csv = [](std::string_view t) {
        std::string out;
        AppendCsvCell(out, t);
        return out;
    };
    struct Case {
        std::function<std::string(std::string_view)> escape;
        std::string special, escaped;
        bool quoted = false; // CSV: the whole cell is quoted
    };
    const std::vector<Case> cases = {
        {html, "&", "&amp;"},
        {html, "<", "&lt;"},
        {html, ">", "&gt;"},
        {html, "\"", "&quot;"},
        {html, "'", "&#39;"},
        {continued, "\r\n", "\n    "},
        {continued, "\r", "\n    "},
        {continued, "\v", "\n    "},
        {continued, "\xC2\x85", "\n    "},
        {continued, "\u2029", "\n    "},
        {js, "\x01", "\\u0001"},
        {js, "\x1F", "\\u001f"},
        {js, "\x7F", "\\u007f"},
        {js, "\\", "\\\\"},
        {js, "&", "\\u0026"},
        {js, "\u2028", "\\u2028"},
        {csv, ",", ",", true},
        {csv, "\"", "\"\"", true},
        {csv, "\n", "\n", true},
    };
    // Plain to every escaper, each a byte away from a special one.
    const std::string filler = "!%=?\xE3\x80\xC3 ;[]~\xE1\x86\x21";
    for (const Case& c : cases) {
        for (std::size_t length = 0; length <= 20; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string before, after;
                for (std::size_t i = 0; i < at; ++i)
                    before += filler[i % filler.size()];
                for (std::size_t i = at; i < length; ++i)
                    after += filler[(i + 7) % filler.size()];
                const std::string expected = c.quoted ? "\"" + before + c.escaped + after + "\""
                                                      : before + c.escaped + after;
                ASSERT_EQ(c.escape(before + c.special + after), expected)
                    << "special " << c.special.size() << " bytes at " << at << " of " << length;
            }
        }
    }
}

TEST(ExportText, CsvCellsAreQuotedPerRfc4180AndNeverReadAsFormulas)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain 中文", "plain 中文"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"one\nline", "\"one\nline\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "\"'+1\""},
        {"-2", "\"'-2\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {" =1+1", "\"' =1+1\""},
        {"\t=1", "\"'\t=1\""},
        {"1+1=2", "1+1=2"},
        {"😀=", "😀="},
    };
    for (const auto& [in, want] : cases) {
        std::string out;
        AppendCsvCell(out, in);
        EXPECT_EQ(out, want) << in;
    }
}

TEST(ExportText, FileNamesStayInTheirFolderAndApart)
{
    const std::pair<const char*, const char*> kept[] = {
        {"wxid_zhang3", "wxid_zhang3"},
        {"20881234567@chatroom", "20881234567@chatroom"},
        {"gh_news-1.a", "gh_news-1.a"},
    };
    for (const auto& [id, name] : kept)
        EXPECT_EQ(SafeFileName(id), name);

    const char* changed[] = {
        "../../etc/passwd", "..",   ".",    "",      "a/b",     "a\\b", "c:x",       "CON",
        "nul.txt",          "com1", "LPT9", "name.", ".hidden", "张三", "tab\there", "a*b?c|d<e>f\"g"};
    std::set<std::string> names;
    for (const char* id : changed) {
        const std::string name = SafeFileName(id);
        SCOPED_TRACE(id);
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name.front(), '.');
        EXPECT_NE(name.back(), '.');
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.@"),
                  std::string::npos);
        EXPECT_EQ(name.find(".."), std::string::npos);
        EXPECT_NE(name, id);
        EXPECT_TRUE(names.insert(name).second) << "two ids share " << name;
    }
    // Ids that clean up alike still differ.
    EXPECT_NE(SafeFileName("a/b"), SafeFileName("a\\b"));
    EXPECT_NE(SafeFileName("张三"), SafeFileName("李四"));
    EXPECT_LE(SafeFileName(std::string(500, 'a')).size(), 100u);
    EXPECT_NE(SafeFileName(std::string(500, 'a')), SafeFileName(std::string(501, 'a')));
    EXPECT_EQ(SafeFileName("console"), "console");
}

TEST(ExportText, OnlyWebAddressesBecomeLinks)
{
    EXPECT_TRUE(IsWebAddress("https://example.com/"));
    EXPECT_TRUE(IsWebAddress("HTTP://example.com/"));
    for (const char* url : {"javascript:alert(1)", " javascript:alert(1)", "data:text/html,x",
                            "file:///etc/passwd", "//evil.example/", "vbscript:x", ""})
        EXPECT_FALSE(IsWebAddress(url)) << url;
}

} // namespace
} // namespace quarnel::test
