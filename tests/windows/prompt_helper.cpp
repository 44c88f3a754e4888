// Test helper: asks for a password at its console as quarnel-cli does and
// exits 10 when it read the one given as its first argument, 3 when it read
// none, 1 otherwise (0 is what an ended program may give). "--watch" first: it notes stop requests before asking,
// as quarnel-cli does once a job runs.
#include "platform/console.h"
#include "platform/password_prompt.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

int main()
{
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    int at = 1;
    if (at < count && std::wstring(args[at]) == L"--watch") {
        quarnel::platform::WatchStopSignals();
        ++at;
    }
    const std::wstring expected = at < count ? args[at] : L"";
    const std::optional<std::string> got = quarnel::platform::ReadPassword("password: ");
    if (!got)
        return 3;
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, got->data(), static_cast<int>(got->size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, got->data(), static_cast<int>(got->size()), wide.data(), n);
    return wide == expected ? 10 : 1;
}
