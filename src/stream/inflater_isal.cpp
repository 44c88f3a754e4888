// Built when ISA-L is present: its inflater is the default (it inflates these
// streams markedly faster than zlib on one core).
#include "stream/inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>

namespace quarnel::stream {
namespace {

class IsalInflater final : public Inflater {
public:
    IsalInflater()
    {
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_ZLIB; // the two-byte header and the Adler-32 trailer
    }

    Status Inflate(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t*& out,
                   std::size_t& outSize) override
    {
        if (state_.block_state == ISAL_BLOCK_FINISH)
            return Status::End;
        const std::uint32_t inStep = static_cast<std::uint32_t>(std::min<std::size_t>(inSize, UINT_MAX));
        const std::uint32_t outStep = static_cast<std::uint32_t>(std::min<std::size_t>(outSize, UINT_MAX));
        state_.next_in = const_cast<std::uint8_t*>(in);
        state_.avail_in = inStep;
        state_.next_out = out;
        state_.avail_out = outStep;
        const int rc = isal_inflate(&state_);
        in += inStep - state_.avail_in;
        inSize -= inStep - state_.avail_in;
        out += outStep - state_.avail_out;
        outSize -= outStep - state_.avail_out;
        if (rc < 0 || rc == ISAL_NEED_DICT)
            return Status::Corrupt;
        return state_.block_state == ISAL_BLOCK_FINISH ? Status::End : Status::More;
    }
    const char* Name() const override { return "ISA-L"; }

private:
    inflate_state state_{};
};

} // namespace

std::unique_ptr<Inflater> MakeInflater()
{
    return std::make_unique<IsalInflater>();
}

} // namespace quarnel::stream
