#include "chats/export/exporter.h"

#include "base/digest.h"
#include "base/hex.h"

#include "chats/export/media.h"
#include "chats/export/output.h"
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
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace quarnel::chats {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kAllCsv[] = "全部聊天.csv";
constexpr char kChatsFolder[] = "chats";

// The kinds' words stand in the catalogue in the kinds' own order.
static_assert(static_cast<int>(Msg::KindSystem) - static_cast<int>(Msg::KindPerson) ==
              static_cast<int>(ConversationKind::System));
static_assert(static_cast<int>(Msg::MsgKindUnknown) - static_cast<int>(Msg::MsgKindText) ==
              static_cast<int>(MessageKind::Unknown));

// The pages' words in one language, looked up once rather than per message.
struct Labels {
    explicit Labels(Language l)
        : language(l), lang(Text(l, Msg::PageLang)), csvHeader(Text(l, Msg::PageCsvHeader) + "\r\n"),
          sent(Text(l, Msg::PageSent)), received(Text(l, Msg::PageReceived)),
          systemSender(Text(l, Msg::PageSystemSender)), textForm(Text(l, Msg::PageTextForm)),
          noPicture(Text(l, Msg::PageNoPicture)), openVoice(Text(l, Msg::PageOpenVoice)),
          openVideo(Text(l, Msg::PageOpenVideo)), openFile(Text(l, Msg::PageOpenFile)),
          backToAll(Text(l, Msg::PageBackToAll)), previous(Text(l, Msg::PagePrevious)), next(Text(l, Msg::PageNext))
    {
        for (int k = 0; k < kConversationKinds; ++k)
            conversationKinds[k] = Text(l, static_cast<Msg>(static_cast<int>(Msg::KindPerson) + k));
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
        return Text(language, Msg::PageSeconds, {std::to_string((ms + 500) / 1000)});
    }

    static constexpr int kConversationKinds = static_cast<int>(ConversationKind::System) + 1;
    static constexpr int kMessageKinds = static_cast<int>(MessageKind::Unknown) + 1;
    Language language;
    std::string lang, csvHeader, sent, received, systemSender, textForm, noPicture, openVoice, openVideo, openFile,
        backToAll, previous, next;
    std::string conversationKinds[kConversationKinds];
    std::string messageKinds[kMessageKinds];
    std::string bracketed[kMessageKinds];
};

const Labels& LabelsFor(Language language)
{
    static const Labels chinese(Language::Chinese);
    static const Labels english(Language::English);
    return language == Language::English ? english : chinese;
}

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
    "footer{color:#888;font-size:13px;text-align:center;margin:20px}";

// The index's search: hides the rows whose name or id do not hold the text.
// It starts from the address's #fragment, so a search can be linked to, and
// marks the page so that the box shows only where the script runs.
constexpr std::string_view kSearchScript =
    "(function(){var q=document.getElementById('q'),n=document.getElementById('n'),"
    "rows=document.querySelectorAll('#list tbody tr');"
    "function f(){var t=q.value.trim().toLowerCase(),c=0;"
    "for(var i=0;i<rows.length;i++){var hit=!t||rows[i].cells[0].textContent.toLowerCase().indexOf(t)>=0;"
    "rows[i].hidden=!hit;if(hit)c++;}n.textContent=String(c);}"
    "try{q.value=decodeURIComponent(location.hash.slice(1));}catch(e){}"
    "q.addEventListener('input',f);document.body.classList.add('js');f();})();";

std::string Sha256Source(std::string_view text)
{
    Digest sha(Digest::Kind::Sha256);
    sha.Add(text);
    const std::string digest = sha.Finish();
    unsigned char encoded[4 * ((32 + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(digest.data()),
                                  static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

// Nothing from outside: no connections, frames, forms or plugins; styles and
// the one script only by their hashes; pictures and sound only from the disk
// the pages lie on (the backup's own files, the export's WAV files).
std::string Policy(bool withScript)
{
    static const std::string style = Sha256Source(kStyle);
    static const std::string script = Sha256Source(kSearchScript);
    std::string policy = "default-src 'none'; img-src 'self' file:; media-src 'self' file:; style-src " +
                         style + "; script-src " + (withScript ? script : std::string("'none'")) +
                         "; base-uri 'none'; form-action 'none'";
    return policy;
}

void AppendHead(std::string& out, const Labels& labels, std::string_view title, bool withScript)
{
    out += "<!DOCTYPE html>\n<html lang=\"";
    out += labels.lang;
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
    std::string out;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~' || c == '/' || c == '@';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%' + HexUpper(&c, 1);
        }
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
    return m.kind == MessageKind::System || m.kind == MessageKind::Recall;
}

// Thrown to leave a loop when the owner asks the export to stop.
struct Stop {};

struct IndexRow {
    std::string name;
    std::string id;
    ConversationKind kind;
    std::string file; // base name below chats/
    std::uint64_t messages = 0;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::string face; // the conversation's face, relative to the export folder; empty: none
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

std::string DescribeWith(const Message& m, const Labels& labels);

class ConversationWriter {
public:
    ConversationWriter(const std::string& tree, const std::string& root, ChatSource& source,
                       const Conversation& conversation, const std::string& base, std::size_t perPage,
                       const Labels& labels)
        : labels_(labels), source_(source), tree_(tree), root_(root), chats_(JoinPath(root, kChatsFolder)),
          conversation_(conversation), base_(base), perPage_(std::max<std::size_t>(perPage, 1)),
          csv_(tree, JoinPath(chats_, base + ".csv"), labels.language),
          text_(tree, JoinPath(chats_, base + ".txt"), labels.language)
    {
        csv_.Append(kBom);
        csv_.Append(labels.csvHeader);
        text_.Append(kBom);
        text_.Append(Text(labels.language, Msg::PageTextHeading,
                          {conversation.shownName, labels.Kind(conversation.kind), conversation.id}));
        text_.Append("\n\n");
    }

    void Add(const Message& m)
    {
        if (!page_ || inPage_ == perPage_)
            NextPage();
        ++inPage_;
        ++count_;
        const LocalTime t = ToLocalTime(m.timeMs);
        if (count_ == 1)
            firstMs_ = m.timeMs;
        lastMs_ = m.timeMs;
        WriteHtml(m, t);
        const std::string described = DescribeWith(m, labels_);
        CsvRow(csv_.Buffer(), m, t, described);
        csv_.FlushIfFull();
        WriteText(m, t, described);
    }

    // Closes every file; throws on a write failure. What it wrote goes into
    // `written`.
    IndexRow Finish(std::vector<WrittenFile>& written)
    {
        if (page_)
            ClosePage(false);
        written.insert(written.end(), std::make_move_iterator(pages_.begin()), std::make_move_iterator(pages_.end()));
        pages_.clear();
        written.insert(written.end(), std::make_move_iterator(media_.begin()), std::make_move_iterator(media_.end()));
        media_.clear();
        written.push_back(csv_.Commit());
        written.push_back(text_.Commit());
        // Pages an earlier export made beyond this one's last would link to
        // nothing and hold old messages.
        for (std::size_t page = std::max<std::size_t>(pageNumber_ + 1, 2);; ++page)
            if (!platform::RemoveFile(JoinPath(chats_, PageName(page))))
                break;
        return {conversation_.shownName, conversation_.id, conversation_.kind, base_, count_, firstMs_, lastMs_,
                RelativeTo(source_.FaceOf(conversation_.id), root_)};
    }

private:
    std::string PageName(std::size_t page) const
    {
        return page <= 1 ? base_ + ".html" : base_ + "_" + std::to_string(page) + ".html";
    }

    void NextPage()
    {
        if (page_)
            ClosePage(true);
        ++pageNumber_;
        inPage_ = 0;
        lastDay_ = {};
        page_ = std::make_unique<ExportFile>(tree_, JoinPath(chats_, PageName(pageNumber_)), labels_.language);
        std::string& out = page_->Buffer();
        const Language lang = labels_.language;
        const std::string number = std::to_string(pageNumber_);
        std::string title = Text(lang, Msg::PageChatTitle, {conversation_.shownName});
        if (pageNumber_ > 1)
            title += Text(lang, Msg::PageNumberInTitle, {number});
        AppendHead(out, labels_, title, false);
        out += "<body>\n<header><a href=\"../index.html\">" + labels_.backToAll + "</a><h1>";
        AppendHtml(out, conversation_.shownName);
        out += "</h1><p>";
        out += labels_.Kind(conversation_.kind);
        out += " · ";
        AppendHtml(out, conversation_.id);
        if (pageNumber_ > 1)
            out += " · " + Text(lang, Msg::PageNumber, {number});
        out += " · <a href=\"";
        out += UrlPath(base_ + ".csv");
        out += "\">CSV</a> · <a href=\"";
        out += UrlPath(base_ + ".txt");
        out += "\">" + labels_.textForm + "</a></p></header>\n<main>\n";
        if (pageNumber_ > 1)
            out += "<nav><a href=\"" + UrlPath(PageName(pageNumber_ - 1)) + "\">" + labels_.previous + "</a></nav>\n";
    }

    void ClosePage(bool more)
    {
        std::string& out = page_->Buffer();
        if (more)
            out += "<nav><a href=\"" + UrlPath(PageName(pageNumber_ + 1)) + "\">" + labels_.next + "</a></nav>\n";
        out += "</main>\n<footer>";
        out += more ? Text(labels_.language, Msg::PageOnThisPage, {std::to_string(inPage_)})
                    : Text(labels_.language, Msg::PageInAll, {std::to_string(count_)});
        out += "</footer>\n</body>\n</html>\n";
        pages_.push_back(page_->Commit());
        page_.reset();
    }

    void AppendMediaLink(std::string& out, const std::string& file, std::string_view label)
    {
        const std::string rel = RelativeTo(file, chats_);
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
            AppendHtml(out, Text(labels_.language, Msg::PageVoiceNotPlayable, {clip.why.In(labels_.language)}));
            out += "</span>";
        }
    }

    // The sender's face, looked up once a sender.
    const std::string& Face(const std::string& senderId)
    {
        auto [known, fresh] = faces_.try_emplace(senderId);
        if (fresh)
            known->second = RelativeTo(source_.FaceOf(senderId), chats_);
        return known->second;
    }

    // False when there is no file to show.
    bool AppendPicture(std::string& out, const Message& m, std::string_view alt)
    {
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
        out += alt;
        out += "\" loading=\"lazy\">";
        if (!big.empty())
            out += "</a>";
        return true;
    }

    void WriteHtml(const Message& m, const LocalTime& t)
    {
        std::string& out = page_->Buffer();
        if (t.year != lastDay_.year || t.month != lastDay_.month || t.day != lastDay_.day) {
            out += "<h2 class=\"d\">";
            AppendDate(out, t);
            out += "</h2>\n";
            lastDay_ = t;
        }
        const bool notice = IsNotice(m);
        out += notice ? "<div class=\"m s\"" : m.sent ? "<div class=\"m o\"" : "<div class=\"m i\"";
        out += " id=\"m";
        AppendHtml(out, m.id);
        out += "\"><div class=\"h\">";
        if (!notice) {
            AppendFace(out, Face(m.senderId));
            out += "<span class=\"n\">";
            AppendHtml(out, m.senderName.empty() ? m.senderId : m.senderName);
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

    void CsvRow(std::string& out, const Message& m, const LocalTime& t, const std::string& described)
    {
        AppendDateTime(out, t); // digits first: never a formula, never quoted
        out += ',';
        AppendCsvCell(out, conversation_.shownName);
        out += ',';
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
        if (!m.mediaPath.empty())
            AppendCsvCell(out, RelativeTo(m.mediaPath, chats_));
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

    const Labels& labels_;
    ChatSource& source_;
    const std::string& tree_;
    std::string root_;
    std::string chats_;
    const Conversation& conversation_;
    std::string base_;
    std::size_t perPage_;
    ExportFile csv_;
    ExportFile text_;
    std::unique_ptr<ExportFile> page_;
    std::vector<WrittenFile> pages_;
    std::vector<WrittenFile> media_;
    std::map<std::string, VoiceClip> voices_; // by the backup's file: each decoded once
    std::unordered_map<std::string, std::string> faces_; // by sender id
    std::size_t pageNumber_ = 0;
    std::size_t inPage_ = 0;
    std::uint64_t count_ = 0;
    std::int64_t firstMs_ = 0;
    std::int64_t lastMs_ = 0;
    LocalTime lastDay_{};
};

// `rows` come newest first.
WrittenFile WriteIndex(const std::string& tree, const std::string& root, const Owner& owner,
                       const std::vector<IndexRow>& rows, std::uint64_t total, const Labels& labels)
{
    const Language lang = labels.language;
    const std::string count = std::to_string(rows.size());
    ExportFile file(tree, JoinPath(root, "index.html"), lang);
    std::string& out = file.Buffer();
    AppendHead(out, labels, Text(lang, Msg::PageIndexTitle, {owner.shownName}), true);
    out += "<body>\n<header><h1>";
    AppendHtml(out, Text(lang, Msg::PageIndexHeading, {owner.shownName}));
    out += "</h1><p>";
    AppendHtml(out, owner.id);
    out += " · " + Text(lang, Msg::PageConversations, {count}) + " · " +
           Text(lang, Msg::PageMessages, {std::to_string(total)}) + " · <a href=\"" + UrlPath(kAllCsv) + "\">" +
           Text(lang, Msg::PageAllCsv) + "</a></p></header>\n<main>\n<input id=\"q\" type=\"search\" placeholder=\"" +
           Html(Text(lang, Msg::PageSearchPlaceholder)) + "\" autocomplete=\"off\" aria-label=\"" +
           Html(Text(lang, Msg::PageSearchLabel)) + "\">\n<p class=\"x\">" +
           Text(lang, Msg::PageShowing, {"<span id=\"n\">" + count + "</span>"}) +
           "</p>\n<table id=\"list\">\n<thead><tr>";
    for (Msg column : {Msg::PageColumnName, Msg::PageColumnKind, Msg::PageColumnMessages, Msg::PageColumnFirst,
                       Msg::PageColumnLast, Msg::PageColumnFiles})
        out += "<th>" + Text(lang, column) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const IndexRow& row : rows) {
        const std::string page = UrlPath(std::string(kChatsFolder) + "/" + row.file);
        out += "<tr><td>";
        AppendFace(out, row.face);
        out += "<a href=\"" + page + ".html\">";
        AppendHtml(out, row.name);
        out += "</a><span class=\"id\">";
        AppendHtml(out, row.id);
        out += "</span></td><td>";
        out += labels.Kind(row.kind);
        out += "</td><td class=\"c\">" + std::to_string(row.messages) + "</td><td>";
        AppendDate(out, ToLocalTime(row.firstMs));
        out += "</td><td>";
        AppendDate(out, ToLocalTime(row.lastMs));
        out += "</td><td><a href=\"" + page + ".csv\">CSV</a><a href=\"" + page + ".txt\">" + labels.textForm +
               "</a></td></tr>\n";
        file.FlushIfFull();
    }
    out += "</tbody>\n</table>\n</main>\n<script>";
    out += kSearchScript;
    out += "</script>\n</body>\n</html>\n";
    return file.Commit();
}

std::string DescribeWith(const Message& m, const Labels& labels)
{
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
    case MessageKind::Recall: return m.text;
    case MessageKind::Image:
    case MessageKind::Sticker: return labels.Bracketed(m.kind);
    case MessageKind::Voice:
    case MessageKind::Video: return with(m.durationMs ? labels.Seconds(m.durationMs) : "");
    case MessageKind::Link:
        return with(m.text.empty() || m.title.empty() ? m.title + m.text : m.title + " - " + m.text);
    case MessageKind::File: return with(m.sizeBytes ? m.title + " (" + SizeText(m.sizeBytes) + ")" : m.title);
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
    case MessageKind::Transfer: return with(m.title);
    case MessageKind::Call: return with(m.text);
    case MessageKind::ContactCard: return with(m.url.empty() ? m.title : m.title + " (" + m.url + ")");
    case MessageKind::Unknown: {
        std::string head = "[" + Text(labels.language, Msg::PageUnknownType, {std::to_string(m.rawType)}) + "]";
        if (!m.text.empty())
            head += " " + m.text;
        return head;
    }
    }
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

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// One file name a conversation, from its id, apart from every other even on
// disks that ignore case.
std::vector<std::string> FileNames(const std::vector<Conversation>& list)
{
    std::vector<std::string> names;
    std::set<std::string> used;
    for (const Conversation& conversation : list) {
        const std::string base = SafeFileName(conversation.id);
        std::string name = base;
        for (int n = 2; !used.insert(Lower(name)).second; ++n)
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

    void Add(std::string_view bytes)
    {
        for (char c : bytes) {
            record_ += c;
            if (c == '"')
                quoted_ = !quoted_;
            else if (c == ',' && !quoted_)
                lastCell_ = record_.size();
            else if (c == '\n' && !quoted_)
                EndRecord();
        }
    }
    // A last record without its line break.
    void Finish()
    {
        if (!record_.empty())
            EndRecord();
    }

private:
    void EndRecord()
    {
        const std::size_t quote = record_.compare(lastCell_, 1, "\"") == 0 ? 1 : 0;
        if (record_.compare(lastCell_ + quote, 3, "../") == 0)
            record_.erase(lastCell_ + quote, 3);
        to_.Append(record_);
        record_.clear();
        lastCell_ = 0;
        quoted_ = false;
    }

    ExportFile& to_;
    std::string record_;
    std::size_t lastCell_ = 0;
    bool quoted_ = false;
};

// The CSV of all conversations: each conversation's CSV after its header, in
// the index's order.
WrittenFile WriteAllCsv(const std::string& tree, const std::string& root, const std::vector<IndexRow>& rows,
                        const Labels& labels, const std::function<bool()>& stop)
{
    ExportFile all(tree, JoinPath(root, kAllCsv), labels.language);
    all.Append(kBom);
    all.Append(labels.csvHeader);
    const std::size_t skip = std::strlen(kBom) + labels.csvHeader.size();
    std::vector<char> chunk(1 << 20);
    for (const IndexRow& row : rows) {
        if (stop())
            throw Stop();
        const std::string path = JoinPath(JoinPath(root, kChatsFolder), row.file + ".csv");
        int error = 0;
        const platform::UniqueFd in(platform::OpenForReading(path, &error));
        if (!in.Valid())
            throw Error(Text(labels.language, Msg::FileRead, {path, SystemReason(error)}));
        CsvRecordsOneFolderUp records(all);
        for (std::uint64_t at = skip;;) {
            const long long n = platform::ReadAt(in.Get(), chunk.data(), chunk.size(), at, &error);
            if (n < 0)
                throw Error(Text(labels.language, Msg::FileRead, {path, SystemReason(error)}));
            if (n == 0)
                break;
            records.Add(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
            at += static_cast<std::uint64_t>(n);
        }
        records.Finish();
    }
    return all.Commit();
}

} // namespace

Result<WrittenFile> WriteOverview(const std::string& root, const std::string& folder,
                                  const std::vector<ExportedAccount>& accounts, Language language)
{
    const Labels& labels = LabelsFor(language);
    const std::string title = Text(language, Msg::PageTopHeading);
    try {
        ExportFile file(root, JoinPath(folder, "index.html"), language);
        std::string& out = file.Buffer();
        AppendHead(out, labels, Text(language, Msg::PageTopTitle), false);
        out += "<body>\n<header><h1>";
        AppendHtml(out, title);
        out += "</h1></header>\n<main>\n<table id=\"list\">\n<tbody>\n";
        for (const ExportedAccount& a : accounts) {
            out += "<tr><td><a href=\"";
            AppendHtml(out, UrlPath(RelativeTo(a.index, folder)));
            out += "\">";
            AppendHtml(out, Text(language, Msg::PageTopAccount, {a.app, a.account}));
            out += "</a></td></tr>\n";
        }
        out += "</tbody>\n</table>\n</main>\n</body>\n</html>\n";
        return file.Commit();
    } catch (const Error& e) {
        return Failure::Failed(e.what());
    }
}

Result<ExportCounts> ExportChats(ChatSource& source, const ExportOptions& options, StageReporter& reporter)
{
    return ExportChats(source, {}, options, reporter);
}

Result<ExportCounts> ExportChats(ChatSource& source, const SourceFactory& more, const ExportOptions& options,
                                 StageReporter& reporter)
{
    std::string root = options.folder;
    while (root.size() > 1 && platform::IsPathSeparator(root.back()))
        root.pop_back();
    // Without a tree above it, the export folder is its own.
    std::string tree = options.root;
    if (tree.empty()) {
        if (!platform::ForceDirectories(root))
            return Failure::Failed(Text(options.language, Msg::FolderCreate, {root, SystemReason(platform::LastSystemError())}));
        tree = root;
    }
    Result<std::vector<Conversation>> listed = source.Conversations();
    if (!listed)
        return listed.failure();
    const std::vector<Conversation>& list = *listed;
    const std::vector<std::string> names = FileNames(list);
    const Labels& labels = LabelsFor(options.language);
    const std::string step = Text(options.language, Msg::StepExportChats);

    // Workers take conversations one at a time; each has a source of its own.
    std::vector<std::unique_ptr<ChatSource>> extra;
    unsigned threads = options.threads ? options.threads : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(list.size(), 1)));
    for (unsigned i = 1; i < threads && more; ++i) {
        Result<std::unique_ptr<ChatSource>> opened = more();
        if (!opened)
            break; // fewer workers, same result
        extra.push_back(std::move(*opened));
    }
    const bool alone = extra.empty();

    std::vector<std::optional<IndexRow>> rows(list.size());
    std::vector<std::vector<WrittenFile>> writtenBy(list.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex failureGuard;
    std::optional<Failure> failure;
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

    const auto work = [&](ChatSource& from) {
        try {
            for (std::size_t i = next++; i < list.size() && !stopRequested(); i = next++) {
                ConversationWriter writer(tree, root, from, list[i], names[i], options.messagesPerPage, labels);
                std::uint64_t seen = 0;
                Result<Done> streamed = from.Messages(list[i], [&](const Message& m) {
                    if ((++seen & 1023) == 0 && stopRequested())
                        return false;
                    writer.Add(m);
                    return true;
                });
                if (!streamed) {
                    fail(streamed.failure());
                    return;
                }
                if (stop)
                    return;
                rows[i] = writer.Finish(writtenBy[i]);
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
    if (alone) {
        work(source);
    } else {
        std::vector<std::thread> helpers;
        for (auto& own : extra)
            helpers.emplace_back([&work, from = own.get()] { work(*from); });
        helpers.emplace_back([&] { work(source); });
        // This thread reports and watches for a stop while the workers write.
        std::uint64_t shown = 0;
        while (done < list.size() && !stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (reporter.StopRequested())
                stop = true;
            if (done != shown)
                reporter.Progress(step, shown = done, list.size());
            if (next >= list.size() + helpers.size())
                break; // every worker has taken its last conversation
        }
        for (std::thread& helper : helpers)
            helper.join();
        if (done != shown)
            reporter.Progress(step, done, list.size());
    }
    if (failure)
        return *failure;
    if (stop || done < list.size())
        return Failure::Stopped();

    ExportCounts counts;
    for (std::vector<WrittenFile>& files : writtenBy)
        counts.files.insert(counts.files.end(), std::make_move_iterator(files.begin()),
                            std::make_move_iterator(files.end()));
    std::vector<IndexRow> shown;
    for (std::optional<IndexRow>& row : rows) {
        if (row && row->messages > 0) {
            counts.messages += row->messages;
            shown.push_back(std::move(*row));
        }
    }
    std::sort(shown.begin(), shown.end(), [](const IndexRow& a, const IndexRow& b) {
        return a.lastMs != b.lastMs ? a.lastMs > b.lastMs : a.id < b.id;
    });
    try {
        counts.files.push_back(WriteAllCsv(tree, root, shown, labels, [&] { return reporter.StopRequested(); }));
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
