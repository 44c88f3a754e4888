#include "platform/library.h"

#include "platform/files.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <utility>

namespace quarnel::platform {

SharedLibrary::~SharedLibrary()
{
    Unload();
}

bool SharedLibrary::Load(const std::string& path)
{
    Unload();
    // The library's own folder is searched for what it needs in turn, not
    // the current folder.
    handle_ = ::LoadLibraryExW(win32::WidePath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle_) {
        error_ = SystemErrorText(static_cast<int>(::GetLastError()));
        return false;
    }
    error_.clear();
    return true;
}

void* SharedLibrary::Symbol(const char* name) const
{
    return handle_ ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void SharedLibrary::Unload()
{
    if (handle_)
        ::FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

std::string SharedLibraryFileName(const std::string& name)
{
    return name + ".dll";
}

std::string SystemSevenZipLibrary()
{
    // 7-Zip's own installer puts it here.
    wchar_t folder[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return win32::Narrow(std::wstring(folder, n)) + "\\7-Zip\\7z.dll";
}

void* SystemStringFree()
{
    // oleaut32 is loaded for good: strings may be freed until the program ends.
    static HMODULE ole = ::LoadLibraryW(L"oleaut32.dll");
    return ole ? reinterpret_cast<void*>(::GetProcAddress(ole, "SysFreeString")) : nullptr;
}

} // namespace quarnel::platform
