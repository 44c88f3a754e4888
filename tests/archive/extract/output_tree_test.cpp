// Files written through the output tree as their bytes arrive: a large one
// is hashed and written on threads of its own, and must come out exactly as
// a small one does, failures included.
#include "output/output_tree.h"

#include "base/digest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace quarnel {
namespace {

// Bytes that differ from one 4 MiB piece to the next, so a piece written
// twice or out of order shows.
std::string Pattern(std::size_t size)
{
    std::string s(size, '\0');
    std::uint64_t x = 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            s[i + j] = static_cast<char>(x >> (8 * j));
    }
    return s;
}

// Feeds `data` in uneven pieces, as the tar reader hands them on.
void Feed(OutputTree::Pending& pending, const std::string& data)
{
    const std::size_t pieces[] = {1, 4093, 1 << 20, (4 << 20) + 7, 65536};
    for (std::size_t at = 0, i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(pieces[i % 5], data.size() - at);
        pending.Sink().Write(data.data() + at, n);
        at += n;
    }
}

OutputTree::Written WriteInPieces(OutputTree& tree, const OutputTarget& target, const std::string& data,
                                  std::uint64_t expectedSize)
{
    std::unique_ptr<OutputTree::Pending> pending = tree.Begin(target, expectedSize);
    Feed(*pending, data);
    return pending->Commit();
}

// Holds a large file's hasher back from the piece at `from` on, until
// Release(): once sealed, what it had not reached must come from the file.
class HeldHasher {
public:
    HeldHasher(OutputTree& tree, std::uint64_t from) : go_(released_.get_future().share())
    {
        tree.PaceLargeHashesForTests([from, go = go_](std::uint64_t offset) {
            if (offset >= from)
                go.wait();
        });
    }
    ~HeldHasher() { Release(); }
    void Release()
    {
        if (!done_)
            released_.set_value();
        done_ = true;
    }

private:
    std::promise<void> released_;
    std::shared_future<void> go_;
    bool done_ = false;
};

// Cuts the temporary file in `folder` (the one not named `keep`) to 1 MiB,
// behind the writer's back.
void CutTemporary(const std::string& folder, const std::string& keep)
{
    for (const std::string& name : test::ListFolder(folder))
        if (name != keep)
            std::filesystem::resize_file(std::filesystem::path(folder) / name, 1 << 20);
}

// Commit's failure message (empty when it did not fail); the file is then
// dropped, as the walk drops it.
std::string CommitFailure(std::unique_ptr<OutputTree::Pending>& pending)
{
    std::string message;
    try {
        pending->Commit();
    } catch (const OutputError& e) {
        message = e.what();
    }
    pending.reset();
    return message;
}

TEST(OutputTreeBegin, ALargeFileComesOutAsASmallOneDoes)
{
    test::TempDir dir("quarnel 输出");
    OutputTree tree(dir.Path() + "/");
    // Across the size that selects the threads, and a whole number of their
    // buffers as well as not.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{16} << 20, (std::size_t{37} << 20) + 3}) {
        const std::string data = Pattern(size);
        const OutputTree::Written direct = WriteInPieces(tree, {{"a"}, "direct"}, data, 0);
        const OutputTree::Written threaded = WriteInPieces(tree, {{"b"}, "threaded"}, data, size);
        EXPECT_EQ(threaded.size, size);
        EXPECT_EQ(threaded.sha256, direct.sha256) << size;
        EXPECT_EQ(direct.sha256.size(), 64u);
        EXPECT_TRUE(test::ReadFile(dir / "b/threaded") == data) << size;
    }
}

// Sealing waits for the writer only: with the hasher held back, the caller
// goes on, and the hash is finished later from the file. It must name the
// very bytes given, wherever the hasher stopped (at the start, two buffers
// before the end, at the last, partial one). Held further back, a caller
// that finds the ring full waits, rightly, for half of it to be hashed,
// which a held hasher never does.
TEST(OutputTreeBegin, AHashFinishedFromTheFileNamesTheBytesGiven)
{
    test::TempDir dir("quarnel 输出");
    const struct {
        std::size_t size;
        std::uint64_t from;
    } cases[] = {{std::size_t{16} << 20, 0},
                 {(std::size_t{37} << 20) + 3, std::uint64_t{32} << 20},
                 {(std::size_t{37} << 20) + 3, std::uint64_t{36} << 20}};
    for (const auto& c : cases) {
        const std::string data = Pattern(c.size);
        OutputTree tree(dir.Path() + "/");
        HeldHasher held(tree, c.from);
        std::unique_ptr<OutputTree::Pending> pending = tree.Begin({{"a"}, "db"}, data.size());
        Feed(*pending, data);
        pending->Seal();
        // Another file meanwhile, in another folder, as the walk goes on.
        WriteInPieces(tree, {{"b", "c"}, "small"}, "small", 5);
        held.Release();
        const OutputTree::Written w = pending->Commit();
        EXPECT_EQ(w.sha256, Sha256Hex(data)) << c.from;
        EXPECT_EQ(w.size, data.size());
        EXPECT_TRUE(test::ReadFile(dir / "a/db") == data) << c.from;
        EXPECT_EQ(test::ReadFile(dir / "b/c/small"), "small");
    }
}

// A file that cannot be read back whole for its hash (here: cut behind the
// writer's back) is never put in place without it: Commit fails naming the
// file, the older one stays, and no temporary file is left.
TEST(OutputTreeBegin, AHashThatCannotReadTheFileBackLeavesNoFile)
{
    test::TempDir dir("quarnel 输出");
    test::WriteFile(dir / "old", "older");
    const std::string data = Pattern(std::size_t{20} << 20);
    OutputTree tree(dir.Path() + "/");
    HeldHasher held(tree, std::uint64_t{8} << 20);
    std::unique_ptr<OutputTree::Pending> pending = tree.Begin({{}, "old"}, data.size());
    Feed(*pending, data);
    pending->Seal();
    CutTemporary(dir.Path(), "old");
    held.Release();
    const std::string message = CommitFailure(pending);
    EXPECT_NE(message.find(dir / "old"), std::string::npos) << message;
    EXPECT_EQ(test::ReadFile(dir / "old"), "older");
    EXPECT_EQ(test::ListFolder(dir.Path()), std::vector<std::string>{"old"});
}

// With more to come after it, a large file's hash may fall behind its
// writer: the caller gives every byte and seals it while the hasher is held
// from the start (without, it waits for the ring), and the hash, read back
// from the file, names the bytes given; a file cut behind the hasher's back
// is then never put in place, and leaves nothing.
TEST(OutputTreeBegin, AFileWithMoreAfterItIsGivenWhileItsHashWaits)
{
    test::TempDir dir("quarnel 输出");
    for (const bool cut : {false, true}) {
        const std::string data = Pattern((std::size_t{41} << 20) + 5);
        OutputTree tree(dir.Path() + "/");
        HeldHasher held(tree, 0);
        std::unique_ptr<OutputTree::Pending> pending = tree.Begin({{"a"}, "db"}, data.size(), data.size());
        auto fed = std::async(std::launch::async, [&] {
            Feed(*pending, data);
            pending->Seal();
        });
        const bool whileHeld = fed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (whileHeld && cut)
            CutTemporary(dir / "a", "db");
        held.Release();
        fed.get();
        EXPECT_TRUE(whileHeld) << "the caller waited for the hash";
        if (!cut) {
            const OutputTree::Written w = pending->Commit();
            EXPECT_EQ(w.sha256, Sha256Hex(data));
            EXPECT_TRUE(test::ReadFile(dir / "a/db") == data);
            continue;
        }
        const std::string message = CommitFailure(pending);
        EXPECT_NE(message.find(dir / "a"), std::string::npos) << message;
        EXPECT_EQ(test::ListFolder(dir / "a"), std::vector<std::string>{"db"}); // the first one's
    }
}

// A hasher midway through a buffer that the caller wants back lets go of it
// and hashes the rest of it from the file: the hash still names the bytes
// given, wherever in the buffer it stopped.
TEST(OutputTreeBegin, AHashLetGoMidwayThroughABufferGoesOnFromTheFile)
{
    test::TempDir dir("quarnel 输出");
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    for (const std::uint64_t at : {8 * kMiB + 256 * 1024, 12 * kMiB - 256 * 1024}) {
        const std::string data = Pattern(std::size_t{40} << 20);
        OutputTree tree(dir.Path() + "/");
        std::atomic<std::uint64_t> given{0};
        // Held there until the caller has given five buffers, from when it
        // may need that one (the third) back, and a moment more for it to
        // ask.
        tree.PaceLargeHashesForTests([&](std::uint64_t offset) {
            if (offset != at)
                return;
            while (given.load() < 20 * kMiB)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        std::unique_ptr<OutputTree::Pending> pending = tree.Begin({{}, "db"}, data.size(), data.size());
        for (std::size_t from = 0; from < data.size(); from += 65536) {
            pending->Sink().Write(data.data() + from, 65536);
            given += 65536;
        }
        const OutputTree::Written w = pending->Commit();
        EXPECT_EQ(w.sha256, Sha256Hex(data)) << at;
        EXPECT_TRUE(test::ReadFile(dir / "db") == data) << at;
    }
}

// A file system that refuses more bytes (here: the process's file size
// limit) fails the file with a line naming it; the older file stays and no
// temporary file is left, whichever way the bytes went.
TEST(OutputTreeBegin, AWriteThatFailsKeepsTheOlderFileAndLeavesNoTemporary)
{
    test::TempDir dir("quarnel 输出");
    OutputTree tree(dir.Path() + "/");
    test::WriteFile(dir / "old", "older");
    const std::string data = Pattern(std::size_t{40} << 20);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const std::uint64_t expected : {std::uint64_t{0}, std::uint64_t{data.size()}}) {
        rlimit limit = saved;
        limit.rlim_cur = rlim_t{20} << 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string message;
        try {
            WriteInPieces(tree, {{}, "old"}, data, expected);
        } catch (const OutputError& e) {
            message = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_NE(message.find(dir / "old"), std::string::npos) << expected << ": " << message;
        EXPECT_EQ(test::ReadFile(dir / "old"), "older");
        EXPECT_EQ(test::ListFolder(dir.Path()), std::vector<std::string>{"old"});
    }
    std::signal(SIGXFSZ, oldHandler);
}

// Small files through the queue come back in the order given, each as it
// was meant to end: written with the hash of its bytes (one larger than the
// queue's ring too), refused where a file stands in a folder's place, or
// dropped when ended unwhole. Nothing else is left on disk.
TEST(OutputTreeQueue, FilesEndInOrderAsEachWasMeantTo)
{
    test::TempDir dir("quarnel 输出");
    test::WriteFile(dir / "blocked", "a file where a folder goes");
    struct Case {
        OutputTarget target;
        std::string data;
        bool whole;
        const char* outcome; // "written", "error" or "dropped"
    };
    const std::vector<Case> cases = {
        {{{"a"}, "one"}, "1", true, "written"},
        {{{"a"}, "big"}, Pattern((std::size_t{9} << 20) + 7), true, "written"},
        {{{"blocked"}, "x"}, "x", true, "error"},
        {{{"b"}, "cut"}, Pattern(70000), false, "dropped"},
        {{{"b", "c"}, "empty"}, "", true, "written"},
        {{{"a"}, "last"}, Pattern(3000), true, "written"},
    };
    std::vector<std::string> outcomes;
    {
        OutputTree tree(dir.Path() + "/");
        OutputTree::Queue queue(tree);
        for (const Case& c : cases) {
            ByteSink& sink = queue.Add(c.target);
            for (std::size_t at = 0; at < c.data.size(); at += 100000)
                sink.Write(c.data.data() + at, std::min<std::size_t>(100000, c.data.size() - at));
            queue.End(c.whole);
        }
        std::size_t i = 0;
        queue.Collect(true, [&](OutputTree::Queue::Finished& f) {
            ASSERT_LT(i, cases.size());
            const Case& c = cases[i++];
            outcomes.push_back(f.written ? "written" : f.error ? "error" : "dropped");
            if (f.written) {
                EXPECT_EQ(f.written->sha256, Sha256Hex(c.data)) << c.target.name;
                EXPECT_EQ(f.written->size, c.data.size());
            }
        });
    }
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.outcome);
    EXPECT_EQ(outcomes, expected);
    EXPECT_EQ(test::ListTree(dir.Path()),
              (std::vector<std::string>{"a/big", "a/last", "a/one", "b/c/empty", "blocked"}));
    EXPECT_TRUE(test::ReadFile(dir / "a/big") == cases[1].data);
    EXPECT_EQ(test::ReadFile(dir / "a/one"), "1");
}

// Many small files, across the ring's end and the threads' wake points,
// each come back with the size and hash of its own bytes, in order.
TEST(OutputTreeQueue, ManyFilesEachComeBackWithTheirOwnHash)
{
    test::TempDir dir("quarnel 输出");
    std::vector<std::string> data;
    for (std::size_t i = 0; i < 300; ++i)
        data.push_back(Pattern((i * 7919) % 60000)); // no two of one size
    std::size_t i = 0;
    {
        OutputTree tree(dir.Path() + "/");
        OutputTree::Queue queue(tree);
        for (std::size_t n = 0; n < data.size(); ++n) {
            ByteSink& sink = queue.Add({{std::to_string(n % 7)}, std::to_string(n)});
            sink.Write(data[n].data(), data[n].size() / 3);
            sink.Write(data[n].data() + data[n].size() / 3, data[n].size() - data[n].size() / 3);
            queue.End(true);
            if (n % 50 == 0)
                queue.Collect(false, [&](OutputTree::Queue::Finished& f) {
                    ASSERT_TRUE(f.written);
                    EXPECT_EQ(f.written->sha256, Sha256Hex(data[i])) << i;
                    ++i;
                });
        }
        queue.Collect(true, [&](OutputTree::Queue::Finished& f) {
            ASSERT_TRUE(f.written);
            EXPECT_EQ(f.written->sha256, Sha256Hex(data[i])) << i;
            EXPECT_EQ(f.written->size, data[i].size());
            ++i;
        });
    }
    EXPECT_EQ(i, data.size());
    EXPECT_TRUE(test::ReadFile(dir / "5/299") == data[299]);
}

// A queue closed with files not yet finished leaves none of them, not even
// a temporary file.
TEST(OutputTreeQueue, ClosedUnfinishedLeavesNothing)
{
    test::TempDir dir("quarnel 输出");
    {
        OutputTree tree(dir.Path() + "/");
        OutputTree::Queue queue(tree);
        ByteSink& sink = queue.Add({{"a"}, "open"});
        const std::string data = Pattern(std::size_t{2} << 20);
        sink.Write(data.data(), data.size());
    }
    EXPECT_EQ(test::ListTree(dir.Path()), (std::vector<std::string>{}));
}

} // namespace
} // namespace quarnel
