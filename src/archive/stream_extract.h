#pragma once
// A tar read once, in order, and extracted as it comes: the backup's kind is
// decided by the first item that tells (as for a tar file), and the wanted
// items of that kind are streamed to their output files through the same
// safe output tree. Nothing else is written, and nothing is held in memory
// beyond the item being copied.

#include "archive/detect.h"
#include "archive/extract.h"
#include "archive/sevenzip.h"

#include <functional>

namespace quarnel {

// The listing's line for an item that would be written: its size in bytes
// and its local time, then its path, as `tar -tv` shows them.
UserMessage ListedItem(const std::string& path, std::uint64_t size, std::optional<std::int64_t> modified);

struct StreamExtraction {
    BackupKind kind = BackupKind::Unknown; // Unknown when no item told
    Extraction extraction;                 // empty when the kind was refused
};


// Reads the tar from `source`. `accept` says whether a kind, once decided,
// is one this road extracts; when it is not, the walk ends there with the
// kind set and nothing written, for the caller to say why. Failures of the
// source (a StreamFailure it throws) come back as their own Failure; a
// file being written when the walk fails is removed, the ones already
// complete stay. Data that ends before the tar does (an item, its padding,
// the end-of-archive blocks) is never a success: the failure says the
// backup is incomplete, with the folder and count of the files kept.
// Items met before any item told the kind, that a plan of an accepted kind
// would take, are kept in hidden files of the output folder until the kind
// is known, then placed (or dropped) as if it had been known from the start.
Result<StreamExtraction> ExtractFromStream(ByteSource& source, const std::string& outputFolder,
                                           const std::function<bool(BackupKind)>& accept,
                                           StageReporter& reporter, const ExtractOptions& options = {});

// The same over a tar file (the OPPO road's, or the one the Java converter
// made), read once from start to end: progress tells how much of it was
// read, and a stop is heard between its pieces. A file that cannot be read as
// a tar is an unreadable input naming it. Call it (and the above) while holding the output folder's
// lock: a killed run's held files there are removed. `cutShort`: the file
// holds a backup's data only as far as it went, so its end is read as a
// stream that ends early is (the incomplete-backup end, whatever it holds).
Result<StreamExtraction> ExtractFromTarFile(const std::string& tarPath, const std::string& outputFolder,
                                            const std::function<bool(BackupKind)>& accept,
                                            StageReporter& reporter, const ExtractOptions& options = {},
                                            bool cutShort = false);

// Damage met after complete files were written (`kept`): the damage, with
// how many files were kept and where; a stop, a refusal or a listing stays
// as it is.
Failure DamagedAfterKeeping(Failure damage, const Extraction& kept, const ExtractOptions& options);

// What a ByteSource throws to end a walk with a failure of its own (a
// truncated backup, a wrong password, a stop). `cutShort`: the data ended
// early, which the walk says as it says a tar that ends early.
struct StreamFailure {
    Failure failure;
    bool cutShort = false;
};

} // namespace quarnel
