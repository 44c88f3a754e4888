#pragma once
// A read-only SQLite connection and statement for the QQ readers, on the
// export's handles (immutable files, small cache, sorts spilled to disk),
// with what the readers ask of a schema they do not trust: its tables and
// columns, and identifiers quoted.

#include "base/local_time.h"
#include "chats/model/sqlite_handle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::chats::qq {

class Statement {
public:
    Statement() = default;
    explicit Statement(chats::Statement stmt) : stmt_(std::move(stmt)) {}
    bool valid() const { return stmt_ != nullptr; }
    // True while there is a row; false at the end or on an error (see ok()).
    bool Step();
    bool ok() const { return ok_; }
    int Columns() const;
    bool IsNull(int column) const;
    std::int64_t Int(int column) const;
    // The column's bytes as stored, TEXT included (no conversion).
    std::string_view Bytes(int column) const;
    std::string Text(int column) const { return std::string(Bytes(column)); }
    void BindInt(int index, std::int64_t value);
    // Ready to run again, bindings cleared: for a lookup asked many times.
    void Reset();

private:
    chats::Statement stmt_;
    bool ok_ = true;
};

class Database {
public:
    // Opens `path` read-only; on failure `error` says why.
    static std::unique_ptr<Database> Open(const std::string& path, std::string* error);

    // An invalid statement on error; Error() then says why.
    Statement Prepare(std::string_view sql);
    std::string Error() const;
    // Table names, as in sqlite_master.
    std::vector<std::string> Tables();
    // The column names of a table (quoted safely).
    std::vector<std::string> ColumnsOf(const std::string& table);
    bool HasTable(const std::string& table);
    // Whether the file really is a database SQLite can read.
    bool Readable();

private:
    SqliteDb db_;
};

// Keeps in `newest` the later of it and the time `sql` gives (one value, in
// seconds; NULL changes nothing), in milliseconds as MsOfSeconds gives it.
// False when the query fails.
bool KeepNewest(Database& db, const std::string& sql, std::optional<std::int64_t>& newest);

// "name" with inner quotes doubled, for identifiers that come from a file.
std::string QuoteIdentifier(std::string_view name);

} // namespace quarnel::chats::qq
