#pragma once
// Inflating the zlib stream (RFC 1950) of a compressed Android backup: ISA-L
// where the build found it, zlib otherwise; both behind one small interface.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarnel::stream {

class Inflater {
public:
    enum class Status {
        More,    // wants more input or more room
        End,     // the stream and its checksum are complete
        Corrupt, // the data does not decode or its checksum is wrong
    };
    virtual ~Inflater() = default;
    // Consumes from [in, in + inSize) and fills [out, out + outSize); both
    // pointers and sizes are advanced by what was used.
    virtual Status Inflate(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t*& out,
                           std::size_t& outSize) = 0;
    // The library's name, for benchmarks and tests.
    virtual const char* Name() const = 0;
};

// The fastest inflater this build has.
std::unique_ptr<Inflater> MakeInflater();
// zlib's, always present.
std::unique_ptr<Inflater> MakeZlibInflater();

} // namespace quarnel::stream
