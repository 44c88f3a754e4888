// Reading a tar once, in order, from a stream: items come with their paths,
// kinds and link targets; taken items' bytes arrive whole; a damaged or
// failing stream, sink or visitor ends the walk with its own error.
#include "archive/sevenzip.h"

#include "piece_source.h"
#include "platform/error.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// A tar from memory, handed out in uneven pieces; it can fail after `failAt`.
class StringSource : public test::PieceSource {
public:
    explicit StringSource(std::string data, std::size_t failAt = std::string::npos)
        : PieceSource(std::move(data), 70001, failAt,
                      [] { throw std::runtime_error("source failed on purpose"); })
    {}
};

struct Seen {
    TarItem item;
    bool taken = false;
    bool whole = false;
    std::string data;
};

// Takes the items `want` says yes to, into memory.
class Recorder : public TarVisitor {
public:
    std::function<bool(const TarItem&)> want = [](const TarItem& i) { return !i.isFolder; };
    std::vector<Seen> seen;
    ByteSink* Take(const TarItem& item) override
    {
        seen.push_back({item, want(item), false, {}});
        if (!seen.back().taken)
            return nullptr;
        sink_.Clear();
        return &sink_;
    }
    void Taken(const TarItem& item, bool whole) override
    {
        EXPECT_EQ(item.index, seen.back().item.index);
        seen.back().whole = whole;
        seen.back().data = sink_.Data();
    }

private:
    MemorySink sink_;
};

std::string MakeTar(test::TempDir& work, const std::string& script)
{
    test::Python("import tarfile, io, sys\n"
                 "t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)\n"
                 "def add(name, data=b'', **kw):\n"
                 "    i = tarfile.TarInfo(name); i.size = len(data)\n"
                 "    for k, v in kw.items(): setattr(i, k, v)\n"
                 "    t.addfile(i, io.BytesIO(data) if data else None)\n" +
                     script + "\nt.close()\n",
                 {work / "t.tar"});
    return test::ReadFile(work / "t.tar");
}

std::string Big()
{
    std::string s(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
}

class WalkTest : public testing::Test {
protected:
    test::TempDir work_{"quarnel walk"};
};

// The sample tar: a manifest, a folder, a file larger than every buffer, a
// symbolic link, a hard link and an empty file, with Chinese in a path.
std::string SampleTar(test::TempDir& work)
{
    test::WriteFile(work / "t.tar.big", Big());
    return MakeTar(work, R"(
add('apps/com.tencent.mm/_manifest', b'1\n')
add('apps/com.tencent.mm/r/', type=tarfile.DIRTYPE, mode=0o755)
add('apps/com.tencent.mm/r/微信/EnMicroMsg.db', open(sys.argv[1] + '.big', 'rb').read(), mode=0o600)
add('apps/com.tencent.mm/r/link', type=tarfile.SYMTYPE, linkname='微信/EnMicroMsg.db')
add('apps/com.tencent.mm/r/hard', type=tarfile.LNKTYPE, linkname='apps/com.tencent.mm/_manifest')
add('apps/com.tencent.mm/r/empty')
)");
}

TEST_F(WalkTest, ItemsInOrderWithKindsLinksAndWholeData)
{
    StringSource source(SampleTar(work_));
    Recorder r;
    WalkTarStream(source, r);
    ASSERT_EQ(r.seen.size(), 6u);
    const std::vector<std::string> paths = {"apps\\com.tencent.mm\\_manifest",
                                            "apps\\com.tencent.mm\\r",
                                            "apps\\com.tencent.mm\\r\\微信\\EnMicroMsg.db",
                                            "apps\\com.tencent.mm\\r\\link",
                                            "apps\\com.tencent.mm\\r\\hard",
                                            "apps\\com.tencent.mm\\r\\empty"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(r.seen[i].item.path, paths[i]);
        EXPECT_EQ(r.seen[i].item.index, i);
        EXPECT_EQ(r.seen[i].taken, i != 1) << paths[i];
        EXPECT_EQ(r.seen[i].whole, i != 1) << paths[i];
    }
    EXPECT_TRUE(r.seen[1].item.isFolder);
    EXPECT_EQ(r.seen[0].data, "1\n");
    EXPECT_EQ(r.seen[2].item.size, Big().size());
    EXPECT_TRUE(r.seen[2].data == Big());
    EXPECT_EQ(r.seen[2].item.posixMode & 07777u, 0600u);
    EXPECT_TRUE(S_ISREG(r.seen[2].item.posixMode));
    EXPECT_TRUE(S_ISLNK(r.seen[3].item.posixMode));
    EXPECT_EQ(r.seen[3].item.symlinkTarget, "微信\\EnMicroMsg.db");
    EXPECT_EQ(r.seen[4].item.hardlinkTarget, "apps\\com.tencent.mm\\_manifest");
    EXPECT_EQ(r.seen[5].data, "");
}

TEST_F(WalkTest, ItemsPassedOverCostNothingAndTheRestStayWhole)
{
    StringSource source(SampleTar(work_));
    Recorder r;
    r.want = [](const TarItem& i) { return i.path.find("empty") != std::string::npos || i.index == 0; };
    WalkTarStream(source, r);
    ASSERT_EQ(r.seen.size(), 6u);
    EXPECT_EQ(r.seen[0].data, "1\n");
    EXPECT_FALSE(r.seen[2].taken);
    EXPECT_TRUE(r.seen[5].taken && r.seen[5].whole);
}

TEST_F(WalkTest, AFileWalksTheSame)
{
    SampleTar(work_);
    Recorder r;
    WalkTarFile(work_ / "t.tar", r);
    ASSERT_EQ(r.seen.size(), 6u);
    EXPECT_TRUE(r.seen[2].data == Big());
    EXPECT_THROW(WalkTarFile(work_ / "none.tar", r), Error);
}

TEST_F(WalkTest, ACutInsideAnItemLeavesItNotWhole)
{
    const std::string tar = SampleTar(work_);
    // Cut in the middle of the large item's data.
    StringSource source(tar.substr(0, tar.find("EnMicroMsg.db") + 2 * 1024 * 1024));
    Recorder r;
    bool threw = false;
    try {
        WalkTarStream(source, r);
    } catch (const Error&) {
        threw = true;
    }
    ASSERT_GE(r.seen.size(), 3u);
    // Either the walk failed or it said the item is not whole; never whole.
    EXPECT_TRUE(threw || !r.seen[2].whole);
    EXPECT_FALSE(r.seen[2].whole && r.seen[2].data == Big());
}

TEST_F(WalkTest, FailuresOfTheSourceSinkAndVisitorComeThroughUnchanged)
{
    const std::string tar = SampleTar(work_);
    {
        StringSource source(tar, 1024 * 1024);
        Recorder r;
        EXPECT_THROW(WalkTarStream(source, r), std::runtime_error);
    }
    struct Throws : Recorder {
        ByteSink* Take(const TarItem& item) override
        {
            if (item.index == 2)
                throw std::logic_error("visitor refused");
            return Recorder::Take(item);
        }
    };
    {
        StringSource source(tar);
        Throws r;
        EXPECT_THROW(WalkTarStream(source, r), std::logic_error);
        EXPECT_EQ(r.seen.size(), 2u);
    }
    struct FailingSink : ByteSink {
        void Write(const void*, std::size_t) override { throw Error("disk full on purpose"); }
    };
    struct ToFailingSink : TarVisitor {
        FailingSink sink;
        ByteSink* Take(const TarItem& item) override { return item.isFolder ? nullptr : &sink; }
        void Taken(const TarItem&, bool) override { ADD_FAILURE() << "no item can be whole"; }
    };
    {
        StringSource source(tar);
        ToFailingSink v;
        try {
            WalkTarStream(source, v);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "disk full on purpose");
        }
    }
}

TEST_F(WalkTest, EmptyTarNoEndMarkerAndNotATar)
{
    {
        // Without its end marker: the item is whole, but what followed it
        // may be missing, so the walk ends saying so.
        const std::string tar = MakeTar(work_, "add('a', b'hello')");
        StringSource source(tar.substr(0, 1024));
        Recorder r;
        EXPECT_THROW(WalkTarStream(source, r), TarCutShort);
        ASSERT_EQ(r.seen.size(), 1u);
        EXPECT_TRUE(r.seen[0].whole);
        EXPECT_EQ(r.seen[0].data, "hello");
    }
    {
        StringSource source(std::string(10240, '\0'));
        Recorder r;
        WalkTarStream(source, r);
        EXPECT_TRUE(r.seen.empty());
    }
    for (const std::string& bad : {std::string("not a tar at all"), std::string(4096, 'x')}) {
        StringSource source(bad);
        Recorder r;
        EXPECT_THROW(WalkTarStream(source, r), Error);
    }
}

} // namespace
} // namespace quarnel
