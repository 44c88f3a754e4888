// The Windows platform layer under wine: wide paths, short names, the child
// process, the safe output tree, libraries.
#include "platform/cmdline.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/safe_tree.h"
#include "platform/unique_fd.h"

#include "win_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace quarnel {
namespace {

using platform::SafeTree;
using wintest::FreshFolder;
using wintest::ReadFile;
using wintest::WriteFile;

bool IsPlainAscii(const std::string& s)
{
    for (unsigned char c : s) {
        if (c >= 0x80 || c == ' ')
            return false;
    }
    return true;
}

using Paths = FreshFolder;

TEST_F(Paths, ShortFormOfAFolderWithBlanksAndChineseNamesTheSameFolder)
{
    const std::string folder = folder_ + "备份 文件 folder\\";
    ASSERT_TRUE(platform::ForceDirectories(folder));
    WriteFile(folder + "a.txt", "short");

    const std::string shortForm = platform::ShortFolderName(folder);
    ASSERT_FALSE(shortForm.empty());
    EXPECT_TRUE(IsPlainAscii(shortForm)) << shortForm;
    EXPECT_TRUE(platform::FileExists(platform::WithTrailingSeparator(shortForm) + "a.txt")) << shortForm;
    EXPECT_TRUE(platform::SameFile(folder + "a.txt", platform::WithTrailingSeparator(shortForm) + "a.txt"));
    EXPECT_TRUE(platform::ShortFolderName(folder_ + "missing\\").empty());
}

TEST_F(Paths, DriveLetterPathsAndBothSeparators)
{
    const std::string program = platform::ProgramPath();
    ASSERT_GE(program.size(), 3u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(program[0])) && program[1] == ':' && program[2] == '\\')
        << program;
    EXPECT_EQ(platform::FolderPart("C:name"), "C:");
    EXPECT_EQ(platform::FileNamePart("C:\\a/b\\c.txt"), "c.txt");
    EXPECT_EQ(platform::PathSeparator(), '\\');

    std::string slashed = folder_ + "x/y/";
    ASSERT_TRUE(platform::ForceDirectories(slashed));
    WriteFile(slashed + "f.txt", "slash");
    EXPECT_TRUE(platform::FileExists(folder_ + "x\\y\\f.txt"));
    EXPECT_TRUE(platform::DirectoryExists(folder_ + "x"));
    EXPECT_FALSE(platform::FileExists(folder_ + "x"));
    EXPECT_TRUE(platform::RemoveFile(folder_ + "x\\y\\f.txt"));
    EXPECT_FALSE(platform::FileExists(folder_ + "x\\y\\f.txt"));

    const std::string absolute = platform::AbsolutePath("relative.txt");
    EXPECT_EQ(absolute[1], ':') << absolute;
    EXPECT_EQ(platform::FileNamePart(absolute), "relative.txt");
}

TEST(Roots, EveryDriveIsALetterAndTheProgramsDriveIsAmongThem)
{
    const std::vector<std::string> roots = platform::FileSystemRoots();
    ASSERT_FALSE(roots.empty());
    for (const std::string& root : roots) {
        EXPECT_EQ(root.size(), 3u) << root;
        EXPECT_TRUE(root[0] >= 'A' && root[0] <= 'Z' && root[1] == ':' && root[2] == '\\') << root;
        EXPECT_TRUE(platform::DirectoryExists(root)) << root;
    }
    const std::string program = platform::ProgramPath();
    const std::string drive{static_cast<char>(std::toupper(static_cast<unsigned char>(program[0]))), ':',
                            '\\'};
    EXPECT_NE(std::find(roots.begin(), roots.end(), drive), roots.end()) << program;
    // Wine maps the host's root to Z:, beside its own C:.
    EXPECT_GE(roots.size(), 2u);
}

TEST_F(Paths, FilesBeyondTheOldLengthLimit)
{
    std::string deep = folder_;
    while (deep.size() < 400)
        deep += "很长的文件夹名字 long folder name\\";
    ASSERT_TRUE(platform::ForceDirectories(deep)) << platform::SystemErrorText(platform::LastSystemError());
    const std::string file = deep + "数据.bin";

    int code = 0;
    {
        platform::UniqueFd out(platform::CreateForWriting(file, &code));
        ASSERT_TRUE(out.Valid()) << platform::SystemErrorText(code);
        ASSERT_TRUE(platform::WriteAll(out.Get(), "0123456789", 10, &code));
        EXPECT_TRUE(platform::CloseFile(out.Release(), &code));
    }
    platform::UniqueFd in(platform::OpenForReading(file, &code));
    ASSERT_TRUE(in.Valid()) << platform::SystemErrorText(code);
    EXPECT_EQ(platform::SizeOf(in.Get(), &code), 10);
    char buf[8] = {};
    EXPECT_EQ(platform::ReadAt(in.Get(), buf, 4, 6, &code), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(platform::ReadAt(in.Get(), buf, 4, 10, &code), 0);

    SafeTree tree(deep);
    SafeTree::NewFile f = tree.Create({"子目录"}, "x.db", "x.db");
    ASSERT_TRUE(platform::WriteAll(f.Fd(), "db", 2, &code));
    f.Commit("x.db", "x.db");
    EXPECT_EQ(ReadFile(deep + "子目录\\x.db"), "db");
}

// What a library that opens files itself is handed: always the "\\?\" form,
// absolute, with its own separators and no "." or ".." left in it.
TEST_F(Paths, LibrariesGetTheExtendedFormOfEveryPath)
{
    wchar_t here[MAX_PATH + 1];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, here);
    ASSERT_GT(n, 0u);
    std::string cwd = platform::win32::Narrow(std::wstring(here, n));
    if (cwd.back() != '\\')
        cwd += '\\';
    const std::string deep = "C:\\" + std::string(300, 'd') + "\\数据.db";
    const struct {
        std::string path, expected;
    } cases[] = {
        {"C:\\chats\\EnMicroMsg.db", "\\\\?\\C:\\chats\\EnMicroMsg.db"},
        {"C:/chats/sub/../微信.db", "\\\\?\\C:\\chats\\微信.db"},
        {deep, "\\\\?\\" + deep},
        {"\\\\server\\share\\x.db", "\\\\?\\UNC\\server\\share\\x.db"},
        {"//server/share/x.db", "\\\\?\\UNC\\server\\share\\x.db"},
        {"\\\\?\\C:\\already\\x.db", "\\\\?\\C:\\already\\x.db"},
        {"\\\\?\\UNC\\server\\share\\x.db", "\\\\?\\UNC\\server\\share\\x.db"},
        {"relative\\x.db", "\\\\?\\" + cwd + "relative\\x.db"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::LibraryPath(c.path), c.expected) << c.path;
}

TEST(Errors, SystemTextsAndMissingFiles)
{
    EXPECT_NE(platform::SystemErrorText(ERROR_FILE_NOT_FOUND).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(platform::SystemErrorText(ERROR_FILE_NOT_FOUND).find("Unknown"), std::string::npos);
    int code = 0;
    EXPECT_LT(platform::OpenForReading("C:\\no such folder\\file", &code), 0);
    EXPECT_TRUE(code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) << code;
}

// --- The child process ---------------------------------------------------

std::string EchoProgram()
{
    return platform::ProgramFolder() + "args_echo.exe";
}

std::vector<std::string> ArgLines(const std::string& output)
{
    std::vector<std::string> args;
    std::size_t at = 0;
    while ((at = output.find("arg:", at)) != std::string::npos) {
        const std::size_t end = output.find_first_of("\r\n", at);
        args.push_back(output.substr(at + 4, end - at - 4));
        at = end;
    }
    return args;
}

using Process = FreshFolder;

TEST_F(Process, ArgumentsSurviveWindowsQuotingAndBothStreamsShareOnePipe)
{
    // A program in a folder with blanks and Chinese, as a user's folder is.
    const std::string program = folder_ + "程序 folder\\args_echo.exe";
    ASSERT_TRUE(platform::ForceDirectories(platform::FolderPart(program)));
    ASSERT_TRUE(::CopyFileW(platform::win32::WidePath(EchoProgram()).c_str(),
                            platform::win32::WidePath(program).c_str(), FALSE));

    const std::vector<std::string> args = {"plain",      "with blank", "中文 名字", "quote\"inside",
                                           "trailing\\", "two\\\\\"q", "",          "tab\there"};
    std::string line = platform::QuoteArgument(program, true);
    for (const std::string& a : args)
        line += " " + platform::QuoteArgument(a);

    const platform::ProcessOutput run = platform::RunCommandLine(line);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, static_cast<int>(args.size()));
    EXPECT_EQ(ArgLines(run.output), args);
    EXPECT_NE(run.output.find("stderr"), std::string::npos) << run.output;
}

TEST_F(Process, InputReachesTheChildAndThenEnds)
{
    platform::ProcessRequest request;
    request.argv = {EchoProgram(), "--stdin"};
    request.timeout = std::chrono::seconds(20);
    request.input = "pw 密码\n";
    const platform::ProcessOutput given = platform::RunProcess(request);
    ASSERT_TRUE(given.started) << given.error;
    EXPECT_FALSE(given.timedOut);
    // The helper prints in text mode: its LF comes out as CR LF.
    EXPECT_NE(given.output.find("stdin:pw 密码\r\n"), std::string::npos) << given.output;

    request.input = std::string();
    const platform::ProcessOutput empty = platform::RunProcess(request);
    EXPECT_FALSE(empty.timedOut);
    EXPECT_NE(empty.output.find("stdin:stderr"), std::string::npos) << empty.output;

    request.input = std::string(platform::kMaxProcessInput + 1, 'x');
    EXPECT_FALSE(platform::RunProcess(request).started);
}

TEST_F(Process, ABareNameIsLookedUpOnPathOnlyAndAMissingOneDoesNotStart)
{
    const platform::ProcessOutput missing = platform::RunCommandLine("no-such-program-quarnel x");
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());

    // A program of that name in the current folder is not taken.
    wchar_t old[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, old);
    ASSERT_TRUE(::CopyFileW(platform::win32::WidePath(EchoProgram()).c_str(),
                            platform::win32::WidePath(folder_ + "planted.exe").c_str(), FALSE));
    ASSERT_TRUE(::SetCurrentDirectoryW(platform::win32::WidePath(folder_).c_str()));
    const platform::ProcessOutput planted = platform::RunCommandLine("planted a");
    ::SetCurrentDirectoryW(old);
    EXPECT_FALSE(planted.started);

    // On PATH it is found, with or without its extension.
    const std::string path = wintest::Env("PATH");
    ::SetEnvironmentVariableW(L"PATH", platform::win32::Widen(folder_ + ";" + path).c_str());
    const platform::ProcessOutput found = platform::RunCommandLine("planted a b");
    const platform::ProcessOutput withExe = platform::RunCommandLine("planted.exe a");
    ::SetEnvironmentVariableW(L"PATH", platform::win32::Widen(path).c_str());
    ASSERT_TRUE(found.started) << found.error;
    EXPECT_EQ(found.exitCode, 2);
    EXPECT_EQ(withExe.exitCode, 1);
}

// --- The safe output tree ------------------------------------------------

using Tree = FreshFolder;

void WriteThrough(SafeTree& tree, const std::vector<std::string>& folders, const std::string& name,
                  const std::string& bytes)
{
    SafeTree::NewFile f = tree.Create(folders, name, name);
    int code = 0;
    ASSERT_TRUE(platform::WriteAll(f.Fd(), bytes.data(), bytes.size(), &code));
    f.Commit(name, name);
}

TEST_F(Tree, WritesNewFilesAndReplacesOldOnesLeavingNoTemporary)
{
    SafeTree tree(folder_);
    WriteThrough(tree, {"微信备份", "MicroMsg"}, "EnMicroMsg.db", "old");
    WriteThrough(tree, {"微信备份", "MicroMsg"}, "EnMicroMsg.db", "new");
    EXPECT_EQ(ReadFile(folder_ + "微信备份\\MicroMsg\\EnMicroMsg.db"), "new");
    {
        SafeTree::NewFile dropped = tree.Create({"微信备份"}, "gone.db", "gone.db");
    }
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(wintest::FsPath(folder_ + "微信备份"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "only MicroMsg, no temporary and no gone.db";
    EXPECT_EQ(tree.FolderPath({"a", "b"}, 2), folder_ + "a\\b\\");
}

TEST_F(Tree, NamesWindowsWouldReadAsSomethingElseAreRefusedWithAReason)
{
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"CON", "device"},          {"nul.txt", "device"},      {"Com1", "device"},   {"LPT9.db", "device"},
        {"aux .cfg", "device"},     {"CONIN$", "device"},       {"a:b", "stream"},    {"C:", "drive"},
        {"name.", "end of a name"}, {"name ", "end of a name"}, {"a?b", "character"}, {"a|b", "character"},
    };
    SafeTree tree(folder_);
    for (const Case& c : cases) {
        for (const bool asFolder : {false, true}) {
            try {
                if (asFolder)
                    WriteThrough(tree, {"ok", c.name}, "f.db", "x");
                else
                    WriteThrough(tree, {"ok"}, c.name, "x");
                ADD_FAILURE() << "written: " << c.name << (asFolder ? " (folder)" : "");
            } catch (const Error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c.reason), std::string::npos) << what;
                EXPECT_NE(what.find(c.name), std::string::npos) << what;
            }
        }
    }
    // Nothing but the one folder the good level made.
    for (const auto& e : std::filesystem::directory_iterator(wintest::FsPath(folder_ + "ok")))
        ADD_FAILURE() << "left behind: " << e.path().string();
    WriteThrough(tree, {"ok"}, "COM10.db", "fine"); // not a device
    EXPECT_EQ(ReadFile(folder_ + "ok\\COM10.db"), "fine");
}

// The refusal of links and junctions below the root is not tested here:
// wine 8 makes no reparse points (CreateSymbolicLinkW reports success and
// makes nothing; FSCTL_SET_REPARSE_POINT is not supported), and it shows the
// host's symbolic links as plain folders.

// --- Libraries -------------------------------------------------------------

TEST_F(Paths, The7ZipLibraryLoadsFromAFullPathAndJunkDoesNot)
{
    const std::string dll = platform::ProgramFolder() + platform::SharedLibraryFileName("7z");
    ASSERT_TRUE(platform::FileExists(dll)) << dll;
    platform::SharedLibrary lib;
    ASSERT_TRUE(lib.Load(dll)) << lib.Error();
    EXPECT_NE(lib.Symbol("CreateObject"), nullptr);
    EXPECT_NE(lib.Symbol("GetHandlerProperty"), nullptr);
    EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
    EXPECT_NE(platform::SystemStringFree(), nullptr);

    WriteFile(folder_ + "junk.dll", "not a library");
    platform::SharedLibrary junk;
    EXPECT_FALSE(junk.Load(folder_ + "junk.dll"));
    EXPECT_FALSE(junk.Error().empty());
    EXPECT_FALSE(junk.IsLoaded());
}

} // namespace
} // namespace quarnel
