#pragma once
// One archive that grows: every message an account's exports have held,
// kept beside its pages in "archive.sqlite", a plain SQLite file of our own
// schema (the README's "The chats archive"). Exporting a newer backup into
// the same folder keeps what the earlier ones held and the phone has since
// deleted, adds what is new, and holds each message once: by the app's
// server id where it has one, else by conversation, time, sender and
// content. Where two backups hold the same message, the newer backup's
// reading wins, so the result is the same whatever order they come in. The
// pages, CSV and search are then made from the archive.
//
// The archive is written as every other file (whole or not at all, beside
// its name, never through a link); an older archive is only read.

#include "chats/export/exporter.h"
#include "chats/model/conversation.h"
#include "report/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnel::chats {

inline constexpr char kArchiveFile[] = "archive.sqlite";

struct ArchiveOptions {
    // False (--no-merge): the archive and pages hold this backup alone.
    bool merge = true;
    // The backup's name as the overview lists it (its file's name).
    std::string backupName;
};

// A backup an archive holds.
struct ArchivedBackup {
    std::string name;
    std::int64_t newestMs = 0; // its newest message: how old the backup is
    std::uint64_t messages = 0;
};

// Writes `options.folder`/archive.sqlite from the archive already there
// (when merging) and `source`, then the export from the archive. Fails as
// ExportChats does, and with one line naming the archive when the one there
// is no archive of ours or cannot be read (it is left as it is).
Result<ExportCounts> ExportThroughArchive(ChatSource& source, const ExportOptions& options,
                                          const ArchiveOptions& archive, StageReporter& reporter);

// The same, the backup read by a few threads at once, each from a source
// that `more` opens (fewer when it fails); the archive is the same.
Result<ExportCounts> ExportThroughArchive(ChatSource& source, const SourceFactory& more,
                                          const ExportOptions& options, const ArchiveOptions& archive,
                                          StageReporter& reporter);

// The backups an archive holds, newest first; empty when it holds none or
// cannot be read.
std::vector<ArchivedBackup> BackupsIn(const std::string& archivePath);

// An archive as a chat source; its media and faces are found relative to
// the folder it lies in.
Result<std::unique_ptr<ChatSource>> OpenArchive(const std::string& archivePath, Language language);

} // namespace quarnel::chats
