/*
 * Tells what kind of backup a file is from its first bytes. SniffBackup checks the path and reads
 * the head, then SniffHead looks for a stream or the vendor magic, and failing both for a tar. A
 * header that does not parse is no failure of SniffBackup: it travels inside Sniffed, and the
 * Result fails only when the file itself cannot be used.
 */
#include "stream/sniff.h"

#include "platform/files.h"
#include "platform/input_file.h"
#include "report/messages.h"

namespace quarnel::stream {
namespace {

constexpr std::string_view kVendorMagic = "MIUI BACKUP\n";
// ustar's (and GNU tar's) magic sits at offset 257 of the first header.
constexpr std::size_t kTarMagicAt = 257;
constexpr std::string_view kTarMagic = "ustar";

} // namespace

std::optional<std::uint64_t> Sniffed::StreamOffset() const
{
    if (header && header->ok())
        return (*header)->streamStart;
    return std::nullopt;
}

Sniffed SniffHead(std::string_view head, const std::string& fileName)
{
    Sniffed s;
    // Only the head's length; SniffBackup replaces it with the file's size.
    s.size = head.size();
    const std::optional<std::size_t> start = FindStreamStart(head);
    // The vendor magic alone is enough, so a file with no stream behind it reports a header
    // failure instead of Unknown.
    if (start || head.substr(0, kVendorMagic.size()) == kVendorMagic) {
        // An empty `start` is unequal to 0 and so falls to Xiaomi.
        s.form = start == std::size_t{0} ? BackupForm::AndroidBackup : BackupForm::Xiaomi;
        s.header = ParseBackupHeader(head, fileName, &s.headerProblem);
        if (s.header->ok())
            s.headerProblem = Problem::None;
        return s;
    }
    // Needs at least 262 bytes (257 + 5); the length test also keeps substr from throwing on a
    // shorter head.
    if (head.size() >= kTarMagicAt + kTarMagic.size() &&
        head.substr(kTarMagicAt, kTarMagic.size()) == kTarMagic)
        s.form = BackupForm::Tar;
    return s;
}

Result<Sniffed> SniffBackup(const std::string& path)
{
    int code = 0;
    switch (platform::KindOf(path, &code)) {
    case platform::FileKind::Missing:
        return Failure::Unreadable(UserMessage(Msg::BackupMissing, {path}));
    case platform::FileKind::Folder:
        return Failure::Unreadable(UserMessage(Msg::BackupIsFolder, {path}));
    case platform::FileKind::Special:
        // A FIFO would block in open() and a device might never end.
        return Failure::Unreadable(UserMessage(Msg::BackupIsSpecial, {path}));
    case platform::FileKind::Error:
        return Failure::Unreadable(UserMessage(Msg::BackupUnreadable, {path, UserMessage::SystemError(code)}));
    case platform::FileKind::Regular:
        break;
    }
    platform::InputFile file(path);
    if (!file.IsOpen())
        return Failure::Unreadable(UserMessage(Msg::BackupUnreadable, {path, file.Error()}));
    // Swapped for something else since the look above.
    if (!file.IsRegularFile())
        return Failure::Unreadable(UserMessage(Msg::BackupIsSpecial, {path}));
    std::string head(kSniffBytes, '\0');
    std::size_t have = 0;
    // A read may return less than asked, so it goes on from `have` until the buffer is full or the
    // file ends.
    while (have < head.size()) {
        const std::int64_t n = file.ReadAt(head.data() + have, head.size() - have, have);
        if (n < 0)
            return Failure::Unreadable(UserMessage(Msg::BackupUnreadable, {path, file.Error()}));
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    // Cuts the zero filler off a short file, so that only real bytes are judged.
    head.resize(have);
    Sniffed s = SniffHead(head, path);
    s.size = file.Size();
    return s;
}

} // namespace quarnel::stream
