#include "platform/processors.h"

#include <windows.h>

#include <bit>

namespace quarnel::platform {

int UsableProcessors()
{
    // The mask covers the process's processor group, which is all a process
    // runs on unless it asks for more.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<unsigned long long>(process));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

} // namespace quarnel::platform
