// Both inflaters on the same streams: the build's default (ISA-L where it
// was found) and zlib, fed in pieces of every size.
#include "stream/inflater.h"

#include "stream_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace quarnel {
namespace {

using stream::Inflater;

std::string Deflate(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

// Inflates `z` feeding `inPiece` bytes and offering `outPiece` bytes of room
// at a time; the last status and what came out.
std::pair<Inflater::Status, std::string> InflateAll(Inflater& inf, const std::string& z, std::size_t inPiece,
                                                    std::size_t outPiece)
{
    std::string out;
    std::vector<std::uint8_t> room(outPiece);
    std::size_t fed = 0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(z.data());
    std::size_t inSize = 0;
    for (int guard = 0; guard < 10'000'000; ++guard) {
        if (inSize == 0 && fed < z.size()) {
            inSize = std::min(inPiece, z.size() - fed);
            fed += inSize;
        }
        std::uint8_t* o = room.data();
        std::size_t oSize = room.size();
        const Inflater::Status st = inf.Inflate(in, inSize, o, oSize);
        out.append(reinterpret_cast<char*>(room.data()), room.size() - oSize);
        if (st != Inflater::Status::More)
            return {st, out};
        if (inSize == 0 && fed == z.size() && oSize == room.size())
            break; // no progress possible: the input has ended
    }
    return {Inflater::Status::More, out};
}

using Factory = std::function<std::unique_ptr<Inflater>()>;

class InflaterTest : public testing::TestWithParam<const char*> {
protected:
    std::unique_ptr<Inflater> Make() const
    {
        return std::string(GetParam()) == "zlib" ? stream::MakeZlibInflater() : stream::MakeInflater();
    }
};

TEST_P(InflaterTest, WholeStreamInAnyPieces)
{
    const std::string data = test::Payload(2000);
    const std::string z = Deflate(data);
    for (auto [in, out] : {std::pair<std::size_t, std::size_t>{1, 1},
                           {3, 100000},
                           {100000, 5},
                           {65536, 65536},
                           {z.size(), data.size()}}) {
        auto inf = Make();
        const auto [st, got] = InflateAll(*inf, z, in, out);
        EXPECT_EQ(st, Inflater::Status::End) << in << "/" << out;
        EXPECT_TRUE(got == data) << in << "/" << out;
    }
}

TEST_P(InflaterTest, DamageIsCorruptAndACutIsNotTheEnd)
{
    const std::string data = test::Payload(400);
    const std::string z = Deflate(data);
    std::string badSum = z;
    badSum.back() ^= 1; // the Adler-32 trailer
    std::string badHeader = z;
    badHeader[0] = 0x77;
    for (const std::string& bad : {badSum, badHeader}) {
        auto inf = Make();
        EXPECT_EQ(InflateAll(*inf, bad, 4096, 4096).first, Inflater::Status::Corrupt);
    }
    auto inf = Make();
    EXPECT_EQ(InflateAll(*inf, z.substr(0, z.size() - 3), 4096, 4096).first, Inflater::Status::More);
}

INSTANTIATE_TEST_SUITE_P(Both, InflaterTest, testing::Values("default", "zlib"));

TEST(InflaterDefault, IsTheFastestBuilt)
{
    // ISA-L is part of the set-up's packages; zlib is the fallback only where
    // it is missing.
    EXPECT_STREQ(stream::MakeInflater()->Name(), ISAL_EXPECTED ? "ISA-L" : "zlib");
}

} // namespace
} // namespace quarnel
