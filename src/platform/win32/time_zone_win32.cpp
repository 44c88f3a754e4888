#include "platform/time_zone.h"

#include "platform/win32/wide.h"

#include <windows.h>

namespace quarnel::platform {
namespace {

// 100-nanosecond ticks from 1601 to 1970.
constexpr std::int64_t kEpochTicks = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

// A zone of the registry's list, converted by the system itself with the
// year's own rules, per quarter hour, the finest step offsets take. (The year's
// rules and the plain conversion rather than SystemTimeToTzSpecificLocalTimeEx,
// which wine does not have.)
class WindowsZone final : public SystemZone {
public:
    WindowsZone(const DYNAMIC_TIME_ZONE_INFORMATION& info, std::string name)
        : info_(info), name_(std::move(name))
    {}
    const std::string& Name() const override { return name_; }
    Offset At(std::int64_t utcSeconds) const override
    {
        const std::int64_t from = OffsetStepStart(utcSeconds);
        Offset o;
        o.from = from;
        o.until = from + kOffsetStep;
        const std::int64_t ticks = from * kTicksPerSecond + kEpochTicks;
        FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
        SYSTEMTIME utcParts{}, localParts{};
        FILETIME local{};
        TIME_ZONE_INFORMATION year{};
        DYNAMIC_TIME_ZONE_INFORMATION info = info_;
        if (ticks < 0 || !::FileTimeToSystemTime(&utc, &utcParts) ||
            !::GetTimeZoneInformationForYear(utcParts.wYear, &info, &year) ||
            !::SystemTimeToTzSpecificLocalTime(&year, &utcParts, &localParts) ||
            !::SystemTimeToFileTime(&localParts, &local))
            return o;
        const std::int64_t localTicks = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime);
        o.seconds = static_cast<int>((localTicks - ticks) / kTicksPerSecond);
        return o;
    }

private:
    DYNAMIC_TIME_ZONE_INFORMATION info_;
    std::string name_;
};

} // namespace

std::unique_ptr<SystemZone> FindZone(const std::string& name)
{
    if (name.empty())
        return nullptr;
    const std::wstring wanted = win32::Widen(name);
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    for (DWORD i = 0; ::EnumDynamicTimeZoneInformation(i, &info) == ERROR_SUCCESS; ++i)
        if (::CompareStringOrdinal(info.TimeZoneKeyName, -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL)
            return std::make_unique<WindowsZone>(info, name);
    return nullptr;
}

std::unique_ptr<SystemZone> MachineZone()
{
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    if (::GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID)
        info = DYNAMIC_TIME_ZONE_INFORMATION{}; // UTC, with no name
    std::string name = win32::Narrow(info.TimeZoneKeyName);
    if (name.empty())
        name = "UTC";
    return std::make_unique<WindowsZone>(info, name);
}

} // namespace quarnel::platform
