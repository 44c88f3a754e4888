#include "platform/console.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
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

bool IsTerminal(StdStream stream)
{
    DWORD mode = 0;
    const HANDLE h = ::GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

namespace {

std::atomic<bool> g_stopAsked{false};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        // The second one ends the program the usual way.
        if (g_stopAsked.exchange(true))
            return FALSE;
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void WatchStopSignals()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopSignalReceived()
{
    return g_stopAsked.load();
}

std::string SystemLocaleName()
{
    if (std::string fromEnvironment = LocaleFromEnvironment(); !fromEnvironment.empty())
        return fromEnvironment;
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                           0) == 0)
        return {};
    return win32::Narrow(name);
}

} // namespace quarnel::platform
