#pragma once
// The QQ side of the chats stage: finds every account in a "QQ备份" folder,
// opens its databases (the older XOR-obfuscated ones with a key from the
// backup or recovered from a known plain text, the NT ones decrypted), and
// hands each to the exporter. What it did comes back per account; lines for
// the log go through the reporter as it works. A key is never logged.

#include "chats/export/archive.h"
#include "chats/export/exporter.h"
#include "chats/model/conversation.h"
#include "report/messages.h"
#include "report/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::chats::qq {

struct QqChatsOptions {
    // Keys the user gave (--key): the XOR key, or an NT database passphrase.
    std::vector<std::string> keys;
    // Device ids the user gave (--imei; a phone with two SIMs has two),
    // tried as the XOR key.
    std::vector<std::string> imeis;
    // One more of each, tried first: for a caller that holds a single one.
    std::string key;
    std::string imei;
    // Say the key in the log (only when the user asks for it).
    bool showKey = false;
    // The lines' and the pages' language.
    Language language = Language::Chinese;
    // The zone of the pages' times; none: the machine's.
    std::optional<TimeZone> zone{};
    // What the export keeps of earlier ones (merged by default).
    ArchiveOptions archive{};

    std::vector<std::string> AllKeys() const;
    std::vector<std::string> AllImeis() const;
};

// What the exporter made of one source.
struct ExportCounts {
    std::uint64_t conversations = 0;
    std::uint64_t messages = 0;
    std::string indexPage;          // empty when it wrote none
    std::vector<WrittenFile> files; // every file it wrote
};

// Writes one source's conversations into `folder` (made by the exporter).
// `more` opens further sources of the same account, for more threads.
using ExportFunction = std::function<Result<ExportCounts>(ChatSource& source, const SourceFactory& more,
                                                          const std::string& folder, StageReporter& reporter)>;

// The export's own writers (index, pages, CSV, text) into `folder` below
// `root` (never through a link below it), two conversations at a time: each
// thread's sort of a large unindexed table takes its own few MiB, and two
// keep the whole well under 64 MiB.
ExportFunction StandardExporter(Language language, const std::string& root);
// The same with the options' language and time zone.
ExportFunction StandardExporter(const QqChatsOptions& options, const std::string& root);

struct QqAccountResult {
    std::string uin;
    bool nt = false;                // the NT format
    bool exported = false;          // false: `failure` says why
    std::string keySource;          // where the key came from, in words (never the key)
    std::vector<std::string> tried; // what was tried, when no key worked
    std::uint64_t conversations = 0;
    std::uint64_t messages = 0;
    std::string exportFolder;
    std::string indexPage;          // the export's index.html, when it wrote one
    std::string decryptedCopy;      // NT: the plain copy of nt_msg.db
    std::vector<WrittenFile> files; // every file written for it, with size and SHA-256
    std::string failure;
};

struct QqChatsResult {
    std::vector<QqAccountResult> accounts;
    // The line that refused the exports, when a link stands at "聊天记录".
    std::string refused;
};

// The export folder of an account: <qqFolder>/聊天记录/<uin>, with "-NT" for
// an NT database when the same uin also has the older one.
std::string QqExportFolder(const std::string& qqFolder, const std::string& uin, bool ntBesideOld);

// Runs over `qqFolder` (the "QQ备份" folder an extraction wrote). An account
// whose key is not found is reported in its entry and the others go on; the
// call fails only when the folder cannot be read or the owner asks to stop.
// Without `exporter`, the standard one in the options' language.
Result<QqChatsResult> RecoverQqChats(const std::string& qqFolder, const QqChatsOptions& options,
                                     StageReporter& reporter, const ExportFunction& exporter = {});

} // namespace quarnel::chats::qq
