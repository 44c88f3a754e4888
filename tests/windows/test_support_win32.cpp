// The shared test helpers (tests/support/test_support.h) for the suites run
// under wine: the same behaviour through the Windows calls. There is no
// Python under wine, so Python() fails the test that asks for it.
#include "test_support.h"

#include "platform/cmdline.h"
#include "platform/process.h"
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quarnel::test {
namespace fs = std::filesystem;
namespace {

fs::path FsPath(const std::string& utf8)
{
    return fs::path(platform::win32::WidePath(utf8));
}

std::string Utf8(const fs::path& p)
{
    return platform::win32::Narrow(p.wstring());
}

} // namespace

TempDir::TempDir(const std::string& tag)
{
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    const std::string base = platform::win32::Narrow(std::wstring(temp, n));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = base + tag + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                      std::to_string(counter++);
        if (::CreateDirectoryW(platform::win32::WidePath(candidate).c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder under " + base);
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(FsPath(path_), ec);
}

std::string TempDir::operator/(const std::string& name) const
{
    return path_ + "\\" + name;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(FsPath(path), std::ios::binary);
    out << bytes;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(FsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(FsPath(path), ec);
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(FsPath(folder), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.push_back(Utf8(it->path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListTree(const std::string& folder)
{
    std::vector<std::string> files;
    const fs::path root = FsPath(folder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(Utf8(it->path().lexically_relative(root).generic_wstring()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

int Run(const std::vector<std::string>& argv, std::string* output)
{
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + platform::QuoteArgument(a);
    const platform::ProcessOutput run = platform::RunCommandLine(line);
    if (output)
        *output = run.output;
    return run.started ? run.exitCode : -1;
}

void Python(const std::string&, const std::vector<std::string>&)
{
    ADD_FAILURE() << "python3 is not available under wine";
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name)
{
    const std::wstring wide = platform::win32::Widen(name);
    wchar_t buf[32768];
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), buf, 32768);
    had_ = n > 0 && n < 32768;
    if (had_)
        old_ = platform::win32::Narrow(std::wstring(buf, n));
    ::SetEnvironmentVariableW(wide.c_str(), value ? platform::win32::Widen(value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv()
{
    const std::wstring wide = platform::win32::Widen(name_);
    ::SetEnvironmentVariableW(wide.c_str(), had_ ? platform::win32::Widen(old_).c_str() : nullptr);
}

std::string SourceRoot()
{
    return QUARNEL_SOURCE_ROOT;
}

} // namespace quarnel::test
