#pragma once
// A read-only SQLite connection and statement, each owned from the moment
// SQLite hands it over. Opened immutable: reading a backup never writes a
// journal or a shared-memory file beside it.

#include <sqlite3.h>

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
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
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

private:
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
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
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Close> db_;
};

// "name" with inner quotes doubled, for identifiers that come from a file.
std::string QuoteIdentifier(std::string_view name);

} // namespace quarnel::chats::qq
