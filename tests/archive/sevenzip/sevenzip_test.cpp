// The reader against the real library, on archives that GNU tar and Python's
// tarfile write at test time.
#include "archive/sevenzip.h"
#include "platform/error.h"
#include "platform/files.h"
#include "report/messages.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <utility>

namespace quarnel {
namespace {

using test::File;
using test::Folder;
using test::TarEntry;
using Listing = std::vector<std::pair<std::string, bool>>; // path, is folder

Listing ListArchive(const std::string& path)
{
    const InArchivePtr reader = CreateInArchiveForFile(path);
    Listing items;
    for (std::uint32_t i = 0; i < reader->GetItemCount(); ++i)
        items.emplace_back(reader->GetItemPathName(i), reader->IsItemFolder(i));
    return items;
}

// The message of the quarnel::Error that `f` throws, in `language`; fails
// the test otherwise.
std::string ErrorOf(const std::function<void()>& f, Language language = Language::Chinese)
{
    try {
        f();
    } catch (const Error& e) {
        return MessageOf(e).In(language);
    }
    ADD_FAILURE() << "no quarnel::Error thrown";
    return {};
}

// Runs `check` once in each language, as a user of either would read it.
void InEachLanguage(const std::function<void(Language)>& check)
{
    for (const Language language : {Language::Chinese, Language::English}) {
        SCOPED_TRACE(language == Language::Chinese ? "Chinese" : "English");
        check(language);
    }
}

template <class Case>
void PrintCase(const Case& c, std::ostream* os)
{
    *os << c.name;
}

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

// ---------------------------------------------------------------- listing

enum class Maker { GnuTar, Python };

struct ListCase {
    const char* name;
    Maker maker;
    const char* format;
    std::vector<TarEntry> entries;
    Listing expected;
};

const std::string kDeep = "0123456789/abcdefghij/0123456789/abcdefghij/0123456789/abcdefghij/"
                          "0123456789/abcdefghij/0123456789/abcdefghij/0123456789/abcdefghij/";
std::string Back(std::string s)
{
    for (char& c : s) {
        if (c == '/')
            c = '\\';
    }
    return s;
}

void PrintTo(const ListCase& c, std::ostream* os) { PrintCase(c, os); }

class ListingTest : public testing::TestWithParam<ListCase> {};

TEST_P(ListingTest, PathsUseBackslashesAndFolderFlagsAreRight)
{
    const ListCase& c = GetParam();
    test::TempDir dir("sevenzip-list");
    const std::string tar = dir / "made.tar";
    if (c.maker == Maker::GnuTar)
        test::MakeTarWithGnuTar(tar, c.entries, c.format, dir / "src");
    else
        test::MakeTarWithPython(tar, c.entries, c.format);
    EXPECT_EQ(ListArchive(tar), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ListingTest,
    testing::Values(
        ListCase{"GnuUstar", Maker::GnuTar, "ustar",
                 {Folder("a"), Folder("a/b"), File("a/b/x.txt"), File("a/y.txt")},
                 {{"a", true}, {"a\\b", true}, {"a\\b\\x.txt", false}, {"a\\y.txt", false}}},
        ListCase{"GnuLongNames", Maker::GnuTar, "gnu",
                 {Folder(kDeep + "folder-with-a-long-name"), File(kDeep + "long-file-name.db")},
                 {{Back(kDeep + "folder-with-a-long-name"), true},
                  {Back(kDeep + "long-file-name.db"), false}}},
        ListCase{"GnuPaxChinese", Maker::GnuTar, "pax",
                 {Folder("微信"), File("微信/聊天记录.db")},
                 {{"微信", true}, {"微信\\聊天记录.db", false}}},
        // Plain headers hold the names' UTF-8 bytes as they are.
        ListCase{"GnuChineseWithoutPax", Maker::GnuTar, "gnu",
                 {Folder("QQ数据"), File("QQ数据/files/聊天.db")},
                 {{"QQ数据", true}, {"QQ数据\\files\\聊天.db", false}}},
        ListCase{"GnuEmpty", Maker::GnuTar, "gnu", {}, {}},
        // Characters beyond the first plane (emoji, rarer CJK) come back whole,
        // so two such names never meet in one output file.
        ListCase{"GnuBeyondTheFirstPlane", Maker::GnuTar, "gnu",
                 {File("files/😀"), File("files/😁"), File("𠀀聊天/a.db")},
                 {{"files\\😀", false}, {"files\\😁", false}, {"𠀀聊天\\a.db", false}}},
        ListCase{"PythonPaxBeyondTheFirstPlane", Maker::Python, "PAX_FORMAT",
                 {File("com.tencent.mobileqq/files/😀.db"), File("MicroMsg/𠀀/EnMicroMsg.db")},
                 {{"com.tencent.mobileqq\\files\\😀.db", false},
                  {"MicroMsg\\𠀀\\EnMicroMsg.db", false}}},
        ListCase{"PythonPaxChinese", Maker::Python, "PAX_FORMAT",
                 {Folder("apps/com.tencent.mm/r/MicroMsg"),
                  File("apps/com.tencent.mm/r/MicroMsg/中文名/图片.jpg")},
                 {{"apps\\com.tencent.mm\\r\\MicroMsg", true},
                  {"apps\\com.tencent.mm\\r\\MicroMsg\\中文名\\图片.jpg", false}}},
        // ustar splits a long path into its prefix and name fields.
        ListCase{"PythonUstarPrefix", Maker::Python, "USTAR_FORMAT",
                 {File(kDeep + "in-the-name-field.txt")},
                 {{Back(kDeep + "in-the-name-field.txt"), false}}},
        ListCase{"PythonGnuLongNames", Maker::Python, "GNU_FORMAT",
                 {File(kDeep + kDeep + "very-deep.txt"), Folder(kDeep + kDeep + "deep-folder")},
                 {{Back(kDeep + kDeep + "very-deep.txt"), false},
                  {Back(kDeep + kDeep + "deep-folder"), true}}},
        ListCase{"PythonFoldersOnly", Maker::Python, "PAX_FORMAT",
                 {Folder("x"), Folder("x/y")},
                 {{"x", true}, {"x\\y", true}}},
        ListCase{"PythonEmpty", Maker::Python, "PAX_FORMAT", {}, {}}),
    CaseName<ListCase>);

// ---------------------------------------------------------------- opening

struct OpenCase {
    const char* name;
    const char* fileName;
    // Makes the file at the given path in the given work folder.
    std::function<void(const std::string&, const std::string&)> make;
    int expectedItems; // -1: the open fails
    // The reason the open fails with, in the language given.
    std::function<std::string(Language)> reason;
};

void SmallTar(const std::string& path, const std::string& work)
{
    test::MakeTarWithGnuTar(path, {File("one.txt", "1")}, "gnu", work);
}

void RunTool(const std::vector<std::string>& argv)
{
    std::string out;
    ASSERT_EQ(test::Run(argv, &out), 0) << out;
}

void PrintTo(const OpenCase& c, std::ostream* os) { PrintCase(c, os); }

class OpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, ExtensionChoosesTheFormat)
{
    const OpenCase& c = GetParam();
    test::TempDir dir("sevenzip-open");
    const std::string path = dir / c.fileName;
    if (c.make)
        c.make(path, dir / "work");
    if (c.expectedItems >= 0) {
        EXPECT_EQ(CreateInArchiveForFile(path)->GetItemCount(),
                  static_cast<std::uint32_t>(c.expectedItems));
        return;
    }
    // The reason alone: the caller names the file around it.
    InEachLanguage([&](Language l) { EXPECT_EQ(ErrorOf([&] { CreateInArchiveForFile(path); }, l), c.reason(l)); });
}

std::string NotATar(Language l)
{
    return Text(l, Msg::ArcNotAnArchive, {"tar"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenTest,
    testing::Values(
        OpenCase{"UpperCaseTar", "BACKUP.TAR", SmallTar, 1, nullptr},
        OpenCase{"MixedCaseTar", "backup.Tar", SmallTar, 1, nullptr},
        OpenCase{"GzipByTgz", "backup.tgz",
                 [](const std::string& p, const std::string& w) {
                     SmallTar(w + ".tar", w + "-src");
                     RunTool({"sh", "-c", "gzip -c \"$0\" > \"$1\"", w + ".tar", p});
                 },
                 1, nullptr},
        OpenCase{"ZipByJar", "tool.jar",
                 [](const std::string& p, const std::string&) {
                     test::Python("import zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr('META-INF/MANIFEST.MF', 'x')\n"
                                  "    z.writestr('a.class', 'y')\n",
                                  {p});
                 },
                 2, nullptr},
        OpenCase{"Missing", "nothere.tar", nullptr, -1, [](Language l) { return SystemReason(l, ENOENT); }},
        OpenCase{"NotATar", "notes.tar",
                 [](const std::string& p, const std::string&) {
                     test::WriteFile(p, std::string(4096, 'n'));
                 },
                 -1, NotATar},
        OpenCase{"ZeroLength", "zero.tar",
                 [](const std::string& p, const std::string&) { test::WriteFile(p, ""); }, -1,
                 NotATar},
        OpenCase{"UnknownExtension", "backup.tar.xyz",
                 [](const std::string& p, const std::string& w) { SmallTar(p, w); }, -1,
                 [](Language l) { return Text(l, Msg::ArcNoFormatForName); }},
        OpenCase{"NoExtension", "backup",
                 [](const std::string& p, const std::string& w) { SmallTar(p, w); }, -1,
                 [](Language l) { return Text(l, Msg::ArcNoFormatForName); }},
        OpenCase{"FormatWithoutHandler", "tape.bkf",
                 [](const std::string& p, const std::string& w) { SmallTar(p, w); }, -1,
                 [](Language l) { return Text(l, Msg::ArcNoHandler, {"bkf"}); }}),
    CaseName<OpenCase>);

// ---------------------------------------------------------------- library

struct LibraryCase {
    const char* name;
    std::function<std::string(const std::string&)> library; // work folder -> path
    Msg reason;
    std::string shownName; // the library's file name, as the message shows it
};

void PrintTo(const LibraryCase& c, std::ostream* os) { PrintCase(c, os); }

class LibraryTest : public testing::TestWithParam<LibraryCase> {
protected:
    void TearDown() override { SetSevenZipLibraryOverride(""); }
};

TEST_P(LibraryTest, LoadFailuresNameTheLibrary)
{
    const LibraryCase& c = GetParam();
    test::TempDir dir("sevenzip-lib");
    SetSevenZipLibraryOverride(c.library(dir.Path()));
    InEachLanguage([&](Language l) {
        const std::string expected = Text(l, c.reason, {c.shownName});
        EXPECT_EQ(ErrorOf([] { T7zInArchive reader; }, l), expected);
        // The file is not even opened when the library fails.
        const int before = test::OpenFileCount();
        EXPECT_EQ(ErrorOf([] { CreateInArchiveForFile("/nonexistent/any.tar"); }, l), expected);
        EXPECT_EQ(test::OpenFileCount(), before);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryTest,
    testing::Values(
        LibraryCase{"Missing", [](const std::string& d) { return d + "/7z.so"; },
                    Msg::ArcLoadFailed, "7z.so"},
        LibraryCase{"NotALibrary",
                    [](const std::string& d) {
                        test::WriteFile(d + "/junk7z.so", "not an ELF file");
                        return d + "/junk7z.so";
                    },
                    Msg::ArcLoadFailed, "junk7z.so"},
        LibraryCase{"WithoutCreateObject", [](const std::string&) { return STUB_WITHOUT_CREATE; },
                    Msg::ArcNotSevenZip, platform::FileNamePart(STUB_WITHOUT_CREATE)},
        LibraryCase{"WithoutHandlerProperty",
                    [](const std::string&) { return STUB_WITHOUT_HANDLER; },
                    Msg::ArcNoFormats, platform::FileNamePart(STUB_WITHOUT_HANDLER)}),
    CaseName<LibraryCase>);

// ---------------------------------------------------------------- extraction

// Appends to a file the test owns, from wherever its position is.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_APPEND)) {}
    ~FileSink() override { ::close(fd_); }
    void Write(const void* data, std::size_t size) override
    {
        if (::write(fd_, data, size) != static_cast<ssize_t>(size))
            throw Error("short write");
    }

private:
    int fd_;
};

// Fails once more than `limit` bytes have come.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t limit) : limit_(limit) {}
    void Write(const void*, std::size_t size) override
    {
        got_ += size;
        if (got_ > limit_)
            throw Error("the disk is full after " + std::to_string(limit_) + " bytes");
    }

private:
    std::size_t limit_;
    std::size_t got_ = 0;
};

std::string Noise(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

class ExtractTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::MakeTarWithGnuTar(tar_, entries_, "gnu", dir_ / "src");
        reader_ = CreateInArchiveForFile(tar_);
    }
    std::uint32_t IndexOf(const std::string& backslashPath) const
    {
        for (std::uint32_t i = 0; i < reader_->GetItemCount(); ++i) {
            if (reader_->GetItemPathName(i) == backslashPath)
                return i;
        }
        ADD_FAILURE() << "no item " << backslashPath;
        return 0;
    }

    test::TempDir dir_{"sevenzip-extract"};
    const std::string tar_ = dir_ / "data.tar";
    const std::vector<TarEntry> entries_ = {
        File("empty.bin", ""),
        File("small.txt", "thirteen byte"),
        Folder("数据"),
        File("数据/大文件.bin", Noise(3 * 1024 * 1024 + 123, 1)),
        File("数据/odd.bin", Noise(70001, 2)),
    };
    InArchivePtr reader_;
};

TEST_F(ExtractTest, ItemsArriveByteForByteAfterWhatTheSinkHeld)
{
    // Last item first: the reader must not depend on the engine's order.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->folder)
            continue;
        SCOPED_TRACE(it->path);
        const std::uint32_t index = IndexOf(Back(it->path));

        MemorySink memory;
        memory.Write("head", 4);
        reader_->ExtractItemToStream(index, memory);
        EXPECT_TRUE(memory.Data() == "head" + it->data) << memory.Data().size() << " bytes";

        const std::string file = dir_ / "out.bin";
        test::WriteFile(file, "head");
        {
            FileSink sink(file);
            reader_->ExtractItemToStream(index, sink);
        }
        EXPECT_TRUE(test::ReadFile(file) == "head" + it->data);
    }
}

TEST_F(ExtractTest, SinkFailureComesBackWithItsOwnText)
{
    FailingSink failing(1024 * 1024);
    EXPECT_EQ(ErrorOf([&] { reader_->ExtractItemToStream(IndexOf("数据\\大文件.bin"), failing); }),
              "the disk is full after 1048576 bytes");
    // The reader stays usable.
    MemorySink memory;
    reader_->ExtractItemToStream(IndexOf("small.txt"), memory);
    EXPECT_EQ(memory.Data(), "thirteen byte");
}

TEST_F(ExtractTest, ItemCutShortIsAnError)
{
    const std::string cut = dir_ / "cut.tar";
    test::WriteFile(cut, test::ReadFile(tar_).substr(0, 2 * 1024 * 1024));
    const InArchivePtr reader = CreateInArchiveForFile(cut);
    MemorySink memory;
    std::uint32_t index = 0;
    while (reader->GetItemPathName(index) != "数据\\大文件.bin")
        ++index;
    // The item the user would look for, not its number in the tar.
    InEachLanguage([&](Language l) {
        EXPECT_EQ(ErrorOf([&] { reader->ExtractItemToStream(index, memory); }, l),
                  Text(l, Msg::ItemCutShort, {"数据\\大文件.bin"}));
    });
}

TEST_F(ExtractTest, IndexesOutsideTheArchiveAreErrors)
{
    const std::uint32_t count = reader_->GetItemCount();
    ASSERT_EQ(count, entries_.size());
    MemorySink memory;
    // Counted from 1 as people count: the first item past the end is count + 1.
    const std::string noSuchItem =
        Text(Language::Chinese, Msg::ArcNoSuchItem, {std::to_string(count + 1), std::to_string(count)});
    EXPECT_EQ(ErrorOf([&] { reader_->GetItemPathName(count); }), noSuchItem);
    EXPECT_EQ(ErrorOf([&] { reader_->IsItemFolder(count); }), noSuchItem);
    EXPECT_EQ(ErrorOf([&] { reader_->GetItemInfo(count); }), noSuchItem);
    EXPECT_EQ(ErrorOf([&] { reader_->ExtractItemToStream(count, memory); }), noSuchItem);
    reader_->CloseArchive();
    EXPECT_EQ(ErrorOf([&] { reader_->GetItemCount(); }), Text(Language::Chinese, Msg::ArcNotOpen));
}

// ---------------------------------------------------------------- lifetime

TEST(ReaderLifetime, ClosingOrReopeningLetsTheOldFileGo)
{
    test::TempDir dir("sevenzip-life");
    const std::string first = dir / "first.tar";
    const std::string second = dir / "second.tar";
    test::MakeTarWithGnuTar(first, {File("a.txt")}, "gnu", dir / "src1");
    test::MakeTarWithGnuTar(second, {File("b.txt"), File("c.txt")}, "gnu", dir / "src2");
    const int idle = test::OpenFileCount();
    ASSERT_FALSE(test::LibraryMapped("7z.so"));

    InArchivePtr reader = CreateInArchiveForFile(first);
    EXPECT_EQ(test::OpenFileCount(), idle + 1);
    EXPECT_TRUE(test::LibraryMapped("7z.so"));

    reader->OpenArchive(second); // the first file is let go
    EXPECT_EQ(test::OpenFileCount(), idle + 1);
    EXPECT_EQ(reader->GetItemCount(), 2u);

    reader->CloseArchive();
    EXPECT_EQ(test::OpenFileCount(), idle);
    reader->CloseArchive(); // a second close does nothing
    reader->OpenArchive(first);
    EXPECT_EQ(reader->GetItemPathName(0), "a.txt");

    const InArchivePtr other = reader;
    reader.reset();
    EXPECT_EQ(test::OpenFileCount(), idle + 1); // still referenced
    EXPECT_EQ(other->GetItemPathName(0), "a.txt");
}

TEST(ReaderLifetime, LastReleaseClosesTheFileAndFreesTheLibrary)
{
    test::TempDir dir("sevenzip-release");
    const std::string tar = dir / "a.tar";
    test::MakeTarWithGnuTar(tar, {File("a.txt")}, "gnu", dir / "src");
    const int idle = test::OpenFileCount();
    InArchivePtr reader = CreateInArchiveForFile(tar);
    ASSERT_EQ(test::OpenFileCount(), idle + 1);
    ASSERT_TRUE(test::LibraryMapped("7z.so"));
    reader.reset();
    EXPECT_EQ(test::OpenFileCount(), idle);
    EXPECT_FALSE(test::LibraryMapped("7z.so"));
}

} // namespace
} // namespace quarnel
