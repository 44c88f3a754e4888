#include "chats/qq/sqlite_db.h"

#include <algorithm>
#include <limits>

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

void Statement::Reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_.get());
        sqlite3_clear_bindings(stmt_.get());
    }
    ok_ = true;
}

int Statement::Columns() const
{
    return stmt_ ? sqlite3_column_count(stmt_.get()) : 0;
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::Int(int column) const
{
    return sqlite3_column_int64(stmt_.get(), column);
}

std::string_view Statement::Bytes(int column) const
{
    return ColumnBytes(stmt_.get(), column);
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
    std::string why;
    SqliteDb db = OpenReadOnly(path, why);
    if (!db) {
        if (error)
            *error = why;
        return nullptr;
    }
    auto opened = std::unique_ptr<Database>(new Database);
    opened->db_ = std::move(db);
    return opened;
}

Statement Database::Prepare(std::string_view sql)
{
    std::string error;
    return Statement(chats::Prepare(db_.get(), sql, error));
}

std::string Database::Error() const
{
    return sqlite3_errmsg(db_.get());
}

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

bool KeepNewest(Database& db, const std::string& sql, std::optional<std::int64_t>& newest)
{
    Statement s = db.Prepare(sql);
    if (!s.Step())
        return false;
    if (!s.IsNull(0)) {
        const std::int64_t ms = MsOfSeconds(s.Int(0));
        newest = std::max(newest.value_or(ms), ms);
    }
    return true;
}

} // namespace quarnel::chats::qq
