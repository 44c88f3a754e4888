#include "chats/qq/sqlite_db.h"

#include <algorithm>

namespace quarnel::chats::qq {

bool Statement::Step()
{
    if (!stmt_ || !ok_)
        return false;
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return true;
    ok_ = rc == SQLITE_DONE;
    return false;
}

void Statement::BindInt(int index, std::int64_t value)
{
    if (stmt_)
        sqlite3_bind_int64(stmt_.get(), index, value);
}

int Statement::Columns() const { return stmt_ ? sqlite3_column_count(stmt_.get()) : 0; }

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

std::string_view Statement::Bytes(int column) const
{
    // sqlite3_column_blob gives TEXT's bytes in the database's own encoding
    // without converting them; the length must be asked for after it.
    const void* data = sqlite3_column_blob(stmt_.get(), column);
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    if (!data || size <= 0)
        return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::string QuoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::unique_ptr<Database> Database::Open(const std::string& path, std::string* error)
{
    // immutable=1: the file is a copy nobody writes to, so SQLite takes no
    // locks and makes no -wal/-shm file beside it.
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char* hex = "0123456789ABCDEF";
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    uri += "?immutable=1";
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    auto db = std::unique_ptr<Database>(new Database);
    db->db_.reset(raw);
    if (rc != SQLITE_OK) {
        if (error)
            *error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return nullptr;
    }
    // Sorting a large table spills to a temporary file, not to memory.
    sqlite3_exec(raw, "PRAGMA temp_store=FILE; PRAGMA cache_size=-4096;", nullptr, nullptr, nullptr);
    return db;
}

Statement Database::Prepare(std::string_view sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Statement();
    }
    return Statement(stmt);
}

std::string Database::Error() const { return sqlite3_errmsg(db_.get()); }

std::vector<std::string> Database::Tables()
{
    std::vector<std::string> names;
    Statement s = Prepare("SELECT name FROM sqlite_master WHERE type='table'");
    while (s.Step())
        names.push_back(s.Text(0));
    return names;
}

std::vector<std::string> Database::ColumnsOf(const std::string& table)
{
    std::vector<std::string> names;
    Statement s = Prepare("PRAGMA table_info(" + QuoteIdentifier(table) + ")");
    while (s.Step())
        names.push_back(s.Text(1));
    return names;
}

bool Database::HasTable(const std::string& table)
{
    const auto all = Tables();
    return std::find(all.begin(), all.end(), table) != all.end();
}

bool Database::Readable()
{
    Statement s = Prepare("SELECT count(*) FROM sqlite_master");
    return s.valid() && s.Step();
}

} // namespace quarnel::chats::qq
