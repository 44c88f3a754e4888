// The walk against the real library, on tars that GNU tar and Python's
// tarfile write at test time: what it lists, the files it takes, the library
// it loads and lets go.
#include "archive/sevenzip.h"
#include "platform/error.h"
#include "platform/files.h"
#include "report/messages.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <utility>

namespace quarnel {
namespace {

using test::File;
using test::Folder;
using test::TarEntry;
using Listing = std::vector<std::pair<std::string, bool>>; // path, is folder

// Records each item's path and folder flag, taking no bytes.
class Lister final : public TarVisitor {
public:
    ByteSink* Take(const TarItem& item) override
    {
        items.emplace_back(item.path, item.isFolder);
        return nullptr;
    }
    void Taken(const TarItem&, bool) override {}
    Listing items;
};

Listing ListArchive(const std::string& path)
{
    Lister lister;
    WalkTarFile(path, lister);
    return lister.items;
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

void PrintTo(const ListCase& c, std::ostream* os)
{
    PrintCase(c, os);
}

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
        ListCase{"GnuUstar",
                 Maker::GnuTar,
                 "ustar",
                 {Folder("a"), Folder("a/b"), File("a/b/x.txt"), File("a/y.txt")},
                 {{"a", true}, {"a\\b", true}, {"a\\b\\x.txt", false}, {"a\\y.txt", false}}},
        ListCase{"GnuLongNames",
                 Maker::GnuTar,
                 "gnu",
                 {Folder(kDeep + "folder-with-a-long-name"), File(kDeep + "long-file-name.db")},
                 {{Back(kDeep + "folder-with-a-long-name"), true}, {Back(kDeep + "long-file-name.db"), false}}},
        ListCase{"GnuPaxChinese",
                 Maker::GnuTar,
                 "pax",
                 {Folder("微信"), File("微信/聊天记录.db")},
                 {{"微信", true}, {"微信\\聊天记录.db", false}}},
        // Plain headers hold the names' UTF-8 bytes as they are.
        ListCase{"GnuChineseWithoutPax",
                 Maker::GnuTar,
                 "gnu",
                 {Folder("QQ数据"), File("QQ数据/files/聊天.db")},
                 {{"QQ数据", true}, {"QQ数据\\files\\聊天.db", false}}},
        ListCase{"GnuEmpty", Maker::GnuTar, "gnu", {}, {}},
        // Characters beyond the first plane (emoji, rarer CJK) come back whole,
        // so two such names never meet in one output file.
        ListCase{"GnuBeyondTheFirstPlane",
                 Maker::GnuTar,
                 "gnu",
                 {File("files/😀"), File("files/😁"), File("𠀀聊天/a.db")},
                 {{"files\\😀", false}, {"files\\😁", false}, {"𠀀聊天\\a.db", false}}},
        ListCase{"PythonPaxBeyondTheFirstPlane",
                 Maker::Python,
                 "PAX_FORMAT",
                 {File("com.tencent.mobileqq/files/😀.db"), File("MicroMsg/𠀀/EnMicroMsg.db")},
                 {{"com.tencent.mobileqq\\files\\😀.db", false}, {"MicroMsg\\𠀀\\EnMicroMsg.db", false}}},
        ListCase{"PythonPaxChinese",
                 Maker::Python,
                 "PAX_FORMAT",
                 {Folder("apps/com.tencent.mm/r/MicroMsg"),
                  File("apps/com.tencent.mm/r/MicroMsg/中文名/图片.jpg")},
                 {{"apps\\com.tencent.mm\\r\\MicroMsg", true},
                  {"apps\\com.tencent.mm\\r\\MicroMsg\\中文名\\图片.jpg", false}}},
        // ustar splits a long path into its prefix and name fields.
        ListCase{"PythonUstarPrefix",
                 Maker::Python,
                 "USTAR_FORMAT",
                 {File(kDeep + "in-the-name-field.txt")},
                 {{Back(kDeep + "in-the-name-field.txt"), false}}},
        ListCase{"PythonGnuLongNames",
                 Maker::Python,
                 "GNU_FORMAT",
                 {File(kDeep + kDeep + "very-deep.txt"), Folder(kDeep + kDeep + "deep-folder")},
                 {{Back(kDeep + kDeep + "very-deep.txt"), false}, {Back(kDeep + kDeep + "deep-folder"), true}}},
        ListCase{"PythonFoldersOnly",
                 Maker::Python,
                 "PAX_FORMAT",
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
    int expectedItems; // -1: the walk fails
    // The reason the walk fails with, in the language given.
    std::function<std::string(Language)> reason;
};

void SmallTar(const std::string& path, const std::string& work)
{
    test::MakeTarWithGnuTar(path, {File("one.txt", "1")}, "gnu", work);
}

void PrintTo(const OpenCase& c, std::ostream* os)
{
    PrintCase(c, os);
}

class OpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenTest, AnyNameIsReadAsATar)
{
    const OpenCase& c = GetParam();
    test::TempDir dir("sevenzip-open");
    const std::string path = dir / c.fileName;
    if (c.make)
        c.make(path, dir / "work");
    if (c.expectedItems >= 0) {
        EXPECT_EQ(ListArchive(path).size(), static_cast<std::size_t>(c.expectedItems));
        return;
    }
    // The reason alone: the caller names the file around it.
    InEachLanguage([&](Language l) { EXPECT_EQ(ErrorOf([&] { ListArchive(path); }, l), c.reason(l)); });
}

std::string NotATar(Language l)
{
    return Text(l, Msg::ArcNotAnArchive, {"tar"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenTest,
    testing::Values(
        OpenCase{"UpperCaseTar", "BACKUP.TAR", SmallTar, 1, nullptr},
        OpenCase{"OtherExtension", "backup.tar.xyz", SmallTar, 1, nullptr},
        OpenCase{"NoExtension", "backup", SmallTar, 1, nullptr},
        OpenCase{"Missing", "nothere.tar", nullptr, -1, [](Language l) { return SystemReason(l, ENOENT); }},
        OpenCase{"NotATar", "notes.tar",
                 [](const std::string& p, const std::string&) { test::WriteFile(p, std::string(4096, 'n')); },
                 -1, NotATar},
        OpenCase{"ZeroLength", "zero.tar",
                 [](const std::string& p, const std::string&) { test::WriteFile(p, ""); }, -1, NotATar}),
    CaseName<OpenCase>);

// ---------------------------------------------------------------- library

struct LibraryCase {
    const char* name;
    std::function<std::string(const std::string&)> library; // work folder -> path
    Msg reason;
    std::string shownName; // the library's file name, as the message shows it
};

void PrintTo(const LibraryCase& c, std::ostream* os)
{
    PrintCase(c, os);
}

class LibraryTest : public testing::TestWithParam<LibraryCase> {
protected:
    void TearDown() override { SetSevenZipLibraryOverride(""); }
};

TEST_P(LibraryTest, LoadFailuresNameTheLibrary)
{
    const LibraryCase& c = GetParam();
    test::TempDir dir("sevenzip-lib");
    const std::string tar = dir / "one.tar";
    SmallTar(tar, dir / "work");
    SetSevenZipLibraryOverride(c.library(dir.Path()));
    InEachLanguage([&](Language l) {
        const std::string expected = Text(l, c.reason, {c.shownName});
        // Nothing stays open when the library fails.
        const int before = test::OpenFileCount();
        EXPECT_EQ(ErrorOf([&] { ListArchive(tar); }, l), expected);
        EXPECT_EQ(test::OpenFileCount(), before);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryTest,
    testing::Values(
        LibraryCase{"Missing", [](const std::string& d) { return d + "/7z.so"; }, Msg::ArcLoadFailed, "7z.so"},
        LibraryCase{"NotALibrary",
                    [](const std::string& d) {
                        test::WriteFile(d + "/junk7z.so", "not an ELF file");
                        return d + "/junk7z.so";
                    },
                    Msg::ArcLoadFailed, "junk7z.so"},
        LibraryCase{"WithoutCreateObject", [](const std::string&) { return STUB_WITHOUT_CREATE; },
                    Msg::ArcNotSevenZip, platform::FileNamePart(STUB_WITHOUT_CREATE)},
        LibraryCase{"WithoutHandlerProperty", [](const std::string&) { return STUB_WITHOUT_HANDLER; },
                    Msg::ArcNoFormats, platform::FileNamePart(STUB_WITHOUT_HANDLER)}),
    CaseName<LibraryCase>);

// ---------------------------------------------------------------- lifetime

// Each walk loads the library and opens the file for itself, and lets both
// go on its way out, whether it ends well or not.
TEST(WalkLifetime, EachWalkLetsTheFileAndTheLibraryGo)
{
    test::TempDir dir("sevenzip-release");
    const std::string tar = dir / "a.tar";
    test::MakeTarWithGnuTar(tar, {File("a.txt"), File("b.txt")}, "gnu", dir / "src");
    const std::string bad = dir / "bad.tar";
    test::WriteFile(bad, std::string(4096, 'n'));
    const int idle = test::OpenFileCount();
    ASSERT_FALSE(test::LibraryMapped("7z.so"));

    class During final : public TarVisitor {
    public:
        ByteSink* Take(const TarItem&) override
        {
            open = test::OpenFileCount();
            mapped = test::LibraryMapped("7z.so");
            return nullptr;
        }
        void Taken(const TarItem&, bool) override {}
        int open = 0;
        bool mapped = false;
    } during;
    WalkTarFile(tar, during);
    EXPECT_EQ(during.open, idle + 1);
    EXPECT_TRUE(during.mapped);
    EXPECT_EQ(test::OpenFileCount(), idle);
    EXPECT_FALSE(test::LibraryMapped("7z.so"));

    EXPECT_FALSE(ErrorOf([&] { ListArchive(bad); }).empty());
    EXPECT_EQ(test::OpenFileCount(), idle);
    EXPECT_FALSE(test::LibraryMapped("7z.so"));
}

} // namespace
} // namespace quarnel
