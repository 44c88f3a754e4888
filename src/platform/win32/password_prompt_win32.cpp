#include "platform/password_prompt.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace quarnel::platform {
namespace {

// The console's mode is shared with the shell that started us: a Ctrl+C,
// Ctrl+Break or a closed console that ends the program while echo is off
// would leave that shell without echo. This handler, the last one added and
// so the first one called, puts the mode back and lets the others decide.
HANDLE gInput = nullptr;
HANDLE gReader = nullptr; // the thread in the read, for cancelling it
DWORD gSavedMode = 0;
std::atomic<bool> gInterrupted{false};

BOOL WINAPI RestoreEcho(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ::SetConsoleMode(gInput, gSavedMode);
        gInterrupted = true;
        // Should the program live on (another handler only notes the
        // request), the prompt ends now rather than echoing what follows.
        if (gReader)
            ::CancelSynchronousIo(gReader);
        break;
    default:
        break;
    }
    return FALSE; // by default the program then ends, as without us
}

class EchoOff {
public:
    EchoOff(HANDLE input, DWORD mode)
    {
        gInput = input;
        gSavedMode = mode;
        gInterrupted = false;
        gReader = ::OpenThread(THREAD_TERMINATE, FALSE, ::GetCurrentThreadId());
        ::SetConsoleCtrlHandler(RestoreEcho, TRUE);
        ::SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    }
    ~EchoOff()
    {
        ::SetConsoleMode(gInput, gSavedMode);
        ::SetConsoleCtrlHandler(RestoreEcho, FALSE);
        if (gReader)
            ::CloseHandle(std::exchange(gReader, nullptr));
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

std::mutex& PromptLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::optional<std::string> ReadPassword(const std::string& prompt)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !input || !::GetConsoleMode(input, &mode))
        return std::nullopt; // not a console
    std::lock_guard guard(PromptLock());
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::wstring line;
    bool ended = false;
    {
        const EchoOff quiet(input, mode);
        // Wide reads: the console hands over any character, whatever its code page.
        for (;;) {
            wchar_t c = 0;
            DWORD got = 0;
            const BOOL read = !gInterrupted && ::ReadConsoleW(input, &c, 1, &got, nullptr);
            // Asked to stop and still alive (a handler only noted it): what
            // was typed is no answer, and the prompt ends here.
            if (gInterrupted) {
                line.clear();
                ended = true;
                break;
            }
            if (!read || got == 0) {
                ended = true;
                break;
            }
            if (c == L'\n')
                break;
            if (c != L'\r')
                line += c;
        }
    }
    std::fputs("\n", stderr);
    if (ended && line.empty())
        return std::nullopt;
    return win32::Narrow(line);
}

} // namespace quarnel::platform
