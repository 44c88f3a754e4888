// The export's text helpers: escaping, CSV cells, file names, addresses.
#include "chats/export/text.h"

#include <gtest/gtest.h>

#include <set>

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
