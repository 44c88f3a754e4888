#pragma once
// Time zones the system knows: the machine's own, and others by the system's
// names (the tz database's "Asia/Shanghai" on POSIX, the registry's "China
// Standard Time" on Windows). Fixed offsets need no system and are the
// caller's. Each platform folder implements these.

#include "base/local_time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quarnel::platform {

class SystemZone {
public:
    virtual ~SystemZone() = default;

    // The name it was found by, or the machine's name for its own.
    virtual const std::string& Name() const = 0;

    // Seconds east of UTC at `utcSeconds`, and the span [from, until) of UTC
    // seconds around it that keeps the same offset, so that a caller may keep
    // the answer for the times that follow.
    struct Offset {
        int seconds = 0;
        std::int64_t from = 0;
        std::int64_t until = 0;
    };
    virtual Offset At(std::int64_t utcSeconds) const = 0;
};

using quarnel::kOffsetStep;
using quarnel::OffsetStepStart;

// Null when the system has no zone of that name. Safe to call from any thread;
// a zone found is read from any thread too.
std::unique_ptr<SystemZone> FindZone(const std::string& name);

// The zone the machine shows its own times in (on POSIX, TZ when it is set).
std::unique_ptr<SystemZone> MachineZone();

} // namespace quarnel::platform
