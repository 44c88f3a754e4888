#include "platform/shell.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <shellapi.h>

namespace quarnel::platform {

bool HasDesktop()
{
    return true;
}

bool OpenWithDefaultHandler(const std::string& address)
{
    // ShellExecute returns at once; a value above 32 means a handler took it.
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", win32::Widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace quarnel::platform
