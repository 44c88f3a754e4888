#include "stream/backup_header.h"

#include "report/messages.h"
#include "stream/sniff.h"

#include <optional>

namespace quarnel::stream {
namespace {

constexpr std::string_view kMagic = "ANDROID BACKUP";
// The header's longest line is the master-key blob: 96 bytes in hex.
constexpr std::size_t kMaxLine = 1024;

Failure Fail(Problem* problem, Problem what, Failure failure)
{
    if (problem)
        *problem = what;
    return failure;
}

// One line without its LF, or CR LF (a header saved by a text editor).
class Lines {
public:
    Lines(std::string_view text, std::size_t at) : text_(text), at_(at) {}
    std::optional<std::string_view> Next()
    {
        const std::size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos || end - at_ > kMaxLine)
            return std::nullopt;
        std::string_view line = text_.substr(at_, end - at_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at_ = end + 1;
        return line;
    }
    std::size_t Position() const { return at_; }

private:
    std::string_view text_;
    std::size_t at_;
};

std::optional<std::vector<std::uint8_t>> Hex(std::string_view text)
{
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Decimal digits only, no sign, at most `maxDigits`.
std::optional<std::uint64_t> Number(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

} // namespace

Result<BackupHeader> ParseBackupHeader(std::string_view head, const std::string& fileName, Problem* problem)
{
    const std::optional<std::size_t> start = FindStreamStart(head);
    if (!start)
        return Fail(problem, Problem::NotABackup,
                    Failure::Unsupported(UserMessage(Msg::StreamNotABackup, {fileName})));
    const auto bad = [&](const UserMessage& what) {
        return Fail(problem, Problem::BadHeader,
                    Failure::Unsupported(UserMessage(Msg::StreamBadHeader, {fileName, what})));
    };

    BackupHeader h;
    h.streamStart = *start;
    Lines lines(head, *start);
    const auto magic = lines.Next();
    const auto version = lines.Next();
    const auto compressed = lines.Next();
    const auto encryption = lines.Next();
    if (!magic || *magic != kMagic || !version || !compressed || !encryption)
        return bad(UserMessage(Msg::StreamHeaderShort));
    const std::optional<std::uint64_t> v = Number(*version, 3);
    if (!v || *v < 1 || *v > 5)
        return Fail(problem, Problem::BadHeader,
                    Failure::Unsupported(UserMessage(Msg::StreamUnknownVersion,
                                                     {fileName, Printable(std::string(*version))})));
    h.version = static_cast<int>(*v);
    if (*compressed != "0" && *compressed != "1")
        return bad(UserMessage(Msg::StreamFlagInvalid, {Printable(std::string(*compressed))}));
    h.compressed = *compressed == "1";

    if (*encryption == "AES-256") {
        h.encrypted = true;
        Encryption& e = h.encryption;
        const auto userSalt = lines.Next();
        const auto checksumSalt = lines.Next();
        const auto rounds = lines.Next();
        const auto userIv = lines.Next();
        const auto blob = lines.Next();
        if (!blob)
            return bad(UserMessage(Msg::StreamKeyParams));
        const auto us = Hex(*userSalt), cs = Hex(*checksumSalt), iv = Hex(*userIv), mk = Hex(*blob);
        const std::optional<std::uint64_t> r = Number(*rounds, 10);
        if (!us || !cs || !iv || iv->size() != 16 || !mk || mk->empty() || mk->size() % 16 != 0)
            return bad(UserMessage(Msg::StreamKeyParams));
        if (!r || *r == 0 || *r > kMaxRounds)
            return bad(UserMessage(Msg::StreamRounds, {Printable(std::string(*rounds))}));
        e.userSalt = *us;
        e.checksumSalt = *cs;
        e.rounds = static_cast<std::uint32_t>(*r);
        e.userIv = *iv;
        e.masterKeyBlob = *mk;
    } else if (*encryption != "none") {
        return Fail(problem, Problem::BadHeader,
                    Failure::Unsupported(UserMessage(Msg::StreamUnknownCipher,
                                                     {fileName, Printable(std::string(*encryption))})));
    }
    h.payloadStart = lines.Position();
    return h;
}

std::optional<std::size_t> FindStreamStart(std::string_view head)
{
    const std::size_t at = head.substr(0, kStreamSearchOffsets + kMagic.size() - 1).find(kMagic);
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

Result<BackupHeader> ReadBackupHeader(const std::string& path, Problem* problem)
{
    const Result<Sniffed> sniffed = SniffBackup(path);
    if (!sniffed)
        return Fail(problem, Problem::Unreadable, sniffed.failure());
    return HeaderOf(*sniffed, path, problem);
}

Result<BackupHeader> HeaderOf(const Sniffed& sniffed, const std::string& fileName, Problem* problem)
{
    if (!sniffed.header)
        return Fail(problem, Problem::NotABackup,
                    Failure::Unsupported(UserMessage(Msg::StreamNotABackup, {fileName})));
    if (!sniffed.header->ok())
        return Fail(problem, sniffed.headerProblem, sniffed.header->failure());
    return *sniffed.header;
}

} // namespace quarnel::stream
