// A tar (or any bytes) from memory, handed to a reader in uneven pieces as a
// pipe or an inflater would, failing on purpose once `failAt` bytes are out.
#pragma once

#include "archive/sevenzip.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace quarnel::test {

class PieceSource : public ByteSource {
public:
    // `fail` throws what the source under test would throw at that point.
    PieceSource(std::string data, std::size_t piece, std::size_t failAt, std::function<void()> fail)
        : data_(std::move(data)), piece_(piece), failAt_(failAt), fail_(std::move(fail))
    {}
    std::size_t Read(void* out, std::size_t size) override
    {
        if (at_ >= failAt_)
            fail_();
        const std::size_t n = std::min({size, data_.size() - at_, failAt_ - at_, piece_});
        std::memcpy(out, data_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t piece_;
    std::size_t failAt_;
    std::function<void()> fail_;
    std::size_t at_ = 0;
};

} // namespace quarnel::test
