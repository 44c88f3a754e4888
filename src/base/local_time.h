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

// Offsets from UTC change only at quarter hours (UTC): the start of the
// quarter hour that holds `utcSeconds`, for callers that ask once per
// quarter hour.
inline constexpr std::int64_t kOffsetStep = 900;
constexpr std::int64_t OffsetStepStart(std::int64_t utcSeconds)
{
    return utcSeconds / kOffsetStep * kOffsetStep - (utcSeconds % kOffsetStep < 0 ? kOffsetStep : 0);
}

// A zone as ToLocalTime asks it: its offset east of UTC at a moment, and an
// identity no other zone has (0 is the C library's local time).
struct ZoneOffsets {
    std::uint64_t identity;
    int (*offsetAt)(const void* zone, std::int64_t utcSeconds);
    const void* zone;
};

// Each thread asks a zone once a quarter hour (messages come in time order).
LocalTime ToLocalTime(std::int64_t ms, const ZoneOffsets& zone);
// In the C library's local time.
LocalTime ToLocalTime(std::int64_t ms);

// A time in seconds as apps and archives store it, in milliseconds as
// messages carry it. One too far out to fit (only a damaged or hostile file
// holds one) stops at the last whole second that does, so times keep their
// order.
std::int64_t MsOfSeconds(std::int64_t seconds);

// A message's length (a voice, a video, a call) in milliseconds as it is
// kept: 0, "not known", when the stored one is negative or too long for
// 32 bits (49 days), rather than wrapped into a length nobody recorded.
std::uint32_t LengthMs(std::int64_t ms);
std::uint32_t LengthMsOfSeconds(std::int64_t seconds);

// The calendar parts as seconds since 1970-01-01 00:00 of the same calendar
// (proleptic Gregorian): a local time as a count, whatever its zone.
std::int64_t LocalSeconds(const LocalTime& t);

// "2024-03-01 17:00:05" and "2024-03-01".
void AppendDateTime(std::string& out, const LocalTime& t);
void AppendDate(std::string& out, const LocalTime& t);
void AppendTime(std::string& out, const LocalTime& t);
// "17:00", as a listing shows an item's time.
void AppendHourMinute(std::string& out, const LocalTime& t);

} // namespace quarnel
