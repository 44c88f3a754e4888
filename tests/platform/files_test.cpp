#include "platform/files.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>

namespace quarnel::platform {
namespace {

struct PathCase {
    const char* path;
    const char* folder;
    const char* name;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << "[" << c.path << "]";
}

class PathPartsTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathPartsTest, SplitsAtTheLastSeparator)
{
    EXPECT_EQ(FolderPart(GetParam().path), GetParam().folder);
    EXPECT_EQ(FileNamePart(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathPartsTest,
                         testing::Values(PathCase{"", "", ""}, PathCase{"name", "", "name"},
                                         PathCase{"/", "/", ""}, PathCase{"/a/b.tar", "/a/", "b.tar"},
                                         PathCase{"/a/b/", "/a/b/", ""},
                                         PathCase{"rel/x y/微信.bak", "rel/x y/", "微信.bak"},
                                         // A backslash is an ordinary character here.
                                         PathCase{"/a/b\\c", "/a/", "b\\c"}));

TEST(Files, TrailingSeparatorAddedOnce)
{
    EXPECT_EQ(WithTrailingSeparator(""), "");
    EXPECT_EQ(WithTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(WithTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(ShortFolderName("/tmp/"), "");
}

TEST(Files, ProgramFolderHoldsTheRunningProgram)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(FileExists(ProgramPath()));
    EXPECT_EQ(FolderPart(ProgramPath()), folder);
}

TEST(Files, FoldersAndFilesAreToldApart)
{
    test::TempDir dir("quarnel files 文件");
    const std::string file = dir / "f";
    test::WriteFile(file, "x");
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);

    struct {
        std::string path;
        bool isFolder;
        bool isFile;
    } const cases[] = {
        {dir.Path(), true, false},       {file, false, true},
        {dir / "link", false, true},     {dir / "dangling", false, false},
        {dir / "missing", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirectoryExists(c.path), c.isFolder) << c.path;
        EXPECT_EQ(FileExists(c.path), c.isFile) << c.path;
    }
}

TEST(Files, ForceDirectoriesMakesEveryMissingLevel)
{
    test::TempDir dir("quarnel force");
    EXPECT_TRUE(ForceDirectories(dir / "a/b c/微信备份/"));
    EXPECT_TRUE(DirectoryExists(dir / "a/b c/微信备份"));
    EXPECT_TRUE(ForceDirectories(dir / "a/b c")) << "an existing folder is fine";

    test::WriteFile(dir / "file", "x");
    EXPECT_FALSE(ForceDirectories(dir / "file/sub")) << "a file stands in the way";
    EXPECT_FALSE(MakeDirectory(dir / "file")) << "a file is no folder";
    EXPECT_FALSE(ForceDirectories(""));
}

TEST(Files, RemoveFileRemovesFilesOnly)
{
    test::TempDir dir("quarnel remove");
    test::WriteFile(dir / "f", "x");
    ASSERT_TRUE(MakeDirectory(dir / "d"));
    EXPECT_TRUE(RemoveFile(dir / "f"));
    EXPECT_FALSE(test::Exists(dir / "f"));
    EXPECT_FALSE(RemoveFile(dir / "f"));
    EXPECT_FALSE(RemoveFile(dir / "d"));
    EXPECT_TRUE(DirectoryExists(dir / "d"));
}

} // namespace
} // namespace quarnel::platform
