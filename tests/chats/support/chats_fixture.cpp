#include "chats_fixture.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace quarnel::test {
namespace {

struct Close {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

std::unique_ptr<sqlite3, Close> Open(const std::string& db)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(db.c_str(), &raw);
    std::unique_ptr<sqlite3, Close> handle(raw);
    EXPECT_EQ(rc, SQLITE_OK) << db;
    return handle;
}

} // namespace

void Sql(const std::string& db, const std::string& sql)
{
    auto handle = Open(db);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle.get(), sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
}

std::vector<std::string> Query(const std::string& db, const std::string& sql)
{
    std::vector<std::string> rows;
    auto handle = Open(db);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(handle.get()) << "\n" << sql;
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (i)
                row += '|';
            const auto* text = sqlite3_column_text(stmt, i);
            row += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::string IntegrityCheck(const std::string& db)
{
    const auto rows = Query(db, "PRAGMA integrity_check");
    return rows.empty() ? "no answer" : rows.front();
}

std::string SqlcipherKeyPragmas(const std::string& key, const SqlcipherOptions& o)
{
    return "PRAGMA key='" + key + "'; PRAGMA cipher_use_hmac=" + (o.hmac ? "ON" : "OFF") +
           "; PRAGMA kdf_iter=" + std::to_string(o.kdfIter) +
           "; PRAGMA cipher_page_size=" + std::to_string(o.pageSize) + ";";
}

std::string Sqlcipher(const std::string& db, const std::vector<std::string>& cmds, const std::string& last)
{
    std::vector<std::string> argv{"sqlcipher", "-batch"};
    for (const auto& c : cmds) {
        argv.push_back("-cmd");
        argv.push_back(c);
    }
    argv.push_back(db);
    argv.push_back(last);
    std::string out;
    const int rc = Run(argv, &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

void SqlcipherEncrypt(const std::string& plain, const std::string& encrypted, const std::string& key,
                      const SqlcipherOptions& o)
{
    const std::string sql = "PRAGMA cipher_default_use_hmac=" + std::string(o.hmac ? "ON" : "OFF") +
                            "; PRAGMA cipher_default_kdf_iter=" + std::to_string(o.kdfIter) +
                            "; PRAGMA cipher_default_page_size=" + std::to_string(o.pageSize) + "; ATTACH '" +
                            encrypted + "' AS enc KEY '" + key +
                            "'; SELECT sqlcipher_export('enc'); DETACH DATABASE enc;";
    Sqlcipher(plain, {}, sql);
    ASSERT_TRUE(Exists(encrypted)) << encrypted;
}

void MakeSampleDb(const std::string& db, int rows)
{
    Sql(db, "CREATE TABLE message(msgId INTEGER PRIMARY KEY, talker TEXT, content TEXT, createTime INTEGER);"
            "CREATE INDEX talkerIdx ON message(talker);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < " +
                std::to_string(rows) +
                ") INSERT INTO message(talker, content, createTime) SELECT 'wxid_' || (i % 7), "
                "CASE WHEN i % 50 = 0 THEN replace(hex(zeroblob(1000)), '00', '长') ELSE '你好 😀 ' || i END, "
                "1700000000000 + i FROM n;");
}

} // namespace quarnel::test
