// Files written through the output tree as their bytes arrive: a large one
// is hashed and written on threads of its own, and must come out exactly as
// a small one does, failures included.
#include "output/output_tree.h"

#include "base/digest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>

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
    for (const std::string& name : test::ListFolder(dir.Path()))
        if (name != "old")
            std::filesystem::resize_file(dir / name, 1 << 20);
    held.Release();
    std::string message;
    try {
        pending->Commit();
    } catch (const OutputError& e) {
        message = e.what();
    }
    pending.reset();
    EXPECT_NE(message.find(dir / "old"), std::string::npos) << message;
    EXPECT_EQ(test::ReadFile(dir / "old"), "older");
    EXPECT_EQ(test::ListFolder(dir.Path()), std::vector<std::string>{"old"});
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
