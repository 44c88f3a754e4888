#pragma once
// Shared by the tests run under wine: a fresh folder whose name has blanks
// and Chinese in it, removed afterwards, and small file helpers.

#include "platform/files.h"
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quarnel::wintest {

inline std::filesystem::path FsPath(const std::string& utf8)
{
    return std::filesystem::path(platform::win32::WidePath(utf8));
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(FsPath(path), std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(FsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Env(const char* name)
{
    const std::wstring wide = platform::win32::Widen(name);
    wchar_t buf[32768];
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), buf, 32768);
    return n > 0 && n < 32768 ? platform::win32::Narrow(std::wstring(buf, n)) : std::string();
}

class FreshFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        ASSERT_GT(n, 0u);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        folder_ = platform::win32::Narrow(std::wstring(temp, n)) + "quarnel test 中文 " + name + "\\";
        std::error_code ec;
        std::filesystem::remove_all(FsPath(folder_), ec);
        ASSERT_TRUE(platform::ForceDirectories(folder_)) << folder_;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(FsPath(folder_), ec);
    }
    std::string folder_; // ends in '\'
};

} // namespace quarnel::wintest
