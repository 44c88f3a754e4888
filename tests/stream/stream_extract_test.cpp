// Extraction as the tar comes: the kind from the first item that tells, the
// wanted items into the output tree, links handled, and a failing source
// leaving the complete files and nothing half-written.
#include "archive/stream_extract.h"

#include "stream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quarnel {
namespace {

const std::string kWx = "8c6823a0ac2e55ed3a3832bb7610d5e1";

// A tar from a file, in uneven pieces; fails with a stream failure after
// `failAt` bytes.
class TarSource : public ByteSource {
public:
    explicit TarSource(std::string data, std::size_t failAt = std::string::npos)
        : data_(std::move(data)), failAt_(failAt)
    {
    }
    std::size_t Read(void* out, std::size_t size) override
    {
        if (at_ >= failAt_)
            throw StreamFailure{Failure::Failed("the backup is cut short on purpose")};
        const std::size_t n = std::min({size, data_.size() - at_, failAt_ - at_, std::size_t{50000}});
        std::memcpy(out, data_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t failAt_;
    std::size_t at_ = 0;
};

bool XiaomiKinds(TBackupKind k)
{
    return k == bkWeChat || k == bkQQ;
}

class StreamExtractTest : public testing::Test {
protected:
    // A tar of the sample maker's entries (a Python list expression).
    std::string Tar(const std::string& entries)
    {
        test::Python("import sys, quarnel_samples as q\nq.make_tar(sys.argv[1], " + entries + ")",
                     {work_ / "in.tar"});
        return test::ReadFile(work_ / "in.tar");
    }
    Result<StreamExtraction> Extract(const std::string& tar, const ExtractOptions& options = {},
                                     std::size_t failAt = std::string::npos)
    {
        TarSource source(tar, failAt);
        return ExtractFromStream(source, out_.Path(), XiaomiKinds, reporter_, options);
    }
    test::TempDir work_{"quarnel stream extract"};
    test::TempDir out_{"quarnel 输出"};
    test::RecordingReporter reporter_;
};

TEST_F(StreamExtractTest, WeChatItemsGoBelowMicroMsg)
{
    auto r = Extract(Tar("q.WECHAT_ENTRIES"));
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_EQ(r->kind, bkWeChat);
    EXPECT_EQ(test::ListTree(out_.Path()),
              (std::vector<std::string>{"微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db",
                                        "微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db-journal",
                                        "微信备份/MicroMsg/CompatibleInfo.cfg",
                                        "微信备份/MicroMsg/systemInfo.cfg",
                                        "微信备份/shared_prefs/com.tencent.mm_preferences.xml"}));
    EXPECT_EQ(test::ReadFile(out_ / "微信备份/MicroMsg/systemInfo.cfg"), "system-info");
    ASSERT_EQ(r->extraction.files.size(), 5u);
    EXPECT_EQ(r->extraction.files[0].size, 4016u);
}

TEST_F(StreamExtractTest, QQItemsGoFlat)
{
    auto r = Extract(Tar("q.QQ_ENTRIES"));
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_EQ(r->kind, bkQQ);
    EXPECT_EQ(test::ListTree(out_.Path()),
              (std::vector<std::string>{"QQ备份/databases/123456.db", "QQ备份/databases/slowtable_123456.db",
                                        "QQ备份/files/imei", "QQ备份/files/kc"}));
}

TEST_F(StreamExtractTest, AKindThisRoadDoesNotTakeEndsTheWalkBeforeAnyWrite)
{
    for (const char* entries : {"q.OPPO_WECHAT_ENTRIES", "[('a/readme.txt', b'x')]"}) {
        auto r = Extract(Tar(entries));
        ASSERT_TRUE(r.ok()) << r.failure().message;
        EXPECT_EQ(r->kind, std::string(entries) == "q.OPPO_WECHAT_ENTRIES" ? bkWeChatOppo : bkUnknown);
        EXPECT_TRUE(r->extraction.files.empty());
        EXPECT_EQ(test::ListTree(out_.Path()), std::vector<std::string>{});
    }
}

TEST_F(StreamExtractTest, AFailingSourceKeepsWholeFilesAndRemovesTheOneInProgress)
{
    const std::string tar = Tar("[('apps/com.tencent.mm/_manifest', b'1'),"
                                " ('apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg', b'sys'),"
                                " ('apps/com.tencent.mm/r/MicroMsg/" + kWx + "/EnMicroMsg.db', 3000000)]");
    auto r = Extract(tar, {}, tar.size() / 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().message, "the backup is cut short on purpose");
    EXPECT_EQ(test::ListTree(out_.Path()), std::vector<std::string>{"微信备份/MicroMsg/systemInfo.cfg"});
    // Nothing half-written, not even hidden.
    EXPECT_EQ(test::ListFolder(out_ / ("微信备份/MicroMsg/" + kWx)), std::vector<std::string>{});
}

TEST_F(StreamExtractTest, AHardLinkGetsItsItemsBytesAndASymbolicLinkIsSkipped)
{
    test::Python(R"(
import io, sys, tarfile
t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)
def add(name, data=b'', **kw):
    i = tarfile.TarInfo(name); i.size = len(data)
    for k, v in kw.items(): setattr(i, k, v)
    t.addfile(i, io.BytesIO(data) if data else None)
add('apps/com.tencent.mm/_manifest', b'1')
add('apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg', b'sys')
add('apps/com.tencent.mm/r/MicroMsg/CompatibleInfo.cfg', type=tarfile.LNKTYPE,
    linkname='apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg')
add('apps/com.tencent.mm/r/MicroMsg/x/EnMicroMsg.db', type=tarfile.SYMTYPE, linkname='/etc/passwd')
t.close()
)",
                 {work_ / "links.tar"});
    auto r = Extract(test::ReadFile(work_ / "links.tar"));
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_EQ(test::ReadFile(out_ / "微信备份/MicroMsg/CompatibleInfo.cfg"), "sys");
    EXPECT_FALSE(test::Exists(out_ / "微信备份/MicroMsg/x/EnMicroMsg.db"));
    EXPECT_EQ(r->extraction.skipped, 1u);
}

TEST_F(StreamExtractTest, ListingWritesNothing)
{
    ExtractOptions list;
    list.mode = ExtractOptions::Mode::List;
    auto r = Extract(Tar("q.WECHAT_ENTRIES"), list);
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_EQ(r->extraction.files.size(), 5u); // the preferences file beside the four
    EXPECT_EQ(test::ListTree(out_.Path()), std::vector<std::string>{});
    EXPECT_FALSE(reporter_.lines.empty());
}

} // namespace
} // namespace quarnel
