#pragma once
#include <cstddef>

namespace quarnel {

// Where extracted bytes go. Write() appends at the sink's current position and
// throws quarnel::Error with a user-readable text when it cannot.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
};

} // namespace quarnel
