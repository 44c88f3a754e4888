// Test helper: prints each argument it was given, as the C runtime's rules
// read its command line, one "arg:" line each (UTF-8), says "stderr" on its
// standard error, and exits with the number of arguments. Given "--stdin"
// first, it also prints "stdin:" and what its standard input held.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

int main()
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, utf8.data(), n, nullptr, nullptr);
        std::printf("arg:%s\n", utf8.c_str());
    }
    if (count > 1 && std::wstring(args[1]) == L"--stdin") {
        std::string input;
        char buf[512];
        DWORD got = 0;
        const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        while (in && in != INVALID_HANDLE_VALUE && ::ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0)
            input.append(buf, got);
        std::printf("stdin:%s", input.c_str());
    }
    std::fflush(stdout);
    std::fputs("stderr\n", stderr);
    return count - 1;
}
