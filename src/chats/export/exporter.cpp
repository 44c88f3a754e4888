/*
 * Turns a chat source into a folder of HTML pages, CSV, plain text and search data. ExportChats
 * lists the conversations and shares them among worker threads; each goes through a
 * ConversationWriter, which streams the messages into its files and ends with an IndexRow and a
 * list of the files written. Those rows then feed the account's own files: the joined CSV, the
 * search page, the summary and, last, the index. A conversation's CSV must be committed before its
 * row is published, because the joined CSV is copied from that file. WriteOverview works later,
 * from the summary and the archive each account's folder holds.
 */
#include "chats/export/exporter.h"

#include "base/ascii.h"
#include "base/digest.h"
#include "base/hex.h"

#include "chats/export/media.h"
#include "chats/export/archive.h"
#include "chats/export/output.h"
#include "chats/export/search.h"
#include "chats/export/text.h"
#include "chats/paths.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "report/messages.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace quarnel::chats {
namespace {

// The UTF-8 byte order mark, three bytes. AllCsv::Add steps over it by its length when it copies a
// conversation's records, so a CSV that began without it would lose the start of its header skip
// and be cut in the wrong place.
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kAllCsv[] = "全部聊天.csv";
// The conversations' files lie one folder below the export's root. That single level is what
// AllCsv relies on when it drops one "../" from a media path, so moving them deeper means changing
// that too.
constexpr char kChatsFolder[] = "chats";

// The kinds' words stand in the catalogue in the kinds' own order.
static_assert(static_cast<int>(Msg::KindSystem) - static_cast<int>(Msg::KindPerson) ==
              static_cast<int>(ConversationKind::System));
// Both checks compare only the distance from the first kind to the last. A kind added in the
// middle must therefore be put at the same place in the enumeration and in the catalogue, since a
// mismatch in order alone would still compile and show wrong words.
static_assert(static_cast<int>(Msg::MsgKindUnknown) - static_cast<int>(Msg::MsgKindText) ==
              static_cast<int>(MessageKind::Unknown));

// The pages' words in one language, looked up once rather than per message.
struct Labels {
    // The members are initialised in the order they are declared, not the order written here:
    // zoneLabel is made from zone, and timesIn and csvHeader from zoneLabel. Keep the declarations
    // in that order, or the texts are built from members that do not exist yet.
    Labels(Language l, TimeZone z)
        : language(l), zone(std::move(z)), zoneLabel(zone.Label()),
          timesIn(Text(l, Msg::PageTimeZone, {zoneLabel})), lang(Text(l, Msg::PageLang)),
          csvHeader(Text(l, Msg::PageCsvHeader, {zoneLabel}) + "\r\n"), sent(Text(l, Msg::PageSent)),
          received(Text(l, Msg::PageReceived)), systemSender(Text(l, Msg::PageSystemSender)),
          textForm(Text(l, Msg::PageTextForm)), noPicture(Text(l, Msg::PageNoPicture)),
          openVoice(Text(l, Msg::PageOpenVoice)), openVideo(Text(l, Msg::PageOpenVideo)),
          openFile(Text(l, Msg::PageOpenFile)), backToAll(Text(l, Msg::PageBackToAll)),
          previous(Text(l, Msg::PagePrevious)), next(Text(l, Msg::PageNext)),
          oldest(Text(l, Msg::PageOldest)), newest(Text(l, Msg::PageNewest)),
          searchMessages(Text(l, Msg::PageSearchMessages))
    {
        for (int k = 0; k < kConversationKinds; ++k)
            conversationKinds[k] = Text(l, static_cast<Msg>(static_cast<int>(Msg::KindPerson) + k));
        // The catalogue entry is found by adding the kind's number to the first kind's message,
        // which holds only because of the two static checks above. The bracketed form is stored as
        // well, since it is wanted for most kinds on every message.
        for (int k = 0; k < kMessageKinds; ++k) {
            messageKinds[k] = Text(l, static_cast<Msg>(static_cast<int>(Msg::MsgKindText) + k));
            bracketed[k] = "[" + messageKinds[k] + "]";
        }
    }
    const std::string& Kind(ConversationKind k) const { return conversationKinds[static_cast<int>(k)]; }
    const std::string& Kind(MessageKind k) const { return messageKinds[static_cast<int>(k)]; }
    const std::string& Bracketed(MessageKind k) const { return bracketed[static_cast<int>(k)]; }
    std::string Seconds(std::uint32_t ms) const
    {
        // Rounds to the nearest whole second, half upwards: 1499 ms gives (1499 + 500) / 1000 = 1,
        // 1500 ms gives 2, and 400 ms gives 0.
        return Text(language, Msg::PageSeconds, {std::to_string((ms + 500) / 1000)});
    }

    // The array sizes come from the last enumerator of each kind, so System and Unknown must stay
    // last; a kind placed after them would be looked up past the end of the arrays.
    static constexpr int kConversationKinds = static_cast<int>(ConversationKind::System) + 1;
    static constexpr int kMessageKinds = static_cast<int>(MessageKind::Unknown) + 1;
    Language language;
    TimeZone zone;
    std::string zoneLabel; // "UTC+08:00"
    std::string timesIn;   // "时间为 UTC+08:00"
    std::string lang, csvHeader, sent, received, systemSender, textForm, noPicture, openVoice, openVideo,
        openFile, backToAll, previous, next, oldest, newest, searchMessages;
    std::string conversationKinds[kConversationKinds];
    std::string messageKinds[kMessageKinds];
    std::string bracketed[kMessageKinds];
};

// Serves KindName and Describe, which may be called without any export running. The two sets are
// built on first use and live until the program ends, so the references handed out stay valid.
// They use the machine's time zone; an export builds its own Labels for the zone its options ask
// for.
const Labels& LabelsFor(Language language)
{
    static const Labels chinese(Language::Chinese, TimeZone::Machine());
    static const Labels english(Language::English, TimeZone::Machine());
    return language == Language::English ? english : chinese;
}

// Policy hashes exactly these bytes and AppendHead writes exactly these bytes between the style
// tags. One extra character there, even a line break, would change the hash and the browser would
// drop the whole style sheet. The search box #q stays hidden until something above it carries the
// class js.
constexpr std::string_view kStyle =
    "body{font-family:\"Noto Sans CJK SC\",\"Microsoft YaHei\",\"PingFang SC\",sans-serif;background:#ededed;"
    "margin:0;color:#111}"
    "header{background:#2e3238;color:#fff;padding:12px 20px}header a{color:#a8e0c8}"
    "h1{font-size:20px;margin:4px 0}header p{margin:2px 0;color:#bbb;font-size:13px}"
    "main{max-width:860px;margin:0 auto;padding:10px 16px 40px}"
    ".d{text-align:center;color:#888;font-size:13px;margin:18px 0 8px;font-weight:normal}"
    ".m{display:flex;flex-direction:column;align-items:flex-start;margin:8px 0}"
    ".m.o{align-items:flex-end}.m.s{align-items:center}"
    ".h{font-size:12px;color:#777;margin:0 6px 2px}.h time{margin-left:6px}"
    ".b{background:#fff;border-radius:6px;padding:8px 11px;max-width:70%;white-space:pre-wrap;"
    "overflow-wrap:anywhere;line-height:1.5}"
    ".o .b{background:#95ec69}.s .b{background:none;color:#888;font-size:13px;text-align:center}"
    ".k{color:#576b95;font-weight:bold;margin-right:4px}.x{color:#999;font-size:12px}"
    "blockquote{margin:6px 0 0;padding:4px 8px;background:rgba(0,0,0,.06);color:#555;border-radius:4px;"
    "font-size:13px}"
    ".card a,.card strong{color:#576b95;font-weight:bold;text-decoration:none}"
    ".card p{margin:4px 0 0;color:#777;font-size:13px}.u{display:block;color:#999;font-size:12px}"
    "img{max-width:240px;max-height:240px;border-radius:4px;display:block}"
    "audio{display:block;margin-top:4px;max-width:100%}"
    ".f{display:inline-block;width:24px;height:24px;border-radius:4px;vertical-align:middle;margin-right:6px;"
    "object-fit:cover;background:radial-gradient(circle at 50% 36%,#fff 0 21%,transparent 22%),"
    "radial-gradient(circle at 50% 100%,#fff 0 38%,transparent 39%),#c4c8ce}img.f{background:#e4e4e4}"
    "nav{margin:16px 0;text-align:center}nav a{margin:0 10px;color:#576b95}"
    "table{border-collapse:collapse;width:100%;background:#fff}"
    "th,td{padding:8px 10px;border-bottom:1px solid #e5e5e5;text-align:left;font-size:14px}"
    "th{background:#f7f7f7}td.c{text-align:right}td a{color:#576b95;margin-right:8px}"
    ".id{color:#999;font-size:12px;margin-left:6px}"
    "#q{display:none;width:100%;box-sizing:border-box;padding:10px;font-size:16px;margin:12px 0;"
    "border:1px solid #ccc;border-radius:6px}.js #q{display:block}"
    "footer{color:#888;font-size:13px;text-align:center;margin:20px}"
    // Page links, the message a link leads to, sortable columns, the
    // message search's results.
    "nav.p a{margin:0 6px}.m:target .b{box-shadow:0 0 0 2px #f0b400}th[data-k]{cursor:pointer}th[aria-sort=ascending]::after{content:\" \\25B2\"}"
    "th[aria-sort=descending]::after{content:\" \\25BC\"}#months p{margin:6px 0}#months a{margin:0 4px}"
    "#r{list-style:none;padding:0}#r li{background:#fff;border-radius:6px;margin:8px 0}"
    "#r a{display:block;padding:8px 11px;color:#111;text-decoration:none}#r .h{display:block;margin:0 0 4px}"
    "#r .t{overflow-wrap:anywhere}mark{background:#ffe27a}#more{display:block;margin:12px auto;padding:6px 16px}#more[hidden]{display:none}";

// Builds the form a Content-Security-Policy uses to allow one inline block: the quoted algorithm
// name and the Base64 of the raw digest. The browser compares it with the hash of the text between
// the tags.
std::string Sha256Source(std::string_view text)
{
    Digest sha(Digest::Kind::Sha256);
    sha.Add(text);
    const std::string digest = sha.Finish();
    // Room for the Base64 of a 32-byte digest: 4 * ((32 + 2) / 3) = 44 characters, and one more
    // for the terminating zero that EVP_EncodeBlock writes but does not count in its result.
    unsigned char encoded[4 * ((32 + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(digest.data()),
                                  static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

// Which script a page runs: none (a conversation's pages), the index's, or
// the message search's, which may add the search's data files to the page.
enum class PageScript { None, Index, Search };

// Nothing from outside: no connections, frames, forms or plugins; styles and
// the one script only by their hashes; pictures and sound only from the disk
// the pages lie on (the backup's own files, the export's WAV files). The
// search's data files come in only through its own script ('strict-dynamic'),
// never by markup in a page.
std::string Policy(PageScript which)
{
    // Each hash is worked out once. Several workers may open their first page at the same moment,
    // and the language has such local statics initialised by one thread while the others wait.
    static const std::string style = Sha256Source(kStyle);
    static const std::string index = Sha256Source(kIndexScript);
    static const std::string search = Sha256Source(kMessageSearchScript) + " 'strict-dynamic'";
    static const std::string kNone = "'none'";
    const std::string& script = which == PageScript::Index    ? index
                                : which == PageScript::Search ? search
                                                              : kNone;
    std::string policy = "default-src 'none'; img-src 'self' file:; media-src 'self' file:; style-src " +
                         style + "; script-src " + script + "; base-uri 'none'; form-action 'none'";
    return policy;
}

// Takes the title as plain text and escapes it here, so callers must not escape it first. It ends
// after the closing head tag; the caller opens the body.
void AppendHead(std::string& out, const Labels& labels, std::string_view title, PageScript withScript)
{
    out += "<!DOCTYPE html>\n<html lang=\"";
    out += labels.lang;
    // The policy has to stand before the style element, because a policy given in a meta element
    // does not govern what comes before it in the page.
    out += "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    AppendHtml(out, Policy(withScript));
    out += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    AppendHtml(out, title);
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n";
}

// Units are powers of 1024 with one decimal: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576
// gives "1.0 MB". There is no larger unit, so 5 * 1024 MB reads "5120.0 MB".
std::string SizeText(std::uint64_t bytes)
{
    char text[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
}

std::string CoordinatesText(const Message& m)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f, %.6f", m.latitude, m.longitude);
    return text;
}

// Percent-encodes a relative path for an address; '/' stays.
std::string UrlPath(std::string_view path)
{
    // Works byte by byte, so a character of three UTF-8 bytes becomes three escapes. A '#', '?' or
    // '%' in a name is escaped too and cannot begin a fragment, a query or another escape. '+'
    // stays as it is, which keeps page names such as "a+2.html" readable in links.
    std::string out;
    for (const char c : path) {
        if (IsAsciiAlnum(c) || std::string_view("-_.~/@+").find(c) != std::string_view::npos)
            out += c;
        else
            out += '%' + HexUpper(&c, 1);
    }
    return out;
}

// A media file's place relative to `from` (a folder), with '/'; empty when
// there is no file or no relative way to it.
std::string RelativeTo(const std::string& file, const std::string& from)
{
    return RelativePath(file, from);
}

// The app's own notices show without a sender.
bool IsNotice(const Message& m)
{
    // The pages, CSV, text form and search data all ask here, so a kind added to this test loses
    // its sender in the four of them together.
    return m.kind == MessageKind::System || m.kind == MessageKind::Recall;
}

// Thrown to leave a loop when the owner asks the export to stop.
struct Stop {};

// What one finished conversation leaves behind for the account's own files.
// ConversationWriter::Finish fills it by position, so the order of the fields here and the order
// of the values there have to change together.
struct IndexRow {
    std::string name;
    std::string id;
    ConversationKind kind;
    std::string file; // base name below chats/
    std::uint64_t messages = 0;
    // The times of the first and the last message as the source streamed them, not a minimum and a
    // maximum. The index is sorted by lastMs, so they mean what they say only when the messages
    // come oldest first.
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::size_t pages = 0;
    std::string face;     // the conversation's face, relative to the export folder; empty: none
    bool upCells = false; // a CSV record's media cell leaves chats/ ("../")
};

// A face before a name: the picture when there is one, else a neutral one
// drawn by the style sheet.
void AppendFace(std::string& out, const std::string& relative)
{
    if (relative.empty()) {
        out += "<span class=\"f\"></span>";
        return;
    }
    out += "<img class=\"f\" src=\"";
    AppendHtml(out, UrlPath(relative));
    out += "\" alt=\"\" loading=\"lazy\">";
}

// What sets a conversation's further files apart from its name. A cleaned
// id never holds a '+', so "a+2.html" (a's second page) is no conversation's
// own name, as "a_2.html" would be the conversation a_2's.
constexpr char kPageMark = '+';

// A conversation's page `page` (from 1, oldest first) and its search data.
std::string PageFileName(const std::string& base, std::size_t page)
{
    // The first page keeps the plain name however many follow: page 1 of "a" is "a.html" and page
    // 2 is "a+2.html". The CSV, text form and index can thus rely on the base name alone.
    return page <= 1 ? base + ".html" : base + kPageMark + std::to_string(page) + ".html";
}
std::string SearchFileName(const std::string& base, std::size_t page)
{
    // Numbered like the pages, so that a page and its search data can be found, and later removed,
    // by the same number.
    return page <= 1 ? base + ".js" : base + kPageMark + std::to_string(page) + ".js";
}
// The list of a long conversation's pages, with their dates and months.
std::string PageListName(const std::string& base)
{
    // Gives "a+pages.html". What follows the mark in a page's own name is a number, so the list
    // cannot take a page's name.
    return base + kPageMark + "pages.html";
}
constexpr char kSearchFolder[] = "search";

std::string DescribeWith(const Message& m, const Labels& labels);

// A file of the export read back whole (a page or a summary: far below the
// limit, which only keeps a planted file from being read without end).
// Throws quarnel::Error.
std::string ReadWhole(const std::string& path, Language language)
{
    constexpr std::size_t kLimit = std::size_t{1} << 30;
    std::string text;
    int error = 0;
    if (!platform::ReadWholeFile(path, kLimit, text, &error))
        throw Error(Text(language, Msg::FileRead, {path, SystemReason(language, error)}));
    return text;
}

// Writes everything of one conversation side by side while its messages arrive. Call Add for each
// message, oldest first, then Finish once. Every page links to the last one, whose number is known
// only at the end, so each page keeps two runs of spaces, navWidth_ bytes long, which Finish fills
// with the links. A writer has no locking and belongs to one worker; it lets nothing be committed
// under a conversation's CSV or text name before Finish.
class ConversationWriter {
public:
    // A page size of 0 is raised to 1, or Add would never see a page with room. navWidth_ is
    // measured by building the longest links this conversation could have, with its own base name
    // in them, so it differs from one conversation to the next.
    ConversationWriter(const std::string& tree, const std::string& root, ChatSource& source,
                       const Conversation& conversation, const std::string& base, std::size_t perPage,
                       const Labels& labels, bool withSearch)
        : labels_(labels), source_(source), withSearch_(withSearch), tree_(tree), root_(root),
          chats_(JoinPath(root, kChatsFolder)), searchFolder_(JoinPath(root, kSearchFolder)),
          conversation_(conversation), base_(base), perPage_(std::max<std::size_t>(perPage, 1)),
          csv_(tree, JoinPath(chats_, base + ".csv"), labels.language),
          text_(tree, JoinPath(chats_, base + ".txt"), labels.language),
          navWidth_(Nav(kWidestPage, kWidestPage, true).size())
    {
        // The mark and the header line must stay exactly this prefix: AllCsv::Add skips their
        // combined length before it copies the records.
        csv_.Append(kBom);
        csv_.Append(labels.csvHeader);
        text_.Append(kBom);
        text_.Append(Text(labels.language, Msg::PageTextHeading,
                          {conversation.shownName, labels.Kind(conversation.kind), conversation.id}));
        text_.Append("\n");
        text_.Append(labels.timesIn);
        text_.Append("\n\n");
    }

    void Add(const Message& m)
    {
        // A page is opened only when a message needs it, so a conversation without messages gets
        // no page, and the last page is never empty. With perPage_ 50, the fiftieth message leaves
        // the page open and the fifty-first starts page 2.
        if (!page_ || inPage_ == perPage_)
            NextPage();
        ++inPage_;
        ++count_;
        const LocalTime t = ToLocalTime(m.timeMs, labels_.zone);
        if (count_ == 1)
            firstMs_ = m.timeMs;
        lastMs_ = m.timeMs;
        // The same anchor goes into the page, the month list and the search data, so links from
        // the other two land on this message. The running count is passed along with the id for
        // MessageAnchor to draw on.
        const std::string anchor = MessageAnchor(m.id, count_);
        PageSpan& span = spans_.back();
        if (inPage_ == 1)
            span.firstMs = m.timeMs;
        span.lastMs = m.timeMs;
        span.messages = inPage_;
        // Only the last entry is compared, which is enough while the messages come in time order;
        // messages of January, February and January again would give three entries, not two.
        if (months_.empty() || months_.back().year != t.year || months_.back().month != t.month)
            months_.push_back({t.year, t.month, pageNumber_, anchor});
        WriteHtml(m, t, anchor);
        // Worked out once for the search data, the CSV and the text form, so the three always
        // describe a message in the same words.
        const std::string described = DescribeWith(m, labels_);
        if (data_) {
            search_.Add(data_->Buffer(), IsNotice(m) ? std::string_view() : ShownSender(m), t, anchor,
                        described);
            data_->FlushIfFull();
        }
        CsvRow(csv_.Buffer(), m, t, described);
        csv_.FlushIfFull();
        WriteText(m, t, described);
    }

    // Closes every file; throws on a write failure. What it wrote goes into
    // `written`.
    IndexRow Finish(std::vector<WrittenFile>& written)
    {
        // The last page is still open, as a page is otherwise closed only when the next one
        // begins. A conversation without messages has none to close.
        if (page_)
            ClosePage(false);
        // Only now is the number of pages known: every page gets its links.
        const std::size_t total = pageNumber_;
        // Pages written early are read back and written again now. The new record replaces the old
        // one at the same slot, so each path is listed once. This has to happen before pages_ is
        // moved out below, because RewriteNav takes the expected size from it.
        for (const Placed& early : committedEarly_)
            pages_[early.slot] = RewriteNav(early, Nav(early.page, total, false));
        for (Placed& open : open_) {
            const std::string nav = Nav(open.page, total, false);
            open.file->Replace(open.bottom, navWidth_, nav); // the later room first: the buffer may shrink
            open.file->Replace(open.top, navWidth_, nav);
            pages_.push_back(Close(*open.file));
            if (open.data)
                pages_.push_back(Close(*open.data));
        }
        open_.clear();
        if (total > 1)
            pages_.push_back(WritePageList());
        written.insert(written.end(), std::make_move_iterator(pages_.begin()),
                       std::make_move_iterator(pages_.end()));
        pages_.clear();
        written.insert(written.end(), std::make_move_iterator(media_.begin()),
                       std::make_move_iterator(media_.end()));
        media_.clear();
        // The CSV is committed before the row is returned. The caller publishes the row only
        // afterwards, and the writer of the joined CSV opens this file by name as soon as it sees
        // that row.
        written.push_back(Close(csv_));
        written.push_back(Close(text_));
        // Files an earlier export made beyond this one's last would link to
        // nothing and hold old messages.
        for (std::size_t page = std::max<std::size_t>(pageNumber_ + 1, 2);; ++page) {
            // With 3 pages now and 5 in an earlier export, this starts at 4, removes the pages and
            // data numbered 4 and 5, and ends at 6, where neither is there to remove. Both
            // removals are tried on each round, so a leftover of one sort alone still keeps the
            // search going.
            const bool page_gone = platform::RemoveFile(JoinPath(chats_, PageFileName(base_, page)));
            const bool data_gone = platform::RemoveFile(JoinPath(searchFolder_, SearchFileName(base_, page)));
            if (!page_gone && !data_gone)
                break;
        }
        if (total <= 1)
            platform::RemoveFile(JoinPath(chats_, PageListName(base_)));
        // The values follow the order of IndexRow's fields. The face is made relative to the
        // export's root, where index.html lies, while Face() makes the pages' own faces relative
        // to chats/.
        return {conversation_.shownName,
                conversation_.id,
                conversation_.kind,
                base_,
                count_,
                firstMs_,
                lastMs_,
                total,
                RelativeTo(source_.FaceOf(conversation_.id), root_),
                upCells_};
    }

    // Meaningful after Finish, since a file's peak is taken when the file is closed.
    std::size_t LargestBuffer() const { return largestBuffer_; }

private:
    WrittenFile Close(ExportFile& file)
    {
        // The pages, search data, page list, CSV and text are all closed through here, so that the
        // largest buffer of any of them is counted. The peak is read while the file is still open,
        // before Commit.
        largestBuffer_ = std::max(largestBuffer_, file.PeakBuffered());
        return file.Commit();
    }

    // A finished page whose links wait for the number of pages: the rooms
    // kept for them at its top and bottom.
    struct Placed {
        std::unique_ptr<ExportFile> file; // null once written
        std::unique_ptr<ExportFile> data; // its search data, written with it
        std::size_t page = 0;
        std::uint64_t top = 0, bottom = 0;
        std::size_t slot = 0; // once written: its place in pages_
    };
    // One entry a page, in page order: the span of page n stands at spans_[n - 1]. Add keeps the
    // last one up to date with each message.
    struct PageSpan {
        std::uint64_t messages = 0;
        std::int64_t firstMs = 0, lastMs = 0;
    };
    struct MonthStart {
        int year, month;
        std::size_t page;
        std::string anchor;
    };
    // Pages kept open until the conversation ends; beyond that the oldest is
    // written and later rewritten with its links, so a very long
    // conversation never holds more files open than this.
    static constexpr std::size_t kOpenPages = 24;
    // Every number in the widest links has at least the digits of any page up to this one, so the
    // room always holds the real links. Page 7 of 12, for example, needs far fewer digits than the
    // eight reserved for each.
    static constexpr std::size_t kWidestPage = 99999999;

    static const std::string& ShownSender(const Message& m)
    {
        return m.senderName.empty() ? m.senderId : m.senderName;
    }

    std::string PageName(std::size_t page) const { return PageFileName(base_, page); }

    // The links between pages: oldest, previous, "page 5 of 11" (to the list
    // of pages), next, newest. Nothing for a conversation of one page.
    std::string Nav(std::size_t page, std::size_t total, bool widest) const
    {
        // `widest` asks for all the links whatever the numbers say, and serves only to measure the
        // room. Otherwise page 2 of 3 gets "oldest" and "previous" to page 1, the link to the
        // list, and "next" and "newest" to page 3; the first page lacks the first pair and the
        // last page the second.
        if (total <= 1 && !widest)
            return {};
        const Language lang = labels_.language;
        const auto link = [&](std::size_t to, std::string_view label) {
            return "<a href=\"" + UrlPath(PageName(to)) + "\">" + std::string(label) + "</a>";
        };
        std::string nav = "<nav class=\"p\">";
        if (page > 1 || widest)
            nav += link(1, labels_.oldest) + link(page - 1, labels_.previous);
        nav += "<a href=\"" + UrlPath(PageListName(base_)) + "\">" +
               Text(lang, Msg::PageOfPages, {std::to_string(page), std::to_string(total)}) + "</a>";
        if (page < total || widest)
            nav += link(page + 1, labels_.next) + link(total, labels_.newest);
        nav += "</nav>\n";
        return nav;
    }

    void NextPage()
    {
        // The open page is closed before the counters move on: ClosePage files it under the
        // current pageNumber_ and prints the current inPage_ in its footer.
        if (page_)
            ClosePage(true);
        ++pageNumber_;
        inPage_ = 0;
        // An empty date equals no message's day, so each page begins with a day heading even when
        // the day continues from the page before.
        lastDay_ = {};
        spans_.push_back({});
        page_ = std::make_unique<ExportFile>(tree_, JoinPath(chats_, PageName(pageNumber_)), labels_.language);
        if (withSearch_) {
            data_ = std::make_unique<ExportFile>(tree_,
                                                 JoinPath(searchFolder_, SearchFileName(base_, pageNumber_)),
                                                 labels_.language);
            // The data names its page by the same string WriteSearchPage lists for that page,
            // without the chats/ folder. The two have to be built alike for one to be matched with
            // the other.
            search_.Begin(data_->Buffer(), UrlPath(PageName(pageNumber_)));
        }
        std::string& out = page_->Buffer();
        const Language lang = labels_.language;
        const std::string number = std::to_string(pageNumber_);
        std::string title = Text(lang, Msg::PageChatTitle, {conversation_.shownName});
        if (pageNumber_ > 1)
            title += Text(lang, Msg::PageNumberInTitle, {number});
        AppendHead(out, labels_, title, PageScript::None);
        out += "<body>\n";
        AppendConversationHeader(out);
        out += "<main>\n";
        // The position in the file at which the spaces begin, so it is taken before they are
        // added. Anything put between this and the next line would shift the links.
        top_ = page_->Offset();
        out.append(navWidth_, ' ');
    }

    void AppendConversationHeader(std::string& out) const
    {
        out += "<header><a href=\"../index.html\">" + labels_.backToAll +
               "</a> · <a href=\"../search.html\">" + labels_.searchMessages + "</a><h1>";
        AppendHtml(out, conversation_.shownName);
        out += "</h1><p>";
        out += labels_.Kind(conversation_.kind);
        out += " · ";
        AppendHtml(out, conversation_.id);
        out += " · ";
        AppendHtml(out, labels_.timesIn);
        out += " · <a href=\"";
        out += UrlPath(base_ + ".csv");
        out += "\">CSV</a> · <a href=\"";
        out += UrlPath(base_ + ".txt");
        out += "\">" + labels_.textForm + "</a></p></header>\n";
    }

    void ClosePage(bool more)
    {
        std::string& out = page_->Buffer();
        // Taken before the second run of spaces, as top_ was for the first. Both are positions in
        // the whole file, not in the buffer, since parts of the page may already have been
        // flushed.
        const std::uint64_t bottom = page_->Offset();
        out.append(navWidth_, ' ');
        out += "</main>\n<footer>";
        out += more ? Text(labels_.language, Msg::PageOnThisPage, {std::to_string(inPage_)})
                    : Text(labels_.language, Msg::PageInAll, {std::to_string(count_)});
        out += "</footer>\n</body>\n</html>\n";
        // Taking the data out leaves data_ empty until the next page opens its own. The closing
        // part of the search data has to be written before the file is parked below.
        std::unique_ptr<ExportFile> data = std::move(data_);
        if (data)
            search_.Finish(data->Buffer());
        // Pages that wait for the next ones hold no buffer meanwhile (the last
        // keeps its own, so that one page alone needs no room at all).
        if (more) {
            page_->Park();
            if (data)
                data->Park();
        }
        open_.push_back({std::move(page_), std::move(data), pageNumber_, top_, bottom, 0});
        if (open_.size() > kOpenPages) {
            // Reached once 25 finished pages wait. In a conversation of 30 pages, pages 1 to 6 are
            // written early and pages 7 to 30 stay open until Finish. The search data holds no
            // links between pages, so what is written here is already final.
            Placed& oldest = open_.front();
            if (oldest.data)
                pages_.push_back(Close(*oldest.data));
            // The page is recorded after its search data, so the last entry of pages_ is the page
            // itself and its index is the slot Finish will replace. `oldest` refers into open_, so
            // the entry is erased only after everything has been read from it.
            pages_.push_back(Close(*oldest.file));
            committedEarly_.push_back({nullptr, nullptr, oldest.page, oldest.top, oldest.bottom,
                                       pages_.size() - 1});
            open_.erase(open_.begin());
        }
    }

    // A page written before the number of pages was known, written again
    // with its links in the rooms kept for them: copied a piece at a time,
    // never held whole. A page of another length, or rooms that no longer
    // hold the spaces left there, is not the one written: it stays as it is.
    WrittenFile RewriteNav(const Placed& early, const std::string& nav)
    {
        const Language lang = labels_.language;
        const std::string path = JoinPath(chats_, PageName(early.page));
        int error = 0;
        const platform::UniqueFd in(platform::OpenForReading(path, &error));
        if (!in.Valid())
            throw Error(Text(lang, Msg::FileRead, {path, SystemReason(lang, error)}));
        // Opened under the name that `in` is still reading. The new bytes are collected beside
        // that name and take its place only on Commit, so the old page stays readable throughout,
        // and an error on the way leaves it there.
        ExportFile again(tree_, path, lang);
        std::string piece;
        // Appends the page's bytes [from, to) to `out`; false when the page
        // ends before `to`.
        const auto read = [&](std::uint64_t from, std::uint64_t to, std::string& out) {
            constexpr std::size_t kPiece = 64 << 10;
            while (from < to) {
                // At most 64 KiB are asked for at a time. A read may give fewer bytes than asked
                // for, so the text is cut back to what came and the loop goes on from there.
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kPiece));
                const std::size_t had = out.size();
                out.resize(had + want);
                const long long n = platform::ReadAt(in.Get(), out.data() + had, want, from, &error);
                if (n < 0)
                    throw Error(Text(lang, Msg::FileRead, {path, SystemReason(lang, error)}));
                out.resize(had + static_cast<std::size_t>(n));
                if (n == 0)
                    return false;
                from += static_cast<std::uint64_t>(n);
                // When `out` is the new file's own buffer, this may empty it between two pieces,
                // which keeps memory small and is why its length is measured afresh on every
                // round.
                again.FlushIfFull();
            }
            return true;
        };
        const std::uint64_t size = pages_[early.slot].size;
        std::string room = nav;
        // Padding to the full room keeps the page's length and the position of the second room
        // unchanged. nav is never longer than the room, so nothing of it is cut off.
        room.resize(navWidth_, ' ');
        std::uint64_t at = 0;
        // The rooms are taken in file order. With navWidth_ 400, top 2000 and bottom 90000, bytes
        // 0 to 2000 are copied, 2000 to 2400 are checked to be spaces and replaced, 2400 to 90000
        // are copied, 90000 to 90400 are checked and replaced, and the rest follows below.
        for (const std::uint64_t start : {early.top, early.bottom}) {
            piece.clear();
            if (!read(at, start, again.Buffer()) || !read(start, start + navWidth_, piece) ||
                piece.find_first_not_of(' ') != std::string::npos)
                throw Error(Text(lang, Msg::ChatsPageChanged, {path}));
            again.Append(room);
            at = start + navWidth_;
        }
        piece.clear();
        // The second read asks for one byte past the recorded size and has to fail: if it
        // succeeds, the file has grown since it was written and is not the same page.
        if (!read(at, size, again.Buffer()) || read(size, size + 1, piece))
            throw Error(Text(lang, Msg::ChatsPageChanged, {path}));
        return Close(again);
    }

    // The list of a long conversation's pages with their dates, and its
    // months, each linking to its first message.
    WrittenFile WritePageList()
    {
        const Language lang = labels_.language;
        ExportFile file(tree_, JoinPath(chats_, PageListName(base_)), lang);
        std::string& out = file.Buffer();
        AppendHead(out, labels_, Text(lang, Msg::PagePagesTitle, {conversation_.shownName}), PageScript::None);
        out += "<body>\n";
        AppendConversationHeader(out);
        // The months first: a jump to a time is what the list is mostly for.
        out += "<main>\n<h2 class=\"d\">" + Text(lang, Msg::PageByMonth) + "</h2>\n<div id=\"months\">";
        // Year 0 means that no paragraph is open yet. Each new year closes the one before it and
        // starts another, and the line after the loop closes the last, so a list without months
        // leaves no stray tag.
        int year = 0;
        for (const MonthStart& month : months_) {
            if (month.year != year) {
                out += year ? "</p>\n<p><strong>" : "\n<p><strong>";
                out += std::to_string(month.year) + "</strong>";
                year = month.year;
            }
            char mm[8];
            std::snprintf(mm, sizeof mm, "%02d", month.month);
            out += " <a href=\"" + UrlPath(PageName(month.page)) + "#";
            AppendHtml(out, UrlPath(month.anchor));
            out += "\">" + std::string(mm) + "</a>";
        }
        out += year ? "</p>\n</div>\n" : "</div>\n";
        out += "<h2 class=\"d\">" + Text(lang, Msg::PagePagesHeading, {std::to_string(pageNumber_)}) +
               "</h2>\n<table id=\"pages\">\n<thead><tr><th>" + Text(lang, Msg::PageColumnPage) +
               "</th><th>" + Text(lang, Msg::PageColumnDates) + "</th><th>" +
               Text(lang, Msg::PageColumnMessages) + "</th></tr></thead>\n<tbody>\n";
        for (std::size_t page = 1; page <= spans_.size(); ++page) {
            const PageSpan& span = spans_[page - 1];
            out += "<tr><td><a href=\"" + UrlPath(PageName(page)) + "\">" +
                   Text(lang, Msg::PageOfPages, {std::to_string(page), std::to_string(pageNumber_)}) +
                   "</a></td><td>";
            AppendDate(out, ToLocalTime(span.firstMs, labels_.zone));
            out += " – ";
            AppendDate(out, ToLocalTime(span.lastMs, labels_.zone));
            out += "</td><td class=\"c\">" + std::to_string(span.messages) + "</td></tr>\n";
            file.FlushIfFull();
        }
        out += "</tbody>\n</table>\n";
        out += "</main>\n</body>\n</html>\n";
        return Close(file);
    }

    void AppendMediaLink(std::string& out, const std::string& file, std::string_view label)
    {
        const std::string rel = RelativeTo(file, chats_);
        // Without a relative way to the file nothing is written, not even the label, so callers
        // need not test the path first.
        if (rel.empty())
            return;
        out += " <a href=\"";
        AppendHtml(out, UrlPath(rel));
        out += "\">";
        out += label;
        out += "</a>";
    }

    // A player for the voice's WAV, and the backup's own file linked; a file
    // that does not decode keeps its link and says why.
    void AppendVoice(std::string& out, const std::string& file)
    {
        if (file.empty())
            return;
        auto [known, fresh] = voices_.try_emplace(file);
        VoiceClip& clip = known->second;
        // Only the first message that uses a file decodes it and records the WAV in media_. A
        // failure is kept as well, with an empty wav and its reason, so a broken file is tried
        // once while every message that uses it still tells why it cannot be played.
        if (fresh) {
            clip = WriteVoiceClip(tree_, root_, file, labels_.language);
            if (!clip.wav.empty())
                media_.push_back(std::move(clip.written));
        }
        if (const std::string rel = RelativeTo(clip.wav, chats_); !rel.empty()) {
            out += "\n<audio controls preload=\"none\" src=\"";
            AppendHtml(out, UrlPath(rel));
            out += "\"></audio>";
        }
        AppendMediaLink(out, file, labels_.openVoice);
        if (clip.wav.empty()) {
            out += " <span class=\"x\">";
            AppendHtml(out,
                       Text(labels_.language, Msg::PageVoiceNotPlayable, {clip.why.In(labels_.language)}));
            out += "</span>";
        }
    }

    // The sender's face, looked up once a sender.
    const std::string& Face(const std::string& senderId)
    {
        // An empty result is remembered too, so a sender without a face is not looked up again.
        // The reference stays valid while more senders are added, because an unordered_map does
        // not move its elements when it grows.
        auto [known, fresh] = faces_.try_emplace(senderId);
        if (fresh)
            known->second = RelativeTo(source_.FaceOf(senderId), chats_);
        return known->second;
    }

    // False when there is no file to show.
    bool AppendPicture(std::string& out, const Message& m, std::string_view alt)
    {
        // The thumbnail is shown and leads to the full file. With the full file alone, that is
        // both shown and linked; with the thumbnail alone, it stands without a link.
        const std::string big = RelativeTo(m.mediaPath, chats_);
        const std::string small = RelativeTo(m.thumbnailPath, chats_);
        const std::string& shown = small.empty() ? big : small;
        if (shown.empty())
            return false;
        out += "\n";
        if (!big.empty()) {
            out += "<a href=\"";
            AppendHtml(out, UrlPath(big));
            out += "\">";
        }
        out += "<img src=\"";
        AppendHtml(out, UrlPath(shown));
        out += "\" alt=\"";
        // `alt` goes into the attribute as it is, so only the catalogue's own words may be passed,
        // never text from a message.
        out += alt;
        out += "\" loading=\"lazy\">";
        if (!big.empty())
            out += "</a>";
        return true;
    }

    void WriteHtml(const Message& m, const LocalTime& t, const std::string& anchor)
    {
        std::string& out = page_->Buffer();
        // Compared with the message before it on this page, in the export's time zone. A
        // conversation that passes midnight in that zone gets a heading there, whatever the day
        // was in UTC.
        if (t.year != lastDay_.year || t.month != lastDay_.month || t.day != lastDay_.day) {
            out += "<h2 class=\"d\">";
            AppendDate(out, t);
            out += "</h2>\n";
            lastDay_ = t;
        }
        const bool notice = IsNotice(m);
        // A notice is centred even when it is marked as sent, because it is tested first. "o"
        // moves a message to the right; "i" has no rule in the style sheet and keeps the left-hand
        // default.
        out += notice ? "<div class=\"m s\"" : m.sent ? "<div class=\"m o\"" : "<div class=\"m i\"";
        out += " id=\"";
        AppendHtml(out, anchor);
        out += "\"><div class=\"h\">";
        if (!notice) {
            AppendFace(out, Face(m.senderId));
            out += "<span class=\"n\">";
            AppendHtml(out, ShownSender(m));
            out += "</span>";
        }
        out += "<time>";
        AppendTime(out, t);
        out += "</time></div><div class=\"b\">";
        const auto label = [&](std::string_view bracketed) {
            out += "<span class=\"k\">";
            out += bracketed;
            out += "</span>";
        };
        const std::string& alt = labels_.Kind(m.kind);
        // There is no default case, so a compiler that warns about unhandled enumerators points
        // here when a kind is added. DescribeWith has the matching switch for the CSV, text and
        // search data and needs the same case.
        switch (m.kind) {
        case MessageKind::Text:
        case MessageKind::System:
        case MessageKind::Recall:
            AppendHtml(out, m.text);
            break;
        case MessageKind::Image:
            label(labels_.Bracketed(m.kind));
            AppendPicture(out, m, alt);
            if (m.mediaPath.empty() && m.thumbnailPath.empty())
                out += "<span class=\"x\">" + labels_.noPicture + "</span>";
            break;
        case MessageKind::Voice:
            label(labels_.Bracketed(m.kind));
            if (m.durationMs > 0)
                out += labels_.Seconds(m.durationMs);
            AppendVoice(out, m.mediaPath);
            break;
        case MessageKind::Video:
            label(labels_.Bracketed(m.kind));
            if (m.durationMs > 0)
                out += labels_.Seconds(m.durationMs);
            // With a thumbnail, the picture itself carries the link to the video through
            // AppendPicture; the worded link is written only when there is no thumbnail to click
            // on.
            if (!m.thumbnailPath.empty()) {
                AppendPicture(out, m, alt);
            } else {
                AppendMediaLink(out, m.mediaPath, labels_.openVideo);
            }
            break;
        case MessageKind::Sticker:
            // The sticker itself, or its word where the backup has no picture of it.
            if (!AppendPicture(out, m, alt))
                label(labels_.Bracketed(m.kind));
            break;
        case MessageKind::Link:
            out += "<div class=\"card\">";
            // Only an address that IsWebAddress accepts becomes something to click. Any other is
            // still shown to the reader, as plain text in the line under the card.
            if (IsWebAddress(m.url)) {
                out += "<a href=\"";
                AppendHtml(out, m.url);
                out += "\" rel=\"noopener noreferrer\">";
                AppendHtml(out, m.title.empty() ? m.url : m.title);
                out += "</a>";
            } else {
                out += "<strong>";
                AppendHtml(out, m.title.empty() ? labels_.Bracketed(m.kind) : m.title);
                out += "</strong>";
            }
            if (!m.text.empty()) {
                out += "<p>";
                AppendHtml(out, m.text);
                out += "</p>";
            }
            if (!m.url.empty()) {
                out += "<span class=\"u\">";
                AppendHtml(out, m.url);
                out += "</span>";
            }
            out += "</div>";
            break;
        case MessageKind::File:
            label(labels_.Bracketed(m.kind));
            AppendHtml(out, m.title);
            if (m.sizeBytes > 0)
                out += " <span class=\"x\">" + SizeText(m.sizeBytes) + "</span>";
            AppendMediaLink(out, m.mediaPath, labels_.openFile);
            break;
        case MessageKind::Location:
            label(labels_.Bracketed(m.kind));
            AppendHtml(out, m.title);
            if (!m.text.empty()) {
                // The line break goes in only between a title and an address that are both there.
                // It shows as a break because the style sheet keeps white space inside a message.
                out += m.title.empty() ? "" : "\n";
                AppendHtml(out, m.text);
            }
            out += " <span class=\"x\">" + CoordinatesText(m) + "</span>";
            break;
        case MessageKind::Quote:
            AppendHtml(out, m.text);
            if (m.quoted) {
                out += "<blockquote>";
                AppendHtml(out, Text(labels_.language, Msg::PageQuoteSender, {m.quoted->senderName}));
                AppendHtml(out, m.quoted->text);
                out += "</blockquote>";
            }
            break;
        case MessageKind::RedPacket:
            label(labels_.Bracketed(m.kind));
            AppendHtml(out, m.title);
            break;
        case MessageKind::Transfer:
            label(labels_.Bracketed(m.kind));
            AppendHtml(out, m.title);
            break;
        case MessageKind::Call:
            label(labels_.Bracketed(m.kind));
            AppendHtml(out, m.text);
            break;
        case MessageKind::ContactCard:
            label(labels_.Bracketed(m.kind));
            AppendHtml(out, m.title);
            if (!m.url.empty()) {
                out += " <span class=\"x\">";
                AppendHtml(out, m.url);
                out += "</span>";
            }
            break;
        case MessageKind::Unknown:
            label("[" + Text(labels_.language, Msg::PageUnknownType, {std::to_string(m.rawType)}) + "]");
            AppendHtml(out, m.text);
            break;
        }
        out += "</div></div>\n";
        page_->FlushIfFull();
    }

    // Writes the ten cells of a record in the order of the catalogue's header line, PageCsvHeader;
    // a column added or moved here has to move there as well. The media cell must stay last,
    // because the joined CSV finds it by the record's last comma outside quotes.
    void CsvRow(std::string& out, const Message& m, const LocalTime& t, const std::string& described)
    {
        AppendDateTime(out, t); // digits first: never a formula, never quoted
        out += ',';
        AppendCsvCell(out, conversation_.shownName);
        out += ',';
        // The words for the kinds and for sent and received go in unquoted, so their catalogue
        // texts must hold no comma, quote or line break.
        out += labels_.Kind(conversation_.kind);
        out += ',';
        // A notice is the app's, not its sender's, as on the pages.
        const bool notice = IsNotice(m);
        AppendCsvCell(out, notice ? std::string_view() : std::string_view(m.senderName));
        out += ',';
        AppendCsvCell(out, notice ? std::string_view() : std::string_view(m.senderId));
        out += ',';
        out += m.sent ? labels_.sent : labels_.received;
        out += ',';
        out += labels_.Kind(m.kind);
        out += ',';
        AppendCsvCell(out, described);
        out += ',';
        AppendCsvCell(out, m.url);
        out += ',';
        // Last in the row, so that the CSV of all conversations, one folder
        // up, can make it relative to its own place (WriteAllCsv).
        if (!m.mediaPath.empty()) {
            const std::string media = RelativeTo(m.mediaPath, chats_);
            // Once one cell of the conversation leaves chats/, AllCsv has to rewrite its records;
            // otherwise it may copy the bytes unread. A file at media/a.jpg under the root is
            // "../media/a.jpg" here and becomes "media/a.jpg" in the joined CSV.
            upCells_ = upCells_ || media.starts_with("../");
            AppendCsvCell(out, media);
        }
        out += "\r\n";
    }

    void WriteText(const Message& m, const LocalTime& t, const std::string& described)
    {
        std::string& out = text_.Buffer();
        AppendDateTime(out, t);
        out += ' ';
        // Every line break of the sender's name or the message (whatever a
        // reader takes for one) continues an indented line, so one message
        // stays one record.
        AppendContinued(out, Text(labels_.language, Msg::PageTextSaid,
                                  {m.senderName.empty() || IsNotice(m) ? std::string_view(labels_.systemSender)
                                                                       : std::string_view(m.senderName)}));
        AppendContinued(out, described);
        out += '\n';
        text_.FlushIfFull();
    }

    // labels_, source_, tree_ and conversation_ refer to the caller's objects, which must outlive
    // the writer. The order of the members matters as well: chats_ is used to open csv_ and text_,
    // and labels_ and base_ are used to measure navWidth_, so they have to be declared first.
    const Labels& labels_;
    ChatSource& source_;
    bool withSearch_;
    const std::string& tree_;
    std::string root_;
    std::string chats_;
    std::string searchFolder_;
    const Conversation& conversation_;
    std::string base_;
    std::size_t perPage_;
    ExportFile csv_;
    ExportFile text_;
    std::size_t navWidth_; // the room kept for a page's links
    std::unique_ptr<ExportFile> page_;
    std::uint64_t top_ = 0; // where the open page's links go
    std::vector<Placed> open_;
    std::vector<Placed> committedEarly_;
    std::vector<PageSpan> spans_;
    std::vector<MonthStart> months_;
    SearchChunk search_;
    std::unique_ptr<ExportFile> data_; // the open page's search data
    // committedEarly_ keeps indexes into this list, so until Finish has rewritten those pages,
    // entries may be added or replaced but not removed or reordered.
    std::vector<WrittenFile> pages_;   // and their search data
    std::vector<WrittenFile> media_;
    std::map<std::string, VoiceClip> voices_;            // by the backup's file: each decoded once
    std::unordered_map<std::string, std::string> faces_; // by sender id
    std::size_t pageNumber_ = 0;
    std::size_t largestBuffer_ = 0;
    bool upCells_ = false;
    std::size_t inPage_ = 0;
    std::uint64_t count_ = 0;
    std::int64_t firstMs_ = 0;
    std::int64_t lastMs_ = 0;
    LocalTime lastDay_{};
};

// The account's summary for the top page, beside its index: one header line
// and one line of tab-separated fields (owner, id, conversations, messages,
// first and last time in milliseconds).
constexpr char kSummaryFile[] = "summary.tsv";

// Tabs and line breaks become single spaces, because ReadSummary splits on them: a name with a tab
// in it would otherwise count as two fields and make the whole summary unreadable.
void AppendTsvField(std::string& out, std::string_view text)
{
    for (char c : text)
        out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
}

// ReadSummary takes the six fields by position and knows the file by its first word, "owner"
// followed by a tab. The header and the order of the fields therefore have to change in both
// functions at once.
WrittenFile WriteSummary(const std::string& tree, const std::string& root, const Owner& owner,
                         std::uint64_t conversations, std::uint64_t messages, std::int64_t firstMs,
                         std::int64_t lastMs, Language language)
{
    ExportFile file(tree, JoinPath(root, kSummaryFile), language);
    std::string& out = file.Buffer();
    out += "owner\tid\tconversations\tmessages\tfirst_ms\tlast_ms\n";
    AppendTsvField(out, owner.shownName);
    out += '\t';
    AppendTsvField(out, owner.id);
    out += '\t' + std::to_string(conversations) + '\t' + std::to_string(messages) + '\t' +
           std::to_string(firstMs) + '\t' + std::to_string(lastMs) + '\n';
    return file.Commit();
}

struct AccountSummary {
    std::string owner, id;
    std::uint64_t conversations = 0, messages = 0;
    std::int64_t firstMs = 0, lastMs = 0;
};

// What WriteSummary wrote; nothing when the file is missing or not ours.
std::optional<AccountSummary> ReadSummary(const std::string& path)
{
    std::string text;
    try {
        // The language matters only for the text of an error, and that is dropped here: a file
        // that cannot be read counts the same as no summary.
        text = ReadWhole(path, Language::English);
    } catch (const Error&) {
        return std::nullopt;
    }
    const std::size_t header = text.find('\n');
    if (header == std::string::npos || text.compare(0, 6, "owner\t") != 0)
        return std::nullopt;
    std::vector<std::string> fields(1);
    // Reads the second line alone; whatever follows it is ignored. A line such as "A", "id1", "2",
    // "35", "1000", "9000" between tabs gives six fields, and any other number of fields means
    // that the file is not a summary.
    for (std::size_t i = header + 1; i < text.size() && text[i] != '\n'; ++i) {
        if (text[i] == '\t')
            fields.emplace_back();
        else
            fields.back() += text[i];
    }
    if (fields.size() != 6)
        return std::nullopt;
    AccountSummary summary{fields[0], fields[1]};
    // The conversions throw on a field that does not begin with a number or does not fit its type.
    // Either gives no summary at all, not one that is half filled.
    try {
        summary.conversations = std::stoull(fields[2]);
        summary.messages = std::stoull(fields[3]);
        summary.firstMs = std::stoll(fields[4]);
        summary.lastMs = std::stoll(fields[5]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return summary;
}

// `rows` come newest first.
WrittenFile WriteIndex(const std::string& tree, const std::string& root, const Owner& owner,
                       const std::vector<IndexRow>& rows, std::uint64_t total, const Labels& labels)
{
    const Language lang = labels.language;
    const std::string count = std::to_string(rows.size());
    ExportFile file(tree, JoinPath(root, "index.html"), lang);
    std::string& out = file.Buffer();
    AppendHead(out, labels, Text(lang, Msg::PageIndexTitle, {owner.shownName}), PageScript::Index);
    out += "<body>\n<header><h1>";
    AppendHtml(out, Text(lang, Msg::PageIndexHeading, {owner.shownName}));
    out += "</h1><p>";
    AppendHtml(out, owner.id);
    out += " · " + Text(lang, Msg::PageConversations, {count}) + " · " +
           Text(lang, Msg::PageMessages, {std::to_string(total)}) + " · " + Html(labels.timesIn) +
           " · <a href=\"" + UrlPath(kAllCsv) + "\">" + Text(lang, Msg::PageAllCsv) +
           "</a> · <a id=\"all\" href=\"search.html\">" + labels.searchMessages +
           "</a></p></header>\n<main>\n<input id=\"q\" type=\"search\" placeholder=\"" +
           Html(Text(lang, Msg::PageSearchPlaceholder)) + "\" autocomplete=\"off\" aria-label=\"" +
           Html(Text(lang, Msg::PageSearchLabel)) + "\">\n<p class=\"x\">" +
           Text(lang, Msg::PageShowing, {"<span id=\"n\">" + count + "</span>"}) +
           "</p>\n<table id=\"list\">\n<thead><tr>";
    // How each column sorts: by text, by number, or not at all.
    for (const auto& [column, key] :
         {std::pair{Msg::PageColumnName, "t"}, std::pair{Msg::PageColumnKind, "t"},
          std::pair{Msg::PageColumnMessages, "n"}, std::pair{Msg::PageColumnFirst, "n"},
          std::pair{Msg::PageColumnLast, "n"}, std::pair{Msg::PageColumnFiles, ""}}) {
        // A column with an empty key gets no data-k attribute and so neither the pointer nor the
        // sorting mark of the style sheet.
        out += *key ? std::string("<th data-k=\"") + key + "\">" : std::string("<th>");
        out += Text(lang, column) + "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const IndexRow& row : rows) {
        const std::string folder = std::string(kChatsFolder) + "/";
        const std::string page = UrlPath(folder + row.file);
        // A long conversation opens at its newest page.
        out += "<tr><td data-v=\"";
        // data-v carries the bare value behind what the cell shows: the name without its face and
        // id here, and the milliseconds behind a date further on, since a written date need not
        // sort in order of time.
        AppendHtml(out, row.name);
        out += "\">";
        AppendFace(out, row.face);
        out += "<a href=\"" + UrlPath(folder + PageFileName(row.file, row.pages)) + "\">";
        AppendHtml(out, row.name);
        out += "</a><span class=\"id\">";
        AppendHtml(out, row.id);
        out += "</span></td><td>";
        out += labels.Kind(row.kind);
        out += "</td><td class=\"c\">" + std::to_string(row.messages) + "</td><td data-v=\"" +
               std::to_string(row.firstMs) + "\">";
        AppendDate(out, ToLocalTime(row.firstMs, labels.zone));
        out += "</td><td data-v=\"" + std::to_string(row.lastMs) + "\">";
        AppendDate(out, ToLocalTime(row.lastMs, labels.zone));
        out += "</td><td><a href=\"" + page + ".csv\">CSV</a><a href=\"" + page + ".txt\">" +
               labels.textForm + "</a>";
        if (row.pages > 1)
            out += "<a href=\"" + UrlPath(folder + PageListName(row.file)) + "\">" +
                   Text(lang, Msg::PagePageList) + "</a>";
        out += "</td></tr>\n";
        file.FlushIfFull();
    }
    out += "</tbody>\n</table>\n</main>\n<script>";
    // These must be the script's exact bytes with nothing added between the tags, because the
    // page's policy allows this script only by its hash.
    out += kIndexScript;
    out += "</script>\n</body>\n</html>\n";
    return file.Commit();
}

// The message search: the words it shows, the conversations, and the data
// files of their pages, in the index's order and each conversation's newest
// page first, so that the first results are the newest.
WrittenFile WriteSearchPage(const std::string& tree, const std::string& root, const Owner& owner,
                            const std::vector<IndexRow>& rows, std::uint64_t total, const Labels& labels)
{
    const Language lang = labels.language;
    ExportFile file(tree, JoinPath(root, "search.html"), lang);
    std::string& out = file.Buffer();
    AppendHead(out, labels, Text(lang, Msg::PageSearchMessages) + " - " + owner.shownName, PageScript::Search);
    out += "<body>\n<header><a href=\"index.html\">" + labels.backToAll + "</a><h1>" + labels.searchMessages +
           "</h1><p>";
    AppendHtml(out, owner.shownName);
    out += " · ";
    AppendHtml(out, owner.id);
    out += " · " + Text(lang, Msg::PageMessages, {std::to_string(total)}) +
           "</p></header>\n<main>\n<input id=\"q\" type=\"search\" placeholder=\"" +
           Html(Text(lang, Msg::PageSearchWords)) + "\" autocomplete=\"off\" autofocus aria-label=\"" +
           labels.searchMessages + "\">\n<noscript><p>" + Text(lang, Msg::PageSearchNoScript) +
           "</p></noscript>\n<p class=\"x\" id=\"s\"></p>\n<ol id=\"r\"></ol>\n<button id=\"more\" hidden>" +
           Text(lang, Msg::PageSearchMore) +
           "</button>\n</main>\n<script type=\"application/json\" id=\"d\">{\"w\":{";
    const std::pair<const char*, Msg> words[] = {{"loading", Msg::PageSearchLoading},
                                                 {"ready", Msg::PageSearchReady},
                                                 {"found", Msg::PageSearchFound},
                                                 {"partial", Msg::PageSearchPartial},
                                                 {"none", Msg::PageSearchNone}};
    for (const auto& [key, msg] : words) {
        // Compares pointers, not text: `key` is a copy of the pointer in the array, so it equals
        // the first one only on the first round, which is the one without a comma before it.
        if (key != words[0].first)
            out += ',';
        AppendJsString(out, key);
        out += ':';
        // Each placeholder is filled with itself, so "{1}" and "{2}" are still in the text that
        // reaches the page.
        AppendJsString(out, Text(lang, msg, {"{1}", "{2}"})); // the page fills them in
    }
    out += "},\n\"c\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += i ? ",\n[" : "\n[";
        AppendJsString(out, rows[i].name);
        out += ',';
        AppendJsString(out, labels.Kind(rows[i].kind));
        out += ']';
        file.FlushIfFull();
    }
    out += "],\n\"p\":[";
    bool first = true;
    // The number written first is the conversation's position in the "c" list above, so both loops
    // must walk the same rows in the same order. A conversation of 3 pages gives its pages 3, 2
    // and 1; counting down to 0 ends the loop, and a row without pages gives no entry.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t page = rows[i].pages; page >= 1; --page) {
            out += first ? "\n[" : ",\n[";
            first = false;
            out += std::to_string(i) + ',';
            AppendJsString(out, UrlPath(PageFileName(rows[i].file, page)));
            out += ',';
            AppendJsString(out,
                           UrlPath(std::string(kSearchFolder) + "/" + SearchFileName(rows[i].file, page)));
            out += ']';
        }
        file.FlushIfFull();
    }
    out += "]}</script>\n<script>";
    out += kMessageSearchScript;
    out += "</script>\n</body>\n</html>\n";
    return file.Commit();
}

// The plain wording of a message, shared by the CSV, the text form, the search data and Describe.
// It follows the page's switch in WriteHtml but leaves out links and pictures.
std::string DescribeWith(const Message& m, const Labels& labels)
{
    // Puts the bracketed kind before the tail and adds the space only when there is a tail. The
    // tail is often a view of a temporary string; it is copied before that string goes away at the
    // end of the caller's expression.
    const auto with = [&](std::string_view tail) {
        std::string head = labels.Bracketed(m.kind);
        if (!tail.empty()) {
            head += ' ';
            head += tail;
        }
        return head;
    };
    switch (m.kind) {
    case MessageKind::Text:
    case MessageKind::System:
    case MessageKind::Recall:
        return m.text;
    case MessageKind::Image:
    case MessageKind::Sticker:
        return labels.Bracketed(m.kind);
    case MessageKind::Voice:
    case MessageKind::Video:
        return with(m.durationMs ? labels.Seconds(m.durationMs) : "");
    case MessageKind::Link:
        // When either part is empty, joining the two simply gives the other: title "T" with no
        // text gives "T", and both together give "T - X".
        return with(m.text.empty() || m.title.empty() ? m.title + m.text : m.title + " - " + m.text);
    case MessageKind::File:
        return with(m.sizeBytes ? m.title + " (" + SizeText(m.sizeBytes) + ")" : m.title);
    case MessageKind::Location: {
        std::string place = m.title;
        if (!m.text.empty())
            place += place.empty() ? m.text : " - " + m.text;
        return with(place + " (" + CoordinatesText(m) + ")");
    }
    case MessageKind::Quote:
        if (!m.quoted)
            return m.text;
        return m.text + "\n" + Text(labels.language, Msg::PageQuoted, {m.quoted->senderName, m.quoted->text});
    case MessageKind::RedPacket:
    case MessageKind::Transfer:
        return with(m.title);
    case MessageKind::Call:
        return with(m.text);
    case MessageKind::ContactCard:
        return with(m.url.empty() ? m.title : m.title + " (" + m.url + ")");
    case MessageKind::Unknown: {
        std::string head = "[" + Text(labels.language, Msg::PageUnknownType, {std::to_string(m.rawType)}) +
                           "]";
        if (!m.text.empty())
            head += " " + m.text;
        return head;
    }
    }
    // Every kind listed above returns by itself, so this is reached only by a value outside the
    // enumeration.
    return m.text;
}

} // namespace

const std::string& KindName(ConversationKind kind, Language language)
{
    return LabelsFor(language).Kind(kind);
}

const std::string& KindName(MessageKind kind, Language language)
{
    return LabelsFor(language).Kind(kind);
}

std::string Describe(const Message& message, Language language)
{
    return DescribeWith(message, LabelsFor(language));
}

namespace {

// One file name a conversation, from its id, apart from every other even on
// disks that ignore case.
std::vector<std::string> FileNames(const std::vector<Conversation>& list)
{
    std::vector<std::string> names;
    std::set<std::string> used;
    for (const Conversation& conversation : list) {
        const std::string base = SafeFileName(conversation.id);
        std::string name = base;
        // Compared in lower case: the ids "A" and "a" give "A" and "a-2". If "a-2" is already
        // taken by another conversation, the count goes on to "a-3". The names stand at the same
        // positions as the list, and the order of the list decides who gets the plain one.
        for (int n = 2; !used.insert(AsciiLower(name)).second; ++n)
            name = base + "-" + std::to_string(n);
        names.push_back(std::move(name));
    }
    return names;
}

// Copies a conversation's CSV records into the CSV of all conversations, whose
// folder is the parent of theirs: each record's last cell, the media file
// relative to chats/, loses the "../" that leaves chats/. A record ends at a
// line break outside quotes.
class CsvRecordsOneFolderUp {
public:
    explicit CsvRecordsOneFolderUp(ExportFile& to) : to_(to) {}

    // Takes a conversation's bytes in pieces cut anywhere, even inside a cell: quoted_, lastCell_
    // and record_ carry the state from one call to the next. Feed the records of one conversation
    // in order, without the header, then call Finish.
    void Add(std::string_view bytes)
    {
        // Records go out straight from `bytes`; only one cut by the end of
        // `bytes` waits in record_ for the rest.
        std::size_t start = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Inside quotes only the closing quote matters, so commas and line breaks there are
            // passed over. A doubled quote, which stands for a quote in the text, switches the
            // state off and on again and so leaves it as it was.
            i = quoted_ ? std::min(bytes.find('"', i), bytes.size())
                        : FindByte<false, '"', ',', '\n'>(bytes, i);
            if (i == bytes.size())
                break;
            const char c = bytes[i];
            if (c == '"') {
                quoted_ = !quoted_;
            } else if (c == ',') {
                // The position counts from the start of the whole record, including the part that
                // waits from earlier pieces: with 10 bytes waiting, start 0 and a comma at 4, the
                // next cell begins at 10 + 5 = 15. The last comma seen wins.
                lastCell_ = record_.size() + (i + 1 - start);
            } else if (c == '\n') {
                const std::string_view record = bytes.substr(start, i + 1 - start);
                if (record_.empty()) {
                    EndRecord(record);
                } else {
                    record_.append(record);
                    EndRecord(record_);
                    record_.clear();
                }
                start = i + 1;
            }
        }
        // Whatever follows the last full record waits here. Its bytes have already been examined,
        // so the next call looks only at new ones and never reads these again.
        record_.append(bytes.substr(start));
    }
    // A last record without its line break.
    void Finish()
    {
        if (!record_.empty())
            EndRecord(record_);
        record_.clear();
    }

private:
    void EndRecord(std::string_view record)
    {
        // A quoted cell keeps its opening quote: for a record ending in "../a,b.jpg" in quotes,
        // the quote is copied and the three characters after it are left out. Only one "../" goes,
        // so "../../x" becomes "../x", which is right for a folder one level up.
        const std::size_t quote = record.compare(lastCell_, 1, "\"") == 0 ? 1 : 0;
        const std::size_t cell = lastCell_ + quote;
        if (record.compare(cell, 3, "../") == 0) {
            to_.Buffer().append(record.substr(0, cell));
            to_.Append(record.substr(cell + 3));
        } else {
            to_.Append(record);
        }
        lastCell_ = 0;
        quoted_ = false;
    }

    ExportFile& to_;
    std::string record_;
    std::size_t lastCell_ = 0;
    bool quoted_ = false;
};

// The CSV of all conversations, taking each conversation's records after
// its own header, in the index's order.
class AllCsv {
public:
    // Writes its own mark and header once. The 1 MiB buffer is kept for all the conversations, so
    // they are copied without a new allocation each.
    AllCsv(const std::string& tree, const std::string& root, const Labels& labels)
        : labels_(labels), chats_(JoinPath(root, kChatsFolder)),
          file_(tree, JoinPath(root, kAllCsv), labels.language), chunk_(1 << 20)
    {
        file_.Append(kBom);
        file_.Append(labels.csvHeader);
    }

    void Add(const IndexRow& row)
    {
        // The header's length is taken from this object's labels, so they must be the same ones
        // the conversation's writer used. Labels of another language or time zone would give
        // another length and cut into the first record.
        const std::size_t skip = std::strlen(kBom) + labels_.csvHeader.size();
        const std::string path = JoinPath(chats_, row.file + ".csv");
        int error = 0;
        const platform::UniqueFd in(platform::OpenForReading(path, &error));
        if (!in.Valid())
            throw Error(Text(labels_.language, Msg::FileRead, {path, SystemReason(labels_.language, error)}));
        CsvRecordsOneFolderUp records(file_);
        for (std::uint64_t at = skip;;) {
            const long long n = platform::ReadAt(in.Get(), chunk_.data(), chunk_.size(), at, &error);
            if (n < 0)
                throw Error(Text(labels_.language, Msg::FileRead,
                                 {path, SystemReason(labels_.language, error)}));
            if (n == 0)
                break;
            const std::string_view bytes(chunk_.data(), static_cast<std::size_t>(n));
            // Without a cell to change, the records go as they are.
            if (row.upCells)
                records.Add(bytes);
            else
                file_.Write(bytes);
            at += static_cast<std::uint64_t>(n);
        }
        // Does nothing when the records were copied as they are, since none of them went through
        // `records`.
        records.Finish();
    }

    WrittenFile Commit() { return file_.Commit(); }

private:
    const Labels& labels_;
    std::string chats_;
    ExportFile file_;
    std::vector<char> chunk_;
};

// The CSV of all conversations at once, once every conversation is written.
WrittenFile WriteAllCsv(const std::string& tree, const std::string& root, const std::vector<IndexRow>& rows,
                        const Labels& labels, const std::function<bool()>& stop)
{
    AllCsv all(tree, root, labels);
    for (const IndexRow& row : rows) {
        // Asked once a conversation. Leaving by an exception means that the half-written CSV is
        // never committed.
        if (stop())
            throw Stop();
        all.Add(row);
    }
    return all.Commit();
}

} // namespace

Result<WrittenFile> WriteOverview(const std::string& root, const std::string& folder,
                                  const std::vector<ExportedAccount>& accounts, Language language,
                                  const std::optional<TimeZone>& zone)
{
    // The dates on this page follow the zone given, or the machine's where none is given, and
    // apply to accounts that may have been exported with another; the summaries hold milliseconds,
    // so they can be shown in either.
    const Labels labels(language, zone ? *zone : TimeZone::Machine());
    const std::string title = Text(language, Msg::PageTopHeading);
    try {
        ExportFile file(root, JoinPath(folder, "index.html"), language);
        std::string& out = file.Buffer();
        AppendHead(out, labels, Text(language, Msg::PageTopTitle), PageScript::None);
        out += "<body>\n<header><h1>";
        AppendHtml(out, title);
        out += "</h1><p>";
        AppendHtml(out, labels.timesIn);
        out += "</p></header>\n<main>\n<table id=\"list\">\n<thead><tr>";
        for (Msg column : {Msg::PageColumnAccount, Msg::PageColumnConversations, Msg::PageColumnMessages,
                           Msg::PageColumnFirst, Msg::PageColumnLast})
            out += "<th>" + Text(language, column) + "</th>";
        out += "</tr></thead>\n<tbody>\n";
        for (const ExportedAccount& a : accounts) {
            // The account's figures come from the file beside its index, not from the export that
            // has just run, so accounts exported earlier can be listed as well. Without a summary,
            // the row shows only the name and the backups.
            const std::optional<AccountSummary> summary =
                ReadSummary(JoinPath(ParentOf(a.index), kSummaryFile));
            out += "<tr><td><a href=\"";
            AppendHtml(out, UrlPath(RelativeTo(a.index, folder)));
            out += "\">";
            // An export an older version made says only its folder's name.
            AppendHtml(out,
                       Text(language, Msg::PageTopAccount, {a.app, summary ? summary->owner : a.account}));
            out += "</a>";
            std::string backups;
            // The backups its archive holds, newest first.
            const std::vector<ArchivedBackup> held = BackupsIn(JoinPath(ParentOf(a.index), kArchiveFile));
            if (!held.empty()) {
                std::string list;
                for (const ArchivedBackup& b : held) {
                    std::string date;
                    AppendDate(date, ToLocalTime(b.newestMs, labels.zone));
                    if (!list.empty())
                        list += language == Language::English ? ", " : "、";
                    list += Text(language, Msg::PageBackupEntry,
                                 {b.name.empty() ? Text(language, Msg::PageBackupUnnamed) : b.name, date,
                                  std::to_string(b.messages)});
                }
                // Escaped once, here, over the whole list with the backups' names in it, and ready
                // to be added as it is below; escaping it again would show the markup as text.
                backups = "<span class=\"u\">" + Html(Text(language, Msg::PageBackupsHeld, {list})) +
                          "</span>";
            }
            if (summary) {
                out += "<span class=\"id\">";
                AppendHtml(out, summary->id);
                out += "</span>" + backups + "</td><td class=\"c\">" + std::to_string(summary->conversations) +
                       "</td><td class=\"c\">" + std::to_string(summary->messages) + "</td><td>";
                AppendDate(out, ToLocalTime(summary->firstMs, labels.zone));
                out += "</td><td>";
                AppendDate(out, ToLocalTime(summary->lastMs, labels.zone));
                out += "</td></tr>\n";
            } else {
                // Four empty cells keep the row as wide as the header's five columns when there
                // are no figures to show.
                out += backups + "</td><td></td><td></td><td></td><td></td></tr>\n";
            }
        }
        out += "</tbody>\n</table>\n</main>\n</body>\n</html>\n";
        return file.Commit();
    } catch (const Error& e) {
        return Failure::Failed(e.what());
    }
}

Result<ExportCounts> ExportChats(ChatSource& source, const ExportOptions& options, StageReporter& reporter)
{
    // An empty factory opens no further sources, so a single worker writes the conversations on
    // the caller's own thread.
    return ExportChats(source, {}, options, reporter);
}

Result<ExportPlace> PlaceOf(const ExportOptions& options)
{
    ExportPlace place{options.folder, options.root};
    // "/out//" becomes "/out", while a path of one character is left alone, so the root folder "/"
    // does not turn into an empty name.
    while (place.folder.size() > 1 && platform::IsPathSeparator(place.folder.back()))
        place.folder.pop_back();
    // Without a tree above it, the export folder is its own.
    if (place.tree.empty()) {
        // The folder is created here only when it has to serve as its own tree. When a tree is
        // given, nothing is created at this point.
        if (!platform::ForceDirectories(place.folder))
            return Failure::Failed(Text(options.language, Msg::FolderCreate,
                                        {place.folder,
                                         SystemReason(options.language, platform::LastSystemError())}));
        place.tree = place.folder;
    }
    return place;
}

Result<ExportCounts> ExportChats(ChatSource& source, const SourceFactory& more, const ExportOptions& options,
                                 StageReporter& reporter)
{
    Result<ExportPlace> place = PlaceOf(options);
    if (!place)
        return place.failure();
    const std::string& root = place->folder;
    const std::string& tree = place->tree;
    Result<std::vector<Conversation>> listed = source.Conversations();
    if (!listed)
        return listed.failure();
    const std::vector<Conversation>& list = *listed;
    // Chosen before any worker starts, so the names do not depend on which thread takes which
    // conversation. `list`, `names` and `labels` are only read from here on, which is why the
    // threads may share them without a lock.
    const std::vector<std::string> names = FileNames(list);
    const Labels labels(options.language, options.zone ? *options.zone : TimeZone::Machine());
    const std::string step = Text(options.language, Msg::StepExportChats);

    // Workers take conversations one at a time; each has a source of its own.
    // Past eight, the CSV of all conversations, written beside them on one
    // thread, is what they wait for.
    constexpr unsigned kMostWorkers = 8;
    std::vector<std::unique_ptr<ChatSource>> extra;
    // A number given in the options is taken as it is, beyond eight as well; 0 means to choose.
    // hardware_concurrency may answer 0 when it does not know, which counts as one.
    unsigned threads = options.threads
                           ? options.threads
                           : std::min(kMostWorkers, std::max(1u, std::thread::hardware_concurrency()));
    // More threads than conversations would have nothing to do. With 3 conversations on 16 cores,
    // the choice is min(8, 16) = 8 and then 3, so two further sources are opened beside the
    // caller's. An empty list still leaves one worker.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(list.size(), 1)));
    for (unsigned i = 1; i < threads && more; ++i) {
        Result<std::unique_ptr<ChatSource>> opened = more();
        if (!opened)
            break; // fewer workers, same result
        extra.push_back(std::move(*opened));
    }
    const bool alone = extra.empty();

    // The index's order, newest first, when the source tells each
    // conversation's newest message up front: workers then take the
    // conversations in that order, and the CSV of all of them is written
    // beside them, each conversation as soon as it and those before it are
    // done. What streamed is checked against it; when it differs, that CSV
    // is written afresh once all are done.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    bool foretold = !list.empty();
    {
        std::vector<std::int64_t> newest(list.size());
        // A single conversation without an answer ends the asking and drops the whole forecast;
        // the order then stays that of the list. An empty list counts as not foretold, and its
        // joined CSV, a header alone, is written at the end.
        for (std::size_t i = 0; i < list.size() && foretold; ++i) {
            const std::optional<std::int64_t> told = source.NewestMsIn(list[i]);
            foretold = told.has_value();
            newest[i] = told.value_or(0);
        }
        if (foretold)
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                // The same rule as the final sort of the index: newest first, equal times by id.
                // If the two differed, the CSV written alongside would fail the comparison at the
                // end and be written a second time.
                return newest[a] != newest[b] ? newest[a] > newest[b] : list[a].id < list[b].id;
            });
    }

    // Both are indexed like `list`. A row is set once, under finishedGuard, because the CSV thread
    // is waiting for it; writtenBy[i] is touched only by the worker that took conversation i and
    // is read after the workers are joined.
    std::vector<std::optional<IndexRow>> rows(list.size());
    std::vector<std::vector<WrittenFile>> writtenBy(list.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::size_t> largestBuffer{0};
    std::atomic<bool> stop{false};
    std::mutex failureGuard;
    std::optional<Failure> failure;
    // Keeps the first failure and drops later ones, which are often only its consequence. Setting
    // `stop` makes the other workers and the CSV thread give up as well.
    const auto fail = [&](Failure f) {
        std::lock_guard<std::mutex> lock(failureGuard);
        if (!failure)
            failure = std::move(f);
        stop = true;
    };
    // Alone, the worker asks the reporter itself; with helpers only the
    // caller's thread may, and passes the answer on through `stop`.
    const std::function<bool()> stopRequested = [&] {
        if (alone && !stop && reporter.StopRequested())
            stop = true;
        return stop.load();
    };

    // Rows as conversations finish, for the CSV of all conversations.
    std::mutex finishedGuard;
    std::condition_variable finishedChanged;
    std::optional<AllCsv> allCsv;
    bool allCsvWhole = false;
    const auto writeAllCsv = [&] {
        // An exception that leaves a thread's function ends the whole program, so errors are
        // caught inside it and handed over through `fail`. The worker below does the same.
        try {
            allCsv.emplace(tree, root, labels);
            for (std::size_t at = 0; at < order.size(); ++at) {
                std::unique_lock<std::mutex> lock(finishedGuard);
                // A stop is not announced: look for it now and then.
                while (!rows[order[at]] && !stop)
                    finishedChanged.wait_for(lock, std::chrono::milliseconds(50));
                if (stop)
                    return;
                // The reference is still good after the lock is released: `rows` never changes its
                // size while threads run, and a row that has been set is not touched again until
                // they are joined.
                const IndexRow& row = *rows[order[at]];
                lock.unlock();
                // An empty conversation has no row in the index: the order
                // told was not the index's.
                if (row.messages == 0)
                    return;
                allCsv->Add(row);
            }
            // Set only when every conversation has been added. Each earlier return leaves it
            // false, and the file begun here is then never committed. It is read after this thread
            // is joined, so it needs no lock.
            allCsvWhole = true;
        } catch (const Error& e) {
            fail(Failure::Failed(e.what()));
        } catch (const std::exception& e) {
            fail(Failure::Failed(Text(options.language, Msg::ChatsExportFailed, {e.what()})));
        }
    };

    const auto work = [&](ChatSource& from) {
        try {
            // Taking a number and raising the counter is one atomic step, so no two workers get
            // the same conversation. Each worker that runs out raises it once more, which the
            // waiting loop below uses to tell that all have ended.
            for (std::size_t at = next++; at < list.size() && !stopRequested(); at = next++) {
                const std::size_t i = order[at];
                ConversationWriter writer(tree, root, from, list[i], names[i], options.messagesPerPage,
                                          labels, options.searchData);
                std::uint64_t seen = 0;
                Result<Done> streamed = from.Messages(list[i], [&](const Message& m) {
                    // Asks for a stop on every 1024th message, so a very long conversation can be
                    // left midway without the cost of asking at each one.
                    if ((++seen & 1023) == 0 && stopRequested())
                        return false;
                    writer.Add(m);
                    return true;
                });
                if (!streamed) {
                    fail(streamed.failure());
                    return;
                }
                // Has to come before Finish: a conversation cut short by a stop would otherwise be
                // committed and listed as if it were whole.
                if (stop)
                    return;
                // Finish commits the conversation's CSV, and only then is the row set and
                // announced; the CSV thread opens that file the moment it finds the row.
                IndexRow row = writer.Finish(writtenBy[i]);
                {
                    std::lock_guard<std::mutex> lock(finishedGuard);
                    rows[i] = std::move(row);
                }
                finishedChanged.notify_all();
                std::size_t held = largestBuffer;
                // Raises the shared maximum without a lock. When another worker has changed it
                // meanwhile, the exchange fails and puts the new value in `held`, and the loop
                // ends as soon as that is large enough.
                while (held < writer.LargestBuffer() &&
                       !largestBuffer.compare_exchange_weak(held, writer.LargestBuffer()))
                    ;
                ++done;
                if (alone)
                    reporter.Progress(step, done, list.size());
            }
        } catch (const Error& e) {
            fail(Failure::Failed(e.what()));
        } catch (const std::exception& e) {
            fail(Failure::Failed(Text(options.language, Msg::ChatsExportFailed, {e.what()})));
        }
    };

    reporter.Progress(step, 0, list.size());
    std::thread allCsvWriter;
    if (foretold)
        allCsvWriter = std::thread(writeAllCsv);
    if (alone) {
        work(source);
    } else {
        std::vector<std::thread> helpers;
        for (auto& own : extra)
            helpers.emplace_back([&work, from = own.get()] { work(*from); });
        // The caller's source gets a thread too, so this one is free to speak to the reporter,
        // which no helper may do. The other sources are owned by `extra`, which outlives the
        // threads that hold plain pointers to them.
        helpers.emplace_back([&] { work(source); });
        // This thread reports and watches for a stop while the workers write.
        std::uint64_t shown = 0;
        while (done < list.size() && !stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (reporter.StopRequested())
                stop = true;
            if (done != shown)
                reporter.Progress(step, shown = done, list.size());
            // With 10 conversations and 3 workers, the counter reaches 13 once each worker has
            // asked in vain for another. This ends the wait even when `done` stays below the
            // total.
            if (next >= list.size() + helpers.size())
                break; // every worker has taken its last conversation
        }
        for (std::thread& helper : helpers)
            helper.join();
        if (done != shown)
            reporter.Progress(step, done, list.size());
    }
    // The workers can all finish between two looks: a stop asked meanwhile
    // still ends the export before its index (and the archive) is written.
    if (!stop && reporter.StopRequested())
        stop = true;
    if (allCsvWriter.joinable()) {
        if (done < list.size())
            stop = true; // a worker gave up: nothing more will finish
        allCsvWriter.join();
    }
    // Checked before the stop, because `fail` sets `stop` as well and a failure would otherwise be
    // reported as a stop the owner asked for. All threads have been joined by now, so no lock is
    // needed.
    if (failure)
        return *failure;
    if (stop || done < list.size())
        return Failure::Stopped();

    ExportCounts counts;
    counts.largestBuffer = largestBuffer;
    // Gathered in the order of the list, not in the order the workers finished, so the files are
    // listed alike however many threads ran.
    for (std::vector<WrittenFile>& files : writtenBy)
        counts.files.insert(counts.files.end(), std::make_move_iterator(files.begin()),
                            std::make_move_iterator(files.end()));
    std::vector<IndexRow> shown;
    for (std::optional<IndexRow>& row : rows) {
        // A conversation without messages is left out of the index and the counts, though the CSV
        // and text written for it are still among the files.
        if (row && row->messages > 0) {
            counts.messages += row->messages;
            shown.push_back(std::move(*row));
        }
    }
    std::sort(shown.begin(), shown.end(), [](const IndexRow& a, const IndexRow& b) {
        return a.lastMs != b.lastMs ? a.lastMs > b.lastMs : a.id < b.id;
    });
    try {
        // The CSV written alongside is kept only if it holds all the conversations in the order of
        // the index; file names are compared because each is unique. The sizes are compared first,
        // since std::equal reads as many entries of `order` as there are rows. Otherwise a new one
        // is written to the same path, now that every conversation is done.
        const bool inOrder =
            allCsvWhole && shown.size() == order.size() &&
            std::equal(shown.begin(), shown.end(), order.begin(),
                       [&](const IndexRow& row, std::size_t i) { return row.file == names[i]; });
        counts.files.push_back(inOrder ? allCsv->Commit() : WriteAllCsv(tree, root, shown, labels, [&] {
            return reporter.StopRequested();
        }));
        if (options.searchData)
            counts.files.push_back(WriteSearchPage(tree, root, source.GetOwner(), shown, counts.messages,
                                                   labels));
        // The rows are sorted by their last message, so the first row need not hold the earliest
        // first message; all of them are looked at. Without conversations both times are 0.
        std::int64_t firstMs = shown.empty() ? 0 : shown.front().firstMs;
        std::int64_t lastMs = shown.empty() ? 0 : shown.front().lastMs;
        for (const IndexRow& row : shown) {
            firstMs = std::min(firstMs, row.firstMs);
            lastMs = std::max(lastMs, row.lastMs);
        }
        counts.files.push_back(WriteSummary(tree, root, source.GetOwner(), shown.size(), counts.messages,
                                            firstMs, lastMs, labels.language));
        // The index has to be the last file added, because its path is taken from the end of the
        // list below. It also means that an index is written only after the files it links to.
        counts.files.push_back(WriteIndex(tree, root, source.GetOwner(), shown, counts.messages, labels));
    } catch (const Stop&) {
        return Failure::Stopped();
    } catch (const Error& e) {
        return Failure::Failed(e.what());
    } catch (const std::exception& e) {
        return Failure::Failed(Text(options.language, Msg::ChatsExportFailed, {e.what()}));
    }
    counts.conversations = shown.size();
    counts.indexPath = counts.files.back().path;
    return counts;
}

} // namespace quarnel::chats
