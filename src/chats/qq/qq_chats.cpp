#include "chats/qq/qq_chats.h"

#include "base/names.h"
#include "output/output_file.h"
#include "chats/paths.h"
#include "chats/qq/nt_reader.h"
#include "chats/qq/old_reader.h"
#include "chats/qq/xor_key.h"
#include "chats/sqlcipher/decrypt.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "report/messages.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace quarnel::chats::qq {
namespace {

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the extraction wrote, wherever in the tree it put it.
struct Found {
    std::map<std::string, std::string> mainDbs; // uin -> <uin>.db
    std::map<std::string, std::string> slowDbs; // uin -> slowtable_<uin>.db
    std::vector<std::string> kcFiles;
    std::vector<std::string> imeiFiles;
    std::map<std::string, std::string> uids; // uid -> uin, from files/uid/<uin>###<uid>
    std::vector<std::string> ntDbs;          // nt_msg.db, in nt_qq_<hash>/ when kept
    std::vector<std::string> others;         // every other file: media a message may name
};

Result<Found> Scan(const std::string& qqFolder, StageReporter& reporter, Language lang)
{
    Found found;
    if (!platform::DirectoryExists(qqFolder))
        return Failure::Unreadable(Text(lang, Msg::QqNotAFolder, {qqFolder}));
    std::vector<platform::FolderEntry> top;
    if (int error = 0; !platform::ListFolder(qqFolder, top, &error))
        return Failure::Unreadable(Text(lang, Msg::FileRead, {qqFolder, SystemReason(lang, error)}));
    if (reporter.StopRequested())
        return Failure::Stopped();
    // Our own export is not input.
    for (const std::string& path : FilesBelow(qqFolder, names::kChatsFolder)) {
        const std::string name = NameOf(path);
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) {
            const std::string stem = name.substr(0, name.size() - 3);
            if (AllDigits(stem))
                found.mainDbs.emplace(stem, path);
            else if (stem.rfind("slowtable_", 0) == 0 && AllDigits(stem.substr(10)))
                found.slowDbs.emplace(stem.substr(10), path);
            else if (name == "nt_msg.db")
                found.ntDbs.push_back(path);
        } else if (name == "kc") {
            found.kcFiles.push_back(path);
        } else if (name == "imei") {
            found.imeiFiles.push_back(path);
        } else if (const auto sep = name.find("###");
                   sep != std::string::npos && AllDigits(name.substr(0, sep)) && sep + 3 < name.size()) {
            found.uids.emplace(name.substr(sep + 3), name.substr(0, sep));
        } else {
            found.others.push_back(path);
        }
    }
    std::sort(found.kcFiles.begin(), found.kcFiles.end());
    std::sort(found.imeiFiles.begin(), found.imeiFiles.end());
    std::sort(found.ntDbs.begin(), found.ntDbs.end());
    return found;
}

struct KeyChoice {
    XorKey key;
    std::string source;
    bool recovered = false;
    bool fromPaths = false; // recovered with the help of the paths' known starts
};

// Tries each key the backup or the user gives, then the recovery from the
// owner's uin; the first under which every obfuscated uin reads as digits
// wins. `tried` lists what was tried, in words.
std::optional<KeyChoice> ChooseKey(const OldAccountFiles& files, const Found& found,
                                   const QqChatsOptions& options, const KeyEvidence& evidence,
                                   std::vector<std::string>& tried)
{
    const Language lang = options.language;
    std::vector<std::pair<XorKey, std::string>> candidates;
    for (const auto& key : options.AllKeys())
        candidates.emplace_back(XorKey(key), "--key");
    for (const auto& path : found.kcFiles)
        if (auto k = ReadKeyFile(path))
            candidates.emplace_back(*k, "files/kc");
    for (const auto& imei : options.AllImeis())
        candidates.emplace_back(XorKey(imei), "--imei");
    for (const auto& path : found.imeiFiles)
        if (auto k = ReadKeyFile(path))
            candidates.emplace_back(*k, "files/imei");
    const bool anyObfuscated = std::any_of(evidence.digits.begin(), evidence.digits.end(),
                                           [](const std::string& d) { return !AllDigits(d); });
    for (auto& [key, source] : candidates) {
        tried.push_back(source);
        if (anyObfuscated ? CheckKey(evidence, key).Fits() : TextsFit(evidence, key))
            return KeyChoice{std::move(key), source, false};
    }
    tried.push_back(Text(lang, Msg::QqTriedRecovery, {files.uin}));
    if (auto recovered = RecoverKey(evidence)) {
        if (CheckKey(evidence, recovered->key).Fits())
            return KeyChoice{std::move(recovered->key), tried.back(), true, recovered->fromPaths};
    }
    return std::nullopt;
}

std::string Join(const std::vector<std::string>& parts, Language lang)
{
    const char* comma = lang == Language::English ? ", " : "、";
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : comma) + p;
    return out;
}

// Hands an opened source to the exporter and notes what came of it.
// `open` makes a source; it is called again for each further thread.
template <class Open>
void Export(QqAccountResult& a, const Open& open, StageReporter& reporter, const ExportFunction& exporter,
            bool& stopped, Language lang)
{
    const std::string who = std::string(a.nt ? "QQ NT " : "QQ ") + a.uin;
    auto source = open();
    if (!source) {
        a.failure = source.failure().message.In(lang);
        reporter.Log(Text(lang, Msg::QqFailed, {who, a.failure}));
        return;
    }
    const SourceFactory more = [&open]() -> Result<std::unique_ptr<ChatSource>> {
        auto another = open();
        if (!another)
            return another.failure();
        return std::unique_ptr<ChatSource>(std::move(*another));
    };
    auto counts = exporter(**source, more, a.exportFolder, reporter);
    if (!counts) {
        stopped = counts.failure().kind == Failure::Kind::Stopped;
        a.failure = counts.failure().message.In(lang);
        if (!stopped)
            reporter.Log(Text(lang, Msg::QqExportFailed, {who, a.failure}));
        return;
    }
    a.exported = true;
    a.conversations = counts->conversations;
    a.messages = counts->messages;
    a.indexPage = counts->indexPage;
    a.files.insert(a.files.end(), counts->files.begin(), counts->files.end());
    reporter.Log(Text(lang, Msg::QqExported,
                      {who, std::to_string(a.conversations), std::to_string(a.messages), a.exportFolder}));
}

QqAccountResult RunOld(const std::string& qqFolder, const OldAccountFiles& files, const Found& found,
                       const QqChatsOptions& options, StageReporter& reporter, const ExportFunction& exporter,
                       bool& stopped)
{
    const Language lang = options.language;
    QqAccountResult a;
    a.uin = files.uin;
    const std::vector<std::string> databases = files.slowDb.empty()
                                                   ? std::vector<std::string>{files.mainDb}
                                                   : std::vector<std::string>{files.mainDb, files.slowDb};
    reporter.Log(Text(lang, Msg::QqAccount, {files.uin, Join(databases, lang)}));
    auto evidence = GatherKeyEvidence(files);
    if (!evidence) {
        a.failure = evidence.failure().message.In(lang);
        reporter.Log(Text(lang, Msg::QqUnreadable, {"QQ " + a.uin, a.failure}));
        return a;
    }
    if (evidence->tableHashes.empty()) {
        a.failure = "no message tables";
        reporter.Log(Text(lang, Msg::QqNoTables, {"QQ " + a.uin}));
        return a;
    }
    auto choice = ChooseKey(files, found, options, *evidence, a.tried);
    if (!choice) {
        a.failure = "no key";
        reporter.Log(Text(lang, Msg::QqNoKey, {"QQ " + a.uin, Join(a.tried, lang)}));
        return a;
    }
    a.keySource = choice->source;
    // A recovered key is said as how it was found, the others as where.
    const Msg recovered = choice->fromPaths ? Msg::QqKeyRecoveredWithPaths : Msg::QqKeyRecovered;
    reporter.Log((choice->recovered ? Text(lang, recovered, {"QQ " + a.uin, a.uin})
                                    : Text(lang, Msg::QqKeyFrom, {"QQ " + a.uin, a.keySource})) +
                 (options.showKey ? Text(lang, Msg::QqKeyShown, {choice->key.Text()}) : std::string()));
    a.exportFolder = QqExportFolder(qqFolder, files.uin, false);
    const XorKey& key = choice->key;
    const auto media = std::make_shared<const MediaFiles>(found.others);
    Export(
        a, [&] { return OldQqSource::Open(files, key, lang, media); }, reporter, exporter, stopped, lang);
    if (const std::size_t missing = media->VoicesMissing(), had = media->VoicesFound(); had + missing > 0)
        reporter.Log(Text(lang, Msg::QqVoiceFiles,
                          {"QQ " + a.uin, std::to_string(had), std::to_string(missing)}));
    return a;
}

std::string ReadHeader(const std::string& path)
{
    std::string header(kNtHeaderSize, '\0');
    int error = 0;
    const platform::UniqueFd in(platform::OpenForReading(path, &error));
    std::size_t got = 0;
    while (in.Valid() && got < header.size()) {
        const long long n = platform::ReadAt(in.Get(), header.data() + got, header.size() - got, got, &error);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    header.resize(got);
    return header;
}

// The order to try the HMACs in: the header's, when it names one, first.
std::vector<HmacHash> HmacOrder(const NtHeader& header)
{
    std::vector<HmacHash> hmacs = {HmacHash::Sha1, HmacHash::Sha256};
    if (header.hmacName == "SHA256")
        std::swap(hmacs[0], hmacs[1]);
    return hmacs;
}

// Decrypts the NT database `path` into the file `target()` names when
// `passphrase` opens it, trying the HMACs in the header's order; `target`
// runs only once the quick check has passed, before anything is written.
// Empty when it does not open (`why` says why, `stopped` when the owner asked).
// The copy is written below `root`, never through a link; `written` gets it.
std::string DecryptNt(const std::string& path, const NtHeader& header, const std::string& passphrase,
                      const std::string& root, const std::function<std::string()>& target,
                      StageReporter& reporter, bool& stopped, std::string& why,
                      std::vector<WrittenFile>& written, Language lang)
{
    for (HmacHash hmac : HmacOrder(header)) {
        auto checker = LoadKeyChecker(path, CipherSettings::QqNt(hmac), lang);
        if (!checker) {
            why = checker.failure().message.In(lang);
            return {};
        }
        if (!checker->Matches(passphrase)) {
            why = Text(lang, Msg::QqNtWrongPassphrase);
            return {}; // the quick check does not depend on the HMAC
        }
        auto copy =
            DecryptDatabase(path, root, target(), passphrase, CipherSettings::QqNt(hmac), reporter, lang);
        if (copy) {
            written.push_back(copy->file);
            return copy->path;
        }
        if (copy.failure().kind == Failure::Kind::Stopped) {
            stopped = true;
            return {};
        }
        why = copy.failure().message.In(lang);
    }
    return {};
}

// The plain copies of the databases beside nt_msg.db that hold shown names.
// Each has a header of its own, so a passphrase of its own from the same
// uid; `uids` are tried in order, the quick check telling which fits. One
// that cannot be decrypted is said in a line and costs only its names.
NtNameFiles DecryptNameFiles(const std::string& qqFolder, const std::string& ntDb,
                             const std::vector<std::string>& uids, QqAccountResult& a,
                             StageReporter& reporter, bool& stopped, Language lang)
{
    NtNameFiles files;
    const std::string folder = ParentOf(ntDb);
    for (auto [name, target] :
         {std::pair{kNtProfileDb, &files.profiles}, std::pair{kNtGroupDb, &files.groups}}) {
        const std::string path = JoinPath(folder, name);
        if (platform::KindOf(path) != platform::FileKind::Regular)
            continue;
        const auto header = ParseNtHeader(ReadHeader(path));
        std::string why = header ? Text(lang, Msg::QqNtWrongPassphrase)
                                 : Text(lang, Msg::QqNtBadHeader, {path});
        const std::string plain =
            JoinPath(a.exportFolder, std::string(name.substr(0, name.size() - 3)) + ".decrypted.db");
        for (std::size_t u = 0; header && u < uids.size() && target->empty(); ++u) {
            *target = DecryptNt(
                path, *header, NtPassphrase(uids[u], header->rand), qqFolder, [&] { return plain; }, reporter,
                stopped, why, a.files, lang);
            if (stopped)
                return files;
        }
        if (target->empty())
            reporter.Log(Text(lang, Msg::QqNtNamesUnread, {"QQ NT " + a.uin, path, why}));
    }
    return files;
}

QqAccountResult RunNt(const std::string& qqFolder, const std::string& ntDb, const Found& found,
                      const QqChatsOptions& options, StageReporter& reporter, const ExportFunction& exporter,
                      bool& stopped)
{
    const Language lang = options.language;
    QqAccountResult a;
    a.nt = true;
    const std::string folder = NameOf(ParentOf(ntDb));
    reporter.Log(Text(lang, Msg::QqNtDatabase, {ntDb}));
    const auto header = ParseNtHeader(ReadHeader(ntDb));
    if (!header) {
        a.uin = folder;
        a.failure = "bad header";
        reporter.Log(Text(lang, Msg::QqNtBadHeader, {ntDb}));
        return a;
    }
    // The uid whose folder name this is; when the folder's name was not
    // kept, every uid of the backup is tried (the quick check tells).
    struct Candidate {
        std::string passphrase, from, uin, uid;
    };
    std::vector<Candidate> passphrases;
    a.uin = folder; // until a uid tells
    for (const auto& [uid, uin] : found.uids)
        if (NtFolderName(uid) == folder) {
            passphrases.push_back({NtPassphrase(uid, header->rand), Text(lang, Msg::QqTriedUid), uin, uid});
            a.uin = uin;
        }
    if (passphrases.empty())
        for (const auto& [uid, uin] : found.uids)
            passphrases.push_back({NtPassphrase(uid, header->rand), Text(lang, Msg::QqTriedUid), uin, uid});
    if (!passphrases.empty())
        a.tried.push_back(Text(lang, Msg::QqTriedUid));
    const auto userKeys = options.AllKeys();
    for (const auto& key : userKeys)
        passphrases.push_back({key, "--key", a.uin, ""});
    if (!userKeys.empty())
        a.tried.push_back("--key");
    if (passphrases.empty()) {
        a.failure = "no uid";
        reporter.Log(Text(lang, Msg::QqNtNoUid, {ntDb}));
        return a;
    }
    std::string lastError, shown, openedBy;
    for (const auto& [passphrase, from, uin, uid] : passphrases) {
        const auto target = [&, &uin = uin] {
            a.uin = uin;
            a.exportFolder = QqExportFolder(qqFolder, a.uin, found.mainDbs.count(a.uin) > 0);
            return JoinPath(a.exportFolder, "nt_msg.decrypted.db");
        };
        a.decryptedCopy = DecryptNt(ntDb, *header, passphrase, qqFolder, target, reporter, stopped, lastError,
                                    a.files, lang);
        if (stopped)
            return a;
        if (!a.decryptedCopy.empty()) {
            a.keySource = from;
            openedBy = uid;
            if (options.showKey)
                shown = Text(lang, Msg::QqNtPassphraseShown, {passphrase});
            break;
        }
    }
    if (a.decryptedCopy.empty()) {
        if (!a.exportFolder.empty()) {
            platform::RemoveEmptyFolder(a.exportFolder); // only when left empty
            a.exportFolder.clear();
        }
        a.failure = lastError;
        reporter.Log(Text(lang, Msg::QqNtCannotDecrypt, {"QQ NT " + a.uin, Join(a.tried, lang), lastError}));
        return a;
    }
    reporter.Log(Text(lang, Msg::QqNtDecrypted, {"QQ NT " + a.uin, a.keySource, shown, a.decryptedCopy}));
    // The names' files: the uid that opened nt_msg.db first, then the others.
    std::vector<std::string> uids;
    if (!openedBy.empty())
        uids.push_back(openedBy);
    for (const auto& [uid, uin] : found.uids)
        if (uid != openedBy)
            uids.push_back(uid);
    const NtNameFiles names = DecryptNameFiles(qqFolder, ntDb, uids, a, reporter, stopped, lang);
    if (stopped)
        return a;
    Export(
        a, [&] { return NtQqSource::Open(a.decryptedCopy, a.uin, names, lang); }, reporter, exporter, stopped,
        lang);
    return a;
}

} // namespace

namespace {

std::vector<std::string> OneThenMany(const std::string& one, const std::vector<std::string>& many)
{
    std::vector<std::string> all;
    if (!one.empty())
        all.push_back(one);
    for (const auto& m : many)
        if (!m.empty() && std::find(all.begin(), all.end(), m) == all.end())
            all.push_back(m);
    return all;
}

} // namespace

ExportFunction StandardExporter(Language language, const std::string& root)
{
    QqChatsOptions options;
    options.language = language;
    return StandardExporter(options, root);
}

ExportFunction StandardExporter(const QqChatsOptions& given, const std::string& root)
{
    return [language = given.language, zone = given.zone, archive = given.archive,
            root](ChatSource& source, const SourceFactory&, const std::string& folder,
                  StageReporter& reporter) -> Result<ExportCounts> {
        ExportOptions options;
        options.root = root;
        options.folder = folder;
        options.threads = 2;
        options.language = language;
        options.zone = zone;
        // The pages come from the archive, which several threads read.
        auto counts = ExportThroughArchive(source, options, archive, reporter);
        if (!counts)
            return counts.failure();
        return ExportCounts{counts->conversations, counts->messages, counts->indexPath,
                            std::move(counts->files)};
    };
}

std::vector<std::string> QqChatsOptions::AllKeys() const
{
    return OneThenMany(key, keys);
}
std::vector<std::string> QqChatsOptions::AllImeis() const
{
    return OneThenMany(imei, imeis);
}

std::string QqExportFolder(const std::string& qqFolder, const std::string& uin, bool ntBesideOld)
{
    return JoinPath(JoinPath(qqFolder, names::kChatsFolder), uin + (ntBesideOld ? "-NT" : ""));
}

Result<QqChatsResult> RecoverQqChats(const std::string& qqFolder, const QqChatsOptions& options,
                                     StageReporter& reporter, const ExportFunction& given)
{
    const Language lang = options.language;
    const ExportFunction exporter = given ? given : StandardExporter(options, qqFolder);
    auto found = Scan(qqFolder, reporter, lang);
    if (!found)
        return found.failure();
    QqChatsResult result;
    if (found->mainDbs.empty() && found->ntDbs.empty()) {
        reporter.Log(Text(lang, Msg::QqNoDatabase, {qqFolder}));
        return result;
    }
    // A link where the exports go is refused before any work, as extraction
    // refuses one.
    const std::string exports = JoinPath(qqFolder, names::kChatsFolder);
    try {
        MakeFolderBelow(qqFolder, exports, lang);
    } catch (const Error& e) {
        result.refused = Text(lang, Msg::ItemSkipped, {exports, e.what()});
        reporter.Log(result.refused);
        return result;
    }
    const std::uint64_t total = found->mainDbs.size() + found->ntDbs.size();
    std::uint64_t done = 0;
    bool stopped = false;
    for (const auto& [uin, mainDb] : found->mainDbs) {
        reporter.Progress("QQ", done, total);
        OldAccountFiles files{uin, mainDb, {}};
        if (const auto slow = found->slowDbs.find(uin); slow != found->slowDbs.end())
            files.slowDb = slow->second;
        result.accounts.push_back(RunOld(qqFolder, files, *found, options, reporter, exporter, stopped));
        if (stopped || reporter.StopRequested())
            return Failure::Stopped();
        ++done;
    }
    for (const auto& ntDb : found->ntDbs) {
        reporter.Progress("QQ", done, total);
        result.accounts.push_back(RunNt(qqFolder, ntDb, *found, options, reporter, exporter, stopped));
        if (stopped || reporter.StopRequested())
            return Failure::Stopped();
        ++done;
    }
    reporter.Progress("QQ", done, total);
    return result;
}

} // namespace quarnel::chats::qq
