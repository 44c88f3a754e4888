// The exporter: what it writes, where, and that no message, name or id can
// escape its text or its folder; CSV a spreadsheet reads right; stop and
// write failures.
#include "chats/export/exporter.h"
#include "chats/wechat/reader.h"
#include "chats_fixture.h"
#include "sample_chats.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;
namespace fs = std::filesystem;

// U+FEFF in UTF-8, three bytes long, which is why the tests cut a CSV with substr(3) before
// parsing it.
constexpr char kBom[] = "\xEF\xBB\xBF";

// RFC 4180 rows of a CSV text (after its byte-order mark).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // Starts with one row of one empty field; characters go to the last field of the last row. For
    // example a,"b,""c""" and a line end give the fields a and b,"c".
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote is tested before the closing one; the other way round, the first
            // of the pair would end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CR LF outside quotes ends a row, so a bare line feed there stays in the field
            // and upsets the row and column counts the tests check. The new row starts with one
            // empty field, like the first.
            rows.emplace_back(1);
            ++i;
        } else {
            rows.back().back() += c;
        }
    }
    // The line end after the last record has already opened a row with one empty field. It is
    // dropped, so the number of rows is the number of records, and an empty text gives no rows.
    if (rows.back().size() == 1 && rows.back()[0].empty())
        rows.pop_back();
    return rows;
}

std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the percent sign; a shorter tail is copied as it
        // is. std::stoi throws when no hex digit follows, so this is for links in which every
        // percent sign starts an escape.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The folder's owner is kept together with the paths into it, so that a test can read the files
// after ExportSamples has returned. The result starts as a failure, so an export that was not run
// cannot pass for a good one.
struct Exported {
    std::unique_ptr<TempDir> dir;
    std::string root;
    Result<ExportCounts> result = Failure::Failed("not run");
};

// With 5000 messages a page each sample conversation fits on one, as there are only 45 messages in
// all; a test about paging passes a smaller number. Without a reporter a local one takes the
// progress.
Exported ExportSamples(std::size_t perPage = 5000, RecordingReporter* reporter = nullptr,
                       Language language = Language::Chinese)
{
    Exported e;
    e.dir = std::make_unique<TempDir>("export 导出");
    e.root = *e.dir / "微信备份/聊天记录/8c6823a0ac2e55ed3a3832bb7610d5e1";
    auto reader = WeChatReader::Open(Samples().database, Samples().accountFolder);
    EXPECT_TRUE(reader.ok());
    RecordingReporter own;
    ExportOptions options{e.root, perPage};
    options.language = language;
    e.result = ExportChats(**reader, options, reporter ? *reporter : own);
    return e;
}

TEST(Export, SampleChatsBecomeAnIndexPagesCsvAndTextOwnerOnly)
{
    RecordingReporter reporter;
    const Exported e = ExportSamples(5000, &reporter);
    ASSERT_TRUE(e.result.ok()) << e.result.failure().message.In(Language::Chinese);
    EXPECT_EQ(e.result->conversations, 10u);
    EXPECT_EQ(e.result->messages, 45u);
    EXPECT_EQ(e.result->indexPath, e.root + "/index.html");
    // Progress counts conversations, not messages: it ends at 10 of 10 although 45 messages were
    // written.
    EXPECT_EQ(reporter.lastDone, 10u);
    EXPECT_EQ(reporter.lastTotal, 10u);

    // The whole tree is compared, so a file too many, such as a leftover temporary one, fails just
    // like a missing one: 4 files at the top and 4 for each of the 10 conversations, 44 in all.
    std::vector<std::string> want = {"index.html", "search.html", "summary.tsv", "全部聊天.csv"};
    for (const char* id : {"wxid_zhang3", "wxid_li4", "wxid_wang5", "wxid_zhao6nobody", "wxid_hostile",
                           kGroup, kHostileGroup, "gh_news0001", "weixin", "filehelper"}) {
        for (const char* ext : {".html", ".csv", ".txt"})
            want.push_back(std::string("chats/") + id + ext);
        want.push_back(std::string("search/") + id + ".js");
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ListTree(e.root), want);

    // Private chats: files for the owner only, and so are the folders made.
    for (const std::string& rel : want) {
        struct stat st {};
        ASSERT_EQ(::stat((e.root + "/" + rel).c_str(), &st), 0) << rel;
        // st_mode also holds the file's type; the mask leaves only the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << rel;
    }
    // The root, a folder below it and one two levels above it: the export had to make the parents
    // as well, and those must be closed to others too.
    for (const std::string& folder :
         std::vector<std::string>{e.root, e.root + "/chats", *e.dir / "微信备份"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }

    const std::string index = ReadFile(e.root + "/index.html");
    EXPECT_NE(index.find("Content-Security-Policy"), std::string::npos);
    EXPECT_NE(index.find("<a href=\"chats/wxid_zhang3.html\">张三（同事）</a>"), std::string::npos);
    EXPECT_NE(index.find("<td>群聊</td><td class=\"c\">12</td>"), std::string::npos);
    EXPECT_NE(index.find("id=\"q\""), std::string::npos) << "the search box";

    const std::string page = ReadFile(e.root + "/chats/wxid_zhang3.html");
    // One piece of text for each kind of message and for each of the three row classes. The link's
    // address has &amp; where the message has a plain &, as it must inside an attribute.
    for (const char* shown :
         {"早上好！今天下午三点开会，别忘了 😀", "[语音]</span>4秒", "[视频]</span>12秒", "季度预算.xlsx",
          "天安门广场", "<blockquote>张三：早上好！", "撤回了一条消息", "[红包]</span>恭喜发财，大吉大利",
          "[转账]</span>￥200.00 午饭 AA", "[通话]</span>通话时长 01:05", "[名片]</span>李四 🐱",
          "[未知消息类型 9999]</span>这是一条新版本才有的消息",
          "<a href=\"https://example.com/report?a=1&amp;b=2\" rel=\"noopener noreferrer\">"
          "2024 年度报告：数据与趋势</a>",
          "<div class=\"m o\"", "<div class=\"m i\"", "<div class=\"m s\""})
        EXPECT_NE(page.find(shown), std::string::npos) << shown;

    const std::string group = ReadFile(e.root + "/chats/" + kGroup + ".html");
    EXPECT_NE(group.find("<span class=\"n\">李四 🐱</span>"), std::string::npos);
    EXPECT_NE(group.find("<span class=\"n\">wangwu_alias</span>"), std::string::npos);

    const std::string text = ReadFile(e.root + "/chats/wxid_zhang3.txt");
    // rfind with position 0 can only match at the start, so this asks whether the text begins with
    // the mark.
    EXPECT_EQ(text.rfind(kBom, 0), 0u);
    EXPECT_NE(text.find("张三（同事）：早上好！今天下午三点开会，别忘了 😀\n"), std::string::npos);
    // The message's second line is indented by four spaces, which tells it from the start of
    // another message.
    EXPECT_NE(text.find("林小北：好的，收到 👍\n    我会带上周的报表。\n"), std::string::npos);
}

// The same export in each language: the page's lang, the labels, the CSV's
// header and the text form's words follow the options, whatever the front
// end's current language is.
TEST(Export, PagesSpeakTheLanguageTheOptionsAsk)
{
    // Each list holds pieces that must appear in one of the four files read below. The English
    // case still expects Chinese names and message texts, since only the program's own words are
    // translated.
    const struct {
        Language language;
        std::vector<std::string> index, page, csv, text;
    } cases[] = {
        {Language::Chinese,
         {"<html lang=\"zh-CN\">", "的聊天记录</h1>", "10 个会话 · 45 条消息", "全部消息 CSV</a>",
          "placeholder=\"搜索会话名称或 ID\"",
          "<th data-k=\"t\">名称</th><th data-k=\"t\">类型</th><th data-k=\"n\">消息数</th>", "<td>群聊</td>",
          ">文本</a>"},
         {"<html lang=\"zh-CN\">", "← 全部聊天</a>", "[语音]</span>4秒", "打开语音文件",
          "<blockquote>张三：早上好！", "[未知消息类型 9999]</span>", "共 "},
         {"\xEF\xBB\xBF时间（", "）,会话,会话类型,发送者,发送者ID,方向,类型,内容,链接,媒体文件\r\n", ",私聊,",
          ",发送,文字,", ",接收,"},
         {"聊天记录：张三（同事）（私聊，wxid_zhang3）\n时间为 ", "张三（同事）：早上好！", "[语音] 4秒\n"}},
        {Language::English,
         {"<html lang=\"en\">", "Chats of ", "10 conversations · 45 messages", "All messages as CSV</a>",
          "placeholder=\"Search a conversation&#39;s name or ID\"",
          "<th data-k=\"t\">Name</th><th data-k=\"t\">Kind</th><th data-k=\"n\">Messages</th>",
          "<td>Group</td>", ">Text</a>"},
         {"<html lang=\"en\">", "← All chats</a>", "[Voice]</span>4 s", "Open the voice file",
          "<blockquote>张三: 早上好！", "[unknown message type 9999]</span>", " messages in all</footer>"},
         {"\xEF\xBB\xBFTime (",
          "),Conversation,Conversation kind,Sender,Sender ID,Direction,Kind,Content,Link,Media file\r\n",
          ",Private,", ",sent,Text,", ",received,"},
         {"Chats: 张三（同事） (Private, wxid_zhang3)\nTimes in ", "张三（同事）: 早上好！", "[Voice] 4 s\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language == Language::English ? "English" : "Chinese");
        RecordingReporter reporter;
        const Exported e = ExportSamples(5000, &reporter, c.language);
        ASSERT_TRUE(e.result.ok()) << e.result.failure().message.In(Language::Chinese);
        // The pairs point into the current case, so nothing is copied. To check another file, add
        // a list to the struct and a pair here.
        const std::pair<std::string, const std::vector<std::string>*> files[] = {
            {"index.html", &c.index},
            {"chats/wxid_zhang3.html", &c.page},
            {"全部聊天.csv", &c.csv},
            {"chats/wxid_zhang3.txt", &c.text},
        };
        for (const auto& [file, wanted] : files) {
            const std::string body = ReadFile(e.root + "/" + file);
            for (const std::string& part : *wanted)
                EXPECT_NE(body.find(part), std::string::npos) << file << ": " << part;
        }
        // The words are searched for in the index, which has names but no message texts; a sample
        // conversation whose name held one of them would break this. The CSV of all holds the
        // Chinese messages too, so there only a heading is looked for.
        if (c.language == Language::English) {
            // No label is left in Chinese: only names and messages are.
            for (const char* chinese : {"会话", "消息", "私聊", "群聊", "语音", "文本", "发送", "接收"})
                EXPECT_EQ(ReadFile(e.root + "/index.html").find(chinese), std::string::npos) << chinese;
            EXPECT_EQ(ReadFile(e.root + "/全部聊天.csv").find("会话类型"), std::string::npos);
        }
    }
}

TEST(Export, SeveralThreadsWriteTheSameFilesAsOne)
{
    TempDir dir;
    std::map<unsigned, std::string> roots;
    for (unsigned threads : {1u, 3u}) {
        // Each thread count writes to a folder of its own, so that the two trees can be compared
        // afterwards.
        roots[threads] = dir / ("t" + std::to_string(threads));
        auto reader = WeChatReader::Open(Samples().database, Samples().accountFolder);
        ASSERT_TRUE(reader.ok());
        RecordingReporter reporter;
        // Four messages a page splits the longer conversations, so the comparison covers further
        // pages and page lists as well.
        ExportOptions options{roots[threads], 4, threads};
        // This overload also takes a factory, from which the helper threads get readers of their
        // own; the reader passed first serves the calling side.
        auto result = ExportChats(**reader, WeChatReaders(Samples().database, Samples().accountFolder),
                                  options, reporter);
        ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
        EXPECT_EQ(result->messages, 45u);
        EXPECT_EQ(reporter.lastDone, 10u);
    }
    // The names are compared before the bytes: the loop goes through the files of the
    // single-threaded export only, and would miss an extra one in the other.
    const auto files = ListTree(roots[1]);
    EXPECT_EQ(ListTree(roots[3]), files);
    for (const std::string& rel : files)
        EXPECT_EQ(ReadFile(roots[3] + "/" + rel), ReadFile(roots[1] + "/" + rel)) << rel;
}

TEST(Export, PicturesAndVoiceLinkToTheFilesInTheBackup)
{
    const Exported e = ExportSamples();
    ASSERT_TRUE(e.result.ok());
    const std::string page = ReadFile(e.root + "/chats/wxid_zhang3.html");
    // Each src and href that is no web address names a file that is there.
    std::size_t links = 0;
    // The second pattern includes the climb out of the export's folder, which leaves out web
    // addresses and links between pages.
    for (const std::string& attribute : std::vector<std::string>{"src=\"", "href=\"../../../"}) {
        for (std::size_t at = page.find(attribute); at != std::string::npos;
             at = page.find(attribute, at + 1)) {
            // Skips src=" (5 characters) or href=" (6), but not the ../../../ of the second
            // pattern, since that belongs to the path to be resolved.
            const std::size_t start = at + (attribute[0] == 's' ? 5 : 6);
            const std::string rel = PercentDecoded(page.substr(start, page.find('"', start) - start));
            // The page lies in chats, so its relative links are resolved from there and not from
            // the root.
            EXPECT_TRUE(fs::is_regular_file(fs::path(e.root) / "chats" / rel)) << rel;
            ++links;
        }
    }
    // Picture and thumbnail, voice, video and its cover.
    EXPECT_GE(links, 5u);
    EXPECT_NE(page.find("打开语音文件"), std::string::npos);
    const std::string group = ReadFile(e.root + "/chats/" + kGroup + ".html");
    EXPECT_NE(group.find("[图片]</span><span class=\"x\">（没有找到图片文件）"), std::string::npos);
}

// Each CSV names media from its own folder; the app's notices have no sender
// there or in the text form, as on the pages.
TEST(Export, CsvMediaFromTheirOwnFolderAndNoticesWithoutSender)
{
    const Exported e = ExportSamples();
    ASSERT_TRUE(e.result.ok());
    // Checks that each media path in a CSV leads to a file when resolved from the given folder,
    // and returns how many there were. The byte-order mark is cut and row 0, the header, skipped;
    // column 9 is the media file, empty for a message without one.
    const auto media = [](const std::string& folder, const std::string& csv) {
        std::size_t found = 0;
        const auto rows = ParseCsv(ReadFile(csv).substr(3));
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].size() < 10 || rows[i][9].empty())
                continue;
            EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / PercentDecoded(rows[i][9])))
                << csv << ": " << rows[i][9];
            ++found;
        }
        return found;
    };
    const std::size_t own = media(e.root + "/chats", e.root + "/chats/wxid_zhang3.csv");
    EXPECT_GE(own, 3u); // picture, voice, video
    // The same media as above, now named from the root, plus those of the other conversations, so
    // there cannot be fewer.
    EXPECT_GE(media(e.root, e.root + "/全部聊天.csv"), own);

    std::size_t notices = 0;
    for (const auto& row : ParseCsv(ReadFile(e.root + "/chats/wxid_zhang3.csv").substr(3))) {
        // Column 6 is the kind; 3 and 4 are the sender's name and id, which must both be empty for
        // a notice.
        if (row.size() > 6 && (row[6] == "撤回" || row[6] == "系统消息")) {
            ++notices;
            EXPECT_EQ(row[3], "") << row[7];
            EXPECT_EQ(row[4], "") << row[7];
        }
    }
    // An exact count, so the checks in the loop cannot be skipped unseen if the kinds are given
    // other names.
    EXPECT_EQ(notices, 2u);
    const std::string text = ReadFile(e.root + "/chats/wxid_zhang3.txt");
    EXPECT_NE(text.find(" （系统）：你撤回了一条消息\n"), std::string::npos);
    EXPECT_EQ(text.find("林小北：你撤回了一条消息"), std::string::npos);
}

TEST(Export, HostileTextsAreEscapedEverywhere)
{
    const Exported e = ExportSamples();
    ASSERT_TRUE(e.result.ok());
    // These are the files' own bytes, in which quotes are entities too, &quot; and &#39;, unlike
    // in a browser's dump of the same page.
    const std::string index = ReadFile(e.root + "/index.html");
    const std::string page = ReadFile(e.root + "/chats/wxid_hostile.html");
    const std::string room = ReadFile(e.root + "/chats/" + std::string(kHostileGroup) + ".html");

    // The index runs its one search script; no page has any.
    EXPECT_EQ(Count(index, "<script"), 1u);
    for (const std::string* html : {&page, &room}) {
        EXPECT_EQ(Count(*html, "<script"), 0u);
        // Searched for without quotes, as the message writes it: the exporter's own pictures have
        // src=" and do not count.
        EXPECT_EQ(Count(*html, "<img src=x"), 0u);
        EXPECT_EQ(Count(*html, "<svg"), 0u);
        EXPECT_EQ(Count(*html, "<iframe"), 0u);
        EXPECT_EQ(Count(*html, "href=\"javascript"), 0u);
    }
    EXPECT_NE(page.find("&lt;script&gt;document.title=&#39;pwned&#39;"), std::string::npos);
    EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror="), std::string::npos);
    // The link's title is itself markup. It comes out escaped and in bold, with no anchor around
    // it, because its address is not one to open.
    EXPECT_NE(page.find("<strong>&lt;b&gt;点我&lt;/b&gt;</strong>"), std::string::npos)
        << "a javascript: link shows as text";
    EXPECT_NE(room.find("&lt;/textarea&gt;&lt;/title&gt;&lt;svg onload=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(index.find("&lt;script&gt;document.title=&#39;pwned&#39;&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(index.find("../../../etc/passwd"), std::string::npos) << "the name shows, as text";
}

TEST(Export, CsvHasABomQuotesRightAndDefusesFormulas)
{
    const Exported e = ExportSamples();
    ASSERT_TRUE(e.result.ok());
    const std::string all = ReadFile(e.root + "/全部聊天.csv");
    ASSERT_EQ(all.rfind(kBom, 0), 0u);
    const auto rows = ParseCsv(all.substr(3));
    // The header and 45 messages. One of them has a line break inside a quoted field, which would
    // add a row if the quoting were wrong.
    ASSERT_EQ(rows.size(), 46u);
    // Ten columns in every row: a comma or quote that got out of its field would change the
    // number.
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), 10u) << row[0];
    EXPECT_EQ(rows[0][0].rfind("时间（", 0), 0u) << rows[0][0];

    // Keyed by column 7, the content. Of messages with the same text only the last row stays, so
    // look up only texts that occur once. A missing text makes at() throw, which fails the test.
    std::map<std::string, std::vector<std::string>> byText;
    for (const auto& row : rows)
        byText[row[7]] = row;
    // The apostrophe in front is the exporter's: a cell that starts with = would be run as a
    // formula by a spreadsheet, and with it the cell is text.
    const auto& formula = byText.at("'=HYPERLINK(\"https://evil.example\",\"点我\")");
    EXPECT_EQ(formula[1], "../../../etc/passwd");
    EXPECT_EQ(formula[3], "../../../etc/passwd");
    EXPECT_EQ(formula[5], "接收");
    // The same for a leading plus sign. The tab, quotes, comma and CR LF within the message come
    // back unchanged, which shows that the field was quoted as a whole.
    EXPECT_TRUE(byText.count("'+1;-2;@SUM(A1)\t\"quoted\", comma\r\nnew line"));
    const auto& link = byText.at("[链接] 2024 年度报告：数据与趋势 - 点击查看完整内容 & 图表");
    EXPECT_EQ(link[6], "链接");
    EXPECT_EQ(link[8], "https://example.com/report?a=1&b=2");
    EXPECT_EQ(link[5], "发送");
    const auto& voice = byText.at("[语音] 4秒");
    EXPECT_NE(voice[9].find("voice2/"), std::string::npos) << voice[9];
    EXPECT_TRUE(fs::is_regular_file(fs::path(e.root) / voice[9]));

    const std::string one = ReadFile(e.root + "/chats/wxid_li4.csv");
    EXPECT_EQ(one.rfind(kBom, 0), 0u);
    // The header and two messages.
    EXPECT_EQ(ParseCsv(one.substr(3)).size(), 3u);
}

TEST(Export, LongConversationsContinueOnFurtherPages)
{
    // The pages hold 6, 6, 6 and 2 messages. The first has the plain name, and the later ones add
    // + and their number.
    const Exported e = ExportSamples(6);
    ASSERT_TRUE(e.result.ok());
    // 20 messages, 6 a page.
    for (const char* name :
         {"wxid_zhang3.html", "wxid_zhang3+2.html", "wxid_zhang3+3.html", "wxid_zhang3+4.html"})
        EXPECT_TRUE(Exists(e.root + "/chats/" + name)) << name;
    EXPECT_FALSE(Exists(e.root + "/chats/wxid_zhang3+5.html"));
    const std::string second = ReadFile(e.root + "/chats/wxid_zhang3+2.html");
    // Its links, above and below the messages.
    EXPECT_EQ(
        Count(second,
              "<nav class=\"p\"><a href=\"wxid_zhang3.html\">« 最早</a><a href=\"wxid_zhang3.html\">← 上一页"
              "</a><a href=\"wxid_zhang3+pages.html\">第 2 / 4 页</a><a href=\"wxid_zhang3+3.html\">下一页 →"
              "</a><a href=\"wxid_zhang3+4.html\">最新 »</a></nav>"),
        2u)
        << second;
    // The first page already names the total, which the exporter can know only once the
    // conversation has ended.
    EXPECT_EQ(Count(ReadFile(e.root + "/chats/wxid_zhang3.html"), "第 1 / 4 页"), 2u);
    const Exported english = ExportSamples(6, nullptr, Language::English);
    ASSERT_TRUE(english.result.ok());
    EXPECT_EQ(Count(ReadFile(english.root + "/chats/wxid_zhang3+2.html"), ">Page 2 of 4</a>"), 2u);
    // The index opens a long conversation at its newest page, and lists its pages.
    const std::string index = ReadFile(e.root + "/index.html");
    EXPECT_NE(index.find("<a href=\"chats/wxid_zhang3+4.html\">张三（同事）</a>"), std::string::npos);
    EXPECT_NE(index.find("<a href=\"chats/wxid_zhang3+pages.html\">全部页面</a>"), std::string::npos);
    // The newest page, with the dates of its first and last messages and its 2 messages.
    const std::string list = ReadFile(e.root + "/chats/wxid_zhang3+pages.html");
    EXPECT_NE(
        list.find("<tr><td><a href=\"wxid_zhang3+4.html\">第 4 / 4 页</a></td><td>2024-03-03 – 2024-03-03</td>"
                  "<td class=\"c\">2</td></tr>"),
        std::string::npos)
        << list;
    // One conversation, one page: no links between pages, no list of them.
    EXPECT_EQ(Count(ReadFile(e.root + "/chats/wxid_li4.html"), "<nav"), 0u);
    EXPECT_FALSE(Exists(e.root + "/chats/wxid_li4+pages.html"));
    // The space after m makes this match a message row whatever its second class is, so it counts
    // all the messages on a page.
    EXPECT_EQ(Count(second, "<div class=\"m "), 6u);
    const std::string last = ReadFile(e.root + "/chats/wxid_zhang3+4.html");
    EXPECT_EQ(Count(last, "<div class=\"m "), 2u);
    EXPECT_EQ(Count(last, "下一页"), 0u);
    // The total is that of the conversation, 20, not the 2 messages on this page.
    EXPECT_NE(last.find("共 20 条消息"), std::string::npos);

    // Exported again with longer pages, into the same folder: the pages that
    // no longer belong are gone.
    auto reader = WeChatReader::Open(Samples().database, Samples().accountFolder);
    ASSERT_TRUE(reader.ok());
    RecordingReporter reporter;
    // 15 and 5 messages make two pages now: page 2 is written over, and pages 3 and 4 of the
    // earlier export have to be removed, or old messages would stay there twice.
    ASSERT_TRUE(ExportChats(**reader, {e.root, 15}, reporter).ok());
    EXPECT_TRUE(Exists(e.root + "/chats/wxid_zhang3+2.html"));
    EXPECT_FALSE(Exists(e.root + "/chats/wxid_zhang3+3.html"));
    EXPECT_FALSE(Exists(e.root + "/chats/wxid_zhang3+4.html"));
    EXPECT_EQ(Count(ReadFile(e.root + "/chats/wxid_zhang3+2.html"), "<div class=\"m "), 5u);
}

// A source with the ids a hostile or unusual backup might hold.
class FakeSource : public ChatSource {
public:
    explicit FakeSource(std::vector<std::string> ids) : ids_(std::move(ids)) {}
    const Owner& GetOwner() const override { return owner_; }
    Result<std::vector<Conversation>> Conversations() override
    {
        // Each id becomes a conversation, in the order given and with no check, so a test can pass
        // ids no real account would have. Its name is 名字 and the id, which the expected texts
        // below rely on.
        std::vector<Conversation> list;
        for (const std::string& id : ids_)
            list.push_back({id, "名字 " + id, ConversationKind::Person});
        return list;
    }
    Result<Done> Messages(const Conversation& c, const MessageSink& sink) override
    {
        // A count in messagesOf replaces messages for that id alone. The conversation need not be
        // among ids_, so a source made with no ids can still serve a helper thread.
        const auto own = messagesOf.find(c.id);
        for (int i = 0; i < (own == messagesOf.end() ? messages : own->second); ++i) {
            // given_ runs on through all conversations of this source. With 5000 messages in each,
            // a stopAt of 7000 falls on the 2000th of the second; the default -1 is not reached,
            // as counting starts at 1. The flag only asks for the stop: this message is still
            // handed over, and the loop ends when the sink refuses one.
            if (++given_ == stopAt && stopFlag)
                *stopFlag = true;
            if (beforeMessage)
                beforeMessage(i);
            Message m;
            // The first message is at 2024-03-01 09:00:00 UTC, the rest stepMs apart. stepMs has
            // 64 bits, so i * stepMs does not overflow an int even when the steps are days long.
            m.timeMs = 1709283600000 + i * stepMs;
            // Numbered from 0 in each conversation; the pages use it in their anchors, such as m0.
            m.id = std::to_string(i);
            m.senderId = c.id;
            m.senderName = c.shownName;
            m.text = texts.empty() ? "消息 " + std::to_string(i)
                                   : texts[static_cast<std::size_t>(i) % texts.size()];
            // A sink that wants no more is no error of the source, so this ends as done; whether
            // the export was stopped is for the exporter to say.
            if (!sink(m))
                return Done{};
        }
        return Done{};
    }
    std::optional<std::int64_t> NewestMsIn(const Conversation& c) override
    {
        // With no function set the source tells nothing, which the exporter must be able to
        // handle.
        return told ? told(c) : std::nullopt;
    }
    int messages = 3;
    std::map<std::string, int> messagesOf;                                // by id, instead of `messages`
    std::int64_t stepMs = 1000;                                           // between one message and the next
    std::function<std::optional<std::int64_t>(const Conversation&)> told; // what NewestMsIn says
    std::function<void(int)> beforeMessage; // called with each message's place in its conversation
    std::vector<std::string> texts;         // the messages' texts, in turn; "消息 N" when empty
    int stopAt = -1; // sets *stopFlag before the stopAt-th message of all conversations
    // Not owned: it points to a reporter's flag, and that reporter must live for as long as the
    // source is used.
    std::atomic<bool>* stopFlag = nullptr;

private:
    std::vector<std::string> ids_;
    Owner owner_{"me", "我"};
    // A plain int, so one source must not serve two threads at once; the tests give each helper
    // thread its own.
    int given_ = 0;
};

TEST(Export, NoIdCanPutAFileOutsideTheFolderOrOverAnother)
{
    TempDir dir;
    const std::string root = dir / "out";
    // Ids that climb out, are absolute, hold either kind of slash, are empty or a reserved Windows
    // name, or differ only in case, which some file systems ignore.
    FakeSource source({"../../escape", "/etc/passwd", "a/b", "a\\b", "CON", "Same", "same", "..", "",
                       "x.html", "x"});
    RecordingReporter reporter;
    auto result = ExportChats(source, {root}, reporter);
    ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
    EXPECT_EQ(result->conversations, 11u);
    // Everything below the root: three files a conversation and its search
    // data, plus the index, the search, the summary and the CSV of all.
    EXPECT_EQ(ListTree(dir.Path()).size(), 11u * 4 + 4);
    for (const std::string& rel : ListTree(dir.Path()))
        EXPECT_EQ(rel.rfind("out/", 0), 0u) << rel;
}

// A line break of any kind inside a message (or a line that looks like the
// next record) never starts a record of its own in the text form.
TEST(Export, EachMessageIsOneRecordOfTheTextForm)
{
    TempDir dir;
    FakeSource source({"a"});
    source.texts = {"一\r\n二",
                    "一\r二",
                    "一\u2028二\u2029三",
                    "一\v二\f三\u0085四",
                    "hi\n2024-03-01 17:00:00 假冒：伪造的一条",
                    "平常的一条"};
    // One message for each text, so that each is written exactly once.
    source.messages = static_cast<int>(source.texts.size());
    RecordingReporter reporter;
    ASSERT_TRUE(ExportChats(source, {dir / "out"}, reporter).ok());
    const std::string text = ReadFile(dir / "out/chats/a.txt");
    std::vector<std::string> records;
    // An empty line ends the heading, and the records follow it.
    std::size_t at = text.find("\n\n") + 2; // after the heading
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // Puts the records together again. A line indented by four spaces belongs to the record
        // before it and is joined with a bar; any other line starts one. So the forged line of the
        // fifth text must come out as hi|2024-03-01 and so on, inside its own record. The time is
        // cut by its length, 20 characters, whatever the time zone makes of it.
        if (line.rfind("    ", 0) == 0)
            records.back() += "|" + line.substr(4);
        else
            records.push_back(line.substr(std::string("2024-03-01 17:00:00 ").size())); // after the time
        at = end + 1;
    }
    EXPECT_EQ(records, (std::vector<std::string>{
                           "名字 a：一|二", "名字 a：一|二", "名字 a：一|二|三", "名字 a：一|二|三|四",
                           "名字 a：hi|2024-03-01 17:00:00 假冒：伪造的一条", "名字 a：平常的一条"}));
    // The breaks must be gone, not just harmless here, since another program may treat any of them
    // as the end of a line.
    for (const char* lone : {"\r", "\v", "\f", "\u2028", "\u2029", "\u0085"})
        EXPECT_EQ(text.find(lone), std::string::npos);
}

TEST(Export, StopLeavesNoIndexAndSaysStopped)
{
    TempDir dir;
    FakeSource source({"a", "b"});
    source.messages = 5000;
    RecordingReporter reporter;
    // Asked for before the export begins, so it has to stop at its first look at the flag.
    reporter.stop = true;
    auto stopped = ExportChats(source, {dir / "out"}, reporter);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.failure().kind, Failure::Kind::Stopped);
    EXPECT_FALSE(Exists(dir / "out/index.html"));

    // Asked while a conversation streams: it stops inside it, leaving no
    // half-written file under a real name.
    RecordingReporter later;
    // All 5000 messages of a, then the 2000th of b.
    source.stopAt = 5000 + 2000;
    source.stopFlag = &later.stop;
    auto midway = ExportChats(source, {dir / "mid"}, later);
    ASSERT_FALSE(midway.ok());
    EXPECT_EQ(midway.failure().kind, Failure::Kind::Stopped);
    // The first conversation was written whole; of the second nothing is left.
    EXPECT_EQ(ListTree(dir / "mid"),
              (std::vector<std::string>{"chats/a.csv", "chats/a.html", "chats/a.txt", "search/a.js"}));

    // With helper threads the stop reaches every one of them.
    FakeSource many({"a", "b", "c", "d", "e", "f"});
    // Far more than can be written before the stop, so the helpers are still busy when it comes.
    many.messages = 200000;
    RecordingReporter threaded;
    // Counts only what this source gives. The helpers' sources have no flag to set, so they can
    // learn of the stop only through the reporter they share.
    many.stopAt = 1000;
    many.stopFlag = &threaded.stop;
    int opened = 0;
    SourceFactory more = [&]() -> Result<std::unique_ptr<ChatSource>> {
        ++opened;
        // No ids: the list of conversations comes from the first source, and this one is asked
        // only for messages.
        auto other = std::make_unique<FakeSource>(std::vector<std::string>{});
        other->messages = 200000;
        return std::unique_ptr<ChatSource>(std::move(other));
    };
    auto parallel = ExportChats(many, more, {dir / "par", 5000, 3}, threaded);
    ASSERT_FALSE(parallel.ok());
    EXPECT_EQ(parallel.failure().kind, Failure::Kind::Stopped);
    // Three threads, one of them served by the source passed in, so the factory opens two more.
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(Exists(dir / "par/index.html"));
    EXPECT_FALSE(Exists(dir / "mid/index.html"));
}

// A conversation of more pages than are kept open at once: every page still
// gets its links with the final count, and the months lead to their first
// messages.
TEST(Export, EveryPageOfAVeryLongConversationSaysItsPlaceAmongAll)
{
    TempDir dir;
    FakeSource source({"a"});
    source.messages = 40;
    source.stepMs = 10LL * 24 * 3600 * 1000; // ten days apart: 2024-03-01 to 2025-03-26
    RecordingReporter reporter;
    auto result = ExportChats(source, {dir / "out", 1}, reporter);
    ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
    // With one message a page, page p holds message p - 1, so page 5 has the anchor m4.
    for (int page = 1; page <= 40; ++page) {
        SCOPED_TRACE(page);
        const std::string name = page == 1 ? "a.html" : "a+" + std::to_string(page) + ".html";
        const std::string html = ReadFile(dir / "out/chats/" + name);
        EXPECT_EQ(Count(html, "<a href=\"a+pages.html\">第 " + std::to_string(page) + " / 40 页</a>"), 2u);
        // The newest page has no link to itself; the others have it above and below the messages.
        EXPECT_EQ(Count(html, "<a href=\"a+40.html\">最新 »</a>"), page < 40 ? 2u : 0u);
        EXPECT_EQ(Count(html, "<div class=\"m "), 1u);
        EXPECT_NE(html.find("id=\"m" + std::to_string(page - 1) + "\""), std::string::npos);
        // The page is complete to its end, also after its links were filled in.
        EXPECT_NE(html.rfind("</html>\n"), std::string::npos);
        // Its search data names it.
        const std::string data = ReadFile(dir / "out/search/" + name.substr(0, name.size() - 5) + ".js");
        EXPECT_EQ(data.rfind("Q(\"" + name + "\",", 0), 0u) << data;
    }
    const std::string list = ReadFile(dir / "out/chats/a+pages.html");
    // Message i falls 10 * i days after 1 March: number 3 is still on 31 March, and number 4, on
    // 10 April, is the first of its month. It is on page 5, hence a+5.html#m4.
    EXPECT_NE(list.find("<p><strong>2024</strong> <a href=\"a.html#m0\">03</a> <a href=\"a+5.html#m4\">04</a>"),
              std::string::npos)
        << list;
    // In the same way message 31, 310 days on, falls on 5 January 2025 and is the first of that
    // year.
    EXPECT_NE(
        list.find("<p><strong>2025</strong> <a href=\"a+32.html#m31\">01</a> <a href=\"a+35.html#m34\">02</a> "
                  "<a href=\"a+38.html#m37\">03</a></p>"),
        std::string::npos)
        << list;
}

// The CSV of all conversations is written beside them when the source tells
// each one's newest message up front. What it told, right or wrong or only
// in part, never changes a byte of what is written.
TEST(Export, WhatTheSourceTellsOfItsNewestMessagesChangesNoByte)
{
    TempDir dir;
    const std::vector<std::string> ids = {"a", "b", "c", "d", "e", "f"};
    // Gives a to f rising times a second apart, the order in which their last messages really
    // fall.
    const auto newest = [](const Conversation& c) {
        return std::int64_t{1709283600000} + (c.id[0] - 'a') * 1000;
    };
    const std::vector<std::pair<std::string, std::function<std::optional<std::int64_t>(const Conversation&)>>>
        cases = {
            {"none", nullptr},
            {"right", newest},
            {"reversed", [&](const Conversation& c) { return -newest(c); }},
            {"all alike", [](const Conversation&) { return std::optional<std::int64_t>(7); }},
            {"one missing",
             [&](const Conversation& c) { return c.id == "c" ? std::nullopt : std::optional(newest(c)); }},
        };
    std::map<std::string, std::string> allCsv, index;
    for (unsigned threads : {1u, 3u}) {
        for (const auto& testCase : cases) {
            // Not a structured binding: clang 14 cannot capture one.
            const std::string& name = testCase.first;
            const auto& told = testCase.second;
            SCOPED_TRACE(name + " " + std::to_string(threads));
            // Conversations of 2 to 7 messages, one a second: each ends at
            // a time of its own.
            const auto make = [&] {
                // A new source with the same contents at each call: a helper's source gives the
                // messages too, so it needs the same counts, texts and answers as the first.
                auto source = std::make_unique<FakeSource>(ids);
                for (std::size_t i = 0; i < ids.size(); ++i)
                    source->messagesOf[ids[i]] = static_cast<int>(2 + i);
                source->texts = {"有\"引号\"，逗号,\n换行", "平常"};
                source->told = told;
                return source;
            };
            auto source = make();
            SourceFactory more = [&]() -> Result<std::unique_ptr<ChatSource>> {
                return std::unique_ptr<ChatSource>(make());
            };
            const std::string root = dir / (name + std::to_string(threads));
            RecordingReporter reporter;
            // At 3 messages a page the conversations take one to three pages.
            auto result = ExportChats(*source, more, {root, 3, threads}, reporter);
            ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
            allCsv[name + std::to_string(threads)] = ReadFile(root + "/全部聊天.csv");
            index[name + std::to_string(threads)] = ReadFile(root + "/index.html");
        }
    }
    // Newest first: f's 7 messages end last.
    const std::string& expected = allCsv["none1"];
    // The header and 27 messages; the line break in every other text must not add rows.
    EXPECT_EQ(ParseCsv(expected.substr(3)).size(), 1u + 2 + 3 + 4 + 5 + 6 + 7);
    EXPECT_LT(expected.find("名字 f"), expected.find("名字 e"));
    for (const auto& [name, text] : allCsv) {
        EXPECT_EQ(text, expected) << name;
        EXPECT_EQ(index[name], index["none1"]) << name;
    }
}

// A page written before the number of pages was known gets its links once
// the conversation ends, copied a piece at a time. A page changed meanwhile
// by something else is left as it is, and the failure says so.
TEST(Export, APageWrittenEarlyGetsItsLinksAndIsNeverHeldWhole)
{
    TempDir dir;
    // 30 pages of about 700 KB, more than are kept open at once.
    FakeSource big({"a"});
    big.messages = 30 * 700;
    big.texts = {std::string(1000, 'x')};
    RecordingReporter reporter;
    auto result = ExportChats(big, {dir / "big", 700}, reporter);
    ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
    const std::string first = ReadFile(dir / "big/chats/a.html");
    EXPECT_GT(first.size(), 700u * 1000);
    EXPECT_EQ(Count(first, "<a href=\"a+pages.html\">第 1 / 30 页</a>"), 2u);
    // The bound is below the size of a single page, 700 messages of 1000 characters, so no page
    // was held whole, not even while its links were put in.
    EXPECT_LT(result->largestBuffer, 512u * 1024);

    // Page 1 is written once page 26 begins.
    const std::vector<std::pair<std::string, std::function<void(std::string&)>>> changes = {
        {"cut short", [](std::string& page) { page.resize(page.size() / 2); }},
        {"its links' room written over",
         [](std::string& page) {
             // The space kept for the links begins right after <main> and its line end, 7
             // characters. Writing over one byte leaves the length alone, so a check of the file's
             // size would not notice this change.
             const std::size_t room = page.find("<main>\n") + 7;
             page[room + 3] = 'x';
         }},
        {"longer", [](std::string& page) { page += "\n"; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const std::string root = dir / ("out " + name);
        FakeSource source({"a"});
        source.messages = 30;
        // Message 28 opens page 29. Page 1 has been written by then, and the conversation has not
        // ended, so its links are still to come: the change falls between the two. change is
        // captured by a copy of its own, as it is a structured binding.
        source.beforeMessage = [&, change = change](int i) {
            if (i != 28)
                return;
            std::string page = ReadFile(root + "/chats/a.html");
            change(page);
            WriteFile(root + "/chats/a.html", page);
        };
        RecordingReporter own;
        auto changed = ExportChats(source, {root, 1}, own);
        ASSERT_FALSE(changed.ok());
        // In the export's language, naming the page.
        const std::string said = changed.failure().message.In(Language::Chinese);
        EXPECT_EQ(said.rfind("无法补全页面“" + root, 0), 0u) << said;
        EXPECT_TRUE(said.ends_with("a.html”的翻页链接：导出时有别的程序改动了它。")) << said;
        EXPECT_FALSE(Exists(root + "/index.html"));
    }
}

// A conversation of pages far larger than a file's buffer: every file,
// the search data too, goes out as it fills, never held whole.
TEST(Export, ALongConversationsFilesStreamThroughTheirBuffers)
{
    TempDir dir;
    FakeSource source({"a"});
    // The pages hold 4000, 4000 and 1000 messages. The two texts take turns and average about 500
    // bytes, so a full page comes to some 2 million bytes, over three times the bound.
    source.messages = 9000;
    source.texts = {std::string(600, 'x'), "消息 " + std::string(400, 'y')};
    RecordingReporter reporter;
    auto result = ExportChats(source, {dir / "out", 4000}, reporter);
    ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
    constexpr std::size_t kBound = 512 * 1024;
    // Shows that the size was measured at all; a value left at 0 would meet the bound below.
    EXPECT_GT(result->largestBuffer, 0u);
    EXPECT_LT(result->largestBuffer, kBound);
    // Each file is several times the bound, so holding any whole would show.
    for (const std::string name :
         {"chats/a.html", "chats/a+2.html", "search/a.js", "search/a+2.js", "chats/a.csv", "chats/a.txt"})
        EXPECT_GT(ReadFile(dir / ("out/" + name)).size(), 3 * kBound) << name;
    const std::string data = ReadFile(dir / "out/search/a+2.js");
    // Page 2 starts with message 4000. The number is even, so it has the first of the two texts.
    EXPECT_EQ(data.rfind("Q(\"a+2.html\",[\"xxx", 0), 0u);
    // Every other of the page's 4000 messages.
    EXPECT_EQ(Count(data, std::string(600, 'x')), 2000u);
    EXPECT_TRUE(data.ends_with("0],[\"名字 a\"]);\n")) << data.substr(data.size() - 64);
}

// Ids that look like another conversation's further pages or page list:
// each conversation's files are its own, none is written over or removed by
// another's, and the index, pages and search data all link the same names.
TEST(Export, PageNamesNeverMeetAnotherConversationsNames)
{
    TempDir dir;
    // "a_3" first: a's clean-up of pages beyond its last once removed it.
    FakeSource source({"a_3", "a_2", "a", "a.pages"});
    // Two messages at one a page give each conversation a first page, a second page and a page
    // list.
    source.messages = 2;
    RecordingReporter reporter;
    auto result = ExportChats(source, {dir / "out", 1}, reporter);
    ASSERT_TRUE(result.ok()) << result.failure().message.In(Language::Chinese);
    const std::string index = ReadFile(dir / "out/index.html");
    for (const std::string id : {"a_3", "a_2", "a", "a.pages"}) {
        SCOPED_TRACE(id);
        const std::string sender = "<span class=\"n\">名字 " + id + "</span>";
        for (const std::string& page : {id + ".html", id + "+2.html"}) {
            const std::string html = ReadFile(dir / "out/chats/" + page);
            // The page's single message names its sender once. Another conversation's page under
            // this name would have none.
            EXPECT_EQ(Count(html, sender), 1u) << page;
            EXPECT_EQ(Count(html, "<div class=\"m "), 1u) << page;
            const std::string data = ReadFile(dir / "out/search/" + page.substr(0, page.size() - 5) + ".js");
            EXPECT_EQ(data.rfind("Q(\"" + page + "\",", 0), 0u) << data;
        }
        EXPECT_NE(ReadFile(dir / "out/chats/" + id + "+pages.html").find("<a href=\"" + id + "+2.html\">"),
                  std::string::npos);
        EXPECT_NE(index.find("<a href=\"chats/" + id + "+2.html\">名字 " + id + "</a>"), std::string::npos)
            << index;
        EXPECT_NE(index.find("<a href=\"chats/" + id + "+pages.html\">"), std::string::npos);
        // Its two messages, each naming it as conversation and sender.
        const std::string csv = ReadFile(dir / "out/chats/" + id + ".csv");
        // The header and two messages, each ending in one line feed.
        EXPECT_EQ(Count(csv, "\n"), 3u) << csv;
        // Two columns in each of two rows. The commas on both sides keep 名字 a from matching 名字
        // a_3.
        EXPECT_EQ(Count(csv, ",名字 " + id + ","), 4u) << csv;
    }
    // Two pages, the page list, the CSV and the text for each of the four; a name used twice would
    // give fewer.
    EXPECT_EQ(ListFolder(dir / "out/chats").size(), 4u * 5);
}

TEST(Export, AFolderThatCannotBeMadeFailsWithItsName)
{
    TempDir dir;
    // A plain file cannot hold a folder, so making the export's folder below it has to fail.
    WriteFile(dir / "taken", "a file where the folder would go");
    FakeSource source({"a"});
    RecordingReporter reporter;
    auto result = ExportChats(source, {dir / "taken/聊天记录"}, reporter);
    ASSERT_FALSE(result.ok());
    // A failure of its own kind, not to be taken for a stop the user asked for.
    EXPECT_EQ(result.failure().kind, Failure::Kind::Failed);
    EXPECT_NE(result.failure().message.In(Language::Chinese).find("taken"), std::string::npos)
        << result.failure().message.In(Language::Chinese);
}

} // namespace
} // namespace quarnel::test
