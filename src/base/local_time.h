#pragma once
// Local calendar times as people read them: the chats' pages and the
// listing of a backup show their times so.

#include <cstdint>
#include <string>

namespace quarnel {

// Local calendar parts of a time in milliseconds since the epoch.
struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
LocalTime ToLocalTime(std::int64_t ms);

// "2024-03-01 17:00:05" and "2024-03-01".
void AppendDateTime(std::string& out, const LocalTime& t);
void AppendDate(std::string& out, const LocalTime& t);
void AppendTime(std::string& out, const LocalTime& t);
// "17:00", as a listing shows an item's time.
void AppendHourMinute(std::string& out, const LocalTime& t);

} // namespace quarnel
