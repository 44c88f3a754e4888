#include "platform/console.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>

namespace quarnel::platform {

std::vector<std::string> ProgramArguments(int, char**)
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

namespace {
UINT g_savedCodePage = 0;
}

void UseUtf8Console()
{
    // The console's code page outlives us: the next program in it would read
    // our setting, so the old one goes back at exit.
    const UINT current = ::GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8 || g_savedCodePage != 0)
        return;
    if (::SetConsoleOutputCP(CP_UTF8)) {
        g_savedCodePage = current;
        std::atexit([] { ::SetConsoleOutputCP(g_savedCodePage); });
    }
}

} // namespace quarnel::platform
