#pragma once
// Finding and reading the header of an Android backup stream, alone (a plain
// "adb backup" file) or behind a phone maker's own header (a Xiaomi .bak).

#include "report/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::stream {

// What went wrong, for front ends that act on it (ask for a password again)
// and for tests; the Failure's message is what the user reads.
enum class Problem {
    None,
    Unreadable,    // the file cannot be opened or read
    NotABackup,    // no Android backup stream where one must start
    BadHeader,     // the header is damaged or of a kind not known
    NeedsPassword, // encrypted, and no password was given
    WrongPassword, // the password does not unlock the master key
    Truncated,     // the data ends before the stream does
    Corrupt,       // the data does not decode
    BadPadding,    // the last cipher block's padding is wrong: damage, or a cut on a block's edge
    Stopped,       // the owner asked to stop
};

// The key material of an encrypted stream, as the header spells it.
struct Encryption {
    std::vector<std::uint8_t> userSalt;
    std::vector<std::uint8_t> checksumSalt;
    std::uint32_t rounds = 0;
    std::vector<std::uint8_t> userIv;
    std::vector<std::uint8_t> masterKeyBlob;
};

struct BackupHeader {
    std::uint64_t streamStart = 0;  // offset of "ANDROID BACKUP" in the file
    std::uint64_t payloadStart = 0; // offset of the first byte after the header
    int version = 0;                // 1 to 5
    bool compressed = false;
    bool encrypted = false; // "AES-256"
    Encryption encryption;  // filled when encrypted
};

// Key derivation costs grow with the round count a header asks for: more than
// this is refused as a damaged header rather than keeping the job busy.
inline constexpr std::uint32_t kMaxRounds = 1'000'000;

// The stream starts at the first "ANDROID BACKUP" that begins within the
// first kStreamSearchOffsets bytes: at 0 for a plain Android backup, after a
// maker's header of a few text lines (whose length depends on the app's
// label, and which need not end in a line feed) otherwise.
inline constexpr std::size_t kStreamSearchOffsets = 101;
std::optional<std::size_t> FindStreamStart(std::string_view head);

// Reads the header from the first bytes of a file. `head` must hold the
// file's first bytes (8 KiB or the whole file, if shorter); `fileName` is
// named in messages. `problem`, when given, is set on a failure.
Result<BackupHeader> ParseBackupHeader(std::string_view head, const std::string& fileName,
                                       Problem* problem = nullptr);

// How many bytes of a file ParseBackupHeader wants to see.
inline constexpr std::size_t kHeadBytes = 8192;

// Opens the file and reads its header only (through SniffBackup): front
// ends use it to ask for a password before a job starts.
Result<BackupHeader> ReadBackupHeader(const std::string& path, Problem* problem = nullptr);

struct Sniffed;
// The header a sniffed file holds, or why there is none (NotABackup for a
// file with no stream, the header's own failure for a damaged one).
Result<BackupHeader> HeaderOf(const Sniffed& sniffed, const std::string& fileName, Problem* problem = nullptr);

} // namespace quarnel::stream
