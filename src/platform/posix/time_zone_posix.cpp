#include "platform/time_zone.h"

#include <date/tz.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace quarnel::platform {
namespace {

// A zone of the tz database, through the date library (the one C++17 and
// C++20 zones come from; GCC 12's library has no zones of its own).
class TzZone final : public SystemZone {
public:
    TzZone(const date::time_zone* zone, std::string name) : zone_(zone), name_(std::move(name)) {}
    const std::string& Name() const override { return name_; }
    Offset At(std::int64_t utcSeconds) const override
    {
        const date::sys_info info = zone_->get_info(date::sys_seconds{std::chrono::seconds{utcSeconds}});
        Offset o;
        o.seconds = static_cast<int>(info.offset.count());
        o.from = info.begin.time_since_epoch().count();
        o.until = info.end.time_since_epoch().count();
        return o;
    }

private:
    const date::time_zone* zone_;
    std::string name_;
};

// The C library's idea of local time, for a TZ the tz database does not
// name ("CST-8"): asked per quarter hour, the finest step offsets take.
class CLibraryZone final : public SystemZone {
public:
    explicit CLibraryZone(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const override { return name_; }
    Offset At(std::int64_t utcSeconds) const override
    {
        const std::int64_t from = OffsetStepStart(utcSeconds);
        const std::time_t when = static_cast<std::time_t>(from);
        std::tm tm{};
        Offset o;
        if (::localtime_r(&when, &tm))
            o.seconds = static_cast<int>(tm.tm_gmtoff);
        o.from = from;
        o.until = from + kOffsetStep;
        return o;
    }

private:
    std::string name_;
};

const date::time_zone* Locate(const std::string& name)
{
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr; // no such zone, or no database
    }
}

} // namespace

std::unique_ptr<SystemZone> FindZone(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (const date::time_zone* zone = Locate(name))
        return std::make_unique<TzZone>(zone, name);
    return nullptr;
}

std::unique_ptr<SystemZone> MachineZone()
{
    // TZ overrides /etc/localtime, as for every program; ":Area/City" is a
    // name too.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        if (const date::time_zone* zone = Locate(name))
            return std::make_unique<TzZone>(zone, name);
        ::tzset();
        return std::make_unique<CLibraryZone>(name);
    }
    try {
        const date::time_zone* zone = date::current_zone();
        return std::make_unique<TzZone>(zone, std::string(zone->name()));
    } catch (const std::exception&) {
        ::tzset();
        return std::make_unique<CLibraryZone>("localtime");
    }
}

} // namespace quarnel::platform
