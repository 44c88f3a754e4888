#pragma once
// Writes every conversation of a chat source as pages a person reads and
// files a spreadsheet opens, under one folder:
//
//   index.html            every conversation (name, kind, messages, first and
//                         last date), with a filter box and sortable columns
//   全部聊天.csv           all messages of all conversations
//   chats/<id>.html       one conversation (long ones continue in <id>+2.html...)
//   chats/<id>.csv, .txt  the same as CSV and as plain text
//   chats/<id>+pages.html a long conversation's pages, their dates and months
//   search.html           a search over every message, offline
//   search/<page>.js      its data, one file a conversation's page
//   summary.tsv           owner, counts and dates, for the top page
//
// File names come from a cleaned conversation id, never from a shown name.
// Pages escape all text, load nothing from outside and run no script but the
// index's filter and the message search, which Content-Security-Policy hashes
// allow. CSV and text
// are UTF-8 with a byte-order mark. Messages stream through: memory stays the
// same whatever the number of messages.

#include "chats/model/conversation.h"
#include "chats/time_zone.h"
#include "report/messages.h"
#include "report/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::chats {

struct ExportOptions {
    std::string folder;                    // created when missing
    std::size_t messagesPerPage = 5000;    // a longer conversation continues on further pages
    unsigned threads = 0;                  // conversations written at once; 0: up to 8, as the cores allow
    Language language = Language::Chinese; // of the pages' labels and of CSV's header
    // The message search (search.html and its data under search/); without
    // it, only the pages, CSV and text (a benchmark's reference).
    bool searchData = true;
    // The folder the export is written below, never through a link there
    // (the app folder the extraction made); empty: `folder` itself, made
    // when missing.
    std::string root{};
    // The zone the times are shown in, which every file names; none: the
    // machine's.
    std::optional<TimeZone> zone{};
};

// The export's folder (without a separator at its end) and the folder it is
// written below: the options' root, or the folder itself, then made when
// missing. Fails with one line naming the folder that cannot be made.
struct ExportPlace {
    std::string folder;
    std::string tree;
};
Result<ExportPlace> PlaceOf(const ExportOptions& options);

struct ExportCounts {
    std::uint64_t conversations = 0;
    std::uint64_t messages = 0;
    std::string indexPath;
    std::vector<WrittenFile> files; // every file written, with size and SHA-256
    // The most bytes one conversation's file held in memory at once, however
    // long the conversation: a check that messages stream through.
    std::size_t largestBuffer = 0;
};

// Fails with one line naming the file that could not be written, or Stopped
// when the reporter asks (files already written stay; the index is written
// last, so a stopped export has none). The reporter is called from the
// caller's thread only.
Result<ExportCounts> ExportChats(ChatSource& source, const ExportOptions& options, StageReporter& reporter);

// The same, with conversations written by several threads at once, each
// reading from a source that `more` opens (fewer when it fails).
Result<ExportCounts> ExportChats(ChatSource& source, const SourceFactory& more, const ExportOptions& options,
                                 StageReporter& reporter);

// One account's export, as the overview lists it.
struct ExportedAccount {
    std::string app;     // the app's name as the page shows it
    std::string account; // its export folder's name
    std::string index;   // its index.html
};

// Writes `folder`/index.html below `root`, one page that links each
// account's index (relative links, so the folder tree may move), and returns
// what it wrote. Fails with one line naming the file that could not be written.
// Each account's row names the backups its archive holds; dates are in
// `zone` (the machine's when none).
Result<WrittenFile> WriteOverview(const std::string& root, const std::string& folder,
                                  const std::vector<ExportedAccount>& accounts, Language language,
                                  const std::optional<TimeZone>& zone = std::nullopt);

// The words the pages use for a kind of conversation or message.
const std::string& KindName(ConversationKind kind, Language language = Language::Chinese);
const std::string& KindName(MessageKind kind, Language language = Language::Chinese);

// A message as one line of text: the text itself, or its kind in brackets
// with what it holds ("[语音] 4秒", "[链接] title - des").
std::string Describe(const Message& message, Language language = Language::Chinese);

} // namespace quarnel::chats
