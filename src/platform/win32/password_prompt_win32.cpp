#include "platform/password_prompt.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <cstdio>

namespace quarnel::platform {

std::optional<std::string> ReadPassword(const std::string& prompt)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !input || !::GetConsoleMode(input, &mode))
        return std::nullopt; // not a console
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    ::SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    // Wide reads: the console hands over any character, whatever its code page.
    std::wstring line;
    bool ended = false;
    for (;;) {
        wchar_t c = 0;
        DWORD got = 0;
        if (!::ReadConsoleW(input, &c, 1, &got, nullptr) || got == 0) {
            ended = true;
            break;
        }
        if (c == L'\n')
            break;
        if (c != L'\r')
            line += c;
    }
    ::SetConsoleMode(input, mode);
    std::fputs("\n", stderr);
    if (ended && line.empty())
        return std::nullopt;
    return win32::Narrow(line);
}

} // namespace quarnel::platform
