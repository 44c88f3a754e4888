#include "base/local_time.h"

#include <climits>
#include <ctime>
#include <mutex>

namespace quarnel {
namespace {

void AppendTwo(std::string& out, int v)
{
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

LocalTime CallLocalTime(std::int64_t seconds)
{
    // localtime() shares one buffer: one caller at a time. (localtime_r and
    // localtime_s are not both everywhere.)
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    const std::time_t when = static_cast<std::time_t>(seconds);
    const std::tm* tm = std::localtime(&when);
    if (tm == nullptr)
        return {};
    return {tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec};
}

} // namespace

LocalTime ToLocalTime(std::int64_t ms)
{
    // Offsets change only at quarter hours, so one call to the C library per
    // quarter hour serves every message in it (they come in time order).
    constexpr std::int64_t kBucket = 900;
    std::int64_t seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    std::int64_t bucket = seconds / kBucket;
    if (seconds % kBucket < 0)
        --bucket;
    const int within = static_cast<int>(seconds - bucket * kBucket);

    thread_local std::int64_t cachedBucket = INT64_MIN;
    thread_local LocalTime cached;
    if (bucket != cachedBucket) {
        cached = CallLocalTime(bucket * kBucket);
        cachedBucket = bucket;
    }
    LocalTime t = cached;
    const int total = t.minute * 60 + t.second + within;
    if (total >= 3600)
        return CallLocalTime(seconds); // an offset that is no whole quarter hour
    t.minute = total / 60;
    t.second = total % 60;
    return t;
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
