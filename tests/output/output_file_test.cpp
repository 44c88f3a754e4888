// A file written as OutputTree writes them, with writes at offsets: whole or
// nothing, never through a link, and the size and hash of what stands on disk.
#include "base/digest.h"
#include "output/output_file.h"
#include "platform/error.h"
#include "platform/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnel {
namespace {

using test::TempDir;

TEST(OutputFile, SplitsAPathIntoTheLevelsBelowTheRoot)
{
    struct Case {
        const char* root;
        const char* path;
        std::vector<std::string> folders;
        const char* name;
    };
    const Case cases[] = {
        {"/r/", "/r/a/b/c.txt", {"a", "b"}, "c.txt"},
        {"/r", "/r/a/c.txt", {"a"}, "c.txt"},
        {"/r/", "/r/c.txt", {}, "c.txt"},
        {"/r/", "/r/./a//c.txt", {"a"}, "c.txt"},
        {"/r/", "/r/a/../c.txt", {"a", ".."}, "c.txt"}, // kept, for the writer to refuse
    };
    for (const Case& c : cases) {
        const PlaceBelow place = SplitBelow(c.root, c.path);
        EXPECT_EQ(place.folders, c.folders) << c.path;
        EXPECT_EQ(place.name, c.name) << c.path;
    }
}

TEST(OutputFile, AFileAppearsOnlyWhenCommittedAndSaysWhatItHolds)
{
    TempDir dir("chats-output");
    const std::string path = dir / "聊天记录/a/page.html";
    test::WriteFile(dir / "older.html", "older");
    {
        OutputFile file(dir.Path(), path, Language::Chinese);
        file.Write("half", 4);
    } // dropped before Commit
    EXPECT_FALSE(test::Exists(path));
    EXPECT_EQ(test::ListTree(dir.Path()), std::vector<std::string>{"older.html"}) << "no temporary file left";

    OutputFile again(dir.Path(), path, Language::Chinese);
    again.Write("whole page", 10);
    const WrittenFile written = again.Commit();
    EXPECT_EQ(test::ReadFile(path), "whole page");
    EXPECT_EQ(written.path, path);
    EXPECT_EQ(written.size, 10u);
    EXPECT_EQ(written.sha256, Sha256Hex("whole page"));
    EXPECT_FALSE(written.replacedOlder);

    OutputFile over(dir.Path(), dir / "older.html", Language::English);
    over.Write("0123456789", 10);
    over.WriteAt(2, "ab", 2);
    over.Resize(6);
    const WrittenFile replaced = over.Commit();
    EXPECT_EQ(test::ReadFile(dir / "older.html"), "01ab45");
    EXPECT_EQ(replaced.size, 6u);
    EXPECT_EQ(replaced.sha256, Sha256Hex("01ab45")) << "the hash names the finished bytes";
    EXPECT_TRUE(replaced.replacedOlder);
}

TEST(OutputFile, AHashTheCallerTookNamesTheFinishedBytes)
{
    TempDir dir("output-caller");
    const std::string bytes = "page one,page two,page three";
    struct Case {
        const char* name;
        bool patch;  // a write at an offset afterwards: the finished bytes are hashed
        bool handed; // the caller's digest given over
    };
    for (const Case c :
         {Case{"in-order", false, true}, Case{"patched", true, true}, Case{"unhanded", false, false}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".bin");
        OutputFile file(dir.Path(), path, Language::English);
        file.HashedByCaller();
        Digest sha(Digest::Kind::Sha256);
        for (std::size_t at = 0; at < bytes.size(); at += 9) {
            const std::size_t n = std::min<std::size_t>(9, bytes.size() - at);
            file.Write(bytes.data() + at, n);
            sha.Add(bytes.data() + at, n);
        }
        std::string want = bytes;
        if (c.patch) {
            file.WriteAt(5, "ONE", 3);
            want.replace(5, 3, "ONE");
        }
        if (c.handed)
            file.TakeHash(std::move(sha));
        if (!c.handed && !c.patch) {
            // Never a file named by a hash nobody took.
            EXPECT_THROW(file.Commit(), Error);
            EXPECT_FALSE(test::Exists(path));
            continue;
        }
        const WrittenFile written = file.Commit();
        EXPECT_EQ(written.size, want.size());
        EXPECT_EQ(written.sha256, Sha256Hex(want));
        EXPECT_EQ(test::ReadFile(path), want);
    }
}

TEST(OutputFile, ALinkBelowTheRootIsRefusedInTheRequestsLanguage)
{
    TempDir dir("chats-output-link");
    const std::string elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(dir / "root");
    std::error_code ec;
    std::filesystem::create_directory_symlink(elsewhere, dir / "root/聊天记录", ec);
    if (ec)
        GTEST_SKIP() << "no symbolic links here";
    for (const auto& [language, want] :
         {std::pair{Language::Chinese, "无法创建文件夹“" + (dir / "root/聊天记录") + "/”：那里是一个符号链接"},
          std::pair{Language::English,
                    "Cannot create folder \"" + (dir / "root/聊天记录") + "/\": it is a symbolic link"}}) {
        try {
            OutputFile file(dir / "root", dir / "root/聊天记录/a/x.html", language);
            ADD_FAILURE() << "written through the link";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).find(want), 0u) << e.what();
        }
        EXPECT_THROW(MakeFolderBelow(dir / "root", dir / "root/聊天记录/a", language), Error);
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

} // namespace
} // namespace quarnel
