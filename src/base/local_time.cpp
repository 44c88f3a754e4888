#include "base/local_time.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <mutex>

namespace quarnel {
namespace {

void AppendTwo(std::string& out, int v)
{
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

} // namespace

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm),
// proleptic Gregorian, and back.
static std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t LocalSeconds(const LocalTime& t)
{
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

namespace {

LocalTime CalendarOf(std::int64_t localSeconds)
{
    std::int64_t days = localSeconds / 86400;
    std::int64_t within = localSeconds % 86400;
    if (within < 0) {
        within += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year),
            month,
            day,
            static_cast<int>(within / 3600),
            static_cast<int>(within / 60 % 60),
            static_cast<int>(within % 60)};
}

// The C library's offset at a moment; 0 where it knows no local time.
int CLibraryOffsetAt(const void*, std::int64_t utcSeconds)
{
    // localtime() shares one buffer: one caller at a time. (localtime_r and
    // localtime_s are not both everywhere.)
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    const std::time_t when = static_cast<std::time_t>(utcSeconds);
    const std::tm* tm = std::localtime(&when);
    if (tm == nullptr)
        return 0;
    const LocalTime local{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday,
                          tm->tm_hour,        tm->tm_min,     tm->tm_sec};
    return static_cast<int>(LocalSeconds(local) - utcSeconds);
}

} // namespace

LocalTime ToLocalTime(std::int64_t ms, const ZoneOffsets& zone)
{
    std::int64_t utc = ms / 1000;
    if (ms % 1000 < 0)
        --utc;
    struct Cached {
        std::uint64_t zone = UINT64_MAX;
        std::int64_t from = 0;
        int offset = 0;
    };
    thread_local Cached cached;
    if (cached.zone != zone.identity || utc < cached.from || utc >= cached.from + kOffsetStep) {
        cached.zone = zone.identity;
        cached.from = OffsetStepStart(utc);
        cached.offset = zone.offsetAt(zone.zone, cached.from);
    }
    return CalendarOf(utc + cached.offset);
}

std::int64_t MsOfSeconds(std::int64_t seconds)
{
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    return std::clamp(seconds, -kLimit, kLimit) * 1000;
}

std::uint32_t LengthMs(std::int64_t ms)
{
    return ms < 0 || ms > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(ms);
}

std::uint32_t LengthMsOfSeconds(std::int64_t seconds)
{
    return LengthMs(MsOfSeconds(seconds));
}

LocalTime ToLocalTime(std::int64_t ms)
{
    return ToLocalTime(ms, {0, CLibraryOffsetAt, nullptr});
}

void AppendDate(std::string& out, const LocalTime& t)
{
    out += std::to_string(t.year);
    out += '-';
    AppendTwo(out, t.month);
    out += '-';
    AppendTwo(out, t.day);
}

void AppendHourMinute(std::string& out, const LocalTime& t)
{
    AppendTwo(out, t.hour);
    out += ':';
    AppendTwo(out, t.minute);
}

void AppendTime(std::string& out, const LocalTime& t)
{
    AppendHourMinute(out, t);
    out += ':';
    AppendTwo(out, t.second);
}

void AppendDateTime(std::string& out, const LocalTime& t)
{
    AppendDate(out, t);
    out += ' ';
    AppendTime(out, t);
}

} // namespace quarnel
