/*
 * Decodes a zlib stream piece by piece. One z_stream keeps the window and running checksum between
 * calls, so an object serves a single stream fed in order, while the caller's buffers are lent to
 * it only for the length of a call.
 */
#include "stream/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace quarnel::stream {
namespace {

class ZlibInflater final : public Inflater {
public:
    ZlibInflater()
    {
        // The zeroed z_ makes zlib use its own allocator and start without input.
        if (inflateInit(&z_) != Z_OK)
            throw std::bad_alloc();
    }
    ~ZlibInflater() override { inflateEnd(&z_); }
    // zlib's internal state is tied to this z_stream's address, so a copy would not work.
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    Status Inflate(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t*& out,
                   std::size_t& outSize) override
    {
        // zlib counts in 32 bits: hand it at most that much at a time.
        const uInt inStep = static_cast<uInt>(std::min<std::size_t>(inSize, UINT_MAX));
        const uInt outStep = static_cast<uInt>(std::min<std::size_t>(outSize, UINT_MAX));
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = inStep;
        z_.next_out = out;
        z_.avail_out = outStep;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        in += inStep - z_.avail_in;
        inSize -= inStep - z_.avail_in;
        out += outStep - z_.avail_out;
        outSize -= outStep - z_.avail_out;
        if (rc == Z_STREAM_END)
            return Status::End;
        // Z_BUF_ERROR only means no progress was possible, as with empty input or a full output;
        // the caller must bring bytes or room before calling again.
        if (rc == Z_OK || rc == Z_BUF_ERROR)
            return Status::More;
        return Status::Corrupt; // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
    }
    const char* Name() const override { return "zlib"; }

private:
    z_stream z_{};
};

} // namespace

std::unique_ptr<Inflater> MakeZlibInflater()
{
    return std::make_unique<ZlibInflater>();
}

} // namespace quarnel::stream
