// Listing a folder as it stands, and the file calls the chats stage writes
// and reads with: out-of-order writes, a length set, a small file whole.
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/safe_tree.h"
#include "platform/unique_fd.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quarnel::platform {
namespace {

TEST(FolderIo, ListsEachEntryAsItStandsWithoutFollowingLinks)
{
    test::TempDir dir("quarnel list 文件");
    test::WriteFile(dir / "文件.txt", "x");
    ASSERT_TRUE(MakeDirectory(dir / "sub"));
    std::error_code ec;
    std::filesystem::create_directory_symlink(dir / "sub", dir / "link", ec);
    const bool linked = !ec;

    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(dir.Path(), entries));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::pair<std::string, FolderEntry::Kind>> seen;
    for (const FolderEntry& e : entries)
        seen.emplace_back(e.name, e.kind);
    std::vector<std::pair<std::string, FolderEntry::Kind>> want{{"sub", FolderEntry::Kind::Folder},
                                                                {"文件.txt", FolderEntry::Kind::Regular}};
    if (linked)
        want.insert(want.begin(), {"link", FolderEntry::Kind::Link});
    EXPECT_EQ(seen, want);

    int error = 0;
    EXPECT_FALSE(ListFolder(dir / "missing", entries, &error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(entries.empty());
}

TEST(FolderIo, RemovesOnlyAnEmptyFolder)
{
    test::TempDir dir("quarnel rmdir");
    ASSERT_TRUE(ForceDirectories(dir / "full/inner"));
    ASSERT_TRUE(MakeDirectory(dir / "empty"));
    EXPECT_FALSE(RemoveEmptyFolder(dir / "full"));
    EXPECT_TRUE(DirectoryExists(dir / "full/inner"));
    EXPECT_TRUE(RemoveEmptyFolder(dir / "empty"));
    EXPECT_FALSE(DirectoryExists(dir / "empty"));
}

TEST(FolderIo, WritesOutOfOrderSetsTheLengthAndReadsBackWhole)
{
    test::TempDir dir("quarnel write at");
    SafeTree tree(WithTrailingSeparator(dir.Path()));
    SafeTree::NewFile file = tree.Create({"a"}, "f.bin", dir / "a/f.bin");
    // The temporary file is where it says until it is put in place.
    const std::string temp = file.TempPath();
    EXPECT_EQ(KindOf(temp), FileKind::Regular) << temp;
    int error = 0;
    ASSERT_TRUE(WriteAll(file.Fd(), "0123456789", 10, &error));
    ASSERT_TRUE(WriteAt(file.Fd(), "ab", 2, 3, &error));
    ASSERT_TRUE(WriteAt(file.Fd(), "Z", 1, 12, &error)); // past the end: a hole of zeros
    std::string back(13, '?');
    ASSERT_EQ(ReadAt(file.Fd(), back.data(), back.size(), 0, &error), 13);
    EXPECT_EQ(back, std::string("012ab56789\0\0Z", 13));
    ASSERT_TRUE(ResizeOpenFile(file.Fd(), 4, &error));
    file.Commit("f.bin", dir / "a/f.bin");
    EXPECT_EQ(test::ReadFile(dir / "a/f.bin"), "012a");
    EXPECT_EQ(KindOf(temp), FileKind::Missing);

    std::string whole;
    EXPECT_TRUE(ReadWholeFile(dir / "a/f.bin", 4, whole, &error));
    EXPECT_EQ(whole, "012a");
    EXPECT_FALSE(ReadWholeFile(dir / "a/f.bin", 3, whole, &error)) << "larger than the limit";
    EXPECT_EQ(error, NotTakenWholeError());
    EXPECT_FALSE(ReadWholeFile(dir / "a", 100, whole, &error)) << "a folder";
    EXPECT_EQ(error, NotTakenWholeError());
    error = 0;
    EXPECT_FALSE(ReadWholeFile(dir / "nothing", 100, whole, &error));
    EXPECT_EQ(ClassifyError(error), ErrorKind::NotFound);
}

TEST(FolderIo, FilesInFoldersThatShareLevelsLandWhereTheirPathsSay)
{
    // The tree keeps the last folder's levels open: each step shares some,
    // none or all of them with the one before, and one level is made by
    // someone else between two files.
    test::TempDir dir("quarnel tree chain");
    SafeTree tree(WithTrailingSeparator(dir.Path()));
    struct Step {
        std::vector<std::string> folders;
        const char* name;
        bool replaced;
    };
    const Step steps[] = {
        {{"a", "b"}, "1", false},
        {{"a", "c"}, "2", false},
        {{"a", "b", "d"}, "3", false},
        {{}, "4", false},
        {{"a", "b"}, "1", true},
        {{"a", "x", "y"}, "5", false},
        {{"e", "f", "g", "h"}, "6", false},
        {{"e", "f"}, "7", false},
        {{"a", "c"}, "2", true},
    };
    for (const Step& step : steps) {
        std::string path;
        for (const std::string& level : step.folders)
            path += level + "/";
        path += step.name;
        if (std::string(step.name) == "5")
            std::filesystem::create_directories(dir / "a/x"); // made by another, after a/b/d
        SafeTree::NewFile file = tree.Create(step.folders, step.name, dir / path);
        int error = 0;
        ASSERT_TRUE(WriteAll(file.Fd(), path.data(), path.size(), &error));
        EXPECT_EQ(file.Commit(step.name, dir / path), step.replaced) << path;
        EXPECT_EQ(test::ReadFile(dir / path), path);
    }
    EXPECT_EQ(test::ListTree(dir.Path()),
              (std::vector<std::string>{"4", "a/b/1", "a/b/d/3", "a/c/2", "a/x/y/5", "e/f/7", "e/f/g/h/6"}));
}

} // namespace
} // namespace quarnel::platform
