#pragma once
// Backups made by the tests' own writer (abwriter.py, independent of the
// program), and a reporter that records what a stream reports.

#include "report/result.h"
#include "test_support.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {

// Runs tests/stream/abwriter.py: `out` gets a backup of the bytes in
// `payload`, shaped by the writer's key=value options.
inline void WriteBackup(const std::string& out, const std::string& payload,
                        const std::vector<std::string>& options)
{
    std::vector<std::string> args = {out, payload};
    args.insert(args.end(), options.begin(), options.end());
    Python("sys.path.insert(0, '" + SourceRoot() +
               "/tests/stream'); import abwriter; abwriter.main(['abwriter'] + sys.argv[1:])",
           args);
}

// Half text-like, half random bytes, in whole tar blocks.
inline std::string Payload(std::size_t blocks, std::uint64_t seed = 7)
{
    std::string s;
    s.reserve(blocks * 512);
    std::uint64_t x = seed;
    while (s.size() < blocks * 512) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        if ((s.size() / 4096) % 2 == 0)
            s += "message " + std::to_string(x % 1000) + " ";
        else
            s.append(reinterpret_cast<const char*>(&x), sizeof x);
    }
    s.resize(blocks * 512);
    return s;
}

class RecordingReporter : public StageReporter {
public:
    void Log(const UserMessage& line) override { lines.push_back(line.In(Language::Chinese)); }
    void Progress(const UserMessage&, std::uint64_t done, std::uint64_t total) override
    {
        progress.push_back({done, total});
        if (stopAfterProgress && progress.size() >= stopAfterProgress)
            stop = true;
    }
    bool StopRequested() const override { return stop; }

    std::vector<std::string> lines;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::size_t stopAfterProgress = 0;
    std::atomic<bool> stop{false};
};

} // namespace quarnel::test
