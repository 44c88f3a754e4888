// Exported pages in a real browser (headless Chromium): hostile messages show
// as text and run nothing, the page's policy blocks script even if some got
// in, and the index's own search runs and filters.
#include "chats/export/exporter.h"
#include "chats/wechat/reader.h"
#include "chats_fixture.h"
#include "sample_chats.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;

// Encodes the path byte by byte, so a character outside ASCII becomes one escape for each of its
// UTF-8 bytes: 微 gives %E5%BE%AE. '/' stays as it is, or the path would lose its folders, while
// '+' becomes %2B. The path must be absolute. The fragment is added as given, so a caller encodes
// it first where it needs that.
std::string FileUrl(const std::string& path, const std::string& fragment = "")
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes must be unsigned: where char is signed, a byte from 0x80 up would be negative and
    // c >> 4 would index before kHex.
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '_' || c == '.' || c == '@') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return fragment.empty() ? url : url + "#" + fragment;
}

// One export of the sample chats serves the whole suite, so a test must leave the exported pages
// as they are; what it needs changed goes into a file of another name.
class Browser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("browser");
        // The Chinese folder names make every URL built from this path depend on FileUrl's
        // escapes.
        root_ = new std::string(*dir_ / "微信备份/聊天记录/8c6823a0ac2e55ed3a3832bb7610d5e1");
        auto reader = WeChatReader::Open(Samples().database, Samples().accountFolder);
        ASSERT_TRUE(reader.ok());
        RecordingReporter reporter;
        auto result = ExportChats(**reader, {*root_}, reporter);
        ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
    }
    static void TearDownTestSuite()
    {
        delete root_;
        delete dir_;
    }

    // The document as Chromium holds it once the page has loaded and its
    // scripts have run.
    static std::string Dom(const std::string& url)
    {
        std::string out;
        // The profile lies in the test's own folder, apart from that of whoever runs the test. The
        // virtual time budget lets the page's timers run on before the dump. What comes back is
        // the document written out again from memory, not the file's bytes: attribute values stand
        // in double quotes, and in text only &, <, > and no-break spaces are escaped.
        const int rc = test::Run({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                  "--user-data-dir=" + *dir_ / "profile", "--virtual-time-budget=2000",
                                  "--dump-dom", url},
                                 &out);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(rc, 0) << out;
        // Chromium's own complaints (no D-Bus...) come before the document.
        const std::size_t start = out.find("<html");
        EXPECT_NE(start, std::string::npos) << out;
        // Callers mostly check that something is absent, which an empty string would satisfy; the
        // EXPECT above is what makes the test fail then.
        return start == std::string::npos ? std::string() : out.substr(start);
    }

    static TempDir* dir_;
    static std::string* root_;
};
TempDir* Browser::dir_ = nullptr;
std::string* Browser::root_ = nullptr;

TEST_F(Browser, HostileMessagesShowAsTextAndRunNothing)
{
    for (const std::string& name :
         std::vector<std::string>{"wxid_hostile.html", std::string(kHostileGroup) + ".html"}) {
        SCOPED_TRACE(name);
        const std::string dom = Dom(FileUrl(*root_ + "/chats/" + name));
        // The text of the messages holds data-pwned too, but followed by a single quote. The form
        // with =" appears only if a script really set the attribute, as data-pwned="1".
        EXPECT_EQ(Count(dom, "data-pwned=\""), 0u) << dom;
        // A body with no attribute and the header still first: a script that replaced innerHTML or
        // set an attribute on the body would break this match.
        EXPECT_NE(dom.find("<body>\n<header>"), std::string::npos) << "body untouched";
        EXPECT_EQ(Count(dom, "<script"), 0u);
        // The message says src=x without quotes; had it become an element, the dump would write it
        // as src="x".
        EXPECT_EQ(Count(dom, "<img src=\"x\""), 0u);
        EXPECT_EQ(Count(dom, "<svg"), 0u);
        EXPECT_EQ(Count(dom, "<iframe"), 0u);
        EXPECT_EQ(Count(dom, "<title>pwned</title>"), 0u);
    }
    // Quotes are raw in the strings below although the file has them as entities, since the dump
    // does not escape quotes in text.
    const std::string dom = Dom(FileUrl(*root_ + "/chats/wxid_hostile.html"));
    // The texts are there, as text.
    EXPECT_NE(dom.find("&lt;script&gt;document.title='pwned';document.body.innerHTML='PWNED'&lt;/script&gt;"),
              std::string::npos)
        << dom;
    EXPECT_NE(dom.find("\"&gt;&lt;img src=x onerror=\"document.body.setAttribute('data-pwned','1')\"&gt;"),
              std::string::npos);
    EXPECT_NE(dom.find("<title>../../../etc/passwd - 聊天记录</title>"), std::string::npos);
}

TEST_F(Browser, ThePolicyBlocksScriptThatGotIntoAPage)
{
    // Markup put into a real page by hand, as if escaping had failed.
    for (const std::string& name : std::vector<std::string>{"chats/wxid_hostile.html", "index.html"}) {
        SCOPED_TRACE(name);
        std::string page = ReadFile(*root_ + "/" + name);
        // At the very end of the body, the markup comes after all that the page itself declares,
        // its policy included.
        const std::size_t end = page.rfind("</body>");
        ASSERT_NE(end, std::string::npos);
        // Each piece would set the attribute to a number of its own, so the value in a failing
        // dump tells which one ran.
        page.insert(end,
                    "<script>document.body.setAttribute('data-pwned','1')</script>"
                    "<img src=\"data:,x\" onerror=\"document.body.setAttribute('data-pwned','2')\">"
                    "<img src=\"x\" onerror=\"document.body.setAttribute('data-pwned','3')\">"
                    "<a id=\"j\" href=\"javascript:document.body.setAttribute('data-pwned','4')\">j</a>"
                    "<iframe srcdoc=\"<script>parent.document.body.setAttribute('data-pwned','5')</script>\">"
                    "</iframe>");
        // Written beside the real page, so relative addresses mean the same, and under another
        // name, so the other tests still read the page as exported.
        const std::string injected = *root_ + "/" + name + ".injected.html";
        WriteFile(injected, page);
        const std::string dom = Dom(FileUrl(injected));
        // Without this check the next one would also pass on a page that lost the markup. A
        // script's content is dumped unescaped, so it is found letter for letter.
        EXPECT_NE(dom.find("<script>document.body.setAttribute('data-pwned','1')</script>"), std::string::npos)
            << "the injected markup is in the page";
        EXPECT_EQ(Count(dom, "data-pwned=\""), 0u) << dom;
    }
}

TEST_F(Browser, TheIndexSearchRunsAndFilters)
{
    const std::string all = Dom(FileUrl(*root_ + "/index.html"));
    EXPECT_NE(all.find("<body class=\"js\">"), std::string::npos) << "the search script ran: " << all;
    EXPECT_EQ(Count(all, "<tr hidden"), 0u);
    EXPECT_NE(all.find("<span id=\"n\">10</span>"), std::string::npos);

    // "#爬山" as a search: only the group shows.
    const std::string some = Dom(FileUrl(*root_ + "/index.html", "%E7%88%AC%E5%B1%B1"));
    // The number shown and the hidden rows must agree: 1 shown and 9 hidden make the 10
    // conversations. The fragment passed above is already percent-encoded, as FileUrl does not do
    // it.
    EXPECT_NE(some.find("<span id=\"n\">1</span>"), std::string::npos) << some;
    EXPECT_EQ(Count(some, "<tr hidden"), 9u);
    // A bare <tr> matches only a row that shows, as a filtered one starts with <tr hidden, and the
    // header row has no td. Between the cell and its link stands either an empty span or a
    // picture. The group captures the page's name without .html, which is the id here.
    const std::regex shown(
        "<tr><td data-v=\"[^\"]*\">(?:<span class=\"f\"></span>|<img class=\"f\"[^>]*>)<a href=\"chats/([^\"]+)\\.html\">");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(some, match, shown));
    EXPECT_EQ(match[1], kGroup);

    // By id, in any case.
    const std::string byId = Dom(FileUrl(*root_ + "/index.html", "WXID_ZHANG"));
    // Part of an id is enough: of the ten ids only wxid_zhang3 contains these letters.
    EXPECT_NE(byId.find("<span id=\"n\">1</span>"), std::string::npos);
}

// Runs the steps of tests/support/drive_browser.py; its printed values, one
// a line.
std::vector<std::string> Drive(const std::vector<std::string>& steps)
{
    // Of the steps used here only eval prints, one line each, so the callers' indexes count the
    // eval steps and skip open, click, wait, focus and type.
    std::vector<std::string> argv = {"python3", SourceRoot() + "/tests/support/drive_browser.py"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    std::string out;
    EXPECT_EQ(test::Run(argv, &out), 0) << out;
    std::vector<std::string> lines;
    // Empty lines are kept, or an eval with an empty value would shift the values after it. The
    // last line's end adds nothing: "a\n\nb\n" gives "a", "" and "b".
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST_F(Browser, TheIndexColumnsSortByClick)
{
    // Each row's message count, in the order shown.
    const std::string counts = "eval:Array.prototype.map.call(document.querySelectorAll('#list tbody tr'),"
                               "function(r){return r.cells[2].textContent;}).join(',')";
    const std::vector<std::string> seen = Drive({
        "open:" + FileUrl(*root_ + "/index.html"),
        counts,
        "click:#list th:nth-child(3)",
        counts,
        "click:#list th:nth-child(3)",
        counts,
        "eval:document.querySelector('#list th:nth-child(3)').getAttribute('aria-sort')",
        "click:#list th:nth-child(1)",
        "eval:document.querySelector('#list tbody tr').cells[0].getAttribute('data-v')",
    });
    ASSERT_EQ(seen.size(), 5u);
    const auto numbers = [](const std::string& line) {
        std::vector<int> v;
        for (std::size_t at = 0; at < line.size();) {
            // For the last number find gives npos; cut to the line's size, it makes at one more
            // than the size and ends the loop. Uncut, npos + 1 would wrap to 0 and start over.
            const std::size_t end = std::min(line.find(',', at), line.size());
            v.push_back(std::stoi(line.substr(at, end - at)));
            at = end + 1;
        }
        return v;
    };
    std::vector<int> ascending = numbers(seen[0]);
    ASSERT_EQ(ascending.size(), 10u);
    std::sort(ascending.begin(), ascending.end());
    EXPECT_NE(numbers(seen[0]), ascending) << "the index starts newest first, not by count";
    EXPECT_EQ(numbers(seen[1]), ascending) << "by number, not as text (12 after 9)";
    // Only the counts are compared, so the order among conversations with equal counts does not
    // matter.
    EXPECT_EQ(numbers(seen[2]), std::vector<int>(ascending.rbegin(), ascending.rend()));
    EXPECT_EQ(seen[3], "descending");
    EXPECT_EQ(seen[4], "../../../etc/passwd") << "names sort as text: punctuation first";
}

TEST_F(Browser, TheMessageSearchFindsWhatIsTypedAndOpensTheMessage)
{
    // The waits keep the steps in order: typing starts once the page says its data is loaded, and
    // after the click the evals must run in the opened page, not in the one being left.
    const std::vector<std::string> seen = Drive({
        "open:" + FileUrl(*root_ + "/search.html"),
        "wait:document.body.getAttribute('data-loaded')",
        "focus:#q",
        "type:预算", // a file's name: the words of a message that is no text
        "wait:document.querySelectorAll('#r li').length>0",
        "eval:Array.prototype.map.call(document.querySelectorAll('#r li'),function(li){"
        "return [li.querySelector('.h').textContent,li.querySelector('.t').innerHTML,"
        "li.querySelector('a').getAttribute('href')].join(' | ');}).join(' || ')",
        "eval:document.getElementById('s').textContent+' / '+getComputedStyle(document.getElementById('more')).display",
        "click:#r li a",
        "wait:location.pathname.indexOf('/chats/')>=0&&document.readyState==='complete'",
        "eval:decodeURIComponent(location.pathname.split('/').pop())+location.hash",
        "eval:document.querySelector(':target')&&document.querySelector(':target').textContent",
    });
    ASSERT_EQ(seen.size(), 4u);
    // Conversation, sender, time; the words around the match; the message's
    // place on its page.
    const std::regex one(
        "张三（同事） · 张三（同事） · 2024-03-0\\d \\d\\d:\\d\\d:\\d\\d \\| "
        "\\[文件\\] 季度<mark>预算</mark>\\.xlsx \\([0-9.]+ [KM]?B\\) \\| chats/wxid_zhang3\\.html(#m\\d+)");
    std::smatch match;
    // Time, size and message number are left open. The number's anchor is captured, so the address
    // of the page opened by the click can be compared with the result's own link.
    ASSERT_TRUE(std::regex_match(seen[0], match, one)) << seen[0];
    EXPECT_EQ(seen[1], "找到 1 条消息 / none") << "no button for more when all are shown";
    // The result opened its page at the message itself.
    EXPECT_EQ(seen[2], "wxid_zhang3.html" + match[1].str());
    EXPECT_NE(seen[3].find("季度预算.xlsx"), std::string::npos) << seen[3];
}

TEST_F(Browser, TheMessageSearchShowsHostileTextAsTextAndMatchesAnyCase)
{
    // The box is emptied between the two searches, or the typed name would be added to PWNED. That
    // eval ends in ,'' so that its value is an empty string.
    const std::vector<std::string> seen = Drive({
        "open:" + FileUrl(*root_ + "/search.html", "PWNED"), // the address's words are searched at once
        "wait:document.body.getAttribute('data-done-ms')",
        "eval:document.querySelectorAll('#r li').length",
        "eval:Array.prototype.map.call(document.querySelectorAll('#r .t'),function(t){return t.textContent;})"
        ".join(' | ')",
        "eval:document.body.hasAttribute('data-pwned')||document.title==='pwned'||"
        "document.querySelectorAll('#r script,#r img,#r svg').length>0",
        "eval:(document.getElementById('q').value='','')",
        "focus:#q",
        "type:林小北", // a sender: every message the owner sent
        "wait:document.body.getAttribute('data-done-ms')",
        "eval:document.getElementById('s').textContent",
    });
    // Five values, counting the empty one of the eval that clears the box: seen[3] is blank, and
    // the second search's status is seen[4].
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], "3") << "two messages that say it, and the one of the group its name says it";
    // textContent gives the text with no escapes, so raw angle brackets here mean that the markup
    // stayed a text node.
    EXPECT_NE(seen[1].find("<script>document.title='pwned';document.body.innerHTML='PWNED'</script>"),
              std::string::npos)
        << seen[1];
    EXPECT_EQ(seen[2], "false");
    EXPECT_EQ(seen[4], "找到 11 条消息") << "the owner sent 11 of the 45";
}

} // namespace
} // namespace quarnel::test
