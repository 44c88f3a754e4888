#pragma once
// Fixtures for the chat tests: plain databases made with libsqlite3,
// encrypted copies made by Debian's sqlcipher shell, and a reporter that
// records what a stage says.

#include "report/result.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {

// Runs SQL on a plain database through libsqlite3 (made when missing).
// Fails the test on an error.
void Sql(const std::string& db, const std::string& sql);

// The rows of a query, each row's columns joined with '|'.
std::vector<std::string> Query(const std::string& db, const std::string& sql);

// One value of `PRAGMA integrity_check` (“ok” when sound).
std::string IntegrityCheck(const std::string& db);

// What the sqlcipher shell is given for its cipher settings.
struct SqlcipherOptions {
    int pageSize = 1024;
    int kdfIter = 4000;
    bool hmac = false;
};

// Pragmas that make the sqlcipher shell open a database with `key`.
std::string SqlcipherKeyPragmas(const std::string& key, const SqlcipherOptions& o = {});

// Encrypts a plain database into `encrypted` with the sqlcipher shell.
void SqlcipherEncrypt(const std::string& plain, const std::string& encrypted, const std::string& key,
                      const SqlcipherOptions& o = {});

// Runs the sqlcipher shell on `db` with `-cmd` commands, then `last` (SQL or
// a dot command). Returns what it printed; fails the test on a non-zero exit.
std::string Sqlcipher(const std::string& db, const std::vector<std::string>& cmds, const std::string& last);

// A small database of every common shape: a table with many rows, text in
// Chinese and emoji, long values that spill onto overflow pages, an index.
void MakeSampleDb(const std::string& db, int rows);

class RecordingReporter : public StageReporter {
public:
    void Log(const UserMessage& line) override { lines.push_back(line.In(Language::Chinese)); }
    void Progress(const UserMessage&, std::uint64_t done, std::uint64_t total) override
    {
        ++progressCalls;
        lastDone = done;
        lastTotal = total;
        if ((stopAfterProgress >= 0 && progressCalls >= stopAfterProgress) ||
            (stopAtDone && done >= stopAtDone))
            stop = true;
    }
    bool StopRequested() const override { return stop; }

    std::vector<std::string> lines;
    int progressCalls = 0;
    int stopAfterProgress = -1;
    std::uint64_t stopAtDone = 0; // stop once a report says this much is done

    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    std::atomic<bool> stop{false};
};

} // namespace quarnel::test
